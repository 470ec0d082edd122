// A record read again by its offset, through a buffer of its own: the walk's buffer holds views
// that must stay valid meanwhile.
#include "format/record_at.h"

#include <vector>

#include "format/little_endian.h"
#include "format/package_format.h"

namespace vondrel {

bool read_record_name_at(PackageSource& source, InflateCall inflate, uint64_t stored_at, std::string& name)
{
    uint8_t length_word[kEntryLengthSize];
    size_t got = 0;
    if (!source.read_up_to(stored_at, length_word, sizeof length_word, got) || got != sizeof length_word)
        return false;
    uint32_t stored_size = get_le32(length_word);
    if (stored_size > kMaxCompressedRecord)
        return false;
    std::vector<uint8_t> compressed(stored_size);
    if (!source.read_up_to(stored_at + kEntryLengthSize, compressed.data(), stored_size, got) || got != stored_size)
        return false;
    uint8_t record[kRecordRoom];
    size_t inflated = 0;
    const char* why = nullptr;
    if (inflate(compressed.data(), stored_size, record, sizeof record, inflated, why) != InflateEnd::whole)
        return false;
    PkgEntryRecord fields;
    if (decode_entry_record(record, inflated, fields) != RecordFault::none)
        return false;
    name.assign(fields.name, fields.name_length);
    return true;
}

}  // namespace vondrel
