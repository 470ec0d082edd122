// Interrupt cleanup on POSIX. The handler uses async-signal-safe calls only: unlinkat of the
// watched file, write of one line, _exit.
#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

#include "interrupt_cleanup.h"

namespace vondrel {

namespace {

// Written only by the main thread, read by the handler that interrupts it; the flag is set
// after the fields and cleared before they change.
volatile sig_atomic_t watching = 0;
int watched_folder = -1;
const char* watched_name = nullptr;

constexpr int kInterruptingSignals[] = {SIGINT, SIGTERM, SIGHUP};

sigset_t interrupting_signals()
{
    sigset_t signals;
    sigemptyset(&signals);
    for (int signal_number : kInterruptingSignals)
        sigaddset(&signals, signal_number);
    return signals;
}

extern "C" void on_interrupt(int signal_number)
{
    if (watching != 0)
        unlinkat(watched_folder, watched_name, 0);
    static const char line[] = "Vondrel: interrupted\n";
    ssize_t ignored = write(STDERR_FILENO, line, sizeof line - 1);
    (void)ignored;
    _exit(128 + signal_number);
}

}  // namespace

void install_interrupt_cleanup()
{
    struct sigaction action {};
    action.sa_handler = on_interrupt;
    // One handler at a time: a second signal waits until the first has ended the program.
    action.sa_mask = interrupting_signals();
    for (int signal_number : kInterruptingSignals) {
        struct sigaction previous {};
        // A signal ignored by whoever started us (nohup, a shell's background job) stays ignored.
        if (sigaction(signal_number, nullptr, &previous) == 0 && previous.sa_handler == SIG_IGN)
            continue;
        sigaction(signal_number, &action, nullptr);
    }
}

int create_watched_file(int folder, const char* name)
{
    sigset_t interrupting = interrupting_signals();
    sigset_t previous;
    sigprocmask(SIG_BLOCK, &interrupting, &previous);
    int file = openat(folder, name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    int error = errno;
    if (file >= 0) {
        watched_folder = folder;
        watched_name = name;
        std::atomic_signal_fence(std::memory_order_seq_cst);
        watching = 1;
    }
    sigprocmask(SIG_SETMASK, &previous, nullptr);
    errno = error;
    return file;
}

void forget_partial_file()
{
    watching = 0;
    std::atomic_signal_fence(std::memory_order_seq_cst);
}

}  // namespace vondrel
