// What the walk reports of each entry and of the whole package, and the observer it reports to.
// The walk of one thread and the pipeline of several report through the same types.
#pragma once

#include <cstdint>

#include "names/entry_name.h"

namespace vondrel {

// Which entry a report is about; `name` is nullptr when the entry's record could not be read.
struct EntryReport {
    uint32_t number = 0;
    uint32_t count = 0;
    const EntryName* name = nullptr;
};

// What the walk learnt of one entry's content.
struct EntryFacts {
    uint64_t size = 0;         // content bytes (declared raw lengths when only headers are read)
    uint64_t stored_size = 0;  // bytes of block data in the package
    uint32_t blocks = 0;
    uint32_t compressed_blocks = 0;
    uint32_t data_offset = 0;
    bool replaced = false;     // its file replaced an existing file of other content
};

enum class UnpackOutcome {
    completed,          // every selected entry was done
    entries_failed,     // the walk ended, but some entries were refused
    package_unreadable, // the header or the file table's header cannot be read
    walk_stopped,       // the file table could not be read past one of its entries
    version_incorrect,  // the package version is not one we read
    no_output_folder,   // the package name gives no usable output folder name
    output_unusable,    // the output folder cannot be created or opened
    bound_passed,       // the content passed what a package without shared data can hold
};

struct UnpackSummary {
    UnpackOutcome outcome = UnpackOutcome::completed;
    uint32_t version = 0;
    uint32_t file_count = 0;
    uint32_t files_selected = 0;
    uint32_t files_done = 0;  // written (or kept), tested or listed
    uint32_t files_kept = 0;  // of files_done: an existing file was kept
    uint32_t files_replaced = 0;  // of files_done: an existing file of other content was replaced
    uint64_t bytes_done = 0;  // content bytes of the files done
    uint32_t entries_failed = 0;  // refused: their record, name, blocks or file
};

// Where the walk reports every outcome as it goes; the program prints, the walk does not. Every
// report is ignored unless an observer takes it.
class UnpackObserver {
public:
    virtual ~UnpackObserver() = default;
    // The file table's header was read: `file_count` entries follow. For a progress display.
    virtual void table_read(uint32_t /*file_count*/) {}
    // A block's header and stored data were passed through, `package_bytes` in all. For a
    // progress display; with workers, this runs ahead of the entries' reports.
    virtual void block_read(uint64_t /*package_bytes*/) {}
    // A selected entry's record was read; its content comes next.
    virtual void entry_started(const EntryReport& /*entry*/) {}
    // The entry was written, tested or listed.
    virtual void entry_done(const EntryReport& /*entry*/, const EntryFacts& /*facts*/) {}
    // A file of the entry's name exists and was kept, as asked.
    virtual void entry_kept(const EntryReport& /*entry*/) {}
    // A file of the entry's name holds other content than the entry: whether to replace it (when
    // the output tree asks). After entry_started, before the entry's outcome; false keeps it.
    virtual bool replace_existing(const EntryReport& /*entry*/) { return true; }
    virtual void entry_failed(const EntryReport& /*entry*/, const char* /*what*/) {}
    // The entry's blocks overlap those of `earlier`, an entry before it: the two share data. Comes
    // before the entry's own report, once for each entry that shares.
    virtual void entry_shares_data(const EntryReport& /*entry*/, const EntryReport& /*earlier*/) {}
    // The package itself cannot be walked (any further).
    virtual void package_failed(const char* /*what*/) {}
    virtual void version_refused(uint32_t /*version*/) {}
    // The last report of a walk that got as far as the file table.
    virtual void walk_ended(const UnpackSummary& /*summary*/) {}
};

}  // namespace vondrel
