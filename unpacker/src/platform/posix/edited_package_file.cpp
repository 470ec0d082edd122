// The edited package on POSIX hosts: a descriptor with positioned reads and writes, and flock()
// as the writers' lock. The lock belongs to the file, not the name, so a writer that renamed a
// new package over the name meanwhile is found by comparing the two, and the name opened again.
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "host/edited_package_file.h"
#include "host/host_package_file.h"
#include "platform/posix/file_identity.h"
#include "platform/posix/positioned_io.h"

namespace vondrel {

namespace {

// Tries at opening the file a name leads to, while other writers keep replacing it.
constexpr int kOpeningTries = 8;

std::string system_text(int error) { return std::strerror(error); }

}  // namespace

EditedPackageFile::Opening EditedPackageFile::open(const std::string& path, bool writable, std::string& why)
{
    close();
    for (int attempt = 0; attempt < kOpeningTries; ++attempt) {
        // O_NONBLOCK: a FIFO is refused below as not a file instead of waiting for a writer.
        int descriptor = ::open(path.c_str(), (writable ? O_RDWR : O_RDONLY) | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
        if (descriptor < 0) {
            if (errno == ENOENT || errno == ELOOP || errno == EISDIR) {
                why = errno == ELOOP ? kPackageIsALink : errno == EISDIR ? kPackageIsAFolder : system_text(errno);
                return Opening::not_a_file;
            }
            why = system_text(errno);
            return Opening::failed;
        }
        file_ = descriptor;
        struct stat status {};
        if (fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)) {
            close();
            why = S_ISDIR(status.st_mode) ? kPackageIsAFolder : kPackageIsNoFile;
            return Opening::not_a_file;
        }
        if (flock(descriptor, LOCK_EX | LOCK_NB) != 0) {
            int error = errno;
            close();
            if (error == EWOULDBLOCK)
                return Opening::in_use;
            why = "cannot be locked: " + system_text(error);
            return Opening::failed;
        }
        struct stat named {};
        if (stat(path.c_str(), &named) == 0 && identity_of(named) == identity_of(status)) {
            size_ = static_cast<uint64_t>(status.st_size);
            return Opening::opened;
        }
        close();  // replaced while it was being opened: the name leads elsewhere now
    }
    return Opening::in_use;
}

void EditedPackageFile::close()
{
    if (file_ != kNoFile)
        ::close(static_cast<int>(file_));  // the lock goes with the descriptor
    file_ = kNoFile;
}

FileIdentity EditedPackageFile::identity() const
{
    return file_ == kNoFile ? FileIdentity{} : identity_of_open(static_cast<int>(file_));
}

bool EditedPackageFile::read_up_to(uint64_t offset, uint8_t* into, size_t size, size_t& got)
{
    int error = 0;
    if (read_at_offset(static_cast<int>(file_), offset, into, size, got, error))
        return true;
    read_error_ = static_cast<unsigned long>(error);
    return false;
}

const char* EditedPackageFile::read_failure() const { return std::strerror(static_cast<int>(read_error_)); }

bool EditedPackageFile::write_at(uint64_t offset, const uint8_t* data, size_t size, std::string& why)
{
    int error = 0;
    if (!write_at_offset(static_cast<int>(file_), offset, data, size, error)) {
        why = system_text(error);
        return false;
    }
    if (offset + size > size_)
        size_ = offset + size;
    return true;
}

bool EditedPackageFile::set_size(uint64_t size, std::string& why)
{
    if (ftruncate(static_cast<int>(file_), static_cast<off_t>(size)) != 0) {
        why = "cannot be cut back: " + system_text(errno);
        return false;
    }
    size_ = size;
    return true;
}

bool EditedPackageFile::flush(std::string& why)
{
    if (fsync(static_cast<int>(file_)) == 0)
        return true;
    why = "cannot be flushed to disk: " + system_text(errno);
    return false;
}

}  // namespace vondrel
