// Console facts on POSIX hosts.
#include <unistd.h>

#include "host_console.h"

namespace vondrel {

bool stdout_is_terminal() { return isatty(STDOUT_FILENO) != 0; }

}  // namespace vondrel
