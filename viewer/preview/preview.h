// The preview of one package entry, made from its first bytes (and an image's whole bytes): what
// it was taken for, and the text, hex lines or bitmap that PreviewPane shows.
//
// How much is read: every entry's first preview_probe_bytes (64 KiB), from offset 0 through the
// package's read_range, which inflates only the blocks that range covers; an entry longer than
// that previews its first part and says so. An image is read whole, and only when it is at most
// largest_previewed_image (32 MiB); a larger one shows the hex of its first part.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "preview/content_class.h"
#include "preview/owned_bitmap.h"

namespace vondview {

inline constexpr std::size_t preview_probe_bytes = 64 * 1024;
// Of what was read, the bytes shown as hex lines (1024 lines).
inline constexpr std::size_t preview_hex_bytes = 16 * 1024;
inline constexpr std::uint64_t largest_previewed_image = 32ull << 20;

enum class PreviewKind {
    empty,       // the entry holds no bytes: `text` says so
    text,        // `text` is the decoded text
    hex,         // `text` is hex lines (the content is binary, or an image that did not decode)
    image,       // `bitmap`
    unreadable,  // the entry could not be read: `note` says why
};

struct PreviewContent {
    PreviewKind kind = PreviewKind::empty;
    Classification detected;   // what the first bytes were taken for
    std::wstring text;         // for empty, text and hex: CRLF line ends, the truncation mark included
    // Why the content is not shown as it was taken for (an image that does not decode and is
    // shown as hex), or why it could not be read; empty otherwise.
    std::wstring note;
    OwnedBitmap bitmap;        // for image: top-down 32bpp premultiplied BGRA, for AlphaBlend
    SIZE bitmap_size{};
    SIZE image_size{};         // for image: the image's own size, before it was fitted to the box
    unsigned text_code_page = 0;    // for code-page text: the code page it was decoded from
    std::uint64_t entry_size = 0;
    std::uint64_t bytes_shown = 0;  // of the entry's bytes, those the text or hex lines cover
    bool truncated = false;         // bytes_shown < entry_size: the mark ends `text`
};

// The preview of an entry of `entry_size` bytes from `bytes`, its start (at most the probe's
// bytes are used for text and hex) or, for an image to be decoded, its whole. `name` is the
// entry's name (for its extension), `code_page` the Windows code page tried for text that is
// not UTF-8 or UTF-16 (0: the system's ANSI code page), `box` the room for an image in pixels
// (PreviewPane::image_box). Never throws; call it on any thread.
PreviewContent make_preview(std::span<const std::byte> bytes, std::uint64_t entry_size, std::wstring_view name,
                            unsigned code_page, SIZE box);

// Reads up to `into.size()` bytes of the entry from `offset` into `into`, setting `got` (short
// only at the entry's end). False when the read fails, with `why` set to a line for the user.
using PreviewReader =
    std::function<bool(std::uint64_t offset, std::span<std::byte> into, std::size_t& got, std::wstring& why)>;

// The same, reading through `read`: the first preview_probe_bytes, then for an image that is
// not longer than largest_previewed_image, the rest. A failed read gives PreviewKind::unreadable.
PreviewContent read_preview(const PreviewReader& read, std::uint64_t entry_size, std::wstring_view name,
                            unsigned code_page, SIZE box);

}  // namespace vondview
