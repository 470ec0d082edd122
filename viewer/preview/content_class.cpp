// Classification of an entry's first bytes: image signatures, byte order marks, then the text
// encodings from the strictest test to the loosest, and binary when none holds.
#include "preview/content_class.h"

#include <windows.h>

#include <array>
#include <cwctype>
#include <optional>
#include <string>

#include "preview/byte_reading.h"
#include "preview/text_decoding.h"
#include "preview/utf8_steps.h"

namespace vondview {
namespace {

// Text may hold this share of control characters (1 in N) before it is taken for binary; a text
// extension allows more (a log with escape sequences, a file with form feeds).
constexpr std::size_t controls_one_in = 50;
constexpr std::size_t controls_one_in_by_extension = 10;
// UTF-16 without a byte order mark: at least 2 in 5 code units of mostly-Latin text have a zero
// high byte, and hardly any (1 in 10 at most) a zero low byte.
constexpr std::size_t zero_high_bytes_in_five = 2;
constexpr std::size_t zero_low_bytes_one_in = 10;

bool starts_with(std::span<const std::byte> bytes, std::initializer_list<unsigned> signature)
{
    if (bytes.size() < signature.size())
        return false;
    std::size_t at = 0;
    for (unsigned value : signature) {
        if (static_cast<unsigned>(bytes[at++]) != value)
            return false;
    }
    return true;
}

struct TextCount {
    std::size_t characters = 0;
    std::size_t unlikely = 0;
    bool has_nul = false;
    bool valid = true;
};

bool reads_as_text(const TextCount& count, bool text_extension)
{
    if (!count.valid || count.has_nul)
        return false;
    const std::size_t one_in = text_extension ? controls_one_in_by_extension : controls_one_in;
    return count.unlikely * one_in <= count.characters;
}

TextCount count_utf8(std::span<const std::byte> bytes, bool cut)
{
    TextCount count;
    std::size_t at = 0;
    while (at < bytes.size()) {
        const Utf8Step step = utf8_step(bytes, at);
        if (step.runs_past_end && cut)
            break;
        if (!step.valid) {
            count.valid = false;
            return count;
        }
        ++count.characters;
        count.has_nul = count.has_nul || step.code_point == 0;
        count.unlikely += is_unlikely_in_text(step.code_point) ? 1 : 0;
        at += step.length;
    }
    return count;
}

TextCount count_wide(std::wstring_view text)
{
    TextCount count;
    for (wchar_t c : text) {
        ++count.characters;
        count.has_nul = count.has_nul || c == 0;
        count.valid = count.valid && c != replacement_character;
        count.unlikely += is_unlikely_in_text(static_cast<char32_t>(c)) ? 1 : 0;
    }
    return count;
}

// The byte order of UTF-16 text without a mark, from where its zero bytes fall; none when the
// bytes do not look like UTF-16 at all.
std::optional<bool> utf16_big_endian_by_zeros(std::span<const std::byte> bytes)
{
    const std::size_t units = bytes.size() / 2;
    if (units == 0)
        return std::nullopt;
    std::size_t zero_even = 0;
    std::size_t zero_odd = 0;
    for (std::size_t i = 0; i < units; ++i) {
        zero_even += bytes[2 * i] == std::byte{0} ? 1 : 0;
        zero_odd += bytes[2 * i + 1] == std::byte{0} ? 1 : 0;
    }
    auto looks_like = [units](std::size_t zero_high, std::size_t zero_low) {
        return zero_high * 5 >= units * zero_high_bytes_in_five && zero_low * zero_low_bytes_one_in <= units;
    };
    if (looks_like(zero_odd, zero_even))
        return false;
    if (looks_like(zero_even, zero_odd))
        return true;
    return std::nullopt;
}

// The code page the caller's choice stands for, or 0 when it is one the steps before cover.
unsigned code_page_to_try(unsigned code_page)
{
    const unsigned actual = code_page == CP_ACP ? GetACP() : code_page;
    if (actual == CP_UTF8 || actual == 1200 || actual == 1201 || actual == 12000 || actual == 12001)
        return 0;
    return actual;
}

std::wstring lower_extension(std::wstring_view name)
{
    const std::size_t dot = name.find_last_of(L'.');
    const std::size_t separator = name.find_last_of(L"\\/");
    if (dot == std::wstring_view::npos || (separator != std::wstring_view::npos && dot < separator))
        return {};
    std::wstring extension(name.substr(dot + 1));
    for (wchar_t& c : extension)
        c = static_cast<wchar_t>(std::towlower(c));
    return extension;
}

}  // namespace

ImageFormat image_signature(std::span<const std::byte> first)
{
    if (starts_with(first, {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A}))
        return ImageFormat::png;
    if (starts_with(first, {0xFF, 0xD8, 0xFF}))
        return ImageFormat::jpeg;
    if (starts_with(first, {'G', 'I', 'F', '8', '7', 'a'}) || starts_with(first, {'G', 'I', 'F', '8', '9', 'a'}))
        return ImageFormat::gif;
    if (starts_with(first, {'I', 'I', 0x2A, 0x00}) || starts_with(first, {'M', 'M', 0x00, 0x2A}))
        return ImageFormat::tiff;
    // "DDS " and the header's own size field, always 124.
    if (starts_with(first, {'D', 'D', 'S', ' '}) && le32_at(first, 4) == 124u)
        return ImageFormat::dds;
    // "BM" alone starts plenty of text; the size of the header after the file header tells.
    if (starts_with(first, {'B', 'M'})) {
        const auto info_size = le32_at(first, 14);
        constexpr std::array<std::uint32_t, 8> info_sizes{12, 16, 40, 52, 56, 64, 108, 124};
        for (std::uint32_t size : info_sizes) {
            if (info_size == size)
                return ImageFormat::bmp;
        }
    }
    return ImageFormat::none;
}

bool has_text_extension(std::wstring_view name)
{
    static constexpr std::wstring_view extensions[] = {
        L"txt", L"text", L"ini", L"cfg", L"conf", L"inf", L"log", L"csv", L"tsv", L"xml", L"json", L"yml",
        L"yaml", L"htm", L"html", L"css", L"js", L"lua", L"md", L"lst", L"bat", L"cmd", L"sh", L"py",
        L"c", L"h", L"cpp", L"hpp", L"hlsl", L"glsl", L"fx", L"srt"};
    const std::wstring extension = lower_extension(name);
    for (std::wstring_view known : extensions) {
        if (extension == known)
            return true;
    }
    return false;
}

const wchar_t* image_format_name(ImageFormat format)
{
    switch (format) {
    case ImageFormat::png: return L"PNG";
    case ImageFormat::jpeg: return L"JPEG";
    case ImageFormat::bmp: return L"BMP";
    case ImageFormat::gif: return L"GIF";
    case ImageFormat::tiff: return L"TIFF";
    case ImageFormat::dds: return L"DDS";
    case ImageFormat::none: break;
    }
    return L"image";
}

Classification classify_content(std::span<const std::byte> first, std::uint64_t entry_size, std::wstring_view name,
                                unsigned code_page)
{
    Classification result;
    if (entry_size == 0) {
        result.content = ContentClass::empty;
        return result;
    }
    const bool cut = entry_size > first.size();
    result.image = image_signature(first);
    if (result.image != ImageFormat::none) {
        result.content = ContentClass::image;
        return result;
    }
    if (starts_with(first, {0xEF, 0xBB, 0xBF})) {
        result.content = ContentClass::utf8_text;
        result.byte_order_mark = 3;
        return result;
    }
    if (starts_with(first, {0xFF, 0xFE})) {
        result.content = ContentClass::utf16le_text;
        result.byte_order_mark = 2;
        return result;
    }
    if (starts_with(first, {0xFE, 0xFF})) {
        result.content = ContentClass::utf16be_text;
        result.byte_order_mark = 2;
        return result;
    }
    const bool text_extension = has_text_extension(name);
    if (const auto big_endian = utf16_big_endian_by_zeros(first)) {
        const bool whole_units = cut || first.size() % 2 == 0;
        if (whole_units && reads_as_text(count_wide(wide_from_utf16(first, *big_endian, cut)), text_extension)) {
            result.content = *big_endian ? ContentClass::utf16be_text : ContentClass::utf16le_text;
            return result;
        }
    }
    if (reads_as_text(count_utf8(first, cut), text_extension)) {
        result.content = ContentClass::utf8_text;
        return result;
    }
    if (const unsigned tried = code_page_to_try(code_page)) {
        std::wstring text;
        if (wide_from_code_page(first, tried, cut, true, text) && reads_as_text(count_wide(text), text_extension)) {
            result.content = ContentClass::code_page_text;
            return result;
        }
    }
    result.content = ContentClass::binary;
    return result;
}

}  // namespace vondview
