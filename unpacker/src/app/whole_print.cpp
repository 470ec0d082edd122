// Formatted output in one write: on the stack for the usual line, on the heap for a longer one.
#include "app/whole_print.h"

#include <string>

#include "vondrel/console.h"

namespace vondrel {

void print_whole_v(std::FILE* stream, const char* format, va_list arguments)
{
    char room[1024];
    va_list again;
    va_copy(again, arguments);
    int length = std::vsnprintf(room, sizeof room, format, arguments);
    if (length < 0) {
        va_end(again);
        return;
    }
    if (static_cast<size_t>(length) < sizeof room) {
        api::write_whole_text(stream, std::string_view(room, static_cast<size_t>(length)));
    } else {
        std::string text(static_cast<size_t>(length) + 1, '\0');
        std::vsnprintf(text.data(), text.size(), format, again);
        api::write_whole_text(stream, std::string_view(text.data(), static_cast<size_t>(length)));
    }
    va_end(again);
}

void print_whole(std::FILE* stream, const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    print_whole_v(stream, format, arguments);
    va_end(arguments);
}

}  // namespace vondrel
