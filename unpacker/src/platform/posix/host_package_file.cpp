// HostPackageFile with POSIX descriptors and positioned reads (no seek state to keep).
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "host/host_package_file.h"
#include "platform/posix/positioned_io.h"

namespace vondrel {

HostPackageFile::~HostPackageFile() { close(); }

bool HostPackageFile::open(const char* name)
{
    close();
    // Without O_NONBLOCK, opening a FIFO waits for a writer that may never come; it is refused
    // below as not a file. Reads of a regular file do not heed the flag.
    int descriptor = ::open(name, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (descriptor < 0) {
        open_failure_ = std::strerror(errno);
        return false;
    }
    struct stat status {};
    if (fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)) {
        open_failure_ = S_ISDIR(status.st_mode) ? kPackageIsAFolder : kPackageIsNoFile;
        ::close(descriptor);
        return false;
    }
    file_ = descriptor;
    size_ = static_cast<uint64_t>(status.st_size);
    return true;
}

void HostPackageFile::close()
{
    if (file_ != kNoFile)
        ::close(static_cast<int>(file_));
    file_ = kNoFile;
}

bool HostPackageFile::read_up_to(uint64_t offset, uint8_t* into, size_t size, size_t& got)
{
    int error = 0;
    if (read_at_offset(static_cast<int>(file_), offset, into, size, got, error))
        return true;
    read_error_ = static_cast<unsigned long>(error);
    return false;
}

const char* HostPackageFile::read_failure() const
{
    return std::strerror(static_cast<int>(read_error_));
}

}  // namespace vondrel
