// Decoding of the fixed-size .pkg records with explicit little-endian reads.
#include "format/package_format.h"

#include <cstring>
#include <iterator>

#include "format/little_endian.h"

namespace vondrel {

PkgHeader decode_header(const uint8_t (&bytes)[kHeaderSize])
{
    PkgHeader header;
    header.version = get_le32(bytes + kHeaderVersionOffset);
    header.table_offset = get_le32(bytes + kHeaderTableOffset);
    return header;
}

PkgTableHeader decode_table_header(const uint8_t (&bytes)[kTableHeaderSize])
{
    PkgTableHeader table;
    table.file_count = get_le32(bytes + kTableFileCountOffset);
    return table;
}

PkgBlockHeader decode_block_header(const uint8_t (&bytes)[kBlockHeaderSize])
{
    PkgBlockHeader block;
    block.block_index = get_le32(bytes + kBlockIndexOffset);
    block.raw_length = get_le32(bytes + kBlockRawLengthOffset);
    block.stored_length = get_le32(bytes + kBlockStoredLengthOffset);
    block.is_compressed = get_le32(bytes + kBlockCompressedOffset);
    return block;
}

RecordFault decode_entry_record(const uint8_t* bytes, size_t size, PkgEntryRecord& record)
{
    if (size < kRecordMinimumSize)
        return RecordFault::too_short;
    const void* nul = std::memchr(bytes, 0, kRecordNameRoom);
    if (nul == nullptr)
        return RecordFault::name_unterminated;
    record.name = reinterpret_cast<const char*>(bytes);
    record.name_length = static_cast<size_t>(static_cast<const uint8_t*>(nul) - bytes);
    record.block_count = get_le32(bytes + kRecordBlockCountOffset);
    record.data_offset = get_le32(bytes + kRecordDataOffsetOffset);
    return RecordFault::none;
}

bool is_accepted_version(uint32_t version)
{
    for (uint32_t accepted : kAcceptedVersions)
        if (version == accepted)
            return true;
    return false;
}

std::string accepted_versions_in_words()
{
    constexpr size_t kCount = std::size(kAcceptedVersions);
    std::string words;
    for (size_t i = 0; i < kCount; ++i) {
        if (i > 0)
            words += i + 1 == kCount ? " and " : ", ";
        words += std::to_string(kAcceptedVersions[i]);
    }
    return words;
}

}  // namespace vondrel
