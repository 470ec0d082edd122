// Room for the stored data of the blocks handed to the workers: one buffer used as a ring.
// Pieces are taken in block order and given back in any order; their room comes back once every
// older piece is given back too, so a block waiting for a slow one never holds more than its own
// bytes. Not locked: the pipeline calls it under its own lock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace vondrel {

class BlockDataRing {
public:
    static constexpr size_t kMaxPieces = 64;

    // `capacity` must hold the largest piece asked for.
    explicit BlockDataRing(size_t capacity);

    // A piece of `size` bytes, or nullptr while the ring has no room for it or already holds
    // kMaxPieces pieces. `piece` names it for give_back.
    uint8_t* take(size_t size, size_t& piece);
    // The piece's bytes are no longer needed.
    void give_back(size_t piece);

    bool empty() const { return live_ == 0; }
    size_t capacity() const { return capacity_; }

private:
    struct Piece {
        size_t begin = 0;
        bool given_back = false;
    };

    void reclaim();

    std::unique_ptr<uint8_t[]> bytes_;
    size_t capacity_;
    size_t head_ = 0;         // where the next piece goes, unless it must wrap to 0
    size_t tail_ = 0;         // start of the oldest piece not given back
    Piece pieces_[kMaxPieces];
    size_t oldest_ = 0;       // piece number of the oldest piece held
    size_t live_ = 0;         // pieces held, given back or not, from oldest_ on
};

}  // namespace vondrel
