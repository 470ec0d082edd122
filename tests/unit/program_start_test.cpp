// What the program makes of a lone argument, and when it holds a console of its own open.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "app/program_start.h"

namespace vondrel {
namespace {

// The files the stand-in file system holds, and the names it was asked about.
std::set<std::string> files;
std::vector<std::string> asked;

bool stand_in_is_ordinary_file(const char* path)
{
    asked.push_back(path);
    return files.contains(path);
}

struct ArgumentsCase {
    const char* label;
    std::vector<std::string> arguments;  // after the program's name
    bool dropped;
    bool file_system_asked;
};

void PrintTo(const ArgumentsCase& c, std::ostream* out) { *out << c.label; }

class LoneArgument : public ::testing::TestWithParam<ArgumentsCase> {};

TEST_P(LoneArgument, IsADroppedPackageOnlyWhenItNamesAPackageFile)
{
    const ArgumentsCase& c = GetParam();
    files = {"pack01.pkg", "C:\\games\\PACK02.PKG", "/home/u/data.old.Pkg", "notes.txt", "-d"};
    asked.clear();
    std::vector<std::string> texts = {"Vondrel"};
    texts.insert(texts.end(), c.arguments.begin(), c.arguments.end());
    std::vector<char*> argv;
    for (std::string& text : texts)
        argv.push_back(text.data());
    argv.push_back(nullptr);
    EXPECT_EQ(is_dropped_package(static_cast<int>(texts.size()), argv.data(), stand_in_is_ordinary_file), c.dropped);
    EXPECT_EQ(!asked.empty(), c.file_system_asked);
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, LoneArgument,
    ::testing::Values(ArgumentsCase{"PackageInTheWorkingDirectory", {"pack01.pkg"}, true, true},
                      ArgumentsCase{"FullPathInAnyCase", {"C:\\games\\PACK02.PKG"}, true, true},
                      ArgumentsCase{"SlashPathMixedCase", {"/home/u/data.old.Pkg"}, true, true},
                      ArgumentsCase{"MissingPackage", {"gone.pkg"}, false, true},
                      ArgumentsCase{"OtherExtension", {"notes.txt"}, false, false},
                      ArgumentsCase{"OnlyTheExtension", {".pkg"}, false, false},
                      ArgumentsCase{"ExtensionWithoutItsDot", {"pkg"}, false, false},
                      ArgumentsCase{"UnpackOptionAlone", {"-d"}, false, false},
                      ArgumentsCase{"NoArguments", {}, false, false},
                      ArgumentsCase{"PackageWithAnotherArgument", {"pack01.pkg", "x"}, false, false},
                      ArgumentsCase{"SeveralPackages", {"pack01.pkg", "C:\\games\\PACK02.PKG", "/home/u/data.old.Pkg"},
                                    true, true},
                      ArgumentsCase{"SeveralPackagesOneMissing", {"pack01.pkg", "gone.pkg"}, false, true},
                      ArgumentsCase{"UnpackOptionWithPackage", {"-d", "pack01.pkg"}, false, false}),
    [](const auto& case_info) { return std::string(case_info.param.label); });

TEST(ConsoleOfItsOwn, IsHeldOpenOnlyAfterAFailure)
{
    const struct {
        unsigned long processes;
        int status;
        bool held;
    } cases[] = {
        {1, 1, true},    // Explorer's console, the run failed: the user must read why
        {1, 130, true},  // the same for any failure status
        {1, 0, false},   // the run succeeded: the window may go
        {2, 1, false},   // a console shared with a shell or a script stays as it is
        {3, 1, false},
        {0, 1, false},   // no console at all (output to files, or a POSIX host)
    };
    for (const auto& c : cases)
        EXPECT_EQ(should_hold_console(c.processes, c.status), c.held)
            << c.processes << " processes, status " << c.status;
}

}  // namespace
}  // namespace vondrel
