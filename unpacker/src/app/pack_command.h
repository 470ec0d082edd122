// a: a new package from files and folders.
#pragma once

#include <string>

#include "app/command_options.h"

namespace vondrel {

int run_pack_command(const PackOptions& options);

// Whether `Vondrel a DIR NEW.pkg` (or u) gives the two arguments the other way round: the package
// argument names a folder and the folder argument a package (.pkg) that is no folder.
bool arguments_swapped(const std::string& package, const std::string& folder);

}  // namespace vondrel
