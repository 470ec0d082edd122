// A package opened for reading: its entries and the faults found in them, one entry's content
// whole or a range of it, a test of every block, and extraction to a folder.
//
// Threads: a Package is used by one thread at a time; different Packages may be used at once.
// The const calls (the entries, the names, and read_range through a BlockCache) may be made from
// many threads at once; a package opened from a caller's ByteSource then needs a read_at that
// may be called so too.
// test() and extract() run their own workers and return once those are done. The progress
// callback is called on the caller's thread; the cancel flag may be set from any thread.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "vondrel/error.h"

namespace vondrel::api {
class BlockCache;
}

namespace vondrel::api {

// A package file the caller opened (or holds in memory). It must outlive the Package read from it.
class ByteSource {
public:
    virtual ~ByteSource() = default;
    // Reads up to `size` bytes at `offset`; `got` is short only where the package ends. False
    // when the read fails.
    virtual bool read_at(uint64_t offset, uint8_t* into, size_t size, size_t& got) = 0;
    virtual uint64_t size() const = 0;
    // Why the last failed read failed, for the error's text.
    virtual std::string read_failure() const { return "the read failed"; }
};

// Where one entry's content goes, block after block. Returning false stops the read.
class ContentSink {
public:
    virtual ~ContentSink() = default;
    virtual bool write(const uint8_t* data, size_t size) = 0;
};

enum class EntryState {
    good,               // its record and block headers read (the blocks' data is checked by test)
    damaged_blocks,     // a block header is damaged: its content stops there
    unreadable_record,  // its record does not decode: no name, no content
};

struct Entry {
    uint32_t number = 0;     // counting from 1
    std::string raw_name;    // the bytes stored, backslash-separated
    std::string name;        // in UTF-8 when a code page was given, else the bytes stored
    bool name_is_text = true;  // false when the stored bytes are not text in the code page given
    uint64_t size = 0;         // content bytes, as the block headers declare them
    uint64_t stored_size = 0;  // bytes of block data in the package
    uint32_t blocks = 0;
    uint32_t compressed_blocks = 0;
    EntryState state = EntryState::good;
};

struct OpenSettings {
    // The code page of the stored names (a number such as 936 or a name such as GBK); empty
    // when names are taken as the bytes stored.
    std::string code_page;
};

// What long work is told and how it is stopped.
struct WorkControl {
    // Called now and then with the package bytes passed through and the package's size. One that
    // throws is not called again and stops the work as the cancel flag does (ErrorKind::cancelled);
    // the exception goes no further.
    std::function<void(uint64_t done, uint64_t total)> progress;
    // Once set, the work stops at the next block: files in flight are removed, none is left
    // half-written, and the call returns ErrorKind::cancelled.
    const std::atomic<bool>* cancel = nullptr;
    // Threads that inflate and write; 0 for one per core.
    unsigned workers = 0;
};

struct WorkSummary {
    uint32_t entries_done = 0;    // tested, or written (kept ones included)
    uint32_t entries_kept = 0;    // an existing file of the entry's name was kept
    uint32_t entries_failed = 0;  // each has its Error in the list handed in
    uint64_t bytes_done = 0;      // content bytes of the entries done
};

enum class Overwrite {
    replace,  // an existing file is replaced (as a whole, once the new one is complete)
    keep,     // an existing file is kept and its entry passed over
    // An existing file is compared with the entry as it is written: replaced when they differ,
    // left as it was (not rewritten) when they hold the same bytes.
    replace_changed,
    // As replace_changed, but a walk's observer decides each replacement (replace_existing).
    ask,
};

struct ExtractSettings {
    std::string folder;                   // created when missing, for the first file written
    std::vector<std::string> patterns;    // entry names or wildcards selected; every entry when empty
    std::vector<std::string> exclusions;  // names or wildcards left out
    // Entries picked by number (counting from 1) rather than by name: when not empty, exactly
    // these are written and the patterns and exclusions are not used. A name is not read as a
    // pattern then, so that an entry named "*", or a file of a folder's name, takes no other.
    std::vector<uint32_t> entries;
    Overwrite overwrite = Overwrite::replace;
    // Stop once the content passes what a package without shared data can hold.
    bool bounds_content = true;
};

class Package {
public:
    // Opens the package file at `path` (host text) and reads its table and block headers.
    static Error open(const std::string& path, const OpenSettings& settings, std::unique_ptr<Package>& package);
    // The same from a file the caller opened.
    static Error open(ByteSource& source, const OpenSettings& settings, std::unique_ptr<Package>& package);
    ~Package();
    Package(const Package&) = delete;
    Package& operator=(const Package&) = delete;

    uint32_t version() const;
    const std::vector<Entry>& entries() const;
    // The faults found while opening (damaged records and block headers, a table that breaks off),
    // each with the entry it concerns.
    const std::vector<Error>& faults() const;

    // Entry `number`'s whole content, into memory or a sink.
    Error read(uint32_t number, std::vector<uint8_t>& content);
    Error read(uint32_t number, ContentSink& sink);
    // Up to `size` bytes of entry `number`'s content from `offset`; `got` is short only at the
    // entry's end. Only the blocks the range covers are read and inflated.
    Error read_range(uint32_t number, uint64_t offset, uint8_t* into, size_t size, size_t& got);
    // The same from any number of threads at once, the inflated blocks taken from and kept in
    // `cache` (keyed by the blocks' places: one cache serves one package). Each block's header is
    // read again with its data: one that reads differently means the file changed since it was
    // opened, and the read fails (ErrorKind::damaged_package) rather than hand out other bytes.
    Error read_range(uint32_t number, uint64_t offset, uint8_t* into, size_t size, size_t& got,
                     BlockCache& cache) const;
    // Inflates into `cache` the blocks of entry `number` that the range covers and it lacks,
    // copying nothing out: a read about to come finds them there. Blocks another thread is making
    // are passed over (read_range waits for them rather than make them again), so that several
    // threads loading the same range ahead of a reader share its blocks out among them.
    Error load_range(uint32_t number, uint64_t offset, uint64_t length, BlockCache& cache) const;

    // The folder levels extract writes entry `number` to under `output_folder` (relative to it,
    // the file's own name last), as x and -d place it; false, with `why` the reason they print
    // after "unsafe name: ", for a name they refuse. Which of two entries of one name wins, and
    // a name that is a file in one entry and a folder in another, are the caller's to settle.
    bool extract_path(uint32_t number, const std::string& output_folder, std::vector<std::string>& levels,
                      std::string& why) const;

    // Reads and inflates every block of every entry. Each entry that fails adds an Error to
    // `failures`; the Error returned says whether the package could be walked at all.
    Error test(const WorkControl& control, std::vector<Error>& failures, WorkSummary& summary);
    // Writes the selected entries under `settings.folder` with the safety rules of the command
    // line: names that leave the folder or that the host refuses are refused, links in the folder
    // are not followed, no file appears half-written under its name.
    Error extract(const ExtractSettings& settings, const WorkControl& control, std::vector<Error>& failures,
                  WorkSummary& summary);

    struct State;

private:
    explicit Package(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

}  // namespace vondrel::api
