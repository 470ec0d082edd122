// Interrupt cleanup on Windows: not yet provided. Ctrl+C ends the program through the console's
// default handler, and the output tree's current file is not removed; only the POSIX host
// removes it.
#include "interrupt_cleanup.h"

namespace vondrel {

void install_interrupt_cleanup() {}

}  // namespace vondrel
