// The invocation forms, their texts, streams and exit statuses.
#include "unpacker_fixture.h"

namespace testing_support {
namespace {

struct InvocationCase {
    const char* label;
    std::vector<std::string> arguments;
    std::string out;
    std::string err;
    int exit_status;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const InvocationCase& c, std::ostream* out) { *out << c.label; }

class Invocation : public UnpackerTest, public ::testing::WithParamInterface<InvocationCase> {};

TEST_P(Invocation, PrintsExactlyItsTextsAndStatus)
{
    const InvocationCase& c = GetParam();
    ProgramRun result = run(c.arguments);
    EXPECT_EQ(result.out, c.out);
    EXPECT_EQ(result.err, c.err);
    EXPECT_EQ(result.exit_status, c.exit_status);
    EXPECT_TRUE(list_tree(folder.path()).empty()) << "nothing is created";
}

INSTANTIATE_TEST_SUITE_P(
    Forms, Invocation,
    ::testing::Values(
        InvocationCase{"NoArguments", {},
                       "Usage: for pack: Vondrel -c DIR_NAME\n       for unpack: Vondrel -d PAK_FILE_NAME\n", "", 1},
        InvocationCase{"PackIsNotImplemented", {"-c", "data"}, "", "Error: Not Implemented", 1},
        InvocationCase{"PackWithoutFolder", {"-c"}, "", "Error: Not Implemented", 1},
        InvocationCase{"UnknownOption", {"-x"}, "", "", 0},
        InvocationCase{"OptionsAreCaseSensitive", {"-D", "pack01.pkg"}, "", "", 0},
        InvocationCase{"OptionMustBeWholeWord", {"-cx", "data"}, "", "", 0},
        InvocationCase{"UnpackWithoutFile", {"-d"}, "Usage: Vondrel -d PKG_FILE_NAME\n", "", 1},
        InvocationCase{"MissingPackage", {"-d", "missing.pkg"}, "Can't open pkg file!\n", "", 1},
        InvocationCase{"FolderIsNoPackage", {"-d", "."}, "Can't open pkg file!\n", "", 1}),
    [](const auto& case_info) { return std::string(case_info.param.label); });

Package one_file_package()
{
    Package package;
    package.entries.push_back(text_entry("a.txt", "alpha"));
    return package;
}

TEST_F(UnpackerTest, FullPathArgumentOpensTheBaseNameInTheWorkingDirectory)
{
    folder.write("pack01.pkg", one_file_package().build());
    std::vector<std::string> arguments{"C:\\games\\data\\pack01.pkg"};
#ifndef _WIN32
    arguments.push_back("/nowhere/data/pack01.pkg");  // on POSIX hosts the slash separates too
#endif
    for (const std::string& argument : arguments) {
        ProgramRun result = run({"-d", argument});
        EXPECT_EQ(result.out, "Unpacking file 1/1: a.txt\nUnpack completed.\n") << argument;
        EXPECT_EQ(result.exit_status, 0) << argument;
        EXPECT_EQ(extracted("pack01/a.txt"), bytes_of("alpha"));
    }
}

TEST_F(UnpackerTest, FullPathArgumentIsNotFoundElsewhere)
{
    ScratchFolder elsewhere;
    elsewhere.write("pack01.pkg", one_file_package().build());
    ProgramRun result = run({"-d", (elsewhere / "pack01.pkg").string()});
    EXPECT_EQ(result.out, "Can't open pkg file!\n");
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_FALSE(fs::exists(elsewhere / "pack01"));
}

TEST_F(UnpackerTest, ArgumentsAfterThePackageAreIgnored)
{
    folder.write("pack01.pkg", one_file_package().build());
    ProgramRun result = run({"-d", "pack01.pkg", "extra", "words"});
    EXPECT_EQ(result.out, "Unpacking file 1/1: a.txt\nUnpack completed.\n");
    EXPECT_EQ(result.exit_status, 0);
}

TEST_F(UnpackerTest, OverlongPackageArgumentIsRefused)
{
    ProgramRun result = run({"-d", std::string(1024, 'p') + ".pkg"});
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "Vondrel: the package name is 1028 characters long (at most 1023)\n");
    EXPECT_EQ(result.exit_status, 1);
}

TEST_F(UnpackerTest, PackageNameWithoutExtensionIsRefusedAndLeftAlone)
{
    Bytes package = one_file_package().build();
    folder.write("pack01", package);
    ProgramRun result = run({"-d", "pack01"});
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "Vondrel: pack01: the package name has no extension, so its output folder "
                          "would be the package itself\n");
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(extracted("pack01"), package);
    EXPECT_EQ(list_tree(folder.path()), std::vector<std::string>{"pack01"});
}

TEST_F(UnpackerTest, PackageNameThatIsOnlyAnExtensionIsRefused)
{
    folder.write(".pkg", one_file_package().build());
    ProgramRun result = run({"-d", ".pkg"});
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_NE(result.err.find("no output folder name"), std::string::npos) << result.err;
    EXPECT_EQ(list_tree(folder.path()), std::vector<std::string>{".pkg"});
}

}  // namespace
}  // namespace testing_support
