// The window shown while a job runs: what it does, the files, the bytes and the rate, a bar and
// Cancel. It reads the job's counters on a timer.
#pragma once

#include <windows.h>

#include <string>

#include "background_job.h"

namespace vondview {

class ProgressWindow {
public:
    ProgressWindow() = default;
    ~ProgressWindow() { close(); }
    ProgressWindow(const ProgressWindow&) = delete;
    ProgressWindow& operator=(const ProgressWindow&) = delete;

    // Shows the window over `owner` for `job`; `font` is the owner's.
    bool open(HWND owner, const std::wstring& title, BackgroundJob& job, HFONT font, UINT dpi);
    void close();
    HWND handle() const { return window_; }
    HWND cancel_button() const { return cancel_; }

private:
    static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
    void refresh();

    HWND window_ = nullptr;
    HWND files_ = nullptr;
    HWND bytes_ = nullptr;
    HWND bar_ = nullptr;
    HWND cancel_ = nullptr;
    BackgroundJob* job_ = nullptr;
    ULONGLONG started_ = 0;
};

}  // namespace vondview
