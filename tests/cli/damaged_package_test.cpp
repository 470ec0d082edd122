// Damaged and hostile packages: the entry is refused with one clear line, the rest of the
// package is still extracted, and nothing is lost or written outside the output folder.
#include <functional>
#include <nlohmann/json.hpp>
#include <sstream>

#include "unpacker_fixture.h"

namespace testing_support {
namespace {

#ifdef _WIN32
// Path separator of the platform the tests run on, used to build the expected error lines that
// name a path inside the output folder, such as pack01 followed by maps.
constexpr char kSeparator = '\\';
#else
constexpr char kSeparator = '/';
#endif

// One row of the damaged-entry table: the test builds a three-entry package around `make()` and
// compares the program's output and error lines against `error` and `has_progress_line`.
struct DamagedEntryCase {
    const char* label;
    std::function<Entry()> make;  // the damaged second entry of three
    // It may hold one "@", which the test replaces with the offset where the damaged entry's
    // blocks start.
    std::string error;            // what the error line says after "entry 2/3"
    bool has_progress_line;       // whether the record was read, so its name was printed
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const DamagedEntryCase& c, std::ostream* out) { *out << c.label; }

// Builds an entry whose single block holds 4000 compressed 'd' bytes, then lets the case change a
// length or the data before the entry is packed, so each block check can be hit one at a time.
Entry with_block(const std::string& name, std::function<void(Block&)> damage)
{
    Block block = Block::compressed(Bytes(4000, 'd'));
    damage(block);
    return Entry{name, {block}};
}

// Builds an entry whose record bytes are replaced outright, so the program can't read the record
// and must skip the entry. The stored text must never reach the disk, and the name matches the
// file the test writes first.
Entry with_record(Bytes compressed_record)
{
    Entry entry{"bad.dat", {Block::stored(bytes_of("never written"))}};
    entry.compressed_record = std::move(compressed_record);
    return entry;
}

// Every unsafe-name row writes this content, so any file holding "escaped" outside the output
// folder shows that a name got through.
Entry named(const std::string& name) { return text_entry(name, "escaped"); }

// A name as the program prints it: control bytes as \xHH.
std::string as_printed(const std::string& name)
{
    // Hex digits indexed by a nibble: `byte >> 4` picks the high digit and `byte & 0xF` the low
    // one, so a tab (0x09) prints as \x09 and 0x1F as \x1F.
    static const char kHex[] = "0123456789ABCDEF";
    std::string printed;
    for (char c : name) {
        unsigned char byte = static_cast<unsigned char>(c);
        // Only bytes below 0x20 and DEL are escaped; bytes from 0x80 up are copied unchanged.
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

// Parameterised fixture shared by the Records, Blocks, UnsafeNames and WindowsNames tables.
class DamagedEntry : public UnpackerTest, public ::testing::WithParamInterface<DamagedEntryCase> {};

TEST_P(DamagedEntry, IsRefusedWhileTheOthersAreExtracted)
{
    // Folder state is set up before the run: pack01/bad.dat already exists with "precious", and a
    // refused entry must leave it exactly as it was.
    const DamagedEntryCase& c = GetParam();
    // A file of the same name exists already: it must come through unchanged.
    folder.write("pack01/bad.dat", bytes_of("precious"));
    Package package;
    package.entries.push_back(text_entry("good1.txt", "one"));
    package.entries.push_back(c.make());
    package.entries.push_back(text_entry("good3.txt", "three"));
    ProgramRun result = unpack(package);

    // The third progress line is expected after the failure, which shows the walk goes on past a
    // refused entry.
    std::string expected_out = "Unpacking file 1/3: good1.txt\n";
    if (c.has_progress_line)
        expected_out += "Unpacking file 2/3: " + as_printed(package.entries[1].name) + "\n";
    expected_out += "Unpacking file 3/3: good3.txt\n";
    EXPECT_EQ(result.out, expected_out);
    // When the record was never read the name is unknown, so the label drops the quoted name and
    // reads just "entry 2/3: ".
    std::string entry_label =
        c.has_progress_line ? "entry 2/3 \"" + as_printed(package.entries[1].name) + "\": " : "entry 2/3: ";
    // The damaged entry's blocks follow the first entry's single block.
    size_t blocks_at = 24 + 20 + package.entries[0].blocks[0].data.size();
    std::string error = c.error;
    // Only the first "@" is replaced, and rows without one keep their text as written.
    if (size_t mark = error.find('@'); mark != std::string::npos)
        error.replace(mark, 1, std::to_string(blocks_at));
    // Two lines are expected: the refusal, then the summary counting the two good entries out of
    // three.
    EXPECT_EQ(result.err, "Vondrel: pack01.pkg: " + entry_label + error +
                              "\nVondrel: pack01.pkg: unpack incomplete: 2 of 3 files extracted\n");
    EXPECT_EQ(result.exit_status, 1);
    // The tree must hold exactly these names, so a refused entry may create no file or folder of
    // its own anywhere under the test folder.
    EXPECT_EQ(list_tree(folder.path()),
              (std::vector<std::string>{"pack01.pkg", "pack01/", "pack01/bad.dat", "pack01/good1.txt",
                                        "pack01/good3.txt"}));
    EXPECT_EQ(extracted("pack01/bad.dat"), bytes_of("precious"));
    EXPECT_EQ(extracted("pack01/good3.txt"), bytes_of("three"));
}

// XOR with 0xFF flips every bit of the last byte, so the stored checksum always differs from the
// real one. The data must not be empty.
Bytes corrupted(Bytes data)
{
    data[data.size() - 1] ^= 0xFF;  // the Adler-32 checksum
    return data;
}

// None of these rows prints a progress line: the record can't be decoded, so the program never
// learns the entry's name.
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
                             // A valid record padded with a 261-byte tail compresses correctly but
                             // inflates past the 1308-byte room the program allows.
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
                             // A stored block holds its bytes as they are, so its raw length must
                             // equal its stored length; declaring 10 over three bytes is the
                             // mismatch.
                             return Entry{"bad.dat", {[] {
                                              Block b = Block::stored(bytes_of("abc"));
                                              b.raw_length = 10;
                                              return b;
                                          }()}};
                         },
                         "stored block 1 at offset @ declares 10 raw bytes but holds 3", true},
        DamagedEntryCase{"BlocksBeyondTheEnd",
                         [] {
                             // 0xFFFFFF00 is 4294967040, the offset the expected line prints; the
                             // record itself is intact, so the name is printed first.
                             Entry entry = text_entry("bad.dat", "x");
                             entry.data_offset = 0xFFFFFF00u;
                             return entry;
                         },
                         "block 1 header at offset 4294967040 lies beyond the end of the package", true},
        DamagedEntryCase{"SecondBlockTruncated",
                         [] {
                             // With two blocks declared the walk still fails at the first header,
                             // so the message matches the single-block row.
                             Entry entry = text_entry("bad.dat", "x");
                             entry.block_count = 2;
                             entry.data_offset = 0xFFFFFF00u;
                             return entry;
                         },
                         "block 1 header at offset 4294967040 lies beyond the end of the package", true}),
    [](const auto& case_info) { return std::string(case_info.param.label); });

// Names are checked with both backslash and slash as separators, and one- and two-level climbs are
// tried.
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

// Runs the program directly with its two streams merged, so the expected text checks the order of
// lines as well as their wording.
TEST_F(UnpackerTest, ErrorLinesFollowTheProgressLinesTheyConcern)
{
    Package package;
    package.entries.push_back(text_entry("one.txt", "one"));
    package.entries.push_back(named("..\\two.txt"));
    package.entries.push_back(text_entry("three.txt", "three"));
    folder.write("pack01.pkg", package.build());
    // Streams::merged writes stdout and stderr into result.out, so each error line must sit
    // between its own progress line and the next one.
    ProgramRun result = run_program(VONDREL_PROGRAM, "Vondrel", {"-d", "pack01.pkg"}, folder.path(), Streams::merged);
    EXPECT_EQ(result.out, "Unpacking file 1/3: one.txt\n"
                          "Unpacking file 2/3: ..\\two.txt\n"
                          "Vondrel: pack01.pkg: entry 2/3 \"..\\two.txt\": unsafe name: the name climbs out of the "
                          "output folder\n"
                          "Unpacking file 3/3: three.txt\n"
                          "Vondrel: pack01.pkg: unpack incomplete: 2 of 3 files extracted\n");
    EXPECT_EQ(result.exit_status, 1);
}

// Entry 1 creates the folder maps before entry 2 wants a file of that name. Entry 3 creates the
// file b.txt before entry 4 needs it as a folder. In each pair the later entry is refused and the
// earlier one's file stays.
TEST_F(UnpackerTest, FileAndFolderOfTheSameNameRefuseTheLaterEntry)
{
    Package package;
    package.entries.push_back(text_entry("maps\\a.txt", "in a folder"));
    package.entries.push_back(text_entry("maps", "a file where the folder is"));
    package.entries.push_back(text_entry("b.txt", "a file"));
    package.entries.push_back(text_entry("b.txt\\c.txt", "below a file"));
    ProgramRun result = unpack(package);
    // The path in the message is built with the native separator, because the program prints its
    // own output path there.
    EXPECT_EQ(result.err, "Vondrel: pack01.pkg: entry 2/4 \"maps\": a folder stands where a file is to be written: "
                          "\"pack01" + std::string(1, kSeparator) + "maps\"\n"
                          "Vondrel: pack01.pkg: entry 4/4 \"b.txt\\c.txt\": a file stands where a folder is needed: "
                          "\"pack01" + std::string(1, kSeparator) + "b.txt\"\n"
                          "Vondrel: pack01.pkg: unpack incomplete: 2 of 4 files extracted\n");
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(extracted("pack01/maps/a.txt"), bytes_of("in a folder"));
    EXPECT_EQ(extracted("pack01/b.txt"), bytes_of("a file"));
}

// The first block, 3000 stored bytes, extracts fine before the second fails its checksum. Nothing
// may remain under pack01, so the bytes already written for the new file must not be left behind.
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
// Shared expected text for every row refused for a character the file system rejects, control
// characters included.
const std::string kForbiddenCharacter =
    "unsafe name: the name holds a character that Windows does not allow in names (< > \" | ? * or a control "
    "character)";

// Names that Windows would send to a device, to an alternate data stream or to another file, or
// that it refuses. The rows are ASCII, so they mean the same in every code page.
INSTANTIATE_TEST_SUITE_P(
    WindowsNames, DamagedEntry,
    ::testing::Values(
        DamagedEntryCase{"Device", [] { return named("con"); }, "unsafe name: the name is a reserved device name on Windows", true},
        DamagedEntryCase{"DeviceWithExtension", [] { return named("maps\\Lpt3.txt"); },
                         "unsafe name: the name is a reserved device name on Windows", true},
        DamagedEntryCase{"DeviceAsFolder", [] { return named("AUX\\a.txt"); },
                         "unsafe name: the name is a reserved device name on Windows", true},
        // CONIN$ and CONOUT$ open the console, COM0 and LPT0 are ports, CLOCK$ is reserved.
        DamagedEntryCase{"ConsoleInput", [] { return named("CONIN$"); }, "unsafe name: the name is a reserved device name on Windows",
                         true},
        DamagedEntryCase{"ConsoleOutputWithExtension", [] { return named("maps\\conout$.txt"); },
                         "unsafe name: the name is a reserved device name on Windows", true},
        DamagedEntryCase{"Clock", [] { return named("Clock$\\a.txt"); }, "unsafe name: the name is a reserved device name on Windows",
                         true},
        DamagedEntryCase{"PortZero", [] { return named("COM0.txt"); }, "unsafe name: the name is a reserved device name on Windows",
                         true},
        DamagedEntryCase{"PrinterPortZero", [] { return named("lpt0 .dat"); },
                         "unsafe name: the name is a reserved device name on Windows", true},
        DamagedEntryCase{"DataStream", [] { return named("a.txt:hidden"); },
                         "unsafe name: the name holds a colon, which Windows reads as a drive or a data stream", true},
        DamagedEntryCase{"TrailingDot", [] { return named("maps.\\a.txt"); },
                         "unsafe name: a level of the name ends in a dot or a space, which Windows drops", true},
        DamagedEntryCase{"TrailingSpace", [] { return named("a.txt "); },
                         "unsafe name: a level of the name ends in a dot or a space, which Windows drops", true},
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

// Each name comes close to a device name without being one: a longer stem, a number past the
// device range, or a stem without its "$". Exit status 0 means all seven were written.
TEST_F(UnpackerTest, NamesThatOnlyLookLikeDevicesAreWritten)
{
    Package package;
    // The content is the name itself, so a file that does come out can be matched to its entry.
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

// An empty package is enough here: the output folder is checked before any entry, so no progress
// line appears and the file named pack01 keeps its bytes.
TEST_F(UnpackerTest, OutputFolderThatIsAFileIsRefused)
{
    folder.write("pack01", bytes_of("a file"));
    ProgramRun result = unpack(Package{});
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "Vondrel: pack01.pkg: a file stands where the output folder is needed: \"pack01\"\n");
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(extracted("pack01"), bytes_of("a file"));
}

// One row of the table-damage cases: `make` returns raw package bytes, so rows can cut or corrupt
// the package beyond what Package::build allows.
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
    // Reads four bytes at `at` as a little-endian unsigned 32-bit value; the caller must stay
    // within the package's size.
    auto le32 = [&](size_t at) {
        return size_t{package[at]} | size_t{package[at + 1]} << 8 | size_t{package[at + 2]} << 16 |
               size_t{package[at + 3]} << 24;
    };
    // The first entry starts 12 bytes after the offset stored at byte 20. Each entry then opens
    // with a 4-byte length, so the second starts 4 plus that length further on.
    size_t first_entry = le32(20) + 12;
    return first_entry + 4 + le32(first_entry);
}

class BrokenTable : public UnpackerTest, public ::testing::WithParamInterface<BrokenTableCase> {};

// The walk stops at the first table fault, so each row expects a fixed stdout and one error text,
// after "@" and "#" are filled in from the package built.
TEST_P(BrokenTable, StopsTheWalkWithOneLine)
{
    const BrokenTableCase& c = GetParam();
    Bytes package = c.make();
    folder.write("pack01.pkg", package);
    // Only the first "@" and the first "#" are replaced, and rows that use neither keep their
    // text.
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

// Two small text entries, a base that each table row then damages in one field.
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
                            // A table offset of 1000000 lies far past a package of two short
                            // files, so the header is read but the table is not, and no entry line
                            // is printed.
                            Package package = two_files();
                            package.table_offset = 1000000;
                            return package.build();
                        },
                        "",
                        "Vondrel: pack01.pkg: the file table at offset 1000000 lies beyond the end of the package\n"},
        BrokenTableCase{"MoreEntriesDeclaredThanPresent",
                        [] {
                            // 0xFFFFFFFF entries are declared but two are present. Both are
                            // extracted, and then entry 3 finds the table ends at the package's
                            // size, which "#" stands for.
                            Package package = two_files();
                            package.file_count = 0xFFFFFFFFu;
                            return package.build();
                        },
                        "Unpacking file 1/4294967295: one.txt\nUnpacking file 2/4294967295: two.txt\n",
                        "Vondrel: pack01.pkg: entry 3/4294967295: the file table ends at offset #, before this "
                        "entry\nVondrel: pack01.pkg: unpack incomplete: 2 of 4294967295 files extracted\n"},
        BrokenTableCase{"RecordLengthOverLimit",
                        [] {
                            // 1048577 is one byte over the 1048576 limit, so the second record is
                            // refused before any of it is read.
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
                            // Dropping the last five bytes cuts into the second entry's record, as
                            // the expected line shows, so the first entry is still extracted.
                            Bytes bytes = two_files().build();
                            bytes.resize(bytes.size() - 5);
                            return bytes;
                        },
                        "Unpacking file 1/2: one.txt\n",
                        "Vondrel: pack01.pkg: entry 2/2: the entry record at offset @ (31 bytes) lies beyond the "
                        "end of the package\nVondrel: pack01.pkg: unpack incomplete: 1 of 2 files extracted\n"}),
    [](const auto& case_info) { return std::string(case_info.param.label); });

// Entries that share their data. A package of a few kilobytes can point many entries at the same
// blocks of zeros; each entry then inflates them again. The walk names every entry whose blocks
// overlap an earlier one's, and x, t and -d stop, with the files written so far whole, once the
// content passes what a package without shared data can hold: 1032 times its size.
struct SharingCase {
    // One row of the shared-data tests: `make` builds the package, `contents` gives each file's
    // full bytes in table order, and `shares` gives the sharer pairs the program is expected to
    // name.
    const char* label;
    std::function<Package()> make;
    // What each entry's file holds once extracted without the bound, in table order.
    std::function<std::vector<Bytes>()> contents;
    // For each entry that shares, "J>K": entry J's blocks overlap entry K's (numbers from 1).
    std::vector<std::string> shares;
    // Whether the content of all entries is larger than 1032 times the package size, which decides
    // the exit statuses and stop lines every test expects.
    bool passes_bound;
};

void PrintTo(const SharingCase& c, std::ostream* out) { *out << c.label; }

// Offset of the first block in a built package, used both by block_at and by rows that point an
// entry straight at it.
constexpr uint32_t kFirstBlockAt = 24;

// Where the first entry's block `k` starts, its blocks placed right after the header.
uint32_t block_at(const Entry& first, size_t k)
{
    // Example: for blocks of data sizes s0 and s1, block 2 starts at 24 + (20 + s0) + (20 + s1).
    uint32_t at = kFirstBlockAt;
    for (size_t i = 0; i < k; ++i)
        at += static_cast<uint32_t>(20 + first.blocks[i].data.size());
    return at;
}

// An entry with no blocks of its own: its table record points at blocks already stored, and it
// reads them up to the one whose index is `block_count` - 1.
Entry pointing_at(const std::string& name, uint32_t data_offset, uint32_t block_count)
{
    // The entry carries no blocks, so Package::build writes none for it and only its record points
    // into the first entry's data.
    Entry entry{name, {}};
    entry.data_offset = data_offset;
    entry.block_count = block_count;
    return entry;
}

// Blocks of zeros compress to very little, so a package of a few such blocks is small while its
// content is large.
Entry zero_blocks(const std::string& name, size_t count, size_t block_size)
{
    std::vector<Block> blocks;
    for (size_t i = 0; i < count; ++i)
        blocks.push_back(Block::compressed(Bytes(block_size, 0)));
    return Entry{name, blocks};
}

// The first entry, then `sharers` entries each reading its blocks from block `first_shared(i)`.
Package sharing_package(const Entry& first, size_t sharers, const std::function<size_t(size_t)>& first_shared)
{
    // The first entry's block_count is passed to every sharer, whichever block it starts at. Since
    // it counts up to an index, a sharer from block 2 of 4 reads blocks 2 and 3.
    Package package;
    package.entries.push_back(first);
    auto count = static_cast<uint32_t>(first.blocks.size());
    for (size_t i = 0; i < sharers; ++i)
        package.entries.push_back(
            pointing_at("share" + std::to_string(i + 1) + ".bin", block_at(first, first_shared(i)), count));
    return package;
}

std::vector<Bytes> sharing_contents(size_t sharers, size_t blocks, size_t block_size,
                                    const std::function<size_t(size_t)>& first_shared)
{
    // The first entry holds all its blocks; a sharer starting at block s holds the rest. In the
    // Chain row, sharer 1 starts at block 1 and holds 7 × 128 KiB, and sharer 7 holds one block.
    std::vector<Bytes> contents{Bytes(blocks * block_size, 0)};
    for (size_t i = 0; i < sharers; ++i)
        contents.push_back(Bytes((blocks - first_shared(i)) * block_size, 0));
    return contents;
}

// Every sharer reads from block 0, so each one's content equals the first entry's.
const std::function<size_t(size_t)> kFromTheStart = [](size_t) { return size_t{0}; };
// Every sharer starts at block 2; with four blocks of 256 KiB each one's file is 512 KiB.
const std::function<size_t(size_t)> kFromTheMiddle = [](size_t) { return size_t{2}; };
// Each sharer starts a block further in: inside the one before it.
const std::function<size_t(size_t)> kEachInsideThePrevious = [](size_t i) { return i + 1; };

// Extracted files are looked up under the entry's name as it stands, so the names in these rows
// are plain file names without folders.
std::string file_name_of(const Package& package, size_t entry)
{
    return package.entries[entry].name;
}

// Each test builds its case's package once in SetUp, writes it as pack01.pkg, and keeps its bytes
// to size the bound.
class SharedData : public UnpackerTest, public ::testing::WithParamInterface<SharingCase> {
protected:
    Package package;
    Bytes bytes;
    std::vector<Bytes> contents;

    // `make` and `contents` run once per test, so the package, its bytes and the expected contents
    // stay in step for every check.
    void SetUp() override
    {
        package = GetParam().make();
        bytes = package.build();
        contents = GetParam().contents();
        folder.write("pack01.pkg", bytes);
    }

    // Builds the label as the program prints it, with a 1-based index and the table's entry count,
    // e.g. "entry 3/4 \"share2.bin\"".
    std::string entry_label(size_t index) const
    {
        return "entry " + std::to_string(index + 1) + "/" + std::to_string(package.entries.size()) + " \"" +
               package.entries[index].name + "\"";
    }

    // The lines naming the entries that share, as x and t print them.
    std::vector<std::string> expected_share_lines() const
    {
        std::vector<std::string> lines;
        // Each pair "J>K" is split at ">" and turned into 0-based indices: "3>1" gives entry 2 and
        // earlier entry 0.
        for (const std::string& pair : GetParam().shares) {
            size_t entry = std::stoul(pair.substr(0, pair.find('>'))) - 1;
            size_t earlier = std::stoul(pair.substr(pair.find('>') + 1)) - 1;
            lines.push_back("Vondrel: pack01.pkg: " + entry_label(entry) + ": its blocks overlap those of " +
                            entry_label(earlier) + " (the two share data)");
        }
        return lines;
    }

    // Splits on newlines and keeps the lines holding `part`, in order, so tests can compare the
    // sharing lines or count the stop lines.
    static std::vector<std::string> lines_with(const std::string& text, const std::string& part)
    {
        std::vector<std::string> found;
        std::istringstream lines(text);
        for (std::string line; std::getline(lines, line);)
            if (line.find(part) != std::string::npos)
                found.push_back(line);
        return found;
    }

    // Example: a package of 1000 bytes allows 1,032,000 bytes of content; the widening to 64 bits
    // keeps the product from overflowing.
    uint64_t bound() const { return 1032 * uint64_t{bytes.size()}; }

    // Every file in `root` is an entry's whole content, and together they stay within the bound;
    // returns how many there are.
    size_t check_whole_files_within_bound(const std::string& root)
    {
        // Entries without a file are skipped, so the count and the total cover only what was
        // written.
        uint64_t written = 0;
        size_t files = 0;
        for (size_t i = 0; i < package.entries.size(); ++i) {
            fs::path file = folder / root / file_name_of(package, i);
            if (!fs::exists(file))
                continue;
            Bytes got = read_file(file);
            // A written file shorter than its content means an entry was cut off; each file
            // present must be whole.
            EXPECT_EQ(got.size(), contents[i].size()) << file_name_of(package, i) << " is not whole";
            written += got.size();
            ++files;
        }
        EXPECT_LE(written, bound());
        return files;
    }
};

TEST_P(SharedData, ExtractionNamesTheSharersAndStopsPastTheBound)
{
    // Extraction of x, run quietly with two jobs; the stop and sharing lines come on stderr.
    ProgramRun result = run({"x", "pack01.pkg", "-q", "-j", "2"});
    // A case under the bound must extract every entry whole, exit 0 and name exactly the expected
    // sharers.
    if (!GetParam().passes_bound) {
        EXPECT_EQ(result.exit_status, 0) << result.err;
        EXPECT_EQ(lines_with(result.err, "share data"), expected_share_lines());
        EXPECT_EQ(check_whole_files_within_bound("pack01"), package.entries.size());
        return;
    }
    // A stopped extraction exits with 2, and exactly one line names where the walk stopped and the
    // bound it passed.
    EXPECT_EQ(result.exit_status, 2) << result.err;
    std::vector<std::string> stops = lines_with(result.err, ": stopped here");
    ASSERT_EQ(stops.size(), 1u) << result.err;
    EXPECT_NE(stops[0].find("the content would pass " + std::to_string(bound()) +
                            " bytes, 1032 times the package's size, which a package reaches only when its entries "
                            "share their data"),
              std::string::npos)
        << stops[0];
    // Fewer files than entries must exist. The loop below checks that the files from `files`
    // onwards are absent, which holds only if extraction writes entries in table order.
    size_t files = check_whole_files_within_bound("pack01");
    EXPECT_LT(files, package.entries.size());
    // The entry that was stopped left no file, and none after it was begun.
    for (size_t i = files; i < package.entries.size(); ++i)
        EXPECT_FALSE(fs::exists(folder / "pack01" / file_name_of(package, i))) << file_name_of(package, i);
    // The summary uses "1 file" for one and "files" otherwise, and points to the option that turns
    // the bound off.
    EXPECT_NE(result.err.find("pack01.pkg: extraction stopped: " + std::to_string(files) +
                              (files == 1 ? " file" : " files") +
                              " extracted; for a package you trust, give --no-size-bound"),
              std::string::npos)
        << result.err;
}

// The test command writes nothing, so the files counted at the end come from the -d run in pack01.
TEST_P(SharedData, TestAndUnpackFormStopPastTheBound)
{
    ProgramRun tested = run({"t", "pack01.pkg", "-q"});
    ProgramRun unpacked = run({"-d", "pack01.pkg"});
    // -d keeps its own statuses: 1 for every failure it reports, a stopped walk among them.
    EXPECT_EQ(tested.exit_status, GetParam().passes_bound ? 2 : 0) << tested.err;
    // For -d a stop is one more failure and gives status 1, while t gives 2 as x does.
    EXPECT_EQ(unpacked.exit_status, GetParam().passes_bound ? 1 : 0) << unpacked.err;
    size_t expected_stops = GetParam().passes_bound ? 1 : 0;
    EXPECT_EQ(lines_with(tested.err, ": stopped here").size(), expected_stops) << tested.err;
    EXPECT_EQ(lines_with(unpacked.err, ": stopped here").size(), expected_stops) << unpacked.err;
    // -d reports no sharing: it prints what it always printed, for a package under the bound.
    EXPECT_EQ(lines_with(unpacked.err, "share data"), std::vector<std::string>{});
    size_t files = check_whole_files_within_bound("pack01");
    // Every file is whole exactly when the case stays under the bound; past it, -d must have
    // stopped short.
    EXPECT_EQ(files == package.entries.size(), !GetParam().passes_bound);
}

TEST_P(SharedData, TrustedPackageIsExtractedWhole)
{
    // With the bound turned off and output sent to the folder "all", every entry must come out
    // with its full content, and the sharers are still named.
    ProgramRun result = run({"x", "pack01.pkg", "-q", "--no-size-bound", "-o", "all"});
    EXPECT_EQ(result.exit_status, 0) << result.err;
    EXPECT_EQ(lines_with(result.err, "share data"), expected_share_lines());
    for (size_t i = 0; i < package.entries.size(); ++i)
        EXPECT_EQ(read_file(folder / "all" / file_name_of(package, i)), contents[i]) << file_name_of(package, i);
}

TEST_P(SharedData, ListingNamesTheEarlierEntry)
{
    // The JSON listing must be valid, since parse throws on anything else and the test then fails.
    ProgramRun result = run({"l", "pack01.pkg", "--json"});
    ASSERT_EQ(result.exit_status, 0) << result.err;
    nlohmann::json listing = nlohmann::json::parse(result.out);
    std::vector<std::string> shares;
    // Entries that share nothing carry null in shares_data_with. The others are turned into "J>K"
    // strings in listing order, to match `shares` exactly.
    for (const nlohmann::json& item : listing["entries"])
        if (!item["shares_data_with"].is_null())
            shares.push_back(std::to_string(item["index"].get<int>()) + ">" +
                             std::to_string(item["shares_data_with"].get<int>()));
    EXPECT_EQ(shares, GetParam().shares);
}

INSTANTIATE_TEST_SUITE_P(
    Bombs, SharedData,
    ::testing::Values(
        // Four entries read one block of a mebibyte of zeros, stored in about a kilobyte.
        SharingCase{"SharedData", [] { return sharing_package(zero_blocks("base.bin", 1, 1u << 20), 3, kFromTheStart); },
                    [] { return sharing_contents(3, 1, 1u << 20, kFromTheStart); },
                    {"2>1", "3>1", "4>1"}, true},
        // Entries reading from the middle of another entry's blocks.
        SharingCase{"NestedSharing",
                    [] { return sharing_package(zero_blocks("outer.bin", 4, 256u << 10), 6, kFromTheMiddle); },
                    [] { return sharing_contents(6, 4, 256u << 10, kFromTheMiddle); },
                    {"2>1", "3>1", "4>1", "5>1", "6>1", "7>1"}, true},
        // Each entry inside the one before it; each is named with the first it shares with.
        SharingCase{"Chain",
                    [] { return sharing_package(zero_blocks("chain.bin", 8, 128u << 10), 7, kEachInsideThePrevious); },
                    [] { return sharing_contents(7, 8, 128u << 10, kEachInsideThePrevious); },
                    {"2>1", "3>1", "4>1", "5>1", "6>1", "7>1", "8>1"}, true},
        // Twenty entries read one run of 200 blocks that hold nothing: no content at all, but
        // each block read takes time, so the reads count against the bound too.
        SharingCase{"EmptyBlocksReadAgainAndAgain",
                    [] {
                        // Two hundred empty stored blocks read by twenty sharers: the content is
                        // empty, yet the row expects the bound to be passed, so block reads count
                        // towards it.
                        return sharing_package(Entry{"empty.bin", std::vector<Block>(200, Block::stored(Bytes{}))},
                                               20, kFromTheStart);
                    },
                    [] { return std::vector<Bytes>(21); },
                    [] {
                        // Builds "2>1" up to "21>1", one pair for each of the twenty sharers, all
                        // pointing at the first entry.
                        std::vector<std::string> shares;
                        for (int entry = 2; entry <= 21; ++entry)
                            shares.push_back(std::to_string(entry) + ">1");
                        return shares;
                    }(),
                    true},
        // A packer that stored identical content once: named, but well within the bound.
        SharingCase{"IdenticalContentStoredOnce",
                    [] {
                        // c.txt points at kFirstBlockAt with block_count 1, so it reads just
                        // a.txt's one block; its content equals a.txt's and it is named as sharing
                        // with entry 1.
                        Package package;
                        package.entries.push_back(text_entry("a.txt", "the same words"));
                        package.entries.push_back(text_entry("b.txt", "other words"));
                        package.entries.push_back(pointing_at("c.txt", kFirstBlockAt, 1));
                        return package;
                    },
                    [] {
                        // Well under the bound, so every file, c.txt included, must be written
                        // whole and the program must exit 0.
                        return std::vector<Bytes>{bytes_of("the same words"), bytes_of("other words"),
                                                  bytes_of("the same words")};
                    },
                    {"3>1"}, false}),
    [](const auto& case_info) { return std::string(case_info.param.label); });

}  // namespace
}  // namespace testing_support
