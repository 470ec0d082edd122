// Hex view lines, compared character for character.
#include <gtest/gtest.h>

#include <string>

#include "preview/hex_lines.h"
#include "test_bytes.h"

namespace {

using viewer_tests::bytes_of;

TEST(HexLines, FullAndPaddedLastLine)
{
    const auto bytes = bytes_of(std::string_view("Hello\r\n\0\xFF~ ABCDExyz", 19));
    // A full line is an offset, two groups of eight bytes and then the bytes as text, with dots
    // for unprintable ones. The short last line is padded so its text column lines up: 50 columns
    // less the 8 of "78 79 7A" leaves 42 spaces.
    const std::wstring expected = L"00000000  48 65 6C 6C 6F 0D 0A 00  FF 7E 20 41 42 43 44 45  |Hello....~ ABCDE|\r\n"
                                  L"00000010  78 79 7A" + std::wstring(42, L' ') + L"|xyz|\r\n";
    EXPECT_EQ(vondview::hex_lines(bytes), expected);
}

TEST(HexLines, OffsetsPastFourGibibytesTakeMoreDigits)
{
    const auto bytes = bytes_of(std::string(32, 'A'));
    // The last offset, 0x100000000, needs nine digits, so both lines take nine, the first one
    // included.
    const std::wstring text = vondview::hex_lines(bytes, 0xFFFFFFF0ull);
    EXPECT_TRUE(text.starts_with(L"0FFFFFFF0  41 41")) << std::string(text.begin(), text.end());
    EXPECT_NE(text.find(L"\r\n100000000  41"), std::wstring::npos);
}

TEST(HexLines, NothingForNoBytes)
{
    // No bytes give no line at all, not even a line break.
    EXPECT_EQ(vondview::hex_lines({}), L"");
}

}  // namespace
