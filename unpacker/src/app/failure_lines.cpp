// The failure lines every command shares.
#include "app/failure_lines.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <string>

#include "app/whole_print.h"

namespace vondrel {

namespace {

constexpr const char* kProgramName = "Vondrel";

unsigned long as_long(uint32_t value) { return static_cast<unsigned long>(value); }

int length_of(std::string_view text) { return static_cast<int>(text.size()); }

}  // namespace

void print_error_line(const char* format, ...)
{
    // Progress lines come first, so that both streams read in the order things happened.
    std::fflush(stdout);
    va_list arguments;
    va_start(arguments, format);
    va_list measuring;
    va_copy(measuring, arguments);
    const int size = std::vsnprintf(nullptr, 0, format, measuring);
    va_end(measuring);
    std::string text(static_cast<size_t>(std::max(size, 0)) + 1, '\0');
    std::vsnprintf(text.data(), text.size(), format, arguments);
    va_end(arguments);
    text.pop_back();
    // The names a line quotes from the command line (a package, a list file) come from a glob or
    // a download as often as from the keyboard: their control bytes are escaped as an entry
    // name's are. The entry names in the line are escaped already and stay as they are.
    api::ShownName shown;
    std::string line = std::string(kProgramName) + ": " + std::string(shown.of(text)) + "\n";
    // One write for the whole line: standard error has no buffer.
    print_whole(stderr, "%s", line.c_str());
    // The Windows C runtime may give standard error a buffer of its own when it is not a console.
    std::fflush(stderr);
}

void report_entry_failure(std::string_view package_name, api::ShownName& shown, const api::WalkEntry& entry,
                          const char* what)
{
    if (entry.name == nullptr) {
        print_error_line("%.*s: entry %lu/%lu: %s", length_of(package_name), package_name.data(),
                         as_long(entry.number), as_long(entry.count), what);
        return;
    }
    std::string_view name = shown.of(*entry.name);
    print_error_line("%.*s: entry %lu/%lu \"%.*s\": %s", length_of(package_name), package_name.data(),
                     as_long(entry.number), as_long(entry.count), length_of(name), name.data(), what);
}

void report_shared_data(std::string_view package_name, api::ShownName& shown, const api::WalkEntry& entry,
                        const api::WalkEntry& earlier)
{
    // Two names in one line: the first is copied before the second takes the shown name's room.
    std::string name(shown.of(*entry.name));
    std::string_view earlier_name = shown.of(*earlier.name);
    print_error_line("%.*s: entry %lu/%lu \"%s\": its blocks overlap those of entry %lu/%lu \"%.*s\" (the two "
                     "share data)",
                     length_of(package_name), package_name.data(), as_long(entry.number), as_long(entry.count),
                     name.c_str(), as_long(earlier.number), as_long(earlier.count), length_of(earlier_name),
                     earlier_name.data());
}

void report_package_failure(std::string_view package_name, const char* what)
{
    print_error_line("%.*s: %s", length_of(package_name), package_name.data(), what);
}

void report_version_refused(std::string_view package_name, uint32_t version)
{
    static const std::string accepted = api::accepted_versions_text();
    print_error_line("%.*s: the package version is %lu; only versions %s are read", length_of(package_name),
                     package_name.data(), as_long(version), accepted.c_str());
}

void report_pattern_unmatched(std::string_view package_name, std::string_view pattern)
{
    // A NUL stands in a pattern for a character the names' code page lacks (see
    // argument_as_entry_name_text); it is shown as the system shows such a character.
    std::string given(pattern);
    std::replace(given.begin(), given.end(), '\0', '?');
    api::ShownName shown;
    std::string_view text = shown.of(given);
    print_error_line("%.*s: no entry matches \"%.*s\"", length_of(package_name), package_name.data(),
                     length_of(text), text.data());
}

}  // namespace vondrel
