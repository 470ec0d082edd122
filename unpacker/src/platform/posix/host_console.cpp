// Standard output buffering on POSIX hosts, where a terminal takes bytes as they are.
#include <cstdio>
#include <unistd.h>

#include "host/host_console.h"

namespace vondrel {

void set_up_console_streams()
{
    // A stream's buffer is set before anything is written to it: once, however many packages follow.
    static bool set_up = false;
    if (set_up)
        return;
    set_up = true;
    static char output_buffer[1 << 16];
    if (isatty(STDOUT_FILENO))
        std::setvbuf(stdout, nullptr, _IOLBF, BUFSIZ);
    else
        std::setvbuf(stdout, output_buffer, _IOFBF, sizeof output_buffer);
}

// Bytes go out as they are here.
void set_standard_output_binary() {}

void write_whole_text(std::FILE* stream, std::string_view text, TextIn)
{
    std::fwrite(text.data(), 1, text.size(), stream);
}

}  // namespace vondrel
