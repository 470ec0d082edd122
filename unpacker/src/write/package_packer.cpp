// The packer: every file's blocks after the header, then a record for each file that was read.
#include "write/package_packer.h"

#include "write/package_stream.h"
#include "write/source_blocks.h"
#include "write/table_writer.h"

namespace vondrel {

PackSummary pack_package(const SourceTable& sources, const PackSettings& settings, PackageOutput& output,
                         PackObserver& observer)
{
    PackSummary summary;
    // Blocks start after the header's room; the header itself is written later, once the table's
    // offset is known.
    PackageStream stream(output, kHeaderSize);
    std::vector<EntryPlace> places;
    // Each failure below has already gone to the observer, so the summary comes back with
    // `written` still false.
    if (!write_source_blocks(sources, settings, stream, observer, places, summary))
        return summary;
    TableWriter table(stream, output, settings.level, observer, settings.last_offset);
    if (!table.begin())
        return summary;
    // Walking back from the table's offset, a file with no blocks takes the next kept file's first
    // block as its offset.
    place_files_without_blocks(places, static_cast<uint32_t>(table.table_at()));
    uint8_t record[kRecordRoom];
    for (size_t i = 0; i < sources.size(); ++i) {
        if (places[i].skipped)
            continue;
        // An entry's own tail at its index wins; otherwise the entry uses the settings' shared
        // tail.
        const RecordTail& tail = i < settings.entry_tails.size() && settings.entry_tails[i]
                                     ? *settings.entry_tails[i]
                                     : settings.record_tail;
        size_t size = encode_entry_record(sources.stored(i), places[i].block_count(), places[i].data_offset,
                                          tail.data(), tail.size(), record);
        if (!table.add_record(record, size))
            return summary;
        // Skipped sources never reach this line, so only recorded files count towards the content
        // bytes.
        summary.content_bytes += places[i].size;
    }
    TableEnding ending{settings.fields, settings.rules, summary.content_bytes};
    if (!table.finish(ending))
        return summary;
    summary.files = table.records();
    summary.package_bytes = table.package_bytes();
    summary.written = true;
    return summary;
}

}  // namespace vondrel
