// How names are printed: control bytes as \xNN, and for a name that is not text in its code page
// every byte outside printable ASCII too; in fixed buffers, cut before an escape rather than in it.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "host/host_names.h"
#include "names/entry_name.h"
#include "names/shown_name.h"

namespace vondrel {
namespace {

using namespace std::string_view_literals;

struct ShownCase {
    std::string_view bytes;
    std::string_view as_text;      // shown as text (control bytes escaped)
    std::string_view as_not_text;  // shown as bytes that are not text (everything unprintable escaped)
};

const ShownCase kShownCases[] = {
    {"", "", ""},
    {"maps\\town\\a.dat", "maps\\town\\a.dat", "maps\\town\\a.dat"},
    {"a\nb", "a\\x0Ab", "a\\x0Ab"},
    {"\x1B[31mred", "\\x1B[31mred", "\\x1B[31mred"},
    {"nul\0inside"sv, "nul\\x00inside", "nul\\x00inside"},
    {"del\x7F", "del\\x7F", "del\\x7F"},
    {" ~", " ~", " ~"},
    {"\x1F\x20", "\\x1F ", "\\x1F "},
    {"\xC3\xA9t\xC3\xA9", "\xC3\xA9t\xC3\xA9", "\\xC3\\xA9t\\xC3\\xA9"},
    {"\x80\xFF", "\x80\xFF", "\\x80\\xFF"},
};

TEST(ShownName, EscapesControlBytesOfTextAndEveryUnprintableByteOfOtherNames)
{
    for (const ShownCase& c : kShownCases) {
        ShownName shown;
        EXPECT_EQ(shown.of(c.bytes), c.as_text);
        EXPECT_EQ(shown.of(EntryName{c.bytes, c.bytes, true}), c.as_text);
        EXPECT_EQ(shown.of(EntryName{c.bytes, c.bytes, false}), c.as_not_text);
    }
}

// Bidirectional controls reorder the text after them on the screen, and the C1 controls
// (U+0080-U+009F) drive a terminal as the bytes below 0x20 do (U+009B opens an escape sequence):
// in UTF-8 text each is shown as its escaped bytes. In a system code page (Windows before names
// are converted) the same bytes may be part of other characters and stay as they are.
TEST(ShownName, EscapesBidirectionalAndC1ControlsOfUtf8Text)
{
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"evil\u202Etxt.exe", "evil\\xE2\\x80\\xAEtxt.exe"},
        {"\u202A\u202B\u202C\u202D", "\\xE2\\x80\\xAA\\xE2\\x80\\xAB\\xE2\\x80\\xAC\\xE2\\x80\\xAD"},
        {"l\u200Er\u200F", "l\\xE2\\x80\\x8Er\\xE2\\x80\\x8F"},
        {"\u2066\u2067\u2068\u2069", "\\xE2\\x81\\xA6\\xE2\\x81\\xA7\\xE2\\x81\\xA8\\xE2\\x81\\xA9"},
        {"arabic\u061C", "arabic\\xD8\\x9C"},
        // Neighbours that are no controls: zero-width joiner, a dash, U+2065, U+202F.
        {"\u200D\u2014\u2065\u202F", "\u200D\u2014\u2065\u202F"},
        {"cut\xE2\x80", "cut\xE2\x80"},
        {"clear\xC2\x9B" "2J", "clear\\xC2\\x9B" "2J"},
        {"\xC2\x80\xC2\x85\xC2\x9F", "\\xC2\\x80\\xC2\\x85\\xC2\\x9F"},
        // Neighbours that are no controls: no-break space, inverted exclamation mark, a lone 0xC2.
        {"\xC2\xA0\xC2\xA1", "\xC2\xA0\xC2\xA1"},
        {"end\xC2", "end\xC2"},
    };
    for (const auto& [bytes, escaped] : cases) {
        ShownName shown;
        const std::string_view expected = entry_names_are_utf8() ? escaped : bytes;
        EXPECT_EQ(shown.of(bytes), expected);
        EXPECT_EQ(shown.of(EntryName{bytes, bytes, true}), expected);
        char room[64];
        copy_escaping_control_bytes(bytes, room, sizeof room);
        EXPECT_EQ(std::string_view(room), expected);
    }
    // A run of escapes for one character is cut whole.
    char small[12];
    copy_escaping_control_bytes("ab\u202E", small, sizeof small);
    EXPECT_EQ(std::string_view(small), entry_names_are_utf8() ? "ab" : "ab\u202E");
}

TEST(ShownName, ReusesItsRoomFromNameToName)
{
    ShownName shown;
    EXPECT_EQ(shown.of("first\n"sv), "first\\x0A");
    EXPECT_EQ(shown.of("plain"sv), "plain");
    EXPECT_EQ(shown.of("\tsecond"sv), "\\x09second");
}

struct CopyCase {
    std::string_view text;
    size_t room;
    std::string_view copied;
};

TEST(CopyEscapingControlBytes, CutsToTheRoomBeforeAnEscapeNeverInsideIt)
{
    const CopyCase cases[] = {
        {"plain", 16, "plain"},
        {"plain", 6, "plain"},
        {"plain", 5, "plai"},
        {"a\nb", 16, "a\\x0Ab"},
        {"a\nb", 7, "a\\x0Ab"},
        {"a\nb", 6, "a\\x0A"},
        {"a\nb", 5, "a"},
        {"a\nb", 2, "a"},
        {"\n", 4, ""},
        {"x", 1, ""},
        {"\xC3\xA9", 3, "\xC3\xA9"},  // bytes from 0x80 up are copied as they are
    };
    for (const CopyCase& c : cases) {
        std::string out(c.room + 1, '#');  // one byte past the room, which must stay
        copy_escaping_control_bytes(c.text, out.data(), c.room);
        EXPECT_EQ(std::string_view(out.c_str()), c.copied) << "room " << c.room;
        EXPECT_EQ(out.back(), '#') << "room " << c.room;
    }
}

TEST(CopyEscapingControlBytes, WritesNothingIntoNoRoom)
{
    char out[1] = {'#'};
    copy_escaping_control_bytes("text", out, 0);
    EXPECT_EQ(out[0], '#');
}

}  // namespace
}  // namespace vondrel
