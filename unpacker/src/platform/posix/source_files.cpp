// Source files on POSIX hosts: lstat and readdir, so that links are seen and never followed.
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "host/source_files.h"
#include "platform/posix/file_identity.h"

namespace vondrel {

namespace {

// Nanoseconds of the last status change, e.g. 2 s and 5 ns give 2000000005; with the size, this is
// what changed_since_opened compares.
uint64_t change_time_of(const struct stat& status)
{
    return static_cast<uint64_t>(status.st_ctim.tv_sec) * 1'000'000'000u + static_cast<uint64_t>(status.st_ctim.tv_nsec);
}

SourceKind kind_of(mode_t mode)
{
    if (S_ISREG(mode))
        return SourceKind::file;
    if (S_ISDIR(mode))
        return SourceKind::folder;
    if (S_ISLNK(mode))
        return SourceKind::link;
    // Pipes, devices, sockets and any other type fall here.
    return SourceKind::other;
}

}  // namespace

// Unlike the other queries here, stat follows links; an empty identity is returned when it fails.
FileIdentity source_identity(const std::string& path)
{
    struct stat status {};
    return stat(path.c_str(), &status) == 0 ? identity_of(status) : FileIdentity{};
}

std::string source_path_from_argument(const char* argument) { return argument; }

std::string source_base_name(const std::string& path)
{
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool is_source_separator(char c) { return c == '/'; }

// An empty folder gives the bare name; "a/" or "a" with "b" both give "a/b".
std::string join_source_path(const std::string& folder, const std::string& name)
{
    if (folder.empty() || folder.back() == '/')
        return folder + name;
    return folder + '/' + name;
}

SourceKind source_kind(const std::string& path, std::string& why)
{
    struct stat status {};
    // lstat, so a link is reported as a link and not as what it points to.
    if (lstat(path.c_str(), &status) == 0)
        return kind_of(status.st_mode);
    if (errno == ENOENT)
        return SourceKind::missing;
    // Only ENOENT counts as missing; any other failure sets `why` and is reported as other.
    why = std::strerror(errno);
    return SourceKind::other;
}

bool list_source_folder(const std::string& path, std::vector<SourceItem>& items, std::string& why)
{
    // O_NOFOLLOW makes a link to a folder fail here rather than be listed through.
    int folder = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    DIR* listing = folder >= 0 ? fdopendir(folder) : nullptr;
    if (listing == nullptr) {
        why = std::strerror(errno);
        if (folder >= 0)
            ::close(folder);
        return false;
    }
    // Cleared only once the folder is open, so a failed open leaves the caller's list as it was.
    items.clear();
    // readdir returns null both at the end and on an error, so errno is reset before each call and
    // read afterwards to tell them apart.
    errno = 0;
    while (dirent* found = readdir(listing)) {
        if (std::strcmp(found->d_name, ".") == 0 || std::strcmp(found->d_name, "..") == 0)
            continue;
        struct stat status {};
        SourceItem item{found->d_name, SourceKind::other, {}};
        // An entry that cannot be stated is still listed, with kind other.
        if (fstatat(folder, found->d_name, &status, AT_SYMLINK_NOFOLLOW) == 0) {
            item.kind = kind_of(status.st_mode);
            item.identity = identity_of(status);
            item.size = static_cast<uint64_t>(status.st_size);
        }
        items.push_back(std::move(item));
        errno = 0;
    }
    int error = errno;
    closedir(listing);
    if (error != 0) {
        why = std::strerror(error);
        return false;
    }
    return true;
}

unsigned source_name_code_page() { return 0; }

bool SourceFile::open(const std::string& path, std::string& why)
{
    close();
    // With O_NOFOLLOW, opening a link fails with ELOOP, which becomes the message below.
    int descriptor = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (descriptor < 0) {
        why = errno == ELOOP ? "a link (links are not followed)" : std::strerror(errno);
        return false;
    }
    struct stat status {};
    // fstat checks the file actually opened, not whatever the name leads to now.
    if (fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)) {
        why = "not an ordinary file";
        ::close(descriptor);
        return false;
    }
    handle_ = descriptor;
    size_ = static_cast<uint64_t>(status.st_size);
    changed_at_ = change_time_of(status);
    return true;
}

bool SourceFile::changed_since_opened() const
{
    struct stat status {};
    // A failed fstat also counts as a change.
    return fstat(static_cast<int>(handle_), &status) != 0 || static_cast<uint64_t>(status.st_size) != size_ ||
           change_time_of(status) != changed_at_;
}

// Reads from the current position; retries after EINTR, and `got` is short only at the end of the
// file.
bool SourceFile::read(uint8_t* into, size_t size, size_t& got, std::string& why)
{
    got = 0;
    while (got < size) {
        ssize_t read = ::read(static_cast<int>(handle_), into + got, size - got);
        if (read < 0 && errno == EINTR)
            continue;
        if (read < 0) {
            why = std::strerror(errno);
            return false;
        }
        if (read == 0)
            break;
        got += static_cast<size_t>(read);
    }
    return true;
}

void SourceFile::close()
{
    if (handle_ >= 0)
        ::close(static_cast<int>(handle_));
    // Reset so a second close does nothing; open relies on this when it calls close first.
    handle_ = -1;
}

}  // namespace vondrel
