// Text between the library (UTF-8 paths, entry names in their code page) and the window (wide),
// and the numbers the window shows.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vondview {

std::wstring wide_from_utf8(std::string_view text);
std::string utf8_from_wide(std::wstring_view text);

// One level of an entry name as the window shows it: the library's shown form (control bytes
// written as \xNN), read in UTF-8 when the names were decoded, else in the system code page;
// bytes that do not read as text there are written as \xNN too.
std::wstring shown_level(std::string_view level, bool is_text, bool names_in_utf8);

// The name's levels (split at either separator, empty levels dropped); in the system code page
// a separator byte that trails a lead byte is part of its character.
template <typename Level>
void for_each_level(std::string_view name, bool names_in_utf8, Level level);
bool splits_here(std::string_view name, size_t at, bool names_in_utf8, size_t& character_length);
// The levels of `name` as wide text, as a file of it would be named; false when a level does
// not read as text (no file can be made of it).
bool real_levels(std::string_view name, bool names_in_utf8, std::vector<std::wstring>& levels);

// 1234567 -> "1,234,567".
std::wstring grouped_number(uint64_t value);
// 1234567 -> "1.2 MB".
std::wstring short_size(uint64_t bytes);
// stored/size as a percentage, "-" when nothing is stored.
std::wstring ratio_text(uint64_t size, uint64_t stored);

template <typename Level>
void for_each_level(std::string_view name, bool names_in_utf8, Level level)
{
    size_t start = 0;
    size_t at = 0;
    while (at < name.size()) {
        size_t length = 1;
        if (splits_here(name, at, names_in_utf8, length)) {
            if (at > start)
                level(name.substr(start, at - start));
            start = at + 1;
        }
        at += length;
    }
    if (name.size() > start)
        level(name.substr(start));
}

}  // namespace vondview
