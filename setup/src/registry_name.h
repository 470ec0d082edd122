// Registry names as the script host's shell object writes them: "HKCR\key\path\" or "HKCR\key\value".
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vondset {

struct RegistryName {
    std::wstring root;        // the root's abbreviation or full name, e.g. "HKCR"
    std::wstring key_path;    // e.g. "PKGFile\shell\vondext", without outer backslashes
    std::wstring value_name;  // empty when the name ends in a backslash: the key itself
};

// Splits `name`; nothing when it names no key below a root or has an empty level.
std::optional<RegistryName> split_registry_name(std::wstring_view name);

}  // namespace vondset
