// When the program is interrupted (Ctrl+C, a termination request), the file being written is
// removed before the program ends, so no partial file or temporary stays behind. An existing
// file that a temporary was to replace is left as it was.
#pragma once

namespace vondrel {

// Installs the handlers for the interrupting signals; they end the program with status
// 128 + the signal's number. The program calls this once; tests and tools that use the
// library do not.
void install_interrupt_cleanup();

#ifndef _WIN32
// For the POSIX output tree: `name` in the open folder `folder` is the file being written until
// forget_partial_file is called; `name` must stay valid (and unchanged) until then.
void watch_partial_file(int folder, const char* name);
void forget_partial_file();
#endif

}  // namespace vondrel
