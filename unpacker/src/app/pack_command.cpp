// a: the folder's files gathered and checked, the package written unnamed and given its name
// only when it is complete; every line printed here.
#include "app/pack_command.h"

#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include "app/failure_lines.h"
#include "app/folder_sources.h"
#include "app/pack_report.h"
#include "app/progress_line.h"
#include "app/whole_print.h"
#include "deflate/deflater.h"
#include "extract/pipeline/extraction_pipeline.h"
#include "extract/package_walk.h"
#include "host/edited_package_file.h"
#include "host/host_names.h"
#include "host/host_package_file.h"
#include "extract/inflate_for_reading.h"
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

// Refuses to go on when the package's name is taken and may not be replaced, or cannot serve.
bool target_usable(const PackOptions& options, const std::string& target)
{
    std::string why;
    switch (source_kind(target, why)) {
    case SourceKind::missing:
        return true;
    case SourceKind::file:
    case SourceKind::link:
        if (options.replace)
            return true;
        print_error_line("%s: a file of that name exists; give -f to replace it", options.package.c_str());
        return false;
    case SourceKind::folder:
        print_error_line("%s: a folder stands where the package is to be written", options.package.c_str());
        return false;
    case SourceKind::other:
        break;
    }
    print_error_line("%s: %s", options.package.c_str(),
                     why.empty() ? "something other than a file stands where the package is to be written" : why.c_str());
    return false;
}

// An existing package that -f replaces is held as u and d hold the package they change, so that
// no other writer changes it meanwhile. False (printed) while another writer holds it.
bool hold_replaced(const PackOptions& options, const std::string& target, EditedPackageFile& replaced)
{
    std::string why;
    switch (replaced.open(target, false, why)) {
    case EditedPackageFile::Opening::opened:
    case EditedPackageFile::Opening::not_a_file:  // nothing there, or a link, which is replaced as it is
        return true;
    case EditedPackageFile::Opening::in_use:
        print_error_line("%s: another program is changing the package; nothing written", options.package.c_str());
        return false;
    case EditedPackageFile::Opening::failed:
        break;
    }
    print_error_line("%s: cannot open the package: %s", options.package.c_str(), why.c_str());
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
    if (!read_like_package(old, inflate_for_reading, *like, fault)) {
        print_error_line("%s: %s; no package written like it", name.c_str(), fault.c_str());
        return false;
    }
    return true;
}

// One line per word and the rule applied to it; a note for a word that follows none, even when quiet.
void report_like(const PackOptions& options, const LikePackage& like)
{
    for (const WordFinding* word : {&like.header_word16, &like.table_word0, &like.table_word8, &like.block_word12}) {
        if (!word->follows_rule) {
            print_whole(stdout,
                        "Note: %s of \"%s\" follows no rule; each block takes the word of the block of the same "
                        "entry and index there, or else 0x%08lx, the value used most often\n",
                        word->field, options.like.c_str(), static_cast<unsigned long>(word->value));
        } else if (!options.quiet) {
            if (word->rule == FieldRule::fixed)
                print_whole(stdout, "Like \"%s\": %s: same value, 0x%08lx\n", options.like.c_str(), word->field,
                            static_cast<unsigned long>(word->value));
            else
                print_whole(stdout, "Like \"%s\": %s: %s\n", options.like.c_str(), word->field, rule_name(word->rule));
        }
    }
}

}  // namespace

int run_pack_command(const PackOptions& options)
{
    std::unique_ptr<NameCodePage> code_page;
    if (!open_code_page(options.code_page, code_page))
        return kStatusUnusable;

    // Every name must unpack with -d, which makes a folder named after the package.
    std::string output_folder = unpack_folder_of(options.package);
    if (output_folder.empty())
        return kStatusUnusable;
    std::string target = source_path_from_argument(options.package.c_str());
    if (!target_usable(options, target))
        return kStatusUnusable;
    std::string looked;
    // Only a file there now may be replaced: one that appears meanwhile belongs to another writer.
    bool replace = options.replace && source_kind(target, looked) != SourceKind::missing;
    EditedPackageFile replaced;
    if (replace && !hold_replaced(options, target, replaced))
        return kStatusUnusable;
    // The old package is read whole before anything is written: a damaged one stops the run.
    std::optional<LikePackage> like;
    if (!options.like.empty() && !read_like(options.like, like))
        return kStatusUnusable;

    std::string failure;
    std::unique_ptr<PackageOutput> output = begin_package_output(target, failure);
    if (output == nullptr) {
        print_error_line("%s: cannot be written: %s", options.package.c_str(), failure.c_str());
        return kStatusUnusable;
    }
    if (replaced.handle() != EditedPackageFile::kNoFile)
        output->take_attributes_of(replaced);

    std::vector<std::string> exclusions;
    for (const std::string& exclusion : options.exclusions)
        exclusions.push_back(argument_as_entry_name_text(exclusion));
    EntrySelection selection({}, exclusions);
    GatherSettings gather;
    gather.code_page = code_page.get();
    gather.output_folder = output_folder;
    gather.selection = &selection;
    gather.left_out = {source_identity(target), output->identity()};
    std::vector<SourceFault> faults;
    SourceTable sources;
    if (!gather_folder(options.source_folder, gather, sources, faults))
        return kStatusUnusable;
    PackReport report(options.package, options.quiet, [](uint32_t) { return "Adding"; });
    for (const SourceFault& fault : faults)
        report.source_skipped(fault.where, fault.what);

    PackSettings settings;
    if (like) {
        apply_like_package(*like, sources, settings);
        report_like(options, *like);
    }
    settings.level = options.level >= 0 ? options.level : kDefaultDeflateLevel;
    settings.workers = options.threads != 0 ? options.threads : ExtractionPipeline::workers_for_every_core();
    // Given on the command line, it overrides the old package's.
    if (options.package_version != 0)
        settings.fields.version = options.package_version;

    report.start_progress(options.no_progress, sources.size(), sources.listed_bytes());
    PackSummary summary = pack_package(sources, settings, *output, report);
    report.finish_progress();
    bool committed = summary.written && output->commit(replace, failure);
    if (summary.written && !committed && replaced.handle() != EditedPackageFile::kNoFile) {
        // A host that will not rename over a file held open is given it closed (and unlocked); a
        // failed flush is not retried, as it fails again.
        replaced.close();
        committed = output->commit(replace, failure);
    }
    if (!committed) {
        if (summary.written)
            print_error_line("%s: %s", options.package.c_str(), failure.c_str());
        print_error_line("%s: not written%s", options.package.c_str(),
                         options.replace ? "; the existing file is left as it was" : "");
        return kStatusUnusable;
    }
    uint32_t given = summary.files + summary.files_skipped + static_cast<uint32_t>(faults.size());
    double ratio = summary.package_bytes != 0 ? static_cast<double>(summary.content_bytes) /
                                                    static_cast<double>(summary.package_bytes)
                                              : 0.0;
    // The package's name as given may hold control bytes (a glob, a script): shown escaped.
    ShownName shown;
    const std::string_view package = shown.of(options.package);
    print_whole(stdout, "Added %lu of %lu files (%llu bytes) to \"%.*s\": %llu bytes, %.2fx.\n",
                static_cast<unsigned long>(summary.files), static_cast<unsigned long>(given),
                static_cast<unsigned long long>(summary.content_bytes), static_cast<int>(package.size()), package.data(),
                static_cast<unsigned long long>(summary.package_bytes), ratio);
    std::fflush(stdout);
    return summary.files == given ? kStatusDone : kStatusSomeFailed;
}

}  // namespace vondrel
