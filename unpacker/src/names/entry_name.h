// Checks an entry's stored name and splits it into the folder levels it creates under the
// output folder.
#pragma once

#include <cstddef>
#include <string_view>

namespace vondrel {

// The longest output path an entry may make: output folder, separator and entry name.
constexpr size_t kMaxOutputPath = 255;

// A name within the output path limit has at most this many levels ("a\b\..." alternates).
constexpr size_t kMaxNameLevels = kMaxOutputPath / 2 + 1;

// An entry's name as stored and as the host uses it.
struct EntryName {
    std::string_view text;  // converted to UTF-8 when a code page was given, else the stored bytes
    std::string_view raw;   // the bytes stored in the package
    bool is_text = true;    // false when `raw` is not valid text in the code page given
};

struct EntryPath {
    std::string_view levels[kMaxNameLevels];  // views into the entry's name; last is the file
    size_t level_count = 0;

    std::string_view file_name() const { return levels[level_count - 1]; }
    size_t folder_count() const { return level_count - 1; }
};

// Checks that `name` may be written under the output folder `output_folder` and fills `path`.
// Returns nullptr when it may, or why not. Refused: empty names, absolute and drive-qualified
// names, ".." levels, names that end in a separator or ".", levels the host refuses, and output
// paths over the fixed limit.
const char* check_entry_name(std::string_view output_folder, std::string_view name, EntryPath& path);

}  // namespace vondrel
