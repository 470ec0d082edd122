// What an interruption of the program (Ctrl+C, a termination request) leaves: every file the
// library is writing is removed, and a package changed in place is cut back, before the program
// ends with status 128 + the signal's number; a change past its commit point is finished first.
// A program installs this once; one that keeps its own handlers stops the library through the
// settings' cancel flag instead.
#pragma once

namespace vondrel::api {

void install_interrupt_cleanup();

// Whether a line the program draws (a progress line) ends standard error's row with the cursor
// after it, so that the interruption's line begins a row of its own. Safe on any thread and in
// a signal handler.
void note_progress_line_on_screen(bool on_screen);
bool progress_line_on_screen();

}  // namespace vondrel::api
