// Escaping of printed names.
#include "names/shown_name.h"

#include "names/entry_name.h"

namespace vondrel {

namespace {

bool is_control_byte(unsigned char c) { return c < 0x20 || c == 0x7F; }

const char kHex[] = "0123456789ABCDEF";

}  // namespace

void copy_escaping_control_bytes(std::string_view text, char* out, size_t room)
{
    if (room == 0)
        return;
    size_t used = 0;
    for (char c : text) {
        unsigned char byte = static_cast<unsigned char>(c);
        size_t needed = is_control_byte(byte) ? 4 : 1;
        if (used + needed >= room)
            break;
        if (needed == 4) {
            out[used++] = '\\';
            out[used++] = 'x';
            out[used++] = kHex[byte >> 4];
            out[used++] = kHex[byte & 0xF];
        } else {
            out[used++] = c;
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
    bool plain = true;
    for (char c : bytes) {
        unsigned char byte = static_cast<unsigned char>(c);
        plain = plain && !is_control_byte(byte) && (only_control_bytes || byte < 0x80);
    }
    // Most names have nothing to escape and are shown as they are.
    if (plain)
        return bytes;
    shown_.clear();
    for (char c : bytes) {
        unsigned char byte = static_cast<unsigned char>(c);
        if (is_control_byte(byte) || (!only_control_bytes && byte >= 0x80)) {
            shown_ += "\\x";
            shown_ += kHex[byte >> 4];
            shown_ += kHex[byte & 0xF];
        } else {
            shown_ += c;
        }
    }
    return shown_;
}

}  // namespace vondrel
