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

// Whatever reports the walk: the listing for l, the per-file lines for x and t.
std::unique_ptr<UnpackObserver> observer_for(const CommandRequest& request, const std::string& output_folder)
{
    if (request.command == Command::list) {
        if (request.json)
            return std::make_unique<JsonListing>(request.package);
        return std::make_unique<TableListing>(request.package);
    }
    ExtractTestReportSettings settings;
    settings.package_name = request.package;
    settings.verb = request.command == Command::extract ? CommandVerb::extract : CommandVerb::test;
    settings.quiet = request.quiet;
    settings.stdout_is_data = request.to_standard_output;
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

}  // namespace

int run_package_command(const CommandRequest& request)
{
    std::unique_ptr<NameCodePage> code_page;
    if (!request.code_page.empty()) {
        std::string why;
        code_page = NameCodePage::open(request.code_page, why);
        if (code_page == nullptr) {
            print_error_line("%s", why.c_str());
            return kStatusUnusable;
        }
        treat_entry_names_as_utf8();
    }

    HostPackageFile package;
    if (!package.open(request.package.c_str())) {
        print_error_line("%s: cannot open the package (it is missing, unreadable or not a file)",
                         request.package.c_str());
        return kStatusUnusable;
    }

    // The output folder x writes to; t and l never create it, but t checks names against it as x would.
    const char* why = nullptr;
    std::string output_folder = request.output_folder;
    if (output_folder.empty())
        output_folder = default_output_folder(request.package, why);
    bool writes_files = request.command == Command::extract && !request.to_standard_output;
    if (output_folder.empty() && writes_files) {
        print_error_line("%s: %s; name one with -o", request.package.c_str(), why);
        return kStatusUnusable;
    }

    std::unique_ptr<UnpackObserver> observer = observer_for(request, output_folder);
    if (request.command == Command::list && request.json)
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
        tree.keep_existing_files(request.keep_existing);
        sink = std::make_unique<OutputTreeSink>(tree);
    } else if (request.command == Command::extract) {
        sink = std::make_unique<StandardOutputSink>();
    } else {
        sink = std::make_unique<DiscardingSink>();
    }

    // A list file may give 100,000 of them.
    std::vector<std::string> patterns;
    patterns.reserve(request.patterns.size());
    for (const std::string& pattern : request.patterns)
        patterns.push_back(argument_as_entry_name_text(pattern));
    std::vector<std::string> exclusions;
    for (const std::string& exclusion : request.exclusions)
        exclusions.push_back(argument_as_entry_name_text(exclusion));
    EntrySelection selection(patterns, exclusions);

    WalkSettings settings;
    settings.output_folder = output_folder;
    settings.selection = &selection;
    settings.code_page = code_page.get();
    settings.workers = request.threads != 0 ? request.threads : ExtractionPipeline::workers_for_every_core();
    // l reads block headers only: sizes and counts come from them.
    settings.reads_block_data = request.command != Command::list;
    settings.bounds_content = !request.no_size_bound;
    // A plain listing keeps nothing per entry; the others name entries that share their data.
    settings.reports_shared_data = request.command != Command::list || request.json;
    // x and t draw a progress line on a terminal when the walk turns out long.
    if (request.command != Command::list) {
        ProgressSettings progress;
        progress.turned_off = request.no_progress;
        progress.entry_lines = !request.quiet && !request.to_standard_output;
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
        report_pattern_unmatched(request.package, pattern);
    std::fflush(stdout);
    return status_of(summary, !unmatched.empty());
}

}  // namespace vondrel
