// Name rules on Windows: names are text in the system code page, so a backslash byte that is
// the second half of a double-byte character (code page 936 has many) is not a separator.
#include <windows.h>

#include "host_names.h"
#include "host_text_win32.h"

namespace vondrel {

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

char to_upper_ascii(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool equals_ignoring_case(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (to_upper_ascii(a[i]) != to_upper_ascii(b[i]))
            return false;
    return true;
}

// CON, PRN, AUX, NUL, COM1-9, LPT1-9 open a device whatever extension follows them.
bool is_device_name(std::string_view level)
{
    std::string_view stem = level.substr(0, level.find('.'));
    while (!stem.empty() && stem.back() == ' ')
        stem.remove_suffix(1);
    for (const char* device : {"CON", "PRN", "AUX", "NUL"})
        if (equals_ignoring_case(stem, device))
            return true;
    if (stem.size() == 4 && stem[3] >= '1' && stem[3] <= '9')
        return equals_ignoring_case(stem.substr(0, 3), "COM") || equals_ignoring_case(stem.substr(0, 3), "LPT");
    return false;
}

}  // namespace

char* package_base_name(char* argument)
{
    std::string_view text(argument);
    size_t base = 0;
    for (size_t at = 0; at < text.size(); at += character_length(text, at, CP_ACP))
        if (text[at] == '\\')
            base = at + 1;
    return argument + base;
}

size_t next_name_separator(std::string_view name, size_t from)
{
    for (size_t at = from; at < name.size(); at += character_length(name, at, entry_name_code_page()))
        if (is_separator(name[at]))
            return at;
    return name.size();
}

// Arguments come in the system code page; converted names are UTF-8.
std::string argument_as_entry_name_text(std::string_view argument)
{
    if (entry_name_code_page() != CP_UTF8)
        return std::string(argument);
    std::wstring wide;
    if (!append_wide(wide, argument) || wide.empty())
        return std::string(argument);
    int size = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr,
                                   nullptr);
    std::string text(static_cast<size_t>(size > 0 ? size : 0), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), text.data(), size, nullptr, nullptr);
    return text;
}

const char* host_component_problem(std::string_view level)
{
    if (level.find(':') != std::string_view::npos)
        return "the name holds a colon (a drive or an alternate data stream)";
    if (level.back() == '.' || level.back() == ' ')
        return "a level of the name ends in a dot or a space";
    if (is_device_name(level))
        return "the name is a reserved device name";
    if (MultiByteToWideChar(entry_name_code_page(), MB_ERR_INVALID_CHARS, level.data(),
                            static_cast<int>(level.size()), nullptr, 0) == 0)
        return "the name is not valid text in the system code page";
    return nullptr;
}

}  // namespace vondrel
