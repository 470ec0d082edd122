// Extraction, on the walk's thread alone or on workers besides, with the output of one thread:
// the walk (on the calling thread) reads the table and the blocks in package order and hands each
// entry and block on; each block is a job that inflates it and writes it into its file. With no
// workers the job runs where it is made, before add_block returns; with workers they take the jobs
// in order. Either way every line printed happens on the calling thread, entry after entry, and
// every file's place (its folders, and whether its name clashes) is settled there in entry order,
// exactly as when the entries are written one after another. Where the sink allows it, the file
// itself is created by the thread that writes its first block and finished by the one that writes
// its last, so that with many small files the workers share that cost, not the walk alone.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "extract/pipeline/block_data_ring.h"
#include "extract/entry_report.h"
#include "extract/entry_sink.h"
#include "names/entry_name.h"
#include "format/package_format.h"
#include "format/read_ahead_window.h"
#include "host/host_locks.h"

namespace vondrel {

// One block of the entry being walked, as the package stores it.
struct StoredBlock {
    uint32_t ordinal = 0;           // 1 for the file's first block, as failure lines count
    uint64_t offset = 0;            // of the block's header, for failure lines
    // stored_length bytes, needed only until add_block returns; nullptr when only the header was read
    // (a listing): then the declared raw length counts as the content, and nothing is written.
    const uint8_t* data = nullptr;
    uint32_t stored_length = 0;
    uint32_t raw_length = 0;        // the room offered to the inflater
    bool compressed = false;
    // The entry's last block: whoever writes it may finish the file then and there.
    bool last = false;
};

class ExtractionPipeline {
public:
    // A damaged package may start many entries that refuse themselves at once; this many may
    // wait for an earlier one still being written.
    static constexpr size_t kEntriesInFlight = 64;

    // One worker per core, up to kMostWorkersByDefault: past that the walk's thread and the file
    // system, not inflating, set the pace, and each worker holds 2 MiB.
    static constexpr unsigned kMostWorkersByDefault = 8;
    static unsigned workers_for_every_core();
    // The threads started for `workers` asked for, and the blocks they may inflate at once: no
    // more than the cores this process may use, and at least kMostWorkersByDefault, so that the
    // pool is the same on a small machine as on the common one.
    static unsigned threads_for(unsigned workers);
    static size_t inflaters_at_once(unsigned workers);
    // Threads started, for the tests of the limits above.
    size_t threads() const { return workers_.size(); }

    // Starts up to `workers` threads: no more than there can be blocks in flight
    // (BlockDataRing::kMaxPieces), since a thread past those never has work. Blocks are inflated
    // into 1 MiB buffers, each made when a block first needs it, at most inflaters_at_once() of
    // them; the stored data of blocks in flight shares a ring of as many MiB. Inflating is work
    // for a core, so more at once than the cores may run only holds memory; the threads beyond
    // still create, write and close files, which waits on the file system. With no workers, each block is inflated and
    // written on the calling thread, straight from where the walk read it. `spare`, when given, is
    // one more buffer of kWorkBufferSize for inflated blocks (the walk's own): with no workers the
    // one they are inflated into; with workers, it lets one whose block must wait for an earlier
    // one of its file go on with the next block meanwhile. Every entry is counted into `summary`
    // as it is reported.
    ExtractionPipeline(EntrySink& sink, UnpackObserver& observer, UnpackSummary& summary, unsigned workers,
                       uint8_t* spare = nullptr);
    ~ExtractionPipeline();
    ExtractionPipeline(const ExtractionPipeline&) = delete;
    ExtractionPipeline& operator=(const ExtractionPipeline&) = delete;

    // The calls below come from one thread, entry after entry: refuse_record for an entry whose
    // record cannot be read, or start_entry, then any of begin_file, add_block and refuse_entry,
    // then end_entry. The reports are copied; names may be reused once a call returns.
    void refuse_record(const EntryReport& entry, const char* what);
    void start_entry(const EntryReport& entry);
    enum class Begun { file, kept, refused };
    // Begins the entry's file once no earlier entry still in flight writes the same name or a
    // file where this one needs a folder. When the sink keeps an existing file the entry is done
    // without blocks; when it refuses, the entry is refused.
    Begun begin_file(const EntryPath& path);
    // False once the entry is known to have failed: its remaining blocks need not be read.
    bool add_block(const StoredBlock& block);
    // The entry's blocks overlap those of `earlier`: reported with the entry, before its outcome.
    void note_shared_data(const EntryReport& earlier);
    // Refuses the entry after the blocks handed on so far. When one of them fails too, that
    // earlier failure is the one reported.
    void refuse_entry(const char* what);
    // `read` holds what the walk read of the entry; the inflated size is the workers' to add.
    void end_entry(const EntryFacts& read);

    // Waits until every entry is finished and reported, then stops the workers.
    void finish();

private:
    struct Entry;
    static constexpr size_t kNoPiece = SIZE_MAX;
    struct Job {
        size_t entry = 0;        // index into entries_
        uint32_t position = 0;  // the block's place among those of its entry handed on, from 0
        StoredBlock block;      // its data in the ring's `piece`, or where the walk read it
        size_t piece = kNoPiece;
    };

    // A block inflated (or stored) before the one ahead of it in its file was written: whoever
    // writes that one writes this one next.
    struct Parked {
        Job job;
        const uint8_t* content = nullptr;
        size_t content_size = 0;
        uint8_t* buffer = nullptr;  // the inflate buffer it holds; nullptr for a stored block
    };

    Entry& current();
    Entry& entry_at(uint64_t number);
    Entry& add_entry(const EntryReport& report);
    template <typename Ready>
    void wait_until(std::unique_lock<HostMutex>& lock, Ready ready);
    void commit_ready(std::unique_lock<HostMutex>& lock);
    void settle(Entry& entry);
    void close_file(Entry& entry);
    void give_up_file(Entry& entry, const OutputStatus& opened);
    void queue(Job& job, std::unique_lock<HostMutex>& lock);
    bool clashes_with_files_in_flight(const char* key, size_t length) const;
    void record_fault(Entry& entry, uint64_t ordinal, const char* what);
    void work();
    bool can_take_job() const;
    uint8_t* take_buffer(const Job& job);
    void inflate(const Job& job, uint8_t* buffer, std::unique_lock<HostMutex>& lock);
    void give_back_piece(const Job& job);
    void write_in_turn(Parked block, std::unique_lock<HostMutex>& lock);
    bool take_parked_successor(const Parked& written, Parked& next);
    void wake_walk_if_starving();

    EntrySink& sink_;
    UnpackObserver& observer_;
    UnpackSummary& summary_;
    // The sink's slots, but no more than kEntriesInFlight: a file in flight is an entry in flight,
    // so a slot past that would never be used.
    size_t files_at_once_;
    // Whether files are created and finished on the workers (the sink allows it and there are some).
    bool files_on_workers_;

    HostMutex mutex_;
    HostCondition work_ready_;    // a job was queued, a buffer freed, or the workers are to stop
    HostCondition walk_wakeup_;   // room was freed or an entry finished
    bool walk_waiting_ = false;
    bool stopping_ = false;
    size_t idle_workers_ = 0;
    size_t worker_count_ = 0;

    // Entries in flight: one on the calling thread alone, kEntriesInFlight with workers.
    size_t entries_in_flight_;
    std::unique_ptr<Entry[]> entries_;
    uint64_t entries_added_ = 0;
    uint64_t entries_committed_ = 0;
    std::vector<bool> file_slot_busy_;

    BlockDataRing ring_;
    Job jobs_[BlockDataRing::kMaxPieces];
    uint64_t jobs_added_ = 0;
    uint64_t jobs_taken_ = 0;

    std::vector<std::unique_ptr<uint8_t[]>> inflate_buffers_;  // made as needed, owned
    size_t most_inflate_buffers_ = 0;
    std::vector<uint8_t*> free_buffers_;  // of those and the spare, the ones no block holds
    std::vector<Parked> parked_;          // room reserved for every block that can be in flight
    std::vector<std::thread> workers_;
};

}  // namespace vondrel
