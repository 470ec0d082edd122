// Conversions with the Win32 code page calls; numbers formatted as the list shows them.
#include "wide_text.h"

#include <windows.h>

#include <iterator>

#include "vondrel/walk.h"

namespace vondview {

std::wstring wide_from_utf8(std::string_view text)
{
    // The empty case returns early because the conversion call fails when given zero input bytes.
    if (text.empty())
        return {};
    const int size = static_cast<int>(text.size());
    // The first call passes no buffer and only measures the output; invalid UTF-8 is not flagged
    // here, so it is replaced rather than failing. If the call fails, the string stays empty and
    // the second call writes nothing.
    const int needed = MultiByteToWideChar(CP_UTF8, 0, text.data(), size, nullptr, 0);
    std::wstring wide(static_cast<size_t>(needed > 0 ? needed : 0), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), size, wide.data(), needed);
    return wide;
}

std::string utf8_from_wide(std::wstring_view text)
{
    if (text.empty())
        return {};
    const int size = static_cast<int>(text.size());
    // Same two-pass shape as wide_from_utf8: measure first, then convert into a string of exactly
    // that size.
    const int needed = WideCharToMultiByte(CP_UTF8, 0, text.data(), size, nullptr, 0, nullptr, nullptr);
    std::string utf8(static_cast<size_t>(needed > 0 ? needed : 0), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), size, utf8.data(), needed, nullptr, nullptr);
    return utf8;
}

bool splits_here(std::string_view name, size_t at, bool names_in_utf8, size_t& character_length)
{
    character_length = 1;
    const auto byte = static_cast<unsigned char>(name[at]);
    // In the system code page, a lead byte with a byte after it takes two bytes. The pair is
    // skipped whole, so a trailing byte equal to a slash or backslash never splits the name. A
    // lead byte that is the name's last byte counts as one byte.
    if (!names_in_utf8 && at + 1 < name.size() && IsDBCSLeadByteEx(CP_ACP, byte)) {
        character_length = 2;
        return false;
    }
    return byte == '\\' || byte == '/';
}

bool real_levels(std::string_view name, bool names_in_utf8, std::vector<std::wstring>& levels)
{
    levels.clear();
    bool readable = true;
    for_each_level(name, names_in_utf8, [&](std::string_view level) {
        const UINT code_page = names_in_utf8 ? CP_UTF8 : CP_ACP;
        const int size = static_cast<int>(level.size());
        // MB_ERR_INVALID_CHARS makes the measuring call return 0 on any invalid sequence. That
        // level is skipped, but the walk goes on. The vector can then hold the readable levels
        // only, so callers must check the result.
        const int needed = MultiByteToWideChar(code_page, MB_ERR_INVALID_CHARS, level.data(), size, nullptr, 0);
        if (needed <= 0) {
            readable = false;
            return;
        }
        std::wstring wide(static_cast<size_t>(needed), L'\0');
        MultiByteToWideChar(code_page, MB_ERR_INVALID_CHARS, level.data(), size, wide.data(), needed);
        levels.push_back(std::move(wide));
    });
    return readable;
}

std::wstring shown_level(std::string_view level, bool is_text, bool names_in_utf8)
{
    vondrel::api::ShownName shown;
    const vondrel::api::WalkName name{level, level, is_text};
    const std::string_view text = shown.of(name);
    const UINT code_page = names_in_utf8 ? CP_UTF8 : CP_ACP;
    const int size = static_cast<int>(text.size());
    // Read strictly, as in real_levels. If the text does not convert, the fallback below is used
    // instead.
    const int needed = MultiByteToWideChar(code_page, MB_ERR_INVALID_CHARS, text.data(), size, nullptr, 0);
    if (needed > 0) {
        std::wstring wide(static_cast<size_t>(needed), L'\0');
        MultiByteToWideChar(code_page, MB_ERR_INVALID_CHARS, text.data(), size, wide.data(), needed);
        return wide;
    }
    // The fallback escapes every byte of 0x80 or above, including those that would be valid on
    // their own, and keeps ASCII bytes as they are. Example: 0xE9 gives 14 then 9, which is
    // "\xE9".
    std::wstring escaped;
    for (char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x80) {
            escaped += static_cast<wchar_t>(byte);
        } else {
            static const wchar_t kDigits[] = L"0123456789ABCDEF";
            escaped += L"\\x";
            escaped += kDigits[byte >> 4];
            escaped += kDigits[byte & 0xF];
        }
    }
    return escaped;
}

std::wstring grouped_number(uint64_t value)
{
    std::wstring digits = std::to_wstring(value);
    // Commas go in from the right, three digits at a time. Example "1234567": a comma at 4 gives
    // "1234,567", then at 1 gives "1,234,567". The loop stops once the remaining position is 3 or
    // less.
    for (size_t at = digits.size(); at > 3; at -= 3)
        digits.insert(at - 3, 1, L',');
    return digits;
}

// One decimal, as "12.3".
std::wstring one_decimal(double value)
{
    // Rounds to the nearest tenth by adding half and truncating. Example: 12.36 becomes 124.1,
    // then 124, which prints as "12.4".
    const auto tenths = static_cast<uint64_t>(value * 10 + 0.5);
    return std::to_wstring(tenths / 10) + L"." + std::to_wstring(tenths % 10);
}

std::wstring short_size(uint64_t bytes)
{
    static const wchar_t* const units[] = {L"B", L"KB", L"MB", L"GB", L"TB"};
    double value = static_cast<double>(bytes);
    size_t unit = 0;
    // The value is divided by 1024 until it is below 1024 or the unit is TB. Example 1234567:
    // 1205.6 KB, then 1.18 MB, which prints as "1.2 MB".
    while (value >= 1024 && unit + 1 < std::size(units)) {
        value /= 1024;
        ++unit;
    }
    // Plain bytes print as an exact integer, with no decimal.
    if (unit == 0)
        return std::to_wstring(bytes) + L" B";
    return one_decimal(value) + L" " + units[unit];
}

std::wstring ratio_text(uint64_t size, uint64_t stored)
{
    if (size == 0)
        return L"-";
    // Example: size 200 with 50 stored gives 25.0, which rounds to "25%".
    const double percent = 100.0 * static_cast<double>(stored) / static_cast<double>(size);
    return std::to_wstring(static_cast<uint64_t>(percent + 0.5)) + L"%";
}

}  // namespace vondview
