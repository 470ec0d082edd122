// The lock and the condition the extraction pipeline waits on, built on the host's cheapest waits.
// On Windows they are the system's slim reader/writer lock and condition variable, which wait in
// user mode; the posix thread model's mutex and condition there are built on kernel events and
// semaphores, a system call (under Wine a round trip to its server) for every wait and wake-up,
// several per block. Elsewhere they are the standard library's.
#pragma once

#include <cstddef>
#include <mutex>

namespace vondrel {

// Room for the host's own lock or condition, which each host's file checks its type fits.
constexpr size_t kHostWaitStateSize = 64;

class HostMutex {
public:
    HostMutex();
    ~HostMutex();
    HostMutex(const HostMutex&) = delete;
    HostMutex& operator=(const HostMutex&) = delete;

    void lock();
    void unlock();
    void* native() { return state_; }

private:
    alignas(std::max_align_t) unsigned char state_[kHostWaitStateSize];
};

class HostCondition {
public:
    HostCondition();
    ~HostCondition();
    HostCondition(const HostCondition&) = delete;
    HostCondition& operator=(const HostCondition&) = delete;

    // Like std::condition_variable::wait: releases the lock while waiting; may wake spuriously.
    void wait(std::unique_lock<HostMutex>& lock);
    void notify_one();
    void notify_all();

private:
    alignas(std::max_align_t) unsigned char state_[kHostWaitStateSize];
};

}  // namespace vondrel
