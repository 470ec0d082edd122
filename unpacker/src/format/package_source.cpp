// The in-memory package source.
#include "format/package_source.h"

#include <cstring>

namespace vondrel {

bool MemoryPackage::read_up_to(uint64_t offset, uint8_t* into, size_t size, size_t& got)
{
    // Copies what lies between `offset` and the end, capped at `size`: with 10 bytes held, offset
    // 8 and size 5, got is 2.
    got = offset >= size_ ? 0 : static_cast<size_t>(size_ - offset) < size ? static_cast<size_t>(size_ - offset) : size;
    if (got != 0)
        std::memcpy(into, bytes_ + offset, got);
    // A memory read never fails, so a short `got` only ever means the package has ended.
    return true;
}

}  // namespace vondrel
