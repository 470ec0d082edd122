// The walk over a package: header, file table, entry records, and each file's blocks.
#include "extract/package_walk.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

#include "extract/inflate_for_reading.h"
#include "extract/pipeline/extraction_pipeline.h"
#include "format/package_pull_reader.h"
#include "format/record_at.h"
#include "format/shared_data_guard.h"
#include "host/host_names.h"
#include "names/entry_name.h"
#include "names/entry_selection.h"
#include "names/name_code_page.h"

namespace vondrel {

namespace {

// Room for one failure line's text.
struct Message {
    char text[384] = {};

    void format(const char* pattern, va_list arguments) { std::vsnprintf(text, sizeof text, pattern, arguments); }
};

}  // namespace

const char* output_folder_name(char* base_name, const char*& why)
{
    char* dot = std::strrchr(base_name, '.');
    if (dot == nullptr) {
        why = "the package name has no extension, so its output folder would be the package itself";
        return nullptr;
    }
    *dot = '\0';
    // The folder is created in the working folder: one that the file system would take for the
    // working folder itself or its parent (Windows reads ".. " as "..") is no folder of its own.
    std::string_view kept = name_as_host_keeps_it(base_name);
    if (kept.empty() || kept == "." || kept == "..") {
        why = "the package name leaves no output folder name before its extension";
        return nullptr;
    }
    return base_name;
}

namespace {

class Walk {
public:
    Walk(PackageSource& package, WorkBuffers& buffers, const WalkSettings& settings, EntrySink& sink,
         UnpackObserver& observer)
        : package_(package), reader_(package, buffers.read, nullptr, inflate_for_reading), buffers_(buffers),
          settings_(settings), sink_(sink), observer_(observer)
    {
    }

    UnpackSummary run()
    {
        if (!open_package()) {
            report_stop();
            return summary_;
        }
        walk_entries();
        // After the lines of the entries before the break.
        report_stop();
        if (summary_.outcome == UnpackOutcome::completed && summary_.entries_failed != 0)
            summary_.outcome = UnpackOutcome::entries_failed;
        observer_.walk_ended(summary_);
        return summary_;
    }

private:
    bool open_package()
    {
        bool opened = reader_.open();
        summary_.version = reader_.header().version;
        const ReadFault& fault = reader_.fault();
        if (fault.kind == ReadFault::Kind::version_refused) {
            summary_.outcome = UnpackOutcome::version_incorrect;
            observer_.version_refused(summary_.version);
            return false;
        }
        if (!opened)
            return stop(UnpackOutcome::package_unreadable, "%s", fault.what.c_str());
        summary_.file_count = reader_.file_count();
        bool bounded = settings_.bounds_content && settings_.reads_block_data;
        guard_.emplace(bounded ? reader_.package_length() : 0, bounded);
        observer_.table_read(summary_.file_count);
        return true;
    }

    // Pulls every entry on this thread and hands each on to the extraction, which writes (tests,
    // lists) and reports it: at once with no workers, in the same order with them. A record that
    // was read whole but does not decode refuses only its entry; a table that breaks off ends
    // the walk.
    void walk_entries()
    {
        // Workers only where they can take several files at once and have blocks to inflate.
        bool threaded = settings_.workers > 1 && sink_.files_at_once() > 1 && settings_.reads_block_data;
        ExtractionPipeline extraction(sink_, observer_, summary_, threaded ? settings_.workers : 0, buffers_.block);
        extraction_ = &extraction;
        PulledEntry pulled;
        for (;;) {
            if (!reader_.next_entry(pulled)) {
                const ReadFault& fault = reader_.fault();
                if (fault.kind == ReadFault::Kind::record) {
                    if (settings_.numbers != nullptr &&
                        !std::binary_search(settings_.numbers->begin(), settings_.numbers->end(), fault.entry))
                        continue;  // not picked: its number is known, and its fault is not this walk's
                    extraction.refuse_record(EntryReport{fault.entry, summary_.file_count, nullptr}, fault.what.c_str());
                    continue;
                }
                if (fault.kind == ReadFault::Kind::table_breaks) {
                    stop(UnpackOutcome::walk_stopped, "%s", reader_.fault_text().c_str());
                    count_entries_not_read(fault.entry);
                }
                break;
            }
            EntryName name = name_of(pulled.fields);
            if (!selects(pulled.number, name))
                continue;
            ++summary_.files_selected;
            walk_entry(EntryReport{pulled.number, summary_.file_count, &name}, pulled);
            if (bound_passed_) {
                summary_.outcome = UnpackOutcome::bound_passed;
                break;
            }
            // The output folder is made for the first file; when it cannot be, that entry's line
            // says why, and the walk ends there.
            if (sink_.unusable()) {
                summary_.outcome = UnpackOutcome::output_unusable;
                count_selected_after_stop(pulled);
                break;
            }
        }
        extraction.finish();
        extraction_ = nullptr;
    }

    bool selects(uint32_t number, const EntryName& name)
    {
        if (settings_.numbers != nullptr)
            return std::binary_search(settings_.numbers->begin(), settings_.numbers->end(), number);
        return settings_.selection == nullptr || settings_.selection->selects(name.text);
    }

    // The walk ended before the entries from `first_unread` on: they were selected too when the
    // selection takes every entry (their names are unknown, so a pattern cannot be tried on them).
    void count_entries_not_read(uint32_t first_unread)
    {
        if (first_unread == 0 || first_unread > summary_.file_count)
            return;
        if (settings_.numbers != nullptr)
            summary_.files_selected += static_cast<uint32_t>(
                settings_.numbers->end() -
                std::lower_bound(settings_.numbers->begin(), settings_.numbers->end(), first_unread));
        else if (settings_.selection == nullptr || settings_.selection->takes_every_entry())
            summary_.files_selected += summary_.file_count - (first_unread - 1);
    }

    // The walk ended at an entry with the output folder unusable: the rest of the table is still
    // read, without a line, so that the closing line counts every entry selected.
    void count_selected_after_stop(PulledEntry& pulled)
    {
        for (;;) {
            if (!reader_.next_entry(pulled)) {
                const ReadFault& fault = reader_.fault();
                if (fault.kind == ReadFault::Kind::record)
                    continue;
                if (fault.kind == ReadFault::Kind::table_breaks)
                    count_entries_not_read(fault.entry);
                return;
            }
            if (selects(pulled.number, name_of(pulled.fields)))
                ++summary_.files_selected;
        }
    }

    void walk_entry(const EntryReport& entry, const PulledEntry& pulled)
    {
        const PkgEntryRecord& record = pulled.fields;
        extraction_->start_entry(entry);
        EntryFacts facts;
        facts.data_offset = record.data_offset;
        data_end_ = record.data_offset;
        if (file_begun(*entry.name) && record.block_count != 0)
            read_blocks(facts);
        if (settings_.reports_shared_data)
            find_shared_data(entry, pulled);
        extraction_->end_entry(facts);
    }

    // Whether the blocks just read overlap those of an entry before; if so, that entry is named
    // with this one. Its name is read again from its record rather than kept for every entry.
    void find_shared_data(const EntryReport& entry, const PulledEntry& pulled)
    {
        std::optional<DataSpanOwner> earlier =
            guard_->record_span(DataSpanOwner{entry.number, pulled.stored_at}, pulled.fields.data_offset, data_end_);
        if (!earlier)
            return;
        // Read once before, so it reads again unless the package changed meanwhile: then a "?" names it.
        std::string stored;
        if (!read_record_name_at(package_, inflate_for_reading, earlier->record_at, stored))
            stored.assign(1, '?');
        // Converted as the walk converts names, into a name of its own: name_of's room is this entry's.
        EntryName name{stored, stored, true};
        std::string converted;
        if (settings_.code_page != nullptr) {
            name.is_text = settings_.code_page->to_utf8(stored, converted);
            if (name.is_text)
                name.text = converted;
        }
        extraction_->note_shared_data(EntryReport{earlier->entry, summary_.file_count, &name});
    }

    // Whether the entry's blocks are to be read: its file was begun, or nothing is written.
    bool file_begun(const EntryName& name)
    {
        if (!settings_.reads_block_data)
            return true;
        EntryPath path;
        return check_name(name, path) && extraction_->begin_file(path) == ExtractionPipeline::Begun::file;
    }

    // Whether the entry's name may be written under the output folder; fills `path` if so.
    bool check_name(const EntryName& name, EntryPath& path)
    {
        if (!name.is_text)
            return refuse("unsafe name: the name is not valid text in code page %u", settings_.code_page->number());
        if (const char* problem = check_entry_name(settings_.output_folder, name.text, path))
            return refuse("unsafe name: %s", problem);
        return true;
    }

    // Ends the walk with `outcome` and one line about the package.
    [[gnu::format(printf, 3, 4)]] bool stop(UnpackOutcome outcome, const char* pattern, ...)
    {
        Message message;
        va_list arguments;
        va_start(arguments, pattern);
        message.format(pattern, arguments);
        va_end(arguments);
        summary_.outcome = outcome;
        // Reported once the entries before are, by report_stop.
        stopped_ = message;
        return false;
    }

    void report_stop()
    {
        if (stopped_.text[0] != '\0')
            observer_.package_failed(stopped_.text);
    }

    // Refuses the current entry, after the blocks handed on so far.
    [[gnu::format(printf, 2, 3)]] bool refuse(const char* pattern, ...)
    {
        va_list arguments;
        va_start(arguments, pattern);
        fault_.format(pattern, arguments);
        va_end(arguments);
        extraction_->refuse_entry(fault_.text);
        return false;
    }

    // The record's name, converted when the names' code page was given. A name that is not text
    // in that code page keeps its bytes (a selection then compares those).
    EntryName name_of(const PkgEntryRecord& record)
    {
        std::string_view stored(record.name, record.name_length);
        EntryName name{stored, stored, true};
        if (settings_.code_page != nullptr) {
            name.is_text = settings_.code_page->to_utf8(stored, converted_name_);
            if (name.is_text)
                name.text = converted_name_;
        }
        return name;
    }

    static void count(const PulledBlock& block, EntryFacts& facts)
    {
        ++facts.blocks;
        facts.stored_size += block.header.stored_length;
        if (block.header.is_compressed != 0)
            ++facts.compressed_blocks;
    }

    // Pulls the blocks of the current entry and hands each on to the extraction: its stored
    // bytes, inflated or written straight from the read buffer there, or only its header for a
    // listing. The reader follows the index stored in each block: it ends after the block whose
    // index is block_count - 1, or at the entry's first fault.
    void read_blocks(EntryFacts& facts)
    {
        BlockRead read = settings_.reads_block_data ? BlockRead::stored : BlockRead::header;
        PulledBlock block;
        while (reader_.next_block(block, read)) {
            if (read == BlockRead::stored &&
                !guard_->take_block(block.header.raw_length, block.header.stored_length, block.header.is_compressed != 0)) {
                bound_passed_ = true;
                refuse("the content would pass %llu bytes, %llu times the package's size, which a package reaches "
                       "only when its entries share their data: stopped here",
                       static_cast<unsigned long long>(guard_->bound()),
                       static_cast<unsigned long long>(kMostContentPerStoredByte));
                return;
            }
            count(block, facts);
            data_end_ = block.offset + kBlockHeaderSize + block.header.stored_length;
            StoredBlock stored;
            stored.ordinal = block.ordinal;
            stored.offset = block.offset;
            stored.stored_length = block.header.stored_length;
            stored.raw_length = block.header.raw_length;
            stored.compressed = block.header.is_compressed != 0;
            stored.last = block.last;
            stored.data = block.stored;
            if (!extraction_->add_block(stored))
                return;
            observer_.block_read(kBlockHeaderSize + uint64_t{block.header.stored_length});
        }
        const ReadFault& fault = reader_.fault();
        if (fault.kind != ReadFault::Kind::block)
            return;
        // A block whose header held is counted even when its data then fails.
        if (fault.header_taken)
            count(block, facts);
        refuse("%s", fault.what.c_str());
    }

    PackageSource& package_;
    PackagePullReader reader_;  // fills the read buffer
    WorkBuffers& buffers_;
    const WalkSettings& settings_;
    EntrySink& sink_;
    UnpackObserver& observer_;
    UnpackSummary summary_;
    Message fault_;
    Message stopped_;  // why the walk stopped, while the entries before are still reported
    ExtractionPipeline* extraction_ = nullptr;  // while the entries are walked
    std::string converted_name_;  // reused for every name
    std::optional<SharedDataGuard> guard_;  // once the package is open
    uint64_t data_end_ = 0;      // where the current entry's blocks read so far end
    bool bound_passed_ = false;  // the walk stops after the current entry
};

}  // namespace

UnpackSummary walk_package(PackageSource& package, WorkBuffers& buffers, const WalkSettings& settings,
                           EntrySink& sink, UnpackObserver& observer)
{
    Walk walk(package, buffers, settings, sink, observer);
    return walk.run();
}

UnpackSummary unpack_package(char* base_name, PackageSource& package, WorkBuffers& buffers, OutputTree& output,
                             UnpackObserver& observer, unsigned workers)
{
    UnpackSummary summary;
    const char* why = nullptr;
    const char* folder = output_folder_name(base_name, why);
    if (folder == nullptr) {
        observer.package_failed(why);
        summary.outcome = UnpackOutcome::no_output_folder;
        return summary;
    }
    OutputStatus opened = output.open_root(folder);
    if (!opened.ok) {
        observer.package_failed(opened.message);
        summary.outcome = UnpackOutcome::output_unusable;
        return summary;
    }
    WalkSettings settings;
    settings.output_folder = folder;
    settings.workers = workers;
    OutputTreeSink sink(output);
    return walk_package(package, buffers, settings, sink, observer);
}

}  // namespace vondrel
