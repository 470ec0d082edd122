// How the program's standard output is buffered on this host, and how text reaches a console.
#pragma once

#include <cstdio>
#include <string_view>

namespace vondrel {

// Fully buffered when nobody watches standard output; at a terminal each line shows at once. Only
// the first call does anything.
void set_up_console_streams();

// Standard output carries files' bytes: no line-end translation.
void set_standard_output_binary();

// What a text written to the console is in: entry names as this host holds them (the system code
// page on Windows, UTF-8 once names are converted from the package's code page; the program's own
// texts are ASCII, the same in both), or UTF-8 whatever the names are in.
enum class TextIn { entry_names, utf8 };

// Writes `text` to `stream` in one piece. At a console it shows as the characters it stands for;
// to a file or a pipe its bytes go as they are.
void write_whole_text(std::FILE* stream, std::string_view text, TextIn in = TextIn::entry_names);

}  // namespace vondrel
