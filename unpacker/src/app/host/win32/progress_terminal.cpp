// The progress line's terminal on Windows: the console behind standard error, written with the
// console API, so that the line lands on the screen whatever the C runtime buffers.
#include <windows.h>


#include "app/host/progress_terminal.h"

namespace vondrel {

namespace {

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
    void put(std::string_view text) override
    {
        while (!text.empty()) {
            DWORD wanted = text.size() > 0x10000 ? 0x10000 : static_cast<DWORD>(text.size());
            DWORD written = 0;
            if (WriteConsoleA(console_, text.data(), wanted, &written, nullptr) == 0 || written == 0)
                break;
            text.remove_prefix(written);
        }
    }

private:
    HANDLE console_;
};

}  // namespace

std::unique_ptr<ProgressTerminal> open_error_terminal()
{
    HANDLE error = GetStdHandle(STD_ERROR_HANDLE);
    if (!is_console(error))
        return nullptr;
    return std::make_unique<ErrorConsole>(error);
}

}  // namespace vondrel
