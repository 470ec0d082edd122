// Decoding of the fixed-size .pkg records with explicit little-endian reads.
#include "format/package_format.h"

#include <cstring>
#include <iterator>

#include "format/little_endian.h"

namespace vondrel {

namespace {

// The 32-bit word at `Offset` of a fixed-size header; a word that would not fit is a compile error.
template <size_t Offset, size_t Size>
uint32_t word_at(std::span<const uint8_t, Size> bytes)
{
    // subspan with a fixed offset and length on a fixed-extent span is checked when compiled, so a
    // word reaching past Size cannot build; get_le32 then reads those four bytes in little-endian
    // order.
    return get_le32(bytes.template subspan<Offset, 4>().data());
}

}  // namespace

// Only the version and the table offset are taken; every other header byte is passed over.
PkgHeader decode_header(HeaderBytes bytes)
{
    PkgHeader header;
    header.version = word_at<kHeaderVersionOffset>(bytes);
    header.table_offset = word_at<kHeaderTableOffset>(bytes);
    return header;
}

PkgTableHeader decode_table_header(TableHeaderBytes bytes)
{
    PkgTableHeader table;
    table.file_count = word_at<kTableFileCountOffset>(bytes);
    return table;
}

PkgBlockHeader decode_block_header(BlockHeaderBytes bytes)
{
    PkgBlockHeader block;
    block.block_index = word_at<kBlockIndexOffset>(bytes);
    block.raw_length = word_at<kBlockRawLengthOffset>(bytes);
    block.stored_length = word_at<kBlockStoredLengthOffset>(bytes);
    block.is_compressed = word_at<kBlockCompressedOffset>(bytes);
    return block;
}

RecordFault decode_entry_record(const uint8_t* bytes, size_t size, PkgEntryRecord& record)
{
    // The size is checked first, so the NUL search over the name room and the two word reads after
    // it stay inside the record.
    if (size < kRecordMinimumSize)
        return RecordFault::too_short;
    const void* nul = std::memchr(bytes, 0, kRecordNameRoom);
    if (nul == nullptr)
        return RecordFault::name_unterminated;
    // The name points into `bytes` rather than being copied, so it is good only while that buffer
    // is; name_length stops before the first NUL.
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

// Joins the accepted versions with commas and " and " before the last: three versions a, b, c read
// "a, b and c", one reads as just its number.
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
