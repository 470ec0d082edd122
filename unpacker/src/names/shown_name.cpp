// Escaping of printed names.
#include "names/shown_name.h"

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

}  // namespace

void copy_escaping_control_bytes(std::string_view text, char* out, size_t room)
{
    if (room == 0)
        return;
    size_t used = 0;
    for (char c : text) {
        ShownByte shown = shown_byte(c, false);
        // An escape is never cut in half.
        if (used + shown.length >= room)
            break;
        for (size_t i = 0; i < shown.length; ++i)
            out[used++] = shown.text[i];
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
    bool plain = true;
    for (char c : bytes)
        plain = plain && shown_byte(c, !only_control_bytes).length == 1;
    // Most names have nothing to escape and are shown as they are.
    if (plain)
        return bytes;
    shown_.clear();
    for (char c : bytes) {
        ShownByte shown = shown_byte(c, !only_control_bytes);
        shown_.append(shown.text, shown.length);
    }
    return shown_;
}

}  // namespace vondrel
