// The promises a fuzz target checks after each input; a broken one aborts, which the fuzzer
// reports as a finding with the input that caused it.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "names/entry_name.h"

namespace fuzzing {

inline void require(bool holds, const char* promise, const char* detail = "")
{
    if (!holds) {
        std::fprintf(stderr, "broken promise: %s %s\n", promise, detail);
        std::abort();
    }
}

inline bool is_separator(char c) { return c == '\\' || c == '/'; }

// When the unpacker accepts `name`, its levels must stay inside `output_folder`.
inline void require_name_stays_inside(std::string_view output_folder, std::string_view name)
{
    using namespace vondrel;
    EntryPath path;
    if (check_entry_name(output_folder, name, path) != nullptr)
        return;
    require(output_folder.size() + 1 + name.size() <= kMaxOutputPath, "accepted names fit the output path");
    require(path.level_count >= 1 && path.level_count <= kMaxNameLevels, "an accepted name has levels");
    require(!is_separator(name.front()), "accepted names are relative");
    bool has_drive = name.size() >= 2 && name[1] == ':' &&
                     ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z'));
    require(!has_drive, "accepted names have no drive");
    for (size_t i = 0; i < path.level_count; ++i) {
        std::string_view level = path.levels[i];
        require(!level.empty() && level != "..", "every level names a folder or file inside");
        for (char c : level)
            require(!is_separator(c), "a level holds no separator");
        require(level.data() >= name.data() && level.data() + level.size() <= name.data() + name.size(),
                "levels are views into the name");
    }
    require(path.file_name().data() + path.file_name().size() == name.data() + name.size(),
            "the file name ends the name");
}

}  // namespace fuzzing
