// The writers' one line for a fault the pull reader found in an old package.
#pragma once

#include <string>

#include "format/package_pull_reader.h"

namespace vondrel {

// The reader's fault as x and t name it: a block fault with its entry's number and shown name
// (`current`, the entry being read), any other fault as the reader words it.
std::string pulled_fault_text(const PackagePullReader& reader, const PulledEntry& current);

}  // namespace vondrel
