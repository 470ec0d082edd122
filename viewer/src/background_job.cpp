// The worker thread and its one message back.
#include "background_job.h"

namespace vondview {

// Cancel is raised before the join, so work still running through work_control's flag can end
// early instead of the destructor waiting for all of it.
BackgroundJob::~BackgroundJob()
{
    cancel = true;
    join();
}

vondrel::api::WorkControl BackgroundJob::work_control()
{
    vondrel::api::WorkControl control;
    control.progress = [this](uint64_t done, uint64_t total) {
        bytes_done = done;
        bytes_total = total;
    };
    control.cancel = &cancel;
    return control;
}

void BackgroundJob::start(HWND notify, UINT message, std::function<void(BackgroundJob&)> work)
{
    // A thread left from the last run is joined first; assigning to a joinable std::thread would
    // call std::terminate.
    join();
    bytes_done = 0;
    bytes_total = 0;
    files_total = 0;
    cancel = false;
    thread_ = std::thread([this, notify, message, work = std::move(work)] {
        work(*this);
        PostMessageW(notify, message, 0, 0);
    });
}

void BackgroundJob::join()
{
    if (thread_.joinable())
        thread_.join();
}

}  // namespace vondview
