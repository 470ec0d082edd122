// Starts Vondset.exe in a chosen working directory and works its window and message boxes the
// way a person would, through window messages sent from outside the program.
#pragma once

#include <windows.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace vondset_wine {

namespace fs = std::filesystem;

// What an open message box shows.
struct MessageBoxView {
    HWND box = nullptr;
    HWND owner = nullptr;
    std::wstring title;
    std::wstring text;  // its static text control, id 0xFFFF
    int visible_buttons = 0;
    bool has_ok_button = false;
    bool shows_icon = false;
};

class VondsetProcess {
public:
    // `parameters` follow the program's quoted name on its command line.
    VondsetProcess(const fs::path& program, const fs::path& working_directory, const std::wstring& parameters = {});
    VondsetProcess(const VondsetProcess&) = delete;
    VondsetProcess& operator=(const VondsetProcess&) = delete;
    // Closes the main window, and ends the process if it does not go.
    ~VondsetProcess();

    bool started() const { return process_.hProcess != nullptr; }
    // The visible top-level window of this process with `caption`; nullptr if none comes.
    HWND wait_for_window(std::wstring_view caption) const;
    // Whether this process has a visible top-level window with `caption` now.
    bool shows_window(std::wstring_view caption) const;
    // The message box this process has open now, if any.
    std::optional<MessageBoxView> open_message_box() const;
    // The next message box this process opens.
    std::optional<MessageBoxView> wait_for_message_box() const;
    // Clicks the box's OK button and waits until the box has gone.
    bool dismiss(const MessageBoxView& box) const;
    // Whether the process ends within the wait.
    bool wait_for_exit() const;
    // The exit status of the ended process.
    DWORD exit_status() const;

private:
    PROCESS_INFORMATION process_{};
};

// A window's text, read with WM_GETTEXT.
std::wstring window_text(HWND window);

// The child control of `parent` of `window_class` whose text is `caption` (any text when null).
HWND find_control(HWND parent, const wchar_t* window_class, const wchar_t* caption);

// Posts BM_CLICK to a button.
void click(HWND button);

// A control's rectangle in its parent's client coordinates.
RECT rect_in_parent(HWND control);

}  // namespace vondset_wine
