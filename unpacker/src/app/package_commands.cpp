// The three commands share the library's walk; what differs is its kind, the observer and the output folder.
#include "app/package_commands.h"

#include <cstdio>
#include <memory>
#include <string>

#include "app/extract_test_report.h"
#include "app/host/answer_terminal.h"
#include "app/replace_question.h"
#include "app/failure_lines.h"
#include "app/package_listing.h"
#include "app/progress_report.h"
#include "vondrel/walk.h"

namespace vondrel {

namespace {

int status_of(const api::WalkSummary& summary, bool patterns_unmatched)
{
    switch (summary.outcome) {
    case api::WalkOutcome::completed:
        return patterns_unmatched ? kStatusSomeFailed : kStatusDone;
    case api::WalkOutcome::entries_failed:
    case api::WalkOutcome::walk_stopped:
        return kStatusSomeFailed;
    case api::WalkOutcome::package_unreadable:
    case api::WalkOutcome::version_incorrect:
    case api::WalkOutcome::no_output_folder:
    case api::WalkOutcome::output_unusable:
    case api::WalkOutcome::bound_passed:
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
std::unique_ptr<api::WalkObserver> observer_for(const WalkCommand& command, const std::string& output_folder,
                                                ReplaceQuestion* question)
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
    settings.keeps_existing = command.extract != nullptr && command.extract->keep_existing;
    settings.question = question;
    return std::make_unique<ExtractTestReport>(settings);
}

// How x treats a file that stands at an entry's name: -n keeps it, -f replaces it when it differs,
// and so does a run nobody watches (a script must not hang on a question); at a terminal the
// person is asked. A file of the same content is left as it was.
api::Overwrite overwrite_rule(const WalkCommand& command)
{
    if (command.extract == nullptr)
        return api::Overwrite::replace;
    if (command.extract->keep_existing)
        return api::Overwrite::keep;
    if (command.extract->replace_existing || command.extract->to_standard_output || !answers_at_terminal())
        return api::Overwrite::replace_changed;
    return api::Overwrite::ask;
}

int run_walk_command(const WalkCommand& command)
{
    const PackageSelection& given = command.selection;
    const bool lists = command.list != nullptr;
    const bool lists_json = lists && command.list->json;
    const bool to_standard_output = command.extract != nullptr && command.extract->to_standard_output;
    std::unique_ptr<api::PackageWalk> walk;
    api::Error opened = api::PackageWalk::open(given.package, given.code_page, walk);
    if (opened.kind == api::ErrorKind::bad_argument) {
        print_error_line("%s", opened.text.c_str());
        return kStatusUnusable;
    }
    if (!opened.ok()) {
        print_error_line("%s: %s", given.package.c_str(), opened.text.c_str());
        return kStatusUnusable;
    }

    // The output folder x writes to; t and l never create it, but t checks names against it as x would.
    std::string why;
    std::string output_folder = command.extract != nullptr ? command.extract->output_folder : std::string();
    if (output_folder.empty())
        output_folder = api::default_output_folder(given.package, why);
    bool writes_files = command.extract != nullptr && !to_standard_output;
    if (output_folder.empty() && writes_files) {
        print_error_line("%s: %s; name one with -o", given.package.c_str(), why.c_str());
        return kStatusUnusable;
    }

    const api::Overwrite overwrite = overwrite_rule(command);
    ReplaceQuestion question(read_answer_line);
    std::unique_ptr<api::WalkObserver> observer =
        observer_for(command, output_folder, overwrite == api::Overwrite::ask ? &question : nullptr);
    // l --json also names the rule each passed-over word follows, which takes reading the package
    // whole; a package that cannot be read whole gets none.
    api::PackageFields fields;
    if (lists_json && walk->read_fields(fields))
        static_cast<JsonListing&>(*observer).set_fields(fields);

    api::WalkSettings settings;
    settings.kind = lists                ? api::WalkKind::list
                    : command.extract == nullptr ? api::WalkKind::test
                    : to_standard_output ? api::WalkKind::extract_to_standard_output
                                         : api::WalkKind::extract;
    settings.output_folder = output_folder;
    settings.patterns = given.patterns;
    settings.exclusions = given.exclusions;
    settings.overwrite = overwrite;
    const BlockReading& reading = command.reading;
    settings.workers = reading.threads;
    settings.bounds_content = !reading.no_size_bound;
    // A plain listing keeps nothing per entry; the others name entries that share their data.
    settings.reports_shared_data = !lists || lists_json;
    // x and t draw a progress line on a terminal when the walk turns out long.
    if (!lists) {
        ProgressSettings progress;
        progress.turned_off = reading.no_progress;
        progress.entry_lines = !reading.quiet && !to_standard_output;
        progress.package_size = walk->package_size();
        observer = with_progress_line(std::move(observer), progress);
    }
    api::WalkSummary summary = walk->run(settings, *observer);

    std::vector<std::string> unmatched = walk->unmatched_patterns();
    walk.reset();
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
