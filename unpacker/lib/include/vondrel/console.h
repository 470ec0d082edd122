// A program's standard streams as the library's own output sink uses them: how they are buffered,
// and how text reaches a console, so that a program's lines and the library's bytes interleave.
#pragma once

#include <cstdio>
#include <string_view>

namespace vondrel::api {

// Fully buffered when nobody watches standard output; at a terminal each line shows at once. Only
// the first call does anything.
void set_up_console_streams();

// What a text written to the console is in: entry names as this host holds them (the program's
// own texts are ASCII, the same in both), or UTF-8 whatever the names are in.
enum class ConsoleText { entry_names, utf8 };

// Writes `text` to `stream` in one piece. At a console it shows as the characters it stands for;
// to a file or a pipe its bytes go as they are.
void write_whole_text(std::FILE* stream, std::string_view text, ConsoleText in = ConsoleText::entry_names);

}  // namespace vondrel::api
