// a: the folder's files gathered and checked, the package written unnamed and given its name
// only when it is complete; every line printed here.
#include "app/pack_command.h"

#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include "app/failure_lines.h"
#include "app/progress_line.h"
#include "app/whole_print.h"
#include "deflate/deflater.h"
#include "extract/pipeline/extraction_pipeline.h"
#include "extract/package_walk.h"
#include "host/host_names.h"
#include "host/host_package_file.h"
#include "inflate/inflater.h"
#include "host/package_output.h"
#include "host/progress_terminal.h"
#include "host/source_files.h"
#include "names/entry_selection.h"
#include "names/name_code_page.h"
#include "names/shown_name.h"
#include "write/like_rules.h"
#include "write/package_packer.h"
#include "write/source_list.h"

namespace vondrel {

namespace {

int length_of(std::string_view text) { return static_cast<int>(text.size()); }

// Every line of a, and the progress line under them on a terminal while the package is written.
class PackReport final : public PackObserver {
public:
    PackReport(const std::string& package, bool quiet) : package_(package), quiet_(quiet) {}

    // The line shows when standard error is a terminal and the folder holds long work.
    void start_progress(bool turned_off, uint64_t files, uint64_t bytes)
    {
        if (!turned_off)
            terminal_ = open_error_terminal();
        ProgressConditions conditions;
        conditions.error_is_terminal = terminal_ != nullptr;
        conditions.turned_off = turned_off;
        conditions.files = files;
        conditions.bytes = bytes;
        if (!shows_progress(conditions))
            return;
        entry_lines_shared_ = !quiet_ && terminal_->shows_standard_output();
        line_.emplace(*terminal_);
        line_->start(files, bytes);
    }

    // Clears the line for the closing lines.
    void finish_progress()
    {
        if (line_)
            line_->finish();
    }

    void entry_started(uint32_t number, uint32_t count, std::string_view listed) override
    {
        if (line_)
            line_->add(number - 1 - files_done_, 0);
        files_done_ = number - 1;
        if (quiet_)
            return;
        std::string_view name = shown_.of(listed);
        printing(entry_lines_shared_, [&] {
            print_whole(stdout, "Adding %lu/%lu: %.*s\n", static_cast<unsigned long>(number),
                        static_cast<unsigned long>(count), length_of(name), name.data());
        });
    }

    void entry_skipped(uint32_t, uint32_t, const std::string& path, const std::string& what) override
    {
        source_skipped(path, what);
    }

    void source_skipped(const std::string& path, const std::string& what)
    {
        std::string_view shown = shown_.of(path);
        printing(true, [&] { print_error_line("%.*s: %s; left out", length_of(shown), shown.data(), what.c_str()); });
    }

    void package_failed(const std::string& what) override
    {
        printing(true, [&] { print_error_line("%s: %s", package_.c_str(), what.c_str()); });
    }

    void content_read(uint64_t bytes) override
    {
        if (line_)
            line_->add(0, bytes);
    }

private:
    // Runs `print`; a line on the progress line's screen takes its row while it prints.
    template <typename Print>
    void printing(bool on_the_lines_screen, Print print)
    {
        print_past(line_ && on_the_lines_screen ? &*line_ : nullptr, print);
    }

    const std::string& package_;
    bool quiet_;
    ShownName shown_;
    std::unique_ptr<ProgressTerminal> terminal_;
    bool entry_lines_shared_ = false;
    uint32_t files_done_ = 0;
    std::optional<ProgressLine> line_;
};

// The code page names are stored in: the one given, else the host's own where names are text
// (Windows), else none: the names' bytes are stored as they are.
bool open_code_page(const CommandRequest& request, std::unique_ptr<NameCodePage>& code_page)
{
    std::string given = request.code_page;
    if (given.empty() && source_name_code_page() != 0)
        given = std::to_string(source_name_code_page());
    // Listed names are checked as the host holds them: UTF-8 wherever a code page applies.
    treat_entry_names_as_utf8();
    if (given.empty())
        return true;
    std::string why;
    code_page = NameCodePage::open(given, why);
    if (code_page == nullptr)
        print_error_line("%s", why.c_str());
    return code_page != nullptr;
}

// Refuses to go on when the package's name is taken and may not be replaced, or cannot serve.
bool target_usable(const CommandRequest& request, const std::string& target)
{
    std::string why;
    switch (source_kind(target, why)) {
    case SourceKind::missing:
        return true;
    case SourceKind::file:
    case SourceKind::link:
        if (request.replace)
            return true;
        print_error_line("%s: a file of that name exists; give -f to replace it", request.package.c_str());
        return false;
    case SourceKind::folder:
        print_error_line("%s: a folder stands where the package is to be written", request.package.c_str());
        return false;
    case SourceKind::other:
        break;
    }
    print_error_line("%s: %s", request.package.c_str(),
                     why.empty() ? "something other than a file stands where the package is to be written" : why.c_str());
    return false;
}

bool read_like(const std::string& name, std::optional<LikePackage>& like)
{
    HostPackageFile old;
    if (!old.open(name.c_str())) {
        print_error_line("%s: cannot open the package (it is missing, unreadable or not a file)", name.c_str());
        return false;
    }
    std::string fault;
    like.emplace();
    if (!read_like_package(old, inflate_or_say_why, *like, fault)) {
        print_error_line("%s: %s; no package written like it", name.c_str(), fault.c_str());
        return false;
    }
    return true;
}

// One line per word and the rule applied to it; a note for a word that follows none, even when quiet.
void report_like(const CommandRequest& request, const LikePackage& like)
{
    for (const WordFinding* word : {&like.header_word16, &like.table_word0, &like.table_word8, &like.block_word12}) {
        if (!word->follows_rule) {
            print_whole(stdout,
                        "Note: %s of \"%s\" follows no rule; each block takes the word of the block of the same "
                        "entry and index there, or else 0x%08lx, the value used most often\n",
                        word->field, request.like.c_str(), static_cast<unsigned long>(word->value));
        } else if (!request.quiet) {
            if (word->rule == FieldRule::fixed)
                print_whole(stdout, "Like \"%s\": %s: same value, 0x%08lx\n", request.like.c_str(), word->field,
                            static_cast<unsigned long>(word->value));
            else
                print_whole(stdout, "Like \"%s\": %s: %s\n", request.like.c_str(), word->field, rule_name(word->rule));
        }
    }
}

}  // namespace

int run_pack_command(const CommandRequest& request)
{
    std::unique_ptr<NameCodePage> code_page;
    if (!open_code_page(request, code_page))
        return kStatusUnusable;

    // Every name must unpack with -d, which makes a folder named after the package.
    std::string work = request.package;
    const char* why = nullptr;
    const char* output_folder = output_folder_name(package_base_name(work.data()), why);
    if (output_folder == nullptr) {
        print_error_line("%s: %s", request.package.c_str(), why);
        return kStatusUnusable;
    }
    std::string target = source_path_from_argument(request.package.c_str());
    if (!target_usable(request, target))
        return kStatusUnusable;
    // The old package is read whole before anything is written: a damaged one stops the run.
    std::optional<LikePackage> like;
    if (!request.like.empty() && !read_like(request.like, like))
        return kStatusUnusable;

    std::string failure;
    std::unique_ptr<PackageOutput> output = begin_package_output(target, failure);
    if (output == nullptr) {
        print_error_line("%s: cannot be written: %s", request.package.c_str(), failure.c_str());
        return kStatusUnusable;
    }

    std::vector<std::string> exclusions;
    for (const std::string& exclusion : request.exclusions)
        exclusions.push_back(argument_as_entry_name_text(exclusion));
    EntrySelection selection({}, exclusions);
    GatherSettings gather;
    gather.code_page = code_page.get();
    gather.output_folder = output_folder;
    gather.selection = &selection;
    gather.left_out = {source_identity(target), output->identity()};
    std::vector<SourceFault> faults;
    SourceTable sources;
    std::string folder = source_path_from_argument(request.source_folder.c_str());
    if (source_kind(folder, failure) != SourceKind::folder) {
        print_error_line("%s: not a folder (a folder's files are added; links are not followed)",
                         request.source_folder.c_str());
        return kStatusUnusable;
    }
    if (!gather_sources(folder, gather, sources, faults, failure)) {
        print_error_line("%s: the folder cannot be read: %s", request.source_folder.c_str(), failure.c_str());
        return kStatusUnusable;
    }
    PackReport report(request.package, request.quiet);
    for (const SourceFault& fault : faults)
        report.source_skipped(fault.where, fault.what);

    PackSettings settings;
    if (like) {
        apply_like_package(*like, sources, settings);
        report_like(request, *like);
    }
    settings.level = request.level >= 0 ? request.level : kDefaultDeflateLevel;
    settings.workers = request.threads != 0 ? request.threads : ExtractionPipeline::workers_for_every_core();
    // Given on the command line, it overrides the old package's.
    if (request.package_version != 0)
        settings.fields.version = request.package_version;

    report.start_progress(request.no_progress, sources.size(), sources.listed_bytes());
    PackSummary summary = pack_package(sources, settings, *output, report);
    report.finish_progress();
    if (!summary.written || !output->commit(request.replace, failure)) {
        if (summary.written)
            print_error_line("%s: %s", request.package.c_str(), failure.c_str());
        print_error_line("%s: not written%s", request.package.c_str(),
                         request.replace ? "; the existing file is left as it was" : "");
        return kStatusUnusable;
    }
    uint32_t given = summary.files + summary.files_skipped + static_cast<uint32_t>(faults.size());
    double ratio = summary.package_bytes != 0 ? static_cast<double>(summary.content_bytes) /
                                                    static_cast<double>(summary.package_bytes)
                                              : 0.0;
    print_whole(stdout, "Added %lu of %lu files (%llu bytes) to \"%s\": %llu bytes, %.2fx.\n",
                static_cast<unsigned long>(summary.files), static_cast<unsigned long>(given),
                static_cast<unsigned long long>(summary.content_bytes), request.package.c_str(),
                static_cast<unsigned long long>(summary.package_bytes), ratio);
    std::fflush(stdout);
    return summary.files == given ? kStatusDone : kStatusSomeFailed;
}

}  // namespace vondrel
