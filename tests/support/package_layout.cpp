// The layout reader: records inflated with zlib, blocks followed as the walk follows them.
#include "package_layout.h"

#include <algorithm>
#include <utility>

#include <gtest/gtest.h>
#include <zlib.h>

namespace testing_support {

// A word past the end records a non-fatal test failure and yields 0, and callers stop on
// HasFailure; the top byte is cast so the shift by 24 cannot reach int's sign bit.
uint32_t le32_at(const pkgwriter::Bytes& bytes, uint64_t at)
{
    if (at + 4 > bytes.size()) {
        ADD_FAILURE() << "a word at " << at << " lies past the end (" << bytes.size() << " bytes)";
        return 0;
    }
    return bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 | static_cast<uint32_t>(bytes[at + 3]) << 24;
}

uint64_t PackageLayout::used_bytes() const
{
    // Entries that share their data list the same blocks: each byte is counted once.
    std::vector<std::pair<uint64_t, uint64_t>> spans;
    for (const EntryLayout& entry : entries)
        for (const BlockLayout& block : entry.blocks)
            spans.emplace_back(block.at, block.end());
    std::sort(spans.begin(), spans.end());
    // Starts from the 24 header bytes and the table, then adds sorted spans past what is already
    // counted: [100,150) and [120,180) add 50 then 30, so 80 bytes instead of 110.
    uint64_t used = 24 + (table_end - table_offset);
    uint64_t counted_to = 0;
    for (const auto& [at, end] : spans) {
        uint64_t from = std::max(at, counted_to);
        if (end > from)
            used += end - from;
        counted_to = std::max(counted_to, end);
    }
    return used;
}

PackageLayout read_layout(const pkgwriter::Bytes& package)
{
    PackageLayout layout;
    // The header words sit at 12, 16 and 20; the table at the offset in word 20 opens with three
    // words, the second being the file count.
    layout.version = le32_at(package, 12);
    layout.header_word16 = le32_at(package, 16);
    layout.table_offset = le32_at(package, 20);
    layout.table_word0 = le32_at(package, layout.table_offset);
    layout.file_count = le32_at(package, layout.table_offset + 4);
    layout.table_word8 = le32_at(package, layout.table_offset + 8);
    uint64_t at = layout.table_offset + 12;
    // The loop stops at any failure, including one le32_at records, so later reads do not follow
    // offsets taken from a broken table.
    for (uint32_t i = 0; i < layout.file_count && !::testing::Test::HasFailure(); ++i) {
        EntryLayout entry;
        entry.record_at = at;
        entry.record_length = le32_at(package, at);
        if (at + 4 + entry.record_length > package.size()) {
            ADD_FAILURE() << "record " << i << " runs past the end";
            break;
        }
        // Records may inflate to at most 1308 bytes; a larger one makes uncompress fail and is
        // reported as not inflating, and on success size holds the real length.
        entry.record.resize(1308);
        uLongf size = static_cast<uLongf>(entry.record.size());
        if (uncompress(entry.record.data(), &size, package.data() + at + 4, entry.record_length) != Z_OK) {
            ADD_FAILURE() << "record " << i << " does not inflate";
            break;
        }
        entry.record.resize(size);
        entry.name = reinterpret_cast<const char*>(entry.record.data());
        // The block count and data offset lie at 1040 and 1044 of the inflated record.
        entry.block_count = le32_at(entry.record, 1040);
        entry.data_offset = le32_at(entry.record, 1044);
        // Blocks are chained: each 20-byte header is followed by its stored bytes, and the next
        // header starts at end(); the header's first word is not read.
        uint64_t block_at = entry.data_offset;
        for (uint32_t b = 0; b < entry.block_count && !::testing::Test::HasFailure(); ++b) {
            BlockLayout block;
            block.at = block_at;
            block.raw_length = le32_at(package, block_at + 4);
            block.stored_length = le32_at(package, block_at + 8);
            block.word12 = le32_at(package, block_at + 12);
            block.is_compressed = le32_at(package, block_at + 16);
            entry.blocks.push_back(block);
            block_at = block.end();
        }
        // The next record follows this one's length word and its compressed bytes.
        at += 4 + entry.record_length;
        layout.entries.push_back(std::move(entry));
    }
    layout.table_end = at;
    return layout;
}

}  // namespace testing_support
