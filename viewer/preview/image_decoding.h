// Images decoded through the system's codecs (WIC) from bytes in memory: the first frame, in
// premultiplied 32-bit BGRA, scaled down to fit a box with its aspect kept, as a DIB section.
#pragma once

#include <windows.h>

#include <cstddef>
#include <span>
#include <string>

#include "preview/content_class.h"
#include "preview/owned_bitmap.h"

namespace vondview {

struct DecodedImage {
    OwnedBitmap bitmap;       // top-down 32bpp premultiplied BGRA (for AlphaBlend); empty on failure
    SIZE shown_size{};        // the bitmap's size
    SIZE image_size{};        // the first frame's own size
    std::wstring failure;     // why there is no bitmap ("its header is cut short ..."), else empty
};

// Decodes `image`, whole, of the `format` its signature gave. The declared size is checked
// against the preview's limits before a decoder is made. `box` is the most room the bitmap may
// take, in pixels; a smaller image keeps its own size. Initializes COM on the calling thread
// for the call when it is not already.
DecodedImage decode_image(std::span<const std::byte> image, ImageFormat format, SIZE box);

// The size an image of `width` x `height` takes in `box`: its own when it fits, else scaled down
// with its aspect kept, never below one pixel a side.
SIZE fitted_size(std::uint32_t width, std::uint32_t height, SIZE box);

}  // namespace vondview
