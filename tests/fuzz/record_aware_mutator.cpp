// The record-aware mutation: walk the table as the unpacker does, pick one entry by the seed,
// and splice in its mutated and recompressed record.
#include "record_aware_mutator.h"

#include <cstring>
#include <vector>
#include <zlib.h>

#include "format/little_endian.h"
#include "format/package_format.h"

extern "C" size_t LLVMFuzzerMutate(uint8_t* data, size_t size, size_t max_size);

namespace fuzzing {

using namespace vondrel;

namespace {

struct RecordPlace {
    size_t length_at;  // where the entry's 32-bit length stands
    size_t size;       // the compressed record's size
};

// The entries whose compressed records lie wholly inside the package, in table order.
std::vector<RecordPlace> records_of(const uint8_t* data, size_t size)
{
    std::vector<RecordPlace> places;
    if (size < kHeaderSize)
        return places;
    uint64_t table_at = get_le32(data + kHeaderTableOffset);
    if (table_at + kTableHeaderSize > size)
        return places;
    uint32_t count = get_le32(data + table_at + kTableFileCountOffset);
    uint64_t at = table_at + kTableHeaderSize;
    for (uint32_t i = 0; i < count && at + kEntryLengthSize <= size; ++i) {
        uint32_t record_size = get_le32(data + at);
        if (at + kEntryLengthSize + record_size > size)
            break;
        places.push_back({static_cast<size_t>(at), record_size});
        at += kEntryLengthSize + record_size;
    }
    return places;
}

}  // namespace

size_t mutate_one_record(uint8_t* data, size_t size, size_t max_size, unsigned int seed)
{
    std::vector<RecordPlace> places = records_of(data, size);
    if (places.empty())
        return 0;
    const RecordPlace& place = places[seed % places.size()];
    uint8_t record[kRecordRoom];
    uLongf record_size = sizeof record;
    if (uncompress(record, &record_size, data + place.length_at + kEntryLengthSize, place.size) != Z_OK)
        return 0;
    record_size = LLVMFuzzerMutate(record, record_size, sizeof record);

    uLongf packed_size = compressBound(record_size);
    std::vector<uint8_t> packed(packed_size);
    if (compress2(packed.data(), &packed_size, record, record_size, 1) != Z_OK)
        return 0;
    size_t tail_at = place.length_at + kEntryLengthSize + place.size;
    size_t new_size = size - place.size + packed_size;
    if (new_size > max_size)
        return 0;
    // Move what follows the record to its new place, then write the new length and record.
    std::memmove(data + place.length_at + kEntryLengthSize + packed_size, data + tail_at, size - tail_at);
    put_le32(data + place.length_at, static_cast<uint32_t>(packed_size));
    std::memcpy(data + place.length_at + kEntryLengthSize, packed.data(), packed_size);
    return new_size;
}

}  // namespace fuzzing
