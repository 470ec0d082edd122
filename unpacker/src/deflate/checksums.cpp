// The checksums, from zlib, which every build links.
#include "deflate/checksums.h"

#include <zlib.h>

namespace vondrel {

namespace {

// zlib counts lengths in uInt; longer data goes in parts.
template <typename Step>
uint32_t in_parts(Step step, uLong start, const uint8_t* data, size_t size)
{
    uLong value = start;
    while (size > 0) {
        uInt part = size > 0x40000000u ? 0x40000000u : static_cast<uInt>(size);
        value = step(value, data, part);
        data += part;
        size -= part;
    }
    return static_cast<uint32_t>(value);
}

}  // namespace

uint32_t crc32_of(const uint8_t* data, size_t size)
{
    return in_parts([](uLong value, const Bytef* at, uInt part) { return crc32(value, at, part); },
                    crc32(0, Z_NULL, 0), data, size);
}

uint32_t adler32_of(const uint8_t* data, size_t size)
{
    return in_parts([](uLong value, const Bytef* at, uInt part) { return adler32(value, at, part); },
                    adler32(0, Z_NULL, 0), data, size);
}

}  // namespace vondrel
