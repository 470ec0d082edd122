// Entry-name checks that hold on every host; the host adds its own through host_component_problem.
#include "names/entry_name.h"

#include <string>

#include "host/host_names.h"

namespace vondrel {

namespace {
bool is_ascii_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
}  // namespace

const char* check_entry_name(std::string_view output_folder, std::string_view name, EntryPath& path)
{
    path.level_count = 0;
    if (name.empty())
        return "the name is empty";
    static const std::string path_too_long =
        "the output path is longer than " + std::to_string(kMaxOutputPath) + " characters";
    if (output_folder.size() + 1 + name.size() > kMaxOutputPath)
        return path_too_long.c_str();
    if (next_name_separator(name, 0) == 0)
        return "the name is absolute";
    if (name.size() >= 2 && is_ascii_letter(name[0]) && name[1] == ':')
        return "the name starts with a drive";

    size_t start = 0;
    for (;;) {
        size_t end = next_name_separator(name, start);
        std::string_view level = name.substr(start, end - start);
        bool is_last = end == name.size();
        if (level == "..")
            return "the name climbs out of the output folder";
        if (is_last && (level.empty() || level == "."))
            return "the name does not end in a file name";
        // Doubled separators and "." levels name the same folder again: they are skipped, as the
        // file system would skip them.
        if (!level.empty() && level != ".") {
            if (const char* problem = host_component_problem(level))
                return problem;
            path.levels[path.level_count++] = level;
        }
        if (is_last)
            return nullptr;
        start = end + 1;
    }
}

}  // namespace vondrel
