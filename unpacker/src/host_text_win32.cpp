// Code page conversion and system error texts on Windows.
#include <windows.h>

#include "host_text_win32.h"

namespace vondrel {

namespace {
// Code page that entry names are read in: the ANSI code page until treat_entry_names_as_utf8
// switches it to UTF-8, which nothing here switches back.
UINT entry_names_in = CP_ACP;
}  // namespace

// This overload always uses the ANSI code page, not the entry-name setting.
bool append_wide(std::wstring& out, std::string_view text) { return append_wide(out, text, CP_ACP); }

bool append_wide(std::wstring& out, std::string_view text, unsigned code_page)
{
    if (text.empty())
        return true;
    int size = static_cast<int>(text.size());
    // The first call, with no output buffer, only counts the wide characters needed;
    // MB_ERR_INVALID_CHARS makes an invalid byte sequence fail with 0 instead of being replaced.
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

const char* describe_system_error(unsigned long code)
{
    // One shared buffer: each call overwrites the text the previous call returned.
    static char text[256];
    DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0,
                                  text, sizeof text, nullptr);
    // Trailing line breaks, spaces and the final period are trimmed, so "Access is denied.\r\n"
    // becomes "Access is denied" and fits inside a longer error line.
    while (length > 0 && (text[length - 1] == '\n' || text[length - 1] == '\r' || text[length - 1] == ' ' ||
                          text[length - 1] == '.'))
        --length;
    if (length == 0)
        return "unknown system error";
    text[length] = '\0';
    return text;
}

}  // namespace vondrel
