// Encoding of the fixed-size .pkg records with explicit little-endian writes.
#include "format/package_encoding.h"

#include <cstring>

#include "format/little_endian.h"

namespace vondrel {

// Copies the caller's lead bytes as they are, then writes the version, header_word16 and the table
// offset as little-endian words at their fixed offsets, so the same fields give the same bytes on
// any host.
void encode_header(const PkgFillerFields& fields, uint32_t table_offset, uint8_t (&bytes)[kHeaderSize])
{
    std::memcpy(bytes, fields.lead_bytes, kHeaderLeadBytes);
    put_le32(bytes + kHeaderVersionOffset, fields.version);
    put_le32(bytes + kHeaderWord16Offset, fields.header_word16);
    put_le32(bytes + kHeaderTableOffset, table_offset);
}

void encode_table_header(const PkgFillerFields& fields, uint32_t file_count, uint8_t (&bytes)[kTableHeaderSize])
{
    put_le32(bytes, fields.table_word0);
    put_le32(bytes + kTableFileCountOffset, file_count);
    put_le32(bytes + kTableWord8Offset, fields.table_word8);
}

void encode_entry_length(uint32_t length, uint8_t (&bytes)[kEntryLengthSize]) { put_le32(bytes, length); }

// The fourth word comes from `word12`, not from the block, and is_compressed is written as a whole
// 32-bit word, the same width decode_block_header reads back.
void encode_block_header(const PkgBlockHeader& block, uint32_t word12, uint8_t (&bytes)[kBlockHeaderSize])
{
    put_le32(bytes + kBlockIndexOffset, block.block_index);
    put_le32(bytes + kBlockRawLengthOffset, block.raw_length);
    put_le32(bytes + kBlockStoredLengthOffset, block.stored_length);
    put_le32(bytes + kBlockWord12Offset, word12);
    put_le32(bytes + kBlockCompressedOffset, block.is_compressed);
}

size_t encode_entry_record(std::string_view name, uint32_t block_count, uint32_t data_offset, const uint8_t* tail,
                           size_t tail_size, uint8_t (&bytes)[kRecordRoom])
{
    // The name room is zero-filled past the name, so that equal entries give equal records.
    std::memset(bytes, 0, kRecordNameRoom);
    // A name that fills the room is cut to kRecordNameRoom - 1 bytes, so the memset above always
    // leaves at least one NUL, which decode_entry_record's search needs.
    std::memcpy(bytes, name.data(), name.size() < kRecordNameRoom ? name.size() : kRecordNameRoom - 1);
    put_le32(bytes + kRecordBlockCountOffset, block_count);
    put_le32(bytes + kRecordDataOffsetOffset, data_offset);
    // A tail longer than the room is cut silently; the returned size is kRecordMinimumSize plus
    // what was kept, so an empty tail gives exactly kRecordMinimumSize and bytes past that are
    // left as the memset or caller left them.
    if (tail_size > kRecordTailRoom)
        tail_size = kRecordTailRoom;
    if (tail_size != 0)
        std::memcpy(bytes + kRecordMinimumSize, tail, tail_size);
    return kRecordMinimumSize + tail_size;
}

}  // namespace vondrel
