// x, l and t: open the package, set up the selection, names and sink, walk, and map the outcome
// to the exit status.
#pragma once

#include "app/command_options.h"

namespace vondrel {

int run_package_command(const CommandRequest& request);

}  // namespace vondrel
