// What u and d learn of the package they change before anything is written: every record and
// every block header read and checked, and the rules its passed-over words follow. The blocks'
// content is not read, but for a few blocks that tell the rule of their word, so the cost
// follows the number of entries and blocks, not the package's size.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "format/package_pull_reader.h"
#include "format/package_source.h"
#include "host/source_files.h"
#include "write/like_rules.h"

namespace vondrel {

struct ScannedEntry {
    std::string stored;        // the name as stored
    uint64_t stored_at = 0;    // the record as stored: its length word, then its zlib stream
    uint32_t stored_size = 0;  // the zlib stream's length
    uint32_t block_count = 0;  // as the record declares it
    uint32_t data_offset = 0;
    uint32_t blocks = 0;       // the blocks the walk reads for it
    uint64_t size = 0;         // its content's bytes
    uint64_t blocks_end = 0;   // where its last block ends; data_offset when it has none
    size_t first_word = 0;     // its first block's word in ScannedPackage::block_words

    uint64_t stored_record_bytes() const { return kEntryLengthSize + uint64_t{stored_size}; }
};

struct ScannedPackage {
    uint64_t length = 0;  // the file's size
    uint8_t header[kHeaderSize] = {};
    uint64_t table_at = 0;
    uint64_t table_end = 0;
    std::vector<ScannedEntry> entries;
    std::vector<uint32_t> block_words;  // every block's passed-over word, entry after entry
    // The header's and the table's words and the rule each follows; the block word's rule, from
    // a sample of blocks; the record tail every entry has, when they all have the same.
    LikePackage model;
    std::optional<RecordTail> shared_tail;

    // What a package of the same entries holds without a byte to spare.
    uint64_t used_bytes() const;
};

// The bytes the spans [first, second) cover, each byte once however many spans hold it: entries
// that share their data point into the same blocks.
uint64_t bytes_covered(std::vector<std::pair<uint64_t, uint64_t>> spans);

// Scans the package in `source`, `length` bytes long. False with `fault` set (naming the entry
// where there is one) when it is damaged.
bool scan_package(PackageSource& source, uint64_t length, InflateCall inflate, ScannedPackage& scanned,
                  std::string& fault);

// The entry's record, read and inflated again into `record`; its size, or 0 when it no longer
// reads (`fault` set).
size_t reread_record(PackageSource& source, const ScannedEntry& entry, InflateCall inflate,
                     uint8_t (&record)[kRecordRoom], std::string& fault);

// Whether the entry holds exactly the content of the file at `path` (host path text). An entry
// whose blocks do not inflate holds nothing a file can match. False with `fault` set when the
// file cannot be read.
bool entry_holds_file(PackageSource& source, const ScannedEntry& entry, InflateCall inflate, const std::string& path,
                      bool& same, std::string& fault);

}  // namespace vondrel
