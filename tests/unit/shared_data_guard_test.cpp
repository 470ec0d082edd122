// The guard against entries that share their data: which spans overlap, and the bound on content.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "format/shared_data_guard.h"

namespace vondrel {
namespace {

struct SpanCase {
    const char* label;
    // Spans recorded in this order, entry numbers from 1: [begin, end).
    std::vector<std::pair<uint32_t, uint64_t>> spans;
    // For each span, the entry it is found to share with; 0 for none.
    std::vector<uint32_t> shares_with;
};

void PrintTo(const SpanCase& c, std::ostream* out) { *out << c.label; }

class SharedSpans : public ::testing::TestWithParam<SpanCase> {};

TEST_P(SharedSpans, NameAnEarlierEntryTheyOverlap)
{
    const SpanCase& c = GetParam();
    SharedDataGuard guard(1000, true);
    std::vector<uint32_t> found;
    for (size_t i = 0; i < c.spans.size(); ++i) {
        auto number = static_cast<uint32_t>(i + 1);
        std::optional<DataSpanOwner> earlier =
            guard.record_span(DataSpanOwner{number, 100u * number}, c.spans[i].first, c.spans[i].second);
        found.push_back(earlier ? earlier->entry : 0);
        // The owner found can read its name again from where its record is.
        if (earlier) {
            EXPECT_EQ(earlier->record_at, 100u * earlier->entry);
        }
    }
    EXPECT_EQ(found, c.shares_with);
}

INSTANTIATE_TEST_SUITE_P(
    Spans, SharedSpans,
    ::testing::Values(
        SpanCase{"SideBySideShareNothing", {{24, 100}, {100, 200}, {200, 300}}, {0, 0, 0}},
        SpanCase{"TheSameBlocks", {{24, 100}, {24, 100}, {24, 100}}, {0, 1, 1}},
        SpanCase{"InsideAnother", {{24, 1000}, {500, 600}}, {0, 1}},
        SpanCase{"OverlappingTheEnd", {{24, 100}, {99, 200}}, {0, 1}},
        SpanCase{"OverlappingTheStart", {{100, 200}, {24, 101}}, {0, 1}},
        SpanCase{"ChainEachInsideThePrevious", {{0, 800}, {100, 800}, {200, 800}, {300, 800}}, {0, 1, 1, 1}},
        // A table in reverse order of its data: each span goes before the ones kept.
        SpanCase{"ReverseOrder", {{400, 500}, {300, 400}, {200, 300}, {100, 200}, {150, 160}}, {0, 0, 0, 0, 4}},
        // Overlapping two kept spans: one of them is named.
        SpanCase{"OverlappingTwoEarlierSpans", {{500, 600}, {100, 200}, {700, 800}, {150, 550}}, {0, 0, 0, 1}},
        SpanCase{"SharingAnOutOfOrderSpan", {{500, 600}, {100, 200}, {700, 800}, {120, 130}}, {0, 0, 0, 2}},
        SpanCase{"EmptySpansShareNothing", {{24, 100}, {50, 50}}, {0, 0}},
        SpanCase{"PastFourGibibytes", {{0xFFFFFF00u, 0x100000100ull}, {0xFFFFFFF0u, 0x100000010ull}}, {0, 1}}),
    [](const auto& case_info) { return std::string(case_info.param.label); });

TEST(ContentBound, IsTheDeflateLimitTimesThePackageSize)
{
    SharedDataGuard guard(1000, true);
    EXPECT_EQ(guard.bound(), 1032u * 1000u);
    // A stored block counts its bytes; a compressed one what it declares, up to 1032 per stored
    // byte; each also the 20 * 1032 its header could have held.
    constexpr uint64_t kHeader = 20 * 1032;
    EXPECT_TRUE(guard.take_block(1000, 1000, false));
    EXPECT_TRUE(guard.take_block(1u << 20, 1, true));  // counts 1032
    uint64_t counted = kHeader + 1000 + kHeader + 1032;
    // Leaves room for one more header and less than another block.
    while (counted + 2 * kHeader + 1000 <= guard.bound()) {
        ASSERT_TRUE(guard.take_block(1000, 1000, false));
        counted += kHeader + 1000;
    }
    auto room = static_cast<uint32_t>(guard.bound() - counted - kHeader);
    ASSERT_LT(room, kHeader + 1000);
    EXPECT_FALSE(guard.take_block(room + 1, 1000, false));
    // What fits still fits: the bound is on the total, not on the block.
    EXPECT_TRUE(guard.take_block(room, 1000, false));
    EXPECT_FALSE(guard.take_block(0, 0, false));
}

TEST(ContentBound, BlocksThatHoldNothingStillCount)
{
    // Entries pointed again and again at a run of empty blocks inflate nothing, but each block
    // read costs time: the headers count, so that the reads stop as soon as the package's
    // bytes could not have held them all apart.
    constexpr uint64_t kPackageSize = 24 + 100 * 20;
    SharedDataGuard guard(kPackageSize, true);
    uint64_t taken = 0;
    while (guard.take_block(0, 0, false) && taken <= kPackageSize)
        ++taken;
    EXPECT_EQ(taken, kPackageSize / 20);
}

TEST(ContentBound, PackageWithoutSharedDataNeverReachesIt)
{
    // Blocks that inflate as far as deflate can, laid side by side: the package's bytes hold
    // their headers and data, so their content stays under the bound.
    constexpr uint32_t kStored = 1016;  // a mebibyte of zeros at the best ratio
    constexpr uint64_t kBlocks = 50;
    SharedDataGuard guard(kBlocks * (20 + kStored) + 24, true);
    for (uint64_t block = 0; block < kBlocks; ++block)
        ASSERT_TRUE(guard.take_block(1u << 20, kStored, true)) << block;
}

TEST(ContentBound, LiftedForATrustedPackage)
{
    SharedDataGuard guard(10, false);
    for (int block = 0; block < 1000; ++block)
        ASSERT_TRUE(guard.take_block(1u << 20, 10, true));
}

}  // namespace
}  // namespace vondrel
