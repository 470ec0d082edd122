// Joining a folder and a file name, for wide paths and for 8-bit code-page paths alike.
#pragma once

#include <string>
#include <string_view>

namespace vondset {

// `folder`, one backslash unless it already ends in one (a drive root), then `name`.
template <typename Char>
std::basic_string<Char> join_folder_and_name(std::basic_string<Char> folder, std::basic_string_view<Char> name)
{
    if (folder.empty() || folder.back() != Char('\\'))
        folder.push_back(Char('\\'));
    folder.append(name);
    return folder;
}

// True when `name` names a file without any folder or drive part.
template <typename Char>
bool is_bare_name(std::basic_string_view<Char> name)
{
    for (Char c : name) {
        if (c == Char('\\') || c == Char('/') || c == Char(':'))
            return false;
    }
    return true;
}

}  // namespace vondset
