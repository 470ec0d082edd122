// HostMutex and HostCondition as the standard library's mutex and condition variable.
#include "host/host_locks.h"

#include <condition_variable>
#include <new>

namespace vondrel {

namespace {

static_assert(sizeof(std::mutex) <= kHostWaitStateSize && alignof(std::mutex) <= alignof(std::max_align_t));
static_assert(sizeof(std::condition_variable) <= kHostWaitStateSize &&
              alignof(std::condition_variable) <= alignof(std::max_align_t));

std::mutex& mutex_in(void* state) { return *std::launder(static_cast<std::mutex*>(state)); }

}  // namespace

HostMutex::HostMutex() { new (state_) std::mutex; }
HostMutex::~HostMutex() { mutex_in(state_).~mutex(); }
void HostMutex::lock() { mutex_in(state_).lock(); }
void HostMutex::unlock() { mutex_in(state_).unlock(); }

HostCondition::HostCondition() { new (state_) std::condition_variable; }
HostCondition::~HostCondition()
{
    std::launder(reinterpret_cast<std::condition_variable*>(state_))->~condition_variable();
}

void HostCondition::wait(std::unique_lock<HostMutex>& lock)
{
    // The caller's lock holds the mutex; the standard condition waits on a lock of the mutex
    // itself, which takes it over for the wait and hands it back held.
    std::unique_lock<std::mutex> held(mutex_in(lock.mutex()->native()), std::adopt_lock);
    std::launder(reinterpret_cast<std::condition_variable*>(state_))->wait(held);
    held.release();
}

void HostCondition::notify_one() { std::launder(reinterpret_cast<std::condition_variable*>(state_))->notify_one(); }
void HostCondition::notify_all() { std::launder(reinterpret_cast<std::condition_variable*>(state_))->notify_all(); }

}  // namespace vondrel
