// The text of a list file (@FILE) as patterns: editors and shells save such files with a byte
// order mark, in UTF-8 or in UTF-16 (PowerShell 5's ">"), or as plain bytes.
#pragma once

#include <string>
#include <string_view>

namespace vondrel {

// The file's bytes as command-line text, one pattern per line: a file that starts with a UTF-8
// mark loses it and a UTF-16 one (either byte order, with its mark) is decoded, and both are then
// put in the text the arguments are in; a file without a mark is taken as it is, like an
// argument. False with `why` set when a UTF-16 file is not valid UTF-16.
bool list_file_text(std::string_view bytes, std::string& text, std::string& why);

}  // namespace vondrel
