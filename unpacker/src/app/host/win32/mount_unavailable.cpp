// Windows has no FUSE: the mount command is refused before its arguments are read (its users
// browse a package in the package browser window).
#include "app/failure_lines.h"
#include "app/mount_command.h"

namespace vondrel {

bool mount_is_built() { return false; }

int run_mount_command(const MountOptions&)
{
    print_error_line("%s", kNoMountHere);
    return kStatusUnusable;
}

}  // namespace vondrel
