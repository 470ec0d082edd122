// Text previews: bytes in UTF-8, UTF-16 or a Windows code page decoded to UTF-16 for an EDIT
// control, line ends made CRLF, with a mark when the entry goes on past what was decoded.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace vondview {

// What the bytes could not be: shown in place of an invalid sequence, and of a control character
// the EDIT control would draw as nothing or would end the text at (NUL).
inline constexpr wchar_t replacement_character = 0xFFFD;

// UTF-8 to UTF-16; each invalid sequence becomes one replacement character. With `cut`, the bytes
// are the start of something longer, and a character they end in the middle of is left out.
std::wstring wide_from_utf8(std::span<const std::byte> bytes, bool cut);
// UTF-16 in either byte order; an unpaired surrogate (or an odd last byte) becomes a replacement
// character, or with `cut` is left out when the bytes end inside it.
std::wstring wide_from_utf16(std::span<const std::byte> bytes, bool big_endian, bool cut);
// Text in Windows code page `code_page` (0: the system's ANSI code page). With `strict`, false
// when a byte sequence is not text in it; otherwise what does not convert is replaced as the
// system replaces it. With `cut`, a character cut at the end is left out. False also when the
// system does not know the code page.
bool wide_from_code_page(std::span<const std::byte> bytes, unsigned code_page, bool cut, bool strict,
                         std::wstring& text);

// Decoded text as an EDIT control shows it: every line end (CR, LF or CRLF) as CRLF, and control
// characters other than tab as replacement characters.
std::wstring text_for_edit_control(std::wstring_view decoded);

// The line that closes a preview of `shown` bytes out of an entry of `entry_size`, so that a
// reader never takes the first part for the whole.
std::wstring truncation_mark(std::uint64_t shown, std::uint64_t entry_size);

}  // namespace vondview
