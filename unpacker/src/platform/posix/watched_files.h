// Files in flight that an interruption removes: the POSIX output tree creates its files through
// these, and the signal handlers of interrupt_cleanup.cpp remove what is still watched.
#pragma once

namespace vondrel {

// Creates `name` (which must not exist yet) in the open folder `folder` for writing and watches it
// as a file in flight, setting `slot`, until forget_watched_file. Safe to call from any thread; an
// interruption removes every watched file, and none can land between the creation and the watch.
// Returns the descriptor, or -1 with errno set. `folder` must stay open and `name` valid until
// forgotten.
int create_watched_file(int folder, const char* name, int& slot);
void forget_watched_file(int& slot);

}  // namespace vondrel
