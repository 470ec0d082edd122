// Console output of the unpacker.
#include "console_report.h"

#include <cstdarg>
#include <cstdio>


namespace vondrel {

namespace {
// Every error line starts with this name, followed by the package name that the report methods
// add.
constexpr const char* kProgramName = "Vondrel";
}

void print_error_line(const char* format, ...)
{
    // Progress lines come first, so that both streams read in the order things happened.
    std::fflush(stdout);
    // Prefix, message and newline are separate writes to standard error, so a line from another
    // thread could land between them.
    std::fprintf(stderr, "%s: ", kProgramName);
    va_list arguments;
    va_start(arguments, format);
    std::vfprintf(stderr, format, arguments);
    va_end(arguments);
    std::fputc('\n', stderr);
}

// Only the pointer is kept, so the name's text must outlive the report.
ConsoleReport::ConsoleReport(const char* package_name) : package_name_(package_name) {}

void ConsoleReport::entry_started(uint32_t number, uint32_t count, const char* name)
{
    // Numbers are widened to unsigned long so that they match %lu where long is 32 bits too.
    std::printf("Unpacking file %lu/%lu: %s\n", static_cast<unsigned long>(number),
                static_cast<unsigned long>(count), name);
}

void ConsoleReport::entry_failed(uint32_t number, uint32_t count, const char* name, const char* what)
{
    // Without a name the quoted part is left out, e.g. "Vondrel: game.pkg: entry 3/10: what".
    if (name != nullptr)
        print_error_line("%s: entry %lu/%lu \"%s\": %s", package_name_, static_cast<unsigned long>(number),
                         static_cast<unsigned long>(count), name, what);
    else
        print_error_line("%s: entry %lu/%lu: %s", package_name_, static_cast<unsigned long>(number),
                         static_cast<unsigned long>(count), what);
}

void ConsoleReport::package_failed(const char* what)
{
    print_error_line("%s: %s", package_name_, what);
}

void ConsoleReport::summary_failed(const UnpackSummary& summary)
{
    // For example, 7 of 10 files reads "unpack incomplete: 7 of 10 files extracted".
    print_error_line("%s: unpack incomplete: %lu of %lu files extracted", package_name_,
                     static_cast<unsigned long>(summary.files_written),
                     static_cast<unsigned long>(summary.file_count));
}

}  // namespace vondrel
