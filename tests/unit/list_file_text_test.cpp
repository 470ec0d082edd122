// List files with and without a byte order mark, as the patterns they give.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "app/list_file_text.h"
#include "host/host_names.h"
#include "vondrel/host_text.h"

namespace vondrel {
namespace {

using namespace std::string_view_literals;

struct ListCase {
    const char* label;
    std::string_view bytes;
    const char* text;  // nullptr when refused
};

TEST(ListFileText, DropsAUtf8MarkAndDecodesUtf16)
{
    const ListCase cases[] = {
        {"NoMarkAsItIs", "a.txt\r\nb/*\n"sv, "a.txt\r\nb/*\n"},
        {"NoMarkHighBytesKept", "caf\xE9.txt"sv, "caf\xE9.txt"},
        {"Utf8Mark", "\xEF\xBB\xBF" "a.txt\n"sv, "a.txt\n"},
        {"Utf8MarkAlone", "\xEF\xBB\xBF"sv, ""},
        {"Utf16LittleEndian", "\xFF\xFE" "a\0.\0t\0\r\0\n\0"sv, "a.t\r\n"},
        {"Utf16BigEndian", "\xFE\xFF\0a\0\n\0b"sv, "a\nb"},
        {"Utf16Ascii", "\xFF\xFE*\0"sv, "*"},
        {"Utf16TwoAndThreeByteCharacters", "\xFF\xFE\xE9\0\x2E\x4E"sv, "\xC3\xA9\xE4\xB8\xAE"},
        {"Utf16SurrogatePair", "\xFF\xFE\x3D\xD8\xE6\xDC"sv, "\xF0\x9F\x93\xA6"},
        {"Utf16OddLength", "\xFF\xFE" "a\0b"sv, nullptr},
        {"Utf16LoneHighSurrogate", "\xFF\xFE\x3D\xD8" "a\0"sv, nullptr},
        {"Utf16LoneLowSurrogate", "\xFF\xFE\xE6\xDC"sv, nullptr},
        {"Utf16HighSurrogateAtTheEnd", "\xFF\xFE\x3D\xD8"sv, nullptr},
    };
    for (const ListCase& c : cases) {
        std::string text;
        std::string why;
        bool read = list_file_text(c.bytes, text, why);
        EXPECT_EQ(read, c.text != nullptr) << c.label;
        // A marked file's text is UTF-8 here and goes on in the arguments' text (the same on POSIX
        // hosts; under Wine the system code page).
        const bool marked = c.bytes.starts_with("\xEF\xBB\xBF") || c.bytes.starts_with("\xFF\xFE") ||
                            c.bytes.starts_with("\xFE\xFF");
        if (c.text != nullptr && read) {
            EXPECT_EQ(text, marked ? api::argument_from_utf8(c.text) : std::string(c.text)) << c.label;
        }
        if (c.text == nullptr) {
            EXPECT_EQ(why, "is not valid UTF-16") << c.label;
        }
    }
}

}  // namespace
}  // namespace vondrel
