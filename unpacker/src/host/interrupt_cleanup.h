// When the program is interrupted (Ctrl+C, a termination request), every file being written is
// removed before the program ends, so no partial file or temporary stays behind. An existing
// file that a temporary was to replace is left as it was.
#pragma once

namespace vondrel {

// Installs the handlers for the interrupting signals; they end the program with status
// 128 + the signal's number. The program calls this once; tests and tools that use the
// library do not.
void install_interrupt_cleanup();

#ifndef _WIN32
// For the POSIX output tree: creates `name` (which must not exist yet) in the open folder
// `folder` for writing and watches it as a file in flight, setting `slot`, until
// forget_watched_file. Safe to call from any thread; an interruption removes every watched file,
// and none can land between the creation and the watch. Returns the descriptor, or -1 with errno
// set. `folder` must stay open and `name` valid until forgotten.
int create_watched_file(int folder, const char* name, int& slot);
void forget_watched_file(int& slot);
#endif

}  // namespace vondrel
