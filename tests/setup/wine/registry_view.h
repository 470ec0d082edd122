// Reads and clears the registry keys of the .pkg association, straight from the registry.
#pragma once

#include <string>
#include <vector>

namespace vondset_wine {

// Every key and value under HKCR\.pkg and HKCR\PKGFile, sorted, one a line:
// `HKCR\PKGFile\ = PKG 文件` for a key's default value, `HKCR\PKGFile\shell\` for a key without
// one, `HKCR\.pkg\NAME = VALUE` for a named value; a value that is not REG_SZ ends in `(type N)`.
std::vector<std::wstring> association_entries();

// Removes both keys with everything below them.
void remove_association_keys();

}  // namespace vondset_wine
