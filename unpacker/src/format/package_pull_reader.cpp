// The pull reader's checks, in the order the walk makes them.
#include "format/package_pull_reader.h"

#include <cstring>

#include "format/little_endian.h"
#include "format/package_encoding.h"

namespace vondrel {

PackagePullReader::PackagePullReader(PackageSource& source, uint8_t* buffer, uint8_t* content, InflateCall inflate)
    : source_(source), reader_(source, buffer, kWorkBufferSize), content_(content), inflate_(inflate)
{
}

bool PackagePullReader::fail(const std::string& what)
{
    fault_ = what;
    return false;
}

std::string PackagePullReader::missing() const
{
    const char* failure = reader_.read_failure();
    return failure == nullptr ? "lies beyond the end of the package" : std::string("cannot be read: ") + failure;
}

bool PackagePullReader::open()
{
    size_t got = 0;
    if (!source_.read_up_to(0, header_, kHeaderSize, got))
        return fail(std::string("the package header cannot be read: ") + source_.read_failure());
    if (got != kHeaderSize)
        return fail("the package is too short to hold a header");
    header_fields_ = decode_header(header_);
    if (!is_accepted_version(header_fields_.version))
        return fail("the package version is " + std::to_string(header_fields_.version) + "; only versions " +
                    accepted_versions_in_words() + " are read");
    const uint8_t* table = reader_.view(PackageReader::Run::table, header_fields_.table_offset, kTableHeaderSize);
    if (table == nullptr)
        return fail("the file table at offset " + std::to_string(header_fields_.table_offset) + " " + missing());
    std::memcpy(table_header_, table, kTableHeaderSize);
    file_count_ = decode_table_header(table_header_).file_count;
    entry_at_ = static_cast<uint64_t>(header_fields_.table_offset) + kTableHeaderSize;
    return true;
}

bool PackagePullReader::next_entry(PulledEntry& entry)
{
    if (entries_read_ == file_count_)
        return false;
    uint32_t number = entries_read_ + 1;
    std::string where = "entry " + std::to_string(number) + "/" + std::to_string(file_count_) + ": ";
    const uint8_t* length = reader_.view(PackageReader::Run::table, entry_at_, kEntryLengthSize);
    if (length == nullptr)
        return fail(where + "the file table " + at(entry_at_) + " " + missing());
    uint32_t record_size = get_le32(length);
    if (record_size > kMaxCompressedRecord)
        return fail(where + "the entry record " + at(entry_at_) + " declares " + std::to_string(record_size) +
                    " bytes (at most " + std::to_string(kMaxCompressedRecord) + ")");
    const uint8_t* compressed = reader_.view(PackageReader::Run::table, entry_at_ + kEntryLengthSize, record_size);
    if (compressed == nullptr)
        return fail(where + "the entry record " + at(entry_at_) + " " + missing());
    size_t inflated = 0;
    const char* why = nullptr;
    if (!inflate_(compressed, record_size, record_, sizeof record_, inflated, why))
        return fail(where + "the entry record: " + why);
    switch (decode_entry_record(record_, inflated, record_fields_)) {
    case RecordFault::too_short:
        return fail(where + "the entry record is too short");
    case RecordFault::name_unterminated:
        return fail(where + "the entry name has no end within its " + std::to_string(kRecordNameRoom) + " bytes");
    case RecordFault::none:
        break;
    }
    entry.stored_at = entry_at_;
    entry.stored_size = record_size;
    entry_at_ += kEntryLengthSize + record_size;
    entries_read_ = number;
    entry.number = number;
    entry.record = record_;
    entry.record_size = inflated;
    entry.fields = record_fields_;
    blocks_read_ = 0;
    block_at_ = record_fields_.data_offset;
    blocks_done_ = record_fields_.block_count == 0;
    return true;
}

std::string PackagePullReader::block_place() const
{
    return "entry " + std::to_string(entries_read_) + "/" + std::to_string(file_count_) + ": block " +
           std::to_string(blocks_read_ + 1) + " ";
}

bool PackagePullReader::take_block_header(BlockHeaderBytes bytes, PulledBlock& block, const std::string& where)
{
    block.header = decode_block_header(bytes);
    block.word12 = get_le32(bytes.subspan<kBlockWord12Offset, 4>().data());
    block.ordinal = blocks_read_ + 1;
    block.stored = nullptr;
    block.content = nullptr;
    block.content_size = 0;
    const PkgBlockHeader& fields = block.header;
    if (fields.stored_length > kMaxStoredLength || fields.raw_length > kMaxRawLength)
        return fail(where + at(block_at_) + " declares " + std::to_string(fields.stored_length) + " stored and " +
                    std::to_string(fields.raw_length) + " raw bytes (at most " + std::to_string(kMaxStoredLength) +
                    " each)");
    if (fields.is_compressed == 0 && fields.raw_length != fields.stored_length)
        return fail(where + at(block_at_) + " is stored but declares " + std::to_string(fields.raw_length) +
                    " raw bytes for " + std::to_string(fields.stored_length));
    return true;
}

bool PackagePullReader::next_block(PulledBlock& block)
{
    if (blocks_done_)
        return false;
    std::string where = block_place();
    const uint8_t* header = reader_.view(PackageReader::Run::blocks, block_at_, kBlockHeaderSize);
    if (header == nullptr)
        return fail(where + "header " + at(block_at_) + " " + missing());
    // Taken before the data's view, which may move the header's bytes.
    if (!take_block_header(BlockHeaderBytes(header, kBlockHeaderSize), block, where))
        return false;
    const PkgBlockHeader& fields = block.header;
    uint64_t data_at = block_at_ + kBlockHeaderSize;
    const uint8_t* data = reader_.view(PackageReader::Run::blocks, data_at, fields.stored_length);
    if (data == nullptr)
        return fail(where + "data " + at(data_at) + " " + missing());
    block.stored = data;
    block.content = data;
    block.content_size = fields.stored_length;
    if (fields.is_compressed != 0) {
        const char* why = nullptr;
        if (!inflate_(data, fields.stored_length, content_, fields.raw_length, block.content_size, why))
            return fail(where + at(block_at_) + ": " + why);
        block.content = content_;
    }
    blocks_read_ = block.ordinal;
    block_at_ = data_at + fields.stored_length;
    // Widened so that an index of 0xFFFFFFFF ends the file instead of wrapping to 0.
    blocks_done_ = static_cast<uint64_t>(fields.block_index) + 1 >= record_fields_.block_count;
    return true;
}

bool PackagePullReader::next_block_header(PulledBlock& block, uint64_t package_size)
{
    if (blocks_done_)
        return false;
    std::string where = block_place();
    uint8_t bytes[kBlockHeaderSize];
    size_t got = 0;
    if (!source_.read_up_to(block_at_, bytes, sizeof bytes, got))
        return fail(where + "header " + at(block_at_) + " cannot be read: " + source_.read_failure());
    if (got != sizeof bytes)
        return fail(where + "header " + at(block_at_) + " lies beyond the end of the package");
    if (!take_block_header(BlockHeaderBytes(bytes), block, where))
        return false;
    uint64_t data_at = block_at_ + kBlockHeaderSize;
    if (data_at + block.header.stored_length > package_size)
        return fail(where + "data " + at(data_at) + " lies beyond the end of the package");
    blocks_read_ = block.ordinal;
    block_at_ = data_at + block.header.stored_length;
    blocks_done_ = static_cast<uint64_t>(block.header.block_index) + 1 >= record_fields_.block_count;
    return true;
}

uint64_t PackagePullReader::package_length()
{
    // The last offset that holds a byte, found by doubling and then halving.
    uint8_t byte = 0;
    auto holds = [&](uint64_t offset) {
        size_t got = 0;
        return source_.read_up_to(offset, &byte, 1, got) && got == 1;
    };
    if (!holds(0))
        return 0;
    uint64_t inside = 0;
    uint64_t outside = 1;
    while (holds(outside)) {
        inside = outside;
        outside *= 2;
    }
    while (outside - inside > 1) {
        uint64_t middle = inside + (outside - inside) / 2;
        (holds(middle) ? inside : outside) = middle;
    }
    return inside + 1;
}

}  // namespace vondrel
