// Loaded ahead of the C library into the program under test: every flush to disk fails, as on
// a disk that reports a write error only when its cache is written out.
#include <cerrno>

extern "C" int fsync(int)
{
    errno = EIO;
    return -1;
}

extern "C" int fdatasync(int)
{
    errno = EIO;
    return -1;
}
