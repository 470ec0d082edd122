// Console output of the unpacker's -d form.
#include "app/console_report.h"

#include <cstdarg>
#include <cstdio>
#include <string>

#include "app/whole_print.h"

namespace vondrel {

namespace {
constexpr const char* kProgramName = "Vondrel";

int length_of(std::string_view text) { return static_cast<int>(text.size()); }
}  // namespace

void print_error_line(const char* format, ...)
{
    // Progress lines come first, so that both streams read in the order things happened.
    std::fflush(stdout);
    // One write for the whole line: standard error has no buffer.
    std::string line = std::string(kProgramName) + ": " + format + "\n";
    va_list arguments;
    va_start(arguments, format);
    print_whole_v(stderr, line.c_str(), arguments);
    va_end(arguments);
    // The Windows C runtime may give standard error a buffer of its own when it is not a console.
    std::fflush(stderr);
}

ConsoleReport::ConsoleReport(const char* package_name) : package_name_(package_name) {}

void ConsoleReport::entry_started(const EntryReport& entry)
{
    // Control bytes are shown escaped, so that a hostile name cannot drive the terminal.
    std::string_view name = shown_.of(*entry.name);
    print_whole(stdout, "Unpacking file %lu/%lu: %.*s\n", static_cast<unsigned long>(entry.number),
                static_cast<unsigned long>(entry.count), length_of(name), name.data());
}

void ConsoleReport::entry_failed(const EntryReport& entry, const char* what)
{
    if (entry.name != nullptr) {
        std::string_view name = shown_.of(*entry.name);
        print_error_line("%s: entry %lu/%lu \"%.*s\": %s", package_name_, static_cast<unsigned long>(entry.number),
                         static_cast<unsigned long>(entry.count), length_of(name), name.data(), what);
    } else
        print_error_line("%s: entry %lu/%lu: %s", package_name_, static_cast<unsigned long>(entry.number),
                         static_cast<unsigned long>(entry.count), what);
}

void ConsoleReport::package_failed(const char* what)
{
    print_error_line("%s: %s", package_name_, what);
}

void ConsoleReport::version_refused(uint32_t)
{
    std::fflush(stdout);
    std::fputs("Pkg file version incorrect!\n", stderr);
}

void ConsoleReport::walk_ended(const UnpackSummary& summary)
{
    if (summary.outcome == UnpackOutcome::completed)
        std::printf("Unpack completed.\n");
    else
        print_error_line("%s: unpack incomplete: %lu of %lu files extracted", package_name_,
                         static_cast<unsigned long>(summary.files_done),
                         static_cast<unsigned long>(summary.file_count));
}

}  // namespace vondrel
