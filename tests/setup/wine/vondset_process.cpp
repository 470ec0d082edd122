// Finding, reading and clicking another process's windows, with bounded waits.
#include "vondset_process.h"

#include <chrono>
#include <thread>
#include <vector>

namespace vondset_wine {
namespace {

using namespace std::chrono_literals;

// Wine can be slow to open a window on a busy machine; a person would wait this long too.
constexpr auto kLongestWait = 20s;
// With 20 ms between tries over 20 s, `found` runs roughly a thousand times at most.
constexpr auto kPollInterval = 20ms;

// Polls `found` until it gives a value or the wait is over.
template <typename Found>
auto poll(Found found) -> decltype(found())
{
    // The deadline is fixed before the first try, so `found` is always called at least once, even
    // when the wait would already be over.
    const auto deadline = std::chrono::steady_clock::now() + kLongestWait;
    for (;;) {
        if (auto value = found())
            return value;
        if (std::chrono::steady_clock::now() > deadline)
            return {};
        std::this_thread::sleep_for(kPollInterval);
    }
}

// EnumWindows takes a plain function pointer, so the lambda cannot capture; the process id and
// result list travel through LPARAM in `Search` instead.
std::vector<HWND> top_level_windows_of(DWORD process_id)
{
    struct Search {
        DWORD process_id;
        std::vector<HWND> windows;
    } search{process_id, {}};
    EnumWindows(
        [](HWND window, LPARAM context) -> BOOL {
            auto* s = reinterpret_cast<Search*>(context);
            DWORD owner_process = 0;
            GetWindowThreadProcessId(window, &owner_process);
            if (owner_process == s->process_id)
                s->windows.push_back(window);
            // Returning TRUE keeps the enumeration going, so every window of the process is
            // collected, not only the first.
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.windows;
}

std::wstring class_name(HWND window)
{
    wchar_t name[256] = {};
    GetClassNameW(window, name, 256);
    return name;
}

// EnumChildWindows also visits grandchildren, so the list holds every descendant of `parent`.
std::vector<HWND> children_of(HWND parent)
{
    std::vector<HWND> children;
    EnumChildWindows(
        parent,
        [](HWND child, LPARAM context) -> BOOL {
            reinterpret_cast<std::vector<HWND>*>(context)->push_back(child);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&children));
    return children;
}

MessageBoxView read_message_box(HWND box)
{
    MessageBoxView view;
    view.box = box;
    view.owner = GetWindow(box, GW_OWNER);
    view.title = window_text(box);
    view.text = window_text(GetDlgItem(box, 0xFFFF));
    for (HWND child : children_of(box)) {
        // Hidden controls are skipped, so `visible_buttons` counts only buttons a person could
        // click.
        if (!IsWindowVisible(child))
            continue;
        const std::wstring kind = class_name(child);
        if (_wcsicmp(kind.c_str(), L"Button") == 0) {
            ++view.visible_buttons;
            view.has_ok_button = view.has_ok_button || GetDlgCtrlID(child) == IDOK;
        } else if (_wcsicmp(kind.c_str(), L"Static") == 0 &&
                   (GetWindowLongW(child, GWL_STYLE) & SS_TYPEMASK) == SS_ICON &&
                   SendMessageW(child, STM_GETICON, 0, 0) != 0) {
            view.shows_icon = true;
        }
    }
    return view;
}

}  // namespace

VondsetProcess::VondsetProcess(const fs::path& program, const fs::path& working_directory,
                               const std::wstring& parameters)
{
    // The program path is quoted so a folder with a space, such as "Tool Folder", stays one
    // argument; parameters follow after a single space.
    std::wstring command_line = L"\"" + program.wstring() + L"\"";
    if (!parameters.empty())
        command_line += L" " + parameters;
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    // On failure, `process_` is zeroed so `started()` reports false and the destructor does
    // nothing.
    if (!CreateProcessW(program.c_str(), command_line.data(), nullptr, nullptr, FALSE, 0, nullptr,
                        working_directory.c_str(), &startup, &process_))
        process_ = {};
}

VondsetProcess::~VondsetProcess()
{
    if (!started())
        return;
    // A zero timeout only checks whether the process still runs. If it does, each top-level window
    // gets WM_CLOSE with 10 s to react; after that the process is terminated, and the last wait
    // lets it finish ending before the handles are closed.
    if (WaitForSingleObject(process_.hProcess, 0) == WAIT_TIMEOUT) {
        for (HWND window : top_level_windows_of(process_.dwProcessId))
            PostMessageW(window, WM_CLOSE, 0, 0);
        if (WaitForSingleObject(process_.hProcess, 10000) == WAIT_TIMEOUT)
            TerminateProcess(process_.hProcess, 1);
        WaitForSingleObject(process_.hProcess, 10000);
    }
    CloseHandle(process_.hThread);
    CloseHandle(process_.hProcess);
}

bool VondsetProcess::shows_window(std::wstring_view caption) const
{
    for (HWND window : top_level_windows_of(process_.dwProcessId)) {
        if (IsWindowVisible(window) && window_text(window) == caption)
            return true;
    }
    return false;
}

HWND VondsetProcess::wait_for_window(std::wstring_view caption) const
{
    // This is the same match as `shows_window`, repeated through `poll` until a window appears or
    // the 20 s run out.
    return poll([&]() -> HWND {
        for (HWND window : top_level_windows_of(process_.dwProcessId)) {
            if (IsWindowVisible(window) && window_text(window) == caption)
                return window;
        }
        return nullptr;
    });
}

std::optional<MessageBoxView> VondsetProcess::open_message_box() const
{
    for (HWND window : top_level_windows_of(process_.dwProcessId)) {
        // "#32770" is the system dialog class that message boxes use; the first visible one found
        // is read.
        if (IsWindowVisible(window) && class_name(window) == L"#32770")
            return read_message_box(window);
    }
    return std::nullopt;
}

std::optional<MessageBoxView> VondsetProcess::wait_for_message_box() const
{
    return poll([&] { return open_message_box(); });
}

bool VondsetProcess::dismiss(const MessageBoxView& box) const
{
    // BM_CLICK is posted, so the box closes asynchronously. The poll returns false if the box is
    // still there and visible after 20 s.
    click(GetDlgItem(box.box, IDOK));
    return poll([&] { return !IsWindow(box.box) || !IsWindowVisible(box.box); });
}

bool VondsetProcess::wait_for_exit() const
{
    // kLongestWait / 1ms gives 20000, the same 20 s bound in milliseconds.
    return WaitForSingleObject(process_.hProcess, static_cast<DWORD>(kLongestWait / 1ms)) == WAIT_OBJECT_0;
}

DWORD VondsetProcess::exit_status() const
{
    // STILL_ACTIVE remains if the query fails, and it is also what a process that is still running
    // reports.
    DWORD status = STILL_ACTIVE;
    GetExitCodeProcess(process_.hProcess, &status);
    return status;
}

std::wstring window_text(HWND window)
{
    // One extra character leaves room for the terminator. WM_GETTEXT returns the number of
    // characters copied without it, so the resize trims it off.
    std::wstring text(static_cast<size_t>(SendMessageW(window, WM_GETTEXTLENGTH, 0, 0)) + 1, L'\0');
    const LRESULT length = SendMessageW(window, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()));
    text.resize(static_cast<size_t>(length));
    return text;
}

HWND find_control(HWND parent, const wchar_t* window_class, const wchar_t* caption)
{
    return FindWindowExW(parent, nullptr, window_class, caption);
}

void click(HWND button)
{
    PostMessageW(button, BM_CLICK, 0, 0);
}

RECT rect_in_parent(HWND control)
{
    RECT rect{};
    GetWindowRect(control, &rect);
    // The RECT is treated as two points, top-left and bottom-right, and both are mapped from
    // screen coordinates into the parent's client coordinates.
    MapWindowPoints(nullptr, GetParent(control), reinterpret_cast<POINT*>(&rect), 2);
    return rect;
}

}  // namespace vondset_wine
