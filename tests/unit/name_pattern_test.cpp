// The pattern rules of x, l and t, as one table of names a pattern must and must not select.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "names/entry_selection.h"
#include "names/name_pattern.h"
#include "pattern_oracle.h"

namespace vondrel {
namespace {

// One row of the table: the pattern and the stored name both pass through normalized_name before
// pattern_selects, so each expected result covers separator, case and dot-level handling as well
// as matching.
struct PatternCase {
    const char* label;
    std::string pattern;
    std::string name;  // as stored in a package
    bool selects;
};

// Lets gtest print only the label of a failing case instead of dumping the struct's bytes.
void PrintTo(const PatternCase& c, std::ostream* out) { *out << c.label; }

class PatternRule : public ::testing::TestWithParam<PatternCase> {};

TEST_P(PatternRule, SelectsExactlyWhatItShould)
{
    const PatternCase& c = GetParam();
    EXPECT_EQ(pattern_selects(normalized_name(c.pattern), normalized_name(c.name)), c.selects)
        << "pattern \"" << c.pattern << "\", name \"" << c.name << "\"";
}

// The name generator turns each label into the test's name, so every label in this list must be
// unique and made of characters gtest accepts in test names.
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
        PatternCase{"TrailingDoubleStarLevelMayBeNoLevel", "maps/**", "maps", true},
        PatternCase{"DoubleStarLevelsInARowMayBeNoLevel", "maps/**/**", "maps", true},
        PatternCase{"DoubleStarLevelBeforeAStarLevel", "maps/**/*.txt", "maps\\town\\layout.txt", true},
        PatternCase{"LeadingDoubleStarLevelBeforeAStarLevel", "**/*.txt", "readme.txt", true},
        PatternCase{"DoubleStarLevelBeforeALoneStarLevel", "a/**/*/x.txt", "a\\b\\c\\x.txt", true},
        PatternCase{"DoubleStarLevelsBeforeAQuestionMarkLevel", "**/**/?.TXT", "b\\a.txt", true},
        PatternCase{"DoubleStarLevelBeforeAStarLevelStillNeedsTheRest", "**/*.TXT", "maps\\a.dat", false},
        PatternCase{"DoubleStarStillNeedsTheRest", "**.txt", "a\\b\\c.dat", false},
        PatternCase{"QuestionMarkIsOneCharacter", "?.txt", "a.txt", true},
        PatternCase{"QuestionMarkIsNotTwo", "?.txt", "ab.txt", false},
        PatternCase{"QuestionMarkIsNotASeparator", "a?b", "a\\b", false},
        PatternCase{"QuestionMarkTakesAWholeUtf8Character", "?.txt", "\xE4\xB9\x97.txt", true},
        PatternCase{"ManyStarsDoNotBacktrackForever", "*a*a*a*a*a*a*a*a*a*b", std::string(200, 'a'), false}),
    [](const auto& case_info) { return std::string(case_info.param.label); });

// The matcher against a plain reading of the pattern rules in docs/using.md, over generated names and patterns.
// Each round draws a few names (as one package would hold them) and patterns made from them.
enum class Through {
    // Bypasses EntrySelection entirely, so the unmatched report is not checked in this mode.
    matcher,     // pattern_selects on the normalized pattern and name
    patterns,    // an EntrySelection given the pattern, and which patterns it reports unmatched
    exclusions,  // an EntrySelection given the pattern as an exclusion
    both,        // an EntrySelection given one pattern and one exclusion
};

// The seed fixes every draw of the generator, so a failing case repeats identically on the next
// run.
struct OracleCase {
    const char* label;
    Through through;
    uint32_t seed;
};

void PrintTo(const OracleCase& c, std::ostream* out) { *out << c.label; }

class PatternOracle : public ::testing::TestWithParam<OracleCase> {};

// Makes generated names printable in failure messages: bytes 0x20 to 0x7E stay as they are and any
// other byte becomes \x with two uppercase hex digits, e.g. 0xE9 gives high nibble 14 ('E') and
// low nibble 9, so "\xE9".
std::string shown(const std::string& text)
{
    std::string out;
    for (unsigned char c : text) {
        if (c >= 0x20 && c < 0x7F) {
            out += static_cast<char>(c);
        } else {
            static const char kHex[] = "0123456789ABCDEF";
            out += "\\x";
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

TEST_P(PatternOracle, SelectsWhatThePlainRulesSelect)
{
    const OracleCase& c = GetParam();
    pattern_oracle::CaseGenerator generate(c.seed);
    constexpr int kRounds = 400;
    constexpr size_t kNamesPerRound = 6;
    // Rounds stop after ten disagreements, which bounds the failure output; otherwise all 400
    // rounds run.
    int disagreements = 0;
    int taken = 0;
    int left = 0;
    for (int round = 0; round < kRounds && disagreements < 10; ++round) {
        std::vector<std::string> names;
        for (size_t i = 0; i < kNamesPerRound; ++i)
            names.push_back(generate.name());
        // The pattern is drawn from one name of the round and the exclusion from the next one,
        // rotating with the round: round 7 uses names[1] for the pattern and names[2] for the
        // exclusion.
        std::string pattern = generate.pattern(names[round % kNamesPerRound]);
        std::string exclusion = generate.pattern(names[(round + 1) % kNamesPerRound]);
        std::vector<std::string> patterns;
        std::vector<std::string> exclusions;
        // In exclusions mode the pattern list stays empty, so the expectation below is that the
        // selection takes every name the exclusion does not select.
        if (c.through == Through::patterns || c.through == Through::both)
            patterns.push_back(pattern);
        if (c.through == Through::exclusions)
            exclusions.push_back(pattern);
        if (c.through == Through::both)
            exclusions.push_back(exclusion);
        EntrySelection selection(patterns, exclusions);

        // Set from the oracle before any exclusion is applied, so in both-mode a pattern that took
        // a name which the exclusion then removes still counts as matched and must not be reported
        // unmatched.
        bool pattern_took_any = false;
        for (const std::string& name : names) {
            bool expected = pattern_oracle::selects(pattern, name);
            pattern_took_any = pattern_took_any || expected;
            bool got = false;
            switch (c.through) {
            case Through::matcher:
                got = pattern_selects(normalized_name(pattern), normalized_name(name));
                break;
            case Through::patterns:
                got = selection.selects(name);
                break;
            case Through::exclusions:
                expected = !expected;
                got = selection.selects(name);
                break;
            case Through::both:
                expected = expected && !pattern_oracle::selects(exclusion, name);
                got = selection.selects(name);
                break;
            }
            (expected ? taken : left) += 1;
            if (got != expected) {
                ++disagreements;
                ADD_FAILURE() << "pattern \"" << shown(pattern) << "\""
                              << (c.through == Through::both ? ", exclusion \"" + shown(exclusion) + "\"" : "")
                              << ", name \"" << shown(name) << "\": the plain rules say "
                              << (expected ? "taken" : "left out");
            }
        }
        // Only these modes give the selection any patterns to report; unmatched is read after all
        // six names of the round have been passed to selects.
        if (c.through == Through::patterns || c.through == Through::both) {
            std::vector<std::string> expected_unmatched;
            if (!pattern_took_any)
                expected_unmatched.push_back(pattern);
            EXPECT_EQ(selection.unmatched(), expected_unmatched) << "pattern \"" << shown(pattern) << "\"";
        }
    }
    // Cases that all come out one way would prove nothing about the other.
    EXPECT_GT(taken, kRounds / 10);
    // Six names over 400 rounds give up to 2400 outcomes; each side must exceed 40.
    EXPECT_GT(left, kRounds / 10);
}

INSTANTIATE_TEST_SUITE_P(
    Generated, PatternOracle,
    ::testing::Values(OracleCase{"PatternOnItsOwn", Through::matcher, 1},
                      OracleCase{"PatternOnItsOwnOtherDraws", Through::matcher, 20240611},
                      OracleCase{"PatternThroughTheSelection", Through::patterns, 2},
                      OracleCase{"ExclusionThroughTheSelection", Through::exclusions, 3},
                      OracleCase{"PatternAndExclusionTogether", Through::both, 4}),
    [](const auto& case_info) { return std::string(case_info.param.label); });

// Many patterns at once, most of them plain names as a list file holds them: the selection looks
// those up by key and matches only the wildcard ones, and must still take what the plain rules
// take, mark each pattern that took anything, and leave out what an exclusion names.
class PlainNames {
public:
    // Seeded separately from the case generator so its own draws stay reproducible.
    explicit PlainNames(uint32_t seed) : random_(seed) {}

    // `name`, or a folder it lies in, in any case and with either separator: a literal pattern.
    std::string of(const std::string& name)
    {
        std::vector<std::string> levels = pattern_oracle::levels_of(name);
        // Keeps between one level and all of them, so the pattern is either the whole name or a
        // folder the name lies in; with three levels and a draw of 5, 1 + 5 % 3 = 3 keeps the
        // whole name. The name must have at least one level, or this divides by zero.
        size_t kept = 1 + random_() % levels.size();
        std::string pattern;
        for (size_t i = 0; i < kept; ++i) {
            if (i != 0)
                pattern += random_() % 2 == 0 ? '/' : '\\';
            for (char c : levels[i])
                pattern += random_() % 2 == 0 ? c : flipped(c);
        }
        return pattern;
    }

private:
    // Swaps case for ASCII letters only and returns every other byte unchanged, so a pattern made
    // this way still selects its name under the ASCII-only case rule.
    static char flipped(char c)
    {
        if (c >= 'a' && c <= 'z')
            return static_cast<char>(c - 'a' + 'A');
        if (c >= 'A' && c <= 'Z')
            return static_cast<char>(c - 'A' + 'a');
        return c;
    }
    std::mt19937 random_;
};

TEST(PatternLists, ManyPlainNamesSelectWhatThePlainRulesSelect)
{
    // Different seeds for names and literal patterns keep the two streams of draws independent.
    pattern_oracle::CaseGenerator generate(77);
    PlainNames plain(78);
    constexpr int kRounds = 300;
    int taken = 0;
    int left = 0;
    int literal_patterns = 0;
    for (int round = 0; round < kRounds; ++round) {
        std::vector<std::string> names;
        for (int i = 0; i < 8; ++i)
            names.push_back(generate.name());
        std::vector<std::string> patterns;
        // Ten literal patterns taken from eight names starting at the round's offset, so two of
        // the names get two patterns each.
        for (int i = 0; i < 10; ++i)
            patterns.push_back(plain.of(names[(round + i) % names.size()]));
        // Names no entry has, the same name twice in two cases, and wildcard patterns among them.
        patterns.push_back(generate.name());
        // The first pattern appears twice; the expectation is tracked per index, so if neither
        // copy takes anything both copies are expected in the unmatched list.
        patterns.push_back(patterns.front());
        patterns.push_back(generate.pattern(names[round % names.size()]));
        // One literal and one wildcard exclusion, so the exclusions go through both the key lookup
        // and the wildcard matching.
        std::vector<std::string> exclusions{plain.of(names[(round + 3) % names.size()]),
                                            generate.pattern(names[(round + 5) % names.size()])};
        // Counts how many patterns have no wildcard, so the final check can confirm that most of
        // them exercise the lookup by key.
        for (const std::string& pattern : patterns)
            literal_patterns += has_wildcard(pattern) ? 0 : 1;

        EntrySelection selection(patterns, exclusions);
        // One flag per position rather than per distinct text, matching how unmatched reports
        // duplicates.
        std::vector<bool> pattern_took(patterns.size(), false);
        for (const std::string& name : names) {
            bool expected = false;
            for (size_t i = 0; i < patterns.size(); ++i)
                if (pattern_oracle::selects(patterns[i], name)) {
                    pattern_took[i] = true;
                    expected = true;
                }
            for (const std::string& exclusion : exclusions)
                expected = expected && !pattern_oracle::selects(exclusion, name);
            (expected ? taken : left) += 1;
            // ASSERT stops the whole test at the first wrong answer, since later rounds would
            // repeat the same report.
            ASSERT_EQ(selection.selects(name), expected) << "round " << round << ", name \"" << shown(name) << "\"";
        }
        // Expected in the order the patterns were given, with duplicates kept.
        std::vector<std::string> expected_unmatched;
        for (size_t i = 0; i < patterns.size(); ++i)
            if (!pattern_took[i])
                expected_unmatched.push_back(patterns[i]);
        EXPECT_EQ(selection.unmatched(), expected_unmatched) << "round " << round;
    }
    // Cases that all come out one way would prove nothing about the other.
    EXPECT_GT(taken, kRounds);
    // With 300 rounds of eight names, each side must exceed 300 of 2400 outcomes, and more than
    // 2400 of the 3900 patterns must be literal.
    EXPECT_GT(left, kRounds);
    EXPECT_GT(literal_patterns, kRounds * 8);
}

}  // namespace
}  // namespace vondrel
