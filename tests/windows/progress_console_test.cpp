// The progress line at a console, under Wine: Vondrel runs in Wine's console on a Unix terminal
// (script(1) gives it one), and the terminal receives whatever the console shows.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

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

// More files than the line waits for.
Package long_package()
{
    Package package;
    for (int number = 1; number <= 1500; ++number)
        package.entries.push_back(
            Entry{std::string("f").append(std::to_string(number)), {Block::compressed(bytes_of("content"))}});
    return package;
}

struct ConsoleCase {
    const char* label;
    std::vector<std::string> arguments;
    bool line_shown;
    std::string last;  // the command's last line, or its last per-file line
    bool packs = false;  // the command reads a folder of as many files rather than the package
};

void PrintTo(const ConsoleCase& c, std::ostream* out) { *out << c.label; }

class ProgressAtWineConsole : public ::testing::TestWithParam<ConsoleCase> {};

TEST_P(ProgressAtWineConsole, ShowsTheLineOnlyWhereAsked)
{
    if (!under_wine())
        GTEST_SKIP() << "watching a console through a Unix terminal needs Wine";
    const ConsoleCase& c = GetParam();
    ScratchFolder folder;
    folder.write("long.pkg", long_package().build());
    if (c.packs)
        for (const Entry& entry : long_package().entries)
            folder.write("many/" + entry.name, bytes_of("content"));

    std::string program = shell_quoted(wine_run()) + " " + shell_quoted(utf8_path(VONDREL_PROGRAM));
    for (const std::string& argument : c.arguments)
        program.append(" ").append(shell_quoted(argument));
    std::string command = "cd " + shell_quoted(unix_path(folder.path())) + " && SHELL=/bin/sh LOCPATH=" +
                          shell_quoted(locale_folder()) + " LANG=en_US.UTF-8 LC_ALL=en_US.UTF-8 script -qc " +
                          shell_quoted("stty cols 100; " + program) + " /dev/null </dev/null >console.txt 2>&1";
    std::string why;
    ASSERT_TRUE(run_unix_shell(command, why)) << why;

    std::ifstream capture(folder / "console.txt", std::ios::binary);
    std::string seen((std::istreambuf_iterator<char>(capture)), std::istreambuf_iterator<char>());
    // Wine's console hides the cursor around each update of the screen.
    for (const std::string cursor : {"\x1B[?25l", "\x1B[?25h"})
        for (size_t at = seen.find(cursor); at != std::string::npos; at = seen.find(cursor, at))
            seen.erase(at, cursor.size());
    EXPECT_EQ(seen.find("/1500 files") != std::string::npos, c.line_shown) << "the terminal showed:\n" << seen;
    EXPECT_NE(seen.find(c.last), std::string::npos) << "the terminal showed:\n" << seen;
}

INSTANTIATE_TEST_SUITE_P(
    Console, ProgressAtWineConsole,
    ::testing::Values(
        ConsoleCase{"QuietTest", {"t", "long.pkg", "-q"}, true, "Tested 1500 files: no faults found."},
        ConsoleCase{"Extract", {"x", "long.pkg", "-o", "out"}, true, "Extracting 1500/1500: f1500"},
        ConsoleCase{"UnpackForm", {"-d", "long.pkg"}, false, "\nUnpacking file 1500/1500: f1500"},
        ConsoleCase{"Pack", {"a", "new.pkg", "many", "-q"}, true, "Added 1500 of 1500 files", true}),
    [](const auto& case_info) { return std::string(case_info.param.label); });

}  // namespace
}  // namespace testing_support
