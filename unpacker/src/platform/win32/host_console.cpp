// Standard output buffering on Windows, whose C runtime has no line buffering: at a console
// each print goes out whole at once.
#include <cstdio>
#include <fcntl.h>
#include <io.h>

#include "host/host_console.h"

namespace vondrel {

void set_up_console_streams()
{
    static char output_buffer[1 << 16];
    if (_isatty(_fileno(stdout)))
        std::setvbuf(stdout, nullptr, _IONBF, 0);
    else
        std::setvbuf(stdout, output_buffer, _IOFBF, sizeof output_buffer);
}

void set_standard_output_binary()
{
    std::fflush(stdout);
    _setmode(_fileno(stdout), _O_BINARY);
}

}  // namespace vondrel
