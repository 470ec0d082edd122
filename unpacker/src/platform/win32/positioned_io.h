// Reads and writes at an offset on Windows, carried on until done, in pieces a DWORD can count.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>

namespace vondrel {

constexpr DWORD kLargestTransfer = 0x40000000u;

inline OVERLAPPED at_offset(uint64_t offset)
{
    OVERLAPPED position{};
    position.Offset = static_cast<DWORD>(offset);
    position.OffsetHigh = static_cast<DWORD>(offset >> 32);
    // The low bit set: no completion packet is posted (the handle has no completion port, but the
    // system would still look for one on every call).
    position.hEvent = reinterpret_cast<HANDLE>(static_cast<uintptr_t>(1));
    return position;
}

// Reads up to `size` bytes at `offset`; `got` is less only where the file ends. False with
// `error` set when a read fails.
inline bool read_at_offset(HANDLE file, uint64_t offset, uint8_t* into, size_t size, size_t& got, DWORD& error)
{
    got = 0;
    while (got < size) {
        OVERLAPPED position = at_offset(offset + got);
        size_t left = size - got;
        DWORD wanted = left > kLargestTransfer ? kLargestTransfer : static_cast<DWORD>(left);
        DWORD read = 0;
        if (!ReadFile(file, into + got, wanted, &read, &position)) {
            error = GetLastError();
            return error == ERROR_HANDLE_EOF;
        }
        if (read == 0)
            break;
        got += read;
    }
    return true;
}

// Writes all `size` bytes at `offset`. False with `error` set when a write fails (a disk full for
// one that writes nothing).
inline bool write_at_offset(HANDLE file, uint64_t offset, const uint8_t* data, size_t size, DWORD& error)
{
    while (size > 0) {
        OVERLAPPED position = at_offset(offset);
        DWORD chunk = size > kLargestTransfer ? kLargestTransfer : static_cast<DWORD>(size);
        DWORD written = 0;
        if (!WriteFile(file, data, chunk, &written, &position) || written == 0) {
            error = written == 0 && GetLastError() == ERROR_SUCCESS ? ERROR_DISK_FULL : GetLastError();
            return false;
        }
        data += written;
        offset += written;
        size -= written;
    }
    return true;
}

}  // namespace vondrel
