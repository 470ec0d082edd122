// x, l and t: open the package, set up the selection, names and sink, walk, and map the outcome
// to the exit status.
#pragma once

#include "app/command_options.h"

namespace vondrel {

int run_extract_command(const ExtractOptions& options);
int run_list_command(const ListOptions& options);
int run_test_command(const TestOptions& options);

}  // namespace vondrel
