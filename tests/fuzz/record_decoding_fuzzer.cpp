// Fuzz target over entry records, blocks and names alone, without the file system. The first
// byte chooses what the rest is: 0 a compressed entry record, 1 a block (header and data),
// 2 an entry name as stored. Each decoded result is checked against what the walk relies on.
#include <cstdint>
#include <cstring>
#include <string_view>

#include "names/entry_name.h"
#include "fuzz_checks.h"
#include "inflate/inflater.h"
#include "extract/package_walk.h"

namespace {

using fuzzing::require;
using namespace vondrel;

constexpr std::string_view kOutputFolder = "fuzz";

WorkBuffers* buffers = nullptr;

// An accepted name must split into levels that stay inside the output folder.
void check_name(std::string_view name) { fuzzing::require_name_stays_inside(kOutputFolder, name); }

void check_record(const uint8_t* data, size_t size)
{
    uint8_t room[kRecordRoom];
    size_t length = 0;
    if (inflate_stream(data, size, room, sizeof room, length) != InflateResult::ok)
        return;
    require(length <= sizeof room, "a record inflates within its room");
    PkgEntryRecord record;
    if (decode_entry_record(room, length, record) != RecordFault::none)
        return;
    require(length >= kRecordMinimumSize, "a decoded record holds its fields");
    require(record.name_length < kRecordNameRoom && record.name[record.name_length] == '\0' &&
                std::memchr(record.name, 0, record.name_length) == nullptr,
            "the name ends at its first NUL within its room");
    check_name({record.name, record.name_length});
}

void check_block(const uint8_t* data, size_t size)
{
    if (size < kBlockHeaderSize)
        return;
    uint8_t header_bytes[kBlockHeaderSize];
    std::memcpy(header_bytes, data, sizeof header_bytes);
    PkgBlockHeader block = decode_block_header(header_bytes);
    size_t held = size - kBlockHeaderSize;
    if (block.stored_length > kMaxStoredLength || block.raw_length > kMaxRawLength || block.stored_length > held)
        return;
    std::memcpy(buffers->read, data + kBlockHeaderSize, block.stored_length);
    if (block.is_compressed == 0)
        return;
    size_t inflated = 0;
    if (inflate_stream(buffers->read, block.stored_length, buffers->block, block.raw_length, inflated) ==
        InflateResult::ok)
        require(inflated <= block.raw_length, "a block inflates within its declared length");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    buffers = WorkBuffers::reserve().release();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const uint8_t* rest = data + 1;
    size_t rest_size = size - 1;
    switch (data[0] % 3) {
    case 0:
        check_record(rest, rest_size);
        break;
    case 1:
        check_block(rest, rest_size);
        break;
    default: {
        // Stored names end at their first NUL.
        const void* nul = std::memchr(rest, 0, rest_size);
        size_t length = nul ? static_cast<size_t>(static_cast<const uint8_t*>(nul) - rest) : rest_size;
        if (length > 0)
            check_name({reinterpret_cast<const char*>(rest), length});
        break;
    }
    }
    return 0;
}
