// A change to an existing package as one transaction: open it (held against other writers),
// hold the file the change goes to, scan it, stage additions, replacements and deletions, then
// commit (in place, or into a copy renamed over its target) or roll back. At every moment the
// package reads as the old one or the new one; a commit that fails puts the old one back.
//
// Order: open, hold_output, scan, stage, then one commit or roll_back; either ends the transaction
// and lets go of the files held (so does destroying it, which rolls back what was not committed).
// A commit before the scan or after the end is refused (bad_argument) and writes nothing.
//
// Threads: a Transaction is used by one thread at a time; commit runs its own workers.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "vondrel/error.h"
#include "vondrel/package.h"

namespace vondrel::api {

// What a commit (or a pack) reports as it writes.
class EditObserver {
public:
    virtual ~EditObserver() = default;
    // A file of the folder is left out before writing starts (a pack's gathering).
    virtual void source_skipped(const std::string& /*path*/, const std::string& /*what*/) {}
    // A staged file is being written; `listed` is its name below the folder.
    virtual void entry_started(uint32_t /*number*/, uint32_t /*count*/, std::string_view /*listed*/) {}
    // The staged file at `path` could not be read; its entry stays as it was.
    virtual void entry_skipped(uint32_t /*number*/, uint32_t /*count*/, const std::string& /*path*/,
                               const std::string& /*what*/) {}
    virtual void package_failed(const std::string& /*what*/) {}
    virtual void content_read(uint64_t /*bytes*/) {}
    virtual void old_bytes_copied(uint64_t /*bytes*/) {}
    // The files are gathered and writing begins: `files` files of `bytes` bytes in all.
    virtual void writing_started(uint64_t /*files*/, uint64_t /*bytes*/) {}
    // A pack laid out like an older package: what one of its words was found to follow.
    // `follows_rule` false: no rule fits, and each block takes the word of the block of the same
    // entry and index there, else `value`, the one used most often. `fixed`: every one is `value`.
    // Otherwise `rule` names the rule.
    virtual void like_word(const std::string& /*field*/, bool /*follows_rule*/, bool /*fixed*/,
                           const std::string& /*rule*/, uint32_t /*value*/)
    {
    }
};

struct CommitSettings {
    int level = 6;         // deflate level of the new blocks
    unsigned workers = 0;  // threads that compress; 0 for one per core
    bool compact = false;  // the whole package written anew, without the bytes no entry uses
    // Once set, the commit stops at its next write and undoes what it began (ErrorKind::cancelled).
    const std::atomic<bool>* cancel = nullptr;
    bool in_place = false; // appended to the package itself, its header rewritten last
    // The file the change goes to instead of the package (empty: the package), and whether a file
    // of that name that exists may be replaced.
    std::string output_path;
    bool replace_output = false;
};

// A commit's failure, and which file it concerns: the package, or the file written.
struct CommitFailure {
    bool about_result = false;
    std::string text;
};

struct CommitSummary {
    uint32_t entries = 0;        // in the changed package
    uint32_t files_skipped = 0;  // staged files that could not be read
    uint32_t replaced = 0;
    uint32_t added = 0;
    uint64_t package_bytes = 0;
    uint64_t unused_bytes = 0;   // of package_bytes: what no entry uses (--compact leaves none)
};

// The code page the names of a change's files are stored in: `given` (a number or a name), else
// the host's own where names are text (Windows), else none (empty: the names' bytes as they are).
// `code_page` is what OpenSettings::code_page takes; bad_argument when `given` cannot be used.
Error code_page_of_files(const std::string& given, std::string& code_page);

// A folder whose files a change puts in.
struct FolderFiles {
    std::string folder;                 // host text
    std::vector<std::string> patterns;  // entry-name wildcards selecting files; empty for all
    std::string unpack_folder;          // every stored name must fit under it (unpack_folder_of)
    std::vector<std::string> left_out;  // files (host text) never taken: the package, its output
};

// What staging a folder found besides the files staged.
struct FolderStaged {
    uint32_t files_left_out = 0;         // each told to the observer
    std::vector<std::string> unmatched;  // the patterns that select no file
};

class Transaction {
public:
    // Opens the package at `path` (host text), for writing in place when `writable`, and takes
    // the writers' lock without waiting.
    static Error open(const std::string& path, bool writable, const OpenSettings& settings,
                      std::unique_ptr<Transaction>& transaction);
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

    // Holds an existing file at `path` that the change will replace, so that no other writer
    // changes it meanwhile; nothing is held when it is the package itself or missing.
    Error hold_output(const std::string& path);
    // Reads every record and block header; a damaged package is refused here.
    Error scan();

    uint64_t package_size() const;
    // The scanned entries: stored names, and names in UTF-8 when a code page was given.
    const std::vector<Entry>& entries() const;
    // Whether the package holds bytes that no entry uses.
    bool has_unused_bytes() const;

    // Files from `folder` (host text) to put in: `listed` is the path below it as shown,
    // `stored` the entry name as it will be stored.
    void stage_folder(const std::string& folder);
    void stage_file(std::string_view listed, std::string_view stored, uint64_t size);
    // Gathers the files of `files.folder` and stages them, names in the transaction's code page;
    // each file left out is told to `observer` (source_skipped). bad_argument when it is not a
    // folder, read_failed when it cannot be read; nothing is staged then.
    Error stage_folder_files(const FolderFiles& files, EditObserver& observer, FolderStaged& staged);
    // The same for the files (and folders) `names` names, host text relative to `files.folder`,
    // each stored under its name as given (levels split at the host's separators; on POSIX hosts
    // a backslash is part of a name, which is refused); `files.patterns` are not used. A name
    // that is missing or cannot be stored is told to `observer` and left out.
    void stage_named_files(const std::vector<std::string>& names, const FolderFiles& files, EditObserver& observer,
                           FolderStaged& staged);
    // Marks each staged file as replacing the last entry of its name or as added, and drops
    // those whose entry holds the same content already; a file that cannot be read is told to
    // `unreadable` and dropped, its entry kept.
    void drop_unchanged(const std::function<void(const std::string& path, const std::string& what)>& unreadable);
    // Entry `number` (counting from 1) is taken out: no_such_entry when the package has none of
    // that number, bad_argument before the scan or after the end.
    Error stage_deletion(uint32_t number);
    // Every entry a pattern (an entry-name wildcard) matches is taken out; the patterns matching
    // none are put in `unmatched`. The number of entries staged for deletion.
    uint32_t stage_matching_deletions(const std::vector<std::string>& patterns, std::vector<std::string>& unmatched);

    // Out of range, the staged_ questions answer empty or false.
    size_t staged_files() const;
    std::string_view staged_listed(size_t index) const;
    uint64_t staged_bytes() const;
    bool staged_replaces(size_t index) const;
    bool staged_deletion(uint32_t number) const;
    // The most bytes the changed package can take.
    uint64_t size_bound(bool compact) const;
    // Whether the changed package could pass what its 32-bit offsets reach (4 GiB).
    bool passes_offsets(bool compact) const;
    // The old package's bytes a commit copies (for a progress estimate).
    uint64_t bytes_to_copy(const CommitSettings& settings) const;

    // Writes the change (or, with `changing` false, only the copy to the output) and makes it the
    // package, then lets go of the files held, whether it was made or not. On failure, the package
    // is as it was and `failures` says why, in order; the kind is bad_argument when nothing was
    // begun (the output exists and may not be replaced), write_failed when what was begun was
    // undone.
    Error commit(const CommitSettings& settings, bool changing, EditObserver& observer,
                 std::vector<CommitFailure>& failures, CommitSummary& summary);
    // Drops what was staged and lets go of the files held: nothing is written.
    void roll_back();

    struct State;

private:
    explicit Transaction(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

}  // namespace vondrel::api
