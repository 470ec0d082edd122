// The Vondrel command line: chooses the operation, opens the package and reports the outcome.
#pragma once

namespace vondrel {

// Runs the program for `argv` and returns its exit status.
int run_command_line(int argc, char** argv);

}  // namespace vondrel
