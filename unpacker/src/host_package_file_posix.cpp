// HostPackageFile with POSIX descriptors and positioned reads (no seek state to keep).
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "host_package_file.h"

namespace vondrel {

HostPackageFile::~HostPackageFile() { close(); }

// Any descriptor already held is closed first, so reopening never leaks it; a path that opens but
// is no regular file (a folder, pipe or device) is refused with its descriptor closed again.
bool HostPackageFile::open(const char* name)
{
    close();
    int descriptor = ::open(name, O_RDONLY | O_CLOEXEC);
    if (descriptor < 0)
        return false;
    struct stat status {};
    if (fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(descriptor);
        return false;
    }
    descriptor_ = descriptor;
    return true;
}

void HostPackageFile::close()
{
    if (descriptor_ >= 0)
        ::close(descriptor_);
    // Resetting to -1 lets close run again (from the destructor, say) without closing a number
    // twice.
    descriptor_ = -1;
}

// pread may return fewer bytes than asked, so the loop goes on: for 10 bytes, a first read of 6 is
// followed by one of 4 at offset+6. A read cut by a signal is retried; a zero return (end of file)
// or an error gives false, with part of `into` possibly filled.
bool HostPackageFile::read_at(uint64_t offset, uint8_t* into, size_t size)
{
    while (size > 0) {
        ssize_t got = pread(descriptor_, into, size, static_cast<off_t>(offset));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        into += got;
        size -= static_cast<size_t>(got);
        offset += static_cast<uint64_t>(got);
    }
    return true;
}

}  // namespace vondrel
