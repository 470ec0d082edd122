// The size an image declares in its headers, read before any decoder sees it: a decoder may set
// aside memory for the whole image as it opens it, and a hostile header asks for gigabytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "preview/content_class.h"

namespace vondview {

// The largest image the preview decodes: a side of this many pixels at most, and this many pixels
// in all (256 MiB as 32-bit pixels, about what one texture of a game holds at most).
inline constexpr std::uint32_t longest_image_side = 32768;
inline constexpr std::uint64_t most_image_pixels = 64ull << 20;

struct DeclaredSize {
    bool read = false;       // false: the header is cut short or malformed; `why` says how
    std::uint32_t width = 0;   // for a GIF, the widest of the screen and its frames
    std::uint32_t height = 0;  // for a GIF, the tallest
    std::uint64_t pixels = 0;  // for a GIF, its frames' together; for a volume texture, every slice
    std::wstring why;
};

// Reads the declared size of an image in `format` from its bytes (the whole image).
DeclaredSize declared_image_size(std::span<const std::byte> image, ImageFormat format);

// Empty when the preview may decode an image of this size, else why not.
std::wstring image_size_refusal(std::uint64_t width, std::uint64_t height, std::uint64_t pixels);

}  // namespace vondview
