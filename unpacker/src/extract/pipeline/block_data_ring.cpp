// The block data ring's bookkeeping.
#include "extract/pipeline/block_data_ring.h"

namespace vondrel {

BlockDataRing::BlockDataRing(size_t capacity) : bytes_(new uint8_t[capacity]), capacity_(capacity) {}

uint8_t* BlockDataRing::take(size_t size, size_t& piece)
{
    if (live_ == kMaxPieces)
        return nullptr;
    // An empty block still takes a byte, so that the held region is never empty while pieces are
    // held: head_ > tail_ then means it does not wrap, head_ <= tail_ that it does.
    size_t room = size == 0 ? 1 : size;
    size_t begin = 0;
    if (live_ == 0) {
        if (room > capacity_)
            return nullptr;
        head_ = tail_ = 0;
    } else if (head_ > tail_) {
        if (capacity_ - head_ >= room)
            begin = head_;
        else if (tail_ >= room)
            begin = 0;
        else
            return nullptr;
    } else if (tail_ - head_ >= room) {
        begin = head_;
    } else {
        return nullptr;
    }
    head_ = begin + room;
    piece = (oldest_ + live_) % kMaxPieces;
    pieces_[piece] = {begin, false};
    ++live_;
    return bytes_.get() + begin;
}

void BlockDataRing::give_back(size_t piece)
{
    pieces_[piece].given_back = true;
    reclaim();
}

void BlockDataRing::reclaim()
{
    while (live_ > 0 && pieces_[oldest_].given_back) {
        oldest_ = (oldest_ + 1) % kMaxPieces;
        --live_;
    }
    if (live_ == 0)
        head_ = tail_ = 0;
    else
        tail_ = pieces_[oldest_].begin;
}

}  // namespace vondrel
