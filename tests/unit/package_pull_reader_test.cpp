// The pull reader on whole and damaged packages: what each consumer can pull, what a fault
// stops (the package, the table, one entry's record or blocks), and that each way of reading a
// block checks what it reads and no more.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "extract/inflate_for_reading.h"
#include "format/package_pull_reader.h"
#include "package_writer.h"

namespace vondrel {
namespace {

using pkgwriter::Block;
using pkgwriter::Bytes;
using pkgwriter::bytes_of;
using pkgwriter::Entry;
using pkgwriter::Package;

const char* kind_name(ReadFault::Kind kind)
{
    switch (kind) {
    case ReadFault::Kind::none:
        return "none";
    case ReadFault::Kind::version_refused:
        return "version";
    case ReadFault::Kind::package:
        return "package";
    case ReadFault::Kind::table_breaks:
        return "table";
    case ReadFault::Kind::record:
        return "record";
    case ReadFault::Kind::block:
        return "block";
    }
    return "?";
}

std::string fault_line(const PackagePullReader& reader)
{
    const ReadFault& fault = reader.fault();
    return std::string(kind_name(fault.kind)) + (fault.header_taken ? " (header taken)" : "") + ": " +
           reader.fault_text();
}

// Everything a consumer that goes on wherever it may would pull, one line per item or fault.
std::vector<std::string> pull_everything(const Bytes& package, BlockRead read, InflateCall inflate)
{
    MemoryPackage source(package.data(), package.size());
    std::vector<uint8_t> buffer(kWorkBufferSize);
    std::vector<uint8_t> content(kWorkBufferSize);
    PackagePullReader reader(source, buffer.data(), content.data(), inflate);
    std::vector<std::string> lines;
    if (!reader.open()) {
        lines.push_back(fault_line(reader));
        return lines;
    }
    PulledEntry entry;
    for (;;) {
        if (!reader.next_entry(entry)) {
            if (!reader.faulted())
                break;
            lines.push_back(fault_line(reader));
            if (reader.fault().kind != ReadFault::Kind::record)
                break;
            continue;
        }
        lines.push_back("entry " + std::to_string(entry.number) + " " +
                        std::string(entry.fields.name, entry.fields.name_length));
        PulledBlock block;
        while (reader.next_block(block, read)) {
            std::string line = "block " + std::to_string(block.ordinal) + (block.last ? " last" : "");
            if (block.stored == nullptr)
                line += " no data";
            if (block.content != nullptr)
                line += " \"" + std::string(block.content, block.content + block.content_size) + "\"";
            lines.push_back(line);
        }
        if (reader.faulted())
            lines.push_back(fault_line(reader));
    }
    return lines;
}

Entry text_entry(const std::string& name, const std::string& text)
{
    return Entry{name, {Block::compressed(bytes_of(text))}};
}

Package two_files()
{
    Package package;
    package.entries = {text_entry("a.txt", "alpha"), text_entry("b.txt", "beta")};
    return package;
}

struct PullCase {
    const char* label;
    Package package;
    BlockRead read;
    std::vector<std::string> pulled;
    // Bytes cut off the built package's end.
    size_t cut = 0;
    InflateCall inflate = inflate_for_reading;
};

// An inflater that cannot work at all (out of memory): the reader passes its text on.
InflateEnd inflater_out_of_memory(const uint8_t*, size_t, uint8_t*, size_t, size_t& produced, const char*& why)
{
    produced = 0;
    why = "no memory left for the test's inflater";
    return InflateEnd::failed;
}

void PrintTo(const PullCase& c, std::ostream* out) { *out << c.label; }

std::vector<PullCase> pull_cases()
{
    std::vector<PullCase> cases;
    cases.push_back({"WholeContent", two_files(), BlockRead::content,
                     {"entry 1 a.txt", "block 1 last \"alpha\"", "entry 2 b.txt", "block 1 last \"beta\""}});
    cases.push_back({"WholeStored", two_files(), BlockRead::stored,
                     {"entry 1 a.txt", "block 1 last", "entry 2 b.txt", "block 1 last"}});
    cases.push_back({"WholeHeaders", two_files(), BlockRead::header,
                     {"entry 1 a.txt", "block 1 last no data", "entry 2 b.txt", "block 1 last no data"}});

    Package version = two_files();
    version.version = 7;
    cases.push_back({"VersionRefusedBeforeTheRestOfTheHeader", version, BlockRead::content,
                     {"version: the package version is 7; only versions 1 and 2 are read"}});
    cases.back().cut = version.build().size() - 20;

    Package damaged_record = two_files();
    damaged_record.entries[0].compressed_record = bytes_of("not zlib");
    cases.push_back({"InflaterFailureRefusesEachEntryWithItsText", two_files(), BlockRead::header,
                     {"record: entry 1/2: no memory left for the test's inflater",
                      "record: entry 2/2: no memory left for the test's inflater"}});
    cases.back().inflate = inflater_out_of_memory;

    cases.push_back({"DamagedRecordRefusesItsEntryAlone", damaged_record, BlockRead::content,
                     {"record: entry 1/2: the entry record is damaged compressed data", "entry 2 b.txt",
                      "block 1 last \"beta\""}});

    Package table_breaks = two_files();
    table_breaks.entries[0].declared_record_length = 0x200000;
    cases.push_back({"OversizedRecordBreaksTheTable", table_breaks, BlockRead::content,
                     {"table: entry 1/2: the file table is damaged: the entry record at offset 101 declares "
                      "2097152 bytes (at most 1048576)"}});

    Package counted_past_the_table = two_files();
    counted_past_the_table.file_count = 3;
    cases.push_back({"TableEndsBeforeTheCount", counted_past_the_table, BlockRead::header,
                     {"entry 1 a.txt", "block 1 last no data", "entry 2 b.txt", "block 1 last no data",
                      "table: entry 3/3: the file table ends at offset 171, before this entry"}});

    Package stored_mismatch;
    Block lying = Block::stored(bytes_of("gamma"));
    lying.raw_length = 9;
    stored_mismatch.entries = {Entry{"c.txt", {lying}}, text_entry("d.txt", "delta")};
    for (BlockRead read : {BlockRead::header, BlockRead::content})
        cases.push_back({read == BlockRead::header ? "StoredLengthsDifferEvenForAListing" : "StoredLengthsDiffer",
                         stored_mismatch, read,
                         {"entry 1 c.txt",
                          "block (header taken): entry 1/2: stored block 1 at offset 24 declares 9 raw bytes but "
                          "holds 5",
                          "entry 2 d.txt", read == BlockRead::header ? "block 1 last no data" : "block 1 last \"delta\""}});

    Package over_the_limit = two_files();
    over_the_limit.entries[0].blocks[0].raw_length = 0x100001;
    cases.push_back({"BlockOverTheLimitIsRefusedBeforeItsData", over_the_limit, BlockRead::stored,
                     {"entry 1 a.txt",
                      "block: entry 1/2: block 1 at offset 24 declares 13 stored and 1048577 raw bytes (at most "
                      "1048576 each)",
                      "entry 2 b.txt", "block 1 last"}});

    Package damaged_content = two_files();
    damaged_content.entries[1].blocks[0].data[2] ^= 0xFF;
    cases.push_back({"DamagedContentIsFoundOnlyWhenInflated", damaged_content, BlockRead::stored,
                     {"entry 1 a.txt", "block 1 last", "entry 2 b.txt", "block 1 last"}});
    cases.push_back({"DamagedContent", damaged_content, BlockRead::content,
                     {"entry 1 a.txt", "block 1 last \"alpha\"", "entry 2 b.txt",
                      "block (header taken): entry 2/2: block 1 at offset 57: damaged compressed data"}});

    // The table placed first, so that cutting the end cuts the last block's data.
    Package data_last = two_files();
    data_last.placement = pkgwriter::TablePlacement::before_data;
    for (BlockRead read : {BlockRead::header, BlockRead::stored}) {
        cases.push_back({read == BlockRead::header ? "DataPastTheEndUnseenByAListing" : "DataPastTheEnd", data_last,
                         read,
                         read == BlockRead::header
                             ? std::vector<std::string>{"entry 1 a.txt", "block 1 last no data", "entry 2 b.txt",
                                                        "block 1 last no data"}
                             : std::vector<std::string>{"entry 1 a.txt", "block 1 last", "entry 2 b.txt",
                                                        "block (header taken): entry 2/2: block 1 data at offset "
                                                        "159 (12 bytes) lies beyond the end of the package"}});
        cases.back().cut = 1;
    }
    return cases;
}

class PullReader : public ::testing::TestWithParam<PullCase> {};

TEST_P(PullReader, PullsWhatIsThereAndSaysWhatAFaultStops)
{
    Bytes package = GetParam().package.build();
    package.resize(package.size() - GetParam().cut);
    EXPECT_EQ(pull_everything(package, GetParam().read, GetParam().inflate), GetParam().pulled);
}

INSTANTIATE_TEST_SUITE_P(Cases, PullReader, ::testing::ValuesIn(pull_cases()),
                         [](const ::testing::TestParamInfo<PullCase>& test) { return std::string(test.param.label); });

// A package in memory that counts the reads made of it and the bytes they ask for, and fails
// every read that starts at `failing_from` or after it, and every read that touches the bad
// stretch [bad_from, bad_to), as a disk fails a read that reaches a damaged sector.
class CountedSource final : public PackageSource {
public:
    explicit CountedSource(const Bytes& bytes) : memory_(bytes.data(), bytes.size()) {}
    bool read_up_to(uint64_t offset, uint8_t* into, size_t size, size_t& got) override
    {
        ++reads;
        bytes_asked += size;
        if (offset >= failing_from || (offset < bad_to && bad_from < offset + size))
            return false;
        return memory_.read_up_to(offset, into, size, got);
    }
    const char* read_failure() const override { return "Input/output error"; }

    size_t reads = 0;
    uint64_t bytes_asked = 0;
    uint64_t failing_from = UINT64_MAX;
    uint64_t bad_from = 0;
    uint64_t bad_to = 0;

private:
    MemoryPackage memory_;
};

// Every header of the package through next_block_header, one line per entry's blocks or fault.
std::vector<std::string> headers_alone(CountedSource& source, uint64_t package_size)
{
    std::vector<uint8_t> buffer(kWorkBufferSize);
    PackagePullReader reader(source, buffer.data(), nullptr, inflate_for_reading);
    std::vector<std::string> lines;
    if (!reader.open())
        return {fault_line(reader)};
    PulledEntry entry;
    PulledBlock block;
    while (reader.next_entry(entry)) {
        uint32_t blocks = 0;
        while (reader.next_block_header(block, package_size))
            ++blocks;
        lines.push_back(std::to_string(entry.number) + ": " + std::to_string(blocks) + " blocks");
        if (reader.faulted())
            lines.push_back(fault_line(reader));
    }
    return lines;
}

Package entries_of_stored_blocks(size_t count, size_t block_size)
{
    Package package;
    for (size_t index = 0; index < count; ++index)
        package.entries.push_back(
            Entry{"f" + std::to_string(index), {Block::stored(Bytes(block_size, static_cast<uint8_t>(index)))}});
    return package;
}

TEST(PullReaderHeadersAlone, ManySmallBlocksTakeFewReads)
{
    const Bytes package = entries_of_stored_blocks(500, 100).build();
    CountedSource source(package);
    const std::vector<std::string> lines = headers_alone(source, package.size());
    ASSERT_EQ(lines.size(), 500u);
    EXPECT_EQ(lines.back(), "500: 1 blocks");
    // One read a header would be 500 and more; the table and the blocks' window take a handful.
    EXPECT_LT(source.reads, 20u);
}

TEST(PullReaderHeadersAlone, LargeBlocksAreNotReadToFindTheNextHeader)
{
    const Bytes package = entries_of_stored_blocks(6, 512 * 1024).build();
    CountedSource source(package);
    const std::vector<std::string> lines = headers_alone(source, package.size());
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_EQ(lines.back(), "6: 1 blocks");
    EXPECT_LT(source.bytes_asked, package.size() / 8);
}

// A header that cannot be read says why in the same words whether it lies close to the last one
// (read through the window, in a read that the first header's did not cover) or far from it (read
// alone).
TEST(PullReaderHeadersAlone, AHeaderThatCannotBeReadSaysWhyNearOrFar)
{
    const size_t near = kHeaderReadThroughGap - 10;
    const size_t far = kHeaderReadThroughGap * 4;
    for (size_t block_size : {near, far}) {
        for (bool cut : {true, false}) {
            SCOPED_TRACE(std::string(block_size == near ? "near" : "far") + (cut ? ", cut" : ", failing"));
            Package built = entries_of_stored_blocks(2, block_size);
            built.placement = pkgwriter::TablePlacement::before_data;
            Bytes package = built.build();
            const uint64_t second_header = package.size() - block_size - kBlockHeaderSize;
            if (cut)
                package.resize(second_header + kBlockHeaderSize / 2);
            CountedSource source(package);
            if (!cut)
                source.failing_from = second_header;
            const std::vector<std::string> lines = headers_alone(source, package.size());
            ASSERT_EQ(lines.size(), 3u);
            EXPECT_EQ(lines[0], "1: 1 blocks");
            EXPECT_EQ(lines[2], "block: entry 2/2: block 1 header at offset " + std::to_string(second_header) +
                                    (cut ? " lies beyond the end of the package"
                                         : " cannot be read: Input/output error"));
        }
    }
}

// A header that reads alone reads as well when the bytes after it cannot be read (a bad stretch
// in its block's data, which a listing does not need): reading it through the window, which
// reads ahead into the bad stretch, must not make the entry unreadable.
TEST(PullReaderHeadersAlone, ABadStretchAfterAHeaderDoesNotTakeTheHeader)
{
    const Bytes package = entries_of_stored_blocks(3, 2000).build();  // the table after the data
    CountedSource source(package);
    source.bad_from = kHeaderSize + kBlockHeaderSize + 500;  // in the first block's data
    source.bad_to = source.bad_from + 100;
    EXPECT_EQ(headers_alone(source, package.size()),
              (std::vector<std::string>{"1: 1 blocks", "2: 1 blocks", "3: 1 blocks"}));
}

// Entries pointed again and again at one run of blocks with some kilobytes of data each: every
// header taken again is read alone, so the bytes asked for stay in proportion to the headers
// rather than to the entries times the run's data.
TEST(PullReaderHeadersAlone, BlocksTakenAgainAreNotReadThroughAgain)
{
    constexpr uint32_t kBlocks = 16;
    constexpr int kEntriesAgain = 50;
    Package built;
    std::vector<Block> blocks;
    for (uint32_t i = 0; i < kBlocks; ++i)
        blocks.push_back(Block::stored(Bytes(kHeaderReadThroughGap - 100, static_cast<uint8_t>(i))));
    built.entries.push_back(Entry{"base.bin", blocks});
    for (int i = 0; i < kEntriesAgain; ++i) {
        Entry again{"again" + std::to_string(i), {}};
        again.block_count = kBlocks;
        again.data_offset = kHeaderSize;  // the first entry's blocks
        built.entries.push_back(again);
    }
    const Bytes package = built.build();
    CountedSource source(package);
    const std::vector<std::string> lines = headers_alone(source, package.size());
    ASSERT_EQ(lines.size(), kEntriesAgain + 1u);
    EXPECT_EQ(lines.back(), std::to_string(kEntriesAgain + 1) + ": " + std::to_string(kBlocks) + " blocks");
    EXPECT_LE(source.bytes_asked, 2 * package.size());
}

}  // namespace
}  // namespace vondrel
