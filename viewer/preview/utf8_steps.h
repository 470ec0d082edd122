// UTF-8 read one character at a time, strictly (no overlong forms, no surrogates, nothing past
// U+10FFFF), for both the classification and the decoding of text previews.
#pragma once

#include <cstddef>
#include <span>

namespace vondview {

struct Utf8Step {
    char32_t code_point = 0;
    // Bytes taken: the character's, or for an invalid sequence its longest valid-looking start
    // (at least one byte), which is then shown as one replacement character.
    std::size_t length = 1;
    bool valid = false;
    // The bytes end inside a sequence that was valid so far: a preview cut mid-character.
    bool runs_past_end = false;
};

// The character that starts at `at` (< bytes.size()).
Utf8Step utf8_step(std::span<const std::byte> bytes, std::size_t at);

// Whether a character counts against text: C0 controls other than tab, line ends, form feed and
// escape; DEL; the C1 controls.
inline bool is_unlikely_in_text(char32_t c)
{
    if (c < 0x20)
        return c != U'\t' && c != U'\n' && c != U'\r' && c != U'\f' && c != 0x1B;
    return c == 0x7F || (c >= 0x80 && c <= 0x9F);
}

}  // namespace vondview
