// What an entry's content is taken for, from its first bytes and its name: an image the system
// may decode, text in one of the encodings the preview reads, or bytes shown as hex.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace vondview {

enum class ContentClass {
    empty,           // the entry holds no bytes
    image,           // one of the image formats below, by its signature
    utf8_text,       // valid UTF-8 (plain ASCII among it), few control characters
    utf16le_text,    // by its byte order mark, or by the zero bytes of mostly-Latin text
    utf16be_text,
    code_page_text,  // text in the code page the caller chose
    binary,          // none of the above: shown as hex lines
};

enum class ImageFormat { none, png, jpeg, bmp, gif, tiff, dds };

struct Classification {
    ContentClass content = ContentClass::binary;
    ImageFormat image = ImageFormat::none;
    std::size_t byte_order_mark = 0;  // bytes of a byte order mark the text starts with
};

// Classifies `first`, the start of an entry of `entry_size` bytes (the whole entry when the two
// agree; a sequence cut at the end of a shorter `first` is then not held against it). `name`
// is the entry's name, for its extension; `code_page` is a Windows code page id (0 for the
// system's ANSI code page) tried when the bytes are not UTF-8 or UTF-16.
Classification classify_content(std::span<const std::byte> first, std::uint64_t entry_size, std::wstring_view name,
                                unsigned code_page);

// The image format whose signature `first` starts with; none when no signature matches.
ImageFormat image_signature(std::span<const std::byte> first);

// Whether the name's extension (in any case) is one that text files carry; such a name lets
// more control characters pass before its content is taken for binary.
bool has_text_extension(std::wstring_view name);

// Text of the format for a message ("PNG").
const wchar_t* image_format_name(ImageFormat format);

}  // namespace vondview
