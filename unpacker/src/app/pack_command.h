// a: a new package from files and folders.
#pragma once

#include "app/command_options.h"

namespace vondrel {

int run_pack_command(const PackOptions& options);

}  // namespace vondrel
