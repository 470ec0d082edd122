// ReadAheadWindow: the two runs' windows, each filled ahead of need.
#include "format/read_ahead_window.h"

#include <cstring>

namespace vondrel {

namespace {

// A jump to an unrelated offset reads this much; each read that carries on where the window
// ended doubles it, up to the window's size.
constexpr size_t kFirstReadAhead = 16 * 1024;

}  // namespace

ReadAheadWindow::ReadAheadWindow(PackageSource& source, uint8_t* buffer, size_t buffer_size)
    : source_(source), buffer_(buffer), buffer_size_(buffer_size)
{
    size_t table_size = buffer_size / 4 < kTableWindowSize ? buffer_size / 4 : kTableWindowSize;
    table_ = {buffer + buffer_size - table_size, table_size, buffer, 0, 0, kFirstReadAhead};
    blocks_ = {buffer, buffer_size - table_size, buffer, 0, 0, kFirstReadAhead};
}

const uint8_t* ReadAheadWindow::view(Run run, uint64_t offset, size_t size)
{
    Window& window = run == Run::table ? table_ : blocks_;
    read_failed_ = false;
    if (offset >= window.start && offset - window.start <= window.held &&
        size <= window.held - (offset - window.start))
        return window.bytes + (offset - window.start);
    return refill(window, run == Run::table ? blocks_ : table_, offset, size);
}

const uint8_t* ReadAheadWindow::refill(Window& window, Window& other, uint64_t offset, size_t size)
{
    uint8_t* into = window.home;
    size_t room = window.home_size;
    if (size > room) {
        into = buffer_;
        room = buffer_size_;
        if (size > room)
            return nullptr;  // callers keep requests within the limits; this one cannot be met
    }
    // Whatever of the other run's bytes lies where this fill goes is lost.
    if (other.held != 0 && other.bytes < into + room && into < other.bytes + other.held)
        other.held = other.bytes < into ? static_cast<size_t>(into - other.bytes) : 0;

    // Bytes already held from `offset` on are moved to the front rather than read again.
    bool goes_on = window.held != 0 && offset >= window.start && offset - window.start <= window.held;
    // A step forward no longer than the read-ahead, past bytes the caller passes over (the data
    // between block headers that a listing skips), carries the run on as well: the next read
    // reaches further, so that headers a little apart come many to a read.
    const uint64_t held_end = window.start + window.held;
    bool steps_on = window.held != 0 && offset > held_end && offset - held_end <= window.read_ahead;
    size_t kept = goes_on ? static_cast<size_t>(window.held - (offset - window.start)) : 0;
    window.read_ahead = goes_on || steps_on ? window.read_ahead * 2 : kFirstReadAhead;
    if (window.read_ahead > room)
        window.read_ahead = room;
    size_t wanted = size > window.read_ahead ? size : window.read_ahead;
    if (kept > wanted)
        kept = wanted;
    if (kept != 0)
        std::memmove(into, window.bytes + (offset - window.start), kept);

    size_t got = 0;
    bool read = source_.read_up_to(offset + kept, into + kept, wanted - kept, got);
    window.bytes = into;
    window.start = offset;
    window.held = read ? kept + got : 0;
    read_failed_ = !read;
    return window.held >= size ? into : nullptr;
}

}  // namespace vondrel
