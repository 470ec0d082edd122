// The program's streams, through the engine's console writer.
#include "vondrel/console.h"

#include "host/host_console.h"

namespace vondrel::api {

void set_up_console_streams() { vondrel::set_up_console_streams(); }

void write_whole_text(std::FILE* stream, std::string_view text, ConsoleText in)
{
    vondrel::write_whole_text(stream, text, in == ConsoleText::utf8 ? TextIn::utf8 : TextIn::entry_names);
}

}  // namespace vondrel::api
