// Names stored in code page 936 (GBK), read with --codepage: the same Unicode names on every host,
// whatever its own code page, and a second byte 0x5C inside a character is no separator.
#include <nlohmann/json.hpp>

#include "unpacker_fixture.h"

namespace testing_support {
namespace {

// In code page 936: U+4E57 is 0x81 0x5C and U+8AA0 is 0xD5 0x5C (both end in the backslash byte),
// U+4F60 U+597D is C4 E3 BA C3. 0x81 0x20 is no character at all.
const std::string kFolderGbk = "\x81\x5C";
const std::string kFileGbk = "\xD5\x5C.txt";
const std::string kGreetingGbk = "\xC4\xE3\xBA\xC3.txt";
const std::string kInvalidGbk = "\x81\x20x.txt";

const std::string kFolderUtf8 = "\u4E57";
const std::string kFileUtf8 = "\u8AA0.txt";
const std::string kGreetingUtf8 = "\u4F60\u597D.txt";

fs::path utf8_path(const std::string& text) { return fs::path(std::u8string(text.begin(), text.end())); }

class CodePageTest : public UnpackerTest {
protected:
    void SetUp() override
    {
        Package package;
        package.entries.push_back(text_entry(kFolderGbk + "\\" + kFileGbk, "one"));
        package.entries.push_back(text_entry(kGreetingGbk, "two"));
        package.entries.push_back(text_entry(kInvalidGbk, "three"));
        folder.write("gbk.pkg", package.build());
    }
};

TEST_F(CodePageTest, GbkNamesBecomeTheSameUnicodeNamesOnEveryHost)
{
    for (const char* code_page : {"936", "GBK", "cp936"}) {
        fs::remove_all(folder / "out");
        ProgramRun result = run({"x", "gbk.pkg", "--codepage", code_page, "-o", "out"});
        EXPECT_EQ(result.out, "Extracting 1/3: " + kFolderUtf8 + "\\" + kFileUtf8 + "\nExtracting 2/3: " +
                                  kGreetingUtf8 + "\nExtracting 3/3: \\x81 x.txt\n")
            << code_page;
        EXPECT_EQ(result.err, "Vondrel: gbk.pkg: entry 3/3 \"\\x81 x.txt\": unsafe name: the name is not valid text "
                              "in code page 936\nVondrel: gbk.pkg: extraction incomplete: 2 of 3 selected files "
                              "extracted\n")
            << code_page;
        EXPECT_EQ(result.exit_status, 1);
        fs::path out = folder / "out";
        EXPECT_EQ(read_file(out / utf8_path(kFolderUtf8) / utf8_path(kFileUtf8)), bytes_of("one")) << code_page;
        EXPECT_EQ(read_file(out / utf8_path(kGreetingUtf8)), bytes_of("two")) << code_page;
        size_t items = 0;
        for ([[maybe_unused]] const auto& item : fs::recursive_directory_iterator(out))
            ++items;
        EXPECT_EQ(items, 3u) << "one folder and two files; no folder cut at a trail byte";
    }
}

TEST_F(CodePageTest, JsonListingGivesUnicodeNamesAndTheBytesOfInvalidOnes)
{
    ProgramRun result = run({"l", "gbk.pkg", "--json", "--codepage", "GBK"});
    EXPECT_EQ(result.exit_status, 0) << result.err;
    nlohmann::json listing = nlohmann::json::parse(result.out);
    ASSERT_EQ(listing["entries"].size(), 3u);
    EXPECT_EQ(listing["entries"][0]["name"], kFolderUtf8 + "\\" + kFileUtf8);
    EXPECT_FALSE(listing["entries"][0].contains("raw_name"));
    EXPECT_EQ(listing["entries"][1]["name"], kGreetingUtf8);
    EXPECT_EQ(listing["entries"][2]["name"], "\\x81 x.txt");
    EXPECT_EQ(listing["entries"][2]["raw_name"], "8120782e747874");
}

TEST_F(CodePageTest, TestChecksNamesInTheCodePageToo)
{
    ProgramRun result = run({"t", "gbk.pkg", "--codepage", "936", "-q"});
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "Vondrel: gbk.pkg: entry 3/3 \"\\x81 x.txt\": unsafe name: the name is not valid text "
                          "in code page 936\nVondrel: gbk.pkg: test failed: 2 of 3 selected files passed\n");
    EXPECT_EQ(result.exit_status, 1);
}

// A pattern typed with a letter outside ASCII, as the host's command line carries it (UTF-8 on
// Linux, the system code page 1252 under Wine), matches the name converted from code page 1252.
TEST_F(CodePageTest, PatternsFromTheCommandLineMeetConvertedNames)
{
    Package package;
    package.entries.push_back(text_entry("caf\xE9.txt", "coffee"));
    package.entries.push_back(text_entry("tea.txt", "tea"));
    folder.write("drinks.pkg", package.build());
#ifdef _WIN32
    const std::string pattern = "caf\xE9*";
#else
    const std::string pattern = "caf\u00E9*";
#endif
    ProgramRun result = run({"x", "drinks.pkg", "--codepage", "1252", "-o", "out", pattern});
    EXPECT_EQ(result.out, "Extracting 1/2: caf\u00E9.txt\nExtracted 1 file into \"out\".\n");
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(read_file(folder / "out" / utf8_path("caf\u00E9.txt")), bytes_of("coffee"));
}

#ifndef _WIN32
// A Linux command line carries UTF-8, so the Chinese name can be typed; Windows' narrow command
// line is in the system code page, where it cannot.
TEST_F(CodePageTest, PatternsMatchTheConvertedNames)
{
    ProgramRun result = run({"x", "gbk.pkg", "--codepage", "936", "-o", "out", "-q", "\u4F60*"});
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(list_tree(folder / "out"), std::vector<std::string>{kGreetingUtf8});
}
#endif

// Code page 20127 (US-ASCII) has no byte from 0x80 up, yet Windows turns 0x80 into U+0000, which
// would cut the name where it reaches the file system. Such a name is no text: nothing is written.
TEST_F(CodePageTest, ByteThatConvertsToNulMakesNoName)
{
    Package package;
    for (const char* name : {"CON\x80x", "trail \x80x", "only\x80zzz.txt", "report\x80.exe.txt"})
        package.entries.push_back(text_entry(name, "cut"));
    folder.write("ascii.pkg", package.build());
    ProgramRun result = run({"x", "ascii.pkg", "--codepage", "20127", "-o", "out", "-q"});
#ifdef _WIN32
    EXPECT_EQ(result.err, "Vondrel: ascii.pkg: entry 1/4 \"CON\\x80x\": unsafe name: the name is not valid text in code "
                          "page 20127\n"
                          "Vondrel: ascii.pkg: entry 2/4 \"trail \\x80x\": unsafe name: the name is not valid text in "
                          "code page 20127\n"
                          "Vondrel: ascii.pkg: entry 3/4 \"only\\x80zzz.txt\": unsafe name: the name is not valid text "
                          "in code page 20127\n"
                          "Vondrel: ascii.pkg: entry 4/4 \"report\\x80.exe.txt\": unsafe name: the name is not valid "
                          "text in code page 20127\n"
                          "Vondrel: ascii.pkg: extraction incomplete: 0 of 4 selected files extracted\n");
    EXPECT_EQ(result.exit_status, 1);
#else
    // iconv has no such code page here.
    EXPECT_EQ(result.err, "Vondrel: code page 20127 cannot be converted on this system\n");
    EXPECT_EQ(result.exit_status, 2);
#endif
    EXPECT_EQ(list_tree(folder.path()), (std::vector<std::string>{"ascii.pkg", "gbk.pkg"}));
}

// A code page whose conversion takes no check of its bytes (65000, UTF-7) is refused at once,
// as one the host cannot convert at all, rather than refusing every name after.
TEST_F(CodePageTest, CodePageThatCannotCheckNamesIsRefusedAtOnce)
{
    for (const char* code_page : {"65000", "50220"}) {
        ProgramRun result = run({"x", "gbk.pkg", "--codepage", code_page, "-o", "out"});
        EXPECT_EQ(result.out, "") << code_page;
        EXPECT_EQ(result.err, "Vondrel: code page " + std::string(code_page) + " cannot be converted on this system\n");
        EXPECT_EQ(result.exit_status, 2) << code_page;
        EXPECT_EQ(list_tree(folder.path()), (std::vector<std::string>{"gbk.pkg"}));
    }
}

}  // namespace
}  // namespace testing_support
