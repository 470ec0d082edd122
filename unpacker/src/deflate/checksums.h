// The two checksums of the zlib format, for fields that a package fills with one.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vondrel {

uint32_t crc32_of(const uint8_t* data, size_t size);
uint32_t adler32_of(const uint8_t* data, size_t size);

}  // namespace vondrel
