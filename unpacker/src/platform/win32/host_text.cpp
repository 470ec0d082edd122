// Code page conversion and system error texts on Windows.
#include <windows.h>

#include <cstdio>

#include "platform/win32/host_text.h"

namespace vondrel {

namespace {
// Starts as the system code page; treat_entry_names_as_utf8 switches it to UTF-8, and both
// entry_name_code_page and widen_entry_level read it.
UINT entry_names_in = CP_ACP;
}  // namespace

bool append_wide(std::wstring& out, std::string_view text, unsigned code_page)
{
    if (text.empty())
        return true;
    int size = static_cast<int>(text.size());
    // Called without a buffer, it returns the length in UTF-16 units, and with
    // MB_ERR_INVALID_CHARS a byte that is not valid text fails the call instead of becoming
    // U+FFFD.
    int needed = MultiByteToWideChar(code_page, MB_ERR_INVALID_CHARS, text.data(), size, nullptr, 0);
    if (needed <= 0)
        return false;
    size_t start = out.size();
    out.resize(start + static_cast<size_t>(needed));
    return MultiByteToWideChar(code_page, MB_ERR_INVALID_CHARS, text.data(), size, out.data() + start, needed) ==
           needed;
}

unsigned entry_name_code_page() { return entry_names_in; }

void treat_entry_names_as_utf8() { entry_names_in = CP_UTF8; }

bool widen_entry_level(std::string_view text, wchar_t* out, size_t room, size_t& length)
{
    length = 0;
    if (text.empty())
        return true;
    // There is no size query first, so a level longer than `room` makes the call return 0, which
    // the caller sees as false.
    int written = MultiByteToWideChar(entry_names_in, MB_ERR_INVALID_CHARS, text.data(),
                                      static_cast<int>(text.size()), out, static_cast<int>(room));
    length = written > 0 ? static_cast<size_t>(written) : 0;
    return written > 0;
}

void describe_system_error(unsigned long code, char* text, size_t room)
{
    DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0,
                                  text, static_cast<DWORD>(room), nullptr);
    // Trims the system text's line end and final period, so "Access is denied.\r\n" becomes
    // "Access is denied".
    while (length > 0 && (text[length - 1] == '\n' || text[length - 1] == '\r' || text[length - 1] == ' ' ||
                          text[length - 1] == '.'))
        --length;
    if (length == 0)
        std::snprintf(text, room, "unknown system error");
    else
        text[length] = '\0';
}

}  // namespace vondrel
