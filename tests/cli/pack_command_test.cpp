// a: packages made from folders. Round trips through x, the same bytes for any -j, files that
// cannot be stored reported and left out, and an existing package never harmed.
#include <algorithm>
#include <cstring>
#include <fstream>
#include <nlohmann/json.hpp>
#include <zlib.h>

#include "built_files.h"
#include "equivalence_packages.h"
#include "seed_packages.h"
#include "test_content.h"
#include "test_text.h"
#include "unpacker_fixture.h"

namespace testing_support {
namespace {

// Writes a file whose path below `root` is UTF-8 text: a path made from a narrow string would
// be read in the system code page on Windows.
void write_utf8_named(const fs::path& root, const char8_t* relative, const std::string& content)
{
    // The u8string constructor makes the path read its characters as UTF-8 on every platform, so
    // the same literal names the same file under Linux and Windows.
    fs::path path = root / fs::path(std::u8string(relative));
    // The parents are made first because the stream below cannot open a file in a folder that does
    // not exist; folders already there are left alone.
    fs::create_directories(path.parent_path());
    // Binary mode keeps the content's bytes as given, with no newline translation on Windows; the
    // temporary stream is closed at the end of the statement, so the file is complete when the
    // function returns.
    std::ofstream(path, std::ios::binary) << content;
}

// Files and their bytes below `root`, folders left out; none when x made no folder (it makes
// one only for a first file).
std::vector<std::pair<std::string, Bytes>> files_below(const fs::path& root)
{
    std::vector<std::pair<std::string, Bytes>> files;
    // A run that made no folder gives an empty list here, so comparing it with an empty source
    // tree passes instead of failing on a missing path.
    if (!fs::exists(root))
        return files;
    // list_tree marks folders with a trailing '/', so this test keeps files only; a name's bytes
    // are read whole.
    for (const std::string& name : list_tree(root))
        if (name.back() != '/')
            files.emplace_back(name, read_file(root / name));
    // The pairs come in list_tree's order, so two equal trees give equal vectors and compare with
    // == or std::find on name and bytes together.
    return files;
}

// Leaves nothing of a run behind: no temporary beside the package.
std::vector<std::string> leftovers(const fs::path& folder)
{
    // Any name holding ".vondrel-", at any depth in the tree, counts; an empty result means the
    // run cleaned up after itself.
    std::vector<std::string> found;
    for (const std::string& name : list_tree(folder))
        if (name.find(".vondrel-") != std::string::npos)
            found.push_back(name);
    return found;
}

// Adds two helpers to the shared fixture for the tests of a: a folder of varied files and the
// parsed JSON listing of a package.
class PackCommand : public UnpackerTest {
protected:
    // A folder of many kinds of file: empty, small, compressible over several blocks, noise,
    // nested folders.
    void write_varied_folder(const std::string& root)
    {
        // Five files in all, which is why VariedFolderComesBackThroughMinusD expects "Added 5 of 5
        // files".
        folder.write(root + "/readme.txt", bytes_of("a small text file\n"));
        folder.write(root + "/empty.dat", {});
        Bytes text;
        // Lines are appended until the text first reaches 2,600,000 bytes, so the file ends a
        // little past that size, on a whole line.
        for (int line = 0; text.size() < 2'600'000; ++line) {
            std::string row = "line " + std::to_string(line) + ": the quick brown fox\n";
            text.insert(text.end(), row.begin(), row.end());
        }
        folder.write(root + "/maps/town/layout.txt", text);
        // noise() is given a size and a seed; different seeds here keep the two noise files apart.
        folder.write(root + "/maps/dungeon/noise.bin", noise(1'500'000, 7));
        folder.write(root + "/sounds/a.raw", noise(3000, 9));
    }

    nlohmann::json listing(const std::string& package)
    {
        // The exit status is only expected, not asserted, so the parse still runs; if the output
        // is no JSON the parse throws and the test fails there.
        ProgramRun listed = run({"l", package, "--json"});
        EXPECT_EQ(listed.exit_status, 0) << listed.err;
        return nlohmann::json::parse(listed.out);
    }
};

// ---- Round trips: x a package, a the folder, x again: the same files ----

struct RoundTripCase {
    std::string label;
    // A std::function lets cases from both sources build their bytes only when their test runs,
    // not when the list is made.
    std::function<Bytes()> make;
};

// Lets gtest print the label rather than the raw bytes of the struct.
void PrintTo(const RoundTripCase& c, std::ostream* out) { *out << c.label; }

std::vector<RoundTripCase> round_trip_cases()
{
    std::vector<RoundTripCase> cases;
    // These two are there for the extraction's workers; packing them again proves nothing that the
    // packer's own cases do not, at a cost of seconds under Wine.
    for (const EquivalencePackage& package : equivalence_packages())
        if (package.label != "thousands_in_one_folder" && package.label != "deep_new_folder_chains")
            cases.push_back({package.label, [make = package.make] { return make().build(); }});
    for (pkgwriter::SeedPackage& seed : pkgwriter::seed_packages())
        cases.push_back({"seed_" + seed.label, [package = seed.package] { return package.build(); }});
    return cases;
}

class PackRoundTrip : public PackCommand, public ::testing::WithParamInterface<RoundTripCase> {};

TEST_P(PackRoundTrip, UnpackingTheNewPackageGivesTheFolderBack)
{
    // The old package is only a source of files; its own bytes are never compared with the new
    // ones.
    folder.write("old.pkg", GetParam().make());
    // Damaged packages give what can be extracted; that is the folder.
    run({"x", "old.pkg", "-o", "tree", "-q"});
    // x makes its output folder only for a first file, so a package that yields no file would
    // leave no tree; this makes sure a gets a folder to pack.
    fs::create_directories(folder / "tree");

    // The exit status is checked further down, once it is known whether any file was left out.
    ProgramRun packed = run({"a", "new.pkg", "tree", "-q"});
    ProgramRun back = run({"x", "new.pkg", "-o", "back", "-q"});
    // Asserted, because the file comparisons below mean nothing if the new package could not be
    // extracted.
    ASSERT_EQ(back.exit_status, 0) << back.err;
    // Every file comes back, except those that Windows could not hold (which x on Linux writes),
    // and each of those is reported.
    auto expected = files_below(folder / "tree");
    auto returned = files_below(folder / "back");
    // std::find compares name and bytes together, so a file that came back with other content
    // counts as missing and must be reported too.
    for (const auto& file : expected) {
        if (std::find(returned.begin(), returned.end(), file) == returned.end()) {
            EXPECT_TRUE(contains(packed.err, "tree/" + file.first + ": the name cannot be stored"))
                << file.first << packed.err;
        }
    }
    // The reverse check: nothing comes back that was not in the tree, and no content changed.
    for (const auto& file : returned)
        EXPECT_NE(std::find(expected.begin(), expected.end(), file), expected.end()) << file.first;
    // Status 1 means some file was left out, so it must be 1 exactly when fewer files came back,
    // and 0 otherwise.
    EXPECT_EQ(packed.exit_status, returned.size() == expected.size() ? 0 : 1) << packed.err;
    // t reads the whole new package and must find nothing wrong, even when the old one was
    // damaged.
    ProgramRun tested = run({"t", "new.pkg", "-q"});
    EXPECT_EQ(tested.exit_status, 0) << tested.err;
}

// Labels become test names, so they must hold only characters that gtest accepts.
INSTANTIATE_TEST_SUITE_P(Packages, PackRoundTrip, ::testing::ValuesIn(round_trip_cases()),
                         [](const auto& case_info) { return case_info.param.label; });

TEST_F(PackCommand, VariedFolderComesBackThroughMinusD)
{
    write_varied_folder("tree");
    ProgramRun packed = run({"a", "new.pkg", "tree"});
    ASSERT_EQ(packed.exit_status, 0) << packed.err;
    EXPECT_TRUE(contains(packed.out, "Added 5 of 5 files")) << packed.out;
    // -d extracts into a folder named after the package, so new.pkg's files land under "new".
    ProgramRun unpacked = run({"-d", "new.pkg"});
    ASSERT_EQ(unpacked.exit_status, 0) << unpacked.out;
    EXPECT_EQ(files_below(folder / "new"), files_below(folder / "tree"));
}

// ---- What the writer writes ----

TEST_F(PackCommand, EntriesAreSortedByStoredNameByteByByte)
{
    // Names chosen so byte order differs from a case-blind or natural order: 'B' (0x42) comes
    // before 'a', and '-' (0x2D) before '.' (0x2E) before '\\' (0x5C).
    for (const char* name : {"a/x.txt", "B.txt", "a.txt", "a/b/c.txt", "a-b.txt"})
        folder.write(std::string("tree/") + name, bytes_of(name));
    ASSERT_EQ(run({"a", "new.pkg", "tree", "-q"}).exit_status, 0);
    nlohmann::json listed = listing("new.pkg");
    std::vector<std::string> names;
    for (const auto& entry : listed["entries"])
        names.push_back(entry["name"]);
    // Stored names use backslashes, so "a.txt" sorts before "a\\b\\c.txt", which sorts before
    // "a\\x.txt", exactly as the byte values above give.
    EXPECT_EQ(names, (std::vector<std::string>{"B.txt", "a-b.txt", "a.txt", "a\\b\\c.txt", "a\\x.txt"}));
}

TEST_F(PackCommand, EmptyFileHasNoBlocksAndEmptyFoldersAreNotStored)
{
    folder.write("tree/empty.dat", {});
    // Two nested empty folders: neither is stored, so the only entry is the empty file.
    fs::create_directories(folder / "tree/nothing/here");
    ASSERT_EQ(run({"a", "new.pkg", "tree", "-q"}).exit_status, 0);
    nlohmann::json listed = listing("new.pkg");
    ASSERT_EQ(listed["entries"].size(), 1u);
    EXPECT_EQ(listed["entries"][0]["name"], "empty.dat");
    EXPECT_EQ(listed["entries"][0]["blocks"], 0);
}

TEST_F(PackCommand, LevelZeroStoresEveryBlockAsItIs)
{
    write_varied_folder("tree");
    // -m 0 is level zero: no block may be compressed, so each entry's stored size equals its size.
    ASSERT_EQ(run({"a", "new.pkg", "tree", "-q", "-m", "0"}).exit_status, 0);
    nlohmann::json listed = listing("new.pkg");
    for (const auto& entry : listed["entries"]) {
        EXPECT_EQ(entry["compressed_blocks"], 0) << entry["name"];
        EXPECT_EQ(entry["stored_size"], entry["size"]) << entry["name"];
    }
}

TEST_F(PackCommand, PackageVersionOneIsWrittenWhenAsked)
{
    folder.write("tree/a.txt", bytes_of("a"));
    ASSERT_EQ(run({"a", "new.pkg", "tree", "-q", "--package-version", "1"}).exit_status, 0);
    EXPECT_EQ(listing("new.pkg")["version"], 1);
    // Version 3 is refused with status 2, and no package file is left.
    EXPECT_EQ(run({"a", "v3.pkg", "tree", "-q", "--package-version", "3"}).exit_status, 2);
    EXPECT_FALSE(fs::exists(folder / "v3.pkg"));
}

TEST_F(PackCommand, ExcludedFilesAreLeftOut)
{
    write_varied_folder("tree");
    // "**.bin" drops the noise file anywhere in the tree; "sounds" drops that folder with
    // everything below it.
    ProgramRun packed = run({"a", "new.pkg", "tree", "-q", "-x", "**.bin", "-x", "sounds"});
    ASSERT_EQ(packed.exit_status, 0) << packed.err;
    nlohmann::json listed = listing("new.pkg");
    std::vector<std::string> names;
    for (const auto& entry : listed["entries"])
        names.push_back(entry["name"]);
    // Only the three remaining files are listed, in stored-name byte order.
    EXPECT_EQ(names, (std::vector<std::string>{"empty.dat", "maps\\town\\layout.txt", "readme.txt"}));
}

// ---- The same bytes for any number of threads ----

TEST_F(PackCommand, ThreadCountDoesNotChangeOneByte)
{
    write_varied_folder("tree");
    // Forty more files of sizes 0, 997, 1994 and so on, with seeds cycling through 3 to 6, so the
    // workers get many small jobs of different lengths.
    for (int i = 0; i < 40; ++i)
        folder.write("tree/many/f" + std::to_string(i) + ".txt", noise(static_cast<size_t>(i) * 997, 3u + i % 4));
    Bytes first;
    for (const char* threads : {"1", "2", "8"}) {
        std::string name = std::string("j") + threads + ".pkg";
        ProgramRun packed = run({"a", name, "tree", "-q", "-j", threads});
        ASSERT_EQ(packed.exit_status, 0) << packed.err;
        Bytes bytes = read_file(folder / name);
        // The first run, -j 1, is the reference; it is then compared with itself, and each later
        // run with it.
        if (first.empty())
            first = bytes;
        EXPECT_TRUE(bytes == first) << "-j " << threads << " wrote other bytes than -j 1";
    }
}

// ---- An existing package ----

// The folder first and the package second: told so, whether that package exists or not, and
// nothing is written.
TEST_F(PackCommand, SwappedArgumentsAreToldSo)
{
    folder.write("mymod/a.txt", bytes_of("a"));
    // Run once with no package and once with one already there: the message and status must not
    // depend on that.
    for (bool package_exists : {false, true}) {
        if (package_exists)
            folder.write("mod2.pkg", bytes_of("precious"));
        // A snapshot of the whole scratch folder, so any file the refused run wrote would show up
        // as a difference.
        std::vector<std::string> before = list_tree(folder.path());
        ProgramRun refused = run({"a", "mymod", "mod2.pkg"});
        EXPECT_EQ(refused.exit_status, 2);
        // The full error line is compared, so any change to its wording fails this test.
        EXPECT_EQ(refused.err,
                  "Vondrel: mymod is a folder and mod2.pkg a package name: the package comes first: Vondrel a PKG DIR\n");
        EXPECT_EQ(list_tree(folder.path()), before);
    }
}

TEST_F(PackCommand, ExistingPackageIsRefusedWithoutForceAndLeftAlone)
{
    folder.write("tree/a.txt", bytes_of("a"));
    folder.write("new.pkg", bytes_of("precious"));
    // Without -f an existing package is refused with status 2 and its bytes stay as they were.
    ProgramRun refused = run({"a", "new.pkg", "tree"});
    EXPECT_EQ(refused.exit_status, 2);
    EXPECT_EQ(refused.err,
              "Vondrel: new.pkg: a file of that name exists; give -f to replace it, or use 'Vondrel u' to add to it\n");
    EXPECT_EQ(read_file(folder / "new.pkg"), bytes_of("precious"));

    // With -f the existing package is replaced by one holding the single file of tree.
    ProgramRun forced = run({"a", "new.pkg", "tree", "-q", "-f"});
    EXPECT_EQ(forced.exit_status, 0) << forced.err;
    EXPECT_EQ(listing("new.pkg")["entries"].size(), 1u);
    // Replacing the package must leave no temporary file behind.
    EXPECT_EQ(leftovers(folder.path()), std::vector<std::string>{});
}

TEST_F(PackCommand, PackageInsideItsFolderIsNotStoredInItself)
{
    folder.write("tree/a.txt", bytes_of("a"));
    ASSERT_EQ(run({"a", "tree/new.pkg", "tree", "-q"}).exit_status, 0);
    // This second run finds the first package inside tree; it must not pack it, so tree still
    // gives one entry.
    ProgramRun again = run({"a", "tree/new.pkg", "tree", "-q", "-f"});
    ASSERT_EQ(again.exit_status, 0) << again.err;
    nlohmann::json listed = listing("tree/new.pkg");
    ASSERT_EQ(listed["entries"].size(), 1u);
    EXPECT_EQ(listed["entries"][0]["name"], "a.txt");
}

TEST_F(PackCommand, FolderThatIsMissingOrAFileIsRefused)
{
    folder.write("file.txt", bytes_of("a"));
    // Both a path that does not exist and a plain file are refused with the same message and no
    // package.
    for (const char* source : {"missing", "file.txt"}) {
        ProgramRun refused = run({"a", "new.pkg", source});
        EXPECT_EQ(refused.exit_status, 2) << source;
        EXPECT_TRUE(contains(refused.err, std::string("Vondrel: ") + source + ": not a folder")) << refused.err;
        EXPECT_FALSE(fs::exists(folder / "new.pkg"));
    }
}

TEST_F(PackCommand, PackageNameWithoutExtensionIsRefused)
{
    folder.write("tree/a.txt", bytes_of("a"));
    // The package name "new" has no extension, so it is refused and no file of that name is made.
    ProgramRun refused = run({"a", "new", "tree"});
    EXPECT_EQ(refused.exit_status, 2);
    EXPECT_TRUE(contains(refused.err, "the package name has no extension")) << refused.err;
    EXPECT_FALSE(fs::exists(folder / "new"));
}

// ---- The 4 GiB limit: refused at the file that crosses it, nothing left behind ----

struct LimitCase {
    const char* label;
    // The size the big file is extended to, in bytes.
    uint64_t sparse_size;
};

void PrintTo(const LimitCase& c, std::ostream* out) { *out << c.label; }

class PastTheLimit : public PackCommand, public ::testing::WithParamInterface<LimitCase> {};

// A sparse file stands in for the data: at level 0 a file's stored size is its size, so the
// file that crosses the limit is refused before any of it is read.
TEST_P(PastTheLimit, PackageIsRefusedNamingTheFileAndTheExistingOneIsKept)
{
    folder.write("tree/a.txt", bytes_of("small"));
    // The file is written empty and then extended with resize_file, so its bytes are never written
    // by the test itself.
    folder.write("tree/big.bin", {});
    fs::resize_file(folder / "tree/big.bin", GetParam().sparse_size);
    const Bytes precious = bytes_of("precious, written before the run");
    folder.write("new.pkg", precious);

    // -f is given so the existing new.pkg is not the reason for the refusal, and -m 0 makes the
    // stored size known without compressing.
    ProgramRun refused = run({"a", "new.pkg", "tree", "-m", "0", "-f", "-q"});
    EXPECT_EQ(refused.exit_status, 2);
    // Two lines: the first names the file at which the limit is passed, the second says the
    // existing package was kept.
    EXPECT_EQ(refused.err, "Vondrel: new.pkg: the package would pass 4 GiB at \"big.bin\", beyond what its 32-bit "
                           "offsets can reach\n"
                           "Vondrel: new.pkg: not written; the existing file is left as it was\n");
    EXPECT_EQ(refused.out, "");
    EXPECT_EQ(read_file(folder / "new.pkg"), precious);
    // Only names outside tree are collected, to check that the run left no temporary file beside
    // the package.
    std::vector<std::string> beside_the_tree;
    for (const std::string& name : list_tree(folder.path()))
        if (name.rfind("tree/", 0) != 0)
            beside_the_tree.push_back(name);
    EXPECT_EQ(beside_the_tree, std::vector<std::string>{"new.pkg"});
}

// a.txt's block ends at 24 + 20 + 5 = 49; big.bin's 4096 blocks hold 4096 headers of 20 bytes.
constexpr uint64_t k4GiB = uint64_t{1} << 32;
// Traced: 4,294,967,296 - 49 - 81,920 + 1 = 4,294,885,328 bytes of content; 49 + 4,294,885,328 =
// 4,294,885,377 fits, but adding 81,920 for the 4096 block headers gives 4,294,967,297, one byte
// past 4 GiB.
constexpr uint64_t kOneByteTooManyWithTheHeaders = k4GiB - 49 - 4096 * 20 + 1;

INSTANTIATE_TEST_SUITE_P(Sizes, PastTheLimit,
                         ::testing::Values(LimitCase{"FileJustPast4GiB", k4GiB + 1},
                                           // The content alone fits; its block headers pass the
                                           // limit by one byte.
                                           LimitCase{"BlockHeadersPassByOneByte", kOneByteTooManyWithTheHeaders}),
                         [](const auto& case_info) { return std::string(case_info.param.label); });

// ---- Files that cannot be stored: reported, left out, the rest stored ----

struct SkippedCase {
    const char* label;
    // Called with the scratch folder after good.txt is written, so the bad file sits beside it.
    std::function<void(ScratchFolder&)> make;  // adds the bad file(s) under tree/
    // Extra options for the run, such as a code page.
    std::vector<std::string> arguments;        // after "a new.pkg tree -q"
    // Only this part of the error line is checked, since the rest can differ between cases.
    std::string error;                         // a part of the error line
};

void PrintTo(const SkippedCase& c, std::ostream* out) { *out << c.label; }

class SkippedFile : public PackCommand, public ::testing::WithParamInterface<SkippedCase> {};

TEST_P(SkippedFile, IsReportedAndLeftOutAndTheRestIsStored)
{
    const SkippedCase& c = GetParam();
    // The one good file: every case must still store it, so the run reports 1 of 2 files added.
    folder.write("tree/good.txt", bytes_of("good"));
    c.make(folder);
    std::vector<std::string> arguments{"a", "new.pkg", "tree", "-q"};
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
    ProgramRun packed = run(arguments);
    // Status 1 means the package was written but something was left out.
    EXPECT_EQ(packed.exit_status, 1);
    EXPECT_TRUE(contains(packed.err, c.error)) << packed.err;
    EXPECT_TRUE(contains(packed.err, "; left out\n")) << packed.err;
    EXPECT_TRUE(contains(packed.out, "Added 1 of 2 files")) << packed.out;
    nlohmann::json listed = listing("new.pkg");
    ASSERT_EQ(listed["entries"].size(), 1u);
    // The package holds good.txt and nothing else.
    EXPECT_EQ(listed["entries"][0]["name"], "good.txt");
}

std::vector<SkippedCase> skipped_cases()
{
    // Cases that work on every host: a name too long for the output path, and a name that code
    // page 1252 cannot hold.
    std::vector<SkippedCase> cases{
        {"PathPastTheLimit", [](ScratchFolder& f) { f.write("tree/" + std::string(252, 'n'), bytes_of("x")); }, {},
         "the output path is longer than 255 characters"},
        {"NotInTheCodePage", [](ScratchFolder& f) { write_utf8_named(f.path(), u8"tree/\u4e2d.txt", "x"); },
         {"--codepage", "1252"}, "the name cannot be written in code page 1252"},
    };
#ifndef _WIN32
    // Names that Windows cannot even hold, and links.
    cases.push_back({"DeviceName", [](ScratchFolder& f) { f.write("tree/sub/con.txt", bytes_of("x")); }, {},
                     "tree/sub/con.txt: the name cannot be stored: the name is a reserved device name on Windows"});
    // A console device name, with a different mix of upper and lower case, is refused as well.
    cases.push_back({"ConsoleDeviceName", [](ScratchFolder& f) { f.write("tree/ConOut$.txt", bytes_of("x")); }, {},
                     "tree/ConOut$.txt: the name cannot be stored: the name is a reserved device name on Windows"});
    cases.push_back({"PortZero", [](ScratchFolder& f) { f.write("tree/lpt0/a.txt", bytes_of("x")); }, {},
                     "tree/lpt0/a.txt: the name cannot be stored: the name is a reserved device name on Windows"});
    // Names that Linux can hold but Windows cannot; the test runs them only where such files can
    // be made.
    cases.push_back({"Colon", [](ScratchFolder& f) { f.write("tree/sub/a:b.txt", bytes_of("x")); }, {},
                     "the name holds a colon"});
    cases.push_back({"TrailingDot", [](ScratchFolder& f) { f.write("tree/dir./a.txt", bytes_of("x")); }, {},
                     "ends in a dot or a space"});
    cases.push_back({"Backslash", [](ScratchFolder& f) { f.write("tree/a\\b.txt", bytes_of("x")); }, {},
                     "the name holds a backslash"});
    // The tab is shown in the message as \x09, so the error line stays printable.
    cases.push_back({"ControlCharacter", [](ScratchFolder& f) { f.write("tree/a\tb.txt", bytes_of("x")); }, {},
                     "tree/a\\x09b.txt: the name cannot be stored"});
    // Links are neither followed nor stored, whether they point to a file or a folder.
    cases.push_back({"LinkToAFile", [](ScratchFolder& f) { fs::create_symlink("good.txt", f / "tree/link.txt"); }, {},
                     "tree/link.txt: a link (links are not followed)"});
    cases.push_back({"LinkToAFolder",
                     [](ScratchFolder& f) {
                         f.write("elsewhere/secret.txt", bytes_of("x"));
                         // The link points outside tree; not following it keeps secret.txt out of
                         // the package.
                         fs::create_directory_symlink("../elsewhere", f / "tree/linked");
                     },
                     {}, "tree/linked: a link (links are not followed)"});
    // The byte 0xFF is not valid UTF-8, so the name cannot be converted to code page 936.
    cases.push_back({"NotUtf8WithCodePage", [](ScratchFolder& f) { f.write("tree/\xff.txt", bytes_of("x")); },
                     {"--codepage", "936"}, "the name cannot be written in code page 936"});
#endif
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Names, SkippedFile, ::testing::ValuesIn(skipped_cases()),
                         [](const auto& case_info) { return std::string(case_info.param.label); });

// ---- Names in a code page ----

TEST_F(PackCommand, ChineseNamesStoredInCodePage936ComeBackWithIt)
{
    // The file's name and folder are written as UTF-8 through write_utf8_named, so the code page
    // conversion starts from known text.
    write_utf8_named(folder.path(), u8"tree/\u5730\u56fe/\u57ce\u9547.txt", "town");
    ProgramRun packed = run({"a", "gbk.pkg", "tree", "-q", "--codepage", "936"});
    ASSERT_EQ(packed.exit_status, 0) << packed.err;
#ifndef _WIN32
    // Stored as GBK bytes: the listing without a code page shows them as they are.
    nlohmann::json raw = listing("gbk.pkg");
    // The raw name is compared as hex bytes, so a listing that printed converted text instead
    // would fail.
    EXPECT_EQ(raw["entries"][0]["raw_name"], "b5d8cdbc5cb3c7d5f22e747874") << raw.dump();
#endif
    // Giving the same code page to x turns the stored bytes back into the same UTF-8 name.
    ProgramRun back = run({"x", "gbk.pkg", "--codepage", "936", "-o", "back", "-q"});
    ASSERT_EQ(back.exit_status, 0) << back.err;
    // The path is built from a u8string so that it is read as UTF-8 on Windows as well.
    std::ifstream town(folder.path() / fs::path(std::u8string(u8"back/\u5730\u56fe/\u57ce\u9547.txt")), std::ios::binary);
    std::string content((std::istreambuf_iterator<char>(town)), std::istreambuf_iterator<char>());
    EXPECT_EQ(content, "town");
}

// ---- --like: what a game may check comes back ----

uint32_t crc_of(const Bytes& bytes) { return static_cast<uint32_t>(crc32(0, bytes.data(), static_cast<uInt>(bytes.size()))); }

// A package of another packer: lead bytes of its own, version 1, the header word holding the
// file count, the table's first word its offset, block words the CRC-32 of the stored bytes,
// and record tails of 16 bytes, one of which differs.
Bytes checked_package()
{
    // Builds a package whose fields follow rules the --like tests look for, so they can check each
    // rule is found and carried into the new package.
    Package package;
    package.version = 1;
    // The literal's 12 bytes are copied in full; no terminating zero is copied.
    std::memcpy(package.lead_bytes, "GAMEPACK\x01\x02\x03\x04", 12);
    for (int i = 0; i < 6; ++i) {
        // Sizes 5, 700,005 and so on up to 3,500,005 bytes, so the larger files span several 1 MiB
        // blocks.
        std::string content(static_cast<size_t>(i) * 700000 + 5, static_cast<char>('a' + i));
        std::string name = "data\\file";
        // Names run from file5 down to file0, the reverse of sorted order, so keeping the old
        // package's order can be seen.
        name += std::to_string(5 - i);
        name += ".bin";
        // The content is cut into blocks of 1 << 20 bytes.
        Entry entry{name, pkgwriter::blocks_for(bytes_of(content), 1u << 20)};
        for (Block& block : entry.blocks)
            block.reserved_word = crc_of(block.data);
        // Tails are all 1 bytes except entry 3's, which are 9, so the tails do not all share one
        // value.
        entry.record_tail = Bytes(16, static_cast<uint8_t>(i == 3 ? 9 : 1));
        package.entries.push_back(entry);
    }
    package.header_word16 = 6;
    // The first build is only to learn where the table lands: its offset is read little-endian
    // from bytes 20 to 23, stored in table_word0, and the package built again.
    Bytes built = package.build();
    package.table_word0 = static_cast<uint32_t>(built[20] | built[21] << 8 | built[22] << 16 | built[23] << 24);
    return package.build();
}

// Block words that follow no rule.
Bytes unruly_package()
{
    Package package;
    for (int i = 0; i < 3; ++i) {
        std::string name = "f";
        name += std::to_string(i);
        name += ".txt";
        Entry entry = text_entry(name, std::string(100, 'x'));
        // One block word is 11 and two are 42, so the words follow no rule and 42 is the most
        // common.
        entry.blocks[0].reserved_word = i == 0 ? 11u : 42u;
        package.entries.push_back(entry);
    }
    return package.build();
}

struct LikeCase {
    const char* label;
    std::function<Bytes()> make;
    // The rule names the listing is expected to report for the old package.
    const char* header_word_rule;  // what the old package's words follow
    const char* block_word_rule;
};

void PrintTo(const LikeCase& c, std::ostream* out) { *out << c.label; }

class LikeRoundTrip : public PackCommand, public ::testing::WithParamInterface<LikeCase> {};

TEST_P(LikeRoundTrip, NewPackageHasTheOldNamesOrderAndWords)
{
    folder.write("old.pkg", GetParam().make());
    // The old package's files are extracted to be packed again like it.
    ASSERT_EQ(run({"x", "old.pkg", "-o", "tree", "-q"}).exit_status, 0);
    ProgramRun packed = run({"a", "new.pkg", "tree", "--like", "old.pkg"});
    ASSERT_EQ(packed.exit_status, 0) << packed.err;
    // The run must report what it read from the old package, starting with header word 16.
    EXPECT_TRUE(contains(packed.out, "Like \"old.pkg\": header word 16: ")) << packed.out;

    nlohmann::json old_listing = listing("old.pkg");
    nlohmann::json new_listing = listing("new.pkg");
    EXPECT_EQ(new_listing["version"], old_listing["version"]);
    ASSERT_EQ(new_listing["entries"].size(), old_listing["entries"].size());
    // Names and sizes must match entry by entry, so the old order is kept and not re-sorted.
    for (size_t i = 0; i < old_listing["entries"].size(); ++i) {
        EXPECT_EQ(new_listing["entries"][i]["name"], old_listing["entries"][i]["name"]) << i;
        EXPECT_EQ(new_listing["entries"][i]["size"], old_listing["entries"][i]["size"]) << i;
    }
    const nlohmann::json& old_fields = old_listing["fields"];
    const nlohmann::json& new_fields = new_listing["fields"];
    // Checks the listing reads the old package as the case expects before comparing the new one
    // with it.
    EXPECT_EQ(old_fields["header_word16"]["rule"], GetParam().header_word_rule);
    EXPECT_EQ(old_fields["block_word12"]["rule"], GetParam().block_word_rule);
    // Lead bytes and record tails are copied from the old package.
    EXPECT_EQ(new_fields["lead_bytes"], old_fields["lead_bytes"]);
    EXPECT_EQ(new_fields["record_tail"], old_fields["record_tail"]);
    // Each word must follow the same rule in the new package as in the old.
    for (const char* word : {"header_word16", "table_word0", "table_word8", "block_word12"}) {
        EXPECT_EQ(new_fields[word]["rule"], old_fields[word]["rule"]) << word;
        // A word of one value keeps it; a derived one is worked out anew.
        if (old_fields[word]["rule"] == "same value") {
            EXPECT_EQ(new_fields[word]["value"], old_fields[word]["value"]) << word;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Packages, LikeRoundTrip,
                         ::testing::Values(LikeCase{"Sample", [] { return read_file(sample_package()); }, "same value",
                                                    "same value"},
                                           LikeCase{"ChecksummedBlocks", checked_package, "file count",
                                                    "CRC-32 of the stored bytes"},
                                           LikeCase{"UnrulyBlockWords", unruly_package, "same value", "none"}),
                         [](const auto& case_info) { return std::string(case_info.param.label); });

TEST_F(PackCommand, UnrulyBlockWordsAreLentByTheOldBlocksWithANote)
{
    folder.write("old.pkg", unruly_package());
    ASSERT_EQ(run({"x", "old.pkg", "-o", "tree", "-q"}).exit_status, 0);
    // A file the old package does not hold, so some block word must be chosen for it.
    folder.write("tree/new.txt", bytes_of("new"));
    ProgramRun packed = run({"a", "new.pkg", "tree", "--like", "old.pkg", "-q"});
    ASSERT_EQ(packed.exit_status, 0) << packed.err;
    // A word that follows no rule is reported with a note, not refused.
    EXPECT_TRUE(contains(packed.out, "Note: block word 12 of \"old.pkg\" follows no rule")) << packed.out;
    Bytes bytes = read_file(folder / "new.pkg");
    // Each old file's block keeps its word; the new file takes the most common, 42.
    std::vector<uint32_t> words;
    // Walks the raw package from byte 24: each block header is 20 bytes, with the stored size at
    // offset 8 and the word at offset 12, both little-endian; the walk skips the header and the
    // stored bytes and stops after four words.
    for (size_t at = 24; at + 20 <= bytes.size() && words.size() < 4;) {
        uint32_t stored = bytes[at + 8] | bytes[at + 9] << 8 | bytes[at + 10] << 16 | bytes[at + 11] << 24;
        words.push_back(static_cast<uint32_t>(bytes[at + 12] | bytes[at + 13] << 8 | bytes[at + 14] << 16 |
                                              bytes[at + 15] << 24));
        at += 20 + stored;
    }
    // The three old files keep 11, 42 and 42; new.txt, the fourth block, takes the most common
    // word, 42.
    EXPECT_EQ(words, (std::vector<uint32_t>{11, 42, 42, 42}));
}

TEST_F(PackCommand, RepackingLikeItselfGivesIdenticalBytes)
{
    folder.write("old.pkg", checked_package());
    ASSERT_EQ(run({"x", "old.pkg", "-o", "tree", "-q"}).exit_status, 0);
    ASSERT_EQ(run({"a", "first.pkg", "tree", "--like", "old.pkg", "-q"}).exit_status, 0);
    ASSERT_EQ(run({"x", "first.pkg", "-o", "apart", "-q"}).exit_status, 0);
    // Repacking like first.pkg with three threads must give first.pkg byte for byte.
    ASSERT_EQ(run({"a", "second.pkg", "apart", "--like", "first.pkg", "-q", "-j", "3"}).exit_status, 0);
    EXPECT_TRUE(read_file(folder / "second.pkg") == read_file(folder / "first.pkg"));

    write_varied_folder("varied");
    // A package made without --like must also come back identical when repacked like itself.
    ASSERT_EQ(run({"a", "plain.pkg", "varied", "-q"}).exit_status, 0);
    ASSERT_EQ(run({"x", "plain.pkg", "-o", "plain-apart", "-q"}).exit_status, 0);
    ASSERT_EQ(run({"a", "again.pkg", "plain-apart", "--like", "plain.pkg", "-q"}).exit_status, 0);
    EXPECT_TRUE(read_file(folder / "again.pkg") == read_file(folder / "plain.pkg"));
}

TEST_F(PackCommand, DamagedLikePackageIsRefusedBeforeAnythingIsWritten)
{
    Bytes old = checked_package();
    // The middle of the package lies inside some block's data, so the flip damages content rather
    // than a header.
    old[old.size() / 2] ^= 0x55;  // inside some block's data
    folder.write("old.pkg", old);
    folder.write("tree/a.txt", bytes_of("a"));
    folder.write("new.pkg", bytes_of("precious"));
    // -f is given so the existing new.pkg is not the reason for the refusal; the damaged old
    // package is.
    ProgramRun refused = run({"a", "new.pkg", "tree", "--like", "old.pkg", "-f"});
    EXPECT_EQ(refused.exit_status, 2);
    EXPECT_TRUE(contains(refused.err, "Vondrel: old.pkg: entry ")) << refused.err;
    // The error names an entry of old.pkg and says no package was written like it.
    EXPECT_TRUE(contains(refused.err, "; no package written like it\n")) << refused.err;
    EXPECT_EQ(refused.out, "");
    // The existing package keeps its bytes and no temporary is left, so the refusal comes before
    // anything is written.
    EXPECT_EQ(read_file(folder / "new.pkg"), bytes_of("precious"));
    EXPECT_EQ(leftovers(folder.path()), std::vector<std::string>{});
}

}  // namespace
}  // namespace testing_support
