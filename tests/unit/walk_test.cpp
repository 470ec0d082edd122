// The walk through its seams: what each sink receives and what the observer is told, including a
// package that cannot be read told apart from one that is too short.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "package_writer.h"
#include "walk_transcript.h"
#include "extract/package_walk.h"

namespace vondrel {
namespace {

using pkgwriter::Block;
using pkgwriter::Bytes;
using pkgwriter::bytes_of;
using pkgwriter::Entry;
using pkgwriter::Package;

// Collects what a content sink is handed.
class CollectingSink final : public EntrySink {
public:
    // One string per begin call, in call order. Each is the file name, "=", then every byte
    // written to that file, with " (abandoned)" added if the walk abandons it.
    std::vector<std::string> files;

    OutputStatus begin(size_t, const EntryPath& path) override
    {
        // Only the path's last level is used, so "a\\three.txt" is collected as "three.txt=".
        files.push_back(std::string(path.file_name()) + "=");
        return OutputStatus::success();
    }
    OutputStatus write(size_t, const uint8_t* data, size_t size) override
    {
        // Appends to the string that begin pushed last, so write relies on begin having come first
        // for the same file.
        files.back().append(reinterpret_cast<const char*>(data), size);
        return OutputStatus::success();
    }
    OutputStatus finish(size_t) override { return OutputStatus::success(); }
    void abandon(size_t) override { files.back() += " (abandoned)"; }
};

// A package on a disk with a bad stretch: every read that touches [bad_from, bad_to) fails.
class BadSectorPackage final : public PackageSource {
public:
    BadSectorPackage(const Bytes& bytes, uint64_t bad_from, uint64_t bad_to)
        : memory_(bytes.data(), bytes.size()), bad_from_(bad_from), bad_to_(bad_to)
    {
    }
    // Fails any read whose range [offset, offset + size) overlaps [bad_from_, bad_to_). With the
    // stretch [10, 11), a 24-byte read at 0 fails because 0 < 11 and 10 < 24. A read starting at
    // 11 goes through to memory.
    bool read_up_to(uint64_t offset, uint8_t* into, size_t size, size_t& got) override
    {
        // Set before the failing return, so a failed read reports no bytes.
        got = 0;
        if (offset < bad_to_ && bad_from_ < offset + size)
            return false;
        return memory_.read_up_to(offset, into, size, got);
    }
    // This text follows "cannot be read:" in the walk's messages, as the expected lines show.
    const char* read_failure() const override { return "injected read error"; }

private:
    MemoryPackage memory_;
    uint64_t bad_from_;
    uint64_t bad_to_;
};

// Two files: a large stored one, then a small compressed one whose blocks lie far enough
// behind the first that reading the first never touches them.
Package two_file_package()
{
    // 40000 bytes in a varying pattern, kept as one stored block, so the first file's data alone
    // takes 40000 bytes of the package.
    Bytes large(40000);
    for (size_t i = 0; i < large.size(); ++i)
        large[i] = static_cast<uint8_t>(i * 131 + i / 7);
    Package package;
    package.entries.push_back(Entry{"large.bin", {Block::stored(large)}});
    package.entries.push_back(Entry{"small.txt", {Block::compressed(bytes_of("small"))}});
    return package;
}

// The walk reports the first file at offset 24 and its stored data as 40000 bytes. This sum is the
// offset the expected lines give for the second file's block header, and the SecondFileUnreadable
// case makes a one-byte bad stretch there.
constexpr uint64_t kSecondFileAt = 24 + 20 + 40000;

// Runs one walk with freshly reserved work buffers and a transcript observer, and returns the
// observer's lines. With reads_block_data false the walk is a listing that takes sizes from the
// block headers.
std::vector<std::string> walk(PackageSource& package, EntrySink& sink, bool reads_block_data = true)
{
    std::unique_ptr<WorkBuffers> buffers = WorkBuffers::reserve();
    testing_support::WalkTranscript observer;
    WalkSettings settings;
    settings.output_folder = "out";
    settings.reads_block_data = reads_block_data;
    walk_package(package, *buffers, settings, sink, observer);
    return observer.lines;
}

TEST(Walk, DiscardingSinkReadsEverythingAndReportsEachFile)
{
    Bytes bytes = two_file_package().build();
    MemoryPackage package(bytes.data(), bytes.size());
    DiscardingSink sink;
    // The 40005 bytes in the ended line are 40000 + 5, the sizes of both files. The stored size of
    // the small file is taken from the same Block the package was built from.
    EXPECT_EQ(walk(package, sink), (std::vector<std::string>{
                                       "started 1/2 large.bin",
                                       "done 1/2 large.bin size 40000 stored 40000 blocks 1 compressed 0 at 24",
                                       "started 2/2 small.txt",
                                       "done 2/2 small.txt size 5 stored " +
                                           std::to_string(Block::compressed(bytes_of("small")).data.size()) +
                                           " blocks 1 compressed 1 at " + std::to_string(kSecondFileAt),
                                       "ended: 2 selected, 2 done, 0 kept, 40005 bytes"}));
}

TEST(Walk, ContentSinkReceivesEachFileWhole)
{
    Package package_description;
    package_description.entries.push_back(
        Entry{"a\\three.txt", {Block::compressed(bytes_of("one ")), Block::stored(bytes_of("two ")),
                               Block::compressed(bytes_of("three"))}});
    package_description.entries.push_back(Entry{"empty.txt", {}});
    Bytes bytes = package_description.build();
    MemoryPackage package(bytes.data(), bytes.size());
    CollectingSink sink;
    // The empty entry gets a begin and no write, so its string stays "empty.txt=".
    walk(package, sink);
    EXPECT_EQ(sink.files, (std::vector<std::string>{"three.txt=one two three", "empty.txt="}));
}

TEST(Walk, AListingTakesSizesFromTheBlockHeaders)
{
    Package package_description;
    Block short_block = Block::compressed(bytes_of("abc"));
    short_block.raw_length = 10;  // declared, not inflated: a listing shows what the header says
    package_description.entries.push_back(Entry{"a.txt", {short_block, Block::stored(bytes_of("de"))}});
    Bytes bytes = package_description.build();
    MemoryPackage package(bytes.data(), bytes.size());
    DiscardingSink sink;
    std::vector<std::string> lines = walk(package, sink, false);
    // Three lines: started, done and ended.
    ASSERT_EQ(lines.size(), 3u);
    // Size 12 is the declared 10 of the compressed block plus the 2 of the stored block. The
    // stored figure is the compressed data's real length plus 2.
    EXPECT_EQ(lines[1], "done 1/1 a.txt size 12 stored " + std::to_string(short_block.data.size() + 2) +
                            " blocks 2 compressed 1 at 24");
}

TEST(Walk, WrongVersionIsReportedAndEndsTheWalk)
{
    Package package_description = two_file_package();
    package_description.version = 3;
    Bytes bytes = package_description.build();
    MemoryPackage package(bytes.data(), bytes.size());
    DiscardingSink sink;
    // A wrong version yields this one line only: no file is started and there is no ended line.
    EXPECT_EQ(walk(package, sink), std::vector<std::string>{"version 3"});
}

struct ReadFailureCase {
    const char* label;
    uint64_t bad_from;  // the first byte that cannot be read (where the package ends when `cut`)
    uint64_t bad_to;    // the first byte that can be read again
    bool cut;
    std::vector<std::string> expected;
};

// Lets googletest print a case by its label instead of by its bytes.
void PrintTo(const ReadFailureCase& c, std::ostream* out) { *out << c.label; }

class ReadFailure : public ::testing::TestWithParam<ReadFailureCase> {};

TEST_P(ReadFailure, IsToldApartFromAShortPackage)
{
    const ReadFailureCase& c = GetParam();
    Bytes bytes = two_file_package().build();
    // With cut, the package is truncated at bad_from and no stretch fails, because a bad_from of
    // UINT64_MAX never lies below a read's end. Without cut, the whole package is kept and
    // [bad_from, bad_to) fails. HeaderShort therefore keeps 10 bytes, all of them readable.
    Bytes kept(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(c.cut ? c.bad_from : bytes.size()));
    BadSectorPackage package(kept, c.cut ? UINT64_MAX : c.bad_from, c.bad_to);
    DiscardingSink sink;
    EXPECT_EQ(walk(package, sink), c.expected);
}

// The name generator turns each label into the test's name. In SecondFileUnreadable only the
// second file's first byte is bad. The first file completes, so the ended line counts one done and
// 40000 bytes.
INSTANTIATE_TEST_SUITE_P(
    Walk, ReadFailure,
    ::testing::Values(
        ReadFailureCase{"HeaderUnreadable", 0, 1, false, {"package: the package header cannot be read: injected read error"}},
        ReadFailureCase{"HeaderShort", 10, 0, true, {"package: the package is too short to hold a header"}},
        ReadFailureCase{"SecondFileUnreadable",
                        kSecondFileAt,
                        kSecondFileAt + 1,
                        false,
                        {"started 1/2 large.bin",
                         "done 1/2 large.bin size 40000 stored 40000 blocks 1 compressed 0 at 24",
                         "started 2/2 small.txt",
                         "failed 2/2 small.txt: block 1 header at offset " + std::to_string(kSecondFileAt) +
                             " cannot be read: injected read error",
                         "ended: 2 selected, 1 done, 0 kept, 40000 bytes"}}),
    [](const auto& case_info) { return std::string(case_info.param.label); });

// The table lies after the data: a bad stretch there, or the end, comes before any entry is read.
TEST(Walk, UnreadableTableIsToldApartFromAMissingOne)
{
    Bytes bytes = two_file_package().build();
    // Reads the little-endian 32-bit value at header bytes 20 to 23. The expected messages give
    // this value as the offset of the file table.
    uint32_t table_at = static_cast<uint32_t>(bytes[20] | bytes[21] << 8 | bytes[22] << 16 | bytes[23] << 24);
    // Bad from the table to the end of the range, so all data before the table reads and only the
    // table fails.
    BadSectorPackage unreadable(bytes, table_at, UINT64_MAX);
    DiscardingSink sink;
    EXPECT_EQ(walk(unreadable, sink),
              std::vector<std::string>{"package: the file table at offset " + std::to_string(table_at) +
                                       " cannot be read: injected read error"});
    // Cut exactly at the table, so the package ends where the table should start. The message
    // changes from a read failure to the table lying beyond the end.
    Bytes cut(bytes.begin(), bytes.begin() + table_at);
    MemoryPackage short_package(cut.data(), cut.size());
    EXPECT_EQ(walk(short_package, sink),
              std::vector<std::string>{"package: the file table at offset " + std::to_string(table_at) +
                                       " lies beyond the end of the package"});
}

}  // namespace
}  // namespace vondrel
