// Reading ahead of a file's reader: while a FUSE thread answers one read, the blocks that the
// next reads of the same file will ask for are inflated into the block cache on threads of their
// own, so that a file read from start to end (cp, tar) keeps every core inflating rather than
// one read at a time.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "vondrel/block_cache.h"
#include "vondrel/package.h"

namespace vondrel::mount {

class ReadAhead {
public:
    // Loads up to `reach` bytes past each read; a reach of 0 loads nothing.
    ReadAhead(const api::Package& package, api::BlockCache& cache, uint64_t reach);
    ~ReadAhead();  // stops the threads (a load under way ends first)
    ReadAhead(const ReadAhead&) = delete;
    ReadAhead& operator=(const ReadAhead&) = delete;

    // Starts `threads` loaders; called once the server runs (after it went to the background,
    // which no thread survives).
    void start(unsigned threads);
    // Entry `entry` (of `size` bytes) was just asked for up to `offset`: what follows it is loaded.
    void after_read(uint32_t entry, uint64_t offset, uint64_t size);

private:
    struct Want {
        uint32_t entry;
        uint64_t offset;
        uint64_t end;
    };
    void load();

    const api::Package& package_;
    api::BlockCache& cache_;
    const uint64_t reach_;
    std::mutex lock_;
    std::condition_variable wanted_;
    std::deque<Want> wants_;  // newest last; the oldest go when too many wait
    bool stopping_ = false;
    std::vector<std::thread> loaders_;
};

// How far ahead to load with a cache of `capacity` bytes: a few blocks, and no more than a
// quarter of the cache, so that what is loaded is still there when the reads come.
uint64_t read_ahead_reach(uint64_t capacity);

}  // namespace vondrel::mount
