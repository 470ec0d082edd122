// Finding the rules an old package follows, and laying a new one out by them.
#include "write/like_rules.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <unordered_map>

#include "deflate/checksums.h"
#include "format/little_endian.h"
#include "format/package_pull_reader.h"
#include "format/shared_data_guard.h"
#include "write/pulled_fault_text.h"

namespace vondrel {

namespace {

// The order is the order of preference, because find_package_rule keeps the first rule that
// matches. With file_count 5 and content_size 5, a word of 5 is taken as the file count.
constexpr FieldRule kPackageRules[] = {FieldRule::file_count, FieldRule::table_length, FieldRule::package_length,
                                       FieldRule::table_offset, FieldRule::content_size};
// This table is indexed in step with BlockRecord::by_rule. block_record_of fills by_rule in this
// same order: CRC-32 stored, CRC-32 decoded, Adler-32 stored, Adler-32 decoded.
constexpr FieldRule kBlockRules[] = {FieldRule::crc32_of_stored, FieldRule::crc32_of_content,
                                     FieldRule::adler32_of_stored, FieldRule::adler32_of_content};

// A derived rule wins over "the same value" when both fit.
WordFinding find_package_rule(WordFinding finding, uint32_t value, const PackageFacts& facts)
{
    // The value keeps the word as read, even when a derived rule is chosen below.
    finding.rule = FieldRule::fixed;
    finding.value = value;
    // Every rule tried is derived, so the value for `fixed` given here is never used.
    for (FieldRule rule : kPackageRules)
        if (package_word_by(rule, facts, 0) == value) {
            finding.rule = rule;
            break;
        }
    return finding;
}

// The rule table and by_rule must have the same length, so that an index r names the same rule in
// both.
static_assert(std::extent_v<decltype(BlockRecord::by_rule)> == std::size(kBlockRules));

// `rule` is an index into kBlockRules. std::all_of gives true for an empty list, so the callers
// check for emptiness first.
bool fits_every_block(size_t rule, const std::vector<BlockRecord>& blocks)
{
    return std::all_of(blocks.begin(), blocks.end(), [&](const BlockRecord& b) { return b.word == b.by_rule[rule]; });
}

WordFinding find_block_rule(WordFinding finding, const std::vector<BlockRecord>& blocks)
{
    finding.rule = FieldRule::fixed;
    if (blocks.empty())
        return finding;  // nothing to learn from: the word stays 0
    // The first rule in table order that matches every block wins. A word equal to both CRC-32s,
    // as happens when every block's stored bytes are its decoded bytes, is taken as the CRC-32 of
    // the stored bytes.
    for (size_t r = 0; r < std::size(kBlockRules); ++r)
        if (fits_every_block(r, blocks)) {
            finding.rule = kBlockRules[r];
            return finding;
        }
    // When no rule fits every block, each distinct word is counted, so that the most common one
    // can stand for the rest.
    std::unordered_map<uint32_t, size_t> counts;
    for (const BlockRecord& block : blocks)
        ++counts[block.word];
    // The most used value; of equally used ones the smallest, so the choice is the same every run.
    auto most = std::max_element(counts.begin(), counts.end(), [](const auto& a, const auto& b) {
        // A counts as less than B when it is used fewer times, or as often with a larger value.
        // With counts {7:3, 2:3, 9:1} the result is 2.
        return a.second != b.second ? a.second < b.second : a.first > b.first;
    });
    finding.value = most->first;
    // This is true only when all blocks share one word, so that the one value written as fixed
    // gives every block its word back. Otherwise each block must carry its own word.
    finding.follows_rule = counts.size() == 1;
    return finding;
}

}  // namespace

BlockRecord block_record_of(const PulledBlock& block)
{
    // The block's word is paired with its four candidates, each taken over stored_length stored
    // bytes or content_size decoded bytes.
    return {block.word12,
            {crc32_of(block.stored, block.header.stored_length), crc32_of(block.content, block.content_size),
             adler32_of(block.stored, block.header.stored_length), adler32_of(block.content, block.content_size)}};
}

bool some_block_rule_fits(const std::vector<BlockRecord>& blocks)
{
    // The emptiness check makes an empty list answer false, where fits_every_block would answer
    // true.
    for (size_t r = 0; r < std::size(kBlockRules); ++r)
        if (!blocks.empty() && fits_every_block(r, blocks))
            return true;
    return false;
}

void find_word_rules(const uint8_t* header, const uint8_t* table_header, const PackageFacts& facts,
                     const std::vector<BlockRecord>& blocks, LikePackage& like)
{
    like.header_word16 = find_package_rule(like.header_word16, get_le32(header + kHeaderWord16Offset), facts);
    like.table_word0 = find_package_rule(like.table_word0, get_le32(table_header), facts);
    like.table_word8 = find_package_rule(like.table_word8, get_le32(table_header + kTableWord8Offset), facts);
    like.block_word12 = find_block_rule(like.block_word12, blocks);

    // Each finding's value goes into the fields and its rule into the rules. A word whose rule is
    // `fixed` is written with the value found.
    like.fields.header_word16 = like.header_word16.value;
    like.fields.table_word0 = like.table_word0.value;
    like.fields.table_word8 = like.table_word8.value;
    like.fields.block_word12 = like.block_word12.value;
    like.rules = {like.header_word16.rule, like.table_word0.rule, like.table_word8.rule, like.block_word12.rule};
}

bool read_like_package(PackageSource& old, InflateCall inflate, LikePackage& like, std::string& fault,
                       LikeDetail detail)
{
    // Both buffers are owned here and lent to the reader. The reader is declared after them, so it
    // is destroyed first.
    auto buffer = std::make_unique<uint8_t[]>(kWorkBufferSize);
    auto content = std::make_unique<uint8_t[]>(kWorkBufferSize);
    PackagePullReader reader(old, buffer.get(), content.get(), inflate);
    if (!reader.open()) {
        fault = reader.fault_text();
        return false;
    }
    // The header's lead bytes and version are copied as they are, for the new package to repeat.
    std::memcpy(like.fields.lead_bytes, reader.header_bytes(), kHeaderLeadBytes);
    like.fields.version = reader.header().version;

    PackageFacts facts;
    facts.file_count = reader.file_count();
    facts.table_offset = reader.header().table_offset;
    // Every block is inflated: entries that share their data could make that endless.
    facts.package_length = reader.package_length();
    // The guard is fed every block as it is read and bounds the decoded content by the package's
    // length.
    SharedDataGuard guard(facts.package_length, true);
    std::vector<BlockRecord> blocks;
    std::optional<RecordTail> first_tail;
    bool tails_agree = true;
    // With findings_only, the names, tails and per-entry block words are not kept, and each
    // entry's words go into a scratch vector that is dropped.
    bool per_entry = detail == LikeDetail::per_entry;
    PulledEntry entry;
    while (reader.next_entry(entry)) {
        std::string name(entry.fields.name, entry.fields.name_length);
        // The tail is the record's bytes from kRecordMinimumSize to the record's end.
        RecordTail tail(entry.record + kRecordMinimumSize, entry.record + entry.record_size);
        if (!first_tail)
            first_tail = tail;
        else if (tail != *first_tail)
            tails_agree = false;
        std::vector<uint32_t> unkept;
        // `words` refers either to this entry's list in the map or to the local scratch vector.
        std::vector<uint32_t>& words = per_entry ? like.block_words[name] : unkept;
        if (per_entry) {
            like.names.push_back(name);
            like.tails[name] = std::move(tail);
        }
        // The list is cleared because a name that appears twice keeps only its last entry's words.
        // The same holds for tails[name], which is overwritten.
        words.clear();
        PulledBlock block;
        // Counted once inflated: past the bound by one block at most.
        while (reader.next_block(block)) {
            if (!guard.take_block(block.header.raw_length, block.header.stored_length, block.header.is_compressed != 0)) {
                fault = "entry " + std::to_string(entry.number) + ": the content passes " +
                        std::to_string(kMostContentPerStoredByte) +
                        " times the package's size, which a package reaches only when its entries share their data";
                return false;
            }
            // The sum is kept in 64 bits here. package_word_by cuts it to 32 bits when it is
            // compared.
            facts.content_size += block.content_size;
            words.push_back(block.word12);
            blocks.push_back(block_record_of(block));
        }
        // The loop stops while `entry` still holds the failing entry, which pulled_fault_text
        // names.
        if (reader.faulted())
            break;
    }
    if (reader.faulted()) {
        fault = pulled_fault_text(reader, entry);
        return false;
    }
    // The table length runs from table_offset to the end the reader reached after the last record.
    facts.table_length = reader.table_end() - facts.table_offset;
    // There is a shared tail only when every record's tail equals the first. It stays empty in a
    // package with no entries.
    if (tails_agree && first_tail)
        like.shared_tail = first_tail;

    find_word_rules(reader.header_bytes(), reader.table_header_bytes(), facts, blocks, like);
    return true;
}

void apply_like_package(const LikePackage& like, SourceTable& sources, PackSettings& settings)
{
    // Each old name is mapped to its place. emplace keeps the first place of a name that appears
    // twice.
    std::unordered_map<std::string_view, size_t> place;
    for (size_t i = 0; i < like.names.size(); ++i)
        place.emplace(like.names[i], i);
    // Stable: the new names keep their sorted order after the old ones.
    sources.stable_sort_by_rank([&](std::string_view name) {
        auto found = place.find(name);
        // Names the old package lacks all rank at names.size(), past every old one, and the stable
        // sort keeps their order among themselves.
        return found != place.end() ? found->second : like.names.size();
    });

    settings.fields = like.fields;
    settings.rules = like.rules;
    // Without a shared tail, every record not found in `tails` takes an empty RecordTail.
    settings.record_tail = like.shared_tail.value_or(RecordTail{});
    settings.entry_tails.assign(sources.size(), std::nullopt);
    settings.block_words.assign(sources.size(), {});
    for (size_t i = 0; i < sources.size(); ++i) {
        auto tail = like.tails.find(std::string(sources.stored(i)));
        if (tail != like.tails.end())
            settings.entry_tails[i] = tail->second;
        auto words = like.block_words.find(std::string(sources.stored(i)));
        // Per-entry block words are handed on only when no rule and no single value reproduces
        // them. Otherwise the rule or the fixed value makes them anew.
        if (!like.block_word12.follows_rule && words != like.block_words.end())
            settings.block_words[i] = words->second;
    }
}

}  // namespace vondrel
