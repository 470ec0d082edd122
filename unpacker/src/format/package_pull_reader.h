// A package read entry by entry and block by block, pulled by whoever consumes it (a new
// package laid out like this one, a listing of its fields), with the checks that testing makes:
// every record and block read, inflated and checked against the declared limits.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "format/package_format.h"
#include "format/package_reader.h"
#include "format/package_source.h"

namespace vondrel {

// Inflates a whole zlib stream into `room` bytes: the inflater of the program, handed in, so
// that the format layer stays free of it. False with `why` set when the data does not inflate.
using InflateCall = bool (*)(const uint8_t* source, size_t size, uint8_t* into, size_t room, size_t& produced,
                             const char*& why);

struct PulledEntry {
    uint32_t number = 0;           // counting from 1
    const uint8_t* record = nullptr;  // the inflated record, valid until the next entry
    size_t record_size = 0;
    uint64_t stored_at = 0;        // where the record is stored: its length word, then its zlib stream
    uint32_t stored_size = 0;      // the zlib stream's length
    PkgEntryRecord fields;         // points into `record`
};

struct PulledBlock {
    uint32_t ordinal = 0;          // counting from 1 within the entry
    PkgBlockHeader header;
    uint32_t word12 = 0;           // the header's passed-over word
    const uint8_t* stored = nullptr;   // valid until the next block
    const uint8_t* content = nullptr;  // the decoded bytes, valid until the next block
    size_t content_size = 0;
};

class PackagePullReader {
public:
    // `buffer` and `content` are the caller's, each kWorkBufferSize bytes.
    PackagePullReader(PackageSource& source, uint8_t* buffer, uint8_t* content, InflateCall inflate);

    // Reads the header and the table header; false with fault() set when they are unusable
    // or the version is not one that is read.
    bool open();
    const uint8_t* header_bytes() const { return header_; }
    const uint8_t* table_header_bytes() const { return table_header_; }
    const PkgHeader& header() const { return header_fields_; }
    uint32_t file_count() const { return file_count_; }

    // The next entry: true and `entry` set; false at the end of the table (fault() empty) or on
    // a fault (fault() set).
    bool next_entry(PulledEntry& entry);
    // The next block of the current entry, in the same way.
    bool next_block(PulledBlock& block);
    // The next block's header alone, with the same checks but for those of its data, which is
    // neither read nor inflated (`stored` and `content` stay null); a package of `package_size`
    // bytes must hold the data. For a look at every block of a large package at little cost.
    bool next_block_header(PulledBlock& block, uint64_t package_size);
    // Where the table ends: after the last record read.
    uint64_t table_end() const { return entry_at_; }
    // The package's length in bytes, found by reading.
    uint64_t package_length();

    const std::string& fault() const { return fault_; }

private:
    bool fail(const std::string& what);
    // Checks the header in `bytes` of the block at block_at_ and fills `block`'s fields from it.
    bool take_block_header(BlockHeaderBytes bytes, PulledBlock& block, const std::string& where);
    std::string block_place() const;
    std::string at(uint64_t offset) const { return "at offset " + std::to_string(offset); }
    std::string missing() const;

    PackageSource& source_;
    PackageReader reader_;
    uint8_t* content_;
    InflateCall inflate_;
    uint8_t header_[kHeaderSize] = {};
    uint8_t table_header_[kTableHeaderSize] = {};
    PkgHeader header_fields_;
    uint32_t file_count_ = 0;
    uint32_t entries_read_ = 0;
    uint64_t entry_at_ = 0;
    uint8_t record_[kRecordRoom] = {};
    PkgEntryRecord record_fields_;
    uint32_t blocks_read_ = 0;
    uint64_t block_at_ = 0;
    bool blocks_done_ = true;
    std::string fault_;
};

}  // namespace vondrel
