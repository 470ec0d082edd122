// Strict UTF-8 steps (RFC 3629's table of well-formed byte sequences).
#include "preview/utf8_steps.h"

#include <cstdint>

namespace vondview {

Utf8Step utf8_step(std::span<const std::byte> bytes, std::size_t at)
{
    const auto lead = static_cast<std::uint8_t>(bytes[at]);
    Utf8Step step;
    if (lead < 0x80) {
        step.code_point = lead;
        step.valid = true;
        return step;
    }
    std::size_t length = 0;
    char32_t code_point = 0;
    // The second byte's range is narrower after some leads: that is what rules out overlong
    // forms, surrogates and code points past U+10FFFF.
    std::uint8_t second_low = 0x80;
    std::uint8_t second_high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        code_point = lead & 0x1Fu;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        code_point = lead & 0x0Fu;
        if (lead == 0xE0)
            second_low = 0xA0;
        if (lead == 0xED)
            second_high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        code_point = lead & 0x07u;
        if (lead == 0xF0)
            second_low = 0x90;
        if (lead == 0xF4)
            second_high = 0x8F;
    } else {
        return step;  // a continuation byte or a lead no character starts with
    }
    for (std::size_t i = 1; i < length; ++i) {
        if (at + i >= bytes.size()) {
            step.length = i;
            step.runs_past_end = true;
            return step;
        }
        const auto next = static_cast<std::uint8_t>(bytes[at + i]);
        const std::uint8_t low = i == 1 ? second_low : 0x80;
        const std::uint8_t high = i == 1 ? second_high : 0xBF;
        if (next < low || next > high) {
            step.length = i;
            return step;
        }
        code_point = code_point << 6 | (next & 0x3Fu);
    }
    step.code_point = code_point;
    step.length = length;
    step.valid = true;
    return step;
}

}  // namespace vondview
