// The scan: the table through the pull reader, every block header by a read of its own (the
// data between them is never read), then the sample of blocks whose words tell their rule.
#include "write/package_scan.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <unordered_map>

#include "format/little_endian.h"
#include "write/pulled_fault_text.h"

namespace vondrel {

namespace {

// Blocks read whole to find their word's rule. A rule that fits this many blocks whose words
// follow none would need checksums to agree by chance every time (1 in 2^32 each).
constexpr size_t kRuleSampleBlocks = 8;

struct BlockPlace {
    uint64_t at;
    uint32_t stored_length;
};

// Reads the block at `at` whole and inflates it, as the pull reader would.
bool read_block(PackageSource& source, uint64_t at, InflateCall inflate, uint8_t* stored, uint8_t* content,
                PulledBlock& block)
{
    uint8_t header[kBlockHeaderSize];
    size_t got = 0;
    if (!source.read_up_to(at, header, sizeof header, got) || got != sizeof header)
        return false;
    block.header = decode_block_header(BlockHeaderBytes(header));
    block.word12 = get_le32(header + kBlockWord12Offset);
    if (!source.read_up_to(at + kBlockHeaderSize, stored, block.header.stored_length, got) ||
        got != block.header.stored_length)
        return false;
    block.stored = stored;
    block.content = stored;
    block.content_size = block.header.stored_length;
    if (block.header.is_compressed == 0)
        return true;
    const char* why = nullptr;
    block.content = content;
    return inflate(stored, block.header.stored_length, content, block.header.raw_length, block.content_size, why) ==
               InflateEnd::whole &&
           block.content_size == block.header.raw_length;
}

// The rule of the blocks' word from a sample of the package's smallest blocks; with none fitting, the
// value used most often among all the blocks.
void find_block_word_rule(PackageSource& source, InflateCall inflate, const std::vector<BlockPlace>& places,
                          const std::vector<uint32_t>& words, const uint8_t* header, const uint8_t* table_header,
                          const PackageFacts& facts, ScannedPackage& scanned)
{
    // The smallest blocks: any blocks serve as evidence, and these cost the least to read.
    std::vector<BlockPlace> smallest = places;
    size_t wanted = std::min(smallest.size(), kRuleSampleBlocks);
    std::partial_sort(smallest.begin(), smallest.begin() + static_cast<std::ptrdiff_t>(wanted), smallest.end(),
                      [](const BlockPlace& a, const BlockPlace& b) {
                          return a.stored_length != b.stored_length ? a.stored_length < b.stored_length : a.at < b.at;
                      });
    std::vector<BlockRecord> sample;
    auto stored = std::make_unique_for_overwrite<uint8_t[]>(kWorkBufferSize);
    auto content = std::make_unique_for_overwrite<uint8_t[]>(kWorkBufferSize);
    for (size_t i = 0; i < wanted; ++i) {
        PulledBlock block;
        // A block that does not read gives no evidence; the kept blocks are never rewritten.
        if (!read_block(source, smallest[i].at, inflate, stored.get(), content.get(), block))
            continue;
        sample.push_back(block_record_of(block));
        // Once no rule fits the blocks read, more blocks cannot make one fit: most packages'
        // words are found to follow none after one block.
        if (!some_block_rule_fits(sample))
            break;
    }
    find_word_rules(header, table_header, facts, sample, scanned.model);
    WordFinding& finding = scanned.model.block_word12;
    if (finding.rule != FieldRule::fixed || words.empty())
        return;
    std::unordered_map<uint32_t, size_t> counts;
    for (uint32_t word : words)
        ++counts[word];
    auto most = std::max_element(counts.begin(), counts.end(), [](const auto& a, const auto& b) {
        return a.second != b.second ? a.second < b.second : a.first > b.first;
    });
    finding.value = most->first;
    finding.follows_rule = counts.size() == 1;
    scanned.model.fields.block_word12 = finding.value;
}

}  // namespace

uint64_t bytes_covered(std::vector<std::pair<uint64_t, uint64_t>> spans)
{
    std::sort(spans.begin(), spans.end());
    uint64_t covered = 0;
    uint64_t counted_to = 0;
    for (const auto& [from, to] : spans) {
        uint64_t start = std::max(from, counted_to);
        if (to > start)
            covered += to - start;
        counted_to = std::max(counted_to, to);
    }
    return covered;
}

uint64_t ScannedPackage::used_bytes() const
{
    std::vector<std::pair<uint64_t, uint64_t>> blocks;
    blocks.reserve(entries.size());
    for (const ScannedEntry& entry : entries)
        blocks.emplace_back(entry.data_offset, entry.blocks_end);
    return kHeaderSize + (table_end - table_at) + bytes_covered(std::move(blocks));
}

bool scan_package(PackageSource& source, uint64_t length, InflateCall inflate, ScannedPackage& scanned,
                  std::string& fault)
{
    auto buffer = std::make_unique_for_overwrite<uint8_t[]>(kWorkBufferSize);
    auto content = std::make_unique_for_overwrite<uint8_t[]>(kWorkBufferSize);
    PackagePullReader reader(source, buffer.get(), content.get(), inflate);
    if (!reader.open()) {
        fault = reader.fault_text();
        return false;
    }
    scanned.length = length;
    std::memcpy(scanned.header, reader.header_bytes(), kHeaderSize);
    uint8_t table_header[kTableHeaderSize];
    std::memcpy(table_header, reader.table_header_bytes(), kTableHeaderSize);
    std::memcpy(scanned.model.fields.lead_bytes, scanned.header, kHeaderLeadBytes);
    scanned.model.fields.version = reader.header().version;
    scanned.table_at = reader.header().table_offset;

    PackageFacts facts;
    facts.file_count = reader.file_count();
    facts.table_offset = scanned.table_at;
    std::vector<BlockPlace> places;
    bool tails_agree = true;
    PulledEntry pulled;
    while (reader.next_entry(pulled)) {
        ScannedEntry entry;
        entry.stored.assign(pulled.fields.name, pulled.fields.name_length);
        entry.stored_at = pulled.stored_at;
        entry.stored_size = pulled.stored_size;
        entry.block_count = pulled.fields.block_count;
        entry.data_offset = pulled.fields.data_offset;
        entry.blocks_end = entry.data_offset;
        entry.first_word = scanned.block_words.size();
        RecordTail tail(pulled.record + kRecordMinimumSize, pulled.record + pulled.record_size);
        if (!scanned.shared_tail)
            scanned.shared_tail = std::move(tail);
        else if (tails_agree && tail != *scanned.shared_tail)
            tails_agree = false;
        PulledBlock block;
        uint64_t block_at = entry.data_offset;
        while (reader.next_block_header(block, length)) {
            places.push_back({block_at, block.header.stored_length});
            scanned.block_words.push_back(block.word12);
            entry.size += block.header.raw_length;
            ++entry.blocks;
            block_at += kBlockHeaderSize + block.header.stored_length;
            entry.blocks_end = block_at;
        }
        if (reader.faulted())
            break;
        facts.content_size += entry.size;
        scanned.entries.push_back(std::move(entry));
    }
    if (reader.faulted()) {
        fault = pulled_fault_text(reader, pulled);
        return false;
    }
    if (!tails_agree)
        scanned.shared_tail.reset();
    scanned.table_end = reader.table_end();
    facts.table_length = scanned.table_end - scanned.table_at;
    // The package's length as its last used byte gives it: bytes an interrupted update left
    // past the end do not hide a word that follows the length.
    facts.package_length = scanned.table_end;
    for (const ScannedEntry& entry : scanned.entries)
        facts.package_length = std::max(facts.package_length, entry.blocks_end);
    find_block_word_rule(source, inflate, places, scanned.block_words, scanned.header, table_header, facts, scanned);
    return true;
}

size_t reread_record(PackageSource& source, const ScannedEntry& entry, InflateCall inflate,
                     uint8_t (&record)[kRecordRoom], std::string& fault)
{
    auto stored = std::make_unique_for_overwrite<uint8_t[]>(entry.stored_size);
    size_t got = 0;
    size_t size = 0;
    const char* why = "it ends early";
    if (source.read_up_to(entry.stored_at + kEntryLengthSize, stored.get(), entry.stored_size, got) &&
        got == entry.stored_size &&
        inflate(stored.get(), entry.stored_size, record, kRecordRoom, size, why) == InflateEnd::whole)
        return size;
    fault = std::string("its record no longer reads: ") + why;
    return 0;
}

bool entry_holds_file(PackageSource& source, const ScannedEntry& entry, InflateCall inflate, const std::string& path,
                      bool& same, std::string& fault)
{
    SourceFile file;
    if (!file.open(path, fault))
        return false;
    same = false;
    if (file.size() != entry.size)
        return true;
    auto stored = std::make_unique_for_overwrite<uint8_t[]>(kWorkBufferSize);
    auto content = std::make_unique_for_overwrite<uint8_t[]>(kWorkBufferSize);
    auto from_file = std::make_unique_for_overwrite<uint8_t[]>(kWorkBufferSize);
    uint64_t at = entry.data_offset;
    for (uint32_t i = 0; i < entry.blocks; ++i) {
        PulledBlock block;
        if (!read_block(source, at, inflate, stored.get(), content.get(), block))
            return true;
        size_t got = 0;
        if (!file.read(from_file.get(), block.content_size, got, fault))
            return false;
        if (got != block.content_size || std::memcmp(from_file.get(), block.content, got) != 0)
            return true;
        at += kBlockHeaderSize + block.header.stored_length;
    }
    // The file may have grown since it was opened.
    size_t more = 0;
    uint8_t byte = 0;
    if (!file.read(&byte, 1, more, fault))
        return false;
    same = more == 0;
    return true;
}

}  // namespace vondrel
