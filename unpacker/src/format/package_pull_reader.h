// A package read entry by entry and block by block, pulled by whoever consumes it: the walk of
// x, l and t, a new package laid out like this one, a listing of its fields, the benchmarks.
// Every check on the header, the table, the records and the blocks is made here, once, in one
// order; a fault says what it stops (the package, the table, one entry) so that each consumer
// can go on where that makes sense.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "format/package_format.h"
#include "format/read_ahead_window.h"
#include "format/package_source.h"

namespace vondrel {

// How a zlib stream inflated, in the terms the reader's faults need.
enum class InflateEnd {
    whole,     // the stream inflated, within the room given
    damaged,   // damaged data, a bad checksum, or a stream that ends early
    too_long,  // the stream inflates to more than the room given
    failed,    // the inflater itself failed (`why` says how)
};

// Inflates a whole zlib stream into `room` bytes: the program's inflater, handed in, so that the
// format layer stays free of it. Sets `produced`, and `why` (the inflater's own text) when the
// stream did not inflate whole.
using InflateCall = InflateEnd (*)(const uint8_t* source, size_t size, uint8_t* into, size_t room,
                                   size_t& produced, const char*& why);

struct ReadFault {
    enum class Kind {
        none,
        version_refused,  // the header names a version that is not read (header().version)
        package,          // the header or the table header cannot be used: nothing can be read
        table_breaks,     // the table ends or cannot be read at this entry: no entry follows
        record,           // this entry's record does not decode; the next entry can be read
        block,            // this entry's blocks stop here; the next entry can be read
    };
    Kind kind = Kind::none;
    uint32_t entry = 0;  // the entry's number (counting from 1) for the last four kinds
    // A block fault found after the block's header was taken and its limits checked: the
    // block's fields are those of its header.
    bool header_taken = false;
    std::string what;  // the fault, without the entry it is in
};

struct PulledEntry {
    uint32_t number = 0;              // counting from 1
    const uint8_t* record = nullptr;  // the inflated record, valid until the next entry
    size_t record_size = 0;
    uint64_t stored_at = 0;    // where the record is stored: its length word, then its zlib stream
    uint32_t stored_size = 0;  // the zlib stream's length
    PkgEntryRecord fields;     // points into `record`
};

struct PulledBlock {
    uint32_t ordinal = 0;  // counting from 1 within the entry
    uint64_t offset = 0;   // where its header is
    PkgBlockHeader header;
    uint32_t word12 = 0;              // the header's passed-over word
    bool last = false;                // its index ends the entry
    const uint8_t* stored = nullptr;   // valid until the next read
    const uint8_t* content = nullptr;  // the decoded bytes, valid until the next block
    size_t content_size = 0;
};

// How much of a block is read: its header alone (a listing), its stored bytes too (for an
// inflater elsewhere), or its content, inflated here.
enum class BlockRead { header, stored, content };

// next_block_header reads a header through the read buffer when at most this many bytes lie
// between the furthest header it took and this one: below this, a pass over the bytes between
// costs less than a read of its own (most of all where each read is a system call of some cost).
constexpr uint64_t kHeaderReadThroughGap = 64 * 1024;

class PackagePullReader {
public:
    // `buffer` is the caller's, kWorkBufferSize bytes; so is `content`, which only blocks read
    // as BlockRead::content need (nullptr otherwise).
    PackagePullReader(PackageSource& source, uint8_t* buffer, uint8_t* content, InflateCall inflate);

    // Reads the header and the table header; false with fault() set when they are unusable
    // or the version is not one that is read (checked before the rest of the header is read).
    bool open();
    const uint8_t* header_bytes() const { return header_; }
    const uint8_t* table_header_bytes() const { return table_header_; }
    const PkgHeader& header() const { return header_fields_; }
    uint32_t file_count() const { return file_count_; }

    // The next entry: true and `entry` set; false at the end of the table (no fault) or on a
    // fault. After a record fault the entry has been passed over and the next call goes on.
    bool next_entry(PulledEntry& entry);
    // The next block of the current entry, in the same way; after a fault the entry has no
    // more blocks.
    bool next_block(PulledBlock& block, BlockRead read = BlockRead::content);
    // The next block's header alone, with the checks of its data but for inflating it: a
    // package of `package_size` bytes must hold the data. The data itself is passed over (read
    // only when it is short enough to read through, see kHeaderReadThroughGap): for a look at
    // every block of a large package at little cost.
    bool next_block_header(PulledBlock& block, uint64_t package_size);
    // Where the table ends: after the last record read.
    uint64_t table_end() const { return entry_at_; }
    // The package's length in bytes, found by reading.
    uint64_t package_length();

    const ReadFault& fault() const { return fault_; }
    bool faulted() const { return fault_.kind != ReadFault::Kind::none; }
    // The fault as one text, its entry named ("entry 3/10: ..."); empty when there is none.
    std::string fault_text() const;

private:
    [[gnu::cold]] bool fail(ReadFault::Kind kind, std::string what);
    [[gnu::cold]] bool fail_block(bool header_taken, std::string what);
    bool read_header_part(size_t from, size_t to);
    // Fills `block`'s fields from the header in `bytes` and checks its limits.
    bool take_block_header(BlockHeaderBytes bytes, PulledBlock& block);
    bool stored_length_matches(const PulledBlock& block);
    void pass_block(const PulledBlock& block);
    [[gnu::cold]] std::string missing() const;

    PackageSource& source_;
    ReadAheadWindow reader_;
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
    uint64_t furthest_header_end_ = 0;  // where the furthest header next_block_header took ends
    bool blocks_done_ = true;
    bool table_broken_ = false;
    ReadFault fault_;
};

}  // namespace vondrel
