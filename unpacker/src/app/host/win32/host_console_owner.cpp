// The console on Windows: one that Explorer makes for a program started from it (a right-click
// command, a package dropped on the program) is shared with nobody and closes with the program.
#include <windows.h>

#include <cstdio>
#include <cstring>

#include "app/host/host_console_owner.h"

namespace vondrel {

unsigned long processes_sharing_console()
{
    DWORD processes[2];
    return GetConsoleProcessList(processes, 2);
}

void wait_for_key_at_console(const char* prompt)
{
    std::fflush(stdout);
    std::fflush(stderr);
    // Straight to the console, which the standard streams need not be.
    HANDLE output = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                nullptr, OPEN_EXISTING, 0, nullptr);
    HANDLE input = CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                               OPEN_EXISTING, 0, nullptr);
    if (output != INVALID_HANDLE_VALUE) {
        DWORD written = 0;
        WriteConsoleA(output, prompt, static_cast<DWORD>(std::strlen(prompt)), &written, nullptr);
        WriteConsoleA(output, "\r\n", 2, &written, nullptr);
        CloseHandle(output);
    }
    if (input == INVALID_HANDLE_VALUE)
        return;
    // Keys pressed while the program ran do not count.
    FlushConsoleInputBuffer(input);
    INPUT_RECORD record;
    DWORD read = 0;
    while (ReadConsoleInputW(input, &record, 1, &read) && read == 1)
        if (record.EventType == KEY_EVENT && record.Event.KeyEvent.bKeyDown)
            break;
    CloseHandle(input);
}

}  // namespace vondrel
