// Loaded ahead of the C library into the program under test: flushes to disk fail, as on a disk
// that reports a write error only when its cache is written out. FLUSHES_THAT_PASS=N lets the
// first N through, so that a later flush of a run can be made to fail.
#include <atomic>
#include <cerrno>
#include <cstdlib>

namespace {

std::atomic<long> flushes{0};

int flush_or_fail()
{
    const char* passing = std::getenv("FLUSHES_THAT_PASS");
    if (passing != nullptr && flushes.fetch_add(1) < std::atol(passing))
        return 0;  // the data stays in the cache; a test only asks what the program does next
    errno = EIO;
    return -1;
}

}  // namespace

extern "C" int fsync(int) { return flush_or_fail(); }

extern "C" int fdatasync(int) { return flush_or_fail(); }
