// Reads and writes at an offset, carried on until done: no seek state, so one descriptor serves
// any order of reads and writes.
#pragma once

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <unistd.h>

namespace vondrel {

// Reads up to `size` bytes at `offset`; `got` is less only where the file ends. False with
// `error` set to the errno when a read fails.
inline bool read_at_offset(int file, uint64_t offset, uint8_t* into, size_t size, size_t& got, int& error)
{
    got = 0;
    while (got < size) {
        ssize_t read = pread(file, into + got, size - got, static_cast<off_t>(offset + got));
        if (read < 0 && errno == EINTR)
            continue;
        if (read < 0) {
            error = errno;
            return false;
        }
        if (read == 0)
            break;
        got += static_cast<size_t>(read);
    }
    return true;
}

// Writes all `size` bytes at `offset`. False with `error` set when a write fails (ENOSPC for one
// that writes nothing).
inline bool write_at_offset(int file, uint64_t offset, const uint8_t* data, size_t size, int& error)
{
    while (size > 0) {
        ssize_t written = pwrite(file, data, size, static_cast<off_t>(offset));
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0) {
            error = written < 0 ? errno : ENOSPC;
            return false;
        }
        data += written;
        offset += static_cast<uint64_t>(written);
        size -= static_cast<size_t>(written);
    }
    return true;
}

}  // namespace vondrel
