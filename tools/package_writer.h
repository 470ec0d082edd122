// Builds .pkg packages in memory, with every field of every record settable, for tests,
// the sample package and the benchmark generator.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace pkgwriter {

using Bytes = std::vector<uint8_t>;

Bytes zlib_compress(const Bytes& content, int level = 6);

// One block as it will stand in the package. The plain constructors give a consistent block;
// each field can then be overridden to build a damaged one.
struct Block {
    uint32_t block_index = 0;    // set by add_file unless `keep_index`
    uint32_t raw_length = 0;
    uint32_t stored_length = 0;
    uint32_t reserved_word = 0;  // +12, passed over by the reader
    uint32_t is_compressed = 0;
    Bytes data;                  // exactly what follows the header
    bool keep_index = false;

    static Block stored(const Bytes& content);
    static Block compressed(const Bytes& content, int level = 6);
};

// One entry of the file table and the blocks of its file.
struct Entry {
    Entry() = default;
    Entry(std::string entry_name, std::vector<Block> entry_blocks)
        : name(std::move(entry_name)), blocks(std::move(entry_blocks)) {}

    std::string name;
    std::vector<Block> blocks;
    std::optional<uint32_t> block_count;  // defaults to blocks.size()
    std::optional<uint32_t> data_offset;  // defaults to where the blocks are placed
    Bytes record_tail = Bytes(260, 0);    // the uninterpreted bytes after data_offset
    // When set, stands in the table instead of the compressed record built from the fields above.
    std::optional<Bytes> compressed_record;
    // When set, written as N instead of the compressed record's real size.
    std::optional<uint32_t> declared_record_length;
    // Bytes of a record padded to its full 1308 bytes (name room 1040).
    Bytes record_bytes() const;
};

enum class TablePlacement { after_data, before_data };

struct Package {
    uint32_t version = 2;
    uint8_t lead_bytes[12] = {'V', 'P', 'K', 'G', 0, 0, 0, 0, 0, 0, 0, 0};
    uint32_t header_word16 = 0;
    uint32_t table_word0 = 0;
    uint32_t table_word8 = 0;
    TablePlacement placement = TablePlacement::after_data;
    std::optional<uint32_t> table_offset;  // overrides where the header says the table is
    std::optional<uint32_t> file_count;    // overrides the number of entries declared
    std::vector<Entry> entries;

    Bytes build() const;

    // The pieces of build(), for writers that stream blocks to a file and so keep none of them:
    // the 24-byte header, and the table with each entry's data_offset (unless the entry sets it).
    Bytes header_bytes(uint32_t table_at) const;
    Bytes table_bytes(const std::vector<uint32_t>& data_offsets) const;
};

// Appends one block as it stands in a package: its 20-byte header, then its data.
void append_block(Bytes& out, const Block& block, uint32_t index);

// Splits `content` into blocks of at most `block_size` bytes, compressing those that shrink
// and storing the rest, as a packer would.
std::vector<Block> blocks_for(const Bytes& content, size_t block_size = 1u << 20, int level = 6);

Bytes bytes_of(const std::string& text);
void append_le32(Bytes& out, uint32_t value);

}  // namespace pkgwriter
