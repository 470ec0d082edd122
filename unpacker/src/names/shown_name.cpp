// Escaping of printed names.
#include "names/shown_name.h"

#include <algorithm>

#include "host/host_names.h"
#include "names/entry_name.h"

namespace vondrel {

namespace {

const char kHex[] = "0123456789ABCDEF";

// How one byte is printed: as itself, or as \xNN when it is a control byte (0x00-0x1F, 0x7F) or,
// with `escape_high_bytes`, any byte from 0x80 up.
struct ShownByte {
    char text[4];
    size_t length;
};

ShownByte shown_byte(char c, bool escape_high_bytes)
{
    unsigned char byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte != 0x7F && (byte < 0x80 || !escape_high_bytes))
        return {{c}, 1};
    return {{'\\', 'x', kHex[byte >> 4], kHex[byte & 0xF]}, 4};
}

// Length of the UTF-8 bidirectional formatting character at `at` (U+061C, U+200E, U+200F,
// U+202A-U+202E, U+2066-U+2069) or C1 control character (U+0080-U+009F), or 0. A bidirectional
// control reorders what follows it on the screen, so that a listing could show another name than
// the one on disk.
size_t utf8_control_length(std::string_view text, size_t at)
{
    auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
    if (at + 1 < text.size() && byte(at) == 0xD8 && byte(at + 1) == 0x9C)
        return 2;
    // The C1 controls (U+0080-U+009F) drive a terminal as the bytes below 0x20 do: U+009B opens
    // an escape sequence.
    if (at + 1 < text.size() && byte(at) == 0xC2 && byte(at + 1) >= 0x80 && byte(at + 1) <= 0x9F)
        return 2;
    if (at + 2 >= text.size() || byte(at) != 0xE2)
        return 0;
    const unsigned second = byte(at + 1);
    const unsigned third = byte(at + 2);
    if (second == 0x80 && (third == 0x8E || third == 0x8F || (third >= 0xAA && third <= 0xAE)))
        return 3;
    if (second == 0x81 && third >= 0xA6 && third <= 0xA9)
        return 3;
    return 0;
}

// How many bytes from `at` on are escaped byte by byte: a control byte, a bidirectional or C1
// control in UTF-8 text, or with `escape_high_bytes` any byte from 0x80 up. 0 when the byte shows as itself.
size_t escaped_run(std::string_view text, size_t at, bool escape_high_bytes, bool utf8)
{
    if (shown_byte(text[at], escape_high_bytes).length != 1)
        return 1;
    return utf8 ? utf8_control_length(text, at) : 0;
}

}  // namespace

void copy_escaping_control_bytes(std::string_view text, char* out, size_t room)
{
    if (room == 0)
        return;
    const bool utf8 = entry_names_are_utf8();
    size_t used = 0;
    for (size_t at = 0; at < text.size();) {
        // An escape, and a run of escapes for one character, is never cut in half.
        size_t run = std::max<size_t>(escaped_run(text, at, false, utf8), 1);
        size_t length = 0;
        for (size_t i = at; i < at + run; ++i)
            length += shown_byte(text[i], run > 1).length;
        if (used + length >= room)
            break;
        for (size_t end = at + run; at < end; ++at) {
            ShownByte shown = shown_byte(text[at], run > 1);
            for (size_t i = 0; i < shown.length; ++i)
                out[used++] = shown.text[i];
        }
    }
    out[used] = '\0';
}

std::string_view ShownName::of(const EntryName& name)
{
    return name.is_text ? escaped(name.text, true) : escaped(name.raw, false);
}

std::string_view ShownName::of(std::string_view text) { return escaped(text, true); }

std::string_view ShownName::escaped(std::string_view bytes, bool only_control_bytes)
{
    // Bidirectional controls are known only in UTF-8; in a double-byte code page their bytes may
    // be part of another character.
    const bool utf8 = only_control_bytes && entry_names_are_utf8();
    bool plain = true;
    for (size_t at = 0; at < bytes.size() && plain; ++at)
        plain = escaped_run(bytes, at, !only_control_bytes, utf8) == 0;
    // Most names have nothing to escape and are shown as they are.
    if (plain)
        return bytes;
    shown_.clear();
    for (size_t at = 0; at < bytes.size();) {
        size_t run = std::max<size_t>(escaped_run(bytes, at, !only_control_bytes, utf8), 1);
        for (size_t end = at + run; at < end; ++at) {
            ShownByte shown = shown_byte(bytes[at], run > 1 || !only_control_bytes);
            shown_.append(shown.text, shown.length);
        }
    }
    return shown_;
}

}  // namespace vondrel
