// Encoding of the fixed-size .pkg records, the writer's side of package_format.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "format/package_format.h"

namespace vondrel {

constexpr size_t kRecordTailRoom = kRecordRoom - kRecordMinimumSize;  // the bytes after data_offset
constexpr size_t kTableWord8Offset = 8;    // the table header's third word
constexpr size_t kBlockWord12Offset = 12;  // the block header's fourth word

// The values a writer gives the fields that the reader passes over, and the version. The
// defaults are this writer's own; a package written "like" another takes them from that one.
struct PkgFillerFields {
    uint8_t lead_bytes[kHeaderLeadBytes] = {};
    uint32_t version = 2;
    uint32_t header_word16 = 0;
    uint32_t table_word0 = 0;
    uint32_t table_word8 = 0;
    uint32_t block_word12 = 0;
};

void encode_header(const PkgFillerFields& fields, uint32_t table_offset, uint8_t (&bytes)[kHeaderSize]);
void encode_table_header(const PkgFillerFields& fields, uint32_t file_count, uint8_t (&bytes)[kTableHeaderSize]);
void encode_entry_length(uint32_t length, uint8_t (&bytes)[kEntryLengthSize]);
void encode_block_header(const PkgBlockHeader& block, uint32_t word12, uint8_t (&bytes)[kBlockHeaderSize]);

// Lays out the inflated record of an entry in `bytes` and returns its size: the name, NUL bytes
// up to kRecordNameRoom, block_count, data_offset, then `tail` (at most kRecordTailRoom bytes).
// The name must leave room for its NUL within kRecordNameRoom.
size_t encode_entry_record(std::string_view name, uint32_t block_count, uint32_t data_offset, const uint8_t* tail,
                           size_t tail_size, uint8_t (&bytes)[kRecordRoom]);

}  // namespace vondrel
