// The walk over a package that every command shares, and unpack_package, the -d form of it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "extract/entry_sink.h"
#include "output/output_tree.h"
#include "format/package_format.h"
#include "format/package_source.h"
#include "names/entry_name.h"

namespace vondrel {

class EntrySelection;
class NameCodePage;

// The two working buffers, reserved once for the whole run and reused for every entry and block.
struct WorkBuffers {
    uint8_t read[kWorkBufferSize];   // compressed records, block headers' data, stored data
    uint8_t block[kWorkBufferSize];  // each block's inflated content; with workers, one more of theirs

    static std::unique_ptr<WorkBuffers> reserve() { return std::make_unique<WorkBuffers>(); }
};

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
};

enum class UnpackOutcome {
    completed,          // every selected entry was done
    entries_failed,     // the walk ended, but some entries were refused
    package_unreadable, // the header or the file table's header cannot be read
    walk_stopped,       // the file table could not be read past one of its entries
    version_incorrect,  // the package version is not one we read
    no_output_folder,   // the package name gives no usable output folder name
    output_unusable,    // the output folder cannot be created or opened
};

struct UnpackSummary {
    UnpackOutcome outcome = UnpackOutcome::completed;
    uint32_t version = 0;
    uint32_t file_count = 0;
    uint32_t files_selected = 0;
    uint32_t files_done = 0;  // written (or kept), tested or listed
    uint32_t files_kept = 0;  // of files_done: an existing file was kept
    uint64_t bytes_done = 0;  // content bytes of the files done
};

// Where the walk reports every outcome as it goes; the program prints, the walk does not.
class UnpackObserver {
public:
    virtual ~UnpackObserver() = default;
    // The file table's header was read: `file_count` entries follow. For a progress display.
    virtual void table_read(uint32_t /*file_count*/) {}
    // A block's header and stored data were passed through, `package_bytes` in all. For a
    // progress display; with workers, this runs ahead of the entries' reports.
    virtual void block_read(uint64_t /*package_bytes*/) {}
    // A selected entry's record was read; its content comes next.
    virtual void entry_started(const EntryReport& entry) = 0;
    // The entry was written, tested or listed.
    virtual void entry_done(const EntryReport& entry, const EntryFacts& facts) = 0;
    // A file of the entry's name exists and was kept, as asked.
    virtual void entry_kept(const EntryReport& entry) = 0;
    virtual void entry_failed(const EntryReport& entry, const char* what) = 0;
    // The package itself cannot be walked (any further).
    virtual void package_failed(const char* what) = 0;
    virtual void version_refused(uint32_t version) = 0;
    // The last report of a walk that got as far as the file table.
    virtual void walk_ended(const UnpackSummary& summary) = 0;
};

struct WalkSettings {
    // The output folder as it will be named, for the limit on output paths.
    std::string_view output_folder;
    // Entries the walk takes; every entry when nullptr.
    EntrySelection* selection = nullptr;
    // The code page of the stored names; the bytes are used as they are when nullptr.
    const NameCodePage* code_page = nullptr;
    // Threads that inflate and write, when the sink takes several files at once; with more than
    // one, what is reported and written is still exactly what one thread does, in the same order.
    unsigned workers = 1;
};

// Walks every entry of `package`, hands the content of each selected one to `sink` and reports
// to `observer`.
UnpackSummary walk_package(PackageSource& package, WorkBuffers& buffers, const WalkSettings& settings,
                           EntrySink& sink, UnpackObserver& observer);

// The part of `base_name` before its last dot, cut in place: the default output folder's name.
// nullptr with `why` set when it cannot serve as one.
const char* output_folder_name(char* base_name, const char*& why);

// Cuts the extension off `base_name` in place (the output folder's name), creates that folder
// in the working directory and writes every entry of `package` under it. With more than one
// worker, blocks are inflated and written on that many threads; what is printed and written
// stays the same.
UnpackSummary unpack_package(char* base_name, PackageSource& package, WorkBuffers& buffers,
                             OutputTree& output, UnpackObserver& observer, unsigned workers = 1);

}  // namespace vondrel
