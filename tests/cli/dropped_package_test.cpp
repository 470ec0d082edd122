// A package dropped on the program (or opened with it from a file manager) arrives as its only
// argument, a full path: it is unpacked as "-d" would, beside the package. Every other lone
// argument keeps its meaning.
#include "unpacker_fixture.h"

namespace testing_support {
namespace {

// Builds a package with a single entry, so each run below prints exactly one "Unpacking file 1/1"
// line per package.
Package one_file_package(const std::string& name, const std::string& text)
{
    Package package;
    package.entries.push_back(text_entry(name, text));
    return package;
}

TEST_F(UnpackerTest, DroppedPackageIsUnpackedBesideItWhateverTheWorkingDirectory)
{
    folder.write("games/pack01.pkg", one_file_package("maps\\a.txt", "dropped").build());
    // The program runs from this empty folder, so the output folder can only come from the
    // package's own path: games/pack01.pkg unpacks to games/pack01/.
    fs::create_directory(folder / "elsewhere");
    ProgramRun result = run_program(VONDREL_PROGRAM, "Vondrel", {(folder / "games" / "pack01.pkg").string()},
                                    folder / "elsewhere");
    EXPECT_EQ(result.out, "Unpacking file 1/1: maps\\a.txt\nUnpack completed.\n");
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.exit_status, 0);
    // The stored backslash becomes a folder level (maps/), and nothing at all is written under
    // elsewhere/.
    EXPECT_EQ(list_tree(folder.path()), (std::vector<std::string>{"elsewhere/", "games/", "games/pack01.pkg",
                                                                   "games/pack01/", "games/pack01/maps/",
                                                                   "games/pack01/maps/a.txt"}));
    EXPECT_EQ(extracted("games/pack01/maps/a.txt"), bytes_of("dropped"));
}

TEST_F(UnpackerTest, DroppedPackageInTheWorkingDirectoryInCapitalsIsUnpacked)
{
    // The extension in capitals still counts as a package, and the output folder keeps the name's
    // case: PACK02.PKG unpacks to PACK02/.
    folder.write("PACK02.PKG", one_file_package("a.txt", "capitals").build());
    ProgramRun result = run({"PACK02.PKG"});
    EXPECT_EQ(result.exit_status, 0) << result.err;
    EXPECT_EQ(extracted("PACK02/a.txt"), bytes_of("capitals"));
}

TEST_F(UnpackerTest, DroppedPackageThatFailsSaysWhyAndEndsWithStatusOne)
{
    // A "..\\" name would land beside the games folder, so the entry is refused rather than
    // written.
    folder.write("games/pack01.pkg", one_file_package("..\\escaped.txt", "escaped").build());
    ProgramRun result = run({(folder / "games" / "pack01.pkg").string()});
    EXPECT_EQ(result.err, "Vondrel: pack01.pkg: entry 1/1 \"..\\escaped.txt\": unsafe name: the name climbs out of "
                          "the output folder\nVondrel: pack01.pkg: unpack incomplete: 0 of 1 files extracted\n");
    EXPECT_EQ(result.exit_status, 1);
    // The output folder is still created, though it stays empty, and no escaped.txt appears at the
    // top of the tree.
    EXPECT_EQ(list_tree(folder.path()), (std::vector<std::string>{"games/", "games/pack01.pkg", "games/pack01/"}));
}

// Several packages dropped at once arrive as several arguments: each is unpacked beside itself,
// in the order given, a relative path read from the folder the program started in; the status
// is the worst of theirs.
TEST_F(UnpackerTest, SeveralDroppedPackagesAreEachUnpackedBesideThemselves)
{
    folder.write("games/pack01.pkg", one_file_package("a.txt", "first").build());
    // Only this package is refused; the runs before and after it still complete, and its failure
    // alone sets status 1.
    folder.write("mods/pack02.pkg", one_file_package("..\\b.txt", "refused").build());
    folder.write("elsewhere/pack03.pkg", one_file_package("c.txt", "third").build());
    // The two relative arguments resolve from elsewhere: ../mods/pack02.pkg reaches the mods
    // folder, and pack03.pkg is the file inside elsewhere.
    ProgramRun result = run_program(VONDREL_PROGRAM, "Vondrel",
                                    {(folder / "games" / "pack01.pkg").string(), "../mods/pack02.pkg", "pack03.pkg"},
                                    folder / "elsewhere");
    // The refused package prints its "Unpacking" line but no "Unpack completed." line.
    EXPECT_EQ(result.out, "Unpacking file 1/1: a.txt\nUnpack completed.\n"
                          "Unpacking file 1/1: ..\\b.txt\n"
                          "Unpacking file 1/1: c.txt\nUnpack completed.\n");
    EXPECT_EQ(result.err, "Vondrel: pack02.pkg: entry 1/1 \"..\\b.txt\": unsafe name: the name climbs out of the "
                          "output folder\nVondrel: pack02.pkg: unpack incomplete: 0 of 1 files extracted\n");
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(extracted("games/pack01/a.txt"), bytes_of("first"));
    EXPECT_EQ(extracted("elsewhere/pack03/c.txt"), bytes_of("third"));
    // The refused package leaves only its empty output folder beside it.
    EXPECT_EQ(list_tree(folder / "mods"), (std::vector<std::string>{"pack02.pkg", "pack02/"}));
}

TEST_F(UnpackerTest, OtherLoneArgumentsStillDoNothing)
{
    // Each argument below fails to be a package in a different way: a file with another extension,
    // a missing .pkg, a folder named .pkg, and a bare extension.
    folder.write("notes.txt", bytes_of("not a package"));
    fs::create_directory(folder / "folder.pkg");
    const std::vector<std::string> before = list_tree(folder.path());
    for (const char* argument : {"notes.txt", "gone.pkg", "folder.pkg", ".pkg"}) {
        ProgramRun result = run({argument});
        EXPECT_EQ(result.out, "") << argument;
        EXPECT_EQ(result.err, "") << argument;
        EXPECT_EQ(result.exit_status, 0) << argument;
    }
    // None of those runs created or removed anything.
    EXPECT_EQ(list_tree(folder.path()), before);
}

}  // namespace
}  // namespace testing_support
