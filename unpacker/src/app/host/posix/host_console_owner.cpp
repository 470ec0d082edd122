// On POSIX hosts a terminal outlives the program that runs in it: nothing to hold open.
#include "app/host/host_console_owner.h"

namespace vondrel {

unsigned long processes_sharing_console()
{
    return 0;
}

void wait_for_key_at_console(const char*) {}

}  // namespace vondrel
