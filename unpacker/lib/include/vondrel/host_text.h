// A program's arguments in the library's terms: where a host's arguments come in another
// encoding than its paths (Windows: the ANSI code page, and UTF-8), they are converted here.
#pragma once

#include <string>
#include <string_view>

namespace vondrel::api {

// A path given as an argument, as host text.
std::string path_from_argument(const std::string& argument);
// A name or wildcard given as an argument, as entry names are matched.
std::string entry_name_from_argument(std::string_view argument);
// UTF-8 text (a list file's) in the text the arguments are in.
std::string argument_from_utf8(std::string_view text);

}  // namespace vondrel::api
