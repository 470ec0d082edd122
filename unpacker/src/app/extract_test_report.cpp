// What x and t print.
#include "app/extract_test_report.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <utility>

#include "app/failure_lines.h"
#include "app/host/answer_terminal.h"
#include "app/whole_print.h"

namespace vondrel {

namespace {

// Widens a count to unsigned long so that it matches the %lu conversions the lines below use.
unsigned long as_long(uint32_t value) { return static_cast<unsigned long>(value); }

// The %.*s precision takes an int, so a view's size is passed through this.
int length_of(std::string_view text) { return static_cast<int>(text.size()); }

// Only a count of exactly 1 takes the singular: 0 and 2 both give "files".
const char* files(uint32_t count) { return count == 1 ? "file" : "files"; }

}  // namespace

ExtractTestReport::ExtractTestReport(ExtractTestReportSettings settings) : settings_(std::move(settings)) {}

void ExtractTestReport::entry_started(const api::WalkEntry& entry)
{
    if (!prints_entries())
        return;
    // The view points into shown_'s room, which the next call to shown_.of takes over, so it is
    // printed before any other name is shown.
    std::string_view name = shown_.of(*entry.name);
    const char* verb = settings_.verb == CommandVerb::extract ? "Extracting" : "Testing";
    // Under -n the line is built as a string and held, because the entry may still end in a Kept
    // line that replaces it.
    if (settings_.keeps_existing) {
        held_line_ = std::string(verb) + " " + std::to_string(entry.number) + "/" + std::to_string(entry.count) +
                     ": " + std::string(name) + "\n";
        return;
    }
    print_whole(stdout, "%s %lu/%lu: %.*s\n", verb, as_long(entry.number), as_long(entry.count), length_of(name),
                name.data());
}

void ExtractTestReport::print_held_line()
{
    // Empty means nothing is held: no -n, or the line was already printed or dropped.
    if (held_line_.empty())
        return;
    print_whole(stdout, "%s", held_line_.c_str());
    held_line_.clear();
}

void ExtractTestReport::entry_done(const api::WalkEntry& entry, const api::WalkFacts& facts)
{
    // The entry was written, so its held line goes out before any Replaced line for it.
    print_held_line();
    // Counted before the early return, so quiet runs and data-on-stdout runs still tally stored
    // blocks for the closing test line.
    stored_blocks_ += facts.blocks - facts.compressed_blocks;
    if (!facts.replaced || !prints_entries())
        return;
    std::string_view name = shown_.of(*entry.name);
    print_whole(stdout, "Replaced %lu/%lu: %.*s\n", as_long(entry.number), as_long(entry.count), length_of(name),
                name.data());
}

bool ExtractTestReport::replace_existing(const api::WalkEntry& entry)
{
    // Printed first so that the question follows the line of the entry it asks about.
    print_held_line();
    // With no one to ask, an existing file of other content is always replaced.
    if (settings_.question == nullptr)
        return true;
    // The file's path as this host writes it.
    std::string path(shown_.of(*entry.name));
    // Stored names separate folders with '\\'; on POSIX "a\\b" becomes "a/b", and on Windows the
    // path is unchanged.
    std::replace(path.begin(), path.end(), '\\', path_separator());
    return settings_.question->replace(path);
}

void ExtractTestReport::entry_kept(const api::WalkEntry& entry)
{
    // A kept file's held Extracting line is dropped, so the Kept line stands alone.
    held_line_.clear();
    if (!prints_entries())
        return;
    std::string_view name = shown_.of(*entry.name);
    print_whole(stdout, "Kept %lu/%lu: %.*s (a file of that name exists)\n", as_long(entry.number),
                as_long(entry.count), length_of(name), name.data());
}

void ExtractTestReport::entry_failed(const api::WalkEntry& entry, const char* what)
{
    // print_error_line flushes standard output first, so this held line appears above the failure
    // on a shared screen.
    print_held_line();
    report_entry_failure(settings_.package_name, shown_, entry, what);
}

void ExtractTestReport::entry_shares_data(const api::WalkEntry& entry, const api::WalkEntry& earlier)
{
    print_held_line();
    report_shared_data(settings_.package_name, shown_, entry, earlier);
}

void ExtractTestReport::package_failed(const char* what) { report_package_failure(settings_.package_name, what); }

void ExtractTestReport::version_refused(uint32_t version) { report_version_refused(settings_.package_name, version); }

void ExtractTestReport::walk_ended(const api::WalkSummary& summary)
{
    bool extracting = settings_.verb == CommandVerb::extract;
    // A size bound stops the walk early, so only the files done are counted, with no total.
    if (summary.outcome == api::WalkOutcome::bound_passed) {
        // The entries after the stop were not looked at, so there is no count of those selected.
        print_error_line("%s: %s stopped: %lu %s %s; for a package you trust, give --no-size-bound",
                         settings_.package_name.c_str(), extracting ? "extraction" : "test",
                         as_long(summary.files_done), files(summary.files_done), extracting ? "extracted" : "passed");
        return;
    }
    // Any other unfinished outcome gives both counts, e.g. "3 of 5 selected files extracted".
    if (summary.outcome != api::WalkOutcome::completed) {
        print_error_line("%s: %s: %lu of %lu selected files %s", settings_.package_name.c_str(),
                         extracting ? "extraction incomplete" : "test failed", as_long(summary.files_done),
                         as_long(summary.files_selected), extracting ? "extracted" : "passed");
        return;
    }
    // Standard output carries the files' bytes, so no closing line is written there.
    if (settings_.stdout_is_data)
        return;
    if (!extracting) {
        // A stored block's bytes carry no checksum: a damaged one reads as well as a whole one.
        if (stored_blocks_ == 0)
            print_whole(stdout, "Tested %lu %s: no faults found.\n", as_long(summary.files_done),
                        files(summary.files_done));
        else
            print_whole(stdout, "Tested %lu %s: no faults found; %llu stored %s no checksum, so %s bytes "
                        "could not be checked.\n", as_long(summary.files_done), files(summary.files_done),
                        static_cast<unsigned long long>(stored_blocks_),
                        stored_blocks_ == 1 ? "block carries" : "blocks carry", stored_blocks_ == 1 ? "its" : "their");
        return;
    }
    std::string_view folder = shown_.of(settings_.output_folder);
    // Kept files count as done but were not written: 10 done with 2 kept prints "Extracted 8
    // files", then "kept 2 existing files".
    uint32_t written = summary.files_done - summary.files_kept;
    std::string replaced;
    // The replacing clause appears only when at least one existing file was overwritten.
    if (summary.files_replaced != 0)
        replaced = ", replacing " + std::to_string(summary.files_replaced) + " existing " +
                   files(summary.files_replaced);
    if (summary.files_kept == 0) {
        print_whole(stdout, "Extracted %lu %s into \"%.*s\"%s.\n", as_long(written), files(written), length_of(folder),
                    folder.data(), replaced.c_str());
        return;
    }
    print_whole(stdout, "Extracted %lu %s into \"%.*s\"%s, kept %lu existing %s.\n", as_long(written),
                files(written), length_of(folder), folder.data(), replaced.c_str(), as_long(summary.files_kept),
                files(summary.files_kept));
}

}  // namespace vondrel
