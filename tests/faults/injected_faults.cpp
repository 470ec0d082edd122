// Loaded ahead of the C library into the program under test, to fault it at the calls a writer's
// commit hangs on; each fault is asked for through the environment.
//   Flushes to disk fail, as on a disk that reports a write error only when its cache is written
//   out: FLUSHES_THAT_PASS=N lets the first N through, so that a later flush of a run can be made
//   to fail; FLUSHES_THAT_FAIL=N fails only N after those, and lets every later one through, as a
//   system does that reports a flush after a failed one as done.
//   SIGNAL_AT=CALL:N:SIGNAL sends the process SIGNAL (a number) as it makes its Nth call to CALL
//   (fsync, renameat or linkat), and then makes the call.
//   PAUSE_AT_FLUSH=PATH: at the first flush, creates the file PATH and waits until it is removed,
//   so that a test can act while the program holds its package.
//   SHRINK_AFTER_READ=NAME:SIZE: after the first read from a file whose name ends in /NAME, cuts
//   that file to SIZE bytes.
//   LEFT_UNDER_THIS_NUMBER=NAME: at the start, files named as this process's temporaries of the
//   package NAME in the working folder, as an earlier process of the same number leaves them.
// A flush that passes returns at once: the data stays in the cache, and a test only asks what the
// program does next.
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::atomic<long> flushes{0};

long number_from_environment(const char* name, long otherwise)
{
    const char* text = std::getenv(name);
    return text != nullptr ? std::atol(text) : otherwise;
}

// CALL's share of SIGNAL_AT: raises the signal when this is the call it names.
void signal_if_asked(const char* call, std::atomic<long>& calls)
{
    const char* asked = std::getenv("SIGNAL_AT");
    if (asked == nullptr)
        return;
    size_t length = std::strlen(call);
    if (std::strncmp(asked, call, length) != 0 || asked[length] != ':')
        return;
    char* rest = nullptr;
    long wanted = std::strtol(asked + length + 1, &rest, 10);
    if (*rest != ':')
        return;
    if (calls.fetch_add(1) + 1 == wanted)
        kill(getpid(), static_cast<int>(std::strtol(rest + 1, nullptr, 10)));
}

void pause_if_asked()
{
    static std::atomic<bool> paused{false};
    const char* path = std::getenv("PAUSE_AT_FLUSH");
    if (path == nullptr || paused.exchange(true))
        return;
    int made = open(path, O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (made >= 0)
        close(made);
    struct stat status {};
    while (stat(path, &status) == 0)
        usleep(1000);
}

int flush_or_fail()
{
    static std::atomic<long> signalled_calls{0};
    signal_if_asked("fsync", signalled_calls);
    pause_if_asked();
    long number = flushes.fetch_add(1);
    long passing = number_from_environment("FLUSHES_THAT_PASS", 0);
    long failing = number_from_environment("FLUSHES_THAT_FAIL", -1);
    if (number < passing || (failing >= 0 && number >= passing + failing))
        return 0;
    errno = EIO;
    return -1;
}

template <typename Call>
Call next_definition(const char* name)
{
    return reinterpret_cast<Call>(dlsym(RTLD_NEXT, name));
}

// Runs as the program starts, before it makes any temporary of its own.
__attribute__((constructor)) void leave_temporaries_if_asked()
{
    const char* name = std::getenv("LEFT_UNDER_THIS_NUMBER");
    if (name == nullptr)
        return;
    std::string lead = ".vondrel-" + std::to_string(getpid()) + "-";
    for (const std::string& left : {lead + name, lead + "0-" + name}) {
        int made = open(left.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (made >= 0) {
            static const char text[] = "left by an earlier process";
            ssize_t written = write(made, text, sizeof text - 1);
            static_cast<void>(written);
            close(made);
        }
    }
}

}  // namespace

extern "C" int fsync(int) { return flush_or_fail(); }

extern "C" int fdatasync(int) { return flush_or_fail(); }

extern "C" int renameat(int from_folder, const char* from, int to_folder, const char* to)
{
    static std::atomic<long> calls{0};
    signal_if_asked("renameat", calls);
    static auto next = next_definition<int (*)(int, const char*, int, const char*)>("renameat");
    return next(from_folder, from, to_folder, to);
}

extern "C" int linkat(int from_folder, const char* from, int to_folder, const char* to, int flags)
{
    static std::atomic<long> calls{0};
    signal_if_asked("linkat", calls);
    static auto next = next_definition<int (*)(int, const char*, int, const char*, int)>("linkat");
    return next(from_folder, from, to_folder, to, flags);
}

extern "C" ssize_t read(int file, void* into, size_t size)
{
    static auto next = next_definition<ssize_t (*)(int, void*, size_t)>("read");
    ssize_t got = next(file, into, size);
    static std::atomic<bool> shrunk{false};
    const char* asked = std::getenv("SHRINK_AFTER_READ");
    const char* colon = asked != nullptr ? std::strrchr(asked, ':') : nullptr;
    if (colon == nullptr || got <= 0 || shrunk.load())
        return got;
    char link[64];
    char path[4096];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", file);
    ssize_t length = readlink(link, path, sizeof path - 1);
    if (length <= 0)
        return got;
    path[length] = '\0';
    std::string ending = "/" + std::string(asked, colon);
    std::string named(path);
    if (named.size() >= ending.size() && named.compare(named.size() - ending.size(), ending.size(), ending) == 0 &&
        !shrunk.exchange(true))
        truncate(path, std::atol(colon + 1));
    return got;
}
