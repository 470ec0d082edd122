// Windows' name rules, the one set: a applies them on every host, so that a name Windows would
// refuse is stored nowhere, and x on Windows to the names it creates.
#pragma once

#include <string_view>

namespace vondrel {

// Why one level of a name (UTF-8, or bytes that are not text) could not be created on Windows,
// or nullptr when it could: reserved device names at any level (CON, PRN, AUX, NUL, COM1-9,
// LPT1-9, also with the superscript digits and with an extension), the characters : < > " | ? *
// and control characters, a level ending in a dot or a space.
const char* windows_level_problem(std::string_view level);

}  // namespace vondrel
