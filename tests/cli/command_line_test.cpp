// The invocation forms, their texts, streams and exit statuses.
#include <algorithm>

#include "unpacker_fixture.h"

namespace testing_support {
namespace {

// One run of the program in an empty scratch folder: its arguments, and the exact standard output,
// standard error and exit status expected.
struct InvocationCase {
    const char* label;
    std::vector<std::string> arguments;
    std::string out;
    std::string err;
    int exit_status;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const InvocationCase& c, std::ostream* out) { *out << c.label; }

// Parameterised over InvocationCase. Each case runs with the UnpackerTest fixture's scratch folder
// as its working folder.
class Invocation : public UnpackerTest, public ::testing::WithParamInterface<InvocationCase> {};

TEST_P(Invocation, PrintsExactlyItsTextsAndStatus)
{
    const InvocationCase& c = GetParam();
    ProgramRun result = run(c.arguments);
    EXPECT_EQ(result.out, c.out);
    EXPECT_EQ(result.err, c.err);
    EXPECT_EQ(result.exit_status, c.exit_status);
    // No form listed here may leave a file or folder behind, not even the ones that end with
    // status 1.
    EXPECT_TRUE(list_tree(folder.path()).empty()) << "nothing is created";
}

// Unknown options, upper-case options and options with extra letters all end silently with status
// 0. -c answers "Error: Not Implemented" on standard error, with no newline and with or without a
// folder. A folder given where a package should be is reported like a missing file.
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

// One entry, a.txt holding "alpha"; used by several tests that only need a valid package.
Package one_file_package()
{
    Package package;
    package.entries.push_back(text_entry("a.txt", "alpha"));
    return package;
}

// Only the base name of a full path is used. pack01.pkg is looked up in the working folder and
// extracted into pack01, next to it.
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
        // Each pass extracts over the previous one, so the same file and text are expected every
        // time.
        EXPECT_EQ(extracted("pack01/a.txt"), bytes_of("alpha"));
    }
}

// The converse of the test above: a package that exists only at the full path given is not found,
// and no output folder appears beside it.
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
    // 1024 'p' plus ".pkg" makes 1028 characters, past the 1023 the message names as the most. The
    // refusal goes to standard error with status 1.
    ProgramRun result = run({"-d", std::string(1024, 'p') + ".pkg"});
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "Vondrel: the package name is 1028 characters long (at most 1023)\n");
    EXPECT_EQ(result.exit_status, 1);
}

// With no extension, the output folder name would equal the package's own name. The package's
// bytes must be unchanged, and it must be the only thing in the folder.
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

// ".pkg" without its extension leaves an empty name. Only the words of the error are checked, and
// nothing but the package may remain.
TEST_F(UnpackerTest, PackageNameThatIsOnlyAnExtensionIsRefused)
{
    folder.write(".pkg", one_file_package().build());
    ProgramRun result = run({"-d", ".pkg"});
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_NE(result.err.find("no output folder name"), std::string::npos) << result.err;
    EXPECT_EQ(list_tree(folder.path()), std::vector<std::string>{".pkg"});
}

// A package named by a path outside the working folder: -d looks up its base name in the
// working folder and x reads it where it is, and both name their output folder after the base
// name, in the working folder. A folder part ends at "\", at "/" and, on Windows, after a drive.
struct OutsidePathCase {
    const char* label;
    std::vector<std::string> arguments;  // "ROOT" stands for the path of the folder above
    std::string out;
    std::string err_holds;  // empty when nothing goes to stderr
    int exit_status;
    std::string extracted_text;  // "up/a.txt" in the working folder, or empty when nothing is made
};

void PrintTo(const OutsidePathCase& c, std::ostream* out) { *out << c.label; }

// Parameterised over OutsidePathCase. Every case runs in the "work" subfolder of the scratch
// folder.
class OutsidePackagePath : public UnpackerTest, public ::testing::WithParamInterface<OutsidePathCase> {};

Package package_of_a_txt(const std::string& text)
{
    Package package;
    package.entries.push_back(text_entry("a.txt", text));
    return package;
}

#ifdef _WIN32
// On Windows a leading "C:" ends the folder part, so "C:up.pkg" has the base name up.pkg.
// Elsewhere the whole argument is one name, and no file of that name exists.
constexpr bool kDriveIsAFolderPart = true;
#else
constexpr bool kDriveIsAFolderPart = false;
#endif

TEST_P(OutsidePackagePath, WritesOnlyIntoTheWorkingFolder)
{
    const OutsidePathCase& c = GetParam();
    // The folder above the working one holds a file the package's entry would replace.
    folder.write("a.txt", bytes_of("the parent's own"));
    folder.write(".pkg", package_of_a_txt("from .pkg").build());
    folder.write("up.pkg", package_of_a_txt("from the parent").build());
    // The parent and the working folder each hold an up.pkg with different text, so the extracted
    // a.txt shows which of the two was read.
    folder.write("work/up.pkg", package_of_a_txt("from the working folder").build());
    const fs::path work = folder / "work";
    std::vector<std::string> arguments;
    // Only the first "ROOT" in an argument is replaced, by the scratch folder's path with forward
    // slashes; "ROOT/up.pkg" becomes "<scratch path>/up.pkg".
    for (std::string argument : c.arguments) {
        if (size_t at = argument.find("ROOT"); at != std::string::npos)
            argument.replace(at, 4, folder.path().generic_string());
        arguments.push_back(argument);
    }
    // This listing is taken before the run. Afterwards the tree must equal it exactly, plus
    // work/up/ and work/up/a.txt when a case extracts.
    const std::vector<std::string> before = list_tree(folder.path());
    // The working folder is "work", so ".." in an argument leads to the scratch folder that holds
    // the parent's files.
    ProgramRun result = run_program(VONDREL_PROGRAM, "Vondrel", arguments, work);
    EXPECT_EQ(result.out, c.out);
    if (c.err_holds.empty()) {
        EXPECT_EQ(result.err, "");
    } else {
        EXPECT_NE(result.err.find(c.err_holds), std::string::npos) << result.err;
    }
    EXPECT_EQ(result.exit_status, c.exit_status);

    // The parent's a.txt must keep its text in every case, so no entry is written into the folder
    // above.
    EXPECT_EQ(extracted("a.txt"), bytes_of("the parent's own"));
    std::vector<std::string> expected = before;
    if (!c.extracted_text.empty()) {
        expected.push_back("work/up/");
        expected.push_back("work/up/a.txt");
        // The two added paths are sorted into place so that the whole expected list compares with
        // list_tree's in one step.
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(extracted("work/up/a.txt"), bytes_of(c.extracted_text));
    }
    EXPECT_EQ(list_tree(folder.path()), expected);
}

const std::string kUnpackedOne = "Unpacking file 1/1: a.txt\nUnpack completed.\n";

// -d always reads the working folder's up.pkg, whatever folder the argument names; x reads the
// file at the path given. For x, "../.pkg" leaves no output folder name. For -d, work holds no
// .pkg. On POSIX, "..\\.pkg" is one file name that does not exist, so x's message there follows
// the platform flag.
INSTANTIATE_TEST_SUITE_P(
    Forms, OutsidePackagePath,
    ::testing::Values(
        OutsidePathCase{"UnpackDotPkgAbove", {"-d", "../.pkg"}, "Can't open pkg file!\n", "", 1, ""},
        OutsidePathCase{"UnpackDotPkgAboveBackslash", {"-d", "..\\.pkg"}, "Can't open pkg file!\n", "", 1, ""},
        OutsidePathCase{"UnpackSlashParent", {"-d", "../up.pkg"}, kUnpackedOne, "", 0, "from the working folder"},
        OutsidePathCase{"UnpackBackslashParent", {"-d", "..\\up.pkg"}, kUnpackedOne, "", 0, "from the working folder"},
        OutsidePathCase{"UnpackDriveAndSlashes", {"-d", "Z:/games/up.pkg"}, kUnpackedOne, "", 0,
                        "from the working folder"},
        OutsidePathCase{"UnpackFullPathWithSlashes", {"-d", "ROOT/up.pkg"}, kUnpackedOne, "", 0,
                        "from the working folder"},
        OutsidePathCase{"UnpackDriveRelative", {"-d", "C:up.pkg"},
                        kDriveIsAFolderPart ? kUnpackedOne : "Can't open pkg file!\n", "",
                        kDriveIsAFolderPart ? 0 : 1, kDriveIsAFolderPart ? "from the working folder" : ""},
        OutsidePathCase{"ExtractSlashParent", {"x", "../up.pkg", "-q"}, "Extracted 1 file into \"up\".\n", "", 0,
                        "from the parent"},
        OutsidePathCase{"ExtractFullPathWithSlashes", {"x", "ROOT/up.pkg", "-q"}, "Extracted 1 file into \"up\".\n",
                        "", 0, "from the parent"},
        OutsidePathCase{"ExtractDotPkgAbove", {"x", "../.pkg"}, "", "leaves no output folder name", 2, ""},
        OutsidePathCase{"ExtractDotPkgAboveBackslash", {"x", "..\\.pkg"}, "",
                        kDriveIsAFolderPart ? "leaves no output folder name" : "cannot open the package", 2, ""}),
    [](const auto& case_info) { return std::string(case_info.param.label); });

}  // namespace
}  // namespace testing_support
