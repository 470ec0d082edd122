// A package's layout read back by the tests, independently of the program: where each record
// and block lies and what its words hold, so that a test can say which bytes a change kept.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "package_writer.h"

namespace testing_support {

struct BlockLayout {
    uint64_t at = 0;  // its header's offset
    uint32_t raw_length = 0;
    uint32_t stored_length = 0;
    uint32_t word12 = 0;
    uint32_t is_compressed = 0;

    uint64_t end() const { return at + 20 + stored_length; }
};

struct EntryLayout {
    std::string name;
    uint64_t record_at = 0;  // its length word
    uint32_t record_length = 0;
    uint32_t block_count = 0;
    uint32_t data_offset = 0;
    pkgwriter::Bytes record;  // inflated
    std::vector<BlockLayout> blocks;
};

struct PackageLayout {
    uint32_t version = 0;
    uint32_t header_word16 = 0;
    uint32_t table_offset = 0;
    uint32_t table_word0 = 0;
    uint32_t file_count = 0;
    uint32_t table_word8 = 0;
    uint64_t table_end = 0;
    std::vector<EntryLayout> entries;

    // The bytes the header, the table and every entry's blocks take (a block that entries share
    // counted once).
    uint64_t used_bytes() const;
};

// Reads the layout of a well-formed package; a failed expectation where it is not.
PackageLayout read_layout(const pkgwriter::Bytes& package);

uint32_t le32_at(const pkgwriter::Bytes& bytes, uint64_t at);

}  // namespace testing_support
