// The three commands share one walk; what differs is the sink, the observer and the output folder.
#include "app/package_commands.h"

#include <memory>
#include <string>

#include "app/extract_test_report.h"
#include "app/failure_lines.h"
#include "app/progress_report.h"
#include "names/entry_selection.h"
#include "extract/pipeline/extraction_pipeline.h"
#include "host/host_names.h"
#include "host/host_package_file.h"
#include "names/name_code_page.h"
#include "app/package_listing.h"
#include "extract/standard_output_sink.h"
#include "extract/package_walk.h"
#include "extract/inflate_for_reading.h"
#include "write/like_rules.h"

namespace vondrel {

namespace {

// The folder x writes to when -o is not given: the package's base name without its extension,
// in the working directory, as -d names it. Empty with `why` set when there is none.
std::string default_output_folder(const std::string& package, const char*& why)
{
    std::string work = package;
    char* base_name = package_base_name(work.data());
    const char* folder = output_folder_name(base_name, why);
    return folder != nullptr ? std::string(folder) : std::string();
}

int status_of(const UnpackSummary& summary, bool patterns_unmatched)
{
    switch (summary.outcome) {
    case UnpackOutcome::completed:
        return patterns_unmatched ? kStatusSomeFailed : kStatusDone;
    case UnpackOutcome::entries_failed:
    case UnpackOutcome::walk_stopped:
        return kStatusSomeFailed;
    case UnpackOutcome::package_unreadable:
    case UnpackOutcome::version_incorrect:
    case UnpackOutcome::no_output_folder:
    case UnpackOutcome::output_unusable:
    case UnpackOutcome::bound_passed:
        return kStatusUnusable;
    }
    return kStatusUnusable;
}

// The one walk's view of whichever command runs it: `list` set for l, `extract` for x, neither for t.
struct WalkCommand {
    const PackageSelection& selection;
    const BlockReading& reading;
    const ExtractOptions* extract = nullptr;
    const ListOptions* list = nullptr;
};

// Whatever reports the walk: the listing for l, the per-file lines for x and t.
std::unique_ptr<UnpackObserver> observer_for(const WalkCommand& command, const std::string& output_folder)
{
    const std::string& package = command.selection.package;
    if (command.list != nullptr) {
        if (command.list->json)
            return std::make_unique<JsonListing>(package);
        return std::make_unique<TableListing>(package, command.list->quiet);
    }
    ExtractTestReportSettings settings;
    settings.package_name = package;
    settings.verb = command.extract != nullptr ? CommandVerb::extract : CommandVerb::test;
    settings.quiet = command.reading.quiet;
    settings.stdout_is_data = command.extract != nullptr && command.extract->to_standard_output;
    settings.output_folder = output_folder;
    return std::make_unique<ExtractTestReport>(settings);
}

// l --json also names the rule each passed-over word follows, which takes reading the package
// whole; a package that cannot be read whole gets none.
void list_fields(PackageSource& package, JsonListing& listing)
{
    LikePackage fields;
    std::string fault;
    if (read_like_package(package, inflate_for_reading, fields, fault, LikeDetail::findings_only))
        listing.set_fields(fields);
}

int run_walk_command(const WalkCommand& command)
{
    const PackageSelection& given = command.selection;
    const bool lists = command.list != nullptr;
    const bool lists_json = lists && command.list->json;
    const bool to_standard_output = command.extract != nullptr && command.extract->to_standard_output;
    std::unique_ptr<NameCodePage> code_page;
    if (!given.code_page.empty()) {
        std::string why;
        code_page = NameCodePage::open(given.code_page, why);
        if (code_page == nullptr) {
            print_error_line("%s", why.c_str());
            return kStatusUnusable;
        }
        treat_entry_names_as_utf8();
    }

    HostPackageFile package;
    if (!package.open(given.package.c_str())) {
        print_error_line("%s: cannot open the package (it is missing, unreadable or not a file)",
                         given.package.c_str());
        return kStatusUnusable;
    }

    // The output folder x writes to; t and l never create it, but t checks names against it as x would.
    const char* why = nullptr;
    std::string output_folder = command.extract != nullptr ? command.extract->output_folder : std::string();
    if (output_folder.empty())
        output_folder = default_output_folder(given.package, why);
    bool writes_files = command.extract != nullptr && !to_standard_output;
    if (output_folder.empty() && writes_files) {
        print_error_line("%s: %s; name one with -o", given.package.c_str(), why);
        return kStatusUnusable;
    }

    std::unique_ptr<UnpackObserver> observer = observer_for(command, output_folder);
    if (lists_json)
        list_fields(package, static_cast<JsonListing&>(*observer));
    OutputTree tree;
    std::unique_ptr<EntrySink> sink;
    if (writes_files) {
        // Made only for the first file written, so that a run that writes none leaves nothing.
        OutputStatus opened = tree.open_root_path_for_first_file(output_folder.c_str());
        if (!opened.ok) {
            observer->package_failed(opened.message);
            return kStatusUnusable;
        }
        tree.keep_existing_files(command.extract->keep_existing);
        sink = std::make_unique<OutputTreeSink>(tree);
    } else if (command.extract != nullptr) {
        sink = std::make_unique<StandardOutputSink>();
    } else {
        sink = std::make_unique<DiscardingSink>();
    }

    // A list file may give 100,000 of them.
    std::vector<std::string> patterns;
    patterns.reserve(given.patterns.size());
    for (const std::string& pattern : given.patterns)
        patterns.push_back(argument_as_entry_name_text(pattern));
    std::vector<std::string> exclusions;
    for (const std::string& exclusion : given.exclusions)
        exclusions.push_back(argument_as_entry_name_text(exclusion));
    EntrySelection selection(patterns, exclusions);

    WalkSettings settings;
    settings.output_folder = output_folder;
    settings.selection = &selection;
    settings.code_page = code_page.get();
    const BlockReading& reading = command.reading;
    settings.workers = reading.threads != 0 ? reading.threads : ExtractionPipeline::workers_for_every_core();
    // l reads block headers only: sizes and counts come from them.
    settings.reads_block_data = !lists;
    settings.bounds_content = !reading.no_size_bound;
    // A plain listing keeps nothing per entry; the others name entries that share their data.
    settings.reports_shared_data = !lists || lists_json;
    // x and t draw a progress line on a terminal when the walk turns out long.
    if (!lists) {
        ProgressSettings progress;
        progress.turned_off = reading.no_progress;
        progress.entry_lines = !reading.quiet && !to_standard_output;
        progress.package_size = package.size();
        observer = with_progress_line(std::move(observer), progress);
    }
    std::unique_ptr<WorkBuffers> buffers = WorkBuffers::reserve();
    UnpackSummary summary = walk_package(package, *buffers, settings, *sink, *observer);
    tree.close();
    package.close();

    bool walked = summary.outcome == UnpackOutcome::completed || summary.outcome == UnpackOutcome::entries_failed ||
                  summary.outcome == UnpackOutcome::walk_stopped;
    std::vector<std::string> unmatched = walked ? selection.unmatched() : std::vector<std::string>{};
    for (const std::string& pattern : unmatched)
        report_pattern_unmatched(given.package, pattern);
    std::fflush(stdout);
    return status_of(summary, !unmatched.empty());
}

}  // namespace

int run_extract_command(const ExtractOptions& options)
{
    return run_walk_command({options.selection, options.reading, &options, nullptr});
}

int run_list_command(const ListOptions& options)
{
    // l reads no block, so how blocks are read is never asked.
    const BlockReading no_blocks;
    return run_walk_command({options.selection, no_blocks, nullptr, &options});
}

int run_test_command(const TestOptions& options)
{
    return run_walk_command({options.selection, options.reading, nullptr, nullptr});
}

}  // namespace vondrel
