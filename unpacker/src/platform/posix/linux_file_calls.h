// The Linux calls a new package is written with: unnamed files, reflinks and copies inside the
// kernel. On another POSIX host each answers as a Linux file system without the feature does, so
// that the caller takes its portable path (a named temporary, a copy through memory).
#pragma once

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <fcntl.h>
#include <sys/types.h>
#include <unistd.h>

#if defined(__linux__)
#include <linux/fs.h>
#include <sys/ioctl.h>
#endif

namespace vondrel {

// An unnamed file in `folder`, which the system removes however the program ends (O_TMPFILE);
// -1 with errno set, EOPNOTSUPP where the host or the file system has none.
inline int open_unnamed_file(int folder)
{
#if defined(__linux__)
    return openat(folder, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
#else
    static_cast<void>(folder);
    errno = EOPNOTSUPP;
    return -1;
#endif
}

// Gives the unnamed file `file` the name `name` in `folder`; false with errno set.
inline bool link_unnamed_file(int file, int folder, const char* name)
{
#if defined(__linux__)
    char path[64];
    std::snprintf(path, sizeof path, "/proc/self/fd/%d", file);
    if (linkat(AT_FDCWD, path, folder, name, AT_SYMLINK_FOLLOW) == 0)
        return true;
    // Without /proc, the descriptor itself (which needs the right to open files by handle).
    return errno == ENOENT && linkat(file, "", folder, name, AT_EMPTY_PATH) == 0;
#else
    static_cast<void>(file);
    static_cast<void>(folder);
    static_cast<void>(name);
    errno = EOPNOTSUPP;
    return false;
#endif
}

// Makes `to` share the bytes of `from` (a reflink, FICLONE); false where the file system cannot.
inline bool clone_file(int from, int to)
{
#if defined(__linux__)
    return ioctl(to, FICLONE, from) == 0;
#else
    static_cast<void>(from);
    static_cast<void>(to);
    return false;
#endif
}

// Copies up to `length` bytes from `in` in `from` to `out` in `to` inside the kernel, moving both
// offsets on: the bytes copied, 0 at the end of `from`, or -1 with errno set (ENOSYS where the
// host has no such call).
inline ssize_t copy_in_kernel(int from, uint64_t& in, int to, uint64_t& out, size_t length)
{
#if defined(__linux__)
    loff_t in_offset = static_cast<loff_t>(in);
    loff_t out_offset = static_cast<loff_t>(out);
    ssize_t step = copy_file_range(from, &in_offset, to, &out_offset, length, 0);
    in = static_cast<uint64_t>(in_offset);
    out = static_cast<uint64_t>(out_offset);
    return step;
#else
    static_cast<void>(from);
    static_cast<void>(in);
    static_cast<void>(to);
    static_cast<void>(out);
    static_cast<void>(length);
    errno = ENOSYS;
    return -1;
#endif
}

}  // namespace vondrel
