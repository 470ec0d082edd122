// A bounded cache of inflated blocks that many threads share: a program that reads one package
// from several threads (a mounted package) keeps the blocks it read last, up to a set number of
// bytes, so that reads close together inflate each block once.
//
// Threads: every call may be made from any thread at once.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace vondrel::api {

class BlockCache {
public:
    // A block's content, shared by the cache and its readers: one that is evicted while a reader
    // holds it lives on until that reader lets it go.
    using Block = std::shared_ptr<const std::vector<uint8_t>>;

    // Keeps blocks up to `capacity` bytes of content in all; 0 keeps none.
    explicit BlockCache(uint64_t capacity);
    ~BlockCache();
    BlockCache(const BlockCache&) = delete;
    BlockCache& operator=(const BlockCache&) = delete;

    // The block kept under `key`, or nullptr. A block found becomes the last one evicted.
    Block find(uint64_t key);
    // The block kept under `key`, as find(); when there is none and no thread is making it,
    // nullptr with `claimed` set: the caller makes the block and hands it to keep(), or calls
    // drop_claim() when it cannot. While another thread makes it, waits until that one kept it
    // (and returns it) or gave up (and claims it for the caller), so that no block is inflated
    // twice at once by readers close together.
    Block find_or_claim(uint64_t key, bool& claimed);
    // Claims `key` for the caller when no block is kept under it and no thread is making it;
    // false, without waiting, otherwise (a reader ahead of the reads passes such blocks over).
    bool claim_if_absent(uint64_t key);
    // Ends the caller's claim on `key` without a block: a thread waiting for it claims it.
    void drop_claim(uint64_t key);
    // Keeps `block` under `key`, evicting the blocks used longest ago until it fits, and ends a
    // claim on `key`. A block larger than the whole capacity is not kept; one kept under `key`
    // already stays as it is.
    void keep(uint64_t key, Block block);

    uint64_t capacity() const;
    // Bytes of content kept now: never more than the capacity.
    uint64_t kept_bytes() const;
    uint64_t hits() const;
    uint64_t misses() const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace vondrel::api
