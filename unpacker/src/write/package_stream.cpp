// The writers' buffer: one write per MiB however small the pieces appended.
#include "write/package_stream.h"

#include <cstring>

#include "host/package_output.h"

namespace vondrel {

PackageStream::PackageStream(PackageOutput& output, uint64_t start)
    : output_(output), buffer_(new uint8_t[kBufferSize]), flushed_(start), furthest_(start)
{
}

bool PackageStream::append(const uint8_t* data, size_t size, std::string& why)
{
    while (size > 0) {
        // The buffer goes out only when full: 3 MiB appended in small pieces gives two writes, and
        // the last MiB stays held until flush.
        if (held_ == kBufferSize && !flush(why))
            return false;
        size_t part = size < kBufferSize - held_ ? size : kBufferSize - held_;
        std::memcpy(buffer_.get() + held_, data, part);
        held_ += part;
        data += part;
        size -= part;
    }
    return true;
}

bool PackageStream::flush(std::string& why)
{
    if (held_ != 0 && !output_.write_at(flushed_, buffer_.get(), held_, why))
        return false;
    flushed_ += held_;
    held_ = 0;
    if (flushed_ > furthest_)
        furthest_ = flushed_;
    return true;
}

void PackageStream::move_back(uint64_t to)
{
    // A move within the held bytes only shortens the buffer; a move before them drops it, so the
    // next flush overwrites from `to` while furthest_ keeps the old end.
    if (to >= flushed_) {
        held_ = static_cast<size_t>(to - flushed_);
    } else {
        flushed_ = to;
        held_ = 0;
    }
}

// Needs a flush first: written to 10 MiB, then moved back to 8 MiB and flushed, the file is cut to
// 8 MiB.
bool PackageStream::finish(std::string& why) { return furthest_ <= flushed_ || output_.set_size(flushed_, why); }

}  // namespace vondrel
