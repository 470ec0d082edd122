// Image headers walked with bounds-checked reads, one function per format, each reading only the
// fields that give the pixel size.
#include "preview/image_header.h"

#include <algorithm>

#include "preview/byte_reading.h"

namespace vondview {
namespace {

DeclaredSize cut_short(const wchar_t* what)
{
    DeclaredSize size;
    size.why = std::wstring(L"its header is cut short or damaged (") + what + L")";
    return size;
}

DeclaredSize sized(std::uint32_t width, std::uint32_t height, std::uint64_t pixels)
{
    DeclaredSize size;
    size.read = true;
    size.width = width;
    size.height = height;
    size.pixels = pixels;
    return size;
}

DeclaredSize png_size(std::span<const std::byte> image)
{
    // Signature (8), then the IHDR chunk: length (4, always 13), type (4), width, height (big-endian).
    constexpr std::size_t chunk_type_at = 12;
    constexpr std::size_t width_at = 16;
    constexpr std::size_t height_at = 20;
    const auto type = be32_at(image, chunk_type_at);
    const auto width = be32_at(image, width_at);
    const auto height = be32_at(image, height_at);
    if (!type || *type != 0x49484452u || !width || !height)  // "IHDR"
        return cut_short(L"no IHDR chunk");
    return sized(*width, *height, std::uint64_t{*width} * *height);
}

DeclaredSize bmp_size(std::span<const std::byte> image)
{
    // File header (14), then the info header: its size, then width and height (16-bit in the
    // old 12-byte core header, 32-bit and signed in the others: negative height is top-down).
    constexpr std::size_t info_size_at = 14;
    constexpr std::size_t width_at = 18;
    const auto info_size = le32_at(image, info_size_at);
    if (!info_size)
        return cut_short(L"no info header");
    if (*info_size == 12) {
        const auto width = le16_at(image, width_at);
        const auto height = le16_at(image, width_at + 2);
        if (!width || !height)
            return cut_short(L"core header");
        return sized(*width, *height, std::uint64_t{*width} * *height);
    }
    const auto width = le32_at(image, width_at);
    const auto height = le32_at(image, width_at + 4);
    if (!width || !height)
        return cut_short(L"info header");
    const auto signed_width = static_cast<std::int32_t>(*width);
    const auto signed_height = static_cast<std::int32_t>(*height);
    if (signed_width < 0 || signed_height == INT32_MIN)
        return cut_short(L"a negative width");
    const auto rows = static_cast<std::uint32_t>(signed_height < 0 ? -signed_height : signed_height);
    return sized(*width, rows, std::uint64_t{*width} * rows);
}

// Skips a run of GIF data sub-blocks (each a length byte and its bytes, ended by a zero length).
bool skip_sub_blocks(std::span<const std::byte> image, std::size_t& at)
{
    while (true) {
        const auto length = byte_at(image, at);
        if (!length)
            return false;
        at += 1 + *length;
        if (*length == 0)
            return true;
    }
}

DeclaredSize gif_size(std::span<const std::byte> image)
{
    // Signature (6), logical screen width and height (little-endian), flags, background, aspect;
    // a global colour table of 3 << (size + 1) bytes when flagged. Every frame's image
    // descriptor then gives its own size, which a decoder sets aside memory for.
    constexpr std::size_t screen_at = 6;
    constexpr std::size_t screen_flags_at = 10;
    constexpr std::size_t blocks_at = 13;
    const auto screen_width = le16_at(image, screen_at);
    const auto screen_height = le16_at(image, screen_at + 2);
    const auto flags = byte_at(image, screen_flags_at);
    if (!screen_width || !screen_height || !flags)
        return cut_short(L"logical screen");
    DeclaredSize size = sized(*screen_width, *screen_height, 0);
    std::size_t at = blocks_at + ((*flags & 0x80u) != 0 ? 3u << ((*flags & 0x07u) + 1) : 0u);
    bool has_frame = false;
    while (true) {
        const auto introducer = byte_at(image, at);
        if (!introducer || *introducer == 0x3B)  // end of the bytes, or the trailer
            break;
        if (*introducer == 0x21) {  // extension: its label, then sub-blocks
            at += 2;
            if (!skip_sub_blocks(image, at))
                break;
            continue;
        }
        if (*introducer != 0x2C)
            return cut_short(L"an unknown block");
        // Image descriptor: left, top, width, height (16-bit each), flags; then a local colour
        // table when flagged, the LZW code size, and the image's data sub-blocks.
        const auto width = le16_at(image, at + 5);
        const auto height = le16_at(image, at + 7);
        const auto frame_flags = byte_at(image, at + 9);
        if (!width || !height || !frame_flags)
            return cut_short(L"image descriptor");
        has_frame = true;
        size.width = std::max<std::uint32_t>(size.width, *width);
        size.height = std::max<std::uint32_t>(size.height, *height);
        // Summed: a decoder may decode every frame as it opens the image (Wine's does), and a
        // file of a few kilobytes can hold thousands of frames.
        size.pixels += std::uint64_t{*width} * *height;
        at += 10 + ((*frame_flags & 0x80u) != 0 ? 3u << ((*frame_flags & 0x07u) + 1) : 0u) + 1;
        if (!skip_sub_blocks(image, at))
            break;
    }
    if (!has_frame)
        return cut_short(L"no frame");
    // The screen is a canvas the frames are drawn on: as large as the largest of them at least.
    size.pixels = std::max(size.pixels, std::uint64_t{*screen_width} * *screen_height);
    return size;
}

DeclaredSize jpeg_size(std::span<const std::byte> image)
{
    // Marker segments after SOI: FF, the marker, a big-endian length that counts itself. A start
    // of frame (SOF0..SOF15 but DHT, JPG and DAC) holds precision, height, width.
    std::size_t at = 2;
    while (true) {
        auto prefix = byte_at(image, at);
        if (!prefix || *prefix != 0xFF)
            return cut_short(L"no frame header");
        while (byte_at(image, at) == std::uint8_t{0xFF})  // fill bytes
            ++at;
        const auto marker = byte_at(image, at);
        if (!marker)
            return cut_short(L"no frame header");
        ++at;
        if (*marker == 0x01 || (*marker >= 0xD0 && *marker <= 0xD7))  // markers without a segment
            continue;
        if (*marker == 0xD9 || *marker == 0xDA)  // end of image, start of scan: no frame before
            return cut_short(L"no frame header");
        const auto length = be16_at(image, at);
        if (!length || *length < 2)
            return cut_short(L"a segment's length");
        const bool frame = *marker >= 0xC0 && *marker <= 0xCF && *marker != 0xC4 && *marker != 0xC8 &&
                           *marker != 0xCC;
        if (frame) {
            const auto height = be16_at(image, at + 3);
            const auto width = be16_at(image, at + 5);
            if (!height || !width)
                return cut_short(L"frame header");
            return sized(*width, *height, std::uint64_t{*width} * *height);
        }
        at += *length;
    }
}

DeclaredSize tiff_size(std::span<const std::byte> image)
{
    // Byte order ("II" little-endian, "MM" big-endian), 42, the first IFD's offset. The IFD: an
    // entry count, then 12-byte entries of tag, type, count, value (a SHORT or LONG in place).
    const bool big_endian = byte_at(image, 0) == std::uint8_t{'M'};
    auto read16 = [&](std::size_t at) { return big_endian ? be16_at(image, at) : le16_at(image, at); };
    auto read32 = [&](std::size_t at) { return big_endian ? be32_at(image, at) : le32_at(image, at); };
    constexpr std::uint16_t image_width_tag = 256;
    constexpr std::uint16_t image_length_tag = 257;
    constexpr std::uint16_t short_type = 3;
    constexpr std::uint16_t long_type = 4;
    const auto ifd_at = read32(4);
    if (!ifd_at)
        return cut_short(L"no IFD offset");
    const auto entries = read16(*ifd_at);
    if (!entries)
        return cut_short(L"IFD");
    std::optional<std::uint32_t> width;
    std::optional<std::uint32_t> height;
    for (std::size_t i = 0; i < *entries; ++i) {
        const std::size_t entry_at = std::size_t{*ifd_at} + 2 + i * 12;
        const auto tag = read16(entry_at);
        const auto type = read16(entry_at + 2);
        if (!tag || !type)
            return cut_short(L"IFD entry");
        if (*tag != image_width_tag && *tag != image_length_tag)
            continue;
        std::optional<std::uint32_t> value;
        if (*type == short_type) {
            if (const auto short_value = read16(entry_at + 8))
                value = *short_value;
        } else if (*type == long_type) {
            value = read32(entry_at + 8);
        }
        if (!value)
            return cut_short(L"a size tag");
        // A tag given twice: a decoder may take either, so the check takes the larger.
        std::optional<std::uint32_t>& side = *tag == image_width_tag ? width : height;
        side = std::max(side.value_or(0), *value);
    }
    if (!width || !height)
        return cut_short(L"no size tags");
    return sized(*width, *height, std::uint64_t{*width} * *height);
}

DeclaredSize dds_size(std::span<const std::byte> image)
{
    // "DDS ", then the header: size (124), flags, height, width, pitch, depth (a volume texture
    // when the flags say so), mipmap count.
    constexpr std::size_t flags_at = 8;
    constexpr std::size_t height_at = 12;
    constexpr std::size_t width_at = 16;
    constexpr std::size_t depth_at = 24;
    constexpr std::uint32_t depth_flag = 0x800000;
    const auto flags = le32_at(image, flags_at);
    const auto height = le32_at(image, height_at);
    const auto width = le32_at(image, width_at);
    const auto depth = le32_at(image, depth_at);
    if (!flags || !height || !width || !depth)
        return cut_short(L"header");
    const std::uint64_t slices = (*flags & depth_flag) != 0 ? std::max<std::uint32_t>(*depth, 1) : 1;
    return sized(*width, *height, std::uint64_t{*width} * *height * slices);
}

}  // namespace

DeclaredSize declared_image_size(std::span<const std::byte> image, ImageFormat format)
{
    switch (format) {
    case ImageFormat::png: return png_size(image);
    case ImageFormat::bmp: return bmp_size(image);
    case ImageFormat::gif: return gif_size(image);
    case ImageFormat::jpeg: return jpeg_size(image);
    case ImageFormat::tiff: return tiff_size(image);
    case ImageFormat::dds: return dds_size(image);
    case ImageFormat::none: break;
    }
    return cut_short(L"no image signature");
}

std::wstring image_size_refusal(std::uint64_t width, std::uint64_t height, std::uint64_t pixels)
{
    const std::wstring size = std::to_wstring(width) + L" x " + std::to_wstring(height);
    if (width == 0 || height == 0)
        return L"it declares no pixels (" + size + L")";
    if (width > longest_image_side || height > longest_image_side || pixels > most_image_pixels)
        return L"it declares " + size + L" pixels, more than the preview decodes (" +
               std::to_wstring(longest_image_side) + L" a side, " + std::to_wstring(most_image_pixels >> 20) +
               L" megapixels in all)";
    return {};
}

}  // namespace vondview
