// The extraction pipeline: entries in a ring, committed in order on the walk's thread; blocks in
// a queue taken in order by the workers, or with none run at once, written to their file in order.
#include "extract/pipeline/extraction_pipeline.h"

#include <cstdio>
#include <cstring>
#include <limits>
#include <string>

#include "host/host_cores.h"
#include "inflate/inflater.h"
#include "names/ascii_case.h"

namespace vondrel {

namespace {

constexpr uint64_t kNoFault = std::numeric_limits<uint64_t>::max();

// Waking a thread costs a system call and a switch, as much as writing a small file. So the walk
// wakes an idle worker once this many blocks (or one large block) wait, or before it waits itself;
// and a worker wakes the waiting walk only when the queue runs low, so that the walk refills it
// in one go rather than one block per wake.
constexpr uint64_t kBlocksPerWake = 4;
constexpr uint32_t kLargeBlock = 64 * 1024;

// Whether two levels may name the same file on the host. Not same_name_key's rule, which decides
// which entry a name is: this one only orders writes, so it errs towards a clash. Beyond ASCII
// case, any two bytes outside ASCII count as alike, because some hosts compare names without case
// in their own code page; a clash seen where there is none only makes an entry wait for the one
// before it.
bool levels_may_match(const char* a, const char* b, size_t length)
{
    for (size_t i = 0; i < length; ++i) {
        auto x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
        if (x >= 0x80 && y >= 0x80)
            continue;
        if (ascii_lower(x) != ascii_lower(y))
            return false;
    }
    return true;
}

// A copy of `text` in `room`, cut to fit (a name never is).
std::string_view copied(std::string_view text, char* room, size_t room_size)
{
    size_t length = text.size() < room_size ? text.size() : room_size - 1;
    std::memcpy(room, text.data(), length);
    room[length] = '\0';
    return {room, length};
}

}  // namespace

// Converted names can be longer than the stored bytes: a byte of a code page may take three in UTF-8.
constexpr size_t kNameTextRoom = 3 * kRecordNameRoom;

struct ExtractionPipeline::Entry {
    // Set by the walk's thread before any block of the entry is queued.
    EntryReport report;
    EntryName name;  // points into the rooms below
    char name_text[kNameTextRoom] = {};
    char name_raw[kRecordNameRoom] = {};
    EntryFacts facts;
    bool kept = false;
    bool has_file = false;   // begun: its slot stays taken until the entry is settled
    size_t file_slot = 0;
    char path_key[kMaxOutputPath + 1] = {};  // the levels joined by '/', to find clashes
    size_t path_key_length = 0;
    bool reported_start = false;
    bool ended = false;
    // The earlier entry it shares data with, when it does: rare, so held apart from the rooms above.
    bool shares_data = false;
    EntryReport shared_with;
    std::string shared_with_text;
    std::string shared_with_raw;
    bool shared_with_is_text = true;
    uint32_t blocks_added = 0;

    // Under the lock.
    uint64_t inflated_size = 0;   // the content the workers wrote
    uint32_t blocks_pending = 0;  // queued or being worked on
    uint32_t blocks_done = 0;     // written or passed over, in order
    uint64_t fault_at = kNoFault; // ordinal of the first failing block; 0 before the first block
    char fault[384] = {};
    bool open_pending = false;    // placed by the sink, to be opened before its first write
    bool file_gone = false;       // the sink holds nothing for it any more (opening failed or kept)
    bool closed = false;          // finished or abandoned by the thread that wrote its last block
    bool undecided = false;       // finished, waiting for the answer whether it replaces an existing file
    bool replaced = false;        // it replaced an existing file of other content

    bool named() const { return report.name != nullptr; }

    void reset(const EntryReport& entry)
    {
        report = {entry.number, entry.count, nullptr};
        facts = {};
        kept = has_file = reported_start = ended = shares_data = false;
        path_key_length = 0;
        inflated_size = 0;
        blocks_added = blocks_pending = blocks_done = 0;
        fault_at = kNoFault;
        fault[0] = '\0';
        open_pending = file_gone = closed = undecided = replaced = false;
    }
};

unsigned ExtractionPipeline::workers_for_every_core()
{
    unsigned cores = cores_this_process_may_use();
    if (cores == 0)
        return 1;
    return cores < kMostWorkersByDefault ? cores : kMostWorkersByDefault;
}

unsigned ExtractionPipeline::threads_for(unsigned workers)
{
    return workers < BlockDataRing::kMaxPieces ? workers : static_cast<unsigned>(BlockDataRing::kMaxPieces);
}

size_t ExtractionPipeline::inflaters_at_once(unsigned workers)
{
    unsigned cores = cores_this_process_may_use();
    size_t most = cores > kMostWorkersByDefault ? cores : kMostWorkersByDefault;
    return workers < most ? workers : most;
}

ExtractionPipeline::ExtractionPipeline(EntrySink& sink, UnpackObserver& observer, UnpackSummary& summary,
                                       unsigned workers, uint8_t* spare)
    : sink_(sink), observer_(observer), summary_(summary),
      files_at_once_(sink.files_at_once() < kEntriesInFlight ? sink.files_at_once() : kEntriesInFlight),
      files_on_workers_(workers > 0 && sink.opens_later()),
      worker_count_(threads_for(workers)), entries_in_flight_(workers == 0 ? 1 : kEntriesInFlight),
      entries_(new Entry[entries_in_flight_]), file_slot_busy_(files_at_once_, false),
      ring_(inflaters_at_once(threads_for(workers)) * kWorkBufferSize)
{
    // With no workers and no spare, the calling thread still needs a buffer to inflate into.
    most_inflate_buffers_ = worker_count_ == 0 && spare == nullptr ? 1 : inflaters_at_once(static_cast<unsigned>(worker_count_));
    if (spare != nullptr)
        free_buffers_.push_back(spare);
    // A parked block holds a buffer or, stored, a piece of the ring: at most one of each.
    parked_.reserve(most_inflate_buffers_ + free_buffers_.size() + BlockDataRing::kMaxPieces);
    inflate_buffers_.reserve(most_inflate_buffers_);
    free_buffers_.reserve(most_inflate_buffers_ + free_buffers_.size());
    for (size_t worker = 0; worker < worker_count_; ++worker)
        workers_.emplace_back(&ExtractionPipeline::work, this);
}

ExtractionPipeline::~ExtractionPipeline()
{
    {
        std::lock_guard<HostMutex> lock(mutex_);
        stopping_ = true;
    }
    work_ready_.notify_all();
    for (std::thread& worker : workers_)
        if (worker.joinable())
            worker.join();
}

ExtractionPipeline::Entry& ExtractionPipeline::entry_at(uint64_t number)
{
    return entries_[number % entries_in_flight_];
}

ExtractionPipeline::Entry& ExtractionPipeline::current()
{
    return entry_at(entries_added_ - 1);
}

// Waits, committing finished entries meanwhile, until `ready()` holds. Called with the lock held.
template <typename Ready>
void ExtractionPipeline::wait_until(std::unique_lock<HostMutex>& lock, Ready ready)
{
    for (;;) {
        commit_ready(lock);
        if (ready())
            return;
        if (idle_workers_ > 0 && jobs_added_ != jobs_taken_)
            work_ready_.notify_all();
        walk_waiting_ = true;
        walk_wakeup_.wait(lock);
        walk_waiting_ = false;
    }
}

// Prints the oldest entries' lines and, for each that is done, finishes or abandons its file and
// moves on. Lines of a later entry wait for the earlier ones, so both streams read as they would
// with one thread: an entry's progress line goes out as soon as every entry before it is done.
// Called and returns with the lock held; the sink and the observer are called without it.
void ExtractionPipeline::commit_ready(std::unique_lock<HostMutex>& lock)
{
    while (entries_committed_ != entries_added_) {
        Entry& head = entry_at(entries_committed_);
        bool done = head.ended && head.blocks_pending == 0;
        if (!done && (!head.named() || head.reported_start))
            return;
        // No worker touches an entry whose blocks are all done, nor the walk's own fields.
        lock.unlock();
        if (head.named() && !head.reported_start) {
            observer_.entry_started(head.report);
            head.reported_start = true;
        }
        if (done)
            settle(head);
        lock.lock();
        // Looked at again: its last block may have been written while the lock was free, and the
        // worker that wrote it found no walk waiting to wake.
        if (!done)
            continue;
        ++entries_committed_;
    }
}

void ExtractionPipeline::settle(Entry& entry)
{
    if (entry.has_file) {
        // A file that no block opened (it has none, or a failure came first) is opened now: had the
        // entry been written alone, creating it would have come before anything else, and its
        // failure would be the one reported.
        if (entry.open_pending) {
            entry.open_pending = false;
            OutputStatus opened = sink_.open(entry.file_slot);
            if (!opened.ok || opened.kept)
                give_up_file(entry, opened);
        }
        if (!entry.closed && !entry.file_gone)
            close_file(entry);
        // Asked here, on the walk's thread and in entry order, after the entry's own line.
        if (entry.undecided) {
            entry.undecided = false;
            OutputStatus settled = sink_.settle(entry.file_slot, observer_.replace_existing(entry.report));
            if (!settled.ok) {
                entry.fault_at = 0;
                std::snprintf(entry.fault, sizeof entry.fault, "%s", settled.message);
            }
            entry.kept = settled.kept;
            entry.replaced = settled.replaced;
        }
        file_slot_busy_[entry.file_slot] = false;
    }
    if (entry.shares_data) {
        EntryName earlier{entry.shared_with_text, entry.shared_with_raw, entry.shared_with_is_text};
        EntryReport shared_with{entry.shared_with.number, entry.shared_with.count, &earlier};
        observer_.entry_shares_data(entry.report, shared_with);
    }
    // A kept file's blocks are not read, so nothing else can have failed.
    if (entry.kept) {
        ++summary_.files_done;
        ++summary_.files_kept;
        observer_.entry_kept(entry.report);
        return;
    }
    if (entry.fault_at != kNoFault) {
        ++summary_.entries_failed;
        observer_.entry_failed(entry.report, entry.fault);
        return;
    }
    ++summary_.files_done;
    if (entry.replaced)
        ++summary_.files_replaced;
    entry.facts.replaced = entry.replaced;
    entry.facts.size = entry.inflated_size;
    summary_.bytes_done += entry.facts.size;
    observer_.entry_done(entry.report, entry.facts);
}

// Finishes the entry's file, or abandons it when the entry failed; a failure to finish is the
// entry's failure. Called without the lock by the one thread that owns the entry at that point.
void ExtractionPipeline::close_file(Entry& entry)
{
    entry.closed = true;
    if (entry.fault_at != kNoFault) {
        sink_.abandon(entry.file_slot);
        return;
    }
    OutputStatus finished = sink_.finish(entry.file_slot);
    if (!finished.ok) {
        entry.fault_at = 0;
        std::snprintf(entry.fault, sizeof entry.fault, "%s", finished.message);
    }
    entry.undecided = finished.undecided;
    entry.replaced = finished.replaced;
}

// Opening the entry's file failed, or found a file that is to be kept: that decides the entry,
// as it would have before any block was read.
void ExtractionPipeline::give_up_file(Entry& entry, const OutputStatus& opened)
{
    entry.file_gone = true;
    if (opened.kept) {
        entry.kept = true;
        return;
    }
    entry.fault_at = 0;
    std::snprintf(entry.fault, sizeof entry.fault, "%s", opened.message);
}

ExtractionPipeline::Entry& ExtractionPipeline::add_entry(const EntryReport& report)
{
    std::unique_lock<HostMutex> lock(mutex_);
    wait_until(lock, [&] { return entries_added_ - entries_committed_ < entries_in_flight_; });
    Entry& entry = entry_at(entries_added_);
    entry.reset(report);
    ++entries_added_;
    return entry;
}

void ExtractionPipeline::refuse_record(const EntryReport& report, const char* what)
{
    Entry& entry = add_entry(report);
    std::unique_lock<HostMutex> lock(mutex_);
    record_fault(entry, 0, what);
    entry.ended = true;
    commit_ready(lock);
}

void ExtractionPipeline::start_entry(const EntryReport& report)
{
    Entry& entry = add_entry(report);
    entry.name.text = copied(report.name->text, entry.name_text, sizeof entry.name_text);
    entry.name.raw = copied(report.name->raw, entry.name_raw, sizeof entry.name_raw);
    entry.name.is_text = report.name->is_text;
    entry.report.name = &entry.name;
    std::unique_lock<HostMutex> lock(mutex_);
    commit_ready(lock);
}

bool ExtractionPipeline::clashes_with_files_in_flight(const char* key, size_t length) const
{
    for (uint64_t at = entries_committed_; at + 1 < entries_added_; ++at) {
        const Entry& other = entries_[at % entries_in_flight_];
        if (!other.has_file || other.path_key_length > length)
            continue;
        // The same name, or a file where this entry needs a folder.
        bool whole_or_folder = other.path_key_length == length || key[other.path_key_length] == '/';
        if (whole_or_folder && levels_may_match(other.path_key, key, other.path_key_length))
            return true;
    }
    return false;
}

ExtractionPipeline::Begun ExtractionPipeline::begin_file(const EntryPath& path)
{
    Entry& entry = current();
    size_t length = 0;
    for (size_t level = 0; level < path.level_count; ++level) {
        if (level != 0)
            entry.path_key[length++] = '/';
        std::memcpy(entry.path_key + length, path.levels[level].data(), path.levels[level].size());
        length += path.levels[level].size();
    }
    entry.path_key[length] = '\0';

    size_t slot = 0;
    {
        std::unique_lock<HostMutex> lock(mutex_);
        wait_until(lock, [&] {
            if (clashes_with_files_in_flight(entry.path_key, length))
                return false;
            for (slot = 0; slot < files_at_once_; ++slot)
                if (!file_slot_busy_[slot])
                    return true;
            return false;
        });
    }
    OutputStatus begun = sink_.begin(slot, path);
    // Without workers, the file is created here all the same, before any block is read.
    if (begun.ok && !begun.kept && sink_.opens_later() && !files_on_workers_)
        begun = sink_.open(slot);
    if (!begun.ok) {
        refuse_entry(begun.message);
        return Begun::refused;
    }
    if (begun.kept) {
        entry.kept = true;
        return Begun::kept;
    }
    file_slot_busy_[slot] = true;
    entry.has_file = true;
    entry.file_slot = slot;
    entry.path_key_length = length;
    entry.open_pending = files_on_workers_;
    return Begun::file;
}

bool ExtractionPipeline::add_block(const StoredBlock& block)
{
    Entry& entry = current();
    std::unique_lock<HostMutex> lock(mutex_);
    Job job;
    job.entry = static_cast<size_t>((entries_added_ - 1) % entries_in_flight_);
    job.position = entry.blocks_added++;
    job.block = block;
    ++entry.blocks_pending;
    if (worker_count_ == 0)
        inflate(job, take_buffer(job), lock);
    else
        queue(job, lock);
    return entry.fault_at == kNoFault;
}

// Copies the block's data into the ring and queues it for the workers. Called and returns with
// the lock held.
void ExtractionPipeline::queue(Job& job, std::unique_lock<HostMutex>& lock)
{
    uint8_t* room = nullptr;
    uint32_t size = job.block.stored_length;
    wait_until(lock, [&] {
        return jobs_added_ - jobs_taken_ < BlockDataRing::kMaxPieces && (room = ring_.take(size, job.piece)) != nullptr;
    });
    // Copied under the lock: the ring's room is only read by workers that take the job later.
    if (job.block.data != nullptr) {
        if (size != 0)
            std::memcpy(room, job.block.data, size);
        job.block.data = room;
    }
    jobs_[jobs_added_ % BlockDataRing::kMaxPieces] = job;
    ++jobs_added_;
    bool wake = idle_workers_ > 0 && (jobs_added_ - jobs_taken_ >= kBlocksPerWake || size >= kLargeBlock);
    lock.unlock();
    if (wake)
        work_ready_.notify_one();
    lock.lock();
}

void ExtractionPipeline::note_shared_data(const EntryReport& earlier)
{
    // Only the walk's thread touches these fields before the entry ends.
    Entry& entry = current();
    entry.shares_data = true;
    entry.shared_with = {earlier.number, earlier.count, nullptr};
    entry.shared_with_text.assign(earlier.name->text);
    entry.shared_with_raw.assign(earlier.name->raw);
    entry.shared_with_is_text = earlier.name->is_text;
}

void ExtractionPipeline::refuse_entry(const char* what)
{
    std::lock_guard<HostMutex> lock(mutex_);
    // Blocks are handed on with ordinals 1, 2, ...: this failure comes after all of them.
    record_fault(current(), uint64_t{current().blocks_added} + 1, what);
}

void ExtractionPipeline::end_entry(const EntryFacts& read)
{
    std::unique_lock<HostMutex> lock(mutex_);
    current().facts = read;
    current().ended = true;
    commit_ready(lock);
}

void ExtractionPipeline::finish()
{
    {
        std::unique_lock<HostMutex> lock(mutex_);
        wait_until(lock, [&] { return entries_committed_ == entries_added_; });
        stopping_ = true;
    }
    work_ready_.notify_all();
    for (std::thread& worker : workers_)
        worker.join();
    workers_.clear();
}

void ExtractionPipeline::record_fault(Entry& entry, uint64_t ordinal, const char* what)
{
    if (ordinal >= entry.fault_at)
        return;
    entry.fault_at = ordinal;
    std::snprintf(entry.fault, sizeof entry.fault, "%s", what);
}

// Whether the next queued job can be taken now: a compressed block needs a free buffer.
bool ExtractionPipeline::can_take_job() const
{
    if (jobs_taken_ == jobs_added_)
        return false;
    const StoredBlock& next = jobs_[jobs_taken_ % BlockDataRing::kMaxPieces].block;
    return !next.compressed || next.data == nullptr || !free_buffers_.empty() ||
           inflate_buffers_.size() < most_inflate_buffers_;
}

void ExtractionPipeline::work()
{
    std::unique_lock<HostMutex> lock(mutex_);
    for (;;) {
        while (!can_take_job() && !(stopping_ && jobs_taken_ == jobs_added_)) {
            ++idle_workers_;
            work_ready_.wait(lock);
            --idle_workers_;
        }
        if (jobs_taken_ == jobs_added_)
            return;
        Job job = jobs_[jobs_taken_ % BlockDataRing::kMaxPieces];
        ++jobs_taken_;
        inflate(job, take_buffer(job), lock);
    }
}

// A free buffer to inflate the job's block into; nullptr when it needs none. Called with the
// lock held, when can_take_job() holds.
uint8_t* ExtractionPipeline::take_buffer(const Job& job)
{
    if (!job.block.compressed || job.block.data == nullptr)
        return nullptr;
    // A buffer is made the first time every one made is in use, up to the most allowed.
    if (free_buffers_.empty()) {
        inflate_buffers_.emplace_back(new uint8_t[kWorkBufferSize]);
        return inflate_buffers_.back().get();
    }
    uint8_t* buffer = free_buffers_.back();
    free_buffers_.pop_back();
    return buffer;
}

// The ring's room for the job's data is no longer needed. Called with the lock held.
void ExtractionPipeline::give_back_piece(const Job& job)
{
    if (job.piece == kNoPiece)
        return;
    ring_.give_back(job.piece);
    wake_walk_if_starving();
}

// Called and returns with the lock held; inflates without it. A block whose turn in its file has
// not come is parked, and this thread goes on with the next job.
void ExtractionPipeline::inflate(const Job& job, uint8_t* buffer, std::unique_lock<HostMutex>& lock)
{
    const StoredBlock& stored = job.block;
    Entry& entry = entries_[job.entry];
    // A block after one that failed is not worth inflating: its file will be abandoned.
    bool wanted = entry.fault_at > stored.ordinal && !entry.file_gone;
    lock.unlock();

    Parked block{job, stored.data, stored.stored_length, buffer};
    InflateResult result = InflateResult::ok;
    if (stored.data == nullptr) {
        block.content_size = stored.raw_length;
    } else if (wanted && stored.compressed) {
        result = inflate_stream(stored.data, stored.stored_length, buffer, stored.raw_length, block.content_size);
        block.content = buffer;
    }

    lock.lock();
    // Once inflated, a compressed block's stored data is no longer needed.
    if (stored.compressed)
        give_back_piece(job);
    if (result != InflateResult::ok) {
        char what[160];
        std::snprintf(what, sizeof what, "block %u at offset %llu: %s", stored.ordinal,
                      static_cast<unsigned long long>(stored.offset), inflate_result_text(result));
        record_fault(entry, stored.ordinal, what);
    }
    if (entry.blocks_done != job.position) {
        parked_.push_back(block);
        return;
    }
    write_in_turn(block, lock);
}

// Writes `block`, whose turn has come, then each parked block of the same file whose turn comes
// after it. Called and returns with the lock held; writes without it.
void ExtractionPipeline::write_in_turn(Parked block, std::unique_lock<HostMutex>& lock)
{
    for (;;) {
        const Job& job = block.job;
        Entry& entry = entries_[job.entry];
        bool wanted = entry.fault_at > job.block.ordinal && !entry.file_gone;
        bool opening = wanted && entry.open_pending;
        if (opening)
            entry.open_pending = false;
        lock.unlock();

        OutputStatus opened;
        if (opening)
            opened = sink_.open(entry.file_slot);
        OutputStatus written;
        // A listing's blocks go to no file.
        if (wanted && entry.has_file && opened.ok && !opened.kept)
            written = sink_.write(entry.file_slot, block.content, block.content_size);

        lock.lock();
        if (!opened.ok || opened.kept)
            give_up_file(entry, opened);
        else if (!written.ok)
            record_fault(entry, job.block.ordinal, written.message);
        else if (wanted)
            entry.inflated_size += block.content_size;
        // The file is done with its last block; finishing it here spares the walk's thread. One
        // that was never opened is left to the walk, which opens it first.
        if (job.block.last && files_on_workers_ && entry.has_file && !entry.open_pending && !entry.file_gone) {
            lock.unlock();
            close_file(entry);
            lock.lock();
        }
        if (!job.block.compressed)
            give_back_piece(job);
        if (block.buffer != nullptr) {
            free_buffers_.push_back(block.buffer);
            // A worker may be waiting for a buffer while jobs are queued.
            if (idle_workers_ > 0 && jobs_taken_ != jobs_added_)
                work_ready_.notify_one();
        }
        ++entry.blocks_done;
        --entry.blocks_pending;
        wake_walk_if_starving();
        Parked next;
        if (!take_parked_successor(block, next))
            return;
        block = next;
    }
}

// The parked block that comes right after `written` in its file, taken off the list.
bool ExtractionPipeline::take_parked_successor(const Parked& written, Parked& next)
{
    const Entry& entry = entries_[written.job.entry];
    for (size_t at = 0; at < parked_.size(); ++at) {
        if (parked_[at].job.entry != written.job.entry || parked_[at].job.position != entry.blocks_done)
            continue;
        next = parked_[at];
        parked_[at] = parked_.back();
        parked_.pop_back();
        return true;
    }
    return false;
}

// Called with the lock held. Everything the walk can wait for is freed by the workers' progress,
// and they keep going while blocks are queued; so waking it when few are left is soon enough.
void ExtractionPipeline::wake_walk_if_starving()
{
    if (walk_waiting_ && jobs_added_ - jobs_taken_ <= worker_count_)
        walk_wakeup_.notify_one();
}

}  // namespace vondrel
