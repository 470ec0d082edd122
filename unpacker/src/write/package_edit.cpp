// The change written: kept blocks copied first when compacting, then the new files' blocks,
// then the table, kept records as they are stored wherever their bytes stay true.
#include "write/package_edit.h"

#include <cstring>
#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

#include "format/little_endian.h"
#include "host/package_output.h"
#include "names/name_pattern.h"
#include "write/package_stream.h"
#include "write/source_blocks.h"
#include "write/table_writer.h"

namespace vondrel {

namespace {

// A zlib stream of a whole record is never larger than this.
constexpr uint64_t kLargestStoredRecord = kEntryLengthSize + kRecordRoom + 256;

// The writer is built for one call to run. Later steps read what earlier ones left in offsets_,
// places_ and summary_, so the order of steps in run matters.
class EditWriter {
public:
    // The stream starts at kHeaderSize when compacting, in an empty file whose header is written
    // last, or else at the old package's length, to append after it. offsets_ starts as the old
    // data offsets, and move_blocks overwrites those of the entries it moves.
    EditWriter(PackageSource& old, const ScannedPackage& scanned, const EditPlan& plan, const EditSettings& settings,
               InflateCall inflate, PackageOutput& output, PackObserver& observer)
        : old_(old), scanned_(scanned), plan_(plan), settings_(settings), inflate_(inflate), output_(output),
          observer_(observer), stream_(output, settings.compact ? kHeaderSize : scanned.length),
          offsets_(scanned.entries.size())
    {
        for (size_t i = 0; i < scanned.entries.size(); ++i)
            offsets_[i] = scanned.entries[i].data_offset;
    }

    EditSummary run()
    {
        // When compacting, the kept entries' blocks go first, ahead of the new files' blocks.
        if (settings_.compact && !move_blocks([](uint32_t fate) { return fate == EditPlan::kKept; }))
            return summary_;
        PackSummary blocks;
        // This fills places_, one per source, with its data offset, block count, size and whether
        // it was skipped.
        if (!write_source_blocks(plan_.sources, pack_settings(), stream_, observer_, places_, blocks))
            return summary_;
        // A replacement that could not be read leaves its entry as it was, blocks and all.
        auto unreplaced = [&](uint32_t fate) {
            // Any other fate is the index of the replacing source in places_.
            return fate != EditPlan::kKept && fate != EditPlan::kRemoved && places_[fate].skipped;
        };
        // The blocks of an entry whose replacement was skipped still have to be present in the
        // compacted file, so they are moved after the new blocks.
        if (settings_.compact && !move_blocks(unreplaced))
            return summary_;
        summary_.files_skipped = blocks.files_skipped;
        TableWriter table(stream_, output_, settings_.level, observer_, settings_.last_offset);
        if (!table.begin())
            return summary_;
        // This comes after begin because it needs the table's position, as table_at gives it.
        place_files_without_blocks(places_, static_cast<uint32_t>(table.table_at()));
        // This is the sum of the sizes of every entry written. The content_size rule reads it in
        // the ending.
        uint64_t content = 0;
        for (size_t i = 0; i < scanned_.entries.size(); ++i)
            if (!add_old_entry(i, table, content))
                return summary_;
        // Replacing sources were already written in their old entry's place by add_old_entry.
        // Skipped sources leave the old entry as it was.
        for (size_t i = 0; i < plan_.sources.size(); ++i)
            if (!plan_.replaces[i] && !places_[i].skipped && !add_new_entry(i, table, content))
                return summary_;
        TableEnding ending{scanned_.model.fields, scanned_.model.rules, content, settings_.flush_before_header};
        if (!table.finish(ending))
            return summary_;
        summary_.files = table.records();
        summary_.package_bytes = table.package_bytes();
        summary_.unused_bytes = unused_bytes(table);
        summary_.written = true;
        return summary_;
    }

private:
    // The bytes the written package holds that no entry uses: the old blocks of deleted and replaced
    // entries and the old table, left where they were. Everything written after the old package's
    // end (all of it when compacting) is used: new blocks, then the table.
    uint64_t unused_bytes(const TableWriter& table) const
    {
        // This is the same point the stream started from: every byte written from here on is used.
        const uint64_t written_from = settings_.compact ? kHeaderSize : scanned_.length;
        std::vector<std::pair<uint64_t, uint64_t>> kept_blocks;
        if (!settings_.compact) {
            for (size_t i = 0; i < scanned_.entries.size(); ++i) {
                uint32_t fate = plan_.fate[i];
                // An entry keeps its old blocks when it is kept, or when its replacement was
                // skipped.
                bool keeps_blocks = fate == EditPlan::kKept || (fate != EditPlan::kRemoved && places_[fate].skipped);
                if (keeps_blocks)
                    kept_blocks.emplace_back(scanned_.entries[i].data_offset, scanned_.entries[i].blocks_end);
            }
        }
        // Blocks that entries share are used once.
        uint64_t used = kHeaderSize + (table.package_bytes() - written_from) + bytes_covered(std::move(kept_blocks));
        // The result is held at zero if the used bytes come to the package's size or more.
        return used < table.package_bytes() ? table.package_bytes() - used : 0;
    }

    // The new blocks' words: by the package's rule, else each replaced entry's own, block by block.
    PackSettings pack_settings() const
    {
        PackSettings settings;
        settings.level = settings_.level;
        settings.workers = settings_.workers;
        settings.fields = scanned_.model.fields;
        settings.rules = scanned_.model.rules;
        settings.last_offset = settings_.last_offset;
        // When no block rule fits, each replacing source takes its old entry's words, block by
        // block. Added sources get empty lists.
        if (!scanned_.model.block_word12.follows_rule) {
            settings.block_words.assign(plan_.sources.size(), {});
            for (size_t i = 0; i < scanned_.entries.size(); ++i) {
                uint32_t fate = plan_.fate[i];
                if (fate == EditPlan::kKept || fate == EditPlan::kRemoved)
                    continue;
                const ScannedEntry& entry = scanned_.entries[i];
                // The scanned block words sit in one flat list, and an entry's words run for
                // `blocks` words from first_word.
                auto first = scanned_.block_words.begin() + static_cast<std::ptrdiff_t>(entry.first_word);
                settings.block_words[fate].assign(first, first + entry.blocks);
            }
        }
        return settings;
    }

    // Compacting: the blocks of the entries whose fate is `chosen` are copied to the new file.
    template <typename Chosen>
    bool move_blocks(Chosen chosen)
    {
        auto chunk = std::make_unique<uint8_t[]>(kChunkSize);
        for (size_t i = 0; i < scanned_.entries.size(); ++i) {
            const ScannedEntry& entry = scanned_.entries[i];
            // An entry with no blocks has nothing to move and keeps its old data offset, as
            // add_old_entry sees.
            if (!chosen(plan_.fate[i]) || entry.blocks == 0)
                continue;
            // The new offset is taken before the copy, where the entry's first block will land.
            offsets_[i] = static_cast<uint32_t>(stream_.position());
            if (!copy_old(entry.data_offset, entry.blocks_end, chunk.get()))
                return false;
        }
        return true;
    }

    bool copy_old(uint64_t from, uint64_t to, uint8_t* chunk)
    {
        // The position of the last byte copied must not pass last_offset. At position 100 with 50
        // bytes, the last byte is at 149.
        if (stream_.position() + (to - from) - 1 > settings_.last_offset)
            return report_too_large(observer_, "while its blocks are moved");
        std::string why;
        for (uint64_t at = from; at < to;) {
            // Each step reads at most kChunkSize (1 MiB), so a 2.5 MiB range goes as 1, 1 and 0.5
            // MiB.
            size_t wanted = to - at < kChunkSize ? static_cast<size_t>(to - at) : kChunkSize;
            size_t got = 0;
            // A short read fails the whole copy as well as a failed one.
            if (!old_.read_up_to(at, chunk, wanted, got) || got != wanted) {
                observer_.package_failed(std::string("cannot be read at offset ") + std::to_string(at));
                return false;
            }
            if (!stream_.append(chunk, got, why)) {
                observer_.package_failed("cannot be written: " + why);
                return false;
            }
            at += got;
            observer_.old_bytes_copied(got);
        }
        return true;
    }

    // An entry of the old package, kept (its record as stored, unless its blocks moved),
    // replaced (its record with the new blocks' count and place) or removed.
    bool add_old_entry(size_t i, TableWriter& table, uint64_t& content)
    {
        const ScannedEntry& entry = scanned_.entries[i];
        uint32_t fate = plan_.fate[i];
        if (fate == EditPlan::kRemoved)
            return true;
        // A skipped replacement counts as not replaced, so its entry is written as a kept one.
        bool replaced = fate != EditPlan::kKept && !places_[fate].skipped;
        // When appending, a kept entry's blocks never move, so its stored record bytes are still
        // true and are copied whole.
        if (!replaced && !settings_.compact)
            return copy_stored_record(entry, table, content);
        uint32_t block_count = replaced ? places_[fate].block_count() : entry.block_count;
        uint32_t data_offset = replaced ? places_[fate].data_offset : offsets_[i];
        if (!replaced && entry.blocks == 0)
            data_offset = entry.data_offset;  // no blocks: nothing moved, nothing to point at anew
        // When compacting, a kept entry whose blocks landed at their old offset keeps its stored
        // record too.
        if (!replaced && data_offset == entry.data_offset)
            return copy_stored_record(entry, table, content);
        uint8_t record[kRecordRoom];
        std::string fault;
        // The record is read again decoded, so that two of its words can be patched. A size of 0
        // means the read failed.
        size_t size = reread_record(old_, entry, inflate_, record, fault);
        if (size == 0) {
            observer_.package_failed("\"" + entry.stored + "\": " + fault);
            return false;
        }
        // Only the block count and the data offset change. The rest of the record stays as the old
        // package had it.
        put_le32(record + kRecordBlockCountOffset, block_count);
        put_le32(record + kRecordDataOffsetOffset, data_offset);
        // The content sum counts the replacement's size, not the old entry's.
        content += replaced ? places_[fate].size : entry.size;
        summary_.replaced += replaced ? 1 : 0;
        return table.add_record(record, size);
    }

    bool copy_stored_record(const ScannedEntry& entry, TableWriter& table, uint64_t& content)
    {
        if (!read_old_table()) {
            observer_.package_failed("\"" + entry.stored + "\": its record can no longer be read");
            return false;
        }
        content += entry.size;
        // stored_at is an offset in the old package, and subtracting table_at gives its place in
        // old_table_.
        return table.add_stored_record(old_table_.data() + (entry.stored_at - scanned_.table_at),
                                       static_cast<size_t>(entry.stored_record_bytes()));
    }

    // The old table, read whole the first time a record of it is copied: one read, not one a record.
    bool read_old_table()
    {
        if (old_table_read_)
            return true;
        old_table_.resize(static_cast<size_t>(scanned_.table_end - scanned_.table_at));
        size_t got = 0;
        // After a failed read the flag stays false, so the next call resizes and reads again.
        old_table_read_ = old_.read_up_to(scanned_.table_at, old_table_.data(), old_table_.size(), got) &&
                          got == old_table_.size();
        return old_table_read_;
    }

    bool add_new_entry(size_t i, TableWriter& table, uint64_t& content)
    {
        // New records take the old package's shared tail when every old entry had the same one,
        // and no tail bytes otherwise.
        const RecordTail& tail = scanned_.shared_tail ? *scanned_.shared_tail : no_tail_;
        uint8_t record[kRecordRoom];
        size_t size = encode_entry_record(plan_.sources.stored(i), places_[i].block_count(), places_[i].data_offset,
                                          tail.data(), tail.size(), record);
        content += places_[i].size;
        ++summary_.added;
        return table.add_record(record, size);
    }

    static constexpr size_t kChunkSize = size_t{1} << 20;
    PackageSource& old_;
    const ScannedPackage& scanned_;
    const EditPlan& plan_;
    const EditSettings& settings_;
    InflateCall inflate_;
    PackageOutput& output_;
    PackObserver& observer_;
    PackageStream stream_;
    std::vector<uint32_t> offsets_;  // each old entry's data offset in the changed package
    std::vector<EntryPlace> places_;
    std::vector<uint8_t> old_table_;
    bool old_table_read_ = false;
    // This is the empty tail that new records use when the old package has no shared one.
    const RecordTail no_tail_;
    EditSummary summary_;
};

}  // namespace

void match_sources(const ScannedPackage& scanned, EditPlan& plan)
{
    // Later entries overwrite earlier ones, so each name key maps to its last entry.
    std::unordered_map<std::string, size_t> last_of_name;
    for (size_t i = 0; i < scanned.entries.size(); ++i)
        last_of_name[same_name_key(scanned.entries[i].stored)] = i;
    // fate and replaces are reset on every call, so settle_update can match again after dropping
    // sources.
    plan.fate.assign(scanned.entries.size(), EditPlan::kKept);
    plan.replaces.assign(plan.sources.size(), false);
    for (size_t i = 0; i < plan.sources.size(); ++i) {
        auto found = last_of_name.find(same_name_key(plan.sources.stored(i)));
        // Two files of names that differ only in case: the first replaces, the second is added.
        if (found == last_of_name.end() || plan.fate[found->second] != EditPlan::kKept)
            continue;
        plan.fate[found->second] = static_cast<uint32_t>(i);
        plan.replaces[i] = true;
    }
}

void settle_update(PackageSource& old, const ScannedPackage& scanned, InflateCall inflate, EditPlan& plan,
                   const std::function<void(const std::string& path, const std::string& what)>& unreadable)
{
    match_sources(scanned, plan);
    std::vector<bool> unchanged(plan.sources.size(), false);
    for (size_t i = 0; i < scanned.entries.size(); ++i) {
        uint32_t source = plan.fate[i];
        if (source == EditPlan::kKept)
            continue;
        std::string fault;
        bool same = false;
        if (!entry_holds_file(old, scanned.entries[i], inflate, plan.sources.path(source), same, fault)) {
            unreadable(plan.sources.path(source), "cannot be read: " + fault);
            // A file that cannot be read counts as unchanged. It is dropped with the unchanged
            // ones, and its entry stays as it was.
            same = true;
        }
        unchanged[source] = same;
    }
    // Removing sources shifts their indices, so the matching is done again on the sources that are
    // left.
    plan.sources.remove(unchanged);
    match_sources(scanned, plan);
}

uint32_t mark_removed(const ScannedPackage& scanned, EditPlan& plan,
                      const std::function<bool(const std::string& stored)>& selects)
{
    // fate is reset only when it has the wrong size, so replacements matched earlier survive and
    // only the selected entries change.
    if (plan.fate.size() != scanned.entries.size())
        plan.fate.assign(scanned.entries.size(), EditPlan::kKept);
    uint32_t marked = 0;
    for (size_t i = 0; i < scanned.entries.size(); ++i)
        if (selects(scanned.entries[i].stored)) {
            plan.fate[i] = EditPlan::kRemoved;
            ++marked;
        }
    return marked;
}

uint64_t edit_size_bound(const ScannedPackage& scanned, const EditPlan& plan, bool compact)
{
    uint64_t bound = compact ? kHeaderSize : scanned.length;
    uint64_t files = plan.sources.size();
    uint64_t bytes = plan.sources.listed_bytes();
    // Block headers are counted as one per kMaxRawLength bytes plus one per file for its
    // remainder. Three files holding 2.5 × kMaxRawLength bytes give 2 + 3 = 5 headers. One table
    // header is added on top.
    bound += bytes + kBlockHeaderSize * (bytes / kMaxRawLength + files) + kTableHeaderSize;
    for (size_t i = 0; i < scanned.entries.size(); ++i) {
        const ScannedEntry& entry = scanned.entries[i];
        if (plan.fate[i] == EditPlan::kRemoved)
            continue;
        // Compacting copies the blocks of every entry that is not removed. This covers replaced
        // entries whose source turns out to be unreadable.
        if (compact)
            bound += entry.blocks_end - entry.data_offset;
        // Only a kept entry in an appended package reuses its stored record, whose size is known
        // exactly. Any other record is rewritten, so it is counted at its largest.
        bound += plan.fate[i] == EditPlan::kKept && !compact ? entry.stored_record_bytes() : kLargestStoredRecord;
    }
    for (size_t i = 0; i < plan.sources.size(); ++i)
        if (!plan.replaces[i])
            bound += kLargestStoredRecord;
    return bound;
}

EditSummary write_edit(PackageSource& old, const ScannedPackage& scanned, const EditPlan& plan,
                       const EditSettings& settings, InflateCall inflate, PackageOutput& output,
                       PackObserver& observer)
{
    // A writer is made for this one edit, and run is called on it exactly once.
    return EditWriter(old, scanned, plan, settings, inflate, output, observer).run();
}

}  // namespace vondrel
