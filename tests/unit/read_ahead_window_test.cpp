// The read-ahead windows: right bytes, few reads, and an honest end.
#include <gtest/gtest.h>

#include <vector>

#include "format/package_format.h"
#include "format/read_ahead_window.h"

namespace vondrel {
namespace {

using Run = ReadAheadWindow::Run;

// A package of patterned bytes that counts the reads made of it.
class CountingPackage final : public PackageSource {
public:
    explicit CountingPackage(size_t size) : bytes_(size), memory_(nullptr, 0)
    {
        for (size_t i = 0; i < size; ++i)
            bytes_[i] = pattern(i);
        memory_ = MemoryPackage(bytes_.data(), bytes_.size());
    }
    static uint8_t pattern(uint64_t at) { return static_cast<uint8_t>(at * 7 + at / 251); }

    bool read_up_to(uint64_t offset, uint8_t* into, size_t size, size_t& got) override
    {
        ++reads;
        bytes_asked += size;
        if (fail_reads)
            return false;
        return memory_.read_up_to(offset, into, size, got);
    }

    int reads = 0;
    uint64_t bytes_asked = 0;
    bool fail_reads = false;

private:
    std::vector<uint8_t> bytes_;
    MemoryPackage memory_;
};

// The view holds the package's bytes at `offset`.
::testing::AssertionResult holds(const uint8_t* view, uint64_t offset, size_t size)
{
    if (view == nullptr)
        return ::testing::AssertionFailure() << "no view at " << offset;
    for (size_t i = 0; i < size; ++i)
        if (view[i] != CountingPackage::pattern(offset + i))
            return ::testing::AssertionFailure() << "wrong byte at " << offset + i;
    return ::testing::AssertionSuccess();
}

struct ReadAheadWindowTest : ::testing::Test {
    CountingPackage package{8u << 20};
    std::vector<uint8_t> buffer = std::vector<uint8_t>(kWorkBufferSize);
    ReadAheadWindow reader{package, buffer.data(), buffer.size()};
};

TEST_F(ReadAheadWindowTest, InterleavedTableAndBlocksEachComeFromFewReads)
{
    // Entries of a table far from the data, each followed by its file's small block, as the walk goes.
    uint64_t entry_at = 6u << 20, block_at = 24;
    for (int entry = 0; entry < 2000; ++entry) {
        ASSERT_TRUE(holds(reader.view(Run::table, entry_at, 4), entry_at, 4));
        ASSERT_TRUE(holds(reader.view(Run::table, entry_at + 4, 40), entry_at + 4, 40));
        entry_at += 44;
        ASSERT_TRUE(holds(reader.view(Run::blocks, block_at, kBlockHeaderSize), block_at, kBlockHeaderSize));
        ASSERT_TRUE(holds(reader.view(Run::blocks, block_at + 20, 3000), block_at + 20, 3000));
        block_at += 3020;
    }
    // 88 KB of table and 6 MB of blocks: a read per window's worth, not one per view.
    EXPECT_LT(package.reads, 20);
}

// A listing views the block headers alone and steps over the data between them; steps shorter
// than the read-ahead still make the reads grow, while a long jump starts small again.
TEST_F(ReadAheadWindowTest, HeadersAFewKilobytesApartComeManyToARead)
{
    struct Case {
        size_t gap;  // the data passed over after each header
        int headers;
        int most_reads;
        uint64_t most_bytes;
    };
    // Headers 6 KB apart: 12 MB read a window's worth at a time. Headers 200 KB apart: a small
    // read each, not a window's worth.
    for (const Case& test : {Case{6000, 2000, 40, 14u << 20}, Case{200000, 100, 100, 100 * 32768}}) {
        SCOPED_TRACE(test.gap);
        CountingPackage spread{test.headers * (test.gap + kBlockHeaderSize) + 64};
        std::vector<uint8_t> room(kWorkBufferSize);
        ReadAheadWindow headers(spread, room.data(), room.size());
        uint64_t at = 24;
        for (int header = 0; header < test.headers; ++header) {
            ASSERT_TRUE(holds(headers.view(Run::blocks, at, kBlockHeaderSize), at, kBlockHeaderSize));
            at += kBlockHeaderSize + test.gap;
        }
        EXPECT_LE(spread.reads, test.most_reads);
        EXPECT_LE(spread.bytes_asked, test.most_bytes);
    }
}

TEST_F(ReadAheadWindowTest, BlocksThatOutgrowTheirWindowAreReadWholeAndTheTableReadAgain)
{
    uint64_t table_at = 7u << 20;
    ASSERT_TRUE(holds(reader.view(Run::table, table_at, 100), table_at, 100));
    // A megabyte block fills the whole buffer, the table's window included.
    ASSERT_TRUE(holds(reader.view(Run::blocks, 1000, kWorkBufferSize), 1000, kWorkBufferSize));
    ASSERT_TRUE(holds(reader.view(Run::table, table_at + 100, 100), table_at + 100, 100));
    // The table's read took only the end of the buffer: the start of the big block is still held.
    int reads = package.reads;
    ASSERT_TRUE(holds(reader.view(Run::blocks, 1000, 5000), 1000, 5000));
    EXPECT_EQ(package.reads, reads);
    // And the part it overwrote is read again.
    uint64_t late = 1000 + kWorkBufferSize - 100;
    ASSERT_TRUE(holds(reader.view(Run::blocks, late, 100), late, 100));
}

TEST_F(ReadAheadWindowTest, JumpsAndGoingBackGiveTheRightBytes)
{
    const uint64_t offsets[] = {5000000, 100, 5000000 - 10, 3u << 20, 100 + 70000, 0, 8u * 1024 * 1024 - 64};
    for (uint64_t offset : offsets)
        ASSERT_TRUE(holds(reader.view(Run::blocks, offset, 64), offset, 64)) << offset;
    ASSERT_TRUE(holds(reader.view(Run::table, 0, 65536), 0, 65536));
    ASSERT_TRUE(holds(reader.view(Run::table, 65536 - 10, 300000), 65536 - 10, 300000));
}

TEST_F(ReadAheadWindowTest, TheEndOfThePackageAndFailedReadsGiveNoView)
{
    uint64_t end = 8u << 20;
    EXPECT_TRUE(holds(reader.view(Run::blocks, end - 20, 20), end - 20, 20));
    EXPECT_EQ(reader.view(Run::blocks, end - 20, 21), nullptr);
    EXPECT_EQ(reader.view(Run::table, end, 1), nullptr);
    EXPECT_EQ(reader.view(Run::table, end + 1000, 4), nullptr);
    EXPECT_NE(reader.view(Run::table, end, 0), nullptr);
    EXPECT_EQ(reader.view(Run::blocks, 0, kWorkBufferSize + 1), nullptr);

    package.fail_reads = true;
    EXPECT_EQ(reader.view(Run::blocks, 3u << 20, 20), nullptr);
    EXPECT_EQ(reader.view(Run::table, 5u << 20, 20), nullptr);
}

}  // namespace
}  // namespace vondrel
