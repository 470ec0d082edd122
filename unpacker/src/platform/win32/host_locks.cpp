// HostMutex and HostCondition as a slim reader/writer lock and a condition variable, which wait in
// user mode.
#include "host/host_locks.h"

#include <windows.h>

namespace vondrel {

namespace {

static_assert(sizeof(SRWLOCK) <= kHostWaitStateSize && sizeof(CONDITION_VARIABLE) <= kHostWaitStateSize);

SRWLOCK* lock_in(void* state) { return static_cast<SRWLOCK*>(state); }
CONDITION_VARIABLE* condition_in(void* state) { return static_cast<CONDITION_VARIABLE*>(state); }

}  // namespace

HostMutex::HostMutex() { InitializeSRWLock(lock_in(state_)); }
HostMutex::~HostMutex() = default;  // a slim lock holds no resources
void HostMutex::lock() { AcquireSRWLockExclusive(lock_in(state_)); }
void HostMutex::unlock() { ReleaseSRWLockExclusive(lock_in(state_)); }

HostCondition::HostCondition() { InitializeConditionVariable(condition_in(state_)); }
HostCondition::~HostCondition() = default;

void HostCondition::wait(std::unique_lock<HostMutex>& lock)
{
    SleepConditionVariableSRW(condition_in(state_), lock_in(lock.mutex()->native()), INFINITE, 0);
}

void HostCondition::notify_one() { WakeConditionVariable(condition_in(state_)); }
void HostCondition::notify_all() { WakeAllConditionVariable(condition_in(state_)); }

}  // namespace vondrel
