// Compresses a package's blocks on worker threads and hands them back in the order they were
// given, so the package's bytes never depend on the number of threads or their timing. Memory is
// fixed by the number of blocks in flight, one per worker and two more, and one block's room per
// worker to compress into; each is made when first used. Compressing is work for a core: more
// workers than the cores may run at once, or than the input has blocks, would only hold memory
// (a compressor at levels 10-12 takes several MiB), so no more are started.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

#include "deflate/deflater.h"
#include "host/host_locks.h"
#include "write/field_rules.h"

namespace vondrel {

struct PackBlock {
    uint32_t entry = 0;       // the entry it belongs to
    uint32_t index = 0;       // its place among the entry's blocks
    size_t raw_size = 0;
    // Set by the compressor: the block as it stands in the package (its zlib stream replaces the
    // content in `raw` when it is compressed), and its header's word at +12 when a rule computes it.
    bool compressed = false;
    size_t stored_size = 0;
    uint32_t word12 = 0;
    std::unique_ptr<uint8_t[]> raw;

    const uint8_t* stored() const { return raw.get(); }
};

class BlockCompressor {
public:
    // Up to `workers` threads (none for 1: each block is compressed where it is given, on the same
    // path), blocks of at most `block_size` bytes, compressed at `level` (0: all stored), the
    // word at +12 worked out by `word_rule` when it is a checksum. `most_blocks`: how many blocks
    // the input can have at most, when known, so that no worker is started that can have none.
    BlockCompressor(unsigned workers, size_t block_size, int level, FieldRule word_rule,
                    uint64_t most_blocks = UINT64_MAX);

    // The workers that can have work at once: those asked for, but no more than the input's
    // blocks and than the cores this process may use (at least kMostWorkersAtOnce, so that
    // the pool is the same on a small machine as on the common one).
    static unsigned workers_at_once(unsigned asked, uint64_t most_blocks);
    static constexpr unsigned kMostWorkersAtOnce = 8;
    // Threads started (0 with none), for the tests of the limit above.
    size_t threads() const { return workers_.size(); }
    ~BlockCompressor();
    BlockCompressor(const BlockCompressor&) = delete;
    BlockCompressor& operator=(const BlockCompressor&) = delete;

    // Every block is in flight: the oldest must be taken before another is given.
    bool full() const { return given_ - taken_ == blocks_.size(); }
    bool empty() const { return given_ == taken_; }
    // The block to fill next (only when not full), then given. Its room is made when first needed.
    PackBlock& next();
    void give();
    // The oldest block given, once compressed; valid until the next call of take_oldest.
    const PackBlock& take_oldest();

private:
    // What a thread compresses with: its compressor and the room its stream goes to first.
    struct Worker {
        explicit Worker(int level, size_t block_size) : deflater(level), room(new uint8_t[block_size]) {}
        Deflater deflater;
        std::unique_ptr<uint8_t[]> room;
    };

    void compress(PackBlock& block, Worker& worker);
    void deflate(PackBlock& block, Worker& worker);
    void work();

    int level_;
    FieldRule word_rule_;
    size_t block_size_;
    std::unique_ptr<Worker> own_;  // with no workers
    std::vector<PackBlock> blocks_;
    std::vector<bool> done_;
    size_t given_ = 0;   // blocks given so far; the next one's sequence number
    size_t taken_ = 0;   // blocks handed back so far
    size_t started_ = 0; // blocks a worker has started
    bool stopping_ = false;
    HostMutex lock_;
    HostCondition work_waiting_;
    HostCondition block_done_;
    std::vector<std::thread> workers_;
};

}  // namespace vondrel
