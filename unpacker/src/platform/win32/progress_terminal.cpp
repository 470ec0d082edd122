// The progress line's terminal on Windows: the console behind standard error, written with the
// console API, so that the line lands on the screen whatever the C runtime buffers.
#include <windows.h>

#include <atomic>

#include "host/progress_terminal.h"

namespace vondrel {

namespace {

// Set while a drawn line ends the row; a clearing ends with a carriage return.
std::atomic<bool> line_on_screen{false};
static_assert(std::atomic<bool>::is_always_lock_free, "read in a signal handler");

bool leaves_text_on_row(std::string_view text)
{
    return !text.empty() && text.back() != '\r' && text.back() != '\n';
}

bool is_console(HANDLE handle)
{
    DWORD mode = 0;
    return handle != nullptr && handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode) != 0;
}

class ErrorConsole final : public ProgressTerminal {
public:
    explicit ErrorConsole(HANDLE console) : console_(console) {}

    unsigned columns() override
    {
        CONSOLE_SCREEN_BUFFER_INFO info{};
        if (GetConsoleScreenBufferInfo(console_, &info) == 0)
            return 0;
        int width = info.srWindow.Right - info.srWindow.Left + 1;
        return width > 0 ? static_cast<unsigned>(width) : 0;
    }

    bool shows_standard_output() override { return is_console(GetStdHandle(STD_OUTPUT_HANDLE)); }

    // The line is ASCII, the same in every console code page.
    void write(std::string_view text) override
    {
        bool drawn = leaves_text_on_row(text);
        if (drawn)
            line_on_screen = true;
        while (!text.empty()) {
            DWORD wanted = text.size() > 0x10000 ? 0x10000 : static_cast<DWORD>(text.size());
            DWORD written = 0;
            if (WriteConsoleA(console_, text.data(), wanted, &written, nullptr) == 0 || written == 0)
                break;
            text.remove_prefix(written);
        }
        line_on_screen = drawn;
    }

private:
    HANDLE console_;
};

}  // namespace

bool progress_line_on_screen() { return line_on_screen; }

std::unique_ptr<ProgressTerminal> open_error_terminal()
{
    HANDLE error = GetStdHandle(STD_ERROR_HANDLE);
    if (!is_console(error))
        return nullptr;
    return std::make_unique<ErrorConsole>(error);
}

}  // namespace vondrel
