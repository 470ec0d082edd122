// The lock and the condition the extraction pipeline waits on. On Windows they are the system's slim
// reader/writer lock and condition variable, which wait in user mode; the posix thread model's mutex
// and condition there are built on kernel events and semaphores, a system call (under Wine a
// round trip to its server) for every wait and wake-up, several per block.
#pragma once

#ifdef _WIN32
#include <windows.h>

#include <mutex>
#else
#include <condition_variable>
#include <mutex>
#endif

namespace vondrel {

#ifdef _WIN32

class PipelineMutex {
public:
    PipelineMutex() = default;
    PipelineMutex(const PipelineMutex&) = delete;
    PipelineMutex& operator=(const PipelineMutex&) = delete;

    void lock() { AcquireSRWLockExclusive(&lock_); }
    void unlock() { ReleaseSRWLockExclusive(&lock_); }
    SRWLOCK* native() { return &lock_; }

private:
    SRWLOCK lock_ = SRWLOCK_INIT;
};

class PipelineCondition {
public:
    PipelineCondition() = default;
    PipelineCondition(const PipelineCondition&) = delete;
    PipelineCondition& operator=(const PipelineCondition&) = delete;

    // Like std::condition_variable::wait: releases the lock while waiting; may wake spuriously.
    void wait(std::unique_lock<PipelineMutex>& lock)
    {
        SleepConditionVariableSRW(&condition_, lock.mutex()->native(), INFINITE, 0);
    }
    void notify_one() { WakeConditionVariable(&condition_); }
    void notify_all() { WakeAllConditionVariable(&condition_); }

private:
    CONDITION_VARIABLE condition_ = CONDITION_VARIABLE_INIT;
};

#else

using PipelineMutex = std::mutex;
using PipelineCondition = std::condition_variable;

#endif

}  // namespace vondrel
