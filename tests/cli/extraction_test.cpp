// Extraction of well-formed packages: the tree written, the progress lines, the layouts read.
#include <algorithm>

#include "built_files.h"
#include "sample_package.h"
#include "unpacker_fixture.h"

namespace testing_support {
namespace {

// Appends each part's bytes in list order into one buffer; the mixed-block test uses it to build
// the content it expects.
Bytes concatenated(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes& part : parts)
        out.insert(out.end(), part.begin(), part.end());
    return out;
}

// Stored names use '\' as the separator; turning each one into '/' gives a relative path that
// filesystem calls accept on every host.
std::string host_path(const std::string& stored_name)
{
    std::string path = stored_name;
    std::replace(path.begin(), path.end(), '\\', '/');
    return path;
}

TEST_F(UnpackerTest, ShippedSampleUnpacksToItsFiles)
{
    // The output folder takes the package's name without ".pkg", so sample.pkg unpacks into
    // sample/.
    fs::copy_file(sample_package(), folder / "sample.pkg");
    ProgramRun result = run({"-d", "sample.pkg"});

    std::vector<pkgwriter::SampleFile> files = pkgwriter::sample_files();
    std::string expected_out;
    // Progress lines count from 1 and show the total, for example "Unpacking file 1/3: name" for
    // the first of three files.
    for (size_t i = 0; i < files.size(); ++i)
        expected_out += "Unpacking file " + std::to_string(i + 1) + "/" + std::to_string(files.size()) + ": " +
                        files[i].name + "\n";
    EXPECT_EQ(result.out, expected_out + "Unpack completed.\n");
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.exit_status, 0);
    for (const pkgwriter::SampleFile& file : files)
        EXPECT_EQ(extracted("sample/" + host_path(file.name)), file.content) << file.name;
}

// Four runs in all, versions 1 and 2 each with fillers 0 and 0xFFFFFFFF, show that the version is
// accepted either way and the filled fields are never read.
TEST_F(UnpackerTest, VersionsOneAndTwoAndPassedOverFieldsGiveTheSameFiles)
{
    Package package;
    package.entries.push_back(text_entry("maps\\a.txt", "alpha"));
    package.entries.push_back(Entry{"b.bin", pkgwriter::blocks_for(Bytes(5000, 'b'), 1024)});

    for (uint32_t version : {1u, 2u}) {
        for (uint32_t filler : {0u, 0xFFFFFFFFu}) {
            // Each variant starts from a copy of the unchanged package, so no filler carries over
            // from the previous run.
            Package variant = package;
            variant.version = version;
            std::fill(std::begin(variant.lead_bytes), std::end(variant.lead_bytes), static_cast<uint8_t>(filler));
            variant.header_word16 = variant.table_word0 = variant.table_word8 = filler;
            for (Entry& entry : variant.entries) {
                // assign keeps record_tail's length and only overwrites its bytes, so the record
                // layout stays the same.
                entry.record_tail.assign(entry.record_tail.size(), static_cast<uint8_t>(filler));
                for (Block& block : entry.blocks)
                    block.reserved_word = filler;
            }
            // Each run gets its own scratch folder, so files from an earlier combination cannot
            // satisfy the checks of a later one.
            ScratchFolder run_folder;
            run_folder.write("pack01.pkg", variant.build());
            ProgramRun result = run_program(VONDREL_PROGRAM, "Vondrel", {"-d", "pack01.pkg"}, run_folder.path());
            // Names the version and filler in every failure message that follows in this
            // iteration.
            SCOPED_TRACE("version " + std::to_string(version) + ", filler " + std::to_string(filler));
            EXPECT_EQ(result.exit_status, 0);
            EXPECT_EQ(read_file(run_folder / "pack01/maps/a.txt"), bytes_of("alpha"));
            EXPECT_EQ(read_file(run_folder / "pack01/b.bin"), Bytes(5000, 'b'));
        }
    }
}

TEST_F(UnpackerTest, TableMayStandBeforeOrAfterTheData)
{
    // The same two files must come out whether the table is written before or after the block
    // data.
    for (auto placement : {pkgwriter::TablePlacement::before_data, pkgwriter::TablePlacement::after_data}) {
        Package package;
        package.placement = placement;
        package.entries.push_back(text_entry("first.txt", "one"));
        package.entries.push_back(text_entry("second.txt", "two"));
        ScratchFolder run_folder;
        run_folder.write("pack01.pkg", package.build());
        ProgramRun result = run_program(VONDREL_PROGRAM, "Vondrel", {"-d", "pack01.pkg"}, run_folder.path());
        EXPECT_EQ(result.exit_status, 0) << result.err;
        EXPECT_EQ(read_file(run_folder / "pack01/first.txt"), bytes_of("one"));
        EXPECT_EQ(read_file(run_folder / "pack01/second.txt"), bytes_of("two"));
    }
}

TEST_F(UnpackerTest, EachFileIsReadFromItsOwnDataOffset)
{
    Package package;
    package.entries.push_back(text_entry("first.txt", "shared content"));
    package.entries.push_back(text_entry("second.txt", "own content"));
    // With the table after the data, the first entry's blocks start right after the header.
    Entry third{"third.txt", {}};
    // The third entry has no blocks of its own: one declared block at offset 24 points at the
    // first entry's data, so it should come out as "shared content".
    third.block_count = 1;
    third.data_offset = 24;
    package.entries.push_back(third);

    ProgramRun result = unpack(package);
    EXPECT_EQ(result.exit_status, 0) << result.err;
    EXPECT_EQ(extracted("pack01/second.txt"), bytes_of("own content"));
    EXPECT_EQ(extracted("pack01/third.txt"), bytes_of("shared content"));
}

TEST_F(UnpackerTest, MixedBlocksAreWrittenInOrder)
{
    // Two compressed blocks of 3000 and 2000 bytes surround one stored block; the file must be
    // their contents joined in block order.
    Bytes first(3000, 'x'), second = bytes_of("stored middle"), third(2000, 'z');
    Package package;
    package.entries.push_back(
        Entry{"mixed.bin", {Block::compressed(first), Block::stored(second), Block::compressed(third)}});
    ProgramRun result = unpack(package);
    EXPECT_EQ(result.exit_status, 0) << result.err;
    EXPECT_EQ(extracted("pack01/mixed.bin"), concatenated({first, second, third}));
}

TEST_F(UnpackerTest, EntryWithoutBlocksIsAnEmptyFile)
{
    Package package;
    package.entries.push_back(Entry{"empty.dat", {}});
    ProgramRun result = unpack(package);
    EXPECT_EQ(result.out, "Unpacking file 1/1: empty.dat\nUnpack completed.\n");
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(extracted("pack01/empty.dat"), Bytes{});
}

TEST_F(UnpackerTest, EmptyTableCreatesOnlyTheOutputFolder)
{
    // With no entries, only the completion line is printed, and the tree holds just the package
    // and the empty pack01 folder.
    ProgramRun result = unpack(Package{});
    EXPECT_EQ(result.out, "Unpack completed.\n");
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(list_tree(folder.path()), (std::vector<std::string>{"pack01.pkg", "pack01/"}));
}

TEST_F(UnpackerTest, NestedFoldersAreCreatedAsNeeded)
{
    Package package;
    package.entries.push_back(text_entry("maps\\town\\a.dat", "a"));
    package.entries.push_back(text_entry("maps\\town\\b.dat", "b"));
    package.entries.push_back(text_entry("maps\\c.dat", "c"));
    package.entries.push_back(text_entry("a\\b\\c\\f.dat", "f"));
    // From data.old.pkg only the final ".pkg" is dropped, so the output folder is data.old.
    ProgramRun result = unpack(package, "data.old.pkg");
    EXPECT_EQ(result.exit_status, 0) << result.err;
    // Intermediate folders appear as separate "name/" items, so each level created along the way
    // is checked, not just the files.
    EXPECT_EQ(list_tree(folder / "data.old"),
              (std::vector<std::string>{"a/", "a/b/", "a/b/c/", "a/b/c/f.dat", "maps/", "maps/c.dat", "maps/town/",
                                        "maps/town/a.dat", "maps/town/b.dat"}));
    EXPECT_EQ(extracted("data.old/maps/town/b.dat"), bytes_of("b"));
}

TEST_F(UnpackerTest, DeepWorkingDirectoryDoesNotShortenTheOutputPathLimit)
{
    // The 255-character limit is on the path below the working directory, wherever that lies.
    // Deeper than MAX_PATH less the output path, but still a valid working directory on Windows.
    fs::path deep = folder.path() / std::string(45, 'w') / std::string(45, 'x') / std::string(45, 'y');
    fs::create_directories(deep);
    // 120 + 1 + 127 = 248 characters; under "pack01/" (7 characters) that is exactly 255.
    std::string name = std::string(120, 'a') + "\\" + std::string(127, 'b');
    Package package;
    package.entries.push_back(text_entry(name, "deep"));
    pkgwriter::Bytes built = package.build();
    {
        // The package is built in a separate scratch folder and then copied into the deep
        // directory; the inner block limits staging to that copy.
        ScratchFolder staging;
        staging.write("pack01.pkg", built);
        fs::copy_file(staging / "pack01.pkg", deep / "pack01.pkg");
    }
    ProgramRun result = run_program(VONDREL_PROGRAM, "Vondrel", {"-d", "pack01.pkg"}, deep);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(read_file(deep / "pack01" / std::string(120, 'a') / std::string(127, 'b')), bytes_of("deep"));
}

TEST_F(UnpackerTest, ExistingFilesAndLaterDuplicatesAreReplaced)
{
    // A 10000-byte file must end up holding only the three bytes "new", so the old content is
    // replaced, not overwritten in place.
    folder.write("pack01/old.txt", Bytes(10000, 'o'));
    Package package;
    package.entries.push_back(text_entry("old.txt", "new"));
    package.entries.push_back(text_entry("twice.txt", "first"));
    package.entries.push_back(text_entry("twice.txt", "second"));
    ProgramRun result = unpack(package);
    EXPECT_EQ(result.exit_status, 0) << result.err;
    EXPECT_EQ(extracted("pack01/old.txt"), bytes_of("new"));
    EXPECT_EQ(extracted("pack01/twice.txt"), bytes_of("second"));
    // Only the two final files may remain; the later twice.txt entry wins over the earlier one.
    EXPECT_EQ(list_tree(folder / "pack01"), (std::vector<std::string>{"old.txt", "twice.txt"}))
        << "no temporary file stays behind";
}

TEST_F(UnpackerTest, BlockLoopFollowsTheStoredBlockIndex)
{
    struct Case {
        const char* label;
        std::vector<uint32_t> indexes;
        uint32_t block_count;
        std::string expected;
    };
    // Stopping depends on each stored index, not on how many blocks were read. {0,2,1} with count
    // 3 stops after index 2 (count − 1), giving "AB". {0,0,1} with count 2 reads on until index 1,
    // giving "ABC". 0xFFFFFFFF is already past count − 1, giving "A".
    for (const Case& c : {Case{"indexes 0,2 of 3 end after two blocks", {0, 2, 1}, 3, "AB"},
                          Case{"a repeated index reads one more block", {0, 0, 1}, 2, "ABC"},
                          Case{"the last index ends the file", {0xFFFFFFFFu, 0}, 2, "A"}}) {
        Package package;
        Entry entry{"indexed.txt", {}};
        const char* contents[] = {"A", "B", "C"};
        for (size_t i = 0; i < c.indexes.size(); ++i) {
            Block block = Block::stored(bytes_of(contents[i]));
            // Each block carries the index given by the case, with keep_index set alongside it.
            block.block_index = c.indexes[i];
            block.keep_index = true;
            entry.blocks.push_back(block);
        }
        entry.block_count = c.block_count;
        package.entries.push_back(entry);
        ScratchFolder run_folder;
        run_folder.write("pack01.pkg", package.build());
        ProgramRun result = run_program(VONDREL_PROGRAM, "Vondrel", {"-d", "pack01.pkg"}, run_folder.path());
        EXPECT_EQ(result.exit_status, 0) << c.label;
        EXPECT_EQ(read_file(run_folder / "pack01/indexed.txt"), bytes_of(c.expected)) << c.label;
    }
}

TEST_F(UnpackerTest, CompressedBlockShorterThanDeclaredWritesWhatItHolds)
{
    Block block = Block::compressed(bytes_of("short"));
    // The block declares 100 bytes but holds only five; the output is those five bytes, and the
    // run still succeeds.
    block.raw_length = 100;
    Package package;
    package.entries.push_back(Entry{"short.txt", {block}});
    ProgramRun result = unpack(package);
    EXPECT_EQ(result.exit_status, 0) << result.err;
    EXPECT_EQ(extracted("pack01/short.txt"), bytes_of("short"));
}

TEST_F(UnpackerTest, WrongVersionLeavesTheEmptyOutputFolder)
{
    Package package;
    package.version = 3;
    package.entries.push_back(text_entry("a.txt", "alpha"));
    ProgramRun result = unpack(package);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "Pkg file version incorrect!\n");
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(list_tree(folder.path()), (std::vector<std::string>{"pack01.pkg", "pack01/"}));
}

}  // namespace
}  // namespace testing_support
