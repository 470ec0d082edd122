// The library through its public headers alone: ranges that read only their blocks, faults that
// carry their entry, a cancel that leaves nothing half-written, and the kinds of its errors.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include "package_layout.h"
#include "package_writer.h"
#include "scratch_folder.h"
#include "vondrel/edit.h"
#include "vondrel/name_filter.h"
#include "vondrel/pack.h"
#include "vondrel/package.h"

namespace {

using pkgwriter::Block;
using pkgwriter::Bytes;
using pkgwriter::bytes_of;
using vondrel::api::ErrorKind;

// Content that does not compress and tells every offset from its neighbours.
Bytes varied(size_t size, uint32_t seed)
{
    // Each step advances a 32-bit linear congruential state and keeps only its top byte, so the
    // same size and seed give the same bytes every time, and each test can rebuild the content it
    // expects by calling this again.
    Bytes bytes(size);
    // The seed is scaled and offset before the first step, so seed 0 starts from state 1 and not
    // from 0.
    uint32_t state = seed * 2654435761u + 1;
    for (uint8_t& byte : bytes) {
        state = state * 1103515245u + 12345u;
        byte = static_cast<uint8_t>(state >> 24);
    }
    return bytes;
}

// A package in memory that logs every read made of it.
class LoggedSource final : public vondrel::api::ByteSource {
public:
    explicit LoggedSource(Bytes bytes) : bytes_(std::move(bytes)) {}
    // Logs the span that was asked for, not the span delivered, so a read that runs past the end
    // still appears with its full request. It cuts got to what remains: offset 3500 and size 2000
    // on 4000 bytes give 500, and an offset at or past the end gives 0. It returns true in every
    // case, so a short read shows only through got.
    bool read_at(uint64_t offset, uint8_t* into, size_t size, size_t& got) override
    {
        reads.emplace_back(offset, offset + size);
        got = offset >= bytes_.size() ? 0 : std::min<size_t>(size, bytes_.size() - offset);
        // The source offset is clamped to the size so the pointer arithmetic stays inside the
        // buffer when got is 0.
        std::memcpy(into, bytes_.data() + std::min<uint64_t>(offset, bytes_.size()), got);
        return true;
    }
    uint64_t size() const override { return bytes_.size(); }
    // Exposes the built package so read_layout can find block offsets without going through the
    // library.
    const Bytes& bytes() const { return bytes_; }

    // Half-open spans in the order they were asked for. Tests clear it so that only the reads of
    // one call are checked.
    std::vector<std::pair<uint64_t, uint64_t>> reads;  // [from, to) of each read

private:
    Bytes bytes_;
};

// Opens with default settings. On failure it records a non-fatal test failure with the message and
// returns a null package, so callers ASSERT_NE before they use it.
std::unique_ptr<vondrel::api::Package> opened(vondrel::api::ByteSource& source)
{
    std::unique_ptr<vondrel::api::Package> package;
    vondrel::api::Error error = vondrel::api::Package::open(source, {}, package);
    EXPECT_TRUE(error.ok()) << error.message();
    return package;
}

// One entry of four 1000-byte blocks, compressed and stored in turn.
TEST(LibraryRange, ReadsOnlyTheBlocksTheRangeCovers)
{
    // Seed 7 gives 4000 bytes that do not compress, so each 1000-byte slice is distinct and a
    // wrong offset shows up as a content mismatch.
    Bytes content = varied(4000, 7);
    pkgwriter::Package built;
    std::vector<Block> blocks;
    for (size_t i = 0; i < 4; ++i) {
        // Slice i covers content bytes [i*1000, i*1000+1000).
        Bytes piece(content.begin() + static_cast<long>(i * 1000), content.begin() + static_cast<long>(i * 1000 + 1000));
        // Even-numbered blocks are compressed and odd ones stored, so blocks 0 and 2 are
        // compressed. That is why compressed_blocks is expected to be 2.
        blocks.push_back(i % 2 == 0 ? Block::compressed(piece) : Block::stored(piece));
    }
    built.entries.push_back(pkgwriter::Entry{"data.bin", blocks});
    LoggedSource source(built.build());
    // The layout is parsed from the built bytes by the test's own reader. It gives the [at, end())
    // span of every block, which the logged reads are checked against.
    testing_support::PackageLayout layout = testing_support::read_layout(source.bytes());
    std::unique_ptr<vondrel::api::Package> package = opened(source);
    ASSERT_NE(package, nullptr);
    ASSERT_EQ(package->entries().size(), 1u);
    EXPECT_EQ(package->entries()[0].size, 4000u);
    EXPECT_EQ(package->entries()[0].compressed_blocks, 2u);

    struct Case {
        const char* what;
        uint64_t offset;
        size_t length;
        // An empty list means the case may read no block at all. Any logged read then fails the
        // check.
        std::vector<size_t> blocks;  // the blocks (from 0) that may be read
    } cases[] = {
        {"inside one block", 1200, 300, {1}},
        {"across a boundary", 1990, 20, {1, 2}},
        {"the last byte", 3999, 1, {3}},
        {"past the end, cut short", 3500, 2000, {3}},
        {"nothing, at the end", 4000, 10, {}},
        {"the whole", 0, 4000, {0, 1, 2, 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Clearing the log drops the reads made while opening and in earlier cases, so only this
        // call's reads are judged.
        source.reads.clear();
        std::vector<uint8_t> into(c.length);
        size_t got = 0;
        // Entry numbers start at 1. Elsewhere, read(0) gives no_such_entry.
        vondrel::api::Error error = package->read_range(1, c.offset, into.data(), into.size(), got);
        ASSERT_TRUE(error.ok()) << error.message();
        // A request is cut at the content's end: offset 3500 with length 2000 expects min(2000,
        // 500) = 500 bytes, and offset 4000 expects 0.
        size_t expected = static_cast<size_t>(std::min<uint64_t>(c.length, 4000 - c.offset));
        ASSERT_EQ(got, expected);
        EXPECT_TRUE(std::equal(into.begin(), into.begin() + static_cast<long>(got),
                               content.begin() + static_cast<long>(c.offset)));
        std::vector<bool> touched(4, false);
        // Each read must lie wholly inside one of the allowed blocks. A read that strays into a
        // neighbour or the table fails, even if the bytes delivered are right.
        for (auto [from, to] : source.reads) {
            bool inside = false;
            for (size_t b : c.blocks) {
                const testing_support::BlockLayout& block = layout.entries[0].blocks[b];
                // Containment uses the half-open block span, so a read that ends exactly at end()
                // still counts as inside.
                if (from >= block.at && to <= block.end()) {
                    inside = true;
                    touched[b] = true;
                }
            }
            EXPECT_TRUE(inside) << "a read of [" << from << ", " << to << ") lies outside the range's blocks";
        }
        // This second check requires every allowed block to have been read, so a call that reads
        // nothing cannot pass a case that needs data.
        for (size_t b : c.blocks)
            EXPECT_TRUE(touched[b]) << "block " << b << " was not read";
    }
}

TEST(LibraryRange, WholeContentThroughASink)
{
    Bytes content = varied(2500, 3);
    pkgwriter::Package built;
    built.entries.push_back(pkgwriter::Entry{"a.bin", pkgwriter::blocks_for(content, 1000)});
    LoggedSource source(built.build());
    std::unique_ptr<vondrel::api::Package> package = opened(source);
    ASSERT_NE(package, nullptr);
    // Appends each chunk in the order delivered. Returning true lets the read go on.
    struct Collected final : vondrel::api::ContentSink {
        Bytes bytes;
        bool write(const uint8_t* data, size_t size) override
        {
            bytes.insert(bytes.end(), data, data + size);
            return true;
        }
    } sink;
    // The sink overload and the Bytes overload of read must yield the same whole content.
    ASSERT_TRUE(package->read(1, sink).ok());
    EXPECT_EQ(sink.bytes, content);
    Bytes in_memory;
    ASSERT_TRUE(package->read(1, in_memory).ok());
    EXPECT_EQ(in_memory, content);
}

// Three entries: a good one, one whose record does not inflate, one whose second block header
// declares more than a block may hold.
TEST(LibraryFaults, EachFaultCarriesItsEntry)
{
    pkgwriter::Package built;
    built.entries.push_back(pkgwriter::Entry{"a.txt", {Block::compressed(bytes_of("alpha"))}});
    pkgwriter::Entry unreadable{"b.txt", {Block::stored(bytes_of("beta"))}};
    // Replacing the entry's record with text that is not a zlib stream makes entry 2's record fail
    // to inflate. The expected state is unreadable_record.
    unreadable.compressed_record = bytes_of("not a zlib stream");
    built.entries.push_back(unreadable);
    Block damaged = Block::stored(bytes_of("gamma2"));
    // The second block's header declares far more stored bytes than the bound of 1048576 given in
    // the expected message.
    damaged.stored_length = 2147483647;
    built.entries.push_back(pkgwriter::Entry{"c.txt", {Block::stored(bytes_of("gamma1")), damaged}});
    LoggedSource source(built.build());
    // Where the damaged block lies, read from the same package undamaged: the table comes after
    // the blocks, so the blocks lie where they do in the damaged one.
    pkgwriter::Package undamaged = built;
    // Clearing the replacement record lets the writer emit the entry's normal record again.
    undamaged.entries[1].compressed_record.reset();
    // 6 is the length of "gamma2", the block's true size.
    undamaged.entries[2].blocks[1].stored_length = 6;
    uint64_t second_block_at = testing_support::read_layout(undamaged.build()).entries[2].blocks[1].at;
    std::unique_ptr<vondrel::api::Package> package = opened(source);
    ASSERT_NE(package, nullptr);

    const std::vector<vondrel::api::Entry>& entries = package->entries();
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].state, vondrel::api::EntryState::good);
    EXPECT_EQ(entries[1].state, vondrel::api::EntryState::unreadable_record);
    EXPECT_EQ(entries[2].state, vondrel::api::EntryState::damaged_blocks);
    EXPECT_EQ(entries[2].size, 6u);  // the content stops where the damaged header is

    // Faults are gathered while opening, one per damaged entry. Entry 1 is good, so there are two.
    const std::vector<vondrel::api::Error>& faults = package->faults();
    ASSERT_EQ(faults.size(), 2u);
    EXPECT_EQ(faults[0].kind, ErrorKind::damaged_entry);
    // Entry 2's name lives in the record that cannot be inflated, so the fault has no name and its
    // message gives only the position.
    EXPECT_EQ(faults[0].entry, 2u);
    EXPECT_FALSE(faults[0].entry_named);
    EXPECT_EQ(faults[0].message(), "entry 2/3: the entry record is damaged compressed data");
    EXPECT_EQ(faults[1].entry, 3u);
    EXPECT_EQ(faults[1].entry_name, "c.txt");
    // The expected text includes the block's offset, taken from the undamaged layout, and both
    // declared lengths.
    EXPECT_EQ(faults[1].message(), "entry 3/3 \"c.txt\": block 2 at offset " + std::to_string(second_block_at) +
                                       " declares 2147483647 stored and 6 raw bytes (at most 1048576 each)");

    // Reading the damaged entries gives the same faults; the good one reads.
    Bytes content;
    // Reading a damaged entry returns the same error that opening recorded for it.
    EXPECT_EQ(package->read(2, content).message(), faults[0].message());
    EXPECT_EQ(package->read(3, content).message(), faults[1].message());
    // The read of entry 3 fails, yet content holds the first block, which was decoded before the
    // damaged header.
    EXPECT_EQ(content, bytes_of("gamma1"));
    // content still holds "gamma1" here and afterwards equals "alpha", so read replaces the buffer
    // rather than appending to it.
    ASSERT_TRUE(package->read(1, content).ok());
    EXPECT_EQ(content, bytes_of("alpha"));
}

// Good entries, entries without blocks and damaged ones in turn, then a table that declares more
// entries than it holds: reading each entry gives its own fault or its content, never another
// entry's fault nor the table's.
TEST(LibraryFaults, EachEntryReadsItsOwnFaultAmongMany)
{
    pkgwriter::Package built;
    // By entry: its content, "!" for a record that does not read, "#" for a damaged block.
    std::vector<std::string> expected;
    // The conditions are tested in order, so the first one that matches wins. i = 1 gives "!", i =
    // 2 gives "#" (2 % 5 == 2), i = 3 gives an empty entry, and i = 10 is "!" even though 10 % 7
    // == 3. Only i = 3 ends with no blocks.
    for (int i = 0; i < 24; ++i) {
        std::string name = "e" + std::to_string(i + 1) + ".txt";
        pkgwriter::Entry entry{name, {Block::stored(bytes_of("content " + name))}};
        std::string content = "content " + name;
        if (i % 3 == 1) {
            // Alternates between an empty record (even i) and non-zlib text (odd i), so both kinds
            // of undecodable record occur among the "!" entries.
            entry.compressed_record = bytes_of(i % 2 == 0 ? "" : "not a zlib stream");
            content = "!";
        } else if (i % 5 == 2) {
            entry.blocks.push_back(Block::stored(bytes_of("more")));
            // The appended second block declares an oversized stored length. The first block stays
            // intact.
            entry.blocks.back().stored_length = 2147483647;
            content = "#";
        } else if (i % 7 == 3) {
            // An entry with no blocks has empty content and must read as such, not as a fault.
            entry.blocks.clear();
            content.clear();
        }
        built.entries.push_back(entry);
        expected.push_back(content);
    }
    // The table claims 30 files but holds 24, so opening also records a table fault after the last
    // real entry.
    built.file_count = 30;
    LoggedSource source(built.build());
    std::unique_ptr<vondrel::api::Package> package = opened(source);
    ASSERT_NE(package, nullptr);
    ASSERT_EQ(package->entries().size(), expected.size());
    std::map<uint32_t, std::string> fault_by_entry;
    for (const vondrel::api::Error& fault : package->faults())
        fault_by_entry[fault.entry] = fault.message();
    // The table fault is filed under entry 25, the first number that has no record. The per-entry
    // checks below stop at 24, so this fault must not leak into them.
    ASSERT_EQ(fault_by_entry.count(25), 1u);
    EXPECT_NE(fault_by_entry[25].find("the file table ends"), std::string::npos) << fault_by_entry[25];
    for (uint32_t number = 1; number <= expected.size(); ++number) {
        SCOPED_TRACE("entry " + std::to_string(number));
        Bytes content;
        vondrel::api::Error error = package->read(number, content);
        uint8_t byte = 0;
        size_t got = 0;
        // A one-byte ranged read at offset 0 runs alongside the whole read. For empty entries,
        // offset 0 equals the size and is accepted.
        vondrel::api::Error ranged = package->read_range(number, 0, &byte, 1, got);
        if (expected[number - 1] == "!" || expected[number - 1] == "#") {
            ASSERT_EQ(fault_by_entry.count(number), 1u);
            EXPECT_EQ(error.message(), fault_by_entry[number]);
            // Only "!" entries must fail the ranged read. A "#" entry's first block is intact and
            // holds offset 0, so its ranged result is left unchecked.
            if (expected[number - 1] == "!") {
                EXPECT_EQ(ranged.message(), fault_by_entry[number]);
            }
        } else {
            // Good and empty entries must have no fault of their own and must read without error.
            EXPECT_EQ(fault_by_entry.count(number), 0u);
            ASSERT_TRUE(error.ok()) << error.message();
            EXPECT_TRUE(ranged.ok()) << ranged.message();
            EXPECT_EQ(content, bytes_of(expected[number - 1]));
        }
    }
}

// Entries pointed many times at one long run of blocks: opening stops at the bound on what a
// package without shared data can hold, so the reads stay in proportion to the package's size
// rather than to the number of entries times its blocks.
TEST(LibraryFaults, SharedBlocksDoNotMultiplyTheOpening)
{
    class CountingSource final : public vondrel::api::ByteSource {
    public:
        explicit CountingSource(Bytes bytes) : bytes_(std::move(bytes)) {}
        // Counts the bytes delivered, not requested, so the bound below is on the data actually
        // pulled from the package.
        bool read_at(uint64_t offset, uint8_t* into, size_t size, size_t& got) override
        {
            got = offset >= bytes_.size() ? 0 : std::min<size_t>(size, bytes_.size() - offset);
            std::memcpy(into, bytes_.data() + std::min<uint64_t>(offset, bytes_.size()), got);
            bytes_read += got;
            return true;
        }
        uint64_t size() const override { return bytes_.size(); }
        uint64_t bytes_read = 0;

    private:
        Bytes bytes_;
    };
    // Blocks of one byte, and blocks of some kilobytes (close enough for their headers to be
    // read through the buffer on a first pass, but not on each entry's pass again).
    struct Case {
        uint32_t blocks;
        size_t block_size;
        int entries_again;
    } cases[] = {{4000, 1, 3000}, {16, 16000, 600}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.blocks) + " blocks of " + std::to_string(c.block_size) + " bytes");
        pkgwriter::Package built;
        std::vector<Block> blocks;
        for (uint32_t i = 0; i < c.blocks; ++i)
            blocks.push_back(Block::stored(Bytes(c.block_size, 'x')));
        built.entries.push_back(pkgwriter::Entry{"base.bin", blocks});
        for (int i = 0; i < c.entries_again; ++i) {
            // The entry has no blocks of its own. block_count and data_offset make it reuse the
            // first entry's run.
            pkgwriter::Entry again{"again" + std::to_string(i) + ".bin", {}};
            again.block_count = c.blocks;
            again.data_offset = 24;  // the first entry's blocks
            built.entries.push_back(again);
        }
        CountingSource source(built.build());
        std::unique_ptr<vondrel::api::Package> package;
        vondrel::api::Error error = vondrel::api::Package::open(source, {}, package);
        ASSERT_TRUE(error.ok()) << error.message();
        // Opening may read at most three times the package's size, however many entries point at
        // the shared run.
        EXPECT_LE(source.bytes_read, 3 * source.size());
        ASSERT_FALSE(package->faults().empty());
        // The stop is the last fault: a damaged_package error whose text mentions shared data.
        const vondrel::api::Error& stopped = package->faults().back();
        EXPECT_EQ(stopped.kind, ErrorKind::damaged_package);
        EXPECT_NE(stopped.text.find("share their data"), std::string::npos) << stopped.text;
        // The entries before the stop read whole.
        ASSERT_GE(package->entries().size(), 2u);
        Bytes content;
        // Entry 2 is the first repeat, opened before the stop. It reads the whole shared run: 4000
        // bytes in the first case, 256000 in the second.
        ASSERT_TRUE(package->read(2, content).ok());
        EXPECT_EQ(content, Bytes(c.blocks * c.block_size, 'x'));
    }
}

TEST(LibraryFaults, DamagedDataIsNamedByTestAndRead)
{
    pkgwriter::Package built;
    // 3000 bytes that do not compress are compressed, then corrupted in place.
    Block broken = Block::compressed(varied(3000, 1));
    // Flipping bits in the middle of the compressed stream damages the data itself.
    broken.data[broken.data.size() / 2] ^= 0x55;
    broken.data.back() ^= 0xFF;  // the checksum, should the stream still inflate
    // Entry 1 is a good stored block followed by the broken one, so the fault is reported as block
    // 2. The backslash in the name appears escaped in the message.
    built.entries.push_back(pkgwriter::Entry{"dir\\bad.bin", {Block::stored(bytes_of("fine")), broken}});
    built.entries.push_back(pkgwriter::Entry{"good.txt", {Block::compressed(bytes_of("good"))}});
    LoggedSource source(built.build());
    testing_support::PackageLayout layout = testing_support::read_layout(source.bytes());
    std::unique_ptr<vondrel::api::Package> package = opened(source);
    ASSERT_NE(package, nullptr);
    EXPECT_TRUE(package->faults().empty());  // the data is only read when asked for

    // Only this prefix is compared: entry, name, block number and offset. The text after it is not
    // fixed by the test.
    std::string prefix = "entry 1/2 \"dir\\bad.bin\": block 2 at offset " + std::to_string(layout.entries[0].blocks[1].at) + ": ";
    // One and three workers must report the same single failure.
    for (unsigned workers : {1u, 3u}) {
        SCOPED_TRACE(workers);
        std::vector<vondrel::api::Error> failures;
        vondrel::api::WorkSummary summary;
        vondrel::api::WorkControl control;
        control.workers = workers;
        // test returns ok overall. The failing entry appears only in failures and in the summary.
        ASSERT_TRUE(package->test(control, failures, summary).ok());
        ASSERT_EQ(failures.size(), 1u);
        EXPECT_EQ(failures[0].kind, ErrorKind::entry_failed);
        EXPECT_EQ(failures[0].entry, 1u);
        EXPECT_EQ(failures[0].message().substr(0, prefix.size()), prefix);
        // Of the two entries, one is done and one failed, so a failed entry is not also counted as
        // done.
        EXPECT_EQ(summary.entries_done, 1u);
        EXPECT_EQ(summary.entries_failed, 1u);
    }
    Bytes content;
    vondrel::api::Error error = package->read(1, content);
    // The same damage gives damaged_entry through read but entry_failed through test. Only the
    // prefix is shared.
    EXPECT_EQ(error.kind, ErrorKind::damaged_entry);
    EXPECT_EQ(error.message().substr(0, prefix.size()), prefix);
}

// Sixteen files of four 256 KiB stored blocks each, extracted until the progress passes the
// first few, then stopped by the cancel flag or by a progress callback that throws: what is on
// disk then is complete files only, and not all of them.
TEST(LibraryWalk, CancelLeavesNoFileHalfWritten)
{
    pkgwriter::Package built;
    std::vector<Bytes> contents;
    for (uint32_t i = 0; i < 16; ++i) {
        // Seeding with i makes every file's content differ, so a file written with another entry's
        // data fails the comparison by index.
        contents.push_back(varied(4 * 256 * 1024, i));
        built.entries.push_back(pkgwriter::Entry{"f" + std::to_string(i) + ".bin", pkgwriter::blocks_for(contents.back(), 256 * 1024)});
    }
    LoggedSource source(built.build());
    std::unique_ptr<vondrel::api::Package> package = opened(source);
    ASSERT_NE(package, nullptr);
    // Four runs: the flag or a throwing callback, each with one and with four workers.
    for (bool throws : {false, true})
    for (unsigned workers : {1u, 4u}) {
        SCOPED_TRACE(std::to_string(workers) + (throws ? " workers, the callback throws" : " workers, cancelled"));
        // A new scratch folder per run keeps files from earlier runs out of the tree read back.
        testing_support::ScratchFolder scratch;
        std::atomic<bool> cancel{false};
        vondrel::api::WorkControl control;
        control.workers = workers;
        control.cancel = &cancel;
        uint64_t calls = 0;
        control.progress = [&](uint64_t done, uint64_t total) {
            ++calls;
            EXPECT_LE(done, total);
            // The threshold is 3*4*256*1024 + 512*1024 = 3670016 bytes: three whole files plus
            // half of a fourth. Stopping there must not leave the fourth part-written.
            if (done > 3 * 4 * 256 * 1024 + 512 * 1024) {
                if (throws)
                    throw std::runtime_error("stop");
                cancel = true;
            }
        };
        vondrel::api::ExtractSettings settings;
        settings.folder = (scratch / "out").string();
        std::vector<vondrel::api::Error> failures;
        vondrel::api::WorkSummary summary;
        vondrel::api::Error error = package->extract(settings, control, failures, summary);
        EXPECT_EQ(error.kind, ErrorKind::cancelled);
        // A stop is reported through the returned kind, not as per-entry failures.
        EXPECT_TRUE(failures.empty());
        EXPECT_GT(calls, 0u);
        std::map<std::string, Bytes> written = testing_support::read_tree(scratch / "out");
        // Fewer than sixteen files on disk shows the stop took effect before the end.
        EXPECT_LT(written.size(), contents.size());
        // Every file on disk was counted as done, and each is compared whole below, so no partial
        // file remains.
        EXPECT_EQ(written.size(), summary.entries_done);
        for (const auto& [name, bytes] : written) {
            SCOPED_TRACE(name);
            ASSERT_EQ(name.substr(0, 1), "f");
            // stoul reads the digits after "f" and stops at ".bin". The number indexes contents.
            size_t number = std::stoul(name.substr(1));
            EXPECT_EQ(name, "f" + std::to_string(number) + ".bin");
            EXPECT_TRUE(bytes == contents[number]);
        }
    }
}

TEST(LibraryWalk, ExtractsTheSelection)
{
    pkgwriter::Package built;
    built.entries.push_back(pkgwriter::Entry{"maps\\a.txt", {Block::compressed(bytes_of("a"))}});
    built.entries.push_back(pkgwriter::Entry{"maps\\b.txt", {Block::compressed(bytes_of("b"))}});
    built.entries.push_back(pkgwriter::Entry{"..\\escape.txt", {Block::stored(bytes_of("x"))}});
    built.entries.push_back(pkgwriter::Entry{"sounds\\c.raw", {Block::stored(bytes_of("c"))}});
    LoggedSource source(built.build());
    std::unique_ptr<vondrel::api::Package> package = opened(source);
    ASSERT_NE(package, nullptr);
    testing_support::ScratchFolder scratch;
    vondrel::api::ExtractSettings settings;
    settings.folder = (scratch / "out").string();
    // The exclusion removes maps\b.txt even though "maps\*" selects it.
    settings.exclusions = {"maps\\b.txt"};
    // "..\escape.txt" is selected by name, so it reaches extraction and must be refused there as
    // leaving the folder.
    settings.patterns = {"maps\\*", "..\\escape.txt"};
    std::vector<vondrel::api::Error> failures;
    vondrel::api::WorkSummary summary;
    ASSERT_TRUE(package->extract(settings, {}, failures, summary).ok());
    // read_tree reports '/' separators, so the backslash name lands as folder maps holding a.txt.
    // sounds\c.raw matches no pattern and is absent.
    std::map<std::string, Bytes> expected{{"maps/a.txt", bytes_of("a")}};
    EXPECT_EQ(testing_support::read_tree(scratch / "out"), expected);
    // The escaping entry is the only failure. Unselected entries are passed over without one.
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures[0].entry, 3u);
    EXPECT_EQ(failures[0].entry_name, "..\\escape.txt");
    // Nothing may appear beside the output folder, where "..\" would have led.
    EXPECT_FALSE(std::filesystem::exists(scratch / "escape.txt"));
}

// Entries picked by number are exactly those: a name is no pattern then, so "*" and a file named
// as a folder take nothing else, a name that leaves the folder is still refused, and a record
// that does not decode is refused when picked and passed over otherwise.
TEST(LibraryWalk, ExtractsTheEntriesPickedByNumber)
{
    pkgwriter::Package built;
    // Names that look like patterns ("*", "?.txt") or like a folder ("maps" beside "maps\c.txt")
    // check that picked entries are taken literally.
    for (const char* name : {"*", "a.txt", "maps", "maps\\c.txt", "..\\escape.txt", "?.txt"})
        built.entries.push_back(pkgwriter::Entry{name, {Block::compressed(bytes_of(name))}});
    pkgwriter::Entry broken{"broken.txt", {Block::compressed(bytes_of("broken"))}};
    broken.compressed_record = bytes_of("not a compressed record");
    built.entries.push_back(broken);  // entry 7, whose fault is told only when it is picked
    LoggedSource source(built.build());
    std::unique_ptr<vondrel::api::Package> package = opened(source);
    ASSERT_NE(package, nullptr);
    const struct {
        std::vector<uint32_t> picked;
        std::map<std::string, Bytes> written;
        std::vector<uint32_t> refused;
    } cases[] = {
        {{2}, {{"a.txt", bytes_of("a.txt")}}, {}},
        {{3}, {{"maps", bytes_of("maps")}}, {}},
        {{4, 2}, {{"a.txt", bytes_of("a.txt")}, {"maps/c.txt", bytes_of("maps\\c.txt")}}, {}},
        {{5}, {}, {5}},
        {{7}, {}, {7}},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(testing::PrintToString(each.picked));
        testing_support::ScratchFolder scratch;
        vondrel::api::ExtractSettings settings;
        settings.folder = (scratch / "out").string();
        settings.entries = each.picked;
        settings.patterns = {"**"};  // not used when entries are picked
        std::vector<vondrel::api::Error> failures;
        vondrel::api::WorkSummary summary;
        package->extract(settings, {}, failures, summary);
        EXPECT_EQ(testing_support::read_tree(scratch / "out"), each.written);
        std::vector<uint32_t> refused;
        for (const vondrel::api::Error& failure : failures)
            refused.push_back(failure.entry);
        // Refusals are listed by entry number in the order reported: 5 for leaving the folder, 7
        // for its unreadable record.
        EXPECT_EQ(refused, each.refused);
        EXPECT_FALSE(std::filesystem::exists(scratch / "escape.txt"));
    }
}

TEST(LibraryNames, NameFilterTakesTheCommandLinesPatterns)
{
    const struct {
        std::vector<std::string> patterns;
        std::vector<std::string> exclusions;
        const char* name;
        bool selected;
    } cases[] = {
        {{}, {}, "any\\name.txt", true},
        {{"*.txt"}, {}, "a.txt", true},
        {{"*.txt"}, {}, "maps\\a.txt", false},  // '*' stays within a level
        {{"**/*.txt"}, {}, "maps\\a.txt", true},
        {{"MAPS"}, {}, "maps/town/a.dat", true},  // a plain name takes its folder, in any case
        {{"maps/?.dat"}, {}, "maps\\ab.dat", false},
        {{"maps/**"}, {"maps/town"}, "maps\\town\\a.dat", false},
        {{"maps/**"}, {"maps/town"}, "maps\\b.dat", true},
        {{}, {"*.dds"}, "x.dds", false},
        {{"a.txt", "b.txt"}, {}, "b.txt", true},
    };
    for (const auto& each : cases) {
        // A fresh filter per case. Empty patterns select every name, and a match in exclusions
        // removes a name the patterns took.
        vondrel::api::NameFilter filter(each.patterns, each.exclusions);
        EXPECT_EQ(filter.selects(each.name), each.selected) << each.name;
    }
}

TEST(LibraryErrors, EachFailureHasItsKind)
{
    testing_support::ScratchFolder scratch;
    std::unique_ptr<vondrel::api::Package> package;
    // A path that does not exist gives cannot_open, not a damage kind.
    EXPECT_EQ(vondrel::api::Package::open((scratch / "missing.pkg").string(), {}, package).kind,
              ErrorKind::cannot_open);

    pkgwriter::Package future;
    future.version = 7;
    LoggedSource future_source(future.build());
    vondrel::api::Error refused = vondrel::api::Package::open(future_source, {}, package);
    EXPECT_EQ(refused.kind, ErrorKind::version_refused);
    // The refusal names the package's version and the two versions that are read.
    EXPECT_EQ(refused.message(), "the package version is 7; only versions 1 and 2 are read");

    // A folder, and on POSIX a FIFO (whose opening must not wait for a writer).
    std::filesystem::create_directory(scratch / "folder.pkg");
    std::vector<std::string> not_files{(scratch / "folder.pkg").string()};
#ifndef _WIN32
    // A FIFO is created with mode 0644 and must be refused like the folder.
    ASSERT_EQ(mkfifo((scratch / "fifo.pkg").c_str(), 0644), 0);
    not_files.push_back((scratch / "fifo.pkg").string());
#endif
    for (const std::string& path : not_files) {
        SCOPED_TRACE(path);
        EXPECT_EQ(vondrel::api::Package::open(path, {}, package).kind, ErrorKind::cannot_open);
        std::unique_ptr<vondrel::api::Transaction> edit;
        // Both the copy and the in-place form of a transaction refuse a path that is not a regular
        // file.
        EXPECT_EQ(vondrel::api::Transaction::open(path, false, {}, edit).kind, ErrorKind::cannot_open);
        EXPECT_EQ(vondrel::api::Transaction::open(path, true, {}, edit).kind, ErrorKind::cannot_open);
    }

    // Ten bytes are too short to be read as a package, so opening reports damaged_package.
    LoggedSource short_source(Bytes(10, 0x02));
    EXPECT_EQ(vondrel::api::Package::open(short_source, {}, package).kind, ErrorKind::damaged_package);

    vondrel::api::OpenSettings unknown_code_page;
    unknown_code_page.code_page = "no-such-code-page";
    pkgwriter::Package built;
    built.entries.push_back(pkgwriter::Entry{"a.txt", {Block::stored(bytes_of("abc"))}});
    LoggedSource source(built.build());
    // A valid package is still refused with bad_argument when the code page name is unknown.
    EXPECT_EQ(vondrel::api::Package::open(source, unknown_code_page, package).kind, ErrorKind::bad_argument);

    package = opened(source);
    ASSERT_NE(package, nullptr);
    Bytes content;
    // On a one-entry package, numbers 0 and 2 both lie outside 1..1.
    EXPECT_EQ(package->read(0, content).kind, ErrorKind::no_such_entry);
    EXPECT_EQ(package->read(2, content).kind, ErrorKind::no_such_entry);
    uint8_t byte = 0;
    size_t got = 0;
    // Offset 4 is past the 3-byte end and is refused. Offset 3 equals the size, is accepted and
    // yields 0 bytes.
    EXPECT_EQ(package->read_range(1, 4, &byte, 1, got).kind, ErrorKind::bad_argument);
    EXPECT_TRUE(package->read_range(1, 3, &byte, 1, got).ok());
    EXPECT_EQ(got, 0u);
}

namespace transaction {

using vondrel::api::CommitFailure;
using vondrel::api::CommitSettings;
using vondrel::api::CommitSummary;
using vondrel::api::Transaction;

// a.txt, b.txt and c.txt, written to `path`.
Bytes write_three_entries(const testing_support::ScratchFolder& scratch, const std::string& relative)
{
    // Each entry's content is "old " followed by its name, which lets the commit test stage an
    // a.txt with identical bytes.
    pkgwriter::Package built;
    for (const char* name : {"a.txt", "b.txt", "c.txt"})
        built.entries.push_back(pkgwriter::Entry{name, {Block::compressed(bytes_of(std::string("old ") + name))}});
    Bytes bytes = built.build();
    // The bytes are also returned so tests can check that the file on disk is unchanged byte for
    // byte.
    scratch.write(relative, bytes);
    return bytes;
}

std::map<std::string, Bytes> contents_of(const std::string& path)
{
    std::unique_ptr<vondrel::api::Package> package;
    // On failure this records a test failure and returns an empty map, so a missing package shows
    // up as a content mismatch as well.
    vondrel::api::Error error = vondrel::api::Package::open(path, {}, package);
    EXPECT_TRUE(error.ok()) << error.message();
    std::map<std::string, Bytes> contents;
    if (package == nullptr)
        return contents;
    for (const vondrel::api::Entry& entry : package->entries())
        EXPECT_TRUE(package->read(entry.number, contents[entry.name]).ok());
    return contents;
}

struct Silent final : vondrel::api::EditObserver {
    std::vector<std::string> started;
    // Records the listed name of each entry a commit starts, in order of start.
    void entry_started(uint32_t, uint32_t, std::string_view listed) override { started.emplace_back(listed); }
};

// b.txt replaced from a folder, d.txt added, c.txt deleted: in a copy renamed over the package,
// in place, and compacted.
TEST(LibraryTransaction, CommitMakesTheChangeThePackage)
{
    struct Case {
        const char* what;
        bool in_place;
        bool compact;
    } cases[] = {{"copy", false, false}, {"in place", true, false}, {"compact", false, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testing_support::ScratchFolder scratch;
        write_three_entries(scratch, "p.pkg");
        scratch.write("src/b.txt", bytes_of("new b"));
        scratch.write("src/a.txt", bytes_of("old a.txt"));  // the same content: dropped
        scratch.write("src/d.txt", bytes_of("added d"));
        std::string path = (scratch / "p.pkg").string();

        std::unique_ptr<Transaction> edit;
        // Scanning must follow opening before anything can be staged. Misuse shows staging refused
        // without it.
        ASSERT_TRUE(Transaction::open(path, c.in_place, {}, edit).ok());
        ASSERT_TRUE(edit->scan().ok());
        ASSERT_EQ(edit->entries().size(), 3u);
        edit->stage_folder((scratch / "src").string());
        for (const char* name : {"a.txt", "b.txt", "d.txt"})
            edit->stage_file(name, name, 0);
        // The callback fails the test if called. a.txt is dropped as unchanged without being
        // reported through it.
        edit->drop_unchanged([](const std::string& file, const std::string& what) { ADD_FAILURE() << file << what; });
        // Three files are staged and a.txt is dropped as identical, leaving b.txt and d.txt.
        ASSERT_EQ(edit->staged_files(), 2u);
        // Staged files are indexed from 0: index 0 is b.txt, which replaces an entry, and index 1
        // is d.txt, which adds one.
        EXPECT_TRUE(edit->staged_replaces(0));
        EXPECT_FALSE(edit->staged_replaces(1));
        // Entry 3 is c.txt. Entry numbers here start at 1, unlike staged indexes.
        edit->stage_deletion(3);

        CommitSettings settings;
        settings.in_place = c.in_place;
        settings.compact = c.compact;
        settings.workers = 2;
        Silent observer;
        std::vector<CommitFailure> failures;
        CommitSummary summary;
        vondrel::api::Error error = edit->commit(settings, true, observer, failures, summary);
        ASSERT_TRUE(error.ok()) << error.message();
        EXPECT_TRUE(failures.empty());
        // Only the staged files start entries, in staging order. Kept entries are not reported.
        EXPECT_EQ(observer.started, (std::vector<std::string>{"b.txt", "d.txt"}));
        EXPECT_EQ(summary.replaced, 1u);
        EXPECT_EQ(summary.added, 1u);
        // After the commit the package holds a.txt, b.txt and d.txt.
        EXPECT_EQ(summary.entries, 3u);
        // Destroying the transaction releases the package before it is reopened for reading.
        edit.reset();
        std::map<std::string, Bytes> expected{
            {"a.txt", bytes_of("old a.txt")}, {"b.txt", bytes_of("new b")}, {"d.txt", bytes_of("added d")}};
        EXPECT_EQ(contents_of(path), expected);
    }
}

TEST(LibraryTransaction, RollBackLeavesThePackageAndLetsItGo)
{
    testing_support::ScratchFolder scratch;
    Bytes before = write_three_entries(scratch, "p.pkg");
    std::string path = (scratch / "p.pkg").string();
    std::unique_ptr<Transaction> edit;
    ASSERT_TRUE(Transaction::open(path, true, {}, edit).ok());
    ASSERT_TRUE(edit->scan().ok());
    // A second writer is refused while the first holds the package: as one in use where the lock
    // is what stops it, as a file that cannot be opened where the sharing mode does (Windows).
    std::unique_ptr<Transaction> meanwhile;
    // The first transaction still holds the package, so a second in-place open must fail with one
    // of two kinds.
    ErrorKind refused = Transaction::open(path, true, {}, meanwhile).kind;
    EXPECT_TRUE(refused == ErrorKind::in_use || refused == ErrorKind::read_failed) << static_cast<int>(refused);
    edit->stage_deletion(1);
    edit->stage_deletion(2);
    EXPECT_TRUE(edit->staged_deletion(2));
    // Rolling back leaves the file byte for byte as written, although two deletions were staged.
    edit->roll_back();
    EXPECT_EQ(testing_support::read_file(scratch / "p.pkg"), before);

    std::unique_ptr<Transaction> second;
    // After the roll back a new transaction opens, although the first object still exists.
    EXPECT_TRUE(Transaction::open(path, true, {}, second).ok());
}

// Commits that cannot be made leave every file as it was and say why, and which file.
TEST(LibraryTransaction, FailedCommitChangesNothing)
{
    testing_support::ScratchFolder scratch;
    Bytes before = write_three_entries(scratch, "p.pkg");
    scratch.write("taken.pkg", bytes_of("someone else's"));
    struct Case {
        const char* what;
        std::string output;
        ErrorKind kind;
        std::string text;
    } cases[] = {
        {"an output in a missing folder", (scratch / "no" / "such" / "out.pkg").string(), ErrorKind::write_failed,
         "cannot be written: "},
        {"an output that exists, without replace", (scratch / "taken.pkg").string(), ErrorKind::bad_argument,
         "a file of that name exists; give -f to replace it"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::unique_ptr<Transaction> edit;
        ASSERT_TRUE(Transaction::open((scratch / "p.pkg").string(), false, {}, edit).ok());
        ASSERT_TRUE(edit->scan().ok());
        edit->stage_deletion(2);
        CommitSettings settings;
        // Writing to a separate output, the package itself must stay untouched whether or not the
        // output can be made.
        settings.output_path = c.output;
        Silent observer;
        std::vector<CommitFailure> failures;
        CommitSummary summary;
        vondrel::api::Error error = edit->commit(settings, true, observer, failures, summary);
        EXPECT_EQ(error.kind, c.kind);
        ASSERT_EQ(failures.size(), 1u);
        // The single failure concerns the result file. Its text starts with the expected phrase.
        EXPECT_TRUE(failures[0].about_result);
        EXPECT_EQ(failures[0].text.substr(0, c.text.size()), c.text);
        EXPECT_EQ(testing_support::read_file(scratch / "p.pkg"), before);
        // An existing file of the output's name is not overwritten without replace.
        EXPECT_EQ(testing_support::read_file(scratch / "taken.pkg"), bytes_of("someone else's"));
    }
}

// A folder staged by patterns, the files left out never taken, and deletions by pattern: each
// pattern that selects nothing comes back.
TEST(LibraryTransaction, StagesByPattern)
{
    testing_support::ScratchFolder scratch;
    write_three_entries(scratch, "p.pkg");
    // Each file's content is its own relative path, so the staged total is len("src/b.txt") +
    // len("src/d.txt") = 9 + 9 = 18 bytes.
    for (const char* name : {"src/b.txt", "src/d.txt", "src/e.bin", "src/kept.txt"})
        scratch.write(name, bytes_of(name));
    std::string path = (scratch / "p.pkg").string();
    std::unique_ptr<Transaction> edit;
    ASSERT_TRUE(Transaction::open(path, false, {}, edit).ok());
    ASSERT_TRUE(edit->scan().ok());

    vondrel::api::FolderFiles files;
    files.folder = (scratch / "src").string();
    // "*.none" selects nothing and must come back in unmatched.
    files.patterns = {"*.txt", "*.none"};
    files.unpack_folder = "p";
    // kept.txt matches "*.txt" but is left out, so only b.txt and d.txt are staged.
    files.left_out = {path, (scratch / "src" / "kept.txt").string()};
    Silent observer;
    vondrel::api::FolderStaged staged;
    ASSERT_TRUE(edit->stage_folder_files(files, observer, staged).ok());
    std::set<std::string> listed;
    for (size_t i = 0; i < edit->staged_files(); ++i)
        listed.emplace(edit->staged_listed(i));
    EXPECT_EQ(listed, (std::set<std::string>{"b.txt", "d.txt"}));
    EXPECT_EQ(staged.unmatched, (std::vector<std::string>{"*.none"}));
    EXPECT_EQ(edit->staged_bytes(), std::string("src/b.txt").size() + std::string("src/d.txt").size());

    // Pointing the folder at a file is refused, and the two files already staged remain.
    files.folder = (scratch / "src" / "e.bin").string();
    EXPECT_EQ(edit->stage_folder_files(files, observer, staged).kind, ErrorKind::bad_argument);
    EXPECT_EQ(edit->staged_files(), 2u);

    std::vector<std::string> unmatched;
    // "c.*" matches entry 3 and "a.txt" matches entry 1, so two deletions are staged and "zz*" is
    // returned unmatched.
    EXPECT_EQ(edit->stage_matching_deletions({"c.*", "a.txt", "zz*"}, unmatched), 2u);
    EXPECT_EQ(unmatched, (std::vector<std::string>{"zz*"}));
    EXPECT_TRUE(edit->staged_deletion(1));
    EXPECT_FALSE(edit->staged_deletion(2));
    EXPECT_TRUE(edit->staged_deletion(3));
}

TEST(LibraryTransaction, RefusesWhatCannotBeChanged)
{
    testing_support::ScratchFolder scratch;
    std::unique_ptr<Transaction> edit;
    EXPECT_EQ(Transaction::open((scratch / "missing.pkg").string(), false, {}, edit).kind, ErrorKind::cannot_open);
    scratch.write("short.pkg", Bytes(30, 0x02));
    // Opening a 30-byte file succeeds. Its damage is found only by scan, which reports
    // damaged_package with text.
    ASSERT_TRUE(Transaction::open((scratch / "short.pkg").string(), false, {}, edit).ok());
    vondrel::api::Error scanned = edit->scan();
    EXPECT_EQ(scanned.kind, ErrorKind::damaged_package);
    EXPECT_FALSE(scanned.text.empty());
}

// Calls out of order are refused and write nothing; a commit or a roll back ends the transaction
// and lets the package go, as destroying it without a commit does.
TEST(LibraryTransaction, MisuseIsRefused)
{
    testing_support::ScratchFolder scratch;
    Bytes before = write_three_entries(scratch, "p.pkg");
    std::string path = (scratch / "p.pkg").string();
    Silent observer;
    std::vector<CommitFailure> failures;
    CommitSummary summary;
    CommitSettings settings;
    // Succeeds only if no transaction holds the package. The probe's own transaction is destroyed
    // when the lambda returns.
    auto reopens = [&] {
        std::unique_ptr<Transaction> other;
        return Transaction::open(path, true, {}, other).ok();
    };

    std::unique_ptr<Transaction> edit;
    ASSERT_TRUE(Transaction::open(path, true, {}, edit).ok());
    // Before scan, staging is refused with bad_argument and queries report nothing staged.
    EXPECT_EQ(edit->stage_deletion(1).kind, ErrorKind::bad_argument);
    EXPECT_FALSE(edit->staged_deletion(1));
    EXPECT_FALSE(edit->staged_replaces(0));
    EXPECT_EQ(edit->staged_listed(0), "");
    // A commit before scan is refused and leaves the file untouched.
    EXPECT_EQ(edit->commit(settings, true, observer, failures, summary).kind, ErrorKind::bad_argument);
    EXPECT_EQ(testing_support::read_file(scratch / "p.pkg"), before);

    ASSERT_TRUE(edit->scan().ok());
    // Entry numbers must lie in 1..3. Refused numbers are not recorded as staged.
    EXPECT_EQ(edit->stage_deletion(0).kind, ErrorKind::no_such_entry);
    EXPECT_EQ(edit->stage_deletion(4).kind, ErrorKind::no_such_entry);
    EXPECT_FALSE(edit->staged_deletion(0));
    EXPECT_FALSE(edit->staged_deletion(4));
    ASSERT_TRUE(edit->stage_deletion(3).ok());
    ASSERT_TRUE(edit->commit(settings, true, observer, failures, summary).ok());
    // A successful commit releases the package, so another transaction can open it.
    EXPECT_TRUE(reopens());
    Bytes committed = testing_support::read_file(scratch / "p.pkg");
    // After a commit, staging, scanning and committing are all refused.
    EXPECT_EQ(edit->stage_deletion(1).kind, ErrorKind::bad_argument);
    EXPECT_EQ(edit->scan().kind, ErrorKind::bad_argument);
    EXPECT_EQ(edit->commit(settings, true, observer, failures, summary).kind, ErrorKind::bad_argument);
    // A roll back after the commit changes nothing on disk.
    edit->roll_back();
    EXPECT_EQ(testing_support::read_file(scratch / "p.pkg"), committed);
    EXPECT_EQ(contents_of(path).size(), 2u);

    // Assigning a new transaction destroys the ended one held by edit.
    ASSERT_TRUE(Transaction::open(path, true, {}, edit).ok());
    ASSERT_TRUE(edit->scan().ok());
    ASSERT_TRUE(edit->stage_deletion(1).ok());
    edit->roll_back();
    // After a roll back a commit is refused, and the staged deletion is not written.
    EXPECT_EQ(edit->commit(settings, true, observer, failures, summary).kind, ErrorKind::bad_argument);
    EXPECT_EQ(testing_support::read_file(scratch / "p.pkg"), committed);

    ASSERT_TRUE(Transaction::open(path, true, {}, edit).ok());
    ASSERT_TRUE(edit->scan().ok());
    ASSERT_TRUE(edit->stage_deletion(1).ok());
    // While a transaction holds the package, another open fails. Destroying it uncommitted
    // releases the package and writes nothing.
    EXPECT_FALSE(reopens());
    edit.reset();
    EXPECT_TRUE(reopens());
    EXPECT_EQ(testing_support::read_file(scratch / "p.pkg"), committed);
}

}  // namespace transaction

namespace pack {

using vondrel::api::pack_folder;
using vondrel::api::PackSettings;
using vondrel::api::PackSummary;

struct Told final : vondrel::api::EditObserver {
    std::vector<std::string> started;
    std::vector<std::string> skipped;
    const std::atomic<bool>* cancel_flag = nullptr;
    std::atomic<bool>* set_on_second = nullptr;
    // When set_on_second is given, the flag is raised exactly when the second entry starts, which
    // is how the cancel tests stop a run partway.
    void entry_started(uint32_t, uint32_t, std::string_view listed) override
    {
        started.emplace_back(listed);
        if (set_on_second != nullptr && started.size() == 2)
            *set_on_second = true;
    }
    void source_skipped(const std::string& path, const std::string&) override { skipped.push_back(path); }
    std::vector<std::string> like_fields;
    uint64_t files_to_write = 0;
    uint64_t bytes_to_write = 0;
    void like_word(const std::string& field, bool, bool, const std::string&, uint32_t) override
    {
        like_fields.push_back(field);
    }
    // Keeps the totals announced before writing, which are compared with the files given.
    void writing_started(uint64_t files, uint64_t bytes) override
    {
        files_to_write = files;
        bytes_to_write = bytes;
    }
};

std::map<std::string, Bytes> three_files(const testing_support::ScratchFolder& scratch)
{
    // Keys use the package's backslash names, and on disk they become subfolders of src. The
    // 300000 varied bytes give one large file that does not compress.
    std::map<std::string, Bytes> files{{"a.txt", bytes_of("alpha")},
                                       {"maps\\b.bin", varied(300000, 5)},
                                       {"maps\\c.txt", bytes_of(std::string(5000, 'c'))}};
    for (const auto& [name, bytes] : files) {
        std::string relative = name;
        std::replace(relative.begin(), relative.end(), '\\', '/');
        scratch.write("src/" + relative, bytes);
    }
    return files;
}

TEST(LibraryPack, PacksAFolderThatReadsBack)
{
    testing_support::ScratchFolder scratch;
    std::map<std::string, Bytes> files = three_files(scratch);
    PackSettings settings;
    settings.folder = (scratch / "src").string();
    settings.package_path = (scratch / "made.pkg").string();
    settings.workers = 2;
    Told told;
    PackSummary summary;
    vondrel::api::Error error = pack_folder(settings, told, summary);
    ASSERT_TRUE(error.ok()) << error.message();
    EXPECT_EQ(summary.files, 3u);
    EXPECT_EQ(summary.files_given, 3u);
    EXPECT_EQ(told.started.size(), 3u);
    EXPECT_EQ(told.files_to_write, 3u);
    // 5 + 300000 + 5000 bytes: the total of the three files.
    EXPECT_EQ(told.bytes_to_write, 5u + 300000u + 5000u);
    // With no like package, no like_word calls are made.
    EXPECT_TRUE(told.like_fields.empty());
    EXPECT_EQ(transaction::contents_of(settings.package_path), files);

    // Again, laid out like a version-1 package, over the first: refused without replace.
    pkgwriter::Package old;
    old.version = 1;
    old.entries.push_back(pkgwriter::Entry{"maps\\c.txt", {Block::stored(bytes_of("old"))}});
    scratch.write("old.pkg", old.build());
    settings.like_path = (scratch / "old.pkg").string();
    // The first pack already wrote made.pkg, so packing again is refused until replace is set.
    EXPECT_EQ(pack_folder(settings, told, summary).kind, ErrorKind::bad_argument);
    settings.replace = true;
    error = pack_folder(settings, told, summary);
    ASSERT_TRUE(error.ok()) << error.message();
    // With a like package, these four fields are reported through like_word in this order.
    EXPECT_EQ(told.like_fields,
              (std::vector<std::string>{"header word 16", "table word 0", "table word 8", "block word 12"}));
    std::unique_ptr<vondrel::api::Package> package;
    ASSERT_TRUE(vondrel::api::Package::open(settings.package_path, {}, package).ok());
    // The new package takes its version from the like package.
    EXPECT_EQ(package->version(), 1u);
    EXPECT_EQ(package->entries()[0].name, "maps\\c.txt");  // the like package's names first
}

// Each refusal says which of the names given it concerns, and nothing is written.
TEST(LibraryPack, RefusalNamesWhatItConcerns)
{
    using vondrel::api::PackSubject;
    struct Case {
        const char* what;
        void (*change)(PackSettings&, const testing_support::ScratchFolder&);
        ErrorKind kind;
        PackSubject about;
    };
    // The lambdas capture nothing, so they convert to the plain function pointers Case holds.
    const Case cases[] = {
        {"unknown code page", [](PackSettings& s, const testing_support::ScratchFolder&) { s.code_page = "no-such"; },
         ErrorKind::bad_argument, PackSubject::none},
        {"package name without extension",
         [](PackSettings& s, const testing_support::ScratchFolder& scratch) {
             s.package_path = (scratch / "made").string();
         },
         ErrorKind::bad_argument, PackSubject::package},
        {"like package missing",
         [](PackSettings& s, const testing_support::ScratchFolder& scratch) {
             s.like_path = (scratch / "none.pkg").string();
         },
         ErrorKind::cannot_open, PackSubject::like_package},
        {"folder missing",
         [](PackSettings& s, const testing_support::ScratchFolder& scratch) { s.folder = (scratch / "none").string(); },
         ErrorKind::bad_argument, PackSubject::folder},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testing_support::ScratchFolder scratch;
        three_files(scratch);
        PackSettings settings;
        settings.folder = (scratch / "src").string();
        settings.package_path = (scratch / "made.pkg").string();
        // Each case changes one setting from a valid base, so the refusal is due to that one
        // change.
        c.change(settings, scratch);
        Told told;
        PackSummary summary;
        vondrel::api::Error error = pack_folder(settings, told, summary);
        EXPECT_EQ(error.kind, c.kind) << error.message();
        EXPECT_EQ(summary.failure_about, c.about);
        // Every refusal comes before any work begins: summary.begun is false, no package file
        // exists and no entry started.
        EXPECT_FALSE(summary.begun);
        EXPECT_FALSE(std::filesystem::exists(settings.package_path));
        EXPECT_TRUE(told.started.empty());
    }
}

// Cancelled while the second file is read: no package, and nothing else, is left in the folder.
TEST(LibraryPack, CancelLeavesNoPackage)
{
    testing_support::ScratchFolder scratch;
    three_files(scratch);
    std::atomic<bool> cancel{false};
    PackSettings settings;
    settings.folder = (scratch / "src").string();
    settings.package_path = (scratch / "made.pkg").string();
    settings.cancel = &cancel;
    // One worker, with the observer raising the cancel flag as the second entry starts.
    settings.workers = 1;
    Told told;
    told.set_on_second = &cancel;
    PackSummary summary;
    EXPECT_EQ(pack_folder(settings, told, summary).kind, ErrorKind::cancelled);
    size_t entries = 0;
    // After the cancel only src may remain in scratch: no package and no other file.
    for (const auto& entry : std::filesystem::directory_iterator(scratch.path())) {
        EXPECT_EQ(entry.path().filename(), "src");
        ++entries;
    }
    EXPECT_EQ(entries, 1u);
}

TEST(LibraryTransaction, CancelPutsTheOldPackageBack)
{
    for (bool in_place : {false, true}) {
        SCOPED_TRACE(in_place);
        testing_support::ScratchFolder scratch;
        Bytes before = transaction::write_three_entries(scratch, "p.pkg");
        // Two 200000-byte files, so the cancel raised as the second starts falls in the middle of
        // the commit.
        scratch.write("src/x.bin", varied(200000, 1));
        scratch.write("src/y.bin", varied(200000, 2));
        std::unique_ptr<vondrel::api::Transaction> edit;
        ASSERT_TRUE(vondrel::api::Transaction::open((scratch / "p.pkg").string(), in_place, {}, edit).ok());
        ASSERT_TRUE(edit->scan().ok());
        edit->stage_folder((scratch / "src").string());
        edit->stage_file("x.bin", "x.bin", 0);
        edit->stage_file("y.bin", "y.bin", 0);
        // The callback ignores what is reported. Both files are new, so both stay staged.
        edit->drop_unchanged([](const std::string&, const std::string&) {});
        std::atomic<bool> cancel{false};
        vondrel::api::CommitSettings settings;
        settings.in_place = in_place;
        settings.cancel = &cancel;
        settings.workers = 1;
        Told told;
        told.set_on_second = &cancel;
        std::vector<vondrel::api::CommitFailure> failures;
        vondrel::api::CommitSummary summary;
        EXPECT_EQ(edit->commit(settings, true, told, failures, summary).kind, ErrorKind::cancelled);
        // The transaction is destroyed before checking, so any put-back has happened and the
        // package is released.
        edit.reset();
        EXPECT_EQ(testing_support::read_file(scratch / "p.pkg"), before);
        size_t entries = 0;
        for (const auto& entry : std::filesystem::directory_iterator(scratch.path())) {
            // Only src and the restored p.pkg may remain. No output or temporary file is left
            // beside them.
            EXPECT_TRUE(entry.path().filename() == "src" || entry.path().filename() == "p.pkg") << entry.path();
            ++entries;
        }
        EXPECT_EQ(entries, 2u);
    }
}

}  // namespace pack

}  // namespace
