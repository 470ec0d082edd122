// The in-memory package writer.
#include "package_writer.h"

#include <cstring>
#include <stdexcept>
#include <zlib.h>

namespace pkgwriter {

namespace {
// Every record reserves this many zero-filled bytes for the name; a name must be shorter, so a
// zero byte always follows it.
constexpr size_t kNameRoom = 1040;
// The header is this many bytes: lead bytes, then version at offset 12, a word at 16 and the table
// offset at 20.
constexpr size_t kHeaderSize = 24;
}  // namespace

void append_le32(Bytes& out, uint32_t value)
{
    for (int shift = 0; shift < 32; shift += 8)
        out.push_back(static_cast<uint8_t>(value >> shift));
}

// Overwrites four bytes in place, little-endian; the caller must already have sized out past at +
// 3.
static void put_le32(Bytes& out, size_t at, uint32_t value)
{
    for (int shift = 0; shift < 32; shift += 8)
        out[at + shift / 8] = static_cast<uint8_t>(value >> shift);
}

Bytes bytes_of(const std::string& text) { return Bytes(text.begin(), text.end()); }

Bytes zlib_compress(const Bytes& content, int level)
{
    // compressBound gives the worst-case size, so one call always has room; the buffer is then cut
    // to the real length, and any zlib error throws.
    uLongf size = compressBound(static_cast<uLong>(content.size()));
    Bytes out(size);
    if (compress2(out.data(), &size, content.data(), static_cast<uLong>(content.size()), level) != Z_OK)
        throw std::runtime_error("zlib compress2 failed");
    out.resize(size);
    return out;
}

Block Block::stored(const Bytes& content)
{
    Block block;
    block.raw_length = static_cast<uint32_t>(content.size());
    block.stored_length = block.raw_length;
    block.data = content;
    return block;
}

Block Block::compressed(const Bytes& content, int level)
{
    Block block;
    block.raw_length = static_cast<uint32_t>(content.size());
    block.data = zlib_compress(content, level);
    block.stored_length = static_cast<uint32_t>(block.data.size());
    block.is_compressed = 1;
    return block;
}

std::vector<Block> blocks_for(const Bytes& content, size_t block_size, int level)
{
    std::vector<Block> blocks;
    // Content is cut into block_size pieces, the last one shorter: 10000 bytes at 4096 gives 4096,
    // 4096 and 1808. Empty content gives no blocks.
    for (size_t at = 0; at < content.size(); at += block_size) {
        size_t size = std::min(block_size, content.size() - at);
        Bytes piece(content.begin() + static_cast<ptrdiff_t>(at),
                    content.begin() + static_cast<ptrdiff_t>(at + size));
        Block packed = Block::compressed(piece, level);
        // A compressed piece is kept only when strictly smaller than the raw piece; otherwise the
        // piece is stored as it is.
        blocks.push_back(packed.stored_length < piece.size() ? std::move(packed) : Block::stored(piece));
    }
    return blocks;
}

Bytes Entry::record_bytes() const
{
    if (name.size() >= kNameRoom)
        throw std::runtime_error("entry name does not fit its 1040-byte room");
    Bytes record(kNameRoom, 0);
    std::memcpy(record.data(), name.data(), name.size());
    // Set block_count or data_offset override the real block count and computed offset; unset,
    // these are the count of blocks and 0.
    append_le32(record, block_count.value_or(static_cast<uint32_t>(blocks.size())));
    append_le32(record, data_offset.value_or(0));
    record.insert(record.end(), record_tail.begin(), record_tail.end());
    return record;
}

void append_block(Bytes& out, const Block& block, uint32_t index)
{
    // keep_index lets a block carry its own index instead of its position in the entry.
    append_le32(out, block.keep_index ? block.block_index : index);
    append_le32(out, block.raw_length);
    append_le32(out, block.stored_length);
    append_le32(out, block.reserved_word);
    append_le32(out, block.is_compressed);
    out.insert(out.end(), block.data.begin(), block.data.end());
}

Bytes Package::header_bytes(uint32_t table_at) const
{
    Bytes out(kHeaderSize, 0);
    std::memcpy(out.data(), lead_bytes, sizeof lead_bytes);
    put_le32(out, 12, version);
    put_le32(out, 16, header_word16);
    put_le32(out, 20, table_offset.value_or(table_at));
    return out;
}

Bytes Package::table_bytes(const std::vector<uint32_t>& data_offsets) const
{
    Bytes table;
    append_le32(table, table_word0);
    append_le32(table, file_count.value_or(static_cast<uint32_t>(entries.size())));
    append_le32(table, table_word8);
    for (size_t i = 0; i < entries.size(); ++i) {
        // The entry is copied so the computed offset fills only this copy; an offset the entry
        // already set is kept.
        Entry entry = entries[i];
        if (!entry.data_offset)
            entry.data_offset = data_offsets.at(i);
        // A set compressed_record or declared_record_length replaces what the record would
        // otherwise be or declare.
        Bytes record = entry.compressed_record.value_or(zlib_compress(entry.record_bytes()));
        append_le32(table, entry.declared_record_length.value_or(static_cast<uint32_t>(record.size())));
        table.insert(table.end(), record.begin(), record.end());
    }
    return table;
}

Bytes Package::build() const
{
    // The table's size depends only on the records, so it can be placed before the data.
    std::vector<Bytes> blocks_of_entry;
    // Blocks are serialised first because their bytes do not depend on any offset.
    for (const Entry& entry : entries) {
        Bytes placed;
        for (size_t i = 0; i < entry.blocks.size(); ++i)
            append_block(placed, entry.blocks[i], static_cast<uint32_t>(i));
        blocks_of_entry.push_back(std::move(placed));
    }

    // Placed before the data, the table's size moves the data, whose offsets the compressed
    // records hold, which changes the table's size: repeat until it settles.
    std::vector<uint32_t> offsets(entries.size(), 0);
    Bytes table = table_bytes(offsets);
    size_t at = 0;
    // Round 0 sets offsets from a table built with zero offsets; the loop stops on the first later
    // round whose table keeps the previous size, or after 16 rounds. With the table after the data
    // its size moves nothing, so it stops in round 1.
    for (int round = 0; round < 16; ++round) {
        // Data starts right after the header, and after the table too when the table comes first.
        at = placement == TablePlacement::before_data ? kHeaderSize + table.size() : kHeaderSize;
        for (size_t i = 0; i < entries.size(); ++i) {
            offsets[i] = static_cast<uint32_t>(at);
            at += blocks_of_entry[i].size();
        }
        Bytes settled = table_bytes(offsets);
        bool stable = settled.size() == table.size();
        table = std::move(settled);
        if (stable && round > 0)
            break;
    }
    // The header points at offset 24 when the table precedes the data, or at the end of the data
    // when it follows.
    Bytes out = header_bytes(
        static_cast<uint32_t>(placement == TablePlacement::before_data ? kHeaderSize : at));
    if (placement == TablePlacement::before_data)
        out.insert(out.end(), table.begin(), table.end());
    for (const Bytes& placed : blocks_of_entry)
        out.insert(out.end(), placed.begin(), placed.end());
    if (placement == TablePlacement::after_data)
        out.insert(out.end(), table.begin(), table.end());
    return out;
}

}  // namespace pkgwriter
