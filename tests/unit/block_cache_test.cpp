// The block cache alone (its bound, its order of eviction, many threads at once), ranges read
// through it by many threads, and the tree a mount shows built from a package's entries.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <random>
#include <thread>
#include <vector>

#include "package_writer.h"
#include "vondrel/block_cache.h"
#include "vondrel/package.h"

namespace {

using pkgwriter::Block;
using pkgwriter::Bytes;
using pkgwriter::bytes_of;
using vondrel::api::BlockCache;

BlockCache::Block block_of(size_t size, uint8_t fill)
{
    return std::make_shared<const std::vector<uint8_t>>(size, fill);
}

TEST(BlockCache, KeepsWhatFitsAndEvictsTheLeastRecentlyUsed)
{
    BlockCache cache(300);
    cache.keep(1, block_of(100, 1));
    cache.keep(2, block_of(100, 2));
    cache.keep(3, block_of(100, 3));
    EXPECT_EQ(cache.kept_bytes(), 300u);
    ASSERT_NE(cache.find(1), nullptr);  // 1 is now the most recently used: 2 goes first
    cache.keep(4, block_of(100, 4));
    EXPECT_EQ(cache.kept_bytes(), 300u);
    EXPECT_EQ(cache.find(2), nullptr);
    ASSERT_NE(cache.find(1), nullptr);
    EXPECT_EQ(cache.find(1)->at(0), 1);
    EXPECT_EQ(cache.find(4)->at(99), 4);
    // One larger than the whole cache is not kept and evicts nothing.
    cache.keep(5, block_of(301, 5));
    EXPECT_EQ(cache.find(5), nullptr);
    EXPECT_EQ(cache.kept_bytes(), 300u);
    // One that takes the whole room evicts everything else.
    cache.keep(6, block_of(300, 6));
    EXPECT_EQ(cache.kept_bytes(), 300u);
    EXPECT_EQ(cache.find(1), nullptr);
    EXPECT_NE(cache.find(6), nullptr);
}

TEST(BlockCache, AHeldBlockOutlivesItsEviction)
{
    BlockCache cache(100);
    cache.keep(1, block_of(100, 7));
    BlockCache::Block held = cache.find(1);
    cache.keep(2, block_of(100, 8));
    EXPECT_EQ(cache.find(1), nullptr);
    ASSERT_NE(held, nullptr);
    EXPECT_EQ(held->at(50), 7);
}

TEST(BlockCache, NoCapacityKeepsNothing)
{
    BlockCache cache(0);
    cache.keep(1, block_of(1, 1));
    EXPECT_EQ(cache.find(1), nullptr);
    EXPECT_EQ(cache.kept_bytes(), 0u);
}

// A block one thread is making is waited for by the others, not made again: the claim ends when
// it is kept (the waiter gets it), dropped, or too large to keep (the waiter makes it then).
struct ClaimEnd {
    const char* label;
    uint64_t capacity;
    bool dropped;
    bool waiter_gets_the_block;
};

class BlockCacheClaims : public ::testing::TestWithParam<ClaimEnd> {};

TEST_P(BlockCacheClaims, AWaiterReturnsOnlyOnceTheClaimEnds)
{
    BlockCache cache(GetParam().capacity);
    bool claimed = false;
    ASSERT_EQ(cache.find_or_claim(7, claimed), nullptr);
    ASSERT_TRUE(claimed);
    std::atomic<bool> claim_ended{false};
    std::atomic<bool> returned_early{false};
    BlockCache::Block seen;
    bool waiter_claimed = false;
    std::thread waiter([&] {
        seen = cache.find_or_claim(7, waiter_claimed);
        returned_early = !claim_ended.load();
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    claim_ended = true;
    if (GetParam().dropped)
        cache.drop_claim(7);
    else
        cache.keep(7, block_of(100, 7));
    waiter.join();
    EXPECT_FALSE(returned_early.load());
    EXPECT_EQ(seen != nullptr, GetParam().waiter_gets_the_block);
    EXPECT_EQ(waiter_claimed, !GetParam().waiter_gets_the_block);
    if (seen != nullptr) {
        EXPECT_EQ(seen->at(0), 7);
    }
    // Another key is never held up by the claim.
    bool other_claimed = false;
    EXPECT_EQ(cache.find_or_claim(8, other_claimed), nullptr);
    EXPECT_TRUE(other_claimed);
}

INSTANTIATE_TEST_SUITE_P(Cases, BlockCacheClaims,
                         ::testing::Values(ClaimEnd{"Kept", 1000, false, true}, ClaimEnd{"Dropped", 1000, true, false},
                                           ClaimEnd{"TooLargeToKeep", 10, false, false}),
                         [](const auto& case_info) { return std::string(case_info.param.label); });

TEST(BlockCache, ManyThreadsStayWithinTheBoundAndFindWhatWasKept)
{
    constexpr uint64_t kCapacity = 64 * 1024;
    BlockCache cache(kCapacity);
    std::atomic<int> wrong{0};
    std::atomic<bool> over_bound{false};
    std::vector<std::thread> threads;
    for (unsigned thread = 0; thread < 8; ++thread)
        threads.emplace_back([&, thread] {
            std::mt19937 random(thread);
            for (int round = 0; round < 5000; ++round) {
                uint64_t key = random() % 64;
                // The content says its key, so a block found under another key shows.
                BlockCache::Block found = cache.find(key);
                if (found == nullptr)
                    cache.keep(key, block_of(1024 + key * 64, static_cast<uint8_t>(key)));
                else if (found->size() != 1024 + key * 64 || found->front() != key || found->back() != key)
                    ++wrong;
                if (cache.kept_bytes() > kCapacity)
                    over_bound = true;
            }
        });
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_FALSE(over_bound.load());
    EXPECT_LE(cache.kept_bytes(), kCapacity);
    EXPECT_EQ(cache.hits() + cache.misses(), 8u * 5000u);
    EXPECT_GT(cache.hits(), 0u);
}

// A package in memory, readable from many threads at once.
class MemorySource final : public vondrel::api::ByteSource {
public:
    explicit MemorySource(Bytes bytes) : bytes_(std::move(bytes)) {}
    bool read_at(uint64_t offset, uint8_t* into, size_t size, size_t& got) override
    {
        got = offset >= bytes_.size() ? 0 : std::min<size_t>(size, bytes_.size() - offset);
        std::memcpy(into, bytes_.data() + offset, got);
        return true;
    }
    uint64_t size() const override { return bytes_.size(); }
    Bytes bytes_;
};

pkgwriter::Package blocks_package()
{
    pkgwriter::Package package;
    pkgwriter::Entry large{"large.bin", {}};
    for (uint8_t block = 0; block < 6; ++block) {
        Bytes piece(100000 + block * 3);
        for (size_t i = 0; i < piece.size(); ++i)
            piece[i] = static_cast<uint8_t>(i * 7 + block);
        large.blocks.push_back(block % 2 ? Block::stored(piece) : Block::compressed(piece, 1));
    }
    package.entries.push_back(large);
    package.entries.push_back(pkgwriter::Entry{"small.txt", {Block::compressed(bytes_of("small"))}});
    return package;
}

TEST(SharedReads, RangesFromManyThreadsEqualTheWholeContent)
{
    MemorySource source(blocks_package().build());
    std::unique_ptr<vondrel::api::Package> package;
    ASSERT_TRUE(vondrel::api::Package::open(source, {}, package).ok());
    std::vector<uint8_t> whole;
    ASSERT_TRUE(package->read(1, whole).ok());
    // Room for two blocks: the threads evict each other's blocks all the time.
    BlockCache cache(2 * 100020);
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (unsigned thread = 0; thread < 8; ++thread)
        threads.emplace_back([&, thread] {
            std::mt19937 random(thread + 100);
            std::vector<uint8_t> into(300000);
            for (int round = 0; round < 200; ++round) {
                uint64_t offset = random() % (whole.size() + 1);
                size_t size = random() % into.size();
                size_t got = 0;
                const vondrel::api::Package& shared = *package;
                if (!shared.read_range(1, offset, into.data(), size, got, cache).ok() ||
                    got != std::min<uint64_t>(size, whole.size() - offset) ||
                    !std::equal(into.begin(), into.begin() + static_cast<std::ptrdiff_t>(got),
                                whole.begin() + static_cast<std::ptrdiff_t>(offset)))
                    ++wrong;
            }
        });
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_LE(cache.kept_bytes(), cache.capacity());
}

TEST(SharedReads, ARangeInflatesOnlyTheBlocksItCovers)
{
    MemorySource source(blocks_package().build());
    std::unique_ptr<vondrel::api::Package> package;
    ASSERT_TRUE(vondrel::api::Package::open(source, {}, package).ok());
    BlockCache cache(1 << 20);
    uint8_t into[10];
    size_t got = 0;
    // Across the boundary of the third and fourth blocks: those two, no more.
    uint64_t third_starts = 100000 + 100003;
    ASSERT_TRUE(package->read_range(1, third_starts + 100006 - 5, into, sizeof into, got, cache).ok());
    EXPECT_EQ(got, sizeof into);
    EXPECT_EQ(cache.kept_bytes(), 100006u + 100009u);
    ASSERT_TRUE(package->read_range(1, third_starts + 100006 - 5, into, sizeof into, got, cache).ok());
    EXPECT_EQ(cache.hits(), 2u);
}

// Loading a range ahead of its reader leaves the blocks it covers in the cache, and nothing more:
// the read that follows finds them all.
TEST(SharedReads, ALoadedRangeIsFoundByTheReadThatFollows)
{
    MemorySource source(blocks_package().build());
    std::unique_ptr<vondrel::api::Package> package;
    ASSERT_TRUE(vondrel::api::Package::open(source, {}, package).ok());
    BlockCache cache(1 << 20);
    uint64_t third_starts = 100000 + 100003;
    ASSERT_TRUE(package->load_range(1, third_starts + 100006 - 5, 10, cache).ok());
    EXPECT_EQ(cache.kept_bytes(), 100006u + 100009u);
    uint8_t into[10];
    size_t got = 0;
    ASSERT_TRUE(package->read_range(1, third_starts + 100006 - 5, into, sizeof into, got, cache).ok());
    EXPECT_EQ(got, sizeof into);
    EXPECT_EQ(cache.hits(), 2u);
    std::vector<uint8_t> whole;
    ASSERT_TRUE(package->read(1, whole).ok());
    EXPECT_EQ(0, std::memcmp(into, whole.data() + third_starts + 100006 - 5, sizeof into));
}

TEST(SharedReads, BytesChangedUnderTheReaderFailTheRead)
{
    MemorySource source(blocks_package().build());
    std::unique_ptr<vondrel::api::Package> package;
    ASSERT_TRUE(vondrel::api::Package::open(source, {}, package).ok());
    // The first block's raw length, in its header after the package's 24-byte header.
    source.bytes_[24 + 4] ^= 0x01;
    BlockCache cache(1 << 20);
    uint8_t into[10];
    size_t got = 0;
    vondrel::api::Error error = package->read_range(1, 0, into, sizeof into, got, cache);
    EXPECT_EQ(error.kind, vondrel::api::ErrorKind::damaged_package);
    EXPECT_EQ(error.message(),
              "entry 1/2 \"large.bin\": the package changed since it was opened: block 1's header at offset 24 "
              "reads differently now");
    EXPECT_EQ(cache.kept_bytes(), 0u);
}

}  // namespace
