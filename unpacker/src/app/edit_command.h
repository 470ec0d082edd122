// u and d: an existing package changed at the cost of the change.
#pragma once

#include "app/command_options.h"

namespace vondrel {

int run_update_command(const UpdateOptions& options);
int run_delete_command(const DeleteOptions& options);

}  // namespace vondrel
