// The replace question at a console, under Wine: Vondrel runs in Wine's console on a Unix terminal
// (script(1) gives it one), the answers typed ahead on the terminal's input. Without a console
// (the other tests' pipes) nothing is asked: the CLI tests hold that on every host.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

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

std::string text_of(const pkgwriter::Bytes& bytes) { return {bytes.begin(), bytes.end()}; }

TEST(ReplaceAtWineConsole, AsksFileByFileAndDoesAsAnswered)
{
    if (!under_wine())
        GTEST_SKIP() << "typing at a console through a Unix terminal needs Wine";
    ScratchFolder folder;
    Package package;
    for (const char* name : {"a.txt", "maps\\b.txt", "same.txt"})
        package.entries.push_back(Entry{name, {Block::compressed(bytes_of(std::string("new ") + name))}});
    folder.write("pack01.pkg", package.build());
    folder.write("pack01/a.txt", bytes_of("old"));
    folder.write("pack01/maps/b.txt", bytes_of("old"));
    folder.write("pack01/same.txt", bytes_of("new same.txt"));
    folder.write("answers.txt", bytes_of("y\nn\n"));

    std::string program = shell_quoted(wine_run()) + " " + shell_quoted(utf8_path(VONDREL_PROGRAM)) + " x pack01.pkg";
    std::string command = "cd " + shell_quoted(unix_path(folder.path())) + " && SHELL=/bin/sh LOCPATH=" +
                          shell_quoted(locale_folder()) + " LANG=en_US.UTF-8 LC_ALL=en_US.UTF-8 script -qc " +
                          shell_quoted(program) + " /dev/null <answers.txt >console.txt 2>&1";
    std::string why;
    ASSERT_TRUE(run_unix_shell(command, why)) << why;

    std::ifstream capture(folder / "console.txt", std::ios::binary);
    std::string seen((std::istreambuf_iterator<char>(capture)), std::istreambuf_iterator<char>());
    EXPECT_NE(seen.find("Replace \"a.txt\"? [y]es, [n]o, [A]ll, [N]one: "), std::string::npos) << seen;
    EXPECT_NE(seen.find("Replace \"maps\\b.txt\"?"), std::string::npos) << seen;
    EXPECT_EQ(seen.find("same.txt\"?"), std::string::npos) << "asked about a file of the same content:\n" << seen;
    EXPECT_EQ(text_of(read_file(folder / "pack01/a.txt")), "new a.txt");
    EXPECT_EQ(text_of(read_file(folder / "pack01/maps/b.txt")), "old");
    EXPECT_EQ(text_of(read_file(folder / "pack01/same.txt")), "new same.txt");
}

}  // namespace
}  // namespace testing_support
