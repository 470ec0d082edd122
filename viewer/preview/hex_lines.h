// The hex view of bytes that are not text: one line per 16 bytes with the offset, the bytes in
// hex in two groups of eight, and the printable ASCII ones beside them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace vondview {

inline constexpr std::size_t hex_bytes_per_line = 16;

// Lines of the form
//   00000010  48 65 6C 6C 6F 0D 0A 00  FF 7E 20 41 42 43 44 45  |Hello....~ ABCDE|
// ending in CRLF, offsets counted from `first_offset` (eight hex digits, more past 4 GiB), a short
// last line padded so that its ASCII column stands under the others.
std::wstring hex_lines(std::span<const std::byte> bytes, std::uint64_t first_offset = 0);

}  // namespace vondview
