// Name rules on Windows: names are text in the system code page, so a backslash byte that is
// the second half of a double-byte character (code page 936 has many) is not a separator.
#include <windows.h>

#include <iterator>

#include "platform/win32/host_argument_text.h"
#include "host/host_names.h"
#include "platform/win32/host_text.h"
#include "names/entry_name.h"
#include "names/portable_name.h"

namespace vondrel {

const char kShownSeparator = '\\';

namespace {

// Length in bytes of the character that starts at `at`, as far as finding separators goes: in
// UTF-8 no byte of a longer character is ever an ASCII byte, so each byte may be looked at alone,
// whereas a UTF-8 continuation byte could pass for a lead byte of the system's double-byte code page.
size_t character_length(std::string_view text, size_t at, UINT code_page)
{
    if (code_page != CP_UTF8 && at + 1 < text.size() && IsDBCSLeadByteEx(code_page, static_cast<BYTE>(text[at])))
        return 2;
    return 1;
}

bool is_separator(char c) { return c == '\\' || c == '/'; }

bool is_ascii_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

}  // namespace

char* package_base_name(char* argument)
{
    // The system reads "/" as a separator and "C:" as a drive, whichever way the path was
    // written, so a base name taken after "\\" alone could still lead out of the working folder.
    std::string_view text(argument);
    size_t base = 0;
    if (text.size() >= 2 && is_ascii_letter(text[0]) && text[1] == ':')
        base = 2;
    for (size_t at = base; at < text.size(); at += character_length(text, at, argument_code_page()))
        if (is_separator(text[at]))
            base = at + 1;
    return argument + base;
}

std::string_view name_as_host_keeps_it(std::string_view name)
{
    // Path parsing drops a name's trailing dots and spaces: ".. " opens "..".
    while (!name.empty() && (name.back() == '.' || name.back() == ' '))
        name.remove_suffix(1);
    return name;
}

bool entry_names_are_utf8() { return entry_name_code_page() == CP_UTF8; }

size_t next_name_separator(std::string_view name, size_t from)
{
    for (size_t at = from; at < name.size(); at += character_length(name, at, entry_name_code_page()))
        if (is_separator(name[at]))
            return at;
    return name.size();
}

namespace {

// `wide` in `code_page`, character by character and without best fit: the system would turn a
// full-width "＊" into "*" and "ａ" into "a", so that a pattern matched what was not typed. A
// character the code page lacks is in no name: it becomes a NUL, which no name holds either.
std::string narrow_each_character(std::wstring_view wide, UINT code_page)
{
    const DWORD flags = code_page == CP_UTF8 ? 0 : WC_NO_BEST_FIT_CHARS;
    std::string text;
    for (size_t at = 0; at < wide.size();) {
        const int length = IS_HIGH_SURROGATE(wide[at]) && at + 1 < wide.size() ? 2 : 1;
        char character[8];
        BOOL lost = FALSE;
        const int size = WideCharToMultiByte(code_page, flags, wide.data() + at, length, character,
                                             static_cast<int>(sizeof character), nullptr,
                                             code_page == CP_UTF8 ? nullptr : &lost);
        if (size <= 0 || lost)
            text += '\0';
        else
            text.append(character, static_cast<size_t>(size));
        at += static_cast<size_t>(length);
    }
    return text;
}

// `text` from code page `from` to code page `to`; as it is when the two are one or it is no text in `from`.
std::string recoded(std::string_view text, UINT from, UINT to)
{
    if (from == to)
        return std::string(text);
    std::wstring wide;
    if (!append_wide(wide, text, from) || wide.empty())
        return std::string(text);
    return narrow_each_character(wide, to);
}

}  // namespace

// Arguments come in their code page (the system's, or UTF-8 when it lacked a character of
// theirs); entry names in the system's, or UTF-8 once converted.
std::string argument_as_entry_name_text(std::string_view argument)
{
    return recoded(argument, argument_code_page(), entry_name_code_page());
}

std::string utf8_as_argument_text(std::string_view text) { return recoded(text, CP_UTF8, argument_code_page()); }

const char* host_component_problem(std::string_view level)
{
    // The rules hold for the characters, not for the code page's bytes: in code page 936 a
    // trail byte may be 0x7C, which is not a '|'. So the level is read as text and checked as
    // UTF-8, by the rules a applies to the names it stores.
    wchar_t wide[kMaxOutputPath];
    int length = MultiByteToWideChar(entry_name_code_page(), MB_ERR_INVALID_CHARS, level.data(),
                                     static_cast<int>(level.size()), wide, static_cast<int>(std::size(wide)));
    if (length <= 0)
        return "the name is not valid text in the system code page";
    // Four UTF-8 bytes at most for each UTF-16 unit's share of a character.
    char text[4 * kMaxOutputPath];
    int size = WideCharToMultiByte(CP_UTF8, 0, wide, length, text, static_cast<int>(sizeof text), nullptr, nullptr);
    if (size <= 0)
        return "the name is not valid text in the system code page";
    return windows_level_problem(std::string_view(text, static_cast<size_t>(size)));
}

}  // namespace vondrel
