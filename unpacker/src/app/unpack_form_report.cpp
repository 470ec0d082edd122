// What the -d form prints.
#include "app/unpack_form_report.h"

#include <cstdio>

#include "app/failure_lines.h"
#include "app/whole_print.h"

namespace vondrel {

namespace {
// The "%.*s" conversions take their precision as an int, so a view's size is narrowed here before
// it is printed.
int length_of(std::string_view text) { return static_cast<int>(text.size()); }
}  // namespace

UnpackFormReport::UnpackFormReport(const char* package_name) : package_name_(package_name) {}

void UnpackFormReport::entry_started(const api::WalkEntry& entry)
{
    // Control bytes are shown escaped, so that a hostile name cannot drive the terminal.
    std::string_view name = shown_.of(*entry.name);
    // Both counts are widened to unsigned long to match %lu, so entry 3 of 12 prints as "Unpacking
    // file 3/12: " followed by the shown name.
    print_whole(stdout, "Unpacking file %lu/%lu: %.*s\n", static_cast<unsigned long>(entry.number),
                static_cast<unsigned long>(entry.count), length_of(name), name.data());
}

void UnpackFormReport::entry_failed(const api::WalkEntry& entry, const char* what)
{
    report_entry_failure(package_name_, shown_, entry, what);
}

void UnpackFormReport::package_failed(const char* what) { report_package_failure(package_name_, what); }

void UnpackFormReport::version_refused(uint32_t)
{
    // Standard output is flushed first, so that lines already printed appear before this error
    // when both streams share one screen.
    std::fflush(stdout);
    std::fputs("Pkg file version incorrect!\n", stderr);
}

void UnpackFormReport::walk_ended(const api::WalkSummary& summary)
{
    // Every outcome other than completed prints the files_done and file_count figures on standard
    // error instead.
    if (summary.outcome == api::WalkOutcome::completed)
        print_whole(stdout, "Unpack completed.\n");
    else
        print_error_line("%s: unpack incomplete: %lu of %lu files extracted", package_name_,
                         static_cast<unsigned long>(summary.files_done),
                         static_cast<unsigned long>(summary.file_count));
}

}  // namespace vondrel
