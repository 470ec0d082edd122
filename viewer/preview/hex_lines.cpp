// Hex view lines, written by hand rather than through a formatted print per byte: a 16 KiB
// prefix is a thousand lines, made each time an entry is selected.
#include "preview/hex_lines.h"

namespace vondview {
namespace {

constexpr wchar_t hex_digits[] = L"0123456789ABCDEF";
// The offset's digits: eight, or as many as the last offset needs.
constexpr int least_offset_digits = 8;

void append_offset(std::wstring& line, std::uint64_t offset, int digits)
{
    for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4)
        line.push_back(hex_digits[(offset >> shift) & 0xF]);
}

}  // namespace

std::wstring hex_lines(std::span<const std::byte> bytes, std::uint64_t first_offset)
{
    std::wstring text;
    if (bytes.empty())
        return text;
    const std::uint64_t last_offset = first_offset + bytes.size() - 1;
    int digits = least_offset_digits;
    while (digits < 16 && (last_offset >> (digits * 4)) != 0)
        ++digits;
    const std::size_t line_length = static_cast<std::size_t>(digits) + 2 + hex_bytes_per_line * 3 + 1 + 2 +
                                    hex_bytes_per_line + 1 + 2;
    text.reserve((bytes.size() / hex_bytes_per_line + 1) * line_length);
    for (std::size_t line_start = 0; line_start < bytes.size(); line_start += hex_bytes_per_line) {
        append_offset(text, first_offset + line_start, digits);
        text += L"  ";
        for (std::size_t i = 0; i < hex_bytes_per_line; ++i) {
            if (i == hex_bytes_per_line / 2)
                text.push_back(L' ');
            if (line_start + i < bytes.size()) {
                const auto value = static_cast<unsigned>(bytes[line_start + i]);
                text.push_back(hex_digits[value >> 4]);
                text.push_back(hex_digits[value & 0xF]);
                text.push_back(L' ');
            } else {
                text += L"   ";
            }
        }
        text += L" |";
        for (std::size_t i = 0; i < hex_bytes_per_line && line_start + i < bytes.size(); ++i) {
            const auto value = static_cast<unsigned>(bytes[line_start + i]);
            text.push_back(value >= 0x20 && value < 0x7F ? static_cast<wchar_t>(value) : L'.');
        }
        text += L"|\r\n";
    }
    return text;
}

}  // namespace vondview
