// Interrupt cleanup on Windows. The output tree marks each file it writes for deletion until the
// file is complete, so ending the process is enough to remove a partial file; the console handler
// only gives an interrupted run its own line and exit status, and cuts a package changed in place
// back to its old length. An event during a commit waits for its end: dropped once the change is
// made, taken when it was not.
#include <windows.h>

#include <atomic>
#include <cstdint>

#include "host/interrupt_cleanup.h"

namespace vondrel {

namespace {

enum CommitState : int { kRunning, kCommitting, kCommitted, kEnding };
std::atomic<int> commit_state{kRunning};

std::atomic<HANDLE> grown_package{INVALID_HANDLE_VALUE};
std::atomic<uint64_t> grown_from{0};

// True once this handler may end the program; false when a commit made the change meanwhile.
bool claim_the_end()
{
    for (;;) {
        int state = kRunning;
        if (commit_state.compare_exchange_strong(state, kEnding))
            return true;
        if (state == kCommitted)
            return false;
        if (state == kEnding)
            Sleep(INFINITE);  // another event's handler is ending the program
        Sleep(1);             // committing: wait for its outcome
    }
}

BOOL WINAPI on_console_event(DWORD event)
{
    if (!claim_the_end())
        return TRUE;
    HANDLE package = grown_package.load();
    if (package != INVALID_HANDLE_VALUE) {
        FILE_END_OF_FILE_INFO end{};
        end.EndOfFile.QuadPart = static_cast<LONGLONG>(grown_from.load());
        SetFileInformationByHandle(package, FileEndOfFileInfo, &end, sizeof end);
    }
    static const char kLine[] = "\r\nVondrel: interrupted\r\n";
    // A progress line keeps its row; the message takes the next.
    DWORD skip = progress_line_ends_row.load() ? 0 : 2;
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

void begin_commit()
{
    int state = kRunning;
    if (!commit_state.compare_exchange_strong(state, kCommitting) && state == kEnding)
        Sleep(INFINITE);  // the handler is ending the program
}

void end_commit(bool committed)
{
    int state = kCommitting;
    commit_state.compare_exchange_strong(state, committed ? kCommitted : kRunning);
}

void watch_package_growth(intptr_t handle, uint64_t length)
{
    grown_from.store(length);
    grown_package.store(reinterpret_cast<HANDLE>(handle));
}

void forget_package_growth() { grown_package.store(INVALID_HANDLE_VALUE); }

}  // namespace vondrel
