/*
 * Hands the setup of interrupt cleanup to the host layer, and keeps the flag telling whether a
 * progress line ends the screen's row.
 */
#include "vondrel/interruption.h"

#include "host/interrupt_cleanup.h"

namespace vondrel::api {

void install_interrupt_cleanup() { vondrel::install_interrupt_cleanup(); }

void note_progress_line_on_screen(bool on_screen) { progress_line_ends_row = on_screen; }

bool progress_line_on_screen() { return progress_line_ends_row; }

}  // namespace vondrel::api
