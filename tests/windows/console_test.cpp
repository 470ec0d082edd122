// Names at a console, under Wine: Vondrel runs in Wine's console on a Unix terminal (script(1)
// gives it one), and the terminal, in UTF-8, shows whatever characters the console was handed.
// A name must show as its characters whichever code page it is in: the system's for -d, UTF-8
// once converted with --codepage. Wine's C runtime already turns ANSI bytes written to a console
// into characters, so the -d rows pass with or without WriteConsoleW; the --codepage rows do not.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "built_files.h"
#include "package_writer.h"
#include "program_under_test.h"
#include "scratch_folder.h"
#include "wine_unix_shell.h"

namespace testing_support {
namespace {

using pkgwriter::Block;
using pkgwriter::bytes_of;
using pkgwriter::Entry;
using pkgwriter::Package;

struct ConsoleCase {
    const char* label;
    const char* locale;  // the Unix locale Wine takes its system code page from
    std::string name;    // the entry's name as stored
    std::vector<std::string> arguments;
    std::string shown;   // a line the terminal must show, in UTF-8
};

void PrintTo(const ConsoleCase& c, std::ostream* out) { *out << c.label; }

const std::string kCafe1252 = "caf\xE9.txt";
const std::string kCafeUtf8 = "caf\xC3\xA9.txt";
const std::string kChineseGbk = "\xD6\xD0\xCE\xC4\\\xB5\xD8\xCD\xBC.dat";           // 中文\地图.dat
const std::string kChineseUtf8 = "\xE4\xB8\xAD\xE6\x96\x87\\\xE5\x9C\xB0\xE5\x9B\xBE.dat";

// `start` followed by `name` (built with append: GCC 12 warns falsely on operator+ here).
std::string line_of(std::string start, const std::string& name)
{
    start.append(name);
    return start;
}

class NameAtWineConsole : public ::testing::TestWithParam<ConsoleCase> {};

TEST_P(NameAtWineConsole, ShowsItsCharacters)
{
    if (!under_wine())
        GTEST_SKIP() << "watching a console through a Unix terminal needs Wine";
    const ConsoleCase& c = GetParam();
    ScratchFolder folder;
    Package package;
    package.entries.push_back(Entry{c.name, {Block::compressed(bytes_of("content"))}});
    folder.write("pack01.pkg", package.build());

    std::string program = shell_quoted(wine_run()) + " " + shell_quoted(utf8_path(VONDREL_PROGRAM));
    for (const std::string& argument : c.arguments)
        program.append(" ").append(shell_quoted(argument));
    std::string locale = c.locale;
    std::string command = "cd " + shell_quoted(unix_path(folder.path())) + " && SHELL=/bin/sh LOCPATH=" +
                          shell_quoted(locale_folder()) + " LANG=" + locale + " LC_ALL=" + locale + " script -qc " +
                          shell_quoted(program) + " /dev/null </dev/null >console.txt 2>&1";
    std::string why;
    ASSERT_TRUE(run_unix_shell(command, why)) << why;

    std::ifstream capture(folder / "console.txt", std::ios::binary);
    std::string seen((std::istreambuf_iterator<char>(capture)), std::istreambuf_iterator<char>());
    EXPECT_NE(seen.find(c.shown), std::string::npos) << "the terminal showed:\n" << seen;
    // A name's control bytes never reach the terminal as such.
    EXPECT_EQ(seen.find("\x1B[2J"), std::string::npos) << seen;
}

INSTANTIATE_TEST_SUITE_P(
    Console, NameAtWineConsole,
    ::testing::Values(
        ConsoleCase{"AnsiNameOfMinusD", "en_US.UTF-8", kCafe1252, {"-d", "pack01.pkg"},
                    line_of("Unpacking file 1/1: ", kCafeUtf8)},
        ConsoleCase{"GbkNameOfMinusDOnAChineseSystem", "zh_CN.UTF-8", kChineseGbk, {"-d", "pack01.pkg"},
                    line_of("Unpacking file 1/1: ", kChineseUtf8)},
        ConsoleCase{"NameConvertedFrom1252", "en_US.UTF-8", kCafe1252,
                    {"x", "pack01.pkg", "--codepage", "1252", "-o", "out"}, line_of("Extracting 1/1: ", kCafeUtf8)},
        ConsoleCase{"GbkNameConvertedFrom936", "en_US.UTF-8", kChineseGbk,
                    {"x", "pack01.pkg", "--codepage", "936", "-o", "out"}, line_of("Extracting 1/1: ", kChineseUtf8)},
        ConsoleCase{"GbkNameListedFrom936", "en_US.UTF-8", kChineseGbk, {"l", "pack01.pkg", "--codepage", "936"},
                    line_of("  ", kChineseUtf8)},
        ConsoleCase{"ControlBytesStayEscaped", "en_US.UTF-8", "a\x1B[2Jb.txt", {"-d", "pack01.pkg"},
                    "Unpacking file 1/1: a\\x1B[2Jb.txt"}),
    [](const auto& case_info) { return std::string(case_info.param.label); });

}  // namespace
}  // namespace testing_support
