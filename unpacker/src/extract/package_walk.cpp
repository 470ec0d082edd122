// The walk over a package: header, file table, entry records, and each file's blocks.
#include "extract/package_walk.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "names/entry_name.h"
#include "names/entry_selection.h"
#include "extract/pipeline/extraction_pipeline.h"
#include "inflate/inflater.h"
#include "format/little_endian.h"
#include "names/name_code_page.h"
#include "format/package_reader.h"

namespace vondrel {

namespace {

// Room for one failure line's text.
struct Message {
    char text[384] = {};

    void format(const char* pattern, va_list arguments) { std::vsnprintf(text, sizeof text, pattern, arguments); }
};

unsigned long long as_long_long(uint64_t value) { return static_cast<unsigned long long>(value); }

const char* describe_record_fault(InflateResult inflated, RecordFault fault)
{
    static const std::string record_too_long =
        "the entry record inflates to more than " + std::to_string(kRecordRoom) + " bytes";
    static const std::string name_unterminated =
        "the entry name has no end within its " + std::to_string(kRecordNameRoom) + " bytes";
    if (inflated == InflateResult::bad_data)
        return "the entry record is damaged compressed data";
    if (inflated == InflateResult::insufficient_space)
        return record_too_long.c_str();
    if (inflated != InflateResult::ok)
        return inflate_result_text(inflated);
    if (fault == RecordFault::too_short)
        return "the entry record is too short";
    return name_unterminated.c_str();
}

}  // namespace

const char* output_folder_name(char* base_name, const char*& why)
{
    char* dot = std::strrchr(base_name, '.');
    if (dot == nullptr) {
        why = "the package name has no extension, so its output folder would be the package itself";
        return nullptr;
    }
    *dot = '\0';
    if (base_name[0] == '\0' || std::strcmp(base_name, ".") == 0 || std::strcmp(base_name, "..") == 0) {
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
        : package_(package), reader_(package, buffers.read, sizeof buffers.read), buffers_(buffers),
          settings_(settings), sink_(sink), observer_(observer)
    {
    }

    UnpackSummary run()
    {
        PkgHeader header;
        if (!read_header(header) || !read_file_count(header)) {
            report_stop();
            return summary_;
        }
        walk_entries(static_cast<uint64_t>(header.table_offset) + kTableHeaderSize);
        // After the lines of the entries before the break.
        report_stop();
        if (summary_.outcome == UnpackOutcome::completed && summary_.entries_failed != 0)
            summary_.outcome = UnpackOutcome::entries_failed;
        observer_.walk_ended(summary_);
        return summary_;
    }

private:
    enum class EntryRead { ok, refused, table_ends };

    // Reads and checks every entry on this thread and hands each on to the extraction, which
    // writes (tests, lists) and reports it: at once with no workers, in the same order with them.
    void walk_entries(uint64_t entry_at)
    {
        // Workers only where they can take several files at once and have blocks to inflate.
        bool threaded = settings_.workers > 1 && sink_.files_at_once() > 1 && settings_.reads_block_data;
        ExtractionPipeline extraction(sink_, observer_, summary_, threaded ? settings_.workers : 0, buffers_.block);
        extraction_ = &extraction;
        // The count is compared before the increment, so a count of 0xFFFFFFFF cannot wrap.
        for (uint32_t number = 1; number - 1 < summary_.file_count; ++number) {
            PkgEntryRecord record;
            EntryReport entry{number, summary_.file_count, nullptr};
            EntryRead read = read_entry(entry, entry_at, record);
            if (read == EntryRead::table_ends)
                break;
            if (read == EntryRead::refused)
                continue;
            EntryName name = name_of(record);
            if (settings_.selection != nullptr && !settings_.selection->selects(name.text))
                continue;
            entry.name = &name;
            ++summary_.files_selected;
            walk_entry(entry, record);
            // The output folder is made for the first file; when it cannot be, that entry's line
            // says why, and the walk ends there.
            if (sink_.unusable()) {
                summary_.outcome = UnpackOutcome::output_unusable;
                break;
            }
        }
        extraction.finish();
        extraction_ = nullptr;
    }

    void walk_entry(const EntryReport& entry, const PkgEntryRecord& record)
    {
        extraction_->start_entry(entry);
        EntryFacts facts;
        facts.data_offset = record.data_offset;
        if (file_begun(*entry.name) && record.block_count != 0)
            read_blocks(record, facts);
        extraction_->end_entry(facts);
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

    // Why a view of the package came back empty: a package that ends too soon, or a read that
    // failed (a failing disk or network share), which the system explains.
    const char* missing_bytes()
    {
        const char* failure = reader_.read_failure();
        if (failure == nullptr)
            return "lies beyond the end of the package";
        std::snprintf(read_failure_.text, sizeof read_failure_.text, "cannot be read: %s", failure);
        return read_failure_.text;
    }

    // The header is read straight from the package: the reader's windows are for the runs after it.
    bool read_header_bytes(uint64_t offset, uint8_t* into, size_t size)
    {
        size_t got = 0;
        if (!package_.read_up_to(offset, into, size, got))
            return stop(UnpackOutcome::package_unreadable, "the package header cannot be read: %s",
                        package_.read_failure());
        if (got != size)
            return stop(UnpackOutcome::package_unreadable, "the package is too short to hold a header");
        return true;
    }

    bool read_header(PkgHeader& header)
    {
        uint8_t bytes[kHeaderSize];
        // The version is checked before the rest of the header is needed.
        if (!read_header_bytes(0, bytes, kHeaderWord16Offset))
            return false;
        uint32_t version = decode_header(bytes).version;
        summary_.version = version;
        if (!is_accepted_version(version)) {
            summary_.outcome = UnpackOutcome::version_incorrect;
            observer_.version_refused(version);
            return false;
        }
        if (!read_header_bytes(kHeaderWord16Offset, bytes + kHeaderWord16Offset, kHeaderSize - kHeaderWord16Offset))
            return false;
        header = decode_header(bytes);
        return true;
    }

    bool read_file_count(const PkgHeader& header)
    {
        const uint8_t* bytes = reader_.view(PackageReader::Run::table, header.table_offset, kTableHeaderSize);
        if (bytes == nullptr)
            return stop(UnpackOutcome::package_unreadable, "the file table at offset %u %s", header.table_offset,
                        missing_bytes());
        summary_.file_count = decode_table_header(TableHeaderBytes(bytes, kTableHeaderSize)).file_count;
        observer_.table_read(summary_.file_count);
        return true;
    }

    // Reads and inflates the entry at `entry_at` and moves `entry_at` past it. A record that was
    // read whole but does not decode refuses only this entry; a table that breaks off ends the walk.
    EntryRead read_entry(const EntryReport& entry, uint64_t& entry_at, PkgEntryRecord& record)
    {
        uint32_t number = entry.number;
        uint32_t count = entry.count;
        const uint8_t* length_bytes = reader_.view(PackageReader::Run::table, entry_at, kEntryLengthSize);
        if (length_bytes == nullptr) {
            if (const char* failure = reader_.read_failure())
                stop(UnpackOutcome::walk_stopped, "entry %u/%u: the file table at offset %llu cannot be read: %s",
                     number, count, as_long_long(entry_at), failure);
            else
                stop(UnpackOutcome::walk_stopped,
                     "entry %u/%u: the file table ends at offset %llu, before this entry", number, count,
                     as_long_long(entry_at));
            return EntryRead::table_ends;
        }
        uint32_t record_size = get_le32(length_bytes);
        if (record_size > kMaxCompressedRecord) {
            stop(UnpackOutcome::walk_stopped,
                 "entry %u/%u: the file table is damaged: the entry record at offset %llu declares %u bytes "
                 "(at most %u)",
                 number, count, as_long_long(entry_at), record_size, kMaxCompressedRecord);
            return EntryRead::table_ends;
        }
        const uint8_t* compressed =
            reader_.view(PackageReader::Run::table, entry_at + kEntryLengthSize, record_size);
        if (compressed == nullptr) {
            stop(UnpackOutcome::walk_stopped, "entry %u/%u: the entry record at offset %llu (%u bytes) %s", number,
                 count, as_long_long(entry_at), record_size, missing_bytes());
            return EntryRead::table_ends;
        }
        entry_at += kEntryLengthSize + record_size;

        size_t record_length = 0;
        InflateResult inflated = inflate_zlib(compressed, record_size, record_room_, sizeof record_room_,
                                              record_length);
        RecordFault fault = inflated == InflateResult::ok ? decode_entry_record(record_room_, record_length, record)
                                                          : RecordFault::none;
        if (inflated != InflateResult::ok || fault != RecordFault::none) {
            extraction_->refuse_record(entry, describe_record_fault(inflated, fault));
            return EntryRead::refused;
        }
        return EntryRead::ok;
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

    // Reads the blocks of one file, starting at `data_offset`, and hands each on to the
    // extraction (only its header for a listing). The loop follows the index stored in each block:
    // it ends after the block whose index is block_count - 1, or at the entry's first failure.
    void read_blocks(const PkgEntryRecord& record, EntryFacts& facts)
    {
        uint64_t offset = record.data_offset;
        for (uint32_t ordinal = 1;; ++ordinal) {
            const uint8_t* header_at = reader_.view(PackageReader::Run::blocks, offset, kBlockHeaderSize);
            if (header_at == nullptr) {
                refuse("block %u header at offset %llu %s", ordinal, as_long_long(offset), missing_bytes());
                return;
            }
            PkgBlockHeader block = decode_block_header(BlockHeaderBytes(header_at, kBlockHeaderSize));
            if (block.stored_length > kMaxStoredLength || block.raw_length > kMaxRawLength) {
                refuse("block %u at offset %llu declares %u stored and %u raw bytes (at most %u each)", ordinal,
                       as_long_long(offset), block.stored_length, block.raw_length, kMaxStoredLength);
                return;
            }
            uint64_t data_at = offset + kBlockHeaderSize;
            ++facts.blocks;
            facts.stored_size += block.stored_length;
            if (block.is_compressed != 0)
                ++facts.compressed_blocks;
            StoredBlock stored;
            stored.ordinal = ordinal;
            stored.offset = offset;
            stored.stored_length = block.stored_length;
            stored.raw_length = block.raw_length;
            stored.compressed = block.is_compressed != 0;
            // Widened so that an index of 0xFFFFFFFF ends the file instead of wrapping to 0.
            stored.last = static_cast<uint64_t>(block.block_index) + 1 >= record.block_count;
            // Inflated, or for a stored block written, straight from the read buffer.
            if (settings_.reads_block_data &&
                (stored.data = reader_.view(PackageReader::Run::blocks, data_at, block.stored_length)) == nullptr) {
                refuse("block %u data at offset %llu (%u bytes) %s", ordinal, as_long_long(data_at),
                       block.stored_length, missing_bytes());
                return;
            }
            if (!stored.compressed && block.raw_length != block.stored_length) {
                refuse("stored block %u at offset %llu declares %u raw bytes but holds %u", ordinal,
                       as_long_long(offset), block.raw_length, block.stored_length);
                return;
            }
            if (!extraction_->add_block(stored))
                return;
            offset = data_at + block.stored_length;
            observer_.block_read(kBlockHeaderSize + uint64_t{block.stored_length});
            if (stored.last)
                return;
        }
    }

    PackageSource& package_;  // the header; everything after it comes through reader_
    PackageReader reader_;    // fills the read buffer
    WorkBuffers& buffers_;
    const WalkSettings& settings_;
    EntrySink& sink_;
    UnpackObserver& observer_;
    UnpackSummary summary_;
    Message fault_;
    Message read_failure_;
    Message stopped_;  // why the walk stopped, while the entries before are still reported
    ExtractionPipeline* extraction_ = nullptr;  // while the entries are walked
    std::string converted_name_;  // reused for every name
    uint8_t record_room_[kRecordRoom];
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
