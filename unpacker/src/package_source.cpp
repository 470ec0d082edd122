// The in-memory package source.
#include "package_source.h"

#include <cstring>

namespace vondrel {

bool MemoryPackage::read_at(uint64_t offset, uint8_t* into, size_t size)
{
    // Subtracting instead of adding cannot overflow: with 10 bytes, offset 8 and size 3, 2 < 3
    // refuses the read.
    if (offset > size_ || size_ - offset < size)
        return false;
    // A zero-size read at the end succeeds without touching `into`.
    if (size != 0)
        std::memcpy(into, bytes_ + offset, size);
    return true;
}

}  // namespace vondrel
