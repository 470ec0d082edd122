// Answers on Windows: the console behind standard input, read a line at a time with the console
// API (the C runtime's stdin may not be a console stream). Answers are ASCII: any other character
// is kept as '?', which no answer holds.
#include <windows.h>

#include "app/host/answer_terminal.h"

namespace vondrel {

namespace {

bool is_console(HANDLE handle)
{
    DWORD mode = 0;
    return handle != nullptr && handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode) != 0;
}

}  // namespace

bool answers_at_terminal()
{
    return is_console(GetStdHandle(STD_INPUT_HANDLE)) && is_console(GetStdHandle(STD_ERROR_HANDLE));
}

bool read_answer_line(std::string& line)
{
    line.clear();
    HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    for (;;) {
        wchar_t typed[256];
        DWORD read = 0;
        if (!ReadConsoleW(input, typed, 256, &read, nullptr) || read == 0)
            return false;
        for (DWORD i = 0; i < read; ++i) {
            // Ctrl+Z at the start of a line is the end of the input, as the C runtime reads it.
            if (typed[i] == 0x1A && line.empty())
                return false;
            // Enter gives "\r\n" in line mode, a lone "\r" where the input mode is raw: either ends it.
            if (typed[i] == L'\n' || typed[i] == L'\r')
                return true;
            if (line.size() <= kAnswerLineRoom)
                line.push_back(typed[i] < 0x80 ? static_cast<char>(typed[i]) : '?');
        }
    }
}

char path_separator() { return '\\'; }

}  // namespace vondrel
