// Interrupt cleanup on POSIX. The files being written are listed in a fixed table of atomic
// slots; the handler, which may run on any thread, removes every one of them with unlinkat, writes
// one line and ends the program. It takes no lock and calls only async-signal-safe functions.
// During a commit it only notes the signal, which the end of the commit takes or drops.
#include <atomic>
#include <cstdint>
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
static_assert(std::atomic<uint64_t>::is_always_lock_free, "the handler reads the grown length without a lock");

// Where the run stands against its commit point. Only the handler leaves `running` for `ending`,
// and only begin_commit for `committing`, so the two never overlap.
enum CommitState : int { kRunning, kCommitting, kCommitted, kEnding };
std::atomic<int> commit_state{kRunning};
std::atomic<int> deferred_signal{0};  // an interruption that came while committing

// The package changed in place, and its length before the change.
std::atomic<int> grown_package{-1};
std::atomic<uint64_t> grown_from{0};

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
    int state = kRunning;
    if (!commit_state.compare_exchange_strong(state, kEnding)) {
        if (state == kCommitting)
            deferred_signal.store(signal_number);
        if (state == kEnding)
            wait_for_the_end();  // another thread's handler is ending the program
        return;                  // committing: taken (or dropped) once the commit is over
    }
    int package = grown_package.load();
    if (package >= 0) {
        off_t length = static_cast<off_t>(grown_from.load());
        int ignored = ftruncate(package, length);
        (void)ignored;
    }
    for (WatchedFile& slot : watched_files) {
        int slot_state = slot.state.load();
        // A reserved slot belongs to a thread in the middle of creating its file, with these signals
        // blocked, so it is never this thread: it soon marks the slot watched or free.
        while (slot_state == kReserved || !slot.state.compare_exchange_weak(slot_state, kClaimed))
            slot_state = slot.state.load();
        if (slot_state == kWatched)
            unlinkat(slot.folder, slot.name, 0);
    }
    static const char line[] = "\nVondrel: interrupted\n";
    // A progress line keeps its row; the message takes the next.
    size_t skip = progress_line_ends_row.load() ? 0 : 1;
    ssize_t ignored = write(STDERR_FILENO, line + skip, sizeof line - 1 - skip);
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

void begin_commit()
{
    int state = kRunning;
    if (!commit_state.compare_exchange_strong(state, kCommitting) && state == kEnding)
        wait_for_the_end();
}

void end_commit(bool committed)
{
    int state = kCommitting;
    if (!commit_state.compare_exchange_strong(state, committed ? kCommitted : kRunning))
        return;
    int signal_number = deferred_signal.exchange(0);
    if (!committed && signal_number != 0)
        on_interrupt(signal_number);
}

void watch_package_growth(intptr_t handle, uint64_t length)
{
    grown_from.store(length);
    grown_package.store(static_cast<int>(handle));
}

void forget_package_growth() { grown_package.store(-1); }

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
