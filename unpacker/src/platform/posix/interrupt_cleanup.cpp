// Interrupt cleanup on POSIX. The files being written are listed in a fixed table of atomic
// slots; the handler, which may run on any thread, removes every one of them with unlinkat, writes
// one line and ends the program. It takes no lock and calls only async-signal-safe functions.
#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include "host/interrupt_cleanup.h"
#include "platform/posix/watched_files.h"

namespace vondrel {

namespace {

// A slot's life: free, reserved by the thread creating a file, watched once the file exists,
// free again when the file is finished or abandoned. The handler claims every slot for good.
enum SlotState : int { kFree, kReserved, kWatched, kClaimed };

struct WatchedFile {
    std::atomic<int> state{kFree};
    int folder = -1;              // written while reserved, read by the handler once watched
    const char* name = nullptr;
};

// Several output trees may be open at once (tests, tools), each with its own files in flight.
constexpr int kWatchSlots = 64;
WatchedFile watched_files[kWatchSlots];

static_assert(std::atomic<int>::is_always_lock_free, "the handler reads the slots without a lock");

constexpr int kInterruptingSignals[] = {SIGINT, SIGTERM, SIGHUP};

sigset_t interrupting_signals()
{
    sigset_t signals;
    sigemptyset(&signals);
    for (int signal_number : kInterruptingSignals)
        sigaddset(&signals, signal_number);
    return signals;
}

// The handler has claimed the table and is about to end the program: a thread that touches the
// table afterwards waits for that instead of changing a slot the handler may be reading.
[[noreturn]] void wait_for_the_end()
{
    for (;;)
        pause();
}

extern "C" void on_interrupt(int signal_number)
{
    for (WatchedFile& slot : watched_files) {
        int state = slot.state.load();
        // A reserved slot belongs to a thread in the middle of creating its file, with these signals
        // blocked, so it is never this thread: it soon marks the slot watched or free.
        while (state == kReserved || !slot.state.compare_exchange_weak(state, kClaimed))
            state = slot.state.load();
        if (state == kWatched)
            unlinkat(slot.folder, slot.name, 0);
    }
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

int create_watched_file(int folder, const char* name, int& slot)
{
    // Held back on this thread, so that the handler never runs here while a slot is reserved.
    sigset_t interrupting = interrupting_signals();
    sigset_t previous;
    pthread_sigmask(SIG_BLOCK, &interrupting, &previous);
    slot = -1;
    for (int i = 0; i < kWatchSlots && slot < 0; ++i) {
        int state = kFree;
        if (watched_files[i].state.compare_exchange_strong(state, kReserved))
            slot = i;
        else if (state == kClaimed)
            wait_for_the_end();
    }
    if (slot < 0) {
        pthread_sigmask(SIG_SETMASK, &previous, nullptr);
        errno = EMFILE;
        return -1;
    }
    WatchedFile& watched = watched_files[slot];
    int file = openat(folder, name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    int error = errno;
    watched.folder = folder;
    watched.name = name;
    watched.state.store(file >= 0 ? kWatched : kFree);
    if (file < 0)
        slot = -1;
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    errno = error;
    return file;
}

void forget_watched_file(int& slot)
{
    if (slot < 0)
        return;
    int state = kWatched;
    if (!watched_files[slot].state.compare_exchange_strong(state, kFree))
        wait_for_the_end();
    slot = -1;
}

}  // namespace vondrel
