// Little-endian field decoding that does not depend on the host's byte order or alignment.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vondrel {

// Reads a 32-bit little-endian number at `at`; the caller has checked that four bytes are there.
inline uint32_t get_le32(const uint8_t* at)
{
    return static_cast<uint32_t>(at[0]) | (static_cast<uint32_t>(at[1]) << 8) |
           (static_cast<uint32_t>(at[2]) << 16) | (static_cast<uint32_t>(at[3]) << 24);
}

inline void put_le32(uint8_t* at, uint32_t value)
{
    at[0] = static_cast<uint8_t>(value);
    at[1] = static_cast<uint8_t>(value >> 8);
    at[2] = static_cast<uint8_t>(value >> 16);
    at[3] = static_cast<uint8_t>(value >> 24);
}

}  // namespace vondrel
