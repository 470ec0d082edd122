// The process's affinity mask (a job object or start /affinity narrows it).
#include "host/host_cores.h"

#include <windows.h>

#include <bit>
#include <thread>

namespace vondrel {

unsigned cores_this_process_may_use()
{
    DWORD_PTR process_mask = 0, system_mask = 0;
    if (GetProcessAffinityMask(GetCurrentProcess(), &process_mask, &system_mask) && process_mask != 0)
        return static_cast<unsigned>(std::popcount(static_cast<unsigned long long>(process_mask)));
    unsigned cores = std::thread::hardware_concurrency();
    return cores == 0 ? 1 : cores;
}

}  // namespace vondrel
