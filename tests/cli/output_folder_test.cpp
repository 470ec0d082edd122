// When the output folder appears: x makes it (and -o's missing parents) only for the first file
// it writes, with one thread or several; -d makes it before anything else, as it always did.
#include <algorithm>
#include <sstream>

#include "test_text.h"
#include "unpacker_fixture.h"

namespace testing_support {
namespace {

enum class PackageKind {
    three_files,   // readme.txt, maps\town\layout.txt, maps\town\empty.dat
    unsafe_names,  // every name refused before anything is written
    wrong_version,
    no_entries,
};

Package package_of(PackageKind kind)
{
    Package package;
    switch (kind) {
    case PackageKind::three_files:
        package.entries.push_back(text_entry("readme.txt", "read me first"));
        package.entries.push_back(text_entry("maps\\town\\layout.txt", "town layout"));
        package.entries.push_back(Entry{"maps\\town\\empty.dat", {}});
        break;
    case PackageKind::unsafe_names:
        package.entries.push_back(text_entry("..\\up.txt", "climbs out"));
        package.entries.push_back(text_entry("\\absolute.txt", "absolute"));
        package.entries.push_back(text_entry("maps\\", "no file name"));
        break;
    case PackageKind::wrong_version:
        package.version = 3;
        package.entries.push_back(text_entry("readme.txt", "read me first"));
        break;
    case PackageKind::no_entries:
        break;
    }
    return package;
}

struct FolderCase {
    const char* label;
    PackageKind package;
    std::vector<std::string> present;    // made before the run; a trailing '/' makes a folder
    std::vector<std::string> arguments;  // after "x pack.pkg -q -j N"
    std::vector<std::string> tree;       // everything in the scratch folder afterwards, bar the package
    std::vector<std::string> err_lines;  // how each line on standard error starts (the reasons vary by host)
    int exit_status;
};

void PrintTo(const FolderCase& c, std::ostream* out) { *out << c.label; }

class OutputFolder : public UnpackerTest, public ::testing::WithParamInterface<std::tuple<FolderCase, unsigned>> {
protected:
    void make_present(const std::vector<std::string>& present)
    {
        for (const std::string& path : present) {
            if (path.back() == '/')
                fs::create_directories(folder / path);
            else
                folder.write(path, bytes_of("there before"));
        }
    }

    std::vector<std::string> left_behind() const
    {
        std::vector<std::string> tree = list_tree(folder.path());
        tree.erase(std::remove(tree.begin(), tree.end(), "pack.pkg"), tree.end());
        return tree;
    }
};

TEST_P(OutputFolder, AppearsOnlyForTheFirstFileWritten)
{
    const auto& [c, workers] = GetParam();
    folder.write("pack.pkg", package_of(c.package).build());
    make_present(c.present);
    std::vector<std::string> arguments{"x", "pack.pkg", "-q", "-j", std::to_string(workers)};
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
    ProgramRun result = run(arguments);

    EXPECT_EQ(left_behind(), c.tree);
    EXPECT_EQ(result.exit_status, c.exit_status) << result.err;
    std::vector<std::string> err = lines_of(result.err);
    ASSERT_EQ(err.size(), c.err_lines.size()) << result.err;
    for (size_t i = 0; i < err.size(); ++i)
        EXPECT_EQ(err[i].substr(0, c.err_lines[i].size()), c.err_lines[i]) << result.err;
}

const FolderCase kFolderCases[] = {
    {"PatternMatchingNothingMakesNoFolder",
     PackageKind::three_files,
     {},
     {"nothing*"},
     {},
     {"Vondrel: pack.pkg: no entry matches \"nothing*\""},
     1},
    {"ExclusionOfEverythingMakesNoFolder", PackageKind::three_files, {}, {"-x", "**"}, {}, {}, 0},
    {"EveryEntryRefusedMakesNoFolder",
     PackageKind::unsafe_names,
     {},
     {},
     {},
     {"Vondrel: pack.pkg: entry 1/3 \"..\\up.txt\": unsafe name:",
      "Vondrel: pack.pkg: entry 2/3 \"\\absolute.txt\": unsafe name:",
      "Vondrel: pack.pkg: entry 3/3 \"maps\\\": unsafe name:",
      "Vondrel: pack.pkg: extraction incomplete: 0 of 3 selected files extracted"},
     1},
    {"WrongVersionMakesNoFolder",
     PackageKind::wrong_version,
     {},
     {},
     {},
     {"Vondrel: pack.pkg: the package version is 3; only versions 1 and 2 are read"},
     2},
    {"PackageOfNoEntriesMakesNoFolder", PackageKind::no_entries, {}, {}, {}, {}, 0},
    {"NestedOutputMatchingNothingMakesNoParents",
     PackageKind::three_files,
     {},
     {"-o", "a/b/c", "nothing*"},
     {},
     {"Vondrel: pack.pkg: no entry matches \"nothing*\""},
     1},
    {"NestedOutputIsMadeForTheFirstFile",
     PackageKind::three_files,
     {},
     {"-o", "a/b/c", "nothing*", "readme.txt"},
     {"a/", "a/b/", "a/b/c/", "a/b/c/readme.txt"},
     {"Vondrel: pack.pkg: no entry matches \"nothing*\""},
     1},
    {"ExistingOutputFolderStaysWhenNothingMatches",
     PackageKind::three_files,
     {"out/mine.txt"},
     {"-o", "out", "nothing*"},
     {"out/", "out/mine.txt"},
     {"Vondrel: pack.pkg: no entry matches \"nothing*\""},
     1},
    {"ExistingEmptyDefaultFolderStaysWhenEveryEntryIsRefused",
     PackageKind::unsafe_names,
     {"pack/"},
     {"-x", "maps*"},
     {"pack/"},
     {"Vondrel: pack.pkg: entry 1/3 \"..\\up.txt\": unsafe name:",
      "Vondrel: pack.pkg: entry 2/3 \"\\absolute.txt\": unsafe name:",
      "Vondrel: pack.pkg: extraction incomplete: 0 of 2 selected files extracted"},
     1},
    // A file where -o needs a parent folder is met only when a file is to be written; then the
    // walk ends at that entry, as it does for any output folder that cannot be used.
    {"FileInThePathOfAnOutputNeverNeededIsNoFault",
     PackageKind::three_files,
     {"file"},
     {"-o", "file/sub", "nothing*"},
     {"file"},
     {"Vondrel: pack.pkg: no entry matches \"nothing*\""},
     1},
    {"FileInThePathOfTheOutputEndsTheWalkAtTheFirstFile",
     PackageKind::three_files,
     {"file"},
     {"-o", "file/sub"},
     {"file"},
     {"Vondrel: pack.pkg: entry 1/3 \"readme.txt\": cannot create output folder \"file",
      "Vondrel: pack.pkg: extraction incomplete: 0 of 3 selected files extracted"},
     2},
    // The entries after the one the walk ended at are counted by the selection all the same.
    {"FileInThePathOfTheOutputCountsEverySelectedEntry",
     PackageKind::three_files,
     {"file"},
     {"-o", "file/sub", "-x", "readme.txt"},
     {"file"},
     {"Vondrel: pack.pkg: entry 2/3 ",
      "Vondrel: pack.pkg: extraction incomplete: 0 of 2 selected files extracted"},
     2},
};

std::string folder_case_name(const ::testing::TestParamInfo<OutputFolder::ParamType>& test)
{
    return std::string(std::get<0>(test.param).label) + "_" + std::to_string(std::get<1>(test.param)) + "Threads";
}

// -j 1 is the walk of one thread; -j 2 goes through the pipeline, which must agree.
INSTANTIATE_TEST_SUITE_P(Extract, OutputFolder,
                         ::testing::Combine(::testing::ValuesIn(kFolderCases), ::testing::Values(1u, 2u)),
                         folder_case_name);

struct DashDCase {
    const char* label;
    PackageKind package;
    std::string out;
    int exit_status;
};

void PrintTo(const DashDCase& c, std::ostream* out) { *out << c.label; }

class DashDFolder : public UnpackerTest, public ::testing::WithParamInterface<DashDCase> {};

TEST_P(DashDFolder, IsMadeBeforeAnyEntryIsRead)
{
    const DashDCase& c = GetParam();
    ProgramRun result = unpack(package_of(c.package), "pack.pkg");
    EXPECT_EQ(result.out, c.out);
    EXPECT_EQ(result.exit_status, c.exit_status);
    EXPECT_EQ(list_tree(folder.path()), (std::vector<std::string>{"pack.pkg", "pack/"}));
}

INSTANTIATE_TEST_SUITE_P(
    Unpack, DashDFolder,
    ::testing::Values(DashDCase{"EveryEntryRefused", PackageKind::unsafe_names,
                                "Unpacking file 1/3: ..\\up.txt\nUnpacking file 2/3: \\absolute.txt\n"
                                "Unpacking file 3/3: maps\\\n",
                                1},
                      DashDCase{"WrongVersion", PackageKind::wrong_version, "", 1},
                      DashDCase{"NoEntries", PackageKind::no_entries, "Unpack completed.\n", 0}),
    [](const auto& case_info) { return std::string(case_info.param.label); });

}  // namespace
}  // namespace testing_support
