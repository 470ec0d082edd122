// Decoding of list files with a byte order mark.
#include "app/list_file_text.h"

#include <cstdint>

#include "vondrel/walk.h"

namespace vondrel {

namespace {

// The UTF-8 mark is checked before the two UTF-16 marks; none of the three is a prefix of another,
// so the order decides nothing.
constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";
constexpr std::string_view kUtf16LittleEndianMark = "\xFF\xFE";
constexpr std::string_view kUtf16BigEndianMark = "\xFE\xFF";

// Writes one to four bytes, depending on the size of the code point; for example 0xE9 takes the
// two-byte branch and becomes 0xC3 (0xC0 | 0x03) then 0xA9 (0x80 | 0x29).
void append_utf8(std::string& out, uint32_t code_point)
{
    if (code_point < 0x80) {
        out += static_cast<char>(code_point);
    } else if (code_point < 0x800) {
        out += static_cast<char>(0xC0 | (code_point >> 6));
        out += static_cast<char>(0x80 | (code_point & 0x3F));
    } else if (code_point < 0x10000) {
        out += static_cast<char>(0xE0 | (code_point >> 12));
        out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code_point & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code_point >> 18));
        out += static_cast<char>(0x80 | ((code_point >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code_point & 0x3F));
    }
}

bool is_high_surrogate(uint32_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool is_low_surrogate(uint32_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// The UTF-16 `units` (after the mark) in UTF-8; false when they are cut short or a surrogate
// stands unpaired.
bool utf16_to_utf8(std::string_view units, bool big_endian, std::string& out)
{
    // An odd byte count leaves half a unit at the end, which counts as cut short.
    if (units.size() % 2 != 0)
        return false;
    // Big-endian puts the first byte high; bytes 0x41 0x00 read little-endian give 0x0041.
    auto unit_at = [&](size_t at) -> uint32_t {
        const auto first = static_cast<unsigned char>(units[at]);
        const auto second = static_cast<unsigned char>(units[at + 1]);
        return big_endian ? (uint32_t{first} << 8 | second) : (uint32_t{second} << 8 | first);
    };
    for (size_t at = 0; at < units.size(); at += 2) {
        uint32_t unit = unit_at(at);
        if (is_low_surrogate(unit))
            return false;
        if (is_high_surrogate(unit)) {
            // A high surrogate needs a low one in the next unit. For example, 0xD83D followed by
            // 0xDE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
            if (at + 2 >= units.size() || !is_low_surrogate(unit_at(at + 2)))
                return false;
            at += 2;
            unit = 0x10000 + ((unit - 0xD800) << 10) + (unit_at(at) - 0xDC00);
        }
        append_utf8(out, unit);
    }
    return true;
}

}  // namespace

bool list_file_text(std::string_view bytes, std::string& text, std::string& why)
{
    // Cleared first, so `text` is empty whenever the function returns false.
    text.clear();
    std::string utf8;
    if (bytes.starts_with(kUtf8Mark)) {
        utf8 = bytes.substr(kUtf8Mark.size());
    } else if (bytes.starts_with(kUtf16LittleEndianMark) || bytes.starts_with(kUtf16BigEndianMark)) {
        // The two mark bytes are dropped, and the byte order comes from whichever mark matched.
        if (!utf16_to_utf8(bytes.substr(2), bytes.starts_with(kUtf16BigEndianMark), utf8)) {
            why = "is not valid UTF-16";
            return false;
        }
    } else {
        // Without a mark, the bytes pass through unconverted.
        text = bytes;
        return true;
    }
    // Both marked paths meet here, converting the UTF-8 into argument text.
    text = api::utf8_as_argument_text(utf8);
    return true;
}

}  // namespace vondrel
