// A small owned window, laid out in the owner's resolution; Cancel only raises the job's flag, so
// the library stops at its next block and leaves no half-written file.
#include "progress_window.h"

#include <commctrl.h>

#include "viewer_texts.h"
#include "vondview_resource_ids.h"
#include "wide_text.h"

namespace vondview {
namespace {

constexpr wchar_t kClass[] = L"VondviewProgress";
constexpr UINT_PTR kRefreshTimer = 1;
constexpr UINT kRefreshMilliseconds = 200;

// Converts 96-DPI layout units to the owner's DPI: 400 at 144 DPI gives 600.
int scaled(int value, UINT dpi) { return MulDiv(value, static_cast<int>(dpi), 96); }

}  // namespace

// Closes any window already open first, so the object shows one job at a time. Passing this as the
// creation parameter lets procedure find the object from WM_NCCREATE on.
bool ProgressWindow::open(HWND owner, const std::wstring& title, BackgroundJob& job, HFONT font, UINT dpi)
{
    close();
    job_ = &job;
    HINSTANCE instance = GetModuleHandleW(nullptr);
    WNDCLASSEXW window_class{};
    window_class.cbSize = sizeof window_class;
    window_class.lpfnWndProc = procedure;
    window_class.hInstance = instance;
    window_class.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    window_class.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_3DFACE + 1);
    window_class.lpszClassName = kClass;
    RegisterClassExW(&window_class);  // fails harmlessly once registered

    const int width = scaled(400, dpi);
    const int margin = scaled(12, dpi);
    const int line = scaled(20, dpi);
    // The client area holds two text lines, the bar, the button and margins; at 96 DPI its height
    // is 24 + 80 + 28 = 132, and AdjustWindowRectEx grows it to the frame's size.
    RECT frame{0, 0, width, margin * 2 + line * 4 + scaled(28, dpi)};
    const DWORD style = WS_POPUP | WS_CAPTION | WS_VISIBLE;
    AdjustWindowRectEx(&frame, style, FALSE, WS_EX_DLGMODALFRAME);
    RECT over{};
    GetWindowRect(owner, &over);
    const int frame_width = frame.right - frame.left;
    const int frame_height = frame.bottom - frame.top;
    // Centered on the owner's window rectangle.
    window_ = CreateWindowExW(WS_EX_DLGMODALFRAME | WS_EX_CONTROLPARENT, kClass, title.c_str(), style,
                              over.left + (over.right - over.left - frame_width) / 2,
                              over.top + (over.bottom - over.top - frame_height) / 2, frame_width, frame_height,
                              owner, nullptr, instance, this);
    if (window_ == nullptr)
        return false;
    const int inner = width - 2 * margin;
    files_ = CreateWindowExW(0, L"STATIC", L"", WS_CHILD | WS_VISIBLE | SS_LEFT, margin, margin, inner, line, window_,
                             nullptr, instance, nullptr);
    bytes_ = CreateWindowExW(0, L"STATIC", L"", WS_CHILD | WS_VISIBLE | SS_LEFT, margin, margin + line, inner, line,
                             window_, nullptr, instance, nullptr);
    bar_ = CreateWindowExW(0, PROGRESS_CLASSW, L"", WS_CHILD | WS_VISIBLE, margin, margin + line * 2 + line / 4, inner,
                           line, window_, nullptr, instance, nullptr);
    // The bar counts in thousandths, as refresh computes them.
    SendMessageW(bar_, PBM_SETRANGE32, 0, 1000);
    const int button_width = scaled(88, dpi);
    // Its id is IDCANCEL, which the WM_COMMAND case checks; at 96 DPI it spans 82 to 108 of the
    // 132-high client area.
    cancel_ = CreateWindowExW(0, L"BUTTON", text(IDS_CANCEL).c_str(),
                              WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON, width - margin - button_width,
                              margin + line * 4 - line / 2, button_width, scaled(26, dpi), window_,
                              reinterpret_cast<HMENU>(IDCANCEL), instance, nullptr);
    for (HWND control : {files_, bytes_, cancel_})
        SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    // The start time for the rate refresh shows.
    started_ = GetTickCount64();
    refresh();
    // refresh runs once now so the texts show at once, then every 200 ms through WM_TIMER.
    SetTimer(window_, kRefreshTimer, kRefreshMilliseconds, nullptr);
    SetFocus(cancel_);
    return true;
}

void ProgressWindow::close()
{
    if (window_ != nullptr) {
        // The timer is stopped before the window goes; job_ is cleared so refresh does nothing
        // until the next open.
        KillTimer(window_, kRefreshTimer);
        DestroyWindow(window_);
    }
    window_ = nullptr;
    job_ = nullptr;
}

void ProgressWindow::refresh()
{
    if (job_ == nullptr)
        return;
    const uint64_t done = job_->bytes_done;
    const uint64_t total = job_->bytes_total;
    const double seconds = static_cast<double>(GetTickCount64() - started_) / 1000.0;
    // Bytes per second since open; under 0.2 s the rate shows 0 rather than a figure from a tiny
    // interval. Example: 10,000,000 bytes after 2 s gives 5,000,000.
    const uint64_t rate = seconds > 0.2 ? static_cast<uint64_t>(static_cast<double>(done) / seconds) : 0;
    SetWindowTextW(files_, text(IDS_PROGRESS_FILES, {grouped_number(job_->files_total)}).c_str());
    SetWindowTextW(bytes_, text(IDS_PROGRESS_BYTES, {short_size(done), short_size(total), short_size(rate)}).c_str());
    // Thousandths of the total: 250 of 1,000 gives 250; a total of 0 gives 0, and done at or past
    // total gives 1000.
    const uint64_t permille = total == 0 ? 0 : done >= total ? 1000 : done * 1000 / total;
    SendMessageW(bar_, PBM_SETPOS, static_cast<WPARAM>(permille), 0);
}

LRESULT CALLBACK ProgressWindow::procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    // Null until WM_NCCREATE stores the pointer, so earlier messages just get default handling.
    auto* self = reinterpret_cast<ProgressWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    switch (message) {
    case WM_NCCREATE:
        SetWindowLongPtrW(window, GWLP_USERDATA,
                          reinterpret_cast<LONG_PTR>(reinterpret_cast<CREATESTRUCTW*>(lparam)->lpCreateParams));
        break;
    case WM_TIMER:
        if (self != nullptr)
            self->refresh();
        return 0;
    case WM_COMMAND:
        // Cancel only sets the job's flag; disabling the button shows the request was taken and
        // keeps it from being sent again.
        if (LOWORD(wparam) == IDCANCEL && self != nullptr && self->job_ != nullptr) {
            self->job_->cancel = true;
            EnableWindow(self->cancel_, FALSE);
        }
        return 0;
    // Returning 0 without DefWindowProcW keeps the window from being destroyed; closing it asks
    // for the same stop as Cancel.
    case WM_CLOSE:
        if (self != nullptr && self->job_ != nullptr)
            self->job_->cancel = true;
        return 0;  // the owner closes the window once the job has stopped
    default:
        break;
    }
    return DefWindowProcW(window, message, wparam, lparam);
}

}  // namespace vondview
