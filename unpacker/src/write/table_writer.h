// The file table and the header that points at it, the last things a writer appends. The table
// header is written over a placeholder once the records are in, since a word of it may hold the
// table's length; the package header is written after everything else, so that until then the
// file still reads as whatever it was before.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "deflate/deflater.h"
#include "format/package_encoding.h"
#include "write/field_rules.h"
#include "write/package_stream.h"

namespace vondrel {

class PackObserver;
class PackageOutput;

// What the header and the table header are written with.
struct TableEnding {
    PkgFillerFields fields;   // the words whose rule is `fixed`, the lead bytes and the version
    FieldRules rules;
    uint64_t content_bytes = 0;  // the files' sizes added up
    // Flush the table to disk before the header points at it: where the header is written over
    // a package that must keep reading as the old one until then.
    bool flush_before_header = false;
};

class TableWriter {
public:
    TableWriter(PackageStream& stream, PackageOutput& output, int level, PackObserver& observer,
                uint64_t last_offset);

    // Appends the table header's placeholder; false (reported) when the table would start past
    // the last offset.
    bool begin();
    // Appends an entry record, given inflated, compressed here.
    bool add_record(const uint8_t* record, size_t size);
    // Appends an entry record as another package stores it: its length word and zlib stream.
    bool add_stored_record(const uint8_t* bytes, size_t size);
    // Writes the table header and then the package header. False (reported) when they cannot be.
    bool finish(const TableEnding& ending);

    uint64_t table_at() const { return table_at_; }
    uint32_t records() const { return records_; }
    // The package's length once finished.
    uint64_t package_bytes() const { return table_end_; }

private:
    bool append(const uint8_t* data, size_t size);
    bool write_failed(const std::string& why);

    PackageStream& stream_;
    PackageOutput& output_;
    PackObserver& observer_;
    Deflater deflater_;
    uint64_t last_offset_;
    uint64_t table_at_ = 0;
    uint64_t table_end_ = 0;
    uint32_t records_ = 0;
};

}  // namespace vondrel
