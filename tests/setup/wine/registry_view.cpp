// Walks the association's keys with the registry API to show what the program really wrote.
#include "registry_view.h"

#include <windows.h>

#include <algorithm>

namespace vondset_wine {
namespace {

// Lists the values of the key at `path` under `parent`, then descends into each subkey
// depth-first, prefixing every line with `shown_name`. A key that cannot be opened, such as one
// that does not exist, adds no lines.
void list_key(HKEY parent, const std::wstring& path, const std::wstring& shown_name, std::vector<std::wstring>& lines)
{
    HKEY key = nullptr;
    if (RegOpenKeyExW(parent, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
        return;

    bool has_default_value = false;
    std::vector<std::wstring> subkeys;
    for (DWORD index = 0;; ++index) {
        wchar_t name[256];
        DWORD name_length = 256;
        DWORD type = 0;
        BYTE data[4096];
        // Two bytes are held back, so the zeros written below always fit. A value stored without
        // its terminator still reads as a terminated wide string: at most 4094 bytes come back,
        // and the zeros land at 4094 and 4095 at the latest.
        DWORD data_size = sizeof data - sizeof(wchar_t);
        if (RegEnumValueW(key, index, name, &name_length, nullptr, &type, data, &data_size) != ERROR_SUCCESS)
            break;
        data[data_size] = 0;
        data[data_size + 1] = 0;
        std::wstring line = shown_name + name + L" = " + reinterpret_cast<const wchar_t*>(data);
        if (type != REG_SZ)
            line += L" (type " + std::to_wstring(type) + L")";
        // An empty value name is the key's default value; a key without one gets a bare line
        // ending in a backslash instead.
        has_default_value = has_default_value || name_length == 0;
        lines.push_back(line);
    }
    if (!has_default_value)
        lines.push_back(shown_name);
    for (DWORD index = 0;; ++index) {
        wchar_t name[256];
        DWORD name_length = 256;
        if (RegEnumKeyExW(key, index, name, &name_length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
            break;
        subkeys.emplace_back(name);
    }
    // Subkey names are collected and this handle closed before recursing, so open handles do not
    // pile up one per level of depth.
    RegCloseKey(key);
    for (const std::wstring& subkey : subkeys)
        list_key(parent, path + L"\\" + subkey, shown_name + subkey + L"\\", lines);
}

}  // namespace

std::vector<std::wstring> association_entries()
{
    std::vector<std::wstring> lines;
    list_key(HKEY_CLASSES_ROOT, L".pkg", L"HKCR\\.pkg\\", lines);
    list_key(HKEY_CLASSES_ROOT, L"PKGFile", L"HKCR\\PKGFile\\", lines);
    // Sorting makes the result independent of the registry's enumeration order, so it compares
    // equal to a sorted expected list.
    std::sort(lines.begin(), lines.end());
    return lines;
}

void remove_association_keys()
{
    // Return codes are ignored, so a key that is already absent is not treated as a failure; each
    // delete by name follows the tree delete for the same key.
    RegDeleteTreeW(HKEY_CLASSES_ROOT, L".pkg");
    RegDeleteKeyW(HKEY_CLASSES_ROOT, L".pkg");
    RegDeleteTreeW(HKEY_CLASSES_ROOT, L"PKGFile");
    RegDeleteKeyW(HKEY_CLASSES_ROOT, L"PKGFile");
}

}  // namespace vondset_wine
