// Byte buffers for the parts' tests, from text and from lists of byte values.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string_view>
#include <vector>

namespace viewer_tests {

using Bytes = std::vector<std::byte>;

// Each char goes through unsigned char first, so every character maps to its byte value in the
// range 0 to 255.
inline Bytes bytes_of(std::string_view text)
{
    Bytes bytes(text.size());
    for (std::size_t i = 0; i < text.size(); ++i)
        bytes[i] = static_cast<std::byte>(static_cast<unsigned char>(text[i]));
    return bytes;
}

// The cast keeps only the low eight bits of each value, so 0x1FF would give 0xFF. Callers mix
// character literals and numbers freely.
inline Bytes bytes_of(std::initializer_list<unsigned> values)
{
    Bytes bytes;
    for (unsigned value : values)
        bytes.push_back(static_cast<std::byte>(value));
    return bytes;
}

inline void append(Bytes& to, const Bytes& more) { to.insert(to.end(), more.begin(), more.end()); }

// Low byte first: 0x1234 appends 0x34, then 0x12. Bits above the low 16 are dropped.
inline void append_le16(Bytes& to, std::uint32_t value)
{
    to.push_back(static_cast<std::byte>(value & 0xFF));
    to.push_back(static_cast<std::byte>((value >> 8) & 0xFF));
}

// Two little-endian halves, low half first: 0x11223344 appends 44 33 22 11.
inline void append_le32(Bytes& to, std::uint32_t value)
{
    append_le16(to, value & 0xFFFF);
    append_le16(to, value >> 16);
}

// High byte first: 0x1234 appends 0x12, then 0x34.
inline void append_be16(Bytes& to, std::uint32_t value)
{
    to.push_back(static_cast<std::byte>((value >> 8) & 0xFF));
    to.push_back(static_cast<std::byte>(value & 0xFF));
}

inline void append_be32(Bytes& to, std::uint32_t value)
{
    append_be16(to, value >> 16);
    append_be16(to, value & 0xFFFF);
}

// Content that does not compress and differs at every offset.
inline Bytes varied(std::size_t size, std::uint32_t seed)
{
    Bytes bytes(size);
    // The same seed and size give the same bytes on every run, so a test can rebuild data it
    // compares against.
    std::uint32_t state = seed * 2654435761u + 1;
    for (std::byte& byte : bytes) {
        state = state * 1103515245u + 12345u;
        // Each byte is the top eight bits of the state after it is advanced.
        byte = static_cast<std::byte>(state >> 24);
    }
    return bytes;
}

}  // namespace viewer_tests
