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
// UTF-8 text (a list file's lines) in the text the host's command line is in, so that it reads as
// the arguments do; a character their code page lacks becomes a NUL, which no name matches.
std::string argument_from_utf8(std::string_view text);
// Text of the host's command line in UTF-8; false when it is not text.
bool argument_as_utf8(std::string_view argument, std::string& utf8);
// An entry name's text (as WalkName::text holds it) in UTF-8; false when it is not text.
bool entry_name_as_utf8(std::string_view name, std::string& utf8);
// The whole of the file at `path` (host text), opened as a package is, so that a file named in any
// script opens. False when it cannot be opened or read.
bool read_whole_file(const std::string& path, std::string& bytes);

}  // namespace vondrel::api
