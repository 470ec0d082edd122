// A package read through the read buffer with few large reads: views into the buffer instead of
// copies, filled ahead of need in one window per run.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "format/package_format.h"
#include "format/package_source.h"

namespace vondrel {

// The buffer a package is read through, and each buffer an inflated block is written to: room
// for the largest record or block a package may declare, so that one view or one inflate call
// always holds it whole.
constexpr size_t kWorkBufferSize = std::max({kMaxCompressedRecord, kMaxStoredLength, kMaxRawLength});

// The walk reads two runs that each move forward: the file table, entry after entry, and the
// blocks, which packers lay out file after file. Each run keeps its own window of the buffer
// and fills it ahead of need, so that many small records and blocks come from one read. The
// table's window is the end of the buffer, the blocks' window the rest; a request too big for
// its run's window takes the whole buffer, and the other run reads again afterwards.
class ReadAheadWindow {
public:
    enum class Run { table, blocks };
    static constexpr size_t kTableWindowSize = 64 * 1024;

    ReadAheadWindow(PackageSource& source, uint8_t* buffer, size_t buffer_size);

    // The `size` bytes at `offset`, valid until the next call. nullptr when the package ends
    // first or cannot be read.
    const uint8_t* view(Run run, uint64_t offset, size_t size);
    // After a view that returned nullptr: the system's text when the package could not be read
    // there, nullptr when it simply ends first.
    const char* read_failure() const { return read_failed_ ? source_.read_failure() : nullptr; }

private:
    struct Window {
        uint8_t* home;       // the part of the buffer this run fills
        size_t home_size;
        uint8_t* bytes;      // where the package bytes from `start` lie now
        uint64_t start = 0;
        size_t held = 0;
        size_t read_ahead;   // grows while the run keeps going forward, falls back after a jump
    };

    const uint8_t* refill(Window& window, Window& other, uint64_t offset, size_t size);

    PackageSource& source_;
    uint8_t* buffer_;
    size_t buffer_size_;
    Window table_;
    Window blocks_;
    bool read_failed_ = false;
};

}  // namespace vondrel
