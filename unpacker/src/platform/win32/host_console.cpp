// Standard output buffering on Windows, whose C runtime has no line buffering: at a console
// each print goes out whole at once. A console shows bytes in its own code page (the OEM one, or
// whatever chcp set), not in the one the text is in, so text for a console goes to it as UTF-16.
#include <windows.h>

#include <array>
#include <cstdio>
#include <fcntl.h>
#include <io.h>
#include <string>

#include "host/host_console.h"
#include "platform/win32/console_text_seam.h"
#include "platform/win32/host_text.h"

namespace vondrel {

namespace {

const ConsoleSeam* console_seam = nullptr;

// The console behind C runtime descriptor `descriptor`, or nullptr for a file, a pipe or a device.
HANDLE console_behind(int descriptor)
{
    HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(descriptor));
    DWORD mode = 0;
    return handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode) ? handle : nullptr;
}

// The console behind `stream`. Asked once for the standard streams, whose handles stay what they
// are for the whole run.
HANDLE console_of(std::FILE* stream)
{
    static const std::array<HANDLE, 3> standard = {console_behind(0), console_behind(1), console_behind(2)};
    int descriptor = _fileno(stream);
    return descriptor >= 0 && descriptor < 3 ? standard[static_cast<size_t>(descriptor)] : console_behind(descriptor);
}

void show_at_console(std::FILE* stream, HANDLE console, std::wstring_view characters)
{
    if (console_seam != nullptr) {
        console_seam->show(stream, characters);
        return;
    }
    while (!characters.empty()) {
        DWORD chunk = characters.size() > 8192 ? 8192 : static_cast<DWORD>(characters.size());
        DWORD written = 0;
        if (!WriteConsoleW(console, characters.data(), chunk, &written, nullptr) || written == 0)
            return;
        characters.remove_prefix(written);
    }
}

}  // namespace

void set_console_seam(const ConsoleSeam* seam) { console_seam = seam; }

void set_up_console_streams()
{
    // A stream's buffer is set before anything is written to it: once, however many packages follow.
    static bool set_up = false;
    if (set_up)
        return;
    set_up = true;
    static char output_buffer[1 << 16];
    if (_isatty(_fileno(stdout)))
        std::setvbuf(stdout, nullptr, _IONBF, 0);
    else
        std::setvbuf(stdout, output_buffer, _IOFBF, sizeof output_buffer);
}

void set_standard_output_binary()
{
    std::fflush(stdout);
    _setmode(_fileno(stdout), _O_BINARY);
}

void write_text_in_code_page(std::FILE* stream, std::string_view text, unsigned code_page)
{
    HANDLE console = console_seam != nullptr ? nullptr : console_of(stream);
    bool at_console = console_seam != nullptr ? console_seam->is_console(stream) : console != nullptr;
    int size = static_cast<int>(text.size());
    // Bytes that are not text in the code page come out as U+FFFD rather than being dropped.
    int needed = at_console && size > 0 ? MultiByteToWideChar(code_page, 0, text.data(), size, nullptr, 0) : 0;
    if (needed <= 0) {
        std::fwrite(text.data(), 1, text.size(), stream);
        return;
    }
    std::wstring characters(static_cast<size_t>(needed), L'\0');
    MultiByteToWideChar(code_page, 0, text.data(), size, characters.data(), needed);
    // Whatever the C runtime still holds for the stream goes first.
    std::fflush(stream);
    show_at_console(stream, console, characters);
}

void write_whole_text(std::FILE* stream, std::string_view text, TextIn in)
{
    write_text_in_code_page(stream, text, in == TextIn::utf8 ? CP_UTF8 : entry_name_code_page());
}

}  // namespace vondrel
