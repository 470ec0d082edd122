// The process's CPU affinity where the system tells it (Linux), else the machine's cores.
#include "host/host_cores.h"

#include <thread>

#if defined(__linux__)
#include <sched.h>
#endif

namespace vondrel {

unsigned cores_this_process_may_use()
{
#if defined(__linux__)
    cpu_set_t allowed;
    if (sched_getaffinity(0, sizeof allowed, &allowed) == 0 && CPU_COUNT(&allowed) > 0)
        return static_cast<unsigned>(CPU_COUNT(&allowed));
#endif
    unsigned cores = std::thread::hardware_concurrency();
    return cores == 0 ? 1 : cores;
}

}  // namespace vondrel
