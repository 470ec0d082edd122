// The block data ring: pieces never overlap a piece still held, room comes back in order, and a
// block as large as the ring fits once the ring is empty.
#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <vector>

#include "extract/pipeline/block_data_ring.h"

namespace vondrel {
namespace {

struct Held {
    uint8_t* bytes;
    size_t size;
    size_t piece;
    uint8_t fill;
};

// Every held piece still holds the bytes written into it: no later piece was laid over it.
::testing::AssertionResult intact(const std::deque<Held>& held)
{
    for (const Held& piece : held)
        for (size_t i = 0; i < piece.size; ++i)
            if (piece.bytes[i] != piece.fill)
                return ::testing::AssertionFailure() << "a piece of " << piece.size << " bytes was overwritten";
    return ::testing::AssertionSuccess();
}

TEST(BlockDataRing, PiecesOfMixedSizesNeverOverlapThoseStillHeld)
{
    BlockDataRing ring(1000);
    std::deque<Held> held;
    const size_t sizes[] = {300, 0, 450, 120, 999, 1, 260, 700, 40, 500, 333};
    uint8_t fill = 1;
    for (int round = 0; round < 40; ++round) {
        size_t size = sizes[round % std::size(sizes)];
        size_t piece = 0;
        uint8_t* bytes = nullptr;
        // Give back the oldest pieces until the new one fits, as workers finishing in order would.
        while ((bytes = ring.take(size, piece)) == nullptr) {
            ASSERT_FALSE(held.empty()) << "an empty ring refused " << size << " bytes";
            ring.give_back(held.front().piece);
            held.pop_front();
        }
        std::memset(bytes, fill, size);
        held.push_back({bytes, size, piece, fill++});
        ASSERT_TRUE(intact(held)) << "after taking " << size << " bytes in round " << round;
    }
}

TEST(BlockDataRing, RoomGivenBackOutOfOrderWaitsForTheOlderPieces)
{
    BlockDataRing ring(100);
    size_t first = 0, second = 0, third = 0;
    ASSERT_NE(ring.take(40, first), nullptr);
    ASSERT_NE(ring.take(40, second), nullptr);
    // The younger piece comes back first: its room is not free while the older one is held.
    ring.give_back(second);
    EXPECT_EQ(ring.take(40, third), nullptr);
    ring.give_back(first);
    EXPECT_TRUE(ring.empty());
    EXPECT_NE(ring.take(100, third), nullptr);
}

TEST(BlockDataRing, APieceAsLargeAsTheRingFitsOnlyWhenEmpty)
{
    BlockDataRing ring(64);
    size_t small = 0, whole = 0;
    ASSERT_NE(ring.take(1, small), nullptr);
    EXPECT_EQ(ring.take(64, whole), nullptr);
    ring.give_back(small);
    EXPECT_NE(ring.take(64, whole), nullptr);
    EXPECT_EQ(ring.take(0, small), nullptr) << "a full ring still handed out a piece";
}

TEST(BlockDataRing, NoMoreThanTheMostPiecesAreHeld)
{
    BlockDataRing ring(1u << 20);
    std::vector<size_t> pieces(BlockDataRing::kMaxPieces);
    for (size_t& piece : pieces)
        ASSERT_NE(ring.take(16, piece), nullptr);
    size_t one_more = 0;
    EXPECT_EQ(ring.take(16, one_more), nullptr);
    ring.give_back(pieces.front());
    EXPECT_NE(ring.take(16, one_more), nullptr);
}

}  // namespace
}  // namespace vondrel
