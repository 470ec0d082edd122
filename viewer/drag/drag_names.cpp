// The checks of a dragged name and the folder entries its path needs.
#include "drag/drag_names.h"

#include <windows.h>

#include <array>
#include <map>

namespace vondview {
namespace {

// FILEDESCRIPTORW's cFileName holds MAX_PATH characters with the terminating NUL.
constexpr std::size_t longest_descriptor_name = MAX_PATH - 1;

// Upper case as the file system compares names, beyond ASCII too.
std::wstring upper(std::wstring_view text)
{
    std::wstring result(text);
    if (!result.empty())
        CharUpperBuffW(result.data(), static_cast<DWORD>(result.size()));
    return result;
}

// Names the system gives devices, in every folder and with any extension ("nul.txt" too), and
// with spaces before the extension, which the system drops ("CON .txt" is the console).
bool names_device(std::wstring_view part)
{
    std::wstring_view base = part.substr(0, part.find(L'.'));
    while (!base.empty() && base.back() == L' ')
        base.remove_suffix(1);
    const std::wstring device_name = upper(base);
    static constexpr std::array<std::wstring_view, 6> devices{L"CON", L"PRN", L"AUX", L"NUL", L"CONIN$", L"CONOUT$"};
    for (std::wstring_view device : devices) {
        if (device_name == device)
            return true;
    }
    // COM0..COM9 and LPT0..LPT9 (and the superscript digits the system also takes for them).
    if (device_name.size() == 4 && (device_name.starts_with(L"COM") || device_name.starts_with(L"LPT"))) {
        const wchar_t digit = device_name[3];
        return (digit >= L'0' && digit <= L'9') || digit == 0xB9 || digit == 0xB2 || digit == 0xB3;
    }
    return false;
}

bool is_safe_part(std::wstring_view part)
{
    if (part.empty() || part == L"." || part == L"..")
        return false;
    if (part.back() == L'.' || part.back() == L' ')
        return false;
    for (wchar_t c : part) {
        if (c < 0x20 || c == 0x7F || std::wstring_view(L"<>:\"|?*").find(c) != std::wstring_view::npos)
            return false;
    }
    return !names_device(part);
}

std::wstring with_backslashes(std::wstring_view name)
{
    std::wstring result(name);
    for (wchar_t& c : result) {
        if (c == L'/')
            c = L'\\';
    }
    return result;
}

}  // namespace

bool is_safe_drag_name(std::wstring_view given)
{
    const std::wstring name = with_backslashes(given);
    if (name.empty() || name.size() > longest_descriptor_name)
        return false;
    std::size_t start = 0;
    while (true) {
        const std::size_t end = name.find(L'\\', start);
        const std::wstring_view part = std::wstring_view(name).substr(start, end - start);
        if (!is_safe_part(part))
            return false;
        if (end == std::wstring::npos)
            return true;
        start = end + 1;
    }
}

DragList drag_list(std::vector<DragItem> items)
{
    DragList list;
    // Every name listed, as the file system compares them (regardless of case), and what it is:
    // a folder, or the file of which entry. A name given twice for the same thing is one item;
    // a name that is a file in one place and a folder in another, or the file of two entries,
    // cannot be both on disk, so the later one is refused.
    struct Listed {
        bool is_folder;
        std::uint32_t entry;
    };
    std::map<std::wstring, Listed> listed;
    for (DragItem& item : items) {
        std::wstring name = with_backslashes(item.name);
        bool fits = is_safe_drag_name(name);
        std::vector<std::wstring> new_folders;
        for (std::size_t separator = name.find(L'\\'); fits && separator != std::wstring::npos;
             separator = name.find(L'\\', separator + 1)) {
            std::wstring folder = name.substr(0, separator);
            const auto found = listed.find(upper(folder));
            if (found == listed.end())
                new_folders.push_back(std::move(folder));
            else
                fits = found->second.is_folder;
        }
        const auto same = listed.find(upper(name));
        if (fits && same != listed.end())
            fits = same->second.is_folder == item.is_folder && (item.is_folder || same->second.entry == item.entry);
        if (!fits) {
            list.refused.push_back(std::move(item.name));
            continue;
        }
        for (std::wstring& folder : new_folders) {
            listed.emplace(upper(folder), Listed{true, 0});
            list.items.push_back(DragItem{std::move(folder), true, 0, 0});
        }
        if (same == listed.end()) {
            listed.emplace(upper(name), Listed{item.is_folder, item.entry});
            item.name = std::move(name);
            list.items.push_back(std::move(item));
        }
    }
    return list;
}

}  // namespace vondview
