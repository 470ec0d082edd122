// Interrupt cleanup on Windows. The output tree marks each file it writes for deletion until the
// file is complete, so ending the process is enough to remove a partial file; the console handler
// only gives an interrupted run its own line and exit status.
#include <windows.h>

#include "host/interrupt_cleanup.h"
#include "host/progress_terminal.h"

namespace vondrel {

namespace {

BOOL WINAPI on_console_event(DWORD event)
{
    static const char kLine[] = "\r\nVondrel: interrupted\r\n";
    // A progress line keeps its row; the message takes the next.
    DWORD skip = progress_line_on_screen() ? 0 : 2;
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_ERROR_HANDLE), kLine + skip, sizeof kLine - 1 - skip, &written, nullptr);
    // As on POSIX hosts: 128 + SIGINT for Ctrl+C, 128 + SIGTERM for the other ways of being told
    // to stop. The process ends at once, without running exit handlers on this side thread.
    TerminateProcess(GetCurrentProcess(), event == CTRL_C_EVENT ? 130 : 143);
    return TRUE;
}

}  // namespace

void install_interrupt_cleanup()
{
    SetConsoleCtrlHandler(on_console_event, TRUE);
}

}  // namespace vondrel
