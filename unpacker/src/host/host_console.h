// How the program's standard output is buffered on this host.
#pragma once

namespace vondrel {

// Fully buffered when nobody watches standard output; at a terminal each line shows at once.
void set_up_console_streams();

// Standard output carries files' bytes: no line-end translation.
void set_standard_output_binary();

}  // namespace vondrel
