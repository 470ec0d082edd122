// The rule table: for each passed-over word, the rule an old package follows is found from every
// instance of it, and a new package written by that rule follows it too.
#include <gtest/gtest.h>

#include <functional>
#include <zlib.h>

#include "extract/inflate_for_reading.h"
#include "format/package_pull_reader.h"
#include "format/package_source.h"
#include "package_writer.h"
#include "write/like_rules.h"
#include "write/package_scan.h"

namespace vondrel {
namespace {

using pkgwriter::Block;
using pkgwriter::Bytes;
using pkgwriter::Entry;
using pkgwriter::Package;

// Standard zlib CRC-32 of the whole buffer, seeded with 0, so it matches a CRC-32 computed over
// the same bytes in one pass.
uint32_t crc_of(const Bytes& bytes) { return static_cast<uint32_t>(crc32(0, bytes.data(), static_cast<uInt>(bytes.size()))); }
uint32_t adler_of(const Bytes& bytes)
{
    // Adler-32 starts from 1, the initial value zlib defines for it; a seed of 0 would give a
    // different checksum for the same bytes.
    return static_cast<uint32_t>(adler32(1, bytes.data(), static_cast<uInt>(bytes.size())));
}

// Copies the characters byte for byte, with no terminator, so text("bee") is three bytes long.
Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }

// Three files: one of two blocks (a compressed and a stored one), one of one, one empty.
Package three_files(const std::function<uint32_t(const Block&, const Bytes& content)>& block_word)
{
    // Raw sizes are 3000 + 9 = 3009 for a.txt and 3 for b\c.bin, so the content total is 3012;
    // "empty" has no blocks at all.
    std::vector<std::pair<std::string, std::vector<Bytes>>> files{
        {"a.txt", {text(std::string(3000, 'a')), text("tail of a")}}, {"b\\c.bin", {text("bee")}}, {"empty", {}}};
    Package package;
    for (const auto& [name, contents] : files) {
        Entry entry{name, {}};
        for (size_t i = 0; i < contents.size(); ++i) {
            // Only a second block is stored, and only a.txt has one; every other block is
            // compressed, so the stored and content checksums differ for most blocks.
            Block block = i == 1 ? Block::stored(contents[i]) : Block::compressed(contents[i]);
            // The word is computed after the block is built, so block_word sees the block's own
            // data (compressed bytes for a compressed block) next to the raw content; it is called
            // once per block, three times in all, in file order.
            block.reserved_word = block_word(block, contents[i]);
            entry.blocks.push_back(block);
        }
        package.entries.push_back(entry);
    }
    return package;
}

// One row of the parameterised table: how to build the old package, and the rules that reading it
// should find.
struct RuleCase {
    const char* label;
    std::function<Package()> make;
    // What is found.
    FieldRule header_word16, table_word0, table_word8, block_word12;
    // False when no single rule fits every block; the reader then records the most common value
    // instead.
    bool block_word_follows_rule;
    uint32_t block_value;  // for a fixed block word, or the most common one
};

// gtest calls this to print a failing parameter, so failures show the case label rather than raw
// bytes.
void PrintTo(const RuleCase& c, std::ostream* out) { *out << c.label; }

// The same package with the three package words set to the values `set` computes from it.
Package with_package_words(Package package, const std::function<void(Package&, const Bytes& built)>& set)
{
    // Words do not change the table's length or place, so one build gives the facts.
    set(package, package.build());
    return package;
}

// Reads the little-endian 32-bit table offset at bytes 20 to 23 of the built package.
uint32_t table_offset_of(const Bytes& built)
{
    return static_cast<uint32_t>(built[20] | built[21] << 8 | built[22] << 16 | built[23] << 24);
}

std::vector<RuleCase> rule_cases()
{
    // A word of 0 in every block, so the block word is found fixed at 0 in the cases that use
    // this.
    auto zero = [](const Block&, const Bytes&) { return 0u; };
    return {
        {"AllZero", [=] { return three_files(zero); }, FieldRule::fixed, FieldRule::fixed, FieldRule::fixed,
         FieldRule::fixed, true, 0},
        {"BlockWordConstant", [] { return three_files([](const Block&, const Bytes&) { return 7u; }); },
         FieldRule::fixed, FieldRule::fixed, FieldRule::fixed, FieldRule::fixed, true, 7},
        {"BlockWordCrc32OfStored", [] { return three_files([](const Block& b, const Bytes&) { return crc_of(b.data); }); },
         FieldRule::fixed, FieldRule::fixed, FieldRule::fixed, FieldRule::crc32_of_stored, true, 0},
        {"BlockWordCrc32OfContent", [] { return three_files([](const Block&, const Bytes& c) { return crc_of(c); }); },
         FieldRule::fixed, FieldRule::fixed, FieldRule::fixed, FieldRule::crc32_of_content, true, 0},
        {"BlockWordAdler32OfStored",
         [] { return three_files([](const Block& b, const Bytes&) { return adler_of(b.data); }); }, FieldRule::fixed,
         FieldRule::fixed, FieldRule::fixed, FieldRule::adler32_of_stored, true, 0},
        {"BlockWordAdler32OfContent", [] { return three_files([](const Block&, const Bytes& c) { return adler_of(c); }); },
         FieldRule::fixed, FieldRule::fixed, FieldRule::fixed, FieldRule::adler32_of_content, true, 0},
        {"BlockWordFollowsNoRule",
         [] {
             // n is created afresh on each make() call, so every build restarts the sequence.
             int n = 0;
             // The three blocks get 5, 9, 9: no rule fits, and 9 is the most common value, which
             // the case expects as block_value.
             return three_files([n](const Block&, const Bytes&) mutable { return n++ == 0 ? 5u : 9u; });
         },
         FieldRule::fixed, FieldRule::fixed, FieldRule::fixed, FieldRule::fixed, false, 9},
        {"PackageWordsFileCountTableOffsetContentSize",
         [=] {
             // The three package words are set to real facts, so each is found by a derived rule
             // instead of fixed.
             return with_package_words(three_files(zero), [](Package& p, const Bytes& built) {
                 // Three entries, counting the empty one, gives file_count.
                 p.header_word16 = 3;
                 p.table_word0 = table_offset_of(built);
                 // The raw content size: 3000 and 9 from a.txt plus 3 from b\c.bin.
                 p.table_word8 = 3000 + 9 + 3;
             });
         },
         FieldRule::file_count, FieldRule::table_offset, FieldRule::content_size, FieldRule::fixed, true, 0},
        {"PackageWordsPackageAndTableLength",
         [=] {
             // Here the package and table lengths are the facts the words follow.
             return with_package_words(three_files(zero), [](Package& p, const Bytes& built) {
                 p.header_word16 = static_cast<uint32_t>(built.size());
                 // The table length is the span from the table offset to the end of the package.
                 p.table_word8 = static_cast<uint32_t>(built.size() - table_offset_of(built));
                 // A value no fact here matches, so table_word0 is expected as fixed.
                 p.table_word0 = 0xDEADBEEF;
             });
         },
         FieldRule::package_length, FieldRule::fixed, FieldRule::table_length, FieldRule::fixed, true, 0},
    };
}

class RuleTable : public ::testing::TestWithParam<RuleCase> {};

TEST_P(RuleTable, FindsTheRuleEveryInstanceFollows)
{
    const RuleCase& c = GetParam();
    // The old package is built once and then read in two ways: fully, then by the scan.
    Bytes old = c.make().build();
    MemoryPackage source(old.data(), old.size());
    LikePackage like;
    std::string fault;
    // On failure the reader fills fault, which is streamed so the test output shows why.
    ASSERT_TRUE(read_like_package(source, inflate_for_reading, like, fault)) << fault;
    EXPECT_EQ(like.header_word16.rule, c.header_word16);
    EXPECT_EQ(like.table_word0.rule, c.table_word0);
    EXPECT_EQ(like.table_word8.rule, c.table_word8);
    EXPECT_EQ(like.block_word12.rule, c.block_word12);
    EXPECT_EQ(like.block_word12.follows_rule, c.block_word_follows_rule);
    // A value is compared only for a fixed rule; for a derived rule the value depends on each
    // block, so there is nothing single to check.
    if (c.block_word12 == FieldRule::fixed) {
        EXPECT_EQ(like.block_word12.value, c.block_value);
    }
    // Names come back in the package's stored order, with the backslash kept as it stands.
    EXPECT_EQ(like.names, (std::vector<std::string>{"a.txt", "b\\c.bin", "empty"}));
    EXPECT_EQ(like.fields.version, 2u);
    EXPECT_EQ(like.fields.lead_bytes[0], 'V');

    // The scan of a package that u and d change finds the same, from the block headers and a
    // sample of blocks rather than every block.
    ScannedPackage scanned;
    // The scan is given the package length explicitly rather than taking it from the source.
    ASSERT_TRUE(scan_package(source, old.size(), inflate_for_reading, scanned, fault)) << fault;
    const LikePackage& model = scanned.model;
    EXPECT_EQ(model.header_word16.rule, c.header_word16);
    EXPECT_EQ(model.table_word0.rule, c.table_word0);
    EXPECT_EQ(model.table_word8.rule, c.table_word8);
    EXPECT_EQ(model.block_word12.rule, c.block_word12);
    EXPECT_EQ(model.block_word12.follows_rule, c.block_word_follows_rule);
    // The scan's field layout must agree with the full read's, not only its rules.
    EXPECT_EQ(model.fields.block_word12, like.fields.block_word12);
    EXPECT_EQ(model.fields.header_word16, like.fields.header_word16);
    ASSERT_EQ(scanned.entries.size(), 3u);
    // a.txt's 3009 is its two block contents, 3000 and 9 bytes.
    EXPECT_EQ(scanned.entries[0].size, 3009u);
    EXPECT_EQ(scanned.entries[0].blocks, 2u);
    EXPECT_EQ(scanned.entries[2].blocks, 0u);
    // With nothing trailing, every byte of the package is accounted as used.
    EXPECT_EQ(scanned.used_bytes(), old.size());
}

// Each instance is named after its label, so a failing case is reported by name.
INSTANTIATE_TEST_SUITE_P(Rules, RuleTable, ::testing::ValuesIn(rule_cases()),
                         [](const auto& case_info) { return std::string(case_info.param.label); });

// Both blocks hold the same bytes, so a fixed value fits as well as CRC-32 of the stored data; the
// test expects the derived rule to be chosen.
TEST(RuleTable, DerivedRuleWinsWhenTheSameValueFitsToo)
{
    // Every block holds the same bytes, so its CRC-32 is one value everywhere.
    Package package;
    for (const char* name : {"x", "y"}) {
        Block block = Block::compressed(text("same"));
        block.reserved_word = crc_of(block.data);
        package.entries.push_back(Entry{name, {block}});
    }
    Bytes old = package.build();
    MemoryPackage source(old.data(), old.size());
    LikePackage like;
    std::string fault;
    ASSERT_TRUE(read_like_package(source, inflate_for_reading, like, fault)) << fault;
    EXPECT_EQ(like.block_word12.rule, FieldRule::crc32_of_stored);
}

// The same package is built twice: with one tail shared by every entry, then with one entry's tail
// changed.
TEST(RuleTable, RecordTailsSharedOnlyWhenEveryEntryAgrees)
{
    Package package = three_files([](const Block&, const Bytes&) { return 0u; });
    for (Entry& entry : package.entries)
        entry.record_tail = Bytes{1, 2, 3};
    Bytes agreeing = package.build();
    package.entries[1].record_tail = Bytes{4};
    Bytes differing = package.build();

    LikePackage like;
    std::string fault;
    MemoryPackage first(agreeing.data(), agreeing.size());
    ASSERT_TRUE(read_like_package(first, inflate_for_reading, like, fault)) << fault;
    ASSERT_TRUE(like.shared_tail.has_value());
    EXPECT_EQ(*like.shared_tail, (RecordTail{1, 2, 3}));

    LikePackage other;
    MemoryPackage second(differing.data(), differing.size());
    ASSERT_TRUE(read_like_package(second, inflate_for_reading, other, fault)) << fault;
    EXPECT_FALSE(other.shared_tail.has_value());
    // Without a shared tail, each entry's own tail is kept by name.
    EXPECT_EQ(other.tails.at("b\\c.bin"), RecordTail{4});
}

// Flipping one byte of b\c.bin's compressed data must make the full read fail.
TEST(RuleTable, DamagedOldPackageIsRefusedWithItsFault)
{
    Package package = three_files([](const Block&, const Bytes&) { return 0u; });
    package.entries[1].blocks[0].data[2] ^= 0xFF;
    Bytes old = package.build();
    MemoryPackage source(old.data(), old.size());
    LikePackage like;
    std::string fault;
    EXPECT_FALSE(read_like_package(source, inflate_for_reading, like, fault));
    // rfind(prefix, 0) == 0 tests that fault starts with prefix; entries and blocks are counted
    // from 1, as in "entry 2/3".
    EXPECT_EQ(fault.rfind("entry 2/3 \"b\\c.bin\": block 1 ", 0), 0u) << fault;
}

// The scan reads no block's data but its sample's, yet refuses what it cannot trust: each case
// names the entry and block, as t would.
TEST(ScannedPackageTest, DamagedBlockHeadersAreRefusedAndUnusedBytesCounted)
{
    // Two layouts: the default, with the entry table last, and one with the table before the data,
    // so that truncation cuts different parts.
    Package package = three_files([](const Block&, const Bytes&) { return 0u; });
    Bytes good = package.build();
    package.placement = pkgwriter::TablePlacement::before_data;
    Bytes table_first = package.build();
    struct Damage {
        const char* label;
        // A reference to good or table_first, which outlive the array, so each damage starts from
        // an undamaged copy.
        const Bytes& package;
        std::function<void(Bytes&)> apply;
        // An empty fault means the scan must succeed.
        std::string fault;  // how it starts; empty: the scan succeeds
    };
    // The first block header starts right after the package header, at offset 24, as the expected
    // faults state.
    uint32_t first_block = 24;
    const Damage damages[] = {
        {"StoredLengthPastTheLimit", good, [&](Bytes& b) { b[first_block + 8 + 2] = 0x20; },
         "entry 1/3 \"a.txt\": block 1 at offset 24 declares"},
        {"StoredButLengthsDiffer", good, [&](Bytes& b) { b[first_block + 16] = 0; },
         "entry 1/3 \"a.txt\": stored block 1 at offset 24 declares 3000 raw bytes but holds"},
        {"RecordPastTheEnd", good, [&](Bytes& b) { b.resize(b.size() - 1); }, "entry 3/3: the entry record"},
        {"BlockDataPastTheEnd", table_first, [&](Bytes& b) { b.resize(b.size() - 1); }, "entry 2/3 \"b\\c.bin\": block 1 data"},
        {"TrailingBytes", good, [&](Bytes& b) { b.resize(b.size() + 100, 0xAB); }, ""},
        // Content is not checked: a damaged zlib stream in a block is found by t, not by the scan.
        {"DamagedContent", good, [&](Bytes& b) { b[first_block + 20 + 5] ^= 0xFF; }, ""},
    };
    // Each damage is applied to a fresh copy, so the cases do not build on one another.
    for (const Damage& damage : damages) {
        Bytes bytes = damage.package;
        damage.apply(bytes);
        MemoryPackage source(bytes.data(), bytes.size());
        ScannedPackage scanned;
        std::string fault;
        bool scanned_ok = scan_package(source, bytes.size(), inflate_for_reading, scanned, fault);
        // Success must match exactly the cases whose expected fault is empty.
        EXPECT_EQ(scanned_ok, damage.fault.empty()) << damage.label << ": " << fault;
        // With an empty expected fault, rfind returns 0 whatever fault holds, so only the line
        // above checks those cases.
        EXPECT_EQ(fault.rfind(damage.fault, 0), 0u) << damage.label << ": " << fault;
        if (scanned_ok) {
            EXPECT_EQ(scanned.length, bytes.size()) << damage.label;
            // Trailing bytes count towards the length but not towards the used bytes, which stay
            // the size of the undamaged package.
            EXPECT_EQ(scanned.used_bytes(), damage.package.size()) << damage.label;
        }
    }
}

// Names are stored keys; the old package's names keep their old order, and names it lacks follow,
// sorted.
TEST(RuleTable, NewOrderKeepsOldNamesFirstAndNewOnesSortedAfter)
{
    LikePackage like;
    like.names = {"z", "m", "a"};
    SourceTable sources;
    for (const char* name : {"a", "b", "m", "n", "z"})
        ASSERT_TRUE(sources.add(name, name));
    PackSettings settings;
    // apply_like_package reorders sources in place to the like package's order.
    apply_like_package(like, sources, settings);
    std::vector<std::string> order;
    for (size_t i = 0; i < sources.size(); ++i)
        order.emplace_back(sources.stored(i));
    EXPECT_EQ(order, (std::vector<std::string>{"z", "m", "a", "b", "n"}));
}

// ---- The value a rule gives a header or table word ----

struct PackageWordCase {
    FieldRule rule;
    uint32_t expected;
};

// Each rule in turn is applied to one set of facts; block rules need bytes, so they fall back to
// the value given.
TEST(RuleTable, PackageWordsAreWorkedOutFromTheFactsCutTo32Bits)
{
    // Values past 32 bits show that each word keeps the low 32 bits of its fact.
    PackageFacts facts;
    facts.file_count = 7;
    // These facts are set past 32 bits so that any high bits left in a word would show.
    facts.table_length = 0x1'0000'0123u;
    facts.package_length = 0x2'0000'0456u;
    facts.table_offset = 0x789u;
    facts.content_size = 0x3'0000'0abcu;
    // The value a fixed rule, and any block rule, must pass through unchanged.
    const uint32_t fixed_value = 0xfeedbeefu;
    const PackageWordCase cases[] = {
        {FieldRule::fixed, fixed_value},
        {FieldRule::file_count, 7},
        {FieldRule::table_length, 0x123},
        {FieldRule::package_length, 0x456},
        {FieldRule::table_offset, 0x789},
        {FieldRule::content_size, 0xabc},
        // A block's rules need its bytes: a package word by one keeps the value given.
        {FieldRule::crc32_of_stored, fixed_value},
        {FieldRule::crc32_of_content, fixed_value},
        {FieldRule::adler32_of_stored, fixed_value},
        {FieldRule::adler32_of_content, fixed_value},
    };
    // rule_name labels each failing check with its rule.
    for (const PackageWordCase& c : cases)
        EXPECT_EQ(package_word_by(c.rule, facts, fixed_value), c.expected) << rule_name(c.rule);
}

}  // namespace
}  // namespace vondrel
