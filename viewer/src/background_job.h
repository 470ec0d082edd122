// Long work (extraction, a test, a change to the package) on a worker thread. The worker never
// touches a window: it moves counters that the progress window reads on a timer, and posts one
// message to the window that started it when it is done.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <thread>

#include "vondrel/package.h"

namespace vondview {

class BackgroundJob {
public:
    BackgroundJob() = default;
    ~BackgroundJob();
    BackgroundJob(const BackgroundJob&) = delete;
    BackgroundJob& operator=(const BackgroundJob&) = delete;

    // Runs `work` on a new thread; `message` is posted to `notify` once it returns.
    void start(HWND notify, UINT message, std::function<void(BackgroundJob&)> work);
    // Waits for the thread (after its message came); the job can be started again.
    void join();
    bool running() const { return thread_.joinable(); }
    // What the library's long work is told of this job: its progress moves the counters below,
    // and the window's Cancel stops it.
    vondrel::api::WorkControl work_control();

    // Read by the window, set by the work.
    std::atomic<uint64_t> bytes_done{0};
    std::atomic<uint64_t> bytes_total{0};
    std::atomic<uint32_t> files_total{0};
    // Set by the window's Cancel; the work hands it to the library.
    std::atomic<bool> cancel{false};

private:
    std::thread thread_;
};

}  // namespace vondview
