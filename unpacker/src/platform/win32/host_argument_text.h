// The code page of the program's arguments on Windows, for turning names taken from them into
// the wide text of the file API.
#pragma once

namespace vondrel {

// The system code page, or UTF-8 when the command line held a character the code page lacks.
unsigned argument_code_page();

}  // namespace vondrel
