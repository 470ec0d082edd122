// The edit transaction: the package held and scanned, the change staged, then written after the
// old bytes (in place, or in a copy renamed over the target) or, compacting, into a new file; a
// change in place that fails is undone here, so that the package reads as the old one.
#include "vondrel/edit.h"

#include <cstring>
#include <memory>
#include <string>
#include <utility>

#include "extract/inflate_for_reading.h"
#include "extract/pipeline/extraction_pipeline.h"
#include "format/package_format.h"
#include "host/edited_package_file.h"
#include "host/package_output.h"
#include "host/source_files.h"
#include "made_errors.h"
#include "writer_parts.h"
#include "names/entry_selection.h"
#include "names/name_code_page.h"
#include "write/package_edit.h"
#include "write/package_scan.h"
#include "write/source_list.h"
#include "write/source_table.h"

namespace vondrel::api {

// Edits a package as a transaction whose State is shared by every step, with its phase setting the
// order. open holds the package file, hold_output may hold an existing output file, and scan reads
// the table into numbered entries and a plan in which every entry is kept. The stage_ methods then
// fill the plan's sources and fates, and commit hands the plan to a Commit. Commit either appends
// the change to the package itself, or writes a copy, or only the kept data when compacting, into
// an output that replaces the target. After commit or roll_back the files are closed and the
// transaction refuses further work.
struct Transaction::State {
    // Null when no code page was given; then entry names are the stored bytes as they are.
    std::unique_ptr<NameCodePage> code_page;
    std::string package_path;
    EditedPackageFile package;
    EditedPackageFile output_file;  // an existing file the change replaces, held meanwhile
    bool output_missing = false;    // the output names no file yet
    // Also keeps the header bytes as scanned, which put_old_package_back compares with and writes
    // back.
    ScannedPackage scanned;
    // Numbered from 1 in table order, so entry n matches plan.fate[n - 1].
    std::vector<Entry> entries;
    // fate runs parallel to scanned.entries; sources holds the staged files.
    EditPlan plan;
    // A commit needs the scan it writes after; once committed or rolled back, the files are let
    // go or the package is a new one, and the transaction takes nothing more.
    enum class Phase { opened, scanned, over } phase = Phase::opened;
};

namespace {

// Turns an opening result into an Error, which is empty (ok) when the file opened; `nothing` tells
// the caller what was left undone when another program holds the file.
Error opening_error(EditedPackageFile::Opening opening, const std::string& why, const char* nothing)
{
    switch (opening) {
    case EditedPackageFile::Opening::opened:
        return {};
    case EditedPackageFile::Opening::not_a_file:
        return failure(ErrorKind::cannot_open, "cannot open the package: " + why);
    case EditedPackageFile::Opening::in_use:
        return failure(ErrorKind::in_use, std::string("another program is changing the package; ") + nothing);
    case EditedPackageFile::Opening::failed:
        break;
    }
    // Reached for failed and for any value the switch does not name.
    return failure(ErrorKind::read_failed, "cannot open the package: " + why);
}

// One write of the staged plan for one commit call: failures go into the caller's vector, and
// summary_ holds whatever write_edit reported, even after a failure.
class Commit {
public:
    Commit(Transaction::State& state, const CommitSettings& settings, EditObserver& observer,
           std::vector<CommitFailure>& failures)
        : state_(state), settings_(settings), observer_(observer), failures_(failures)
    {
        edit_.level = settings.level;
        // Zero workers means one per core.
        edit_.workers = settings.workers != 0 ? settings.workers : ExtractionPipeline::workers_for_every_core();
        edit_.compact = settings.compact;
        // Set only for a change in place, where the header being replaced is the package's own.
        edit_.flush_before_header = in_place();
    }

    // A named output overrides in_place: the change is then always written as a copy.
    bool in_place() const { return settings_.in_place && settings_.output_path.empty(); }

    // Only the copy path looks at changing; in place, the change is always written.
    bool run(bool changing) { return in_place() ? write_in_place() : write_copy(changing); }

    const EditSummary& summary() const { return summary_; }
    // Nothing was begun: the output names a file that may not be replaced.
    bool refused() const { return refused_; }

private:
    // about_result is true for failures about the result file (refused, not writable, not
    // committed) and false for those while copying or restoring.
    void fail(bool about_result, std::string text) { failures_.push_back({about_result, std::move(text)}); }

    bool write_copy(bool changing)
    {
        // With no output path, the copy is committed over the package itself.
        bool to_package = settings_.output_path.empty();
        std::string target = to_package ? state_.package_path : settings_.output_path;
        // Only the file held may be replaced: one that appears meanwhile belongs to another writer.
        bool replace = to_package || (settings_.replace_output && !state_.output_missing);
        std::string why;
        // Refused before anything is created, so an existing file is left as it was.
        if (!to_package && !replace && source_kind(target, why) != SourceKind::missing) {
            refused_ = true;
            fail(true, "a file of that name exists; give -f to replace it");
            return false;
        }
        std::unique_ptr<PackageOutput> output = begin_package_output(target, why);
        if (output == nullptr) {
            fail(true, "cannot be written: " + why);
            return false;
        }
        // Its attributes pass to the new output; the handle is kNoFile when hold_output opened
        // nothing.
        const EditedPackageFile& replaced = to_package ? state_.package : state_.output_file;
        if (replaced.handle() != EditedPackageFile::kNoFile)
            output->take_attributes_of(replaced);
        auto copied = [this](uint64_t bytes) { observer_.old_bytes_copied(bytes); };
        CancellableOutput cancellable(*output, settings_.cancel);
        // Without compacting, the output starts as a byte-for-byte copy of the old package, e.g.
        // all 10,000,000 bytes, with the change written after them; compacting skips this copy.
        if (!edit_.compact && !cancellable.copy_from(state_.package, state_.package.size(), copied, why)) {
            fail(false, "cannot be copied: " + why);
            return false;
        }
        // With changing false, the copied package is committed unchanged.
        if (changing && !write_change(cancellable))
            return false;
        // replace tells the output whether it may take the place of an existing file at the
        // target.
        if (!cancellable.commit(replace, why)) {
            // A host that will not rename over a file held open is given it closed (and unlocked);
            // a failed flush is not retried, as it fails again.
            state_.package.close();
            state_.output_file.close();
            if (!cancellable.commit(replace, why)) {
                fail(true, why);
                return false;
            }
        }
        return true;
    }

    bool write_in_place()
    {
        // Taken before anything is appended, so that a failure can cut the package back to it.
        uint64_t old_length = state_.package.size();
        InPlaceOutput in_place(state_.package);
        CancellableOutput output(in_place, settings_.cancel);
        std::string why;
        // The commit is tried only after write_change succeeds; either failing leads to the
        // restore below.
        if (write_change(output) && output.commit(false, why))
            return true;
        // Only the commit fills why; a failed write_change reports through its own summary and
        // observer.
        if (!why.empty())
            fail(false, why);
        put_old_package_back(old_length);
        return false;
    }

    // After a failed change in place. While the header is the old one, the package reads as it
    // was and what was appended is cut off. Once the header may have been written, the new table
    // it points at must stay: the old header goes back, and the bytes after the old end stay,
    // unused, so that whichever header reaches the disk finds its table.
    void put_old_package_back(uint64_t old_length)
    {
        EditedPackageFile& package = state_.package;
        uint8_t header[kHeaderSize] = {};
        size_t got = 0;
        // A short read counts as a changed header, so the old header is written back rather than
        // the file being cut.
        bool header_unchanged = package.read_up_to(0, header, sizeof header, got) && got == sizeof header &&
                                std::memcmp(header, state_.scanned.header, sizeof header) == 0;
        std::string why;
        // E.g. old length 1,000 with 400 bytes appended and the header untouched: the size goes
        // back to 1,000. With the header changed, the length stays 1,400 and only the header is
        // rewritten.
        bool restored = header_unchanged
                            ? package.set_size(old_length, why) && package.flush(why)
                            : package.write_at(0, state_.scanned.header, kHeaderSize, why) && package.flush(why);
        if (!restored)
            fail(false, why + " (the package reads as it was; the bytes after its end are unused)");
    }

    bool write_change(PackageOutput& output)
    {
        ObserverBridge bridge(observer_);
        // The output is the in-place one or the new file, each wrapped for cancellation.
        summary_ = write_edit(state_.package, state_.scanned, state_.plan, edit_, inflate_for_reading, output, bridge);
        return summary_.written;
    }

    Transaction::State& state_;
    const CommitSettings& settings_;
    EditObserver& observer_;
    std::vector<CommitFailure>& failures_;
    EditSettings edit_;
    EditSummary summary_;
    bool refused_ = false;
};

}  // namespace

Transaction::Transaction(std::unique_ptr<State> state) : state_(std::move(state)) {}
Transaction::~Transaction() = default;

// Writes the number of the code page that given names, as text; code_page stays empty on error or
// when nothing was opened.
Error code_page_of_files(const std::string& given, std::string& code_page)
{
    code_page.clear();
    std::unique_ptr<NameCodePage> opened;
    Error error = open_files_code_page(given, opened);
    if (error.ok() && opened != nullptr)
        code_page = std::to_string(opened->number());
    return error;
}

// The code page is checked before the package is opened, so a bad name opens nothing; transaction
// is set only when both succeed.
Error Transaction::open(const std::string& path, bool writable, const OpenSettings& settings,
                        std::unique_ptr<Transaction>& transaction)
{
    auto state = std::make_unique<State>();
    if (!settings.code_page.empty()) {
        std::string why;
        state->code_page = NameCodePage::open(settings.code_page, why);
        if (state->code_page == nullptr)
            return failure(ErrorKind::bad_argument, why);
    }
    state->package_path = path;
    std::string why;
    // "nothing changed" ends the message when another program holds the package.
    Error error = opening_error(state->package.open(path, writable, why), why, "nothing changed");
    if (error.ok())
        transaction.reset(new Transaction(std::move(state)));
    return error;
}

// Holds an existing output file until the commit and records whether one existed. write_copy uses
// both: a file that was missing here is never replaced, even with -f.
Error Transaction::hold_output(const std::string& path)
{
    std::string looked;
    // Recorded before the same-file check, so it is set on every path.
    state_->output_missing = source_kind(path, looked) == SourceKind::missing;
    if (source_identity(path) == state_->package.identity())
        return {};  // the package itself, held already
    std::string why;
    EditedPackageFile::Opening opening = state_->output_file.open(path, false, why);
    if (opening == EditedPackageFile::Opening::not_a_file)
        return {};  // nothing there yet, or not a file: looked at when written
    // A file that is in use reports "nothing written"; other failures keep the host's reason.
    return opening_error(opening, why, "nothing written");
}

// May run again until the transaction is over; a rescan rebuilds entries and resets every fate to
// kept, which drops staged deletions but leaves the staged sources.
Error Transaction::scan()
{
    if (state_->phase == State::Phase::over)
        return failure(ErrorKind::bad_argument, "the transaction was committed or rolled back already");
    std::string fault;
    if (!scan_package(state_->package, state_->package.size(), inflate_for_reading, state_->scanned, fault))
        return failure(ErrorKind::damaged_package, fault);
    state_->entries.clear();
    uint32_t number = 0;
    for (const ScannedEntry& scanned : state_->scanned.entries) {
        Entry entry;
        entry.number = ++number;
        entry.raw_name = scanned.stored;
        entry.name = scanned.stored;
        // If conversion fails, the name falls back to the stored bytes and is marked as not text;
        // with no code page, name_is_text keeps its default.
        if (state_->code_page != nullptr && !state_->code_page->to_utf8(scanned.stored, entry.name)) {
            entry.name = scanned.stored;
            entry.name_is_text = false;
        }
        entry.size = scanned.size;
        entry.blocks = scanned.blocks;
        // Zero for an entry with no blocks; otherwise the span from data_offset to blocks_end,
        // e.g. 4,096 to 6,144 gives 2,048.
        entry.stored_size = scanned.blocks != 0 ? scanned.blocks_end - scanned.data_offset : 0;
        state_->entries.push_back(std::move(entry));
    }
    // One fate per scanned entry, all kept, so deletions index it by number - 1.
    state_->plan.fate.assign(state_->scanned.entries.size(), EditPlan::kKept);
    state_->phase = State::Phase::scanned;
    return {};
}

uint64_t Transaction::package_size() const { return state_->package.size(); }
const std::vector<Entry>& Transaction::entries() const { return state_->entries; }
bool Transaction::has_unused_bytes() const { return state_->scanned.used_bytes() < state_->scanned.length; }

// Replaces any staged sources with an empty table rooted at folder; stage_file then adds to it.
void Transaction::stage_folder(const std::string& folder) { state_->plan.sources = SourceTable(folder); }

void Transaction::stage_file(std::string_view listed, std::string_view stored, uint64_t size)
{
    state_->plan.sources.add(listed, stored, size);
}

// Gathers the folder into a fresh table; on an error the plan keeps its earlier sources. Each
// skipped file is reported to the observer and counted.
Error Transaction::stage_folder_files(const FolderFiles& files, EditObserver& observer, FolderStaged& staged)
{
    staged = {};
    EntrySelection selection(files.patterns, {});
    GatherSettings gather;
    gather.code_page = state_->code_page.get();
    gather.output_folder = files.unpack_folder;
    // An empty pattern list passes no selection to gather_folder.
    gather.selection = files.patterns.empty() ? nullptr : &selection;
    for (const std::string& path : files.left_out)
        gather.left_out.push_back(source_identity(path));
    SourceTable sources(files.folder);
    std::vector<SourceFault> faults;
    Error error = gather_folder(files.folder, gather, sources, faults);
    if (!error.ok())
        return error;
    state_->plan.sources = std::move(sources);
    for (const SourceFault& fault : faults)
        observer.source_skipped(fault.where, fault.what);
    staged.files_left_out = static_cast<uint32_t>(faults.size());
    staged.unmatched = selection.unmatched();
    return {};
}

// Unlike stage_folder_files it returns no error: every problem is a fault passed to the observer,
// and unmatched is left empty.
void Transaction::stage_named_files(const std::vector<std::string>& names, const FolderFiles& files,
                                    EditObserver& observer, FolderStaged& staged)
{
    staged = {};
    GatherSettings gather;
    gather.code_page = state_->code_page.get();
    gather.output_folder = files.unpack_folder;
    for (const std::string& path : files.left_out)
        gather.left_out.push_back(source_identity(path));
    SourceTable sources(files.folder);
    std::vector<SourceFault> faults;
    gather_named_sources(files.folder, names, gather, sources, faults);
    state_->plan.sources = std::move(sources);
    for (const SourceFault& fault : faults)
        observer.source_skipped(fault.where, fault.what);
    staged.files_left_out = static_cast<uint32_t>(faults.size());
}

void Transaction::drop_unchanged(const std::function<void(const std::string& path, const std::string& what)>& unreadable)
{
    // Before scan there is nothing to compare with, and after commit or roll_back there is nothing
    // to write.
    if (state_->phase != State::Phase::scanned)
        return;  // nothing to compare with; the commit is refused
    settle_update(state_->package, state_->scanned, inflate_for_reading, state_->plan, unreadable);
}

// number is 1-based: with 3 entries, 0 and 4 are refused and 3 marks fate[2]; staging the same
// number twice changes nothing.
Error Transaction::stage_deletion(uint32_t number)
{
    if (state_->phase != State::Phase::scanned)
        return failure(ErrorKind::bad_argument, state_->phase == State::Phase::opened
                                                    ? "the package was not scanned"
                                                    : "the transaction was committed or rolled back already");
    if (number == 0 || number > state_->plan.fate.size())
        return failure(ErrorKind::no_such_entry, "the package has no entry " + std::to_string(number));
    state_->plan.fate[number - 1] = EditPlan::kRemoved;
    return {};
}

// Matches patterns against each entry's shown name and returns how many deletions were staged;
// before a scan, entries is empty and 0 is returned.
uint32_t Transaction::stage_matching_deletions(const std::vector<std::string>& patterns,
                                               std::vector<std::string>& unmatched)
{
    EntrySelection selection(patterns, {});
    uint32_t staged = 0;
    for (const Entry& entry : state_->entries)
        if (selection.selects(entry.name) && stage_deletion(entry.number).ok())
            ++staged;
    unmatched = selection.unmatched();
    return staged;
}

size_t Transaction::staged_files() const { return state_->plan.sources.size(); }
std::string_view Transaction::staged_listed(size_t index) const
{
    // An index past the end gives an empty view.
    return index < state_->plan.sources.size() ? state_->plan.sources.listed(index) : std::string_view();
}
uint64_t Transaction::staged_bytes() const { return state_->plan.sources.listed_bytes(); }
bool Transaction::staged_replaces(size_t index) const
{
    // An index past the end of replaces reads as not replacing.
    return index < state_->plan.replaces.size() && state_->plan.replaces[index];
}
bool Transaction::staged_deletion(uint32_t number) const
{
    return number != 0 && number <= state_->plan.fate.size() && state_->plan.fate[number - 1] == EditPlan::kRemoved;
}
uint64_t Transaction::size_bound(bool compact) const
{
    return edit_size_bound(state_->scanned, state_->plan, compact);
}

// True when the last byte offset of the largest possible result goes past kLastPackageOffset, e.g.
// a bound of kLastPackageOffset + 2 gives an offset of kLastPackageOffset + 1.
bool Transaction::passes_offsets(bool compact) const { return size_bound(compact) - 1 > kLastPackageOffset; }

// Uses the same rules as Commit: nothing for a change in place, the whole package without
// compacting, otherwise the stored spans of kept entries, e.g. kept spans of 2,048 and 512 bytes
// give 2,560.
uint64_t Transaction::bytes_to_copy(const CommitSettings& settings) const
{
    if (settings.in_place && settings.output_path.empty())
        return 0;
    if (!settings.compact)
        return state_->package.size();
    uint64_t bytes = 0;
    for (size_t i = 0; i < state_->scanned.entries.size(); ++i) {
        const ScannedEntry& entry = state_->scanned.entries[i];
        if (state_->plan.fate[i] == EditPlan::kKept && entry.blocks != 0)
            bytes += entry.blocks_end - entry.data_offset;
    }
    return bytes;
}

Error Transaction::commit(const CommitSettings& settings, bool changing, EditObserver& observer,
                          std::vector<CommitFailure>& failures, CommitSummary& summary)
{
    if (state_->phase != State::Phase::scanned)
        return failure(ErrorKind::bad_argument, state_->phase == State::Phase::opened
                                                    ? "the package was not scanned"
                                                    : "the transaction was committed or rolled back already");
    // Set before writing, so a failed commit cannot be run again on the same transaction.
    state_->phase = State::Phase::over;
    Commit commit(*state_, settings, observer, failures);
    bool written = commit.run(changing);
    // Done either way: the lock is let go now rather than with the object.
    state_->output_file.close();
    state_->package.close();
    const EditSummary& edited = commit.summary();
    // The summary is filled whatever the outcome, from what write_edit reported.
    summary.entries = edited.files;
    summary.files_skipped = edited.files_skipped;
    summary.replaced = edited.replaced;
    summary.added = edited.added;
    summary.package_bytes = edited.package_bytes;
    summary.unused_bytes = edited.unused_bytes;
    // Cancellation is checked first, so a cancelled run reports cancelled rather than
    // write_failed.
    if (!written && settings.cancel != nullptr && settings.cancel->load())
        return failure(ErrorKind::cancelled, "the work was cancelled");
    if (commit.refused())
        return failure(ErrorKind::bad_argument, "a file of that name exists; give -f to replace it");
    if (!written)
        return failure(ErrorKind::write_failed, "not changed; the package is as it was");
    return {};
}

// No bytes are written: the plan goes back to keeping every entry, the files are let go, and later
// steps are refused.
void Transaction::roll_back()
{
    state_->plan = EditPlan();
    state_->plan.fate.assign(state_->scanned.entries.size(), EditPlan::kKept);
    state_->output_file.close();
    state_->package.close();
    state_->phase = State::Phase::over;
}

}  // namespace vondrel::api
