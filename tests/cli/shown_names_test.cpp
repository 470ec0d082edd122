// A name's control bytes are printed escaped, by -d and by the new commands, so that a hostile
// package cannot drive the terminal; whether the host then accepts the name as a file's is its own
// matter and not looked at here.
#include "unpacker_fixture.h"

namespace testing_support {
namespace {

struct ShownNameCase {
    const char* label;
    std::string stored;
    std::string shown;
};

void PrintTo(const ShownNameCase& c, std::ostream* out) { *out << c.label; }

class ShownName : public UnpackerTest, public ::testing::WithParamInterface<ShownNameCase> {
protected:
    static bool has_control_byte(const std::string& text)
    {
        for (char c : text)
            if ((static_cast<unsigned char>(c) < 0x20 && c != '\n' && c != '\r') || c == 0x7F)
                return true;
        return false;
    }
};

TEST_P(ShownName, ControlBytesAreEscapedWhereverTheNameIsPrinted)
{
    const ShownNameCase& c = GetParam();
    Package package;
    package.entries.push_back(text_entry(c.stored, "content"));
    folder.write("pack01.pkg", package.build());
    ProgramRun unpacked = run({"-d", "pack01.pkg"});
    EXPECT_EQ(unpacked.out.substr(0, unpacked.out.find('\n') + 1), "Unpacking file 1/1: " + c.shown + "\n");
    ProgramRun listed = run({"l", "pack01.pkg"});
    ProgramRun tested = run({"t", "pack01.pkg"});
    EXPECT_NE(listed.out.find("  " + c.shown + "\n"), std::string::npos) << listed.out;
    EXPECT_EQ(tested.out.substr(0, tested.out.find('\n') + 1), "Testing 1/1: " + c.shown + "\n");
    for (const ProgramRun* result : {&unpacked, &listed, &tested}) {
        EXPECT_FALSE(has_control_byte(result->out)) << result->out;
        EXPECT_FALSE(has_control_byte(result->err)) << result->err;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Names, ShownName,
    ::testing::Values(ShownNameCase{"Escape", "a\x1B[31m.txt", "a\\x1B[31m.txt"},
                      ShownNameCase{"TabAndLineEnd", "tab\there\r\nx.txt", "tab\\x09here\\x0D\\x0Ax.txt"},
                      ShownNameCase{"Delete", "del\x7F.txt", "del\\x7F.txt"},
                      ShownNameCase{"PlainNameUnchanged", "maps\\plain name.txt", "maps\\plain name.txt"}),
    [](const auto& case_info) { return std::string(case_info.param.label); });

// A bidirectional control (here U+202E, right-to-left override) in a name converted to UTF-8
// would make the screen show "evilexe.txt" for a file named "evil<U+202E>txt.exe": it is escaped
// byte by byte, as a control byte is, wherever the name is printed.
TEST_F(UnpackerTest, BidirectionalControlsInUtf8NamesAreEscaped)
{
    Package package;
    package.entries.push_back(text_entry("evil\u202Etxt.exe", "content"));
    package.entries.push_back(text_entry("mark\u200F\u2066\u2069\u061C.txt", "content"));
    // A C1 control: U+009B opens a terminal's escape sequence as ESC [ does.
    package.entries.push_back(text_entry("clear\xC2\x9B" "2J.txt", "content"));
    folder.write("pack01.pkg", package.build());
    const std::string first = "evil\\xE2\\x80\\xAEtxt.exe";
    const std::string second = "mark\\xE2\\x80\\x8F\\xE2\\x81\\xA6\\xE2\\x81\\xA9\\xD8\\x9C.txt";
    ProgramRun listed = run({"l", "pack01.pkg", "--codepage", "UTF-8"});
    EXPECT_NE(listed.out.find("  " + first + "\n"), std::string::npos) << listed.out;
    EXPECT_NE(listed.out.find("  " + second + "\n"), std::string::npos) << listed.out;
    EXPECT_NE(listed.out.find("  clear\\xC2\\x9B2J.txt\n"), std::string::npos) << listed.out;
    ProgramRun tested = run({"t", "pack01.pkg", "--codepage", "UTF-8"});
    EXPECT_EQ(tested.out.substr(0, tested.out.find('\n') + 1), "Testing 1/3: " + first + "\n");
#ifdef _WIN32
    ProgramRun unmatched = run_program_wide(VONDREL_PROGRAM, "Vondrel",
                                            {L"l", L"pack01.pkg", L"--codepage", L"UTF-8", L"nothing\u202E*"},
                                            folder.path());
#else
    ProgramRun unmatched = run({"l", "pack01.pkg", "--codepage", "UTF-8", "nothing\u202E*"});
#endif
    EXPECT_EQ(unmatched.err, "Vondrel: pack01.pkg: no entry matches \"nothing\\xE2\\x80\\xAE*\"\n");
    for (const ProgramRun* result : {&listed, &tested, &unmatched}) {
        EXPECT_EQ(result->out.find("\u202E"), std::string::npos) << result->out;
        EXPECT_EQ(result->err.find("\u202E"), std::string::npos) << result->err;
    }
}

// A package or list file is often named by a glob or a download rather than typed: the names
// given on the command line are escaped in error lines as entry names are, or a file named
// "ESC ] 0 ; ... BEL" would retitle the terminal.
TEST_F(UnpackerTest, ArgumentsInErrorLinesAreEscaped)
{
    folder.write("pack01.pkg", Package{}.build());
    const std::string hostile = "x\x1B]0;owned\x07\x1B[2J";
    const std::string shown = "x\\x1B]0;owned\\x07\\x1B[2J";
    const struct {
        std::vector<std::string> arguments;
        std::string err;
    } cases[] = {
        // Followed by the system's reason, which differs by host (Windows calls such a name invalid).
        {{"t", hostile + ".pkg"}, "Vondrel: " + shown + ".pkg: cannot open the package: "},
        {{"l", hostile + ".pkg"}, "Vondrel: " + shown + ".pkg: cannot open the package: "},
        {{"x", "pack01.pkg", "@" + hostile}, "Vondrel: cannot read the list file \"" + shown + "\"\n"},
        {{"l", "pack01.pkg", hostile}, "Vondrel: pack01.pkg: no entry matches \"" + shown + "\"\n"},
    };
    for (const auto& c : cases) {
        ProgramRun result = run(c.arguments);
        const bool reason_follows = c.err.back() != '\n';
        EXPECT_EQ(reason_follows ? result.err.substr(0, c.err.size()) : result.err, c.err) << c.arguments[0];
        EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
    }
}

#ifndef _WIN32
// The summaries of a, u and d name the package written; Windows allows no control character in a
// file's name, so only here can a package be so named.
TEST_F(UnpackerTest, PackageNamesInSummariesAreEscaped)
{
    const std::string hostile = "w\x1B]0;owned\x07.pkg";
    const std::string shown = "w\\x1B]0;owned\\x07.pkg";
    const struct {
        std::string source_content;
        std::vector<std::string> arguments;
        std::string summary_start;
    } cases[] = {
        {"a", {"a", hostile, "src"}, "Added 1 of 1 files (1 bytes) to \"" + shown + "\": "},
        {"changed", {"u", hostile, "src"}, "Updated \"" + shown + "\": 1 replaced"},
        {"changed", {"d", hostile, "a.txt"}, "Updated \"" + shown + "\": 0 replaced, 0 added, 1 deleted"},
    };
    for (const auto& c : cases) {
        folder.write("src/a.txt", bytes_of(c.source_content));
        ProgramRun result = run(c.arguments);
        EXPECT_EQ(result.exit_status, 0) << c.arguments[0] << result.err;
        const std::string last_line = result.out.substr(result.out.rfind('\n', result.out.size() - 2) + 1);
        EXPECT_EQ(last_line.substr(0, c.summary_start.size()), c.summary_start) << c.arguments[0];
    }
}
#endif

}  // namespace
}  // namespace testing_support
