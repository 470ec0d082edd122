// Splitting registry names into root, key path and value name.
#include "registry_name.h"

namespace vondset {

// For example, "HKCR\PKGFile\shell\vondext\" splits into the root "HKCR", the key path
// "PKGFile\shell\vondext" and an empty value name.
std::optional<RegistryName> split_registry_name(std::wstring_view name)
{
    const size_t root_end = name.find(L'\\');
    const size_t last_separator = name.rfind(L'\\');
    // The name is rejected when there is no backslash, when the root is empty, or when the only
    // separator follows the root, as in "HKCR\.pkg".
    if (root_end == 0 || root_end == std::wstring_view::npos || last_separator == root_end)
        return std::nullopt;
    const std::wstring_view key_path = name.substr(root_end + 1, last_separator - root_end - 1);
    // A leading or trailing backslash, or a doubled one, would mean an empty level.
    if (key_path.empty() || key_path.front() == L'\\' || key_path.back() == L'\\' ||
        key_path.find(L"\\\\") != std::wstring_view::npos)
        return std::nullopt;
    return RegistryName{std::wstring(name.substr(0, root_end)), std::wstring(key_path),
                        std::wstring(name.substr(last_separator + 1))};
}

}  // namespace vondset
