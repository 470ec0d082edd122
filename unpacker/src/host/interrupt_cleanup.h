// When the program is interrupted (Ctrl+C, a termination request), every file being written is
// removed before the program ends, so no partial file or temporary stays behind. An existing
// file that a temporary was to replace is left as it was.
#pragma once

#include <atomic>
#include <cstdint>

namespace vondrel {

// Installs the handlers for the interrupting signals; they end the program with status
// 128 + the signal's number. The program calls this once; tests and tools that use the
// library do not.
void install_interrupt_cleanup();

// Whether the program's progress line ends standard error's row with the cursor after it, so
// that the interruption's line must begin a row of its own. Read in the signal handler.
inline std::atomic<bool> progress_line_ends_row{false};
static_assert(std::atomic<bool>::is_always_lock_free, "read in a signal handler");

// The commit point of a change (a name given, a header written). From begin_commit an
// interruption waits. end_commit(true): the change is made, so the run goes on to its end and
// reports what it did, and a later interruption changes nothing; end_commit(false): nothing was
// made, and an interruption that came meanwhile takes effect now.
void begin_commit();
void end_commit(bool committed);

// A package being changed in place, which an interruption cuts back to `length` (dropping what
// was appended) until it is forgotten; `handle` is the host's (a descriptor, a HANDLE). The
// commit forgets it before the header is written.
void watch_package_growth(intptr_t handle, uint64_t length);
void forget_package_growth();

}  // namespace vondrel
