// The block cache: a list in order of use and an index into it, under one lock. The lock is held
// only to look up, link and unlink; blocks are inflated and copied outside it. The keys of blocks
// being made are claimed, and their waiters woken when a claim ends.
#include "vondrel/block_cache.h"

#include <condition_variable>
#include <list>
#include <mutex>
#include <unordered_map>
#include <unordered_set>
#include <utility>

namespace vondrel::api {

struct BlockCache::State {
    struct Kept {
        uint64_t key;
        Block block;
    };
    explicit State(uint64_t bound) : capacity(bound) {}

    const uint64_t capacity;
    mutable std::mutex lock;
    std::list<Kept> by_use;  // most recently used first
    std::unordered_map<uint64_t, std::list<Kept>::iterator> index;
    std::unordered_set<uint64_t> claimed;
    std::condition_variable claim_ended;
    uint64_t kept_bytes = 0;
    uint64_t hits = 0;
    uint64_t misses = 0;
};

BlockCache::BlockCache(uint64_t capacity) : state_(std::make_unique<State>(capacity)) {}
BlockCache::~BlockCache() = default;

BlockCache::Block BlockCache::find(uint64_t key)
{
    std::lock_guard<std::mutex> hold(state_->lock);
    auto found = state_->index.find(key);
    if (found == state_->index.end()) {
        ++state_->misses;
        return nullptr;
    }
    ++state_->hits;
    state_->by_use.splice(state_->by_use.begin(), state_->by_use, found->second);
    return found->second->block;
}

BlockCache::Block BlockCache::find_or_claim(uint64_t key, bool& claimed)
{
    claimed = false;
    std::unique_lock<std::mutex> hold(state_->lock);
    for (;;) {
        auto found = state_->index.find(key);
        if (found != state_->index.end()) {
            ++state_->hits;
            state_->by_use.splice(state_->by_use.begin(), state_->by_use, found->second);
            return found->second->block;
        }
        if (state_->claimed.insert(key).second) {
            ++state_->misses;
            claimed = true;
            return nullptr;
        }
        state_->claim_ended.wait(hold);
    }
}

bool BlockCache::claim_if_absent(uint64_t key)
{
    std::lock_guard<std::mutex> hold(state_->lock);
    return state_->index.count(key) == 0 && state_->claimed.insert(key).second;
}

void BlockCache::drop_claim(uint64_t key)
{
    {
        std::lock_guard<std::mutex> hold(state_->lock);
        if (state_->claimed.erase(key) == 0)
            return;
    }
    state_->claim_ended.notify_all();
}

void BlockCache::keep(uint64_t key, Block block)
{
    bool was_claimed = false;
    {
        std::lock_guard<std::mutex> hold(state_->lock);
        was_claimed = state_->claimed.erase(key) != 0;
        if (block != nullptr && block->size() <= state_->capacity && state_->index.count(key) == 0) {
            while (state_->kept_bytes + block->size() > state_->capacity) {
                const State::Kept& oldest = state_->by_use.back();
                state_->kept_bytes -= oldest.block->size();
                state_->index.erase(oldest.key);
                state_->by_use.pop_back();
            }
            state_->kept_bytes += block->size();
            state_->by_use.push_front(State::Kept{key, std::move(block)});
            state_->index.emplace(key, state_->by_use.begin());
        }
    }
    if (was_claimed)
        state_->claim_ended.notify_all();
}

uint64_t BlockCache::capacity() const { return state_->capacity; }

uint64_t BlockCache::kept_bytes() const
{
    std::lock_guard<std::mutex> hold(state_->lock);
    return state_->kept_bytes;
}

uint64_t BlockCache::hits() const
{
    std::lock_guard<std::mutex> hold(state_->lock);
    return state_->hits;
}

uint64_t BlockCache::misses() const
{
    std::lock_guard<std::mutex> hold(state_->lock);
    return state_->misses;
}

}  // namespace vondrel::api
