// The name of this process's temporary packages, which a listing of their folder leaves out
// (a file marked for deletion cannot be opened to learn its identity).
#pragma once

#include <windows.h>

#include <string>

namespace vondrel {

inline std::string own_temporary_prefix() { return ".vondrel-" + std::to_string(GetCurrentProcessId()) + "-"; }

}  // namespace vondrel
