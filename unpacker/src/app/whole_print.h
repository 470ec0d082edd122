// Formatted output in one write. The Windows C runtime has no line buffering, so standard output
// at a console (and standard error everywhere) has no buffer, and its formatted printing writes
// every character on its own: a system call each, a console round trip each. Formatting first and
// writing once keeps a line in one piece and costs one write.
#pragma once

#include <cstdarg>
#include <cstdio>

namespace vondrel {

// Like std::fprintf; the text goes to `stream` with one write, to a console as the characters
// it stands for (see write_whole_text).
[[gnu::format(printf, 2, 3)]] void print_whole(std::FILE* stream, const char* format, ...);
void print_whole_v(std::FILE* stream, const char* format, va_list arguments);

}  // namespace vondrel
