// Damaged and hostile packages: the entry is refused with one clear line, the rest of the
// package is still extracted, and nothing is lost or written outside the output folder.
#include <functional>

#include "unpacker_fixture.h"

namespace testing_support {
namespace {

#ifdef _WIN32
constexpr char kSeparator = '\\';
#else
constexpr char kSeparator = '/';
#endif

struct DamagedEntryCase {
    const char* label;
    std::function<Entry()> make;  // the damaged second entry of three
    std::string error;            // what the error line says after "entry 2/3"
    bool has_progress_line;       // whether the record was read, so its name was printed
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const DamagedEntryCase& c, std::ostream* out) { *out << c.label; }

Entry with_block(const std::string& name, std::function<void(Block&)> damage)
{
    Block block = Block::compressed(Bytes(4000, 'd'));
    damage(block);
    return Entry{name, {block}};
}

Entry with_record(Bytes compressed_record)
{
    Entry entry{"bad.dat", {Block::stored(bytes_of("never written"))}};
    entry.compressed_record = std::move(compressed_record);
    return entry;
}

Entry named(const std::string& name) { return text_entry(name, "escaped"); }

// A name as the program prints it: control bytes as \xHH.
std::string as_printed(const std::string& name)
{
    static const char kHex[] = "0123456789ABCDEF";
    std::string printed;
    for (char c : name) {
        unsigned char byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F) {
            printed += "\\x";
            printed += kHex[byte >> 4];
            printed += kHex[byte & 0xF];
        } else {
            printed += c;
        }
    }
    return printed;
}

class DamagedEntry : public UnpackerTest, public ::testing::WithParamInterface<DamagedEntryCase> {};

TEST_P(DamagedEntry, IsRefusedWhileTheOthersAreExtracted)
{
    const DamagedEntryCase& c = GetParam();
    // A file of the same name exists already: it must come through unchanged.
    folder.write("pack01/bad.dat", bytes_of("precious"));
    Package package;
    package.entries.push_back(text_entry("good1.txt", "one"));
    package.entries.push_back(c.make());
    package.entries.push_back(text_entry("good3.txt", "three"));
    ProgramRun result = unpack(package);

    std::string expected_out = "Unpacking file 1/3: good1.txt\n";
    if (c.has_progress_line)
        expected_out += "Unpacking file 2/3: " + as_printed(package.entries[1].name) + "\n";
    expected_out += "Unpacking file 3/3: good3.txt\n";
    EXPECT_EQ(result.out, expected_out);
    std::string entry_label =
        c.has_progress_line ? "entry 2/3 \"" + as_printed(package.entries[1].name) + "\": " : "entry 2/3: ";
    // The damaged entry's blocks follow the first entry's single block.
    size_t blocks_at = 24 + 20 + package.entries[0].blocks[0].data.size();
    std::string error = c.error;
    if (size_t mark = error.find('@'); mark != std::string::npos)
        error.replace(mark, 1, std::to_string(blocks_at));
    EXPECT_EQ(result.err, "Vondrel: pack01.pkg: " + entry_label + error +
                              "\nVondrel: pack01.pkg: unpack incomplete: 2 of 3 files extracted\n");
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(list_tree(folder.path()),
              (std::vector<std::string>{"pack01.pkg", "pack01/", "pack01/bad.dat", "pack01/good1.txt",
                                        "pack01/good3.txt"}));
    EXPECT_EQ(extracted("pack01/bad.dat"), bytes_of("precious"));
    EXPECT_EQ(extracted("pack01/good3.txt"), bytes_of("three"));
}

Bytes corrupted(Bytes data)
{
    data[data.size() - 1] ^= 0xFF;  // the Adler-32 checksum
    return data;
}

INSTANTIATE_TEST_SUITE_P(
    Records, DamagedEntry,
    ::testing::Values(
        DamagedEntryCase{"RecordIsNotZlib", [] { return with_record(bytes_of("not a zlib stream")); },
                         "the entry record is damaged compressed data", false},
        DamagedEntryCase{"RecordChecksumWrong",
                         [] { return with_record(corrupted(pkgwriter::zlib_compress(Entry{"bad.dat", {}}.record_bytes()))); },
                         "the entry record is damaged compressed data", false},
        DamagedEntryCase{"RecordLongerThanItsRoom",
                         [] {
                             Entry entry{"bad.dat", {}};
                             entry.record_tail.resize(261);
                             return with_record(pkgwriter::zlib_compress(entry.record_bytes()));
                         },
                         "the entry record inflates to more than 1308 bytes", false},
        DamagedEntryCase{"RecordTooShort",
                         [] { return with_record(pkgwriter::zlib_compress(bytes_of(std::string("bad.dat\0", 8)))); },
                         "the entry record is too short", false},
        DamagedEntryCase{"NameWithoutEnd",
                         [] { return with_record(pkgwriter::zlib_compress(Bytes(1308, 'n'))); },
                         "the entry name has no end within its 1040 bytes", false}),
    [](const auto& case_info) { return std::string(case_info.param.label); });

INSTANTIATE_TEST_SUITE_P(
    Blocks, DamagedEntry,
    ::testing::Values(
        DamagedEntryCase{"StoredLengthOverLimit",
                         [] { return with_block("bad.dat", [](Block& b) { b.stored_length = (1u << 20) + 1; }); },
                         "block 1 at offset @ declares 1048577 stored and 4000 raw bytes (at most 1048576 each)",
                         true},
        DamagedEntryCase{"RawLengthOverLimit",
                         [] { return with_block("bad.dat", [](Block& b) { b.raw_length = (1u << 20) + 1; }); },
                         "block 1 at offset @ declares 28 stored and 1048577 raw bytes (at most 1048576 each)", true},
        DamagedEntryCase{"BlockChecksumWrong",
                         [] { return with_block("bad.dat", [](Block& b) { b.data = corrupted(b.data); }); },
                         "block 1 at offset @: damaged compressed data", true},
        DamagedEntryCase{"BlockInflatesBeyondRawLength",
                         [] { return with_block("bad.dat", [](Block& b) { b.raw_length = 3999; }); },
                         "block 1 at offset @: compressed data inflates to more than its declared size", true},
        DamagedEntryCase{"StoredBlockLengthsDiffer",
                         [] {
                             return Entry{"bad.dat", {[] {
                                              Block b = Block::stored(bytes_of("abc"));
                                              b.raw_length = 10;
                                              return b;
                                          }()}};
                         },
                         "stored block 1 at offset @ declares 10 raw bytes but holds 3", true},
        DamagedEntryCase{"BlocksBeyondTheEnd",
                         [] {
                             Entry entry = text_entry("bad.dat", "x");
                             entry.data_offset = 0xFFFFFF00u;
                             return entry;
                         },
                         "block 1 header at offset 4294967040 lies beyond the end of the package", true},
        DamagedEntryCase{"SecondBlockTruncated",
                         [] {
                             Entry entry = text_entry("bad.dat", "x");
                             entry.block_count = 2;
                             entry.data_offset = 0xFFFFFF00u;
                             return entry;
                         },
                         "block 1 header at offset 4294967040 lies beyond the end of the package", true}),
    [](const auto& case_info) { return std::string(case_info.param.label); });

INSTANTIATE_TEST_SUITE_P(
    UnsafeNames, DamagedEntry,
    ::testing::Values(
        DamagedEntryCase{"Empty", [] { return named(""); }, "unsafe name: the name is empty", true},
        DamagedEntryCase{"AbsoluteBackslash", [] { return named("\\tmp\\escaped"); }, "unsafe name: the name is absolute",
                         true},
        DamagedEntryCase{"AbsoluteSlash", [] { return named("/tmp/escaped"); }, "unsafe name: the name is absolute", true},
        DamagedEntryCase{"Drive", [] { return named("C:escaped"); }, "unsafe name: the name starts with a drive", true},
        DamagedEntryCase{"ParentBackslash", [] { return named("..\\escaped"); },
                         "unsafe name: the name climbs out of the output folder", true},
        DamagedEntryCase{"ParentInside", [] { return named("a\\..\\..\\escaped"); },
                         "unsafe name: the name climbs out of the output folder", true},
        DamagedEntryCase{"ParentSlash", [] { return named("a/../../escaped"); },
                         "unsafe name: the name climbs out of the output folder", true},
        DamagedEntryCase{"EndsInSeparator", [] { return named("folder\\"); },
                         "unsafe name: the name does not end in a file name", true},
        DamagedEntryCase{"OutputPathOverLimit", [] { return named(std::string(249, 'l')); },
                         "unsafe name: the output path is longer than 255 characters", true}),
    [](const auto& case_info) { return std::string(case_info.param.label); });

TEST_F(UnpackerTest, ErrorLinesFollowTheProgressLinesTheyConcern)
{
    Package package;
    package.entries.push_back(text_entry("one.txt", "one"));
    package.entries.push_back(named("..\\two.txt"));
    package.entries.push_back(text_entry("three.txt", "three"));
    folder.write("pack01.pkg", package.build());
    ProgramRun result = run_program(VONDREL_PROGRAM, "Vondrel", {"-d", "pack01.pkg"}, folder.path(), Streams::merged);
    EXPECT_EQ(result.out, "Unpacking file 1/3: one.txt\n"
                          "Unpacking file 2/3: ..\\two.txt\n"
                          "Vondrel: pack01.pkg: entry 2/3 \"..\\two.txt\": unsafe name: the name climbs out of the "
                          "output folder\n"
                          "Unpacking file 3/3: three.txt\n"
                          "Vondrel: pack01.pkg: unpack incomplete: 2 of 3 files extracted\n");
    EXPECT_EQ(result.exit_status, 1);
}

TEST_F(UnpackerTest, FileAndFolderOfTheSameNameRefuseTheLaterEntry)
{
    Package package;
    package.entries.push_back(text_entry("maps\\a.txt", "in a folder"));
    package.entries.push_back(text_entry("maps", "a file where the folder is"));
    package.entries.push_back(text_entry("b.txt", "a file"));
    package.entries.push_back(text_entry("b.txt\\c.txt", "below a file"));
    ProgramRun result = unpack(package);
    EXPECT_EQ(result.err, "Vondrel: pack01.pkg: entry 2/4 \"maps\": a folder stands where a file is to be written: "
                          "\"pack01" + std::string(1, kSeparator) + "maps\"\n"
                          "Vondrel: pack01.pkg: entry 4/4 \"b.txt\\c.txt\": a file stands where a folder is needed: "
                          "\"pack01" + std::string(1, kSeparator) + "b.txt\"\n"
                          "Vondrel: pack01.pkg: unpack incomplete: 2 of 4 files extracted\n");
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(extracted("pack01/maps/a.txt"), bytes_of("in a folder"));
    EXPECT_EQ(extracted("pack01/b.txt"), bytes_of("a file"));
}

TEST_F(UnpackerTest, NewFileOfAFailedEntryLeavesNothing)
{
    Package package;
    Block damaged = Block::compressed(Bytes(4000, 'd'));
    damaged.data = corrupted(damaged.data);
    package.entries.push_back(Entry{"partial.bin", {Block::stored(Bytes(3000, 'p')), damaged}});
    ProgramRun result = unpack(package);
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(list_tree(folder / "pack01"), std::vector<std::string>{});
}

#ifdef _WIN32
const std::string kForbiddenCharacter =
    "unsafe name: the name holds a character that Windows does not allow in names (< > \" | ? * or a control "
    "character)";

// Names that Windows would send to a device, to an alternate data stream or to another file, or
// that it refuses. The rows are ASCII, so they mean the same in every code page.
INSTANTIATE_TEST_SUITE_P(
    WindowsNames, DamagedEntry,
    ::testing::Values(
        DamagedEntryCase{"Device", [] { return named("con"); }, "unsafe name: the name is a reserved device name", true},
        DamagedEntryCase{"DeviceWithExtension", [] { return named("maps\\Lpt3.txt"); },
                         "unsafe name: the name is a reserved device name", true},
        DamagedEntryCase{"DeviceAsFolder", [] { return named("AUX\\a.txt"); },
                         "unsafe name: the name is a reserved device name", true},
        // CONIN$ and CONOUT$ open the console, COM0 and LPT0 are ports, CLOCK$ is reserved.
        DamagedEntryCase{"ConsoleInput", [] { return named("CONIN$"); }, "unsafe name: the name is a reserved device name",
                         true},
        DamagedEntryCase{"ConsoleOutputWithExtension", [] { return named("maps\\conout$.txt"); },
                         "unsafe name: the name is a reserved device name", true},
        DamagedEntryCase{"Clock", [] { return named("Clock$\\a.txt"); }, "unsafe name: the name is a reserved device name",
                         true},
        DamagedEntryCase{"PortZero", [] { return named("COM0.txt"); }, "unsafe name: the name is a reserved device name",
                         true},
        DamagedEntryCase{"PrinterPortZero", [] { return named("lpt0 .dat"); },
                         "unsafe name: the name is a reserved device name", true},
        DamagedEntryCase{"DataStream", [] { return named("a.txt:hidden"); },
                         "unsafe name: the name holds a colon (a drive or an alternate data stream)", true},
        DamagedEntryCase{"TrailingDot", [] { return named("maps.\\a.txt"); },
                         "unsafe name: a level of the name ends in a dot or a space", true},
        DamagedEntryCase{"TrailingSpace", [] { return named("a.txt "); },
                         "unsafe name: a level of the name ends in a dot or a space", true},
        // Characters the file system refuses: the folders before them must not be created.
        DamagedEntryCase{"LessAndGreaterAfterAFolder", [] { return named("b\\c<d>e"); }, kForbiddenCharacter, true},
        DamagedEntryCase{"QuoteInAFolder", [] { return named("say \"hi\"\\a.txt"); }, kForbiddenCharacter, true},
        DamagedEntryCase{"Bar", [] { return named("maps\\a|b.txt"); }, kForbiddenCharacter, true},
        DamagedEntryCase{"QuestionMark", [] { return named("maps\\why?.txt"); }, kForbiddenCharacter, true},
        DamagedEntryCase{"Asterisk", [] { return named("maps\\*.txt"); }, kForbiddenCharacter, true},
        DamagedEntryCase{"FirstControlCharacter", [] { return named("maps\\a\x01.txt"); }, kForbiddenCharacter, true},
        DamagedEntryCase{"TabInAFolder", [] { return named("ta\tb\\a.txt"); }, kForbiddenCharacter, true},
        DamagedEntryCase{"LastControlCharacter", [] { return named("maps\\a\x1F.txt"); }, kForbiddenCharacter, true}),
    [](const auto& case_info) { return std::string(case_info.param.label); });

TEST_F(UnpackerTest, NamesThatOnlyLookLikeDevicesAreWritten)
{
    Package package;
    for (const char* name : {"console.txt", "LPT10.dat", "nulx.d\\x", "CONIN.txt", "conout$x", "CLOCK.txt", "COM.txt"})
        package.entries.push_back(text_entry(name, name));
    ProgramRun result = unpack(package);
    EXPECT_EQ(result.exit_status, 0) << result.err;
    EXPECT_EQ(extracted("pack01/LPT10.dat"), bytes_of("LPT10.dat"));
}
#else
TEST_F(UnpackerTest, LinkInTheOutputTreeIsNotFollowed)
{
    ScratchFolder outside;
    fs::create_directory(folder / "pack01");
    fs::create_directory_symlink(outside.path(), folder / "pack01" / "maps");
    Package package;
    package.entries.push_back(text_entry("maps\\a.txt", "escaped"));
    ProgramRun result = unpack(package);
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_NE(result.err.find("refusing to follow the link"), std::string::npos) << result.err;
    EXPECT_TRUE(list_tree(outside.path()).empty());
}

#endif

TEST_F(UnpackerTest, OutputFolderThatIsAFileIsRefused)
{
    folder.write("pack01", bytes_of("a file"));
    ProgramRun result = unpack(Package{});
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "Vondrel: pack01.pkg: a file stands where the output folder is needed: \"pack01\"\n");
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(extracted("pack01"), bytes_of("a file"));
}

struct BrokenTableCase {
    const char* label;
    std::function<Bytes()> make;
    std::string out;
    std::string err;  // "@" stands for the offset of the table's second entry, "#" for the package size
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const BrokenTableCase& c, std::ostream* out) { *out << c.label; }

// Where the second entry of a package's table starts, read from the package itself.
size_t second_entry_offset(const Bytes& package)
{
    auto le32 = [&](size_t at) {
        return size_t{package[at]} | size_t{package[at + 1]} << 8 | size_t{package[at + 2]} << 16 |
               size_t{package[at + 3]} << 24;
    };
    size_t first_entry = le32(20) + 12;
    return first_entry + 4 + le32(first_entry);
}

class BrokenTable : public UnpackerTest, public ::testing::WithParamInterface<BrokenTableCase> {};

TEST_P(BrokenTable, StopsTheWalkWithOneLine)
{
    const BrokenTableCase& c = GetParam();
    Bytes package = c.make();
    folder.write("pack01.pkg", package);
    ProgramRun result = run({"-d", "pack01.pkg"});
    std::string err = c.err;
    if (size_t mark = err.find('@'); mark != std::string::npos)
        err.replace(mark, 1, std::to_string(second_entry_offset(package)));
    if (size_t mark = err.find('#'); mark != std::string::npos)
        err.replace(mark, 1, std::to_string(package.size()));
    EXPECT_EQ(result.out, c.out);
    EXPECT_EQ(result.err, err);
    EXPECT_EQ(result.exit_status, 1);
}

Package two_files()
{
    Package package;
    package.entries.push_back(text_entry("one.txt", "one"));
    package.entries.push_back(text_entry("two.txt", "two"));
    return package;
}

INSTANTIATE_TEST_SUITE_P(
    Tables, BrokenTable,
    ::testing::Values(
        BrokenTableCase{"HeaderCut", [] { return Bytes(10, 0); }, "",
                        "Vondrel: pack01.pkg: the package is too short to hold a header\n"},
        BrokenTableCase{"TableBeyondTheEnd",
                        [] {
                            Package package = two_files();
                            package.table_offset = 1000000;
                            return package.build();
                        },
                        "",
                        "Vondrel: pack01.pkg: the file table at offset 1000000 lies beyond the end of the package\n"},
        BrokenTableCase{"MoreEntriesDeclaredThanPresent",
                        [] {
                            Package package = two_files();
                            package.file_count = 0xFFFFFFFFu;
                            return package.build();
                        },
                        "Unpacking file 1/4294967295: one.txt\nUnpacking file 2/4294967295: two.txt\n",
                        "Vondrel: pack01.pkg: entry 3/4294967295: the file table ends at offset #, before this "
                        "entry\nVondrel: pack01.pkg: unpack incomplete: 2 of 4294967295 files extracted\n"},
        BrokenTableCase{"RecordLengthOverLimit",
                        [] {
                            Package package = two_files();
                            package.entries[1].declared_record_length = (1u << 20) + 1;
                            return package.build();
                        },
                        "Unpacking file 1/2: one.txt\n",
                        "Vondrel: pack01.pkg: entry 2/2: the file table is damaged: the entry record at offset @ "
                        "declares 1048577 bytes (at most 1048576)\n"
                        "Vondrel: pack01.pkg: unpack incomplete: 1 of 2 files extracted\n"},
        BrokenTableCase{"RecordCut",
                        [] {
                            Bytes bytes = two_files().build();
                            bytes.resize(bytes.size() - 5);
                            return bytes;
                        },
                        "Unpacking file 1/2: one.txt\n",
                        "Vondrel: pack01.pkg: entry 2/2: the entry record at offset @ (31 bytes) lies beyond the "
                        "end of the package\nVondrel: pack01.pkg: unpack incomplete: 1 of 2 files extracted\n"}),
    [](const auto& case_info) { return std::string(case_info.param.label); });

}  // namespace
}  // namespace testing_support
