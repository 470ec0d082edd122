// a: the library packs the folder; every line is printed here.
#include "app/pack_command.h"

#include <cstdio>
#include <string>
#include <string_view>

#include "app/failure_lines.h"
#include "app/pack_report.h"
#include "app/whole_print.h"
#include "vondrel/host_text.h"
#include "vondrel/pack.h"
#include "vondrel/walk.h"

namespace vondrel {

namespace {

// The pack's report, with the lines only a pack has: how the like package's words are followed,
// and the progress line once writing begins.
class PackLines final : public PackReport {
public:
    explicit PackLines(const PackOptions& options)
        : PackReport(options.package, options.quiet, [](uint32_t) { return "Adding"; }), options_(options)
    {
    }

    void writing_started(uint64_t files, uint64_t bytes) override
    {
        start_progress(options_.no_progress, files, bytes);
    }
    // One line per word and the rule applied to it; a note for a word that follows none, even when quiet.
    void like_word(const std::string& field, bool follows_rule, bool fixed, const std::string& rule,
                   uint32_t value) override
    {
        const char* like = options_.like.c_str();
        if (!follows_rule) {
            print_whole(stdout,
                        "Note: %s of \"%s\" follows no rule; each block takes the word of the block of the same "
                        "entry and index there, or else 0x%08lx, the value used most often\n",
                        field.c_str(), like, static_cast<unsigned long>(value));
        } else if (!options_.quiet) {
            if (fixed)
                print_whole(stdout, "Like \"%s\": %s: same value, 0x%08lx\n", like, field.c_str(),
                            static_cast<unsigned long>(value));
            else
                print_whole(stdout, "Like \"%s\": %s: %s\n", like, field.c_str(), rule.c_str());
        }
    }

private:
    const PackOptions& options_;
};

// The pack's failure, told against the name it concerns; a package begun and not made is said
// to be not written.
void print_pack_failure(const PackOptions& options, const api::Error& error, const api::PackSummary& summary)
{
    switch (summary.failure_about) {
    case api::PackSubject::none:
        print_error_line("%s", error.text.c_str());
        return;
    case api::PackSubject::like_package:
        print_error_line("%s: %s", options.like.c_str(), error.text.c_str());
        return;
    case api::PackSubject::folder:
        print_error_line("%s: %s", options.source_folder.c_str(), error.text.c_str());
        return;
    case api::PackSubject::package:
        break;
    }
    if (!summary.begun) {
        print_error_line("%s: %s", options.package.c_str(), error.text.c_str());
        return;
    }
    if (summary.written)
        print_error_line("%s: %s", options.package.c_str(), error.text.c_str());
    print_error_line("%s: not written%s", options.package.c_str(),
                     options.replace ? "; the existing file is left as it was" : "");
}

}  // namespace

// Told as such, rather than with what DIR taken as a package name would lead to.
bool arguments_swapped(const std::string& package, const std::string& folder)
{
    return api::names_folder(package) && api::names_package_file(folder) && !api::names_folder(folder);
}

int run_pack_command(const PackOptions& options)
{
    if (arguments_swapped(options.package, options.source_folder)) {
        print_error_line("%s is a folder and %s a package name: the package comes first: Vondrel a PKG DIR",
                         options.package.c_str(), options.source_folder.c_str());
        return kStatusUnusable;
    }
    api::PackSettings settings;
    settings.folder = api::path_from_argument(options.source_folder);
    settings.package_path = api::path_from_argument(options.package);
    settings.package_name = options.package;
    settings.replace = options.replace;
    settings.like_path = options.like;
    for (const std::string& exclusion : options.exclusions)
        settings.exclusions.push_back(api::entry_name_from_argument(exclusion));
    settings.code_page = options.code_page;
    if (options.level >= 0)
        settings.level = options.level;
    settings.workers = options.threads;
    // Given on the command line, it overrides the old package's.
    settings.version = options.package_version;

    PackLines lines(options);
    api::PackSummary summary;
    api::Error error = api::pack_folder(settings, lines, summary);
    lines.finish_progress();
    if (!error.ok()) {
        print_pack_failure(options, error, summary);
        return kStatusUnusable;
    }
    double ratio = summary.package_bytes != 0 ? static_cast<double>(summary.content_bytes) /
                                                    static_cast<double>(summary.package_bytes)
                                              : 0.0;
    // The package's name as given may hold control bytes (a glob, a script): shown escaped.
    api::ShownName shown;
    const std::string_view package = shown.of(options.package);
    print_whole(stdout, "Added %lu of %lu files (%llu bytes) to \"%.*s\": %llu bytes, %.2fx.\n",
                static_cast<unsigned long>(summary.files), static_cast<unsigned long>(summary.files_given),
                static_cast<unsigned long long>(summary.content_bytes), static_cast<int>(package.size()), package.data(),
                static_cast<unsigned long long>(summary.package_bytes), ratio);
    std::fflush(stdout);
    return summary.files == summary.files_given ? kStatusDone : kStatusSomeFailed;
}

}  // namespace vondrel
