// The writer's pieces: encoders that the decoders read back, the block compressor's order, and
// the packer's 32-bit limit.
#include <gtest/gtest.h>

#include <cstring>

#include "deflate/checksums.h"
#include "format/package_encoding.h"
#include "host/host_cores.h"
#include "host/package_output.h"
#include "inflate/inflater.h"
#include "memory_output.h"
#include "scratch_folder.h"
#include "write/block_compressor.h"
#include "write/package_packer.h"

namespace vondrel {
namespace {

using testing_support::ScratchFolder;

TEST(PackEncoding, HeaderAndTableHeaderDecodeToWhatWasEncoded)
{
    PkgFillerFields fields;
    fields.version = 1;
    uint8_t header[kHeaderSize];
    encode_header(fields, 0x12345678u, header);
    PkgHeader decoded = decode_header(header);
    EXPECT_EQ(decoded.version, 1u);
    EXPECT_EQ(decoded.table_offset, 0x12345678u);

    uint8_t table[kTableHeaderSize];
    encode_table_header(fields, 77, table);
    EXPECT_EQ(decode_table_header(table).file_count, 77u);
}

TEST(PackEncoding, BlockHeaderDecodesToWhatWasEncoded)
{
    PkgBlockHeader block{3, 1000, 400, 1};
    uint8_t bytes[kBlockHeaderSize];
    encode_block_header(block, 0xCAFEu, bytes);
    PkgBlockHeader decoded = decode_block_header(bytes);
    EXPECT_EQ(decoded.block_index, 3u);
    EXPECT_EQ(decoded.raw_length, 1000u);
    EXPECT_EQ(decoded.stored_length, 400u);
    EXPECT_EQ(decoded.is_compressed, 1u);
    EXPECT_EQ(bytes[kBlockWord12Offset], 0xFE);
    EXPECT_EQ(bytes[kBlockWord12Offset + 1], 0xCA);
}

TEST(PackEncoding, EntryRecordKeepsNameFieldsAndTail)
{
    uint8_t record[kRecordRoom];
    std::memset(record, 0xAA, sizeof record);  // a previous record's bytes must not show through
    const uint8_t tail[] = {1, 2, 3};
    size_t size = encode_entry_record("maps\\a.dat", 4, 5000, tail, sizeof tail, record);
    ASSERT_EQ(size, kRecordMinimumSize + 3);
    PkgEntryRecord decoded;
    ASSERT_EQ(decode_entry_record(record, size, decoded), RecordFault::none);
    EXPECT_EQ(std::string(decoded.name, decoded.name_length), "maps\\a.dat");
    EXPECT_EQ(decoded.block_count, 4u);
    EXPECT_EQ(decoded.data_offset, 5000u);
    for (size_t at = decoded.name_length; at < kRecordNameRoom; ++at)
        ASSERT_EQ(record[at], 0) << "name room byte " << at;
    EXPECT_EQ(record[kRecordMinimumSize + 2], 3);
}

// ---- The block compressor ----

struct Taken {
    uint32_t entry, index;
    bool compressed;
    std::vector<uint8_t> stored;
    uint32_t word;
    bool operator==(const Taken&) const = default;
};

std::vector<Taken> compress_all(unsigned workers, FieldRule rule)
{
    BlockCompressor compressor(workers, 4096, 6, rule);
    std::vector<Taken> taken;
    auto take = [&] {
        const PackBlock& block = compressor.take_oldest();
        taken.push_back({block.entry, block.index, block.compressed,
                         std::vector<uint8_t>(block.stored(), block.stored() + block.stored_size), block.word12});
    };
    uint32_t state = 1;
    for (uint32_t i = 0; i < 200; ++i) {
        if (compressor.full())
            take();
        PackBlock& block = compressor.next();
        block.entry = i / 3;
        block.index = i % 3;
        block.raw_size = 500 + (i * 37) % 3500;
        // Every fourth block is noise, which is stored; the others compress.
        for (size_t at = 0; at < block.raw_size; ++at) {
            state = state * 1664525u + 1013904223u;
            block.raw[at] = i % 4 == 0 ? static_cast<uint8_t>(state >> 24) : static_cast<uint8_t>(at % 7);
        }
        compressor.give();
    }
    while (!compressor.empty())
        take();
    return taken;
}

TEST(BlockCompressor, WorkersHandBlocksBackInTheOrderGivenWithTheSameBytes)
{
    std::vector<Taken> alone = compress_all(1, FieldRule::crc32_of_stored);
    ASSERT_EQ(alone.size(), 200u);
    for (uint32_t i = 0; i < 200; ++i) {
        EXPECT_EQ(alone[i].entry, i / 3);
        EXPECT_EQ(alone[i].index, i % 3);
        EXPECT_EQ(alone[i].compressed, i % 4 != 0) << i;
        EXPECT_EQ(alone[i].word, crc32_of(alone[i].stored.data(), alone[i].stored.size()));
    }
    // 1024: more than can have work, so fewer are started; the bytes stay the same.
    for (unsigned workers : {2u, 8u, 1024u})
        EXPECT_TRUE(compress_all(workers, FieldRule::crc32_of_stored) == alone) << workers << " workers";
}

// Threads that could never have a block to compress at once are not started: no more than the
// input's blocks, nor than the cores (at least 8).
TEST(BlockCompressor, StartsNoMoreWorkersThanCanHaveWork)
{
    unsigned cores = cores_this_process_may_use();
    size_t most = cores > 8 ? cores : 8;
    EXPECT_EQ(BlockCompressor(1024, 4096, 6, FieldRule::fixed).threads(), most);
    EXPECT_EQ(BlockCompressor(1024, 4096, 6, FieldRule::fixed, 3).threads(), 3u);
    EXPECT_EQ(BlockCompressor(2, 4096, 6, FieldRule::fixed, 100).threads(), 2u);
    // One block: compressed where it is given, as with -j 1.
    EXPECT_EQ(BlockCompressor(1024, 4096, 6, FieldRule::fixed, 1).threads(), 0u);
}

TEST(BlockCompressor, CompressedBlocksInflateToTheirContent)
{
    BlockCompressor compressor(2, 4096, 9, FieldRule::adler32_of_content);
    PackBlock& block = compressor.next();
    block.raw_size = 4096;
    for (size_t at = 0; at < block.raw_size; ++at)
        block.raw[at] = static_cast<uint8_t>(at / 64);
    std::vector<uint8_t> content(block.raw.get(), block.raw.get() + block.raw_size);
    compressor.give();
    const PackBlock& done = compressor.take_oldest();
    ASSERT_TRUE(done.compressed);
    std::vector<uint8_t> inflated(4096);
    size_t size = 0;
    ASSERT_EQ(inflate_stream(done.stored(), done.stored_size, inflated.data(), inflated.size(), size), InflateResult::ok);
    EXPECT_EQ(inflated, content);
    EXPECT_EQ(done.word12, adler32_of(content.data(), content.size()));
}

// ---- The packer's limit on offsets ----

using testing_support::MemoryOutput;

class RecordingObserver final : public PackObserver {
public:
    std::string failure;
    void entry_started(uint32_t, uint32_t, std::string_view) override {}
    void entry_skipped(uint32_t, uint32_t, const std::string&, const std::string&) override {}
    void package_failed(const std::string& what) override { failure = what; }
};

TEST(PackPacker, PackagePastTheOffsetLimitIsRefusedNamingTheFile)
{
    ScratchFolder folder;
    folder.write("a.bin", std::vector<uint8_t>(3000, 1));
    folder.write("b.bin", std::vector<uint8_t>(3000, 2));
    SourceTable sources(folder.path().string());
    ASSERT_TRUE(sources.add("a.bin", "a.bin"));
    ASSERT_TRUE(sources.add("b.bin", "b.bin"));
    PackSettings settings;
    settings.level = 0;  // stored: each file takes 3020 bytes
    MemoryOutput output;
    RecordingObserver observer;
    settings.last_offset = kHeaderSize + 2 * 3020 + 100;  // room for the data, not for the table
    EXPECT_FALSE(pack_package(sources, settings, output, observer).written);
    EXPECT_EQ(observer.failure, "the package would pass 4 GiB at the file table, beyond what its 32-bit offsets can reach");

    settings.last_offset = kHeaderSize + 3020 + 1000;  // the second file crosses it
    EXPECT_FALSE(pack_package(sources, settings, output, observer).written);
    EXPECT_EQ(observer.failure, "the package would pass 4 GiB at \"b.bin\", beyond what its 32-bit offsets can reach");

    settings.last_offset = kLastPackageOffset;
    EXPECT_TRUE(pack_package(sources, settings, output, observer).written);
}

// Bytes that no compressor makes smaller, so that every level stores them as they are.
std::vector<uint8_t> incompressible(size_t size, uint32_t seed)
{
    std::vector<uint8_t> bytes(size);
    for (uint8_t& byte : bytes) {
        seed = seed * 1664525u + 1013904223u;
        byte = static_cast<uint8_t>(seed >> 24);
    }
    return bytes;
}

struct LimitCase {
    const char* label;
    uint64_t last_offset;
    const char* failure;  // empty: written
};

// Level 0 refuses a file before reading it, from its size; other levels refuse a block as it is
// written. On content stored as it is at every level, both must draw the line at the same byte.
TEST(PackPacker, LevelZeroRefusesUnreadWhereEveryBlockWrittenWouldBeRefused)
{
    ScratchFolder folder;
    folder.write("a.bin", incompressible(1000, 1));
    folder.write("b.bin", incompressible(kMaxRawLength * 5 / 2, 2));  // three blocks
    SourceTable sources(folder.path().string());
    ASSERT_TRUE(sources.add("a.bin", "a.bin"));
    ASSERT_TRUE(sources.add("b.bin", "b.bin"));
    const uint64_t b_at = kHeaderSize + kBlockHeaderSize + 1000;
    const uint64_t b_end = b_at + 3 * kBlockHeaderSize + kMaxRawLength * 5 / 2;
    const std::string reach = ", beyond what its 32-bit offsets can reach";
    const LimitCase cases[] = {
        {"b's last byte is the last offset", b_end - 1, "at the file table"},
        {"b's last byte is one past it", b_end - 2, "at \"b.bin\""},
        {"b's first block is one byte past it", b_at + kBlockHeaderSize + kMaxRawLength - 2, "at \"b.bin\""},
        {"a's last byte is one past it", b_at - 2, "at \"a.bin\""},
        {"a's last byte is the last offset", b_at - 1, "at \"b.bin\""},
        {"the table fits", b_end + 3 * 1024, ""},
    };
    for (const LimitCase& c : cases) {
        for (int level : {0, 1}) {
            PackSettings settings;
            settings.level = level;
            settings.last_offset = c.last_offset;
            MemoryOutput output;
            RecordingObserver observer;
            bool written = pack_package(sources, settings, output, observer).written;
            EXPECT_EQ(written, *c.failure == '\0') << c.label << ", level " << level;
            if (*c.failure != '\0') {
                EXPECT_EQ(observer.failure, "the package would pass 4 GiB " + std::string(c.failure) + reach)
                    << c.label << ", level " << level;
            }
            // Refused unread: nothing of b's blocks reached the package.
            if (level == 0 && std::string(c.failure) == "at \"b.bin\"") {
                EXPECT_LE(output.bytes.size(), b_at) << c.label;
            }
        }
    }
}

}  // namespace
}  // namespace vondrel
