// The one case fold of names, code page names and the package's extension: ASCII letters only.
#include <gtest/gtest.h>

#include <string_view>

#include "names/ascii_case.h"

namespace vondrel {
namespace {

struct LowerCase {
    char given;
    char lowered;
};

TEST(AsciiLower, MakesOnlyTheAsciiCapitalsSmall)
{
    const LowerCase cases[] = {
        {'A', 'a'}, {'Z', 'z'}, {'M', 'm'}, {'a', 'a'}, {'z', 'z'},   {'@', '@'},
        {'[', '['}, {'`', '`'}, {'{', '{'}, {'0', '0'}, {'\0', '\0'}, {'\\', '\\'},
        // Bytes of longer characters: the lead byte of U+00C0 and a code page's double-byte lead.
        {'\xC3', '\xC3'}, {'\x81', '\x81'}, {'\xC0', '\xC0'},
    };
    for (const LowerCase& c : cases)
        EXPECT_EQ(ascii_lower(c.given), c.lowered) << "byte " << static_cast<int>(static_cast<unsigned char>(c.given));
}

TEST(AsciiLower, LeavesWideUnitsOutsideAsciiAlone)
{
    EXPECT_EQ(ascii_lower(L'Q'), L'q');
    EXPECT_EQ(ascii_lower(wchar_t{0xC0}), wchar_t{0xC0});      // À, a capital outside ASCII
    EXPECT_EQ(ascii_lower(wchar_t{0xFF21}), wchar_t{0xFF21});  // a full-width capital A
    EXPECT_EQ(ascii_lower(static_cast<unsigned char>('G')), static_cast<unsigned char>('g'));
    EXPECT_EQ(ascii_lower(static_cast<unsigned char>(0xC7)), static_cast<unsigned char>(0xC7));
}

struct EqualCase {
    std::string_view a;
    std::string_view b;
    bool equal;
};

TEST(EqualIgnoringAsciiCase, ComparesWholeTextsWithAsciiLettersInEitherCase)
{
    const EqualCase cases[] = {
        {"", "", true},
        {".pkg", ".PKG", true},
        {".Pkg", ".pKg", true},
        {"shift_jis", "SHIFT_JIS", true},
        {"CON", "con", true},
        {"COM", "CON", false},
        {".pkg", ".pk", false},
        {"pk", ".pkg", false},
        {"a", "", false},
        {"@", "`", false},           // the bytes before 'A' and 'a'
        {"[", "{", false},           // and after 'Z' and 'z'
        {"\xC3\x80", "\xC3\xA0", false},  // À and à: not ASCII, not folded
        {"maps\\town", "MAPS\\TOWN", true},
    };
    for (const EqualCase& c : cases) {
        EXPECT_EQ(equal_ignoring_ascii_case(c.a, c.b), c.equal) << '"' << c.a << "\" and \"" << c.b << '"';
        EXPECT_EQ(equal_ignoring_ascii_case(c.b, c.a), c.equal) << '"' << c.b << "\" and \"" << c.a << '"';
    }
}

TEST(EqualIgnoringAsciiCase, ComparesWideTextsTheSameWay)
{
    EXPECT_TRUE(equal_ignoring_ascii_case(std::wstring_view(L"lpt"), L"LPT"));
    EXPECT_FALSE(equal_ignoring_ascii_case(std::wstring_view(L"LPT"), L"LPU"));
    EXPECT_FALSE(equal_ignoring_ascii_case(std::wstring_view(L"\u00C0"), L"\u00E0"));
}

}  // namespace
}  // namespace vondrel
