// The preview reads only the range it shows (Package::read_range inflates only the blocks it covers).
#include "preview_pane.h"

#include "viewer_texts.h"
#include "vondview_resource_ids.h"
#include "wide_text.h"

namespace vondview {
namespace {

// At most this many bytes are read from the start of an entry for the preview.
constexpr size_t kPreviewBytes = 16 * 1024;
// Hex lines stop after this many bytes (256 lines of 16), even when more were read.
constexpr size_t kHexBytes = 4 * 1024;

// Any character below 0x20 other than CR, LF and tab makes the preview fall back to hex.
bool reads_as_text(const std::wstring& text)
{
    for (wchar_t c : text)
        if (c < 0x20 && c != L'\r' && c != L'\n' && c != L'\t')
            return false;
    return true;
}

// Valid UTF-8 up to a character cut off at the end of what was read.
bool decode_utf8(const std::vector<uint8_t>& bytes, std::wstring& out)
{
    size_t end = bytes.size();
    size_t back = 0;
    // Counts up to three continuation bytes (10xxxxxx) at the end; if the byte before them is a
    // lead byte (11xxxxxx), it and they are dropped, so a character split by the read limit does
    // not fail MB_ERR_INVALID_CHARS.
    while (back < 3 && back < end && (bytes[end - 1 - back] & 0xC0) == 0x80)
        ++back;
    if (back < end && (bytes[end - 1 - back] & 0xC0) == 0xC0)
        end -= back + 1;  // a lead byte whose character was cut
    const char* data = reinterpret_cast<const char*>(bytes.data());
    // Skips a UTF-8 byte order mark, only when at least three bytes remain.
    size_t start = end >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF ? 3 : 0;
    // Nothing left to decode once a cut character or the mark is removed: out is empty and the
    // bytes count as text.
    if (end <= start) {
        out.clear();
        return end == 0 || start > 0;
    }
    const int size = static_cast<int>(end - start);
    // The first call only measures; with MB_ERR_INVALID_CHARS an invalid sequence makes it return
    // 0 and the caller shows hex.
    const int needed = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, data + start, size, nullptr, 0);
    if (needed <= 0)
        return false;
    out.assign(static_cast<size_t>(needed), L'\0');
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, data + start, size, out.data(), needed);
    return true;
}

// Writes the lowest `digits` hex digits, most significant first: 0x1A0 with 8 digits gives
// 000001A0.
void append_hex(std::wstring& out, uint64_t value, int digits)
{
    static const wchar_t kDigits[] = L"0123456789ABCDEF";
    for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4)
        out += kDigits[(value >> shift) & 0xF];
}

std::wstring hex_lines(const std::vector<uint8_t>& bytes)
{
    std::wstring out;
    const size_t shown = bytes.size() < kHexBytes ? bytes.size() : kHexBytes;
    // Each line is an 8-digit offset, 16 byte columns (blank past the end so the ASCII column
    // lines up), then bytes 0x20 to 0x7E as themselves and any other as '.'.
    for (size_t at = 0; at < shown; at += 16) {
        append_hex(out, at, 8);
        out += L"  ";
        for (size_t i = 0; i < 16; ++i) {
            if (at + i < shown)
                append_hex(out, bytes[at + i], 2);
            else
                out += L"  ";
            out += L' ';
        }
        out += L' ';
        for (size_t i = 0; i < 16 && at + i < shown; ++i) {
            const uint8_t c = bytes[at + i];
            out += c >= 0x20 && c < 0x7F ? static_cast<wchar_t>(c) : L'.';
        }
        out += L"\r\n";
    }
    return out;
}

}  // namespace

std::wstring preview_text(const std::vector<uint8_t>& bytes, uint64_t size)
{
    std::wstring text;
    // A UTF-16 little-endian mark: the rest is taken as wchar_t directly, and an odd last byte is
    // dropped by the halving. If that text fails reads_as_text, hex follows without trying UTF-8.
    if (bytes.size() >= 2 && bytes[0] == 0xFF && bytes[1] == 0xFE) {
        text.assign(reinterpret_cast<const wchar_t*>(bytes.data() + 2), (bytes.size() - 2) / 2);
        if (reads_as_text(text))
            return text;
    } else if (decode_utf8(bytes, text) && reads_as_text(text)) {
        // Line ends as the edit control shows them.
        std::wstring lines;
        for (size_t at = 0; at < text.size(); ++at) {
            // Only a lone LF gains a CR: "a\nb" becomes "a\r\nb", while "a\r\nb" stays as it is.
            if (text[at] == L'\n' && (at == 0 || text[at - 1] != L'\r'))
                lines += L'\r';
            lines += text[at];
        }
        return lines;
    }
    std::wstring hex = hex_lines(bytes);
    // The ellipsis follows the entry's full size, not how many bytes were read.
    if (size > kHexBytes)
        hex += L"...\r\n";
    return hex;
}

PreviewPane::~PreviewPane()
{
    if (font_ != nullptr)
        DeleteObject(font_);
}

void PreviewPane::create(HWND parent, HINSTANCE instance)
{
    text_ = CreateWindowExW(WS_EX_CLIENTEDGE, L"EDIT", L"",
                            WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_VSCROLL | WS_HSCROLL | ES_MULTILINE | ES_READONLY |
                                ES_AUTOVSCROLL | ES_AUTOHSCROLL,
                            0, 0, 0, 0, parent, nullptr, instance, nullptr);
    clear();
}

void PreviewPane::move(int x, int y, int width, int height) { MoveWindow(text_, x, y, width, height, TRUE); }

void PreviewPane::set_dpi(UINT dpi)
{
    if (font_ != nullptr)
        DeleteObject(font_);
    // A negative height asks for a 9-point character height at this DPI: 12 pixels at 96 DPI.
    font_ = CreateFontW(-MulDiv(9, static_cast<int>(dpi), 72), 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                        OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, CLEARTYPE_QUALITY, FIXED_PITCH | FF_MODERN, L"Consolas");
    SendMessageW(text_, WM_SETFONT, reinterpret_cast<WPARAM>(font_), TRUE);
}

void PreviewPane::clear()
{
    SetWindowTextW(text_, text(IDS_PREVIEW_NONE).c_str());
}

void PreviewPane::show_entry(vondrel::api::Package& package, const vondrel::api::Entry& entry)
{
    // Reads at most kPreviewBytes from offset 0; the buffer is then trimmed to the count
    // read_range reports, which may be fewer.
    std::vector<uint8_t> bytes(static_cast<size_t>(entry.size < kPreviewBytes ? entry.size : kPreviewBytes));
    size_t got = 0;
    vondrel::api::Error error = package.read_range(entry.number, 0, bytes.data(), bytes.size(), got);
    if (!error.ok()) {
        SetWindowTextW(text_, text(IDS_STATE_DAMAGED, {wide_from_utf8(error.text)}).c_str());
        return;
    }
    bytes.resize(got);
    SetWindowTextW(text_, preview_text(bytes, entry.size).c_str());
}

}  // namespace vondview
