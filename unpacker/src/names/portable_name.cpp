// Windows' name rules on UTF-8 text: every character they concern is ASCII, except the
// superscript digits, and no byte of a longer UTF-8 character is ever an ASCII byte.
#include "names/portable_name.h"

#include "names/ascii_case.h"

namespace vondrel {

namespace {

// A port number: 0-9, or superscript one, two or three (U+00B9, U+00B2, U+00B3), which Windows
// takes for the same ports.
bool is_port_number(std::string_view text)
{
    if (text.size() == 1)
        return text[0] >= '0' && text[0] <= '9';
    return text == "\xC2\xB9" || text == "\xC2\xB2" || text == "\xC2\xB3";
}

bool is_device_name(std::string_view level)
{
    std::string_view stem = level.substr(0, level.find('.'));
    while (!stem.empty() && stem.back() == ' ')
        stem.remove_suffix(1);
    // CONIN$ and CONOUT$ open the console; CLOCK$ is reserved with them.
    for (const char* device : {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$", "CLOCK$"})
        if (equal_ignoring_ascii_case(stem, device))
            return true;
    if (stem.size() < 4)
        return false;
    std::string_view word = stem.substr(0, 3);
    return (equal_ignoring_ascii_case(word, "COM") || equal_ignoring_ascii_case(word, "LPT")) &&
           is_port_number(stem.substr(3));
}

}  // namespace

const char* windows_level_problem(std::string_view level)
{
    for (char c : level) {
        if (c == ':')
            return "the name holds a colon, which Windows reads as a drive or a data stream";
        if ((c >= 0x01 && c <= 0x1F) || c == '<' || c == '>' || c == '"' || c == '|' || c == '?' || c == '*')
            return "the name holds a character that Windows does not allow in names (< > \" | ? * or a control "
                   "character)";
    }
    if (!level.empty() && (level.back() == '.' || level.back() == ' '))
        return "a level of the name ends in a dot or a space, which Windows drops";
    if (is_device_name(level))
        return "the name is a reserved device name on Windows";
    return nullptr;
}

}  // namespace vondrel
