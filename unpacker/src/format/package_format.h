// The .pkg layout: field offsets, declared limits, and decoding of each fixed-size record.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace vondrel {

// Every offset in a package is absolute from the start of the file.
// Fields marked "passed over" are read with their record but carry no meaning for extraction.

// Package header, at offset 0.
constexpr size_t kHeaderLeadBytes = 12;        // +0: passed over
constexpr size_t kHeaderVersionOffset = 12;    // +12: format version
constexpr size_t kHeaderWord16Offset = 16;     // +16: passed over
constexpr size_t kHeaderTableOffset = 20;      // +20: absolute offset of the file table
constexpr size_t kHeaderSize = 24;

// File table header, at the table offset; the entries follow it back to back.
constexpr size_t kTableFileCountOffset = 4;    // +0 and +8 are passed over
constexpr size_t kTableHeaderSize = 12;

// Each entry: a 32-bit length N, then N bytes of zlib data inflating to an entry record.
constexpr size_t kEntryLengthSize = 4;

// Inflated entry record.
constexpr size_t kRecordNameRoom = 1040;       // +0: NUL-terminated name, backslash-separated
constexpr size_t kRecordBlockCountOffset = 1040;
constexpr size_t kRecordDataOffsetOffset = 1044;
constexpr size_t kRecordMinimumSize = 1048;    // everything up to and including data_offset
constexpr size_t kRecordRoom = 1308;           // +1048..1307: not interpreted

// Block header, 20 bytes, followed by stored_length bytes of data.
constexpr size_t kBlockIndexOffset = 0;
constexpr size_t kBlockRawLengthOffset = 4;
constexpr size_t kBlockStoredLengthOffset = 8; // +12: passed over
constexpr size_t kBlockCompressedOffset = 16;
constexpr size_t kBlockHeaderSize = 20;

// Limits a package must respect: the most an entry record or a block may declare.
constexpr uint32_t kMaxCompressedRecord = 1u << 20;
constexpr uint32_t kMaxStoredLength = 1u << 20;
constexpr uint32_t kMaxRawLength = 1u << 20;

// The last offset a package may hold a byte at: entries' data and the file table are placed by
// 32-bit offsets, so a package that is written ends within 4 GiB.
constexpr uint64_t kLastPackageOffset = 0xFFFFFFFFu;

constexpr uint32_t kAcceptedVersions[] = {1, 2};

struct PkgHeader {
    uint32_t version = 0;
    uint32_t table_offset = 0;
};

struct PkgTableHeader {
    uint32_t file_count = 0;
};

struct PkgEntryRecord {
    const char* name = nullptr;  // points into the inflated record; NUL-terminated
    size_t name_length = 0;
    uint32_t block_count = 0;
    uint32_t data_offset = 0;
};

struct PkgBlockHeader {
    uint32_t block_index = 0;
    uint32_t raw_length = 0;
    uint32_t stored_length = 0;
    uint32_t is_compressed = 0;
};

enum class RecordFault {
    none,
    too_short,          // the record ends before data_offset
    name_unterminated,  // no NUL within the name's room
};

// Exactly the bytes of one fixed-size header, viewed where they were read rather than copied.
using HeaderBytes = std::span<const uint8_t, kHeaderSize>;
using TableHeaderBytes = std::span<const uint8_t, kTableHeaderSize>;
using BlockHeaderBytes = std::span<const uint8_t, kBlockHeaderSize>;

PkgHeader decode_header(HeaderBytes bytes);
PkgTableHeader decode_table_header(TableHeaderBytes bytes);
PkgBlockHeader decode_block_header(BlockHeaderBytes bytes);

// Decodes an inflated record of `size` bytes; `record` keeps pointing into `bytes`.
RecordFault decode_entry_record(const uint8_t* bytes, size_t size, PkgEntryRecord& record);

bool is_accepted_version(uint32_t version);
// The accepted versions as a message names them: "1 and 2".
std::string accepted_versions_in_words();

}  // namespace vondrel
