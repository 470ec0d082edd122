// When the program is interrupted (Ctrl+C, a termination request), every file being written is
// removed before the program ends, so no partial file or temporary stays behind. An existing
// file that a temporary was to replace is left as it was.
#pragma once

namespace vondrel {

// Installs the handlers for the interrupting signals; they end the program with status
// 128 + the signal's number. The program calls this once; tests and tools that use the
// library do not.
void install_interrupt_cleanup();

}  // namespace vondrel
