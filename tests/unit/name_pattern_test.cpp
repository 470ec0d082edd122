// The pattern rules of x, l and t, as one table of names a pattern must and must not select.
#include <gtest/gtest.h>

#include <string>

#include "names/name_pattern.h"

namespace vondrel {
namespace {

struct PatternCase {
    const char* label;
    std::string pattern;
    std::string name;  // as stored in a package
    bool selects;
};

void PrintTo(const PatternCase& c, std::ostream* out) { *out << c.label; }

class PatternRule : public ::testing::TestWithParam<PatternCase> {};

TEST_P(PatternRule, SelectsExactlyWhatItShould)
{
    const PatternCase& c = GetParam();
    EXPECT_EQ(pattern_selects(normalized_name(c.pattern), normalized_name(c.name)), c.selects)
        << "pattern \"" << c.pattern << "\", name \"" << c.name << "\"";
}

INSTANTIATE_TEST_SUITE_P(
    Names, PatternRule,
    ::testing::Values(
        PatternCase{"WholeNameMatches", "readme.txt", "readme.txt", true},
        PatternCase{"PartOfANameDoesNotMatch", "readme", "readme.txt", false},
        PatternCase{"AsciiLettersIgnoreCase", "README.TXT", "ReadMe.txt", true},
        PatternCase{"OtherBytesKeepTheirCase", "\xC3\x89.txt", "\xC3\xA9.txt", false},
        PatternCase{"SlashAndBackslashAreOneSeparator", "maps/town\\a.dat", "maps\\town/a.dat", true},
        PatternCase{"DoubledAndDotLevelsAreIgnored", "./maps//town/a.dat", "maps\\town\\a.dat", true},
        PatternCase{"FolderSelectsEverythingUnderIt", "maps/town", "maps\\town\\deep\\a.dat", true},
        PatternCase{"FolderWithTrailingSeparator", "maps/", "maps\\a.dat", true},
        PatternCase{"FolderMustBeAWholeLevel", "map", "maps\\a.dat", false},
        PatternCase{"WildcardPatternIsNoFolder", "ma*", "maps\\a.dat", false},
        PatternCase{"StarStaysWithinALevel", "*.txt", "docs\\a.txt", false},
        PatternCase{"StarMatchesWithinALevel", "*.txt", "a.txt", true},
        PatternCase{"StarMatchesNothing", "a*.txt", "a.txt", true},
        PatternCase{"StarPerLevel", "maps/*/*.dat", "maps\\town\\a.dat", true},
        PatternCase{"StarDoesNotSkipALevel", "maps/*.dat", "maps\\town\\a.dat", false},
        PatternCase{"DoubleStarCrossesLevels", "**.txt", "a\\b\\c.txt", true},
        PatternCase{"DoubleStarLevelMayBeNoLevel", "maps/**/a.dat", "maps\\a.dat", true},
        PatternCase{"DoubleStarLevelMayBeManyLevels", "maps/**/a.dat", "maps\\b\\c\\a.dat", true},
        PatternCase{"LeadingDoubleStarLevelMayBeNoLevel", "**/a.dat", "a.dat", true},
        PatternCase{"TrailingDoubleStarTakesAllBelow", "maps/**", "maps\\b\\c.dat", true},
        PatternCase{"DoubleStarStillNeedsTheRest", "**.txt", "a\\b\\c.dat", false},
        PatternCase{"QuestionMarkIsOneCharacter", "?.txt", "a.txt", true},
        PatternCase{"QuestionMarkIsNotTwo", "?.txt", "ab.txt", false},
        PatternCase{"QuestionMarkIsNotASeparator", "a?b", "a\\b", false},
        PatternCase{"QuestionMarkTakesAWholeUtf8Character", "?.txt", "\xE4\xB9\x97.txt", true},
        PatternCase{"ManyStarsDoNotBacktrackForever", "*a*a*a*a*a*a*a*a*a*b", std::string(200, 'a'), false}),
    [](const auto& case_info) { return std::string(case_info.param.label); });

}  // namespace
}  // namespace vondrel
