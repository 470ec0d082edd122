// The output tree's host operations on POSIX: every folder is opened relative to its parent with
// O_NOFOLLOW, so a link planted in the output tree is refused rather than followed, and files are
// created with O_EXCL, so an existing name is never written through.
#include <cerrno>
#include <string>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "host/interrupt_cleanup.h"
#include "platform/posix/watched_files.h"
#include "output/output_tree_host.h"

namespace vondrel {

namespace {

constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

int descriptor(HostHandle handle) { return static_cast<int>(handle.value); }

HostHandle handle_of(int descriptor) { return HostHandle{descriptor}; }

HostResult failure(HostOutcome outcome, int error) { return {outcome, static_cast<unsigned long>(error)}; }

void close_file(HostFile& file)
{
    ::close(descriptor(file.handle));
    file.handle = HostHandle{};
}

}  // namespace

HostResult host_open_root(const char* name, HostHandle& folder)
{
    // An existing folder is simply used.
    if (mkdir(name, 0777) != 0 && errno != EEXIST)
        return failure(HostOutcome::cannot_create, errno);
    int root = open(name, kFolderFlags);
    if (root < 0) {
        int error = errno;
        struct stat status {};
        if (lstat(name, &status) == 0 && S_ISLNK(status.st_mode))
            return failure(HostOutcome::link, 0);
        if (error == ENOTDIR)
            return failure(HostOutcome::not_a_folder, 0);
        return failure(HostOutcome::failed, error);
    }
    folder = handle_of(root);
    return {};
}

void host_create_parent_folders(const char* path)
{
    std::string parent(path);
    for (size_t at = parent.find('/', 1); at != std::string::npos; at = parent.find('/', at + 1))
        mkdir(parent.substr(0, at).c_str(), 0777);
}

bool host_path_taken(const char* path)
{
    struct stat status {};
    // A file where a folder on the way should be leaves nothing at the path either; creating it
    // says so, when a file needs it.
    return lstat(path, &status) == 0 || (errno != ENOENT && errno != ENOTDIR);
}

HostResult host_enter_folder(HostHandle parent, const char* name, HostHandle& folder)
{
    int opened = openat(descriptor(parent), name, kFolderFlags);
    if (opened < 0 && errno == ENOENT) {
        if (mkdirat(descriptor(parent), name, 0777) != 0 && errno != EEXIST)
            return failure(HostOutcome::cannot_create, errno);
        opened = openat(descriptor(parent), name, kFolderFlags);
    }
    if (opened < 0) {
        int error = errno;
        struct stat status {};
        if (fstatat(descriptor(parent), name, &status, AT_SYMLINK_NOFOLLOW) == 0) {
            if (S_ISLNK(status.st_mode))
                return failure(HostOutcome::link, 0);
            if (!S_ISDIR(status.st_mode))
                return failure(HostOutcome::not_a_folder, 0);
        }
        return failure(HostOutcome::failed, error);
    }
    folder = handle_of(opened);
    return {};
}

void host_close_folder(HostHandle& folder)
{
    if (folder.is_open())
        ::close(descriptor(folder));
    folder = HostHandle{};
}

HostResult host_create_file(HostHandle folder, const char* name, HostFile& file)
{
    int created = create_watched_file(descriptor(folder), name, file.watch_slot);
    if (created >= 0) {
        file.handle = handle_of(created);
        return {};
    }
    if (errno != EEXIST)
        return failure(HostOutcome::failed, errno);
    // Something already has this name: only an ordinary file or a link may be replaced.
    struct stat status {};
    if (fstatat(descriptor(folder), name, &status, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(status.st_mode))
        return failure(HostOutcome::is_a_folder, 0);
    return failure(HostOutcome::exists, 0);
}

HostResult host_write_file(HostHandle file, const uint8_t* data, size_t size)
{
    while (size > 0) {
        ssize_t written = ::write(descriptor(file), data, size);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return failure(HostOutcome::failed, written < 0 ? errno : ENOSPC);
        data += written;
        size -= static_cast<size_t>(written);
    }
    return {};
}

HostResult host_keep_file(HostFile& file, HostHandle folder, const char* name)
{
    int closed = ::close(descriptor(file.handle));
    int error = errno;
    file.handle = HostHandle{};
    if (closed != 0)
        unlinkat(descriptor(folder), name, 0);
    forget_watched_file(file.watch_slot);
    return closed != 0 ? failure(HostOutcome::failed, error) : HostResult{};
}

HostResult host_replace_with_file(HostFile& file, HostHandle folder, const char* temporary, const char* name)
{
    HostResult result;
    if (::close(descriptor(file.handle)) != 0)
        result = failure(HostOutcome::failed, errno);
    else if (renameat(descriptor(folder), temporary, descriptor(folder), name) != 0)
        result = failure(HostOutcome::cannot_replace, errno);
    file.handle = HostHandle{};
    if (!result.ok())
        unlinkat(descriptor(folder), temporary, 0);
    forget_watched_file(file.watch_slot);
    return result;
}

void host_discard_file(HostFile& file, HostHandle folder, const char* name)
{
    close_file(file);
    unlinkat(descriptor(folder), name, 0);
    forget_watched_file(file.watch_slot);
}

HostResult host_open_existing_file(HostHandle folder, const char* name, HostHandle& file)
{
    // Looked at before it is opened: opening a FIFO or a device is not without effect (a writer
    // waiting on the FIFO goes on, a tape rewinds), and only an ordinary file is compared.
    struct stat status {};
    if (fstatat(descriptor(folder), name, &status, AT_SYMLINK_NOFOLLOW) != 0)
        return failure(HostOutcome::failed, errno);
    if (!S_ISREG(status.st_mode))
        return failure(HostOutcome::failed, 0);
    // Something else may stand there by now: O_NONBLOCK and O_NOCTTY keep a FIFO from waiting for a
    // writer and a terminal from becoming the program's own, and it is looked at again below.
    int opened = openat(descriptor(folder), name, O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (opened < 0)
        return failure(HostOutcome::failed, errno);
    if (fstat(opened, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(opened);
        return failure(HostOutcome::failed, 0);
    }
    file = handle_of(opened);
    return {};
}

HostResult host_read_file(HostHandle file, uint8_t* into, size_t size, size_t& got)
{
    got = 0;
    while (got < size) {
        ssize_t read = ::read(descriptor(file), into + got, size - got);
        if (read < 0 && errno == EINTR)
            continue;
        if (read < 0)
            return failure(HostOutcome::failed, errno);
        if (read == 0)
            break;
        got += static_cast<size_t>(read);
    }
    return {};
}

void host_close_file(HostHandle& file)
{
    if (file.is_open())
        ::close(descriptor(file));
    file = HostHandle{};
}

unsigned long host_process_id() { return static_cast<unsigned long>(getpid()); }

void host_describe_error(unsigned long error, char* text, size_t room)
{
    // The GNU strerror_r, safe when files fail on several threads at once.
    const char* described = strerror_r(static_cast<int>(error), text, room);
    if (described != text) {
        std::strncpy(text, described, room - 1);
        text[room - 1] = '\0';
    }
}

}  // namespace vondrel
