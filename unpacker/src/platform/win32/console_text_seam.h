// Seams for tests of console output on Windows: which streams count as a console, where the
// characters written to one go, and the writing itself with the code page given.
#pragma once

#include <cstdio>
#include <string_view>

namespace vondrel {

struct ConsoleSeam {
    bool (*is_console)(std::FILE* stream);
    void (*show)(std::FILE* stream, std::wstring_view characters);
};

// nullptr (the default): the real standard handles and the real console.
void set_console_seam(const ConsoleSeam* seam);

// write_whole_text with the text's code page given rather than taken from the entry names.
void write_text_in_code_page(std::FILE* stream, std::string_view text, unsigned code_page);

}  // namespace vondrel
