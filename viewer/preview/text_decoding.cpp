// Decoders for the text preview; the code page's goes through the system (MultiByteToWideChar),
// UTF-8 and UTF-16 through our own strict readers so that invalid bytes show the same everywhere.
#include "preview/text_decoding.h"

#include <windows.h>

#include <algorithm>
#include <climits>

#include "preview/utf8_steps.h"

namespace vondview {
namespace {

void append_code_point(std::wstring& text, char32_t c)
{
    if (c < 0x10000) {
        text.push_back(static_cast<wchar_t>(c));
        return;
    }
    c -= 0x10000;
    text.push_back(static_cast<wchar_t>(0xD800 + (c >> 10)));
    text.push_back(static_cast<wchar_t>(0xDC00 + (c & 0x3FF)));
}

bool is_high_surrogate(unsigned unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool is_low_surrogate(unsigned unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// The longest a character of a Windows multibyte code page runs (GB18030's four bytes).
constexpr std::size_t longest_code_page_character = 4;

bool convert(std::span<const std::byte> bytes, unsigned code_page, DWORD flags, std::wstring& text)
{
    if (bytes.empty()) {
        text.clear();
        return true;
    }
    if (bytes.size() > static_cast<std::size_t>(INT_MAX))
        return false;
    const auto* source = reinterpret_cast<const char*>(bytes.data());
    const int length = static_cast<int>(bytes.size());
    const int needed = MultiByteToWideChar(code_page, flags, source, length, nullptr, 0);
    if (needed <= 0)
        return false;
    text.assign(static_cast<std::size_t>(needed), L'\0');
    return MultiByteToWideChar(code_page, flags, source, length, text.data(), needed) == needed;
}

// Code pages that take no flags at all (MultiByteToWideChar's documented exceptions).
bool takes_no_flags(unsigned code_page)
{
    return code_page == 42 || (code_page >= 50220 && code_page <= 50229) || code_page == 52936 ||
           code_page == 54936 || (code_page >= 57002 && code_page <= 57011) || code_page == 65000;
}

}  // namespace

std::wstring wide_from_utf8(std::span<const std::byte> bytes, bool cut)
{
    std::wstring text;
    text.reserve(bytes.size());
    std::size_t at = 0;
    while (at < bytes.size()) {
        const Utf8Step step = utf8_step(bytes, at);
        if (step.runs_past_end && cut)
            break;
        if (step.valid)
            append_code_point(text, step.code_point);
        else
            text.push_back(replacement_character);
        at += step.length;
    }
    return text;
}

std::wstring wide_from_utf16(std::span<const std::byte> bytes, bool big_endian, bool cut)
{
    std::wstring text;
    const std::size_t units = bytes.size() / 2;
    text.reserve(units + 1);
    auto unit_at = [&](std::size_t index) {
        const auto first = static_cast<unsigned>(bytes[2 * index]);
        const auto second = static_cast<unsigned>(bytes[2 * index + 1]);
        return big_endian ? (first << 8 | second) : (second << 8 | first);
    };
    for (std::size_t i = 0; i < units; ++i) {
        const unsigned unit = unit_at(i);
        if (is_high_surrogate(unit)) {
            if (i + 1 == units && cut)
                return text;
            if (i + 1 < units && is_low_surrogate(unit_at(i + 1))) {
                text.push_back(static_cast<wchar_t>(unit));
                text.push_back(static_cast<wchar_t>(unit_at(i + 1)));
                ++i;
                continue;
            }
            text.push_back(replacement_character);
        } else if (is_low_surrogate(unit)) {
            text.push_back(replacement_character);
        } else {
            text.push_back(static_cast<wchar_t>(unit));
        }
    }
    if (bytes.size() % 2 != 0 && !cut)
        text.push_back(replacement_character);
    return text;
}

bool wide_from_code_page(std::span<const std::byte> bytes, unsigned code_page, bool cut, bool strict,
                         std::wstring& text)
{
    if (code_page != CP_ACP && !IsValidCodePage(code_page))
        return false;
    // Only with this flag does the system say that bytes are not text in the code page.
    const DWORD checking = takes_no_flags(code_page) ? 0 : MB_ERR_INVALID_CHARS;
    if (!cut)
        return convert(bytes, code_page, strict ? checking : 0, text);
    // A preview cut inside a character: up to a character's worth of bytes at the end is given
    // up before the bytes are held not to be text.
    const std::size_t most_dropped = std::min(longest_code_page_character, bytes.size());
    for (std::size_t dropped = 0; dropped <= most_dropped; ++dropped) {
        if (convert(bytes.first(bytes.size() - dropped), code_page, checking, text))
            return true;
    }
    return !strict && convert(bytes, code_page, 0, text);
}

std::wstring text_for_edit_control(std::wstring_view decoded)
{
    std::wstring text;
    text.reserve(decoded.size() + decoded.size() / 16);
    for (std::size_t i = 0; i < decoded.size(); ++i) {
        const wchar_t c = decoded[i];
        if (c == L'\r') {
            text += L"\r\n";
            if (i + 1 < decoded.size() && decoded[i + 1] == L'\n')
                ++i;
        } else if (c == L'\n') {
            text += L"\r\n";
        } else if (c == L'\t' || (c >= 0x20 && c != 0x7F)) {
            text.push_back(c);
        } else {
            text.push_back(replacement_character);
        }
    }
    return text;
}

std::wstring truncation_mark(std::uint64_t shown, std::uint64_t entry_size)
{
    return L"\r\n\r\n[The preview shows the first " + std::to_wstring(shown) + L" of " + std::to_wstring(entry_size) +
           L" bytes.]";
}

}  // namespace vondview
