// Records compressed one at a time into a fixed room; the words of the two headers worked out by
// their rules from the finished table.
#include "write/table_writer.h"

#include "host/package_output.h"
#include "write/package_packer.h"
#include "write/source_blocks.h"

namespace vondrel {

TableWriter::TableWriter(PackageStream& stream, PackageOutput& output, int level, PackObserver& observer,
                         uint64_t last_offset)
    : stream_(stream), output_(output), observer_(observer), deflater_(level), last_offset_(last_offset)
{
}

bool TableWriter::begin()
{
    table_at_ = stream_.position();
    // The table would start past the limit: empty files could not point at it.
    if (table_at_ > last_offset_)
        return report_too_large(observer_, "at the file table");
    uint8_t placeholder[kTableHeaderSize] = {};
    return append(placeholder, sizeof placeholder);
}

bool TableWriter::add_record(const uint8_t* record, size_t size)
{
    // A record's zlib stream is never much larger than the record.
    uint8_t compressed[kRecordRoom + 256];
    size_t produced = 0;
    if (deflater_.deflate(record, size, compressed, sizeof compressed, produced) != DeflateResult::ok) {
        observer_.package_failed("an entry record cannot be compressed (out of memory)");
        return false;
    }
    uint8_t length[kEntryLengthSize];
    encode_entry_length(static_cast<uint32_t>(produced), length);
    ++records_;
    return append(length, sizeof length) && append(compressed, produced);
}

bool TableWriter::add_stored_record(const uint8_t* bytes, size_t size)
{
    ++records_;
    return append(bytes, size);
}

bool TableWriter::finish(const TableEnding& ending)
{
    table_end_ = stream_.position();
    if (table_end_ - 1 > last_offset_)
        return report_too_large(observer_, "at the file table");

    PackageFacts facts{records_, table_end_ - table_at_, table_end_, table_at_, ending.content_bytes};
    PkgFillerFields fields = ending.fields;
    fields.header_word16 = package_word_by(ending.rules.header_word16, facts, fields.header_word16);
    fields.table_word0 = package_word_by(ending.rules.table_word0, facts, fields.table_word0);
    fields.table_word8 = package_word_by(ending.rules.table_word8, facts, fields.table_word8);
    uint8_t table_header[kTableHeaderSize];
    encode_table_header(fields, records_, table_header);
    uint8_t header[kHeaderSize];
    encode_header(fields, static_cast<uint32_t>(table_at_), header);
    std::string why;
    if (!stream_.flush(why) || !stream_.finish(why) ||
        !output_.write_at(table_at_, table_header, sizeof table_header, why))
        return write_failed(why);
    if (ending.flush_before_header && !output_.flush(why))
        return write_failed(why);
    // One write: the header changes whole or not at all.
    if (!output_.write_header(header, sizeof header, why))
        return write_failed(why);
    return true;
}

bool TableWriter::append(const uint8_t* data, size_t size)
{
    std::string why;
    return stream_.append(data, size, why) || write_failed(why);
}

bool TableWriter::write_failed(const std::string& why)
{
    observer_.package_failed("cannot be written: " + why);
    return false;
}

}  // namespace vondrel
