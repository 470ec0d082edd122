// Makes a preview: classify, then decode as text, draw hex lines, or decode the image (falling
// back on hex lines with the reason when it does not decode).
#include "preview/preview.h"

#include <algorithm>
#include <new>
#include <vector>

#include "preview/hex_lines.h"
#include "preview/image_decoding.h"
#include "preview/text_decoding.h"

namespace vondview {
namespace {

// Skips the byte order mark the classification found, then decodes by content class. `cut` tells
// each decoder that the entry goes on past these bytes, so a character split at the end is dropped
// rather than shown as a replacement.
std::wstring decoded_text(std::span<const std::byte> bytes, const Classification& detected, bool cut,
                          unsigned code_page)
{
    // std::min keeps subspan in range when fewer bytes were read than the mark's length. For
    // example, a 3-byte mark with 2 bytes read gives an empty body.
    const auto body = bytes.subspan(std::min(detected.byte_order_mark, bytes.size()));
    switch (detected.content) {
    case ContentClass::utf8_text: return wide_from_utf8(body, cut);
    case ContentClass::utf16le_text: return wide_from_utf16(body, false, cut);
    case ContentClass::utf16be_text: return wide_from_utf16(body, true, cut);
    case ContentClass::code_page_text: {
        std::wstring text;
        // Not strict: when the checked conversion fails, it falls back on an unchecked one. The
        // result is ignored, so an invalid code page leaves `text` empty.
        wide_from_code_page(body, code_page, cut, false, text);
        return text;
    }
    // The remaining classes (empty, image, binary) are handled in make_preview before text is
    // tried, so they get an empty string here.
    default: return {};
    }
}

void show_text(PreviewContent& preview, std::span<const std::byte> bytes, unsigned code_page)
{
    // Text covers at most the probe. A 100000-byte entry shows 65536 bytes with `cut` true, and
    // close_with_mark later appends the truncation mark.
    const auto shown = bytes.first(std::min(bytes.size(), preview_probe_bytes));
    const bool cut = preview.entry_size > shown.size();
    preview.kind = PreviewKind::text;
    if (preview.detected.content == ContentClass::code_page_text)
        preview.text_code_page = code_page == CP_ACP ? GetACP() : code_page;
    preview.text = text_for_edit_control(decoded_text(shown, preview.detected, cut, code_page));
    preview.bytes_shown = shown.size();
}

void show_hex(PreviewContent& preview, std::span<const std::byte> bytes)
{
    // Only the first 16 KiB become hex lines, even when show_image falls back with an image's
    // whole bytes. A 40000-byte binary shows 16384 bytes and is marked as truncated.
    const auto shown = bytes.first(std::min(bytes.size(), preview_hex_bytes));
    preview.kind = PreviewKind::hex;
    preview.text = hex_lines(shown);
    preview.bytes_shown = shown.size();
}

// Relies on bytes_shown having been set by show_text or show_hex.
void close_with_mark(PreviewContent& preview)
{
    preview.truncated = preview.bytes_shown < preview.entry_size;
    if (preview.truncated)
        preview.text += truncation_mark(preview.bytes_shown, preview.entry_size);
}

void show_image(PreviewContent& preview, std::span<const std::byte> bytes, SIZE box)
{
    const wchar_t* format = image_format_name(preview.detected.image);
    // The size limit is checked first, then whether every byte is present, then the decode. Each
    // failure sets `note` and falls back on hex, so kind becomes hex.
    if (preview.entry_size > largest_previewed_image) {
        preview.note = std::wstring(L"This ") + format + L" image is not shown: it is larger than " +
                       std::to_wstring(largest_previewed_image >> 20) + L" MiB.";
        show_hex(preview, bytes);
        return;
    }
    // make_preview has already clipped `bytes` to entry_size, so a shorter span means the rest was
    // not read, for example when make_preview was handed only the probe.
    if (bytes.size() < preview.entry_size) {
        preview.note = std::wstring(L"This ") + format + L" image is not shown: only its first " +
                       std::to_wstring(bytes.size()) + L" bytes were read.";
        show_hex(preview, bytes);
        return;
    }
    DecodedImage decoded = decode_image(bytes, preview.detected.image, box);
    if (!decoded.bitmap) {
        preview.note = std::wstring(L"This ") + format + L" image is not shown: " + decoded.failure + L".";
        show_hex(preview, bytes);
        return;
    }
    preview.kind = PreviewKind::image;
    preview.bitmap = std::move(decoded.bitmap);
    preview.bitmap_size = decoded.shown_size;
    preview.image_size = decoded.image_size;
    // The whole entry was decoded. No mark is added, and `truncated` stays false.
    preview.bytes_shown = preview.entry_size;
}

PreviewContent unreadable(std::uint64_t entry_size, std::wstring why)
{
    PreviewContent preview;
    preview.kind = PreviewKind::unreadable;
    preview.entry_size = entry_size;
    preview.note = std::move(why);
    return preview;
}

// Fills `into` from `offset` through the reader; false (with `why`, empty when the reader gave
// none) on a failed read or a reader that claims more bytes than it was given room for.
bool read_fully(const PreviewReader& read, std::uint64_t offset, std::span<std::byte> into, std::size_t& got,
                std::wstring& why)
{
    // `got` is reset so a failed call never reports a stale count.
    got = 0;
    while (got < into.size()) {
        std::size_t this_time = 0;
        if (!read(offset + got, into.subspan(got), this_time, why))
            return false;
        // A zero count means the entry ended. The loop stops with `got` short and still returns
        // true: asking for 65536 and getting 40000 then 0 gives got == 40000.
        if (this_time == 0)
            break;
        // A count past what was asked names bytes that were never written.
        if (this_time > into.size() - got) {
            // `why` is cleared so the caller shows its generic message rather than a reader's text
            // for a read that claimed success.
            why.clear();
            return false;
        }
        got += this_time;
    }
    return true;
}

}  // namespace

PreviewContent make_preview(std::span<const std::byte> bytes, std::uint64_t entry_size, std::wstring_view name,
                            unsigned code_page, SIZE box)
{
    try {
        PreviewContent preview;
        preview.entry_size = entry_size;
        // Bytes past entry_size are ignored, so a caller's larger buffer never leaks into the
        // text, the hex or the decode.
        bytes = bytes.first(static_cast<std::size_t>(std::min<std::uint64_t>(bytes.size(), entry_size)));
        const auto probe = bytes.first(std::min(bytes.size(), preview_probe_bytes));
        // Classification sees only the probe, even when the whole image is present.
        preview.detected = classify_content(probe, entry_size, name, code_page);
        switch (preview.detected.content) {
        case ContentClass::empty:
            preview.kind = PreviewKind::empty;
            preview.text = L"(This entry is empty.)";
            return preview;
        case ContentClass::image:
            show_image(preview, bytes, box);
            break;
        case ContentClass::binary:
            show_hex(preview, bytes);
            break;
        default:
            show_text(preview, bytes, code_page);
            break;
        }
        // A decoded image covers the whole entry. The hex fallbacks of show_image have kind hex
        // and do get the mark.
        if (preview.kind != PreviewKind::image)
            close_with_mark(preview);
        return preview;
    } catch (const std::bad_alloc&) {
        return unreadable(entry_size, L"There is not enough memory for the preview.");
    }
}

PreviewContent read_preview(const PreviewReader& read, std::uint64_t entry_size, std::wstring_view name,
                            unsigned code_page, SIZE box)
{
    try {
        // An empty entry gives an empty vector, and read_fully returns at once with got == 0.
        std::vector<std::byte> bytes(static_cast<std::size_t>(std::min<std::uint64_t>(entry_size, preview_probe_bytes)));
        std::size_t got = 0;
        std::wstring why;
        if (!read_fully(read, 0, bytes, got, why))
            return unreadable(entry_size, why.empty() ? L"The entry could not be read." : why);
        bytes.resize(got);
        // The rest is read only when more remains, the entry is within the image limit, and its
        // first bytes carry an image signature. A 5 MiB PNG is read as 64 KiB, then the remaining
        // bytes from offset `got`.
        const bool whole_image_wanted = got < entry_size && entry_size <= largest_previewed_image &&
                                        image_signature(bytes) != ImageFormat::none;
        if (whole_image_wanted) {
            bytes.resize(static_cast<std::size_t>(entry_size));
            std::size_t rest = 0;
            if (!read_fully(read, got, std::span(bytes).subspan(got), rest, why))
                return unreadable(entry_size, why.empty() ? L"The entry could not be read." : why);
            // A reader that ends early leaves the vector short. show_image then sees fewer bytes
            // than entry_size and says how many were read.
            bytes.resize(got + rest);
        }
        return make_preview(bytes, entry_size, name, code_page, box);
    } catch (const std::bad_alloc&) {
        return unreadable(entry_size, L"There is not enough memory for the preview.");
    }
}

}  // namespace vondview
