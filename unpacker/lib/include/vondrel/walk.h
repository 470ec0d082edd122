// A walk over a package that reports every event as it happens, for a program that prints as it
// goes (Package::test and extract gather the same events into Errors instead): the listing, the
// test, the extraction to a folder or to standard output, and the unpack of the -d form.
//
// Threads: a PackageWalk is used by one thread at a time. Its observer is called on the thread
// that runs the walk, in the order one thread walking alone would report, whatever the workers.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "vondrel/error.h"
#include "vondrel/package.h"

namespace vondrel::api {

// An entry's name as stored and as the host uses it; valid for the report it comes with.
struct WalkName {
    std::string_view text;  // converted to UTF-8 when a code page was given, else the stored bytes
    std::string_view raw;   // the bytes stored in the package
    bool is_text = true;    // false when `raw` is not valid text in the code page given
};

// Which entry a report is about; `name` is nullptr when the entry's record could not be read.
struct WalkEntry {
    uint32_t number = 0;
    uint32_t count = 0;
    const WalkName* name = nullptr;
};

// What the walk learnt of one entry's content.
struct WalkFacts {
    uint64_t size = 0;         // content bytes (declared raw lengths when only headers are read)
    uint64_t stored_size = 0;  // bytes of block data in the package
    uint32_t blocks = 0;
    uint32_t compressed_blocks = 0;
    uint32_t data_offset = 0;
    bool replaced = false;     // its file replaced an existing file of other content
};

enum class WalkOutcome {
    completed,           // every selected entry was done
    entries_failed,      // the walk ended, but some entries were refused
    package_unreadable,  // the header or the file table's header cannot be read
    walk_stopped,        // the file table could not be read past one of its entries
    version_incorrect,   // the package version is not one that is read
    no_output_folder,    // the package name gives no usable output folder name
    output_unusable,     // the output folder cannot be created or opened
    bound_passed,        // the content passed what a package without shared data can hold
};

struct WalkSummary {
    WalkOutcome outcome = WalkOutcome::completed;
    uint32_t version = 0;
    uint32_t file_count = 0;
    uint32_t files_selected = 0;
    uint32_t files_done = 0;      // written (or kept), tested or listed
    uint32_t files_kept = 0;      // of files_done: an existing file was kept
    uint32_t files_replaced = 0;  // of files_done: an existing file of other content was replaced
    uint64_t bytes_done = 0;      // content bytes of the files done
    uint32_t entries_failed = 0;  // refused: their record, name, blocks or file
};

// Where the walk reports every outcome as it goes. Every report is ignored unless an observer
// takes it.
class WalkObserver {
public:
    virtual ~WalkObserver() = default;
    // The file table's header was read: `file_count` entries follow.
    virtual void table_read(uint32_t /*file_count*/) {}
    // Whether block_read is wanted; asked once, before the walk. A block is the walk's smallest
    // step, and an observer that does not count them costs it nothing.
    virtual bool counts_blocks() const { return false; }
    // A block's header and stored data were passed through, `package_bytes` in all. For a
    // progress display; with workers, this runs ahead of the entries' reports.
    virtual void block_read(uint64_t /*package_bytes*/) {}
    // A selected entry's record was read; its content comes next.
    virtual void entry_started(const WalkEntry& /*entry*/) {}
    // The entry was written, tested or listed.
    virtual void entry_done(const WalkEntry& /*entry*/, const WalkFacts& /*facts*/) {}
    // A file of the entry's name exists and was kept, as asked.
    virtual void entry_kept(const WalkEntry& /*entry*/) {}
    // Overwrite::ask: a file of the entry's name holds other content than the entry, which is
    // written beside it. Whether to replace it; false keeps it (entry_kept follows). Called after
    // entry_started, on the walk's thread and in entry order, whatever the workers; they go on
    // with later entries meanwhile.
    virtual bool replace_existing(const WalkEntry& /*entry*/) { return true; }
    virtual void entry_failed(const WalkEntry& /*entry*/, const char* /*what*/) {}
    // The entry's blocks overlap those of `earlier`, an entry before it: the two share data. Comes
    // before the entry's own report, once for each entry that shares.
    virtual void entry_shares_data(const WalkEntry& /*entry*/, const WalkEntry& /*earlier*/) {}
    // The package itself cannot be walked (any further).
    virtual void package_failed(const char* /*what*/) {}
    virtual void version_refused(uint32_t /*version*/) {}
    // The last report of a walk that got as far as the file table.
    virtual void walk_ended(const WalkSummary& /*summary*/) {}
};

enum class WalkKind {
    list,                        // block headers only: sizes and counts, nothing inflated or checked
    test,                        // every block read and inflated, names checked as extract would
    extract,                     // written under the output folder
    extract_to_standard_output,  // the selected entries' content, one after another
};

struct WalkSettings {
    WalkKind kind = WalkKind::test;
    // The folder extract writes to (made for its first file); test checks names against it.
    std::string output_folder;
    // Entry names or wildcards, as the host's command line gives them; every entry when empty.
    std::vector<std::string> patterns;
    std::vector<std::string> exclusions;
    Overwrite overwrite = Overwrite::replace;
    unsigned workers = 0;  // threads that inflate and write; 0 for one per core
    // Stop once the content passes what a package without shared data can hold.
    bool bounds_content = true;
    // Whether an entry whose blocks overlap an earlier entry's is reported (entry_shares_data).
    bool reports_shared_data = false;
};

// One word of the package's layout that the writer chooses freely, and the rule its values follow.
struct FieldWord {
    std::string rule;          // the rule's name; "none" when no rule fits
    bool follows_rule = true;
    bool fixed = true;         // the rule gives one value, `value`
    uint32_t value = 0;        // for a fixed rule: the value; with no rule: the one used most often
};

// The words a package's writer chose, as a package laid out like it would repeat them.
struct PackageFields {
    std::string lead_bytes;  // the header's first bytes
    FieldWord header_word16;
    FieldWord table_word0;
    FieldWord table_word8;
    FieldWord block_word12;
    bool has_record_tail = false;  // every record ends in the same bytes, `record_tail`
    std::string record_tail;
};

class PackageWalk {
public:
    // Opens the package file at `path` (host text) with the stored names taken in `code_page` (a
    // number or a name; empty for the bytes stored). ErrorKind::bad_argument for a code page that
    // is not known, ErrorKind::cannot_open for a package that cannot be opened.
    static Error open(const std::string& path, const std::string& code_page, std::unique_ptr<PackageWalk>& walk);
    // The same from a file the caller opened; it must outlive the walk.
    static Error open(ByteSource& source, const std::string& code_page, std::unique_ptr<PackageWalk>& walk);
    ~PackageWalk();
    PackageWalk(const PackageWalk&) = delete;
    PackageWalk& operator=(const PackageWalk&) = delete;

    uint64_t package_size() const;
    // Reads the package whole for the words its writer chose. False when it is damaged.
    bool read_fields(PackageFields& fields);
    // Walks every entry, reporting to `observer`; the selected ones are listed, tested or extracted.
    WalkSummary run(const WalkSettings& settings, WalkObserver& observer);
    // The patterns of the last run that selected no entry, as the walk matched them.
    std::vector<std::string> unmatched_patterns() const;

    struct State;

private:
    explicit PackageWalk(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

// The -d form: opens `base_name` (the package argument's last part) in the working directory,
// creates the folder its name without the extension gives and writes every entry there, on a
// worker per core. False when the package cannot be opened; the walk has not begun then.
bool unpack_beside(const std::string& base_name, WalkObserver& observer, WalkSummary& summary);

// The last part of a package argument, after its last separator.
std::string package_base_name(const std::string& argument);
// The folder extract writes to when none is named: the package's base name without its
// extension. Empty, with `why` set, when there is none.
std::string default_output_folder(const std::string& package, std::string& why);
// The versions read, in words ("1 and 2").
std::string accepted_versions_text();

// Names as they are printed, so that a hostile name cannot drive the terminal: control bytes
// (and bidirectional controls in UTF-8) written as \xNN. Holds one shown name at a time.
class ShownName {
public:
    ShownName();
    ~ShownName();
    ShownName(const ShownName&) = delete;
    ShownName& operator=(const ShownName&) = delete;
    // A name that is not text in the code page given shows every byte outside printable ASCII escaped.
    std::string_view of(const WalkName& name);
    std::string_view of(std::string_view text);

private:
    struct Room;
    std::unique_ptr<Room> room_;
};

}  // namespace vondrel::api
