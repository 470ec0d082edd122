// Writes a new package from its sources: every file's blocks in order, then the file table, then
// the header that points at it. The package's bytes depend only on the sources and the settings,
// never on the number of threads or their timing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "format/package_encoding.h"
#include "write/field_rules.h"
#include "write/source_table.h"

namespace vondrel {

class PackageOutput;

using RecordTail = std::vector<uint8_t>;  // an entry record's bytes from kRecordMinimumSize on

struct PackSettings {
    int level = 6;           // deflate level; 0 stores every block
    unsigned workers = 1;    // threads that compress
    PkgFillerFields fields;  // the values of the words whose rule is `fixed`
    FieldRules rules;
    RecordTail record_tail;  // every entry's, unless it has one of its own below
    // Record tails of single entries, by index into the sources.
    std::vector<std::optional<RecordTail>> entry_tails;
    // Block words of single blocks, by index into the sources and block index, used instead of
    // fields.block_word12 where they are given (a block word that follows no rule).
    std::vector<std::vector<uint32_t>> block_words;
    // Lower in tests, which cannot write 4 GiB.
    uint64_t last_offset = kLastPackageOffset;
};

struct PackSummary {
    bool written = false;        // the package is complete (not yet named)
    uint32_t files = 0;          // entries in the package
    uint32_t files_skipped = 0;  // sources that could not be read
    uint64_t content_bytes = 0;
    uint64_t package_bytes = 0;
};

// Where the packer reports as it goes; the program prints, the packer does not.
class PackObserver {
public:
    virtual ~PackObserver() = default;
    // `listed`: the file's name below the folder, as x shows it.
    virtual void entry_started(uint32_t number, uint32_t count, std::string_view listed) = 0;
    // The file at `path` could not be read; the package goes on without it.
    virtual void entry_skipped(uint32_t number, uint32_t count, const std::string& path, const std::string& what) = 0;
    // The package itself cannot be written.
    virtual void package_failed(const std::string& what) = 0;
    // `bytes` more of the files' content have been read (for a progress line; most need not know).
    virtual void content_read(uint64_t bytes) { static_cast<void>(bytes); }
    // `bytes` more of an old package have been copied into the new one (likewise).
    virtual void old_bytes_copied(uint64_t bytes) { static_cast<void>(bytes); }
};

// Writes the package into `output` (which the caller commits when it is `written`).
PackSummary pack_package(const SourceTable& sources, const PackSettings& settings,
                         PackageOutput& output, PackObserver& observer);

}  // namespace vondrel
