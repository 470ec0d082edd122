// u and d: an existing package changed at the cost of the change.
#pragma once

#include "app/command_options.h"

namespace vondrel {

int run_edit_command(const CommandRequest& request);

}  // namespace vondrel
