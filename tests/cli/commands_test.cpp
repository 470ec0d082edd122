// x, l and t: each command and option run through the real program, natively and under Wine.
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <sstream>
#include <string>

#include "built_files.h"
#include "project_version.h"
#include "unpacker_fixture.h"

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#endif

namespace testing_support {
namespace {

using pkgwriter::blocks_for;

// Five files in three folders; one empty, one of a compressed and a stored block.
Package game_package()
{
    Package package;
    package.entries.push_back(text_entry("readme.txt", "read me first"));
    package.entries.push_back(text_entry("maps\\town\\layout.txt", "town layout"));
    package.entries.push_back(Entry{"maps\\town\\empty.dat", {}});
    package.entries.push_back(
        Entry{"maps\\dungeon\\tiles.bin", {Block::compressed(Bytes(3000, 't')), Block::stored(bytes_of("raw"))}});
    package.entries.push_back(Entry{"sounds\\Intro.raw", {Block::stored(bytes_of("intro sound"))}});
    return package;
}

// The whole package as list_tree shows it after extraction: sorted, with '/' separators, a
// trailing '/' on folders, and the entry's own case kept in Intro.raw.
const std::vector<std::string> kWholeTree{"maps/",          "maps/dungeon/", "maps/dungeon/tiles.bin",
                                          "maps/town/",     "maps/town/empty.dat", "maps/town/layout.txt",
                                          "readme.txt",     "sounds/",       "sounds/Intro.raw"};

class CommandTest : public UnpackerTest {
protected:
    // Each test starts with a fresh game.pkg in the scratch folder.
    void SetUp() override { folder.write("game.pkg", game_package().build()); }

    // Everything in the scratch folder but the package.
    std::vector<std::string> created() const
    {
        std::vector<std::string> tree = list_tree(folder.path());
        // Removes only the package's own name, so every other file or folder the program makes
        // shows up in the comparison.
        tree.erase(std::remove(tree.begin(), tree.end(), "game.pkg"), tree.end());
        return tree;
    }
};

#ifdef _WIN32
// On Windows the error line is written in the system code page, which lacks these characters and
// prints '?'. Elsewhere the line is UTF-8 and repeats them as typed.
const std::string kFullWidthStarShown = "?";
const std::string kFullWidthSmallRShown = "?";
const std::string kFullWidthQuestionMarkShown = "?";
#else
const std::string kFullWidthStarShown = "\uFF0A";
const std::string kFullWidthSmallRShown = "\uFF52";
const std::string kFullWidthQuestionMarkShown = "\uFF1F";
#endif

// A selection run of "x game.pkg -o out -q" followed by its patterns. extracted holds the paths
// under out/ as list_tree gives them; err and exit_status are the exact standard error and status.
struct SelectionCase {
    const char* label;
    std::vector<std::string> patterns;  // after "x game.pkg -o out -q"
    std::vector<std::string> extracted;
    std::string err;
    int exit_status;
};

void PrintTo(const SelectionCase& c, std::ostream* out) { *out << c.label; }

class Selection : public CommandTest, public ::testing::WithParamInterface<SelectionCase> {};

TEST_P(Selection, ExtractsExactlyTheEntriesChosen)
{
    const SelectionCase& c = GetParam();
    folder.write("list.txt", bytes_of("readme.txt\r\n\nsounds/*\n"));
    std::vector<std::string> arguments{"x", "game.pkg", "-o", "out", "-q"};
    arguments.insert(arguments.end(), c.patterns.begin(), c.patterns.end());
#ifdef _WIN32
    // The patterns are UTF-8 here; the wide command line carries what the system code page lacks.
    std::vector<std::wstring> wide_arguments;
    // Each UTF-8 argument is turned into UTF-16 by way of a path built from char8_t, so characters
    // such as U+FF0A reach the program unchanged.
    for (const std::string& argument : arguments)
        wide_arguments.push_back(fs::path(std::u8string(argument.begin(), argument.end())).wstring());
    ProgramRun result = run_program_wide(VONDREL_PROGRAM, "Vondrel", wide_arguments, folder.path());
#else
    ProgramRun result = run(arguments);
#endif
    EXPECT_EQ(result.err, c.err);
    EXPECT_EQ(result.exit_status, c.exit_status);
    // The expected tree: out/ itself, each selected path under it, and list.txt, which this test
    // wrote, all sorted as list_tree sorts.
    std::vector<std::string> expected = c.extracted;
    for (std::string& path : expected)
        path = "out/" + path;
    expected.insert(expected.begin(), "out/");
    expected.push_back("list.txt");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(created(), expected);
}

// '*' stays within one folder while '**' crosses folders. A folder name selects everything under
// it. Case and backslashes are ignored. A pattern that matches nothing is reported and makes the
// status 1, while the entries the other patterns match are still extracted.
INSTANTIATE_TEST_SUITE_P(
    Patterns, Selection,
    ::testing::Values(
        SelectionCase{"NoPatternTakesAll", {}, kWholeTree, "", 0},
        SelectionCase{"StarStaysInTheTopFolder", {"*.txt"}, {"readme.txt"}, "", 0},
        SelectionCase{"DoubleStarGoesDown", {"**.txt"}, {"maps/", "maps/town/", "maps/town/layout.txt", "readme.txt"}, "", 0},
        SelectionCase{"FolderTakesWhatIsUnderIt",
                      {"maps/town"},
                      {"maps/", "maps/town/", "maps/town/empty.dat", "maps/town/layout.txt"},
                      "",
                      0},
        SelectionCase{"BackslashesAndCaseDoNotMatter",
                      {"MAPS\\DUNGEON\\*", "sounds/intro.RAW"},
                      {"maps/", "maps/dungeon/", "maps/dungeon/tiles.bin", "sounds/", "sounds/Intro.raw"},
                      "",
                      0},
        SelectionCase{"ExclusionLeavesOut",
                      {"maps", "-x", "**.dat", "--exclude", "**/tiles.*"},
                      {"maps/", "maps/town/", "maps/town/layout.txt"},
                      "",
                      0},
        SelectionCase{"ListFileGivesPatterns", {"@list.txt"}, {"readme.txt", "sounds/", "sounds/Intro.raw"}, "", 0},
        SelectionCase{"PatternMatchingNothingIsReported",
                      {"nothing*", "readme.txt"},
                      {"readme.txt"},
                      "Vondrel: game.pkg: no entry matches \"nothing*\"\n",
                      1},
        // Full-width forms are characters of their own, neither wildcards nor ASCII letters. Where
        // the names' code page lacks them (1252 under Wine) no name can hold them, and the line
        // shows them as the system shows such a character.
        SelectionCase{"FullWidthStarIsNoWildcard",
                      {"\uFF0A", "readme.txt"},
                      {"readme.txt"},
                      "Vondrel: game.pkg: no entry matches \"" + kFullWidthStarShown + "\"\n",
                      1},
        SelectionCase{"FullWidthLetterIsNoAsciiLetter",
                      {"\uFF52eadme.txt", "sounds/*"},
                      {"sounds/", "sounds/Intro.raw"},
                      "Vondrel: game.pkg: no entry matches \"" + kFullWidthSmallRShown + "eadme.txt\"\n",
                      1},
        SelectionCase{"FullWidthStarExcludesNothing", {"-x", "\uFF0A", "--exclude", "\uFF0A\uFF0A"}, kWholeTree, "", 0},
        SelectionCase{"FullWidthQuestionMarkIsNoWildcard",
                      {"readme.tx\uFF1F", "sounds/*"},
                      {"sounds/", "sounds/Intro.raw"},
                      "Vondrel: game.pkg: no entry matches \"readme.tx" + kFullWidthQuestionMarkShown + "\"\n",
                      1}),
    [](const auto& case_info) { return std::string(case_info.param.label); });

// List files as editors and shells save them: with a UTF-8 mark, or in UTF-16 with its mark
// (PowerShell 5's ">" writes little-endian). The mark is no part of the first pattern.
struct ListFileCase {
    const char* label;
    std::string bytes;
};

void PrintTo(const ListFileCase& c, std::ostream* out) { *out << c.label; }

class ListFileEncoding : public CommandTest, public ::testing::WithParamInterface<ListFileCase> {};

// Widens ASCII text to UTF-16 with its byte order mark, putting a zero byte before each character
// for big-endian or after it for little-endian. "ab" little-endian gives FF FE 61 00 62 00. A byte
// of 0x80 or above would not become its own character, so only ASCII is given.
std::string utf16(const std::string& ascii, bool big_endian)
{
    std::string units = big_endian ? "\xFE\xFF" : "\xFF\xFE";
    for (char c : ascii) {
        units += big_endian ? std::string{'\0', c} : std::string{c, '\0'};
    }
    return units;
}

TEST_P(ListFileEncoding, GivesThePatternsWritten)
{
    // Each case writes the same two patterns in a different encoding; the big-endian case also
    // drops the CR and the final line end.
    folder.write("list.txt", bytes_of(GetParam().bytes));
    ProgramRun result = run({"x", "game.pkg", "-o", "out", "-q", "@list.txt"});
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.exit_status, 0);
    // The listing must match the plain-text ListFileGivesPatterns case, so neither the mark nor
    // the encoding changes a pattern.
    EXPECT_EQ(list_tree(folder / "out"), (std::vector<std::string>{"readme.txt", "sounds/", "sounds/Intro.raw"}));
}

INSTANTIATE_TEST_SUITE_P(
    Marks, ListFileEncoding,
    ::testing::Values(ListFileCase{"Utf8WithMark", "\xEF\xBB\xBFreadme.txt\r\nsounds/*\r\n"},
                      ListFileCase{"Utf16LittleEndian", utf16("readme.txt\r\nsounds/*\r\n", false)},
                      ListFileCase{"Utf16BigEndian", utf16("readme.txt\nsounds/*", true)}),
    [](const auto& case_info) { return std::string(case_info.param.label); });

TEST_F(CommandTest, ListFileOfBrokenUtf16IsACommandLineError)
{
    // A lone high surrogate, then half a unit.
    folder.write("list.txt", bytes_of(std::string("\xFF\xFE\x3D\xD8r\0e", 7)));
    ProgramRun result = run({"x", "game.pkg", "-o", "out", "@list.txt"});
    // Only the first line of standard error is compared, so further detail may follow it.
    EXPECT_EQ(result.err.substr(0, result.err.find('\n') + 1),
              "Vondrel: the list file \"list.txt\" is not valid UTF-16\n");
    EXPECT_EQ(result.exit_status, 2);
    // Only the list file remains: the output folder "out" was never made.
    EXPECT_EQ(created(), std::vector<std::string>{"list.txt"});
}

// A list that names nothing (empty, blank lines or lines of spaces, a mark alone) would otherwise leave no pattern,
// which means every entry: d would empty the package and x overwrite every file under -o.
TEST_F(CommandTest, ListFileHoldingNoPatternIsACommandLineError)
{
    const Bytes package_before = read_file(folder / "game.pkg");
    // Each content leaves no pattern once marks, line ends and whitespace are dropped. They are:
    // empty; line ends only; a UTF-8 mark alone or with a line end; a UTF-16 mark with nothing or
    // only CRLFs after it; and lines of spaces and tabs.
    const std::string contents[] = {"", "\r\n\n\r\n", "\xEF\xBB\xBF", "\xEF\xBB\xBF\r\n", utf16("", false),
                                    utf16("\r\n\r\n", true), "   \n\t \r\n"};
    const std::vector<std::string> commands[] = {
        {"d", "game.pkg", "@list.txt"}, {"x", "game.pkg", "-o", "out", "@list.txt"}, {"l", "game.pkg", "@list.txt"},
        {"t", "game.pkg", "@list.txt"}, {"d", "game.pkg", "readme.txt", "@list.txt"}};
    for (const std::string& content : contents) {
        folder.write("list.txt", bytes_of(content));
        for (const std::vector<std::string>& arguments : commands) {
            ProgramRun result = run(arguments);
            EXPECT_EQ(result.err.substr(0, result.err.find('\n') + 1),
                      "Vondrel: the list file \"list.txt\" holds no pattern\n")
                << arguments[0] << " with " << content.size() << " bytes";
            EXPECT_EQ(result.exit_status, 2);
            EXPECT_EQ(result.out, "");
            EXPECT_EQ(created(), std::vector<std::string>{"list.txt"});
            // d is checked too: the package's bytes must be the same as before the run, so nothing
            // was deleted from it.
            EXPECT_EQ(read_file(folder / "game.pkg"), package_before);
        }
    }
}

// A command line refused before any work begins, with the one error line expected before the
// pointer to that command's help.
struct UsageErrorCase {
    const char* label;
    std::vector<std::string> arguments;
    std::string error_line;  // the one line before "Try 'Vondrel C --help'."
};

void PrintTo(const UsageErrorCase& c, std::ostream* out) { *out << c.label; }

class UsageError : public CommandTest, public ::testing::WithParamInterface<UsageErrorCase> {};

// One line that says what is wrong, then where that command's options are told; no help text.
TEST_P(UsageError, SaysWhatIsWrongInOneLineAndEndsWithStatusTwo)
{
    const UsageErrorCase& c = GetParam();
    Bytes package_before = read_file(folder / "game.pkg");
    ProgramRun result = run(c.arguments);
    // The second line names the command from the first argument; {"x", ...} ends with "Try
    // 'Vondrel x --help'.".
    EXPECT_EQ(result.err, c.error_line + "Try 'Vondrel " + c.arguments[0] + " --help'.\n");
    EXPECT_EQ(result.exit_status, 2);
    EXPECT_EQ(result.out, "");
    EXPECT_TRUE(created().empty());
    EXPECT_EQ(read_file(folder / "game.pkg"), package_before);
}

// The cases cover missing or extra arguments, unknown options with a suggestion when one is near,
// retired spellings of -n and -o, missing or out-of-range values, empty paths, and options that
// exclude each other. For the pairs, the message names the options in the order given, so "-p -n"
// and "-np" read differently.
INSTANTIATE_TEST_SUITE_P(
    Commands, UsageError,
    ::testing::Values(
        // Arguments missing or too many.
        UsageErrorCase{"PackageMissingFromTheCommand", {"x"}, "Vondrel: x needs PKG, the package\n"},
        UsageErrorCase{"FolderMissingFromAdd", {"a", "new.pkg"}, "Vondrel: a needs DIR, the folder\n"},
        UsageErrorCase{"PatternMissingFromDelete", {"d", "game.pkg"}, "Vondrel: d needs PATTERN, the entries to delete\n"},
        UsageErrorCase{"ArgumentsTooMany", {"a", "new.pkg", "tree", "more", "most"},
                       "Vondrel: arguments too many: \"more\" \"most\"\n"},
        // Unknown options, with the closest of that command's own when one is near.
        UsageErrorCase{"UnknownOption", {"l", "game.pkg", "--bogus"}, "Vondrel: l has no option --bogus\n"},
        UsageErrorCase{"MistypedLongOption", {"x", "game.pkg", "--quite"},
                       "Vondrel: x has no option --quite; did you mean --quiet?\n"},
        UsageErrorCase{"LongOptionMissingALetter", {"t", "game.pkg", "--thread=2"},
                       "Vondrel: t has no option --thread; did you mean --threads?\n"},
        UsageErrorCase{"LongOptionWithOneDash", {"x", "game.pkg", "-stdout"},
                       "Vondrel: x has no option -s; did you mean --stdout?\n"},
        UsageErrorCase{"OptionOfAnotherCommand", {"x", "game.pkg", "--json"}, "Vondrel: x has no option --json\n"},
        UsageErrorCase{"UnknownShortOptionInACluster", {"x", "game.pkg", "-qz"}, "Vondrel: x has no option -z\n"},
        // -n and -o mean one thing each: keep existing files, and x's folder.
        UsageErrorCase{"DryRunIsNoLongerN", {"u", "game.pkg", "tree", "-n"},
                       "Vondrel: u has no option -n; a dry run is --dry-run (-s)\n"},
        UsageErrorCase{"DryRunIsNoLongerNForDelete", {"d", "game.pkg", "readme.txt", "-qn"},
                       "Vondrel: d has no option -n; a dry run is --dry-run (-s)\n"},
        UsageErrorCase{"OutputPackageIsNoLongerO", {"d", "game.pkg", "readme.txt", "-o", "out.pkg"},
                       "Vondrel: d has no option -o; the package to write instead of changing PKG is --output-package OUT\n"},
        UsageErrorCase{"OutputPackageIsNoLongerOutput", {"u", "game.pkg", "tree", "--output=out.pkg"},
                       "Vondrel: u has no option --output; the package to write instead of changing PKG is --output-package OUT\n"},
        // Values missing or refused.
        UsageErrorCase{"ThreadsWithoutANumber", {"t", "game.pkg", "-j"}, "Vondrel: -j/--threads needs a value: N\n"},
        UsageErrorCase{"OutputPackageWithoutAName", {"d", "game.pkg", "readme.txt", "--output-package"},
                       "Vondrel: --output-package needs a value: OUT\n"},
        UsageErrorCase{"ExclusionWithoutAPattern", {"x", "game.pkg", "-x"}, "Vondrel: -x/--exclude needs a value: PATTERN\n"},
        UsageErrorCase{"NoThreadsIsNoCount", {"t", "game.pkg", "-j", "0"},
                       "Vondrel: -j/--threads: \"0\" is not a number from 1 to 1024\n"},
        UsageErrorCase{"ThreadsPastTheMost", {"x", "game.pkg", "-j1025"},
                       "Vondrel: -j/--threads: \"1025\" is not a number from 1 to 1024\n"},
        UsageErrorCase{"ThreadsAWord", {"x", "game.pkg", "--threads", "many"},
                       "Vondrel: -j/--threads: \"many\" is not a number from 1 to 1024\n"},
        UsageErrorCase{"LevelPastTheMost", {"a", "new.pkg", "tree", "-m", "13"},
                       "Vondrel: -m/--level: \"13\" is not a number from 0 to 12\n"},
        UsageErrorCase{"UnknownPackageVersion", {"a", "new.pkg", "tree", "--package-version", "3"},
                       "Vondrel: --package-version: \"3\" is not a package version this program writes (1|2)\n"},
        UsageErrorCase{"UnknownCodePage",
                       {"x", "game.pkg", "--codepage", "klingon"},
                       "Vondrel: --codepage: \"klingon\" is no code page (give a number such as 936 or a name such as GBK)\n"},
        UsageErrorCase{"EmptyOutputFolder", {"x", "game.pkg", "-o", ""}, "Vondrel: -o/--output: an empty path names nothing\n"},
        UsageErrorCase{"EmptyOutputPackage", {"d", "game.pkg", "readme.txt", "--output-package", ""},
                       "Vondrel: --output-package: an empty path names nothing\n"},
        // Options that exclude each other, in either order and in one cluster.
        UsageErrorCase{"StandardOutputAndKeepingExclude", {"x", "game.pkg", "-p", "-n"},
                       "Vondrel: -p/--stdout and -n/--no-overwrite cannot be given together\n"},
        UsageErrorCase{"KeepingAndStandardOutputInOneWord", {"x", "game.pkg", "-np"},
                       "Vondrel: -n/--no-overwrite and -p/--stdout cannot be given together\n"},
        UsageErrorCase{"QuietListingIsNoJsonDocument", {"l", "game.pkg", "--json", "-q"},
                       "Vondrel: --json and -q/--quiet cannot be given together\n"},
        UsageErrorCase{"OverwriteAndKeepingExclude", {"x", "game.pkg", "-f", "-n"},
                       "Vondrel: -f/--overwrite and -n/--no-overwrite cannot be given together\n"},
        // An option of one value given twice, a value given to a flag: said in plain words.
        UsageErrorCase{"OptionOfOneValueGivenTwice", {"x", "game.pkg", "-o", "a", "--output=b"},
                       "Vondrel: -o/--output is given more than once; give it once\n"},
        UsageErrorCase{"FlagGivenAValue", {"u", "game.pkg", "tree", "--dry-run=maybe"},
                       "Vondrel: -s/--dry-run takes no value (\"maybe\" given)\n"},
        UsageErrorCase{"ForceWithoutOutputPackage", {"d", "game.pkg", "readme.txt", "-f"},
                       "Vondrel: -f/--force replaces OUT and needs --output-package OUT\n"},
        UsageErrorCase{"InPlaceHasNoOutputPackage", {"u", "game.pkg", "tree", "--in-place", "--output-package", "o.pkg"},
                       "Vondrel: --in-place and --output-package cannot be given together\n"}),
    [](const auto& case_info) { return std::string(case_info.param.label); });

// The system's text for a file that is not there, as the program words it: Windows' own (in the
// system's language), without its closing period.
std::string no_such_file_text()
{
#ifdef _WIN32
    // FormatMessageA writes at most 256 characters and returns how many. It returns 0 when it
    // fails, which leaves the reason empty.
    char text[256];
    DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                                  ERROR_FILE_NOT_FOUND, 0, text, sizeof text, nullptr);
    std::string reason(text, length);
    // Drops every trailing CR, LF, space and period, so a message ending in ".\r\n" loses all
    // three.
    while (!reason.empty() && std::string("\r\n .").find(reason.back()) != std::string::npos)
        reason.pop_back();
    return reason;
#else
    // Elsewhere the fixed text is the usual C library wording for a missing file.
    return "No such file or directory";
#endif
}

// A stored block carries no checksum: t that finds no fault says how many it could not check,
// rather than calling the files whole.
TEST_F(UnpackerTest, TestCountsTheStoredBlocksItCannotCheck)
{
    // No stored block adds no note. One stored block gives the singular wording ("carries", "its")
    // and two give the plural ("carry", "their"). The first case shows a compressed block alone
    // counts as checked.
    const struct {
        std::vector<Block> blocks;
        std::string summary;
    } cases[] = {
        {{Block::compressed(bytes_of("alpha"))}, "Tested 1 file: no faults found.\n"},
        {{Block::compressed(bytes_of("alpha")), Block::stored(bytes_of("beta"))},
         "Tested 1 file: no faults found; 1 stored block carries no checksum, so its bytes could not be checked.\n"},
        {{Block::stored(bytes_of("alpha")), Block::stored(bytes_of("beta"))},
         "Tested 1 file: no faults found; 2 stored blocks carry no checksum, so their bytes could not be checked.\n"},
    };
    for (const auto& c : cases) {
        Package package;
        package.entries.push_back(Entry{"a.txt", c.blocks});
        // Each case overwrites blocks.pkg with a one-entry package of its own blocks.
        folder.write("blocks.pkg", package.build());
        ProgramRun result = run({"t", "blocks.pkg", "-q"});
        EXPECT_EQ(result.out, c.summary);
        EXPECT_EQ(result.exit_status, 0);
    }
}

#ifdef _WIN32
// The Windows program has no mount: one line, whatever follows the word, and nothing read.
TEST_F(CommandTest, MountIsRefusedInABuildWithoutIt)
{
    // Every form of mount, even one asking for help, gets the same single line and status 2.
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"mount", "game.pkg", "dir"}, std::vector<std::string>{"mount"},
          std::vector<std::string>{"mount", "-u", "dir"}, std::vector<std::string>{"mount", "--help"}}) {
        ProgramRun result = run(arguments);
        EXPECT_EQ(result.err,
                  "Vondrel: this build has no mount: open the package in the package browser window instead\n");
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.exit_status, 2);
        EXPECT_TRUE(created().empty());
    }
}
#else
// Runs with the same UsageError test, so each case also expects "Try 'Vondrel mount --help'." and
// no change to the package.
INSTANTIATE_TEST_SUITE_P(
    Mount, UsageError,
    ::testing::Values(
        UsageErrorCase{"MountWithoutPackage", {"mount"}, "Vondrel: mount needs PKG, the package\n"},
        UsageErrorCase{"MountWithoutFolder", {"mount", "game.pkg"}, "Vondrel: mount needs DIR, the folder to mount it on\n"},
        UsageErrorCase{"UnmountWithoutFolder", {"mount", "-u"}, "Vondrel: mount -u needs DIR, the mounted folder\n"},
        UsageErrorCase{"UnmountWithAPackageToo", {"mount", "-u", "game.pkg", "dir"}, "Vondrel: mount -u takes DIR alone\n"},
        UsageErrorCase{"MountArgumentsTooMany", {"mount", "game.pkg", "dir", "more"},
                       "Vondrel: one argument too many: \"more\"\n"},
        UsageErrorCase{"MountHasNoExclusion", {"mount", "game.pkg", "dir", "-x", "a"}, "Vondrel: mount has no option -x\n"},
        UsageErrorCase{"CacheSizeNoSize", {"mount", "game.pkg", "dir", "--cache-size", "lots"},
                       "Vondrel: --cache-size: \"lots\" is no size (give bytes, or a number with K, M or G, up to "
                       "1024G)\n"},
        UsageErrorCase{"CacheSizePastATerabyte", {"mount", "game.pkg", "dir", "--cache-size", "1025G"},
                       "Vondrel: --cache-size: \"1025G\" is no size (give bytes, or a number with K, M or G, up to "
                       "1024G)\n"}),
    [](const auto& case_info) { return std::string(case_info.param.label); });
#endif

// Faults found once the command line was read are not usage errors: no pointer to the help.
TEST_F(CommandTest, FaultsPastTheCommandLineSayNothingOfTheHelp)
{
    const struct {
        std::vector<std::string> arguments;
        std::string error;
    } cases[] = {
        {{"x", "game.pkg", "@absent.txt"}, "Vondrel: cannot read the list file \"absent.txt\"\n"},
        // The system's own reason, or what stands there instead of a package.
        {{"t", "absent.pkg"}, "Vondrel: absent.pkg: cannot open the package: " + no_such_file_text() + "\n"},
        {{"l", "."}, "Vondrel: .: cannot open the package: it is a folder, not a package\n"},
        {{"x", ".", "-o", "out"}, "Vondrel: .: cannot open the package: it is a folder, not a package\n"},
    };
    // Status 2 and an empty standard output, as for usage errors, but standard error holds only
    // the fault's line, with no pointer to the help.
    for (const auto& c : cases) {
        ProgramRun result = run(c.arguments);
        EXPECT_EQ(result.err, c.error);
        EXPECT_EQ(result.exit_status, 2);
        EXPECT_EQ(result.out, "");
        EXPECT_TRUE(created().empty());
    }
}

// A table that breaks off after its first entry: the entries never reached were selected too
// when every entry is taken; a pattern cannot be tried on names never read.
TEST_F(CommandTest, SummaryOfATableCutShortCountsTheEntriesNeverReached)
{
    Package package;
    package.entries.push_back(text_entry("a.txt", "alpha"));
    package.file_count = 4;
    // The header claims 4 files while the table holds one, so reading breaks off at entry 2.
    folder.write("cut.pkg", package.build());
    // Only the start of the line is compared, since the offset where the table ends depends on the
    // built package's size.
    const std::string cut_line = "Vondrel: cut.pkg: entry 2/4: the file table ends at offset ";
    const struct {
        std::vector<std::string> arguments;
        std::string summary;
    } cases[] = {
        {{"x", "cut.pkg", "-o", "out", "-q"}, "Vondrel: cut.pkg: extraction incomplete: 1 of 4 selected files extracted\n"},
        {{"t", "cut.pkg", "-q"}, "Vondrel: cut.pkg: test failed: 1 of 4 selected files passed\n"},
        {{"t", "cut.pkg", "-q", "a.txt"}, "Vondrel: cut.pkg: test failed: 1 of 1 selected files passed\n"},
    };
    for (const auto& c : cases) {
        ProgramRun result = run(c.arguments);
        EXPECT_EQ(result.err.substr(0, cut_line.size()), cut_line) << result.err;
        // Everything after the first line must be exactly the summary. With no pattern, all 4
        // entries count as selected. With the pattern a.txt, only the one entry read counts.
        EXPECT_EQ(result.err.substr(result.err.find('\n') + 1), c.summary) << c.arguments[0];
        EXPECT_EQ(result.exit_status, 1);
    }
}

#ifdef _WIN32
// A path given with Windows' "\\?\" prefix is full already: its missing folders are made and the
// files written there, rather than a "Path not found" after the folders were made.
TEST_F(CommandTest, OutputPathWithTheLongPathPrefix)
{
    fs::path target = fs::absolute(folder.path()).make_preferred() / "out" / "sub";
    ProgramRun result = run({"x", "game.pkg", "-q", "-o", "\\\\?\\" + target.string()});
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.exit_status, 0);
    // out and out/sub are both made, and the whole package is extracted under out/sub.
    std::vector<std::string> expected{"out/", "out/sub/"};
    for (const std::string& path : kWholeTree)
        expected.push_back("out/sub/" + path);
    EXPECT_EQ(created(), expected);
}
#endif

TEST_F(CommandTest, HelpShowsEveryCommandAndTheExitStatuses)
{
    for (const char* word : {"--help", "-h"}) {
        ProgramRun result = run({word});
        EXPECT_EQ(result.exit_status, 0);
        // Each fragment must appear in the help: the short commands on lines of their own, several
        // option names, the exit-status section with 130, the old "-d PKG_FILE_NAME" form, and the
        // --version line.
        for (const char* part : {"\nx\n", "\nl\n", "\nt\n", "--no-overwrite", "--json", "--codepage", "Exit status",
                                 "130", "-d PKG_FILE_NAME", "\n  --version "})
            EXPECT_NE(result.out.find(part), std::string::npos) << word << " lacks " << part;
    }
}

// An option's exclusions follow its text; its own line names it and its value alone.
TEST_F(CommandTest, HelpTellsExclusionsAfterTheOptionsText)
{
    ProgramRun result = run({"x", "--help"});
    EXPECT_EQ(result.exit_status, 0);
    // The word "Excludes" must appear nowhere; the exclusion is worded at the end of -p's own line
    // instead.
    EXPECT_EQ(result.out.find("Excludes"), std::string::npos) << result.out;
    EXPECT_NE(result.out.find("  -p,--stdout                 write the selected files' bytes to standard output, "
                              "nothing to disk; not with -n/--no-overwrite"),
              std::string::npos)
        << result.out;
    // The option and its value fill the same column width as -p's line, so the description starts
    // in the same place.
    EXPECT_NE(result.out.find("  -j,--threads N              threads that"), std::string::npos) << result.out;
}

// l -q: the rows alone, for a script; the heading and the total line are left out, patterns still apply.
TEST_F(CommandTest, QuietListingPrintsOnlyTheRows)
{
    for (const std::vector<std::string>& selection : {std::vector<std::string>{}, std::vector<std::string>{"**.txt"}}) {
        std::vector<std::string> arguments{"l", "game.pkg"};
        arguments.insert(arguments.end(), selection.begin(), selection.end());
        ProgramRun table = run(arguments);
        arguments.push_back("-q");
        ProgramRun rows = run(arguments);
        ASSERT_EQ(table.exit_status, 0) << table.err;
        // first_row is the start of the line after the heading; total_line is the start of the
        // last line. For "H\nr1\nr2\nT\n", first_row is 2 and total_line is 8, so the rows are
        // "r1\nr2\n".
        const size_t first_row = table.out.find('\n') + 1;
        const size_t total_line = table.out.rfind('\n', table.out.size() - 2) + 1;
        EXPECT_EQ(rows.out, table.out.substr(first_row, total_line - first_row));
        EXPECT_NE(rows.out.find("readme.txt"), std::string::npos) << rows.out;
        EXPECT_EQ(rows.err, "");
        EXPECT_EQ(rows.exit_status, 0);
    }
}

TEST_F(CommandTest, VersionNamesTheInflateBackend)
{
    ProgramRun result = run({"--version"});
    // rfind starting at 0 checks that the output begins with this text.
    EXPECT_EQ(result.out.rfind("Vondrel " + std::string(project_version::kText) + " (inflate: ", 0), 0u) << result.out;
    EXPECT_TRUE(result.out.find("libdeflate") != std::string::npos || result.out.find("zlib") != std::string::npos);
    EXPECT_EQ(result.exit_status, 0);
}

// The zlib.* runs of these tests must start the program built with zlib, not the shipped one.
TEST_F(CommandTest, ProgramUnderTestInflatesWithTheBackendItsRunIsFor)
{
    // The variable's presence alone marks a zlib run. Otherwise the backend named by
    // VONDREL_SHIPPED_INFLATER is expected.
    const bool zlib_run = std::getenv("VONDREL_TEST_PROGRAM") != nullptr;
    const std::string expected = std::string("(inflate: ") + (zlib_run ? "zlib" : VONDREL_SHIPPED_INFLATER);
    ProgramRun result = run({"--version"});
    EXPECT_NE(result.out.find(expected), std::string::npos) << result.out;
}

TEST_F(CommandTest, ExtractPrintsALinePerFileAndWhereTheyWent)
{
    // Progress lines give each entry's place among all five and its name with backslashes. The
    // output folder is the package name without ".pkg".
    ProgramRun result = run({"x", "game.pkg", "**.txt"});
    EXPECT_EQ(result.out, "Extracting 1/5: readme.txt\nExtracting 2/5: maps\\town\\layout.txt\n"
                          "Extracted 2 files into \"game\".\n");
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(extracted("game/maps/town/layout.txt"), bytes_of("town layout"));
}

TEST_F(CommandTest, PackageIsAPathUsedAsGiven)
{
    ScratchFolder elsewhere;
    elsewhere.write("far.pkg", game_package().build());
    ProgramRun result = run({"x", (elsewhere / "far.pkg").string(), "-q"});
    EXPECT_EQ(result.exit_status, 0) << result.err;
    EXPECT_EQ(extracted("far/readme.txt"), bytes_of("read me first"));
    // The output folder is made in the working folder, named after the package, and not beside the
    // package.
    EXPECT_FALSE(fs::exists(elsewhere / "far"));
}

TEST_F(CommandTest, OutputIntoANewNestedFolder)
{
    // Every missing level of a/b/c is made before readme.txt is written there.
    ProgramRun result = run({"x", "game.pkg", "-o", "a/b/c", "readme.txt"});
    EXPECT_EQ(result.exit_status, 0) << result.err;
    EXPECT_EQ(extracted("a/b/c/readme.txt"), bytes_of("read me first"));
}

TEST_F(CommandTest, OutputIntoAnExistingFolderKeepsWhatElseIsThere)
{
    folder.write("out/mine.txt", bytes_of("mine"));
    folder.write("out/readme.txt", bytes_of("old"));
    ProgramRun result = run({"x", "game.pkg", "-o", "out", "-q", "readme.txt"});
    EXPECT_EQ(result.exit_status, 0) << result.err;
    EXPECT_EQ(extracted("out/readme.txt"), bytes_of("read me first"));
    EXPECT_EQ(extracted("out/mine.txt"), bytes_of("mine"));
}

TEST_F(CommandTest, OutputWhereAFileStandsIsRefused)
{
    folder.write("out", bytes_of("a file"));
    // A file named "out" blocks the folder. The program stops with status 2 and leaves the file's
    // bytes as they were.
    ProgramRun result = run({"x", "game.pkg", "-o", "out"});
    EXPECT_EQ(result.err, "Vondrel: game.pkg: a file stands where the output folder is needed: \"out\"\n");
    EXPECT_EQ(result.exit_status, 2);
    EXPECT_EQ(extracted("out"), bytes_of("a file"));
}

TEST_F(CommandTest, PackageWithoutExtensionNeedsAnOutputFolder)
{
    folder.write("game", game_package().build());
    ProgramRun refused = run({"x", "game"});
    EXPECT_EQ(refused.err, "Vondrel: game: the package name has no extension, so its output folder would be the "
                           "package itself; name one with -o\n");
    EXPECT_EQ(refused.exit_status, 2);
    ProgramRun named = run({"x", "game", "-o", "out", "-q"});
    EXPECT_EQ(named.exit_status, 0) << named.err;
    EXPECT_EQ(extracted("out/readme.txt"), bytes_of("read me first"));
}

TEST_F(CommandTest, NoOverwriteKeepsAndReportsExistingFiles)
{
    folder.write("game/readme.txt", bytes_of("my notes"));
    // -n keeps the existing game/readme.txt. The "Kept" and "Extracting" lines carry the entries'
    // places, 1 and 5, and the summary counts both.
    ProgramRun result = run({"x", "game.pkg", "-n", "*.txt", "sounds"});
    EXPECT_EQ(result.out, "Kept 1/5: readme.txt (a file of that name exists)\n"
                          "Extracting 5/5: sounds\\Intro.raw\nExtracted 1 file into \"game\", kept 1 existing file.\n");
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(extracted("game/readme.txt"), bytes_of("my notes"));
    EXPECT_EQ(extracted("game/sounds/Intro.raw"), bytes_of("intro sound"));
}

TEST_F(CommandTest, StandardOutputCarriesTheFilesBytesOnly)
{
    ProgramRun result = run({"x", "game.pkg", "-p", "maps/dungeon", "readme.txt"});
    Bytes expected = bytes_of("read me first");
    // The bytes follow package order, not pattern order: readme.txt (entry 1) comes first, then
    // tiles.bin's 3000 't' and its stored "raw".
    expected.insert(expected.end(), 3000, 't');
    for (char c : std::string("raw"))
        expected.push_back(static_cast<uint8_t>(c));
    EXPECT_EQ(result.out, std::string(expected.begin(), expected.end()));
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_TRUE(created().empty());
}

TEST_F(CommandTest, TestReadsEverythingAndCreatesNothing)
{
    // -x maps leaves entries 1 and 5. Intro.raw's single stored block is the one that could not be
    // checked.
    ProgramRun result = run({"t", "game.pkg", "-x", "maps"});
    EXPECT_EQ(result.out, "Testing 1/5: readme.txt\nTesting 5/5: sounds\\Intro.raw\nTested 2 files: no faults found; 1 "
                          "stored block carries no checksum, so its bytes could not be checked.\n");
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_TRUE(created().empty());
}

TEST_F(CommandTest, TestOfADamagedPackageReportsAsExtractWouldAndCreatesNothing)
{
    Package package = game_package();
    package.entries[3].blocks[0].data.back() ^= 0xFF;  // the Adler-32 checksum of the compressed block
    folder.write("game.pkg", package.build());
    // A damaged block makes t end with status 1 even with -q, and it still writes nothing.
    ProgramRun tested = run({"t", "game.pkg", "-q"});
    EXPECT_EQ(tested.out, "");
    EXPECT_EQ(tested.exit_status, 1);
    EXPECT_TRUE(created().empty());

    ProgramRun extracted_run = run({"x", "game.pkg", "-q"});
    EXPECT_EQ(extracted_run.exit_status, 1);
    std::string entry_line = tested.err.substr(0, tested.err.find('\n') + 1);
    EXPECT_NE(entry_line.find("entry 4/5 \"maps\\dungeon\\tiles.bin\": block 1 at offset"), std::string::npos)
        << tested.err;
    // t's line for the damaged entry must match x's line word for word.
    EXPECT_EQ(extracted_run.err.substr(0, extracted_run.err.find('\n') + 1), entry_line);
    // 4 of 5 passed: only tiles.bin failed, and t went on to test the entries after it.
    EXPECT_EQ(tested.err.substr(entry_line.size()), "Vondrel: game.pkg: test failed: 4 of 5 selected files passed\n");
}

TEST_F(CommandTest, WrongVersionMakesThePackageUnusable)
{
    Package package = game_package();
    package.version = 7;
    folder.write("game.pkg", package.build());
    for (const char* command : {"l", "t"}) {
        ProgramRun result = run({command, "game.pkg"});
        // Both l and t refuse the whole package by its header's version before reading any entry.
        EXPECT_EQ(result.err, "Vondrel: game.pkg: the package version is 7; only versions 1 and 2 are read\n");
        EXPECT_EQ(result.exit_status, 2);
        EXPECT_EQ(result.out, "");
    }
}

// A "**" level followed by a level that starts with a wildcard once selected nothing: l found no
// entry, and an exclusion left out nothing, so x wrote the files it was told to leave behind.
TEST_F(CommandTest, DoubleStarLevelBeforeAWildcardLevelSelectsOnTheSample)
{
    fs::copy_file(sample_package(), folder / "sample.pkg");
    ProgramRun listed = run({"l", "sample.pkg", "maps/**/*.txt"});
    EXPECT_EQ(listed.err, "");
    EXPECT_EQ(listed.exit_status, 0);
    std::vector<std::string> names;  // the Name column of each row after the heading
    std::istringstream rows(listed.out);
    std::string row;
    std::getline(rows, row);
    // The name column starts at 38: the widths 12 + 13 + 11, plus two spaces. The total line is
    // cut the same way and gives "1 of 5 files".
    while (std::getline(rows, row))
        names.push_back(row.size() > 38 ? row.substr(38) : row);
    EXPECT_EQ(names, (std::vector<std::string>{"maps\\town\\layout.txt", "1 of 5 files"})) << listed.out;

    ProgramRun extracted_run = run({"x", "sample.pkg", "-q", "-x", "**/*.dat"});
    EXPECT_EQ(extracted_run.err, "");
    EXPECT_EQ(extracted_run.exit_status, 0);
    // Four of the sample's five files are written; the one left out is the only .dat file.
    EXPECT_EQ(list_tree(folder / "sample"),
              (std::vector<std::string>{"maps/", "maps/dungeon/", "maps/dungeon/tiles.bin", "maps/town/",
                                        "maps/town/layout.txt", "readme.txt", "sounds/", "sounds/intro.raw"}));
}

TEST_F(CommandTest, ListShowsSizesBlocksAndATotal)
{
    ProgramRun result = run({"l", "game.pkg", "maps/town", "sounds"});
    // The compressed size depends on the compressor's output, so it is worked out here rather than
    // written as a number.
    size_t stored_layout = Block::compressed(bytes_of("town layout")).data.size();
    // Right-aligns the size in 12 columns, the stored size in 13 and the blocks in 11, then adds
    // two spaces and the name. A size of "11" gets 10 leading spaces.
    auto row = [](const std::string& size, const std::string& stored, const std::string& blocks,
                  const std::string& name) {
        std::string line(12 - size.size(), ' ');
        line += size + std::string(13 - stored.size(), ' ') + stored + std::string(11 - blocks.size(), ' ') + blocks;
        return line + "  " + name + "\n";
    };
    // Blocks shows the total with the compressed count in brackets. The total row sums the sizes
    // 11 + 0 + 11 = 22 and the blocks to "2 (1)" over the 3 selected files.
    EXPECT_EQ(result.out, row("Size", "Stored", "Blocks", "Name") +
                              row("11", std::to_string(stored_layout), "1 (1)", "maps\\town\\layout.txt") +
                              row("0", "0", "0 (0)", "maps\\town\\empty.dat") +
                              row("11", "11", "1 (0)", "sounds\\Intro.raw") +
                              row("22", std::to_string(stored_layout + 11), "2 (1)", "3 of 5 files"));
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_TRUE(created().empty());
}

TEST_F(CommandTest, JsonListingAgreesWithThePackageWriter)
{
    Package package = game_package();
    package.version = 1;
    package.entries.push_back(Entry{"big\\many.bin", blocks_for(Bytes(300000, 'm'), 65536)});
    Bytes built = package.build();
    folder.write("game.pkg", built);
    ProgramRun result = run({"l", "game.pkg", "--json"});
    ASSERT_EQ(result.exit_status, 0) << result.err;
    nlohmann::json listing = nlohmann::json::parse(result.out);
    EXPECT_EQ(listing["package"], "game.pkg");
    EXPECT_EQ(listing["version"], 1);
    EXPECT_EQ(listing["file_count"], package.entries.size());
    ASSERT_EQ(listing["entries"].size(), package.entries.size());
    uint64_t total_size = 0;
    for (size_t i = 0; i < package.entries.size(); ++i) {
        const Entry& entry = package.entries[i];
        const nlohmann::json& item = listing["entries"][i];
        uint64_t size = 0, stored = 0, compressed = 0;
        for (const Block& block : entry.blocks) {
            size += block.raw_length;
            stored += block.data.size();
            // A block counts as compressed when its flag is nonzero.
            compressed += block.is_compressed != 0;
        }
        total_size += size;
        EXPECT_EQ(item["index"], i + 1);
        EXPECT_EQ(item["name"], entry.name);
        EXPECT_FALSE(item.contains("raw_name")) << entry.name;
        EXPECT_EQ(item["size"], size) << entry.name;
        EXPECT_EQ(item["stored_size"], stored) << entry.name;
        EXPECT_EQ(item["blocks"], entry.blocks.size()) << entry.name;
        EXPECT_EQ(item["compressed_blocks"], compressed) << entry.name;
        // The first block's header stands at the offset listed.
        if (!entry.blocks.empty()) {
            uint32_t offset = item["data_offset"];
            // The 8-byte header read below must lie inside the package.
            ASSERT_LT(offset + 8u, built.size());
            // The first two bytes at the offset, little-endian, must be 0, the first block's
            // index. Bytes 4 to 6 must hold the raw length's low three bytes, which is enough for
            // these sizes, all under 2^24.
            EXPECT_EQ(built[offset] | built[offset + 1] << 8, 0) << "block index 0 at " << offset;
            EXPECT_EQ(static_cast<uint32_t>(built[offset + 4] | built[offset + 5] << 8 | built[offset + 6] << 16),
                      entry.blocks[0].raw_length);
        }
    }
    // The top-level size is the sum of all the entries' raw sizes.
    EXPECT_EQ(listing["size"], total_size);
}

}  // namespace
}  // namespace testing_support
