// u and d: round trips through x, the bytes a change keeps, the words that follow a rule, and
// every refusal leaving the package as it was.
#include <zlib.h>

#ifdef _WIN32
#include <windows.h>
#include <aclapi.h>
#include <sddl.h>
#endif

#include "package_layout.h"
#include "test_content.h"
#include "test_text.h"
#include "unpacker_fixture.h"

namespace testing_support {
namespace {

uint32_t crc_of(const uint8_t* data, size_t size)
{
    return static_cast<uint32_t>(crc32(0, data, static_cast<uInt>(size)));
}

// A package whose passed-over words follow rules: the header's word the package's length, the
// table's first word the file count, its third a fixed value, every block's word the CRC-32 of
// its stored bytes; every record has the same tail.
Bytes ruled_package()
{
    Package package;
    package.table_word8 = 0x5eed5eed;
    Bytes tail(260);
    for (size_t i = 0; i < tail.size(); ++i)
        tail[i] = static_cast<uint8_t>(i * 7 + 1);
    auto add = [&](const std::string& name, const Bytes& content) {
        Entry entry{name, pkgwriter::blocks_for(content)};
        for (Block& block : entry.blocks)
            block.reserved_word = crc_of(block.data.data(), block.data.size());
        entry.record_tail = tail;
        package.entries.push_back(entry);
    };
    add("readme.txt", bytes_of("read me first\n"));
    add("maps\\town.txt", Bytes(3'000'000, 't'));  // three blocks
    add("maps\\noise.bin", noise(200'000, 5));
    add("sounds\\empty.raw", {});
    add("sounds\\zz.raw", noise(5000, 6));
    package.table_word0 = static_cast<uint32_t>(package.entries.size());
    package.header_word16 = static_cast<uint32_t>(package.build().size());
    return package.build();
}

// What the closing line of u and d adds for the bytes no entry uses, counted from the layout.
std::string unused_told(const Bytes& package)
{
    uint64_t unused = package.size() - read_layout(package).used_bytes();
    return unused == 0 ? "" : " (" + std::to_string(unused) + " bytes unused; --compact reclaims them)";
}

struct EditMode {
    const char* label;
    std::vector<std::string> options;
    bool appends;  // the old bytes stay where they were
};

void PrintTo(const EditMode& mode, std::ostream* out) { *out << mode.label; }

const EditMode kModes[] = {
    {"CopyAndRename", {}, true},
    {"InPlace", {"--in-place"}, true},
    {"Compact", {"--compact"}, false},
};

class EditCommand : public UnpackerTest, public ::testing::WithParamInterface<EditMode> {
protected:
    void SetUp() override
    {
        folder.write("game.pkg", ruled_package());
        ASSERT_EQ(run({"x", "game.pkg", "-o", "tree", "-q"}).exit_status, 0);
    }

    ProgramRun edit(std::vector<std::string> arguments)
    {
        arguments.insert(arguments.end(), GetParam().options.begin(), GetParam().options.end());
        return run(arguments);
    }

    // x of the package gives exactly `tree`'s files.
    void expect_package_holds_tree()
    {
        fs::remove_all(folder / "back");
        ProgramRun back = run({"x", "game.pkg", "-o", "back", "-q"});
        ASSERT_EQ(back.exit_status, 0) << back.err;
        EXPECT_EQ(read_tree(folder / "back"), read_tree(folder / "tree"));
        EXPECT_EQ(run({"t", "game.pkg", "-q"}).exit_status, 0);
    }
};

TEST_P(EditCommand, NothingChangedLeavesThePackageUnwritten)
{
    Bytes before = read_file(folder / "game.pkg");
    auto written = fs::last_write_time(folder / "game.pkg");
    ProgramRun updated = edit({"u", "game.pkg", "tree"});
    EXPECT_EQ(updated.exit_status, 0) << updated.err;
    EXPECT_EQ(updated.out, "Nothing to update.\n");
    EXPECT_EQ(read_file(folder / "game.pkg"), before);
    EXPECT_EQ(fs::last_write_time(folder / "game.pkg"), written);
}

TEST_P(EditCommand, ReplacedAddedAndDeletedEntriesKeepEveryOtherByte)
{
    Bytes before = read_file(folder / "game.pkg");
    PackageLayout old_layout = read_layout(before);
    folder.write("tree/maps/noise.bin", noise(200'000, 99));  // same size, other bytes
    fs::remove(folder / "tree/readme.txt");
    folder.write("tree/README.TXT", bytes_of("read me second\n"));  // the entry's name in other case
    folder.write("tree/sounds/new.raw", noise(1'500'000, 8));
    folder.write("tree/a-new.txt", bytes_of("added\n"));
    ProgramRun updated = edit({"u", "game.pkg", "tree"});
    ASSERT_EQ(updated.exit_status, 0) << updated.err;
    EXPECT_EQ(updated.out, "Replacing 1/4: README.TXT\n"
                           "Adding 2/4: a-new.txt\n"
                           "Replacing 3/4: maps\\noise.bin\n"
                           "Adding 4/4: sounds\\new.raw\n"
                           "Updated \"game.pkg\": 2 replaced, 2 added, 0 deleted; 7 entries, " +
                               std::to_string(fs::file_size(folder / "game.pkg")) + " bytes" +
                               unused_told(read_file(folder / "game.pkg")) + ".\n");
    ProgramRun deleted = edit({"d", "game.pkg", "sounds/zz.raw"});
    ASSERT_EQ(deleted.exit_status, 0) << deleted.err;
    EXPECT_TRUE(contains(deleted.out, "Deleting 1/1: sounds\\zz.raw\n")) << deleted.out;
    fs::remove(folder / "tree/sounds/zz.raw");
    // x writes the entry under its stored name's case.
    fs::remove(folder / "tree/README.TXT");
    folder.write("tree/readme.txt", bytes_of("read me second\n"));
    expect_package_holds_tree();

    Bytes after = read_file(folder / "game.pkg");
    PackageLayout layout = read_layout(after);
    std::vector<std::string> names;
    for (const EntryLayout& entry : layout.entries)
        names.push_back(entry.name);
    // Replaced entries keep their place and stored name; the new ones follow, sorted.
    EXPECT_EQ(names, (std::vector<std::string>{"readme.txt", "maps\\town.txt", "maps\\noise.bin", "sounds\\empty.raw",
                                               "a-new.txt", "sounds\\new.raw"}));
    EXPECT_EQ(std::vector<uint8_t>(after.begin(), after.begin() + 16),
              std::vector<uint8_t>(before.begin(), before.begin() + 16));  // lead bytes and version
    EXPECT_EQ(layout.header_word16, after.size());
    EXPECT_EQ(layout.table_word0, 6u);
    EXPECT_EQ(layout.table_word8, 0x5eed5eedu);
    for (const EntryLayout& entry : layout.entries) {
        EXPECT_EQ(Bytes(entry.record.begin() + 1048, entry.record.end()),
                  Bytes(old_layout.entries[0].record.begin() + 1048, old_layout.entries[0].record.end()))
            << entry.name;
        for (const BlockLayout& block : entry.blocks)
            EXPECT_EQ(block.word12, crc_of(after.data() + block.at + 20, block.stored_length)) << entry.name;
    }
    if (GetParam().appends) {
        // Every byte of the old package is where it was, but the header's table offset and word.
        EXPECT_EQ(Bytes(after.begin() + 24, after.begin() + static_cast<std::ptrdiff_t>(before.size())),
                  Bytes(before.begin() + 24, before.end()));
        // The kept entry's record is the very one it had.
        const EntryLayout& kept = layout.entries[1];
        EXPECT_EQ(Bytes(after.begin() + static_cast<std::ptrdiff_t>(kept.record_at),
                        after.begin() + static_cast<std::ptrdiff_t>(kept.record_at + 4 + kept.record_length)),
                  Bytes(before.begin() + static_cast<std::ptrdiff_t>(old_layout.entries[1].record_at),
                        before.begin() + static_cast<std::ptrdiff_t>(old_layout.entries[1].record_at + 4 +
                                                                     old_layout.entries[1].record_length)));
        EXPECT_EQ(kept.data_offset, old_layout.entries[1].data_offset);
    } else {
        EXPECT_EQ(layout.used_bytes(), after.size());
    }
}

TEST_P(EditCommand, DryRunSaysWhatWouldChangeAndChangesNothing)
{
    Bytes before = read_file(folder / "game.pkg");
    folder.write("tree/readme.txt", bytes_of("changed\n"));
    folder.write("tree/added.txt", bytes_of("added\n"));
    ProgramRun updated = edit({"u", "game.pkg", "tree", "--dry-run"});
    EXPECT_EQ(updated.exit_status, 0) << updated.err;
    EXPECT_EQ(updated.out, "Adding 1/2: added.txt\nReplacing 2/2: readme.txt\n"
                           "Would replace 1, add 1 and delete 0 entries of \"game.pkg\"; nothing changed.\n");
    ProgramRun deleted = edit({"d", "game.pkg", "maps", "-s", "-q"});
    EXPECT_EQ(deleted.exit_status, 0) << deleted.err;
    EXPECT_EQ(deleted.out, "Would replace 0, add 0 and delete 2 entries of \"game.pkg\"; nothing changed.\n");
    EXPECT_EQ(read_file(folder / "game.pkg"), before);
}

TEST_P(EditCommand, OutputGoesToAnotherPackageAndLeavesTheFirstAlone)
{
    Bytes before = read_file(folder / "game.pkg");
    folder.write("tree/readme.txt", bytes_of("changed\n"));
    ProgramRun updated = edit({"u", "game.pkg", "tree", "--output-package", "other.pkg", "-q"});
    if (!GetParam().appends || GetParam().options.empty()) {
        ASSERT_EQ(updated.exit_status, 0) << updated.err;
        EXPECT_TRUE(contains(updated.out, "Updated \"other.pkg\": 1 replaced")) << updated.out;
        fs::rename(folder / "other.pkg", folder / "game.pkg");
        expect_package_holds_tree();
    } else {
        EXPECT_EQ(updated.exit_status, 2);  // in place has no other package to write
        EXPECT_FALSE(fs::exists(folder / "other.pkg"));
        EXPECT_EQ(read_file(folder / "game.pkg"), before);
    }
}

TEST_P(EditCommand, PatternsTakeOnlyTheFilesTheyMatch)
{
    folder.write("tree/readme.txt", bytes_of("changed\n"));
    folder.write("tree/maps/added.txt", bytes_of("added\n"));
    ASSERT_EQ(edit({"u", "game.pkg", "tree", "maps/**", "-q"}).exit_status, 0);
    EXPECT_EQ(run({"x", "game.pkg", "readme.txt", "-p"}).out, "read me first\n");
    EXPECT_TRUE(contains(run({"l", "game.pkg"}).out, "maps\\added.txt"));
}

INSTANTIATE_TEST_SUITE_P(Modes, EditCommand, ::testing::ValuesIn(kModes),
                         [](const auto& case_info) { return std::string(case_info.param.label); });

// ---- Refusals: each leaves the package byte for byte as it was ----

struct RefusalCase {
    const char* label;
    std::function<void(ScratchFolder&)> prepare;
    std::vector<std::string> arguments;
    int status;
    std::string error;  // a part of standard error
};

void PrintTo(const RefusalCase& c, std::ostream* out) { *out << c.label; }


void damage_block_header(ScratchFolder& folder)
{
    Bytes package = read_file(folder / "game.pkg");
    PackageLayout layout = read_layout(package);
    package[layout.entries[1].blocks[1].at + 8] = 0xff;  // stored length past every limit
    package[layout.entries[1].blocks[1].at + 11] = 0x7f;
    folder.write("game.pkg", package);
}

std::vector<RefusalCase> refusal_cases()
{
    return {
        // Named as t and x name it: the entry's number and name.
        {"DamagedBlockHeader", damage_block_header, {"u", "game.pkg", "tree"}, 2, "entry 2/5 \"maps\\town.txt\": block 2 "},
        {"DamagedPackageForDelete", damage_block_header, {"d", "game.pkg", "readme.txt"}, 2,
         "game.pkg: entry 2/5 \"maps\\town.txt\": block 2 at offset 1117 declares"},
        {"PatternMatchingNothing", [](ScratchFolder&) {}, {"d", "game.pkg", "readme.txt", "nothing*"}, 1,
         "game.pkg: no entry matches \"nothing*\""},
        {"MissingPackage", [](ScratchFolder& f) { fs::remove(f / "game.pkg"); }, {"u", "game.pkg", "tree"}, 2,
         "cannot open the package"},
        {"MissingFolder", [](ScratchFolder&) {}, {"u", "game.pkg", "nowhere"}, 2, "nowhere: not a folder"},
        {"InPlaceWithCompact", [](ScratchFolder&) {}, {"u", "game.pkg", "tree", "--in-place", "--compact"}, 2,
         "--in-place and --compact cannot be given together"},
        {"PackageWithoutExtension", [](ScratchFolder& f) { fs::copy_file(f / "game.pkg", f / "game"); },
         {"u", "game", "tree"}, 2, "game: the package name has no extension, which -d needs"},
        {"OutputWithoutExtension", [](ScratchFolder&) {}, {"d", "game.pkg", "readme.txt", "--output-package", "out"}, 2,
         "out: the package name has no extension, which -d needs"},
        {"EmptyOutputForUpdate", [](ScratchFolder&) {}, {"u", "game.pkg", "tree", "--output-package", ""}, 2,
         "--output-package: an empty path names nothing"},
        {"EmptyOutputForDelete", [](ScratchFolder&) {}, {"d", "game.pkg", "readme.txt", "--output-package", "", "-f"}, 2,
         "--output-package: an empty path names nothing"},
        {"ExistingOutputWithoutForce", [](ScratchFolder& f) { f.write("out.pkg", bytes_of("precious")); },
         {"u", "game.pkg", "tree", "--output-package", "out.pkg"}, 2, "out.pkg: a file of that name exists"},
        // The same, when nothing is to be updated: no "Nothing to update." before the failure.
        {"ExistingOutputWhenNothingChanges", [](ScratchFolder& f) {
             f.write("out.pkg", bytes_of("precious"));
             f.write("tree/readme.txt", bytes_of("read me first\n"));
         },
         {"u", "game.pkg", "tree", "--output-package", "out.pkg"}, 2, "out.pkg: a file of that name exists"},
        {"ForceWithoutOutput", [](ScratchFolder&) {}, {"u", "game.pkg", "tree", "-f"}, 2,
         "Vondrel: -f/--force replaces OUT and needs --output-package OUT\nTry 'Vondrel u --help'.\n"},
        {"OutputIsThePackage", [](ScratchFolder&) {}, {"d", "game.pkg", "readme.txt", "--output-package", "./game.pkg", "-f"},
         2, "Vondrel: --output-package names PKG itself; leave it out to change PKG\n"},
        // A folder is no file to write the package to, with -f or without: refused before any work.
        {"OutputIsAFolder", [](ScratchFolder& f) { fs::create_directories(f / "out.pkg"); },
         {"d", "game.pkg", "readme.txt", "--output-package", "out.pkg"}, 2,
         "Vondrel: --output-package names a folder (out.pkg); OUT is the package file to write\n"},
        {"OutputIsAFolderWithForce", [](ScratchFolder& f) { fs::create_directories(f / "out.pkg"); },
         {"u", "game.pkg", "tree", "--output-package", "out.pkg", "-f"}, 2,
         "Vondrel: --output-package names a folder (out.pkg); OUT is the package file to write\n"},
        {"FolderAsPackage", [](ScratchFolder& f) { fs::create_directories(f / "folder.pkg"); },
         {"d", "folder.pkg", "readme.txt"}, 2, "folder.pkg: cannot open the package: it is a folder, not a package\n"},
        {"MissingPackageSaysWhy", [](ScratchFolder& f) { fs::remove(f / "game.pkg"); }, {"d", "game.pkg", "x"}, 2,
         "game.pkg: cannot open the package: "},
        {"SwappedArguments", [](ScratchFolder&) {}, {"u", "tree", "game.pkg"}, 2,
         "tree is a folder and game.pkg a package name: the package comes first: Vondrel u PKG DIR\n"},
        {"FileOutsideTheWorkingFolder", [](ScratchFolder&) {}, {"u", "game.pkg", "tree/readme.txt", "../x.txt"}, 2,
         "../x.txt: lies outside the working folder"},
        {"EmptyFileName", [](ScratchFolder&) {}, {"u", "game.pkg", "tree/readme.txt", ""}, 2,
         "Vondrel: an empty path among the files names nothing; nothing changed\n"},
        {"AbsoluteFile", [](ScratchFolder& f) { f.write("x.txt", bytes_of("x")); },
         {"u", "game.pkg", "x.txt", (fs::current_path() / "x.txt").string()}, 2, "lies outside the working folder"},
        {"RepeatedOption", [](ScratchFolder&) {}, {"u", "game.pkg", "tree", "-m", "3", "-m", "4"}, 2,
         "Vondrel: -m/--level is given more than once; give it once\n"},
        {"FlagWithAValue", [](ScratchFolder&) {}, {"u", "game.pkg", "tree", "--dry-run=maybe"}, 2,
         "Vondrel: -s/--dry-run takes no value (\"maybe\" given)\n"},
    };
}

class EditRefusal : public UnpackerTest, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(EditRefusal, LeavesThePackageAsItWas)
{
    folder.write("game.pkg", ruled_package());
    ASSERT_EQ(run({"x", "game.pkg", "-o", "tree", "-q"}).exit_status, 0);
    folder.write("tree/readme.txt", bytes_of("changed\n"));
    GetParam().prepare(folder);
    bool existed = fs::exists(folder / "game.pkg");
    Bytes before = existed ? read_file(folder / "game.pkg") : Bytes{};
    std::vector<std::string> others = list_tree(folder.path());
    ProgramRun refused = run(GetParam().arguments);
    EXPECT_EQ(refused.exit_status, GetParam().status) << refused.err;
    EXPECT_TRUE(contains(refused.err, GetParam().error)) << refused.err;
    if (existed) {
        EXPECT_EQ(read_file(folder / "game.pkg"), before);
    }
    EXPECT_EQ(list_tree(folder.path()), others);  // nothing left beside it
}

// u with files named one by one: each stored under its path from the working folder, as an archiver
// takes them; a folder among them brings every file under it; one that is missing is told and
// left out (status 1), the others go in.
TEST_F(UnpackerTest, UpdateTakesFilesNamedOneByOne)
{
    folder.write("game.pkg", ruled_package());
    folder.write("readme.txt", bytes_of("read me again\n"));
    folder.write("maps/new.txt", bytes_of("new map\n"));
    folder.write("sounds/more/a.raw", bytes_of("aaa"));
    ProgramRun updated = run({"u", "game.pkg", "readme.txt", "./maps//new.txt", "sounds/more", "absent.txt"});
    EXPECT_EQ(updated.exit_status, 1) << updated.err;
    EXPECT_TRUE(contains(updated.err, "absent.txt: no such file or folder; left out")) << updated.err;
    // In the order of their stored names, as a folder's files are.
    EXPECT_TRUE(contains(updated.out, "Adding 1/3: maps\\new.txt\n")) << updated.out;
    EXPECT_TRUE(contains(updated.out, "Replacing 2/3: readme.txt\n")) << updated.out;
    EXPECT_TRUE(contains(updated.out, "Adding 3/3: sounds\\more\\a.raw\n")) << updated.out;
    EXPECT_EQ(run({"x", "game.pkg", "readme.txt", "-p"}).out, "read me again\n");
    EXPECT_EQ(run({"x", "game.pkg", "maps/new.txt", "-p"}).out, "new map\n");
    EXPECT_EQ(run({"x", "game.pkg", "sounds/more/a.raw", "-p"}).out, "aaa");
    EXPECT_EQ(run({"l", "game.pkg", "-q"}).out.find("absent"), std::string::npos);
}

// Entries that share their blocks: a byte they share is used once. The count of unused bytes is
// what neither the header, the table nor any entry's blocks take; a run that only compacts finds
// them too.
TEST_F(UnpackerTest, UnusedBytesCountSharedBlocksOnce)
{
    Package package;
    package.entries.push_back(Entry{"first.bin", pkgwriter::blocks_for(noise(1'500'000, 3))});  // two blocks
    package.entries.push_back(Entry{"gone.bin", pkgwriter::blocks_for(noise(4000, 4))});
    Entry sharer{"share.bin", {}};
    sharer.data_offset = 24;  // first.bin's blocks, right after the header
    sharer.block_count = 2;
    package.entries.push_back(sharer);
    package.entries.push_back(text_entry("last.txt", "last"));
    folder.write("game.pkg", package.build());
    ProgramRun deleted = run({"d", "game.pkg", "gone.bin"});
    ASSERT_EQ(deleted.exit_status, 0) << deleted.err;
    Bytes after = read_file(folder / "game.pkg");
    PackageLayout layout = read_layout(after);
    ASSERT_EQ(layout.entries.size(), 3u);
    ASSERT_EQ(layout.entries[1].data_offset, layout.entries[0].data_offset) << "the entries no longer share";
    // gone.bin's block and the old table lie unused.
    EXPECT_NE(unused_told(after), "");
    EXPECT_TRUE(contains(deleted.out, "0 replaced, 0 added, 1 deleted; 3 entries, " + std::to_string(after.size()) +
                                          " bytes" + unused_told(after) + ".\n"))
        << deleted.out;
    ASSERT_EQ(run({"x", "game.pkg", "-o", "tree", "-q"}).exit_status, 0);
    ProgramRun compacted = run({"u", "game.pkg", "tree", "--compact"});
    EXPECT_EQ(compacted.exit_status, 0) << compacted.err;
    EXPECT_NE(compacted.out, "Nothing to update.\n");
    EXPECT_EQ(unused_told(read_file(folder / "game.pkg")), "");
}

#ifndef _WIN32
// On Linux a backslash is part of a file's name, not a separator: a file so named is refused as a
// folder's file of that name is, and never read as the file its levels would name.
TEST_F(UnpackerTest, UpdateRefusesANamedFileWhoseNameHoldsABackslash)
{
    folder.write("game.pkg", ruled_package());
    Bytes before = read_file(folder / "game.pkg");
    folder.write("maps\\new.txt", bytes_of("the file named with a backslash"));
    folder.write("maps/new.txt", bytes_of("another file"));
    folder.write("sounds\\new.raw", bytes_of("alone"));
    for (const char* named : {"maps\\new.txt", "sounds\\new.raw"}) {
        SCOPED_TRACE(named);
        ProgramRun updated = run({"u", "game.pkg", named});
        EXPECT_EQ(updated.exit_status, 1) << updated.err;
        EXPECT_EQ(updated.err, "Vondrel: " + std::string(named) +
                                   ": the name holds a backslash, which a package reads as a folder separator; left out\n");
        EXPECT_EQ(updated.out, "Nothing to update.\n");
        EXPECT_EQ(read_file(folder / "game.pkg"), before);
    }
}
#endif

// One entry is "1 entry"; a dry run ends with the status the run itself would.
TEST_F(UnpackerTest, EditLinesCountInWordsAndDryRunsEndAsTheRunWould)
{
    folder.write("game.pkg", ruled_package());
    ProgramRun dry = run({"d", "game.pkg", "readme.txt", "-s"});
    EXPECT_EQ(dry.out, "Deleting 1/1: readme.txt\nWould replace 0, add 0 and delete 1 entry of \"game.pkg\"; nothing changed.\n");
    EXPECT_EQ(dry.exit_status, 0);
    ProgramRun deleted = run({"d", "game.pkg", "readme.txt", "maps", "sounds/zz.raw"});
    EXPECT_EQ(deleted.exit_status, 0) << deleted.err;
    Bytes after = read_file(folder / "game.pkg");
    EXPECT_TRUE(contains(deleted.out, "4 deleted; 1 entry, " + std::to_string(after.size()) + " bytes" +
                                          unused_told(after) + ".\n"))
        << deleted.out;
    EXPECT_NE(unused_told(after), "") << "deleted entries leave their blocks behind";
    ASSERT_EQ(run({"d", "game.pkg", "nothing*", "--compact"}).exit_status, 1);
    folder.write("tree/sounds/empty.raw", Bytes{});
    ProgramRun compacted = run({"u", "game.pkg", "tree", "--compact", "-q"});
    EXPECT_EQ(compacted.exit_status, 0) << compacted.err;
    EXPECT_EQ(unused_told(read_file(folder / "game.pkg")), "");
    EXPECT_TRUE(contains(compacted.out, "1 entry, " + std::to_string(fs::file_size(folder / "game.pkg")) + " bytes.\n"))
        << compacted.out;

    // An OUT that exists, without -f: the run is refused, and the dry run alike, changes or none.
    folder.write("tree2/ok.txt", bytes_of("ok"));
    folder.write("tree2/new.txt", bytes_of("new"));
    ASSERT_EQ(run({"u", "game.pkg", "tree2/ok.txt"}).exit_status, 0);
    folder.write("taken.pkg", bytes_of("precious"));
    for (const char* file : {"tree2/new.txt", "tree2/ok.txt"}) {
        SCOPED_TRACE(file);
        std::vector<std::string> arguments{"u", "game.pkg", file, "--output-package", "taken.pkg"};
        ProgramRun real = run(arguments);
        arguments.push_back("-s");
        ProgramRun dry_run = run(arguments);
        EXPECT_EQ(real.exit_status, 2) << real.err;
        EXPECT_EQ(dry_run.exit_status, real.exit_status) << dry_run.out;
        EXPECT_EQ(dry_run.err, real.err);
        EXPECT_EQ(read_file(folder / "taken.pkg"), bytes_of("precious"));
    }

    // A pattern that matches no file ends the run with status 1, and the dry run alike.
    ProgramRun would = run({"u", "game.pkg", "tree2", "ok.txt", "nothing*", "-s"});
    ProgramRun real = run({"u", "game.pkg", "tree2", "ok.txt", "nothing*"});
    EXPECT_EQ(would.exit_status, 1) << would.err;
    EXPECT_EQ(real.exit_status, would.exit_status) << real.err;
}

INSTANTIATE_TEST_SUITE_P(Cases, EditRefusal, ::testing::ValuesIn(refusal_cases()),
                         [](const auto& case_info) { return std::string(case_info.param.label); });

// A package replaced by a new file keeps what the old file had beside its bytes: its
// permissions (less the set-id bits), natively; under Wine the read-only attribute, which the
// system's permissions show as the write bits.
#ifdef _WIN32
const fs::perms kPackageModes[] = {fs::perms(0666), fs::perms(0444)};
#else
const fs::perms kPackageModes[] = {fs::perms(0600), fs::perms(0444), fs::perms(0640), fs::perms(0755),
                                   fs::perms(04755)};
#endif

TEST_F(UnpackerTest, ReplacedPackageKeepsItsPermissions)
{
    folder.write("tree/readme.txt", bytes_of("the old text\n"));
    folder.write("tree/sounds/a.raw", noise(3000, 1));
    ASSERT_EQ(run({"a", "other.pkg", "tree", "-q"}).exit_status, 0);
    folder.write("tree/readme.txt", bytes_of("the new text, longer\n"));
    const std::vector<std::vector<std::string>> writers = {
        {"u", "game.pkg", "tree", "-q"},
        {"d", "game.pkg", "sounds", "-q"},
        {"u", "game.pkg", "tree", "-q", "--compact"},
        {"u", "other.pkg", "tree", "-q", "--output-package", "game.pkg", "-f"},
        {"a", "game.pkg", "tree", "-q", "-f"},
    };
    for (const std::vector<std::string>& writer : writers) {
        for (fs::perms mode : kPackageModes) {
            std::string label = writer[0] + " " + writer.back() + " onto mode " + std::to_string(static_cast<int>(mode));
            if (fs::exists(folder / "game.pkg"))
                fs::permissions(folder / "game.pkg", fs::perms(0644));
            fs::remove(folder / "game.pkg");
            fs::copy_file(folder / "other.pkg", folder / "game.pkg");
            fs::permissions(folder / "game.pkg", mode);
            fs::perms before = fs::status(folder / "game.pkg").permissions();
            ProgramRun changed = run(writer);
            EXPECT_EQ(changed.exit_status, 0) << label << ": " << changed.err;
            EXPECT_NE(read_file(folder / "game.pkg"), read_file(folder / "other.pkg")) << label;
            EXPECT_EQ(fs::status(folder / "game.pkg").permissions(), before & ~(fs::perms::set_uid | fs::perms::set_gid))
                << label;
        }
    }
    fs::permissions(folder / "game.pkg", fs::perms(0644));
}

#ifdef _WIN32
// The access list of `path` as text (SDDL), protected or not; empty when it cannot be read.
std::wstring access_list_of(const fs::path& path)
{
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (GetNamedSecurityInfoW(path.wstring().c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr,
                              nullptr, nullptr, &descriptor) != ERROR_SUCCESS)
        return {};
    wchar_t* text = nullptr;
    std::wstring result;
    if (ConvertSecurityDescriptorToStringSecurityDescriptorW(descriptor, SDDL_REVISION_1, DACL_SECURITY_INFORMATION,
                                                             &text, nullptr)) {
        result = text;
        LocalFree(text);
    }
    LocalFree(descriptor);
    return result;
}

// A package with an access list of its own (protected: read for everyone, all for the
// administrators and the system) keeps it through a copy renamed over it. Not under Wine, which
// keeps no access lists.
TEST_F(UnpackerTest, ReplacedPackageKeepsItsAccessList)
{
    folder.write("tree/readme.txt", bytes_of("the old text\n"));
    ASSERT_EQ(run({"a", "game.pkg", "tree", "-q"}).exit_status, 0);
    folder.write("tree/readme.txt", bytes_of("the new text, longer\n"));
    PSECURITY_DESCRIPTOR wanted = nullptr;
    ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorW(L"D:P(A;;FR;;;WD)(A;;FA;;;BA)(A;;FA;;;SY)",
                                                                     SDDL_REVISION_1, &wanted, nullptr));
    BOOL present = FALSE;
    BOOL defaulted = FALSE;
    PACL access = nullptr;
    ASSERT_TRUE(GetSecurityDescriptorDacl(wanted, &present, &access, &defaulted));
    DWORD set = SetNamedSecurityInfoW(const_cast<wchar_t*>((folder / "game.pkg").wstring().c_str()), SE_FILE_OBJECT,
                                      DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION, nullptr,
                                      nullptr, access, nullptr);
    LocalFree(wanted);
    ASSERT_EQ(set, static_cast<DWORD>(ERROR_SUCCESS));
    std::wstring before = access_list_of(folder / "game.pkg");
    // Wine reports the list as set and keeps none of it on its Unix files: nothing to compare there.
    if (before.find(L"D:P") == std::wstring::npos)
        GTEST_SKIP() << "this system keeps no access list of a file's own";
    for (const std::vector<std::string>& writer :
         {std::vector<std::string>{"u", "game.pkg", "tree", "-q"}, std::vector<std::string>{"a", "game.pkg", "tree", "-q", "-f"}}) {
        ProgramRun changed = run(writer);
        EXPECT_EQ(changed.exit_status, 0) << writer[0] << ": " << changed.err;
        EXPECT_EQ(access_list_of(folder / "game.pkg"), before) << writer[0];
    }
}
#endif

// Names that x writes to the same file as a folder's file, though their bytes differ from the
// name u stores for it: u replaces those entries instead of adding a second entry of the name.
TEST_F(UnpackerTest, UpdateReplacesTheEntryThatExtractsToTheFilesPath)
{
    Package package;
    package.entries.push_back(Entry{"maps\\\\town.txt", pkgwriter::blocks_for(bytes_of("doubled separator\n"))});
    package.entries.push_back(Entry{".\\notes.txt", pkgwriter::blocks_for(bytes_of("a \".\" level\n"))});
    package.entries.push_back(Entry{"Sounds/Intro.raw", pkgwriter::blocks_for(bytes_of("slash and case\n"))});
    folder.write("game.pkg", package.build());
    ASSERT_EQ(run({"x", "game.pkg", "-o", "tree", "-q"}).exit_status, 0);
    folder.write("tree/maps/town.txt", bytes_of("new town\n"));
    folder.write("tree/notes.txt", bytes_of("new notes\n"));
    fs::remove(folder / "tree/Sounds/Intro.raw");
    folder.write("tree/Sounds/intro.RAW", bytes_of("new intro\n"));

    ProgramRun updated = run({"u", "game.pkg", "tree", "-q"});
    ASSERT_EQ(updated.exit_status, 0) << updated.err;
    EXPECT_TRUE(contains(updated.out, ": 3 replaced, 0 added, 0 deleted; 3 entries, ")) << updated.out;
    std::vector<std::string> names;
    for (const EntryLayout& entry : read_layout(read_file(folder / "game.pkg")).entries)
        names.push_back(entry.name);
    EXPECT_EQ(names, (std::vector<std::string>{"maps\\\\town.txt", ".\\notes.txt", "Sounds/Intro.raw"}));
    ProgramRun back = run({"x", "game.pkg", "-o", "back", "-q"});
    ASSERT_EQ(back.exit_status, 0) << back.err;
    EXPECT_EQ(read_file(folder / "back/maps/town.txt"), bytes_of("new town\n"));
    EXPECT_EQ(read_file(folder / "back/notes.txt"), bytes_of("new notes\n"));
    EXPECT_EQ(read_file(folder / "back/Sounds/Intro.raw"), bytes_of("new intro\n"));
}

TEST_F(UnpackerTest, CompactingRemovesWhatEarlierUpdatesLeftBehind)
{
    folder.write("game.pkg", ruled_package());
    ASSERT_EQ(run({"x", "game.pkg", "-o", "tree", "-q"}).exit_status, 0);
    folder.write("tree/maps/noise.bin", noise(300'000, 1));
    ASSERT_EQ(run({"u", "game.pkg", "tree", "-q", "--in-place"}).exit_status, 0);
    ASSERT_EQ(run({"d", "game.pkg", "readme.txt", "-q"}).exit_status, 0);
    uint64_t grown = fs::file_size(folder / "game.pkg");
    ProgramRun compacted = run({"u", "game.pkg", "tree", "--compact", "-q"});
    ASSERT_EQ(compacted.exit_status, 0) << compacted.err;
    Bytes package = read_file(folder / "game.pkg");
    EXPECT_LT(package.size(), grown);
    EXPECT_EQ(read_layout(package).used_bytes(), package.size());
    fs::remove(folder / "tree/readme.txt");  // deleted above, and not put back: u adds it again
    ProgramRun back = run({"x", "game.pkg", "-o", "back", "-q"});
    ASSERT_EQ(back.exit_status, 0) << back.err;
    folder.write("tree/readme.txt", bytes_of("read me first\n"));
    EXPECT_EQ(read_tree(folder / "back"), read_tree(folder / "tree"));
}

// Unused bytes from earlier updates (here: a sparse tail) carry the package to 1 MiB short of
// 4 GiB: a change of a few MiB is refused before anything is written, pointing at --compact,
// which then writes the few bytes the entries use.
TEST_F(UnpackerTest, ChangePastFourGiBIsRefusedBeforeWritingAndCompactingMakesRoom)
{
    folder.write("game.pkg", ruled_package());
    ASSERT_EQ(run({"x", "game.pkg", "-o", "tree", "-q"}).exit_status, 0);
    constexpr uint64_t kNearlyFull = (uint64_t{1} << 32) - (1u << 20);
    fs::resize_file(folder / "game.pkg", kNearlyFull);
    auto written = fs::last_write_time(folder / "game.pkg");
    folder.write("tree/maps/more.bin", noise(3'000'000, 4));

    ProgramRun refused = run({"u", "game.pkg", "tree", "-q"});
    EXPECT_EQ(refused.exit_status, 2);
    EXPECT_EQ(refused.err, "Vondrel: game.pkg: the changed package would pass 4 GiB, beyond what its 32-bit offsets "
                           "can reach (--compact writes it without the bytes no entry uses); nothing changed\n");
    EXPECT_EQ(fs::file_size(folder / "game.pkg"), kNearlyFull);
    EXPECT_EQ(fs::last_write_time(folder / "game.pkg"), written);
    std::vector<std::string> beside_the_tree;
    for (const std::string& name : list_tree(folder.path()))
        if (name.rfind("tree/", 0) != 0)
            beside_the_tree.push_back(name);
    EXPECT_EQ(beside_the_tree, std::vector<std::string>{"game.pkg"});  // no temporary left

    ProgramRun compacted = run({"u", "game.pkg", "tree", "-q", "--compact"});
    ASSERT_EQ(compacted.exit_status, 0) << compacted.err;
    EXPECT_LT(fs::file_size(folder / "game.pkg"), uint64_t{16} << 20);
    fs::remove_all(folder / "back");
    ASSERT_EQ(run({"x", "game.pkg", "-o", "back", "-q"}).exit_status, 0);
    EXPECT_EQ(read_tree(folder / "back"), read_tree(folder / "tree"));
}

}  // namespace
}  // namespace testing_support
