// Bounds-checked reads of the fixed-width fields of image headers, in either byte order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace vondview {

// Each reader returns nullopt when the field would reach past the end, so a cut header reads as
// absent, not as zero.
inline std::optional<std::uint8_t> byte_at(std::span<const std::byte> bytes, std::size_t at)
{
    if (at >= bytes.size())
        return std::nullopt;
    return static_cast<std::uint8_t>(bytes[at]);
}

inline std::optional<std::uint16_t> le16_at(std::span<const std::byte> bytes, std::size_t at)
{
    // at is compared before it is subtracted, so size minus at never wraps and at + 1 stays in
    // range. With 5 bytes, at 4 leaves 1 and fails, while at 3 reads bytes 3 and 4.
    if (at > bytes.size() || bytes.size() - at < 2)
        return std::nullopt;
    return static_cast<std::uint16_t>(static_cast<unsigned>(bytes[at]) | static_cast<unsigned>(bytes[at + 1]) << 8);
}

inline std::optional<std::uint16_t> be16_at(std::span<const std::byte> bytes, std::size_t at)
{
    if (at > bytes.size() || bytes.size() - at < 2)
        return std::nullopt;
    return static_cast<std::uint16_t>(static_cast<unsigned>(bytes[at]) << 8 | static_cast<unsigned>(bytes[at + 1]));
}

inline std::optional<std::uint32_t> le32_at(std::span<const std::byte> bytes, std::size_t at)
{
    if (at > bytes.size() || bytes.size() - at < 4)
        return std::nullopt;
    // The first byte is the lowest: bytes 7C 00 00 00 read as 124.
    return static_cast<std::uint32_t>(bytes[at]) | static_cast<std::uint32_t>(bytes[at + 1]) << 8 |
           static_cast<std::uint32_t>(bytes[at + 2]) << 16 | static_cast<std::uint32_t>(bytes[at + 3]) << 24;
}

inline std::optional<std::uint32_t> be32_at(std::span<const std::byte> bytes, std::size_t at)
{
    if (at > bytes.size() || bytes.size() - at < 4)
        return std::nullopt;
    // The first byte is the highest: bytes 00 00 00 7C read as 124.
    return static_cast<std::uint32_t>(bytes[at]) << 24 | static_cast<std::uint32_t>(bytes[at + 1]) << 16 |
           static_cast<std::uint32_t>(bytes[at + 2]) << 8 | static_cast<std::uint32_t>(bytes[at + 3]);
}

}  // namespace vondview
