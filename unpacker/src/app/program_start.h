// What the program does with its arguments before and after the command line proper: a package
// dropped on it, and a console that would close before its last lines are read.
#pragma once

#include <string_view>

namespace vondrel {

// Whether the arguments are dropped packages (one or several): names ending in ".pkg" (in any
// case) for each of which `is_ordinary_file` holds. The file system is asked only when every
// argument is such a name.
bool is_dropped_package(int argc, char** argv, bool (*is_ordinary_file)(const char*));

// Whether the program waits for a key before it ends: when the console belongs to it alone
// (Explorer made one for it, which closes with it) and the run failed, so that the user can read
// why. In a console shared with a shell or a script nothing changes.
bool should_hold_console(unsigned long processes_sharing_console, int exit_status);

// Runs the program for `argv`: each dropped package is unpacked as "-d" would, in the package's own
// folder; every other command line keeps its meaning. Returns the exit status (for several
// packages the highest of theirs).
int run_program(int argc, char** argv);

}  // namespace vondrel
