// Reading ahead: the wants of the latest reads, loaded by a few threads that share each range's
// blocks out among them (a block another one is making is passed over), in the cache reads share.
#include "mount/read_ahead.h"

#include <algorithm>

namespace vondrel::mount {

namespace {

// Four of the largest blocks a package holds: enough for the loaders to keep ahead of a reader,
// and little inflated in vain after a read in the middle of a file that goes no further.
constexpr uint64_t kLargestReach = 4u << 20;
// Wants beyond these are the reads' of files that went by already: the oldest are dropped.
constexpr size_t kWaitingWants = 16;

}  // namespace

uint64_t read_ahead_reach(uint64_t capacity) { return std::min(kLargestReach, capacity / 4); }

ReadAhead::ReadAhead(const api::Package& package, api::BlockCache& cache, uint64_t reach)
    : package_(package), cache_(cache), reach_(reach)
{
}

ReadAhead::~ReadAhead()
{
    {
        std::lock_guard<std::mutex> hold(lock_);
        stopping_ = true;
    }
    wanted_.notify_all();
    for (std::thread& loader : loaders_)
        loader.join();
}

void ReadAhead::start(unsigned threads)
{
    std::lock_guard<std::mutex> hold(lock_);
    if (reach_ == 0 || !loaders_.empty())
        return;
    for (unsigned i = 0; i < threads; ++i)
        loaders_.emplace_back([this] { load(); });
}

void ReadAhead::after_read(uint32_t entry, uint64_t offset, uint64_t size)
{
    if (offset >= size)
        return;
    uint64_t end = offset + std::min(reach_, size - offset);
    {
        std::lock_guard<std::mutex> hold(lock_);
        if (loaders_.empty())
            return;
        // The reads of one file come one after another: a want that a waiting one covers adds
        // nothing, and one that goes further takes the waiting one's place.
        if (!wants_.empty() && wants_.back().entry == entry && wants_.back().offset <= offset &&
            offset <= wants_.back().end) {
            wants_.back().end = std::max(wants_.back().end, end);
            return;
        }
        if (wants_.size() == kWaitingWants)
            wants_.pop_front();
        wants_.push_back(Want{entry, offset, end});
    }
    wanted_.notify_one();
}

void ReadAhead::load()
{
    for (;;) {
        Want want{};
        {
            std::unique_lock<std::mutex> hold(lock_);
            wanted_.wait(hold, [&] { return stopping_ || !wants_.empty(); });
            if (stopping_)
                return;
            // The latest read's want first: the file read now. The next read of it wants much
            // the same range again, which another loader takes, passing over the blocks this one
            // is making.
            want = wants_.back();
            wants_.pop_back();
        }
        // A failure is the read's to tell, when it comes to the block.
        (void)package_.load_range(want.entry, want.offset, want.end - want.offset, cache_);
    }
}

}  // namespace vondrel::mount
