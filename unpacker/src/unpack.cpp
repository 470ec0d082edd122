// The walk over a package: header, file table, entry records, and each file's blocks.
#include "unpack.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "entry_name.h"
#include "inflater.h"
#include "little_endian.h"
#include "package_reader.h"

namespace vondrel {

namespace {

// Lets the compiler check the failure texts' arguments against their patterns.
#if defined(__GNUC__)
#define CHECKED_PRINTF(pattern_index, first_argument) __attribute__((format(printf, pattern_index, first_argument)))
#else
// With other compilers the macro expands to nothing and the arguments go unchecked.
#define CHECKED_PRINTF(pattern_index, first_argument)
#endif

// Room for one failure line's text.
struct Message {
    // vsnprintf keeps at most 383 characters plus a terminator, so a longer text is cut short,
    // never overrun.
    char text[384] = {};

    void format(const char* pattern, va_list arguments) { std::vsnprintf(text, sizeof text, pattern, arguments); }
};

// Widened for %llu, since uint64_t need not be unsigned long long.
unsigned long long wide(uint64_t value) { return static_cast<unsigned long long>(value); }

const char* describe_record_fault(InflateResult inflated, RecordFault fault)
{
    // The inflate result is checked first; `fault` is only looked at when inflating succeeded. The
    // final text is returned for any other fault.
    if (inflated == InflateResult::bad_data)
        return "the entry record is damaged compressed data";
    if (inflated == InflateResult::insufficient_space)
        return "the entry record inflates to more than 1308 bytes";
    if (inflated != InflateResult::ok)
        return describe(inflated);
    if (fault == RecordFault::too_short)
        return "the entry record is too short";
    return "the entry name has no end within its 1040 bytes";
}

// The part of `base_name` before its last dot, cut in place; nullptr with `why` set when it
// cannot serve as the output folder's name.
const char* output_folder_name(char* base_name, const char*& why)
{
    // Only the last dot counts: "data.v2.pkg" becomes "data.v2", and "pkg" has no dot and fails.
    char* dot = std::strrchr(base_name, '.');
    if (dot == nullptr) {
        why = "the package name has no extension, so its output folder would be the package itself";
        return nullptr;
    }
    *dot = '\0';
    // A name that is empty, ".", or ".." before its extension fails: ".pkg", "..pkg", and "...pkg"
    // are all refused.
    if (base_name[0] == '\0' || std::strcmp(base_name, ".") == 0 || std::strcmp(base_name, "..") == 0) {
        why = "the package name leaves no output folder name before its extension";
        return nullptr;
    }
    return base_name;
}

// One pass over a single package. It carries the summary, the current entry's failure text, and
// the buffer each entry record is inflated into.
class Walk {
public:
    Walk(PackageSource& package, WorkBuffers& buffers, OutputTree& output, UnpackObserver& observer)
        : package_(package), reader_(package, buffers.read, sizeof buffers.read), buffers_(buffers),
          output_(output), observer_(observer)
    {
    }

    // The steps must run in order: the output folder, then the header, then the file count. If any
    // of them fails, the summary returned holds the outcome that step set.
    UnpackSummary run(char* base_name)
    {
        PkgHeader header;
        if (!open_output(base_name) || !read_header(header) || !read_file_count(header))
            return summary_;
        // The table header's size is added in 64 bits, so a table offset near 0xFFFFFFFF cannot
        // wrap.
        uint64_t entry_at = static_cast<uint64_t>(header.table_offset) + kTableHeaderSize;
        bool any_failed = false;
        // The count is compared before the increment, so a count of 0xFFFFFFFF cannot wrap.
        for (uint32_t number = 1; number - 1 < summary_.file_count; ++number) {
            PkgEntryRecord record;
            EntryRead read = read_entry(number, entry_at, record);
            // stop has already set walk_stopped and reported the cause. The files written so far
            // stay counted.
            if (read == EntryRead::table_ends)
                return summary_;
            // A refused record still moved `entry_at` past itself, so the next entry is read from
            // the right place.
            if (read == EntryRead::refused) {
                any_failed = true;
                continue;
            }
            observer_.entry_started(number, summary_.file_count, record.name);
            if (write_entry(record)) {
                ++summary_.files_written;
            } else {
                // `fault_` holds the text set by the latest refuse call inside write_entry.
                observer_.entry_failed(number, summary_.file_count, record.name, fault_.text);
                any_failed = true;
            }
        }
        // Only completed or entries_failed can be set here. Every other outcome was returned
        // earlier.
        summary_.outcome = any_failed ? UnpackOutcome::entries_failed : UnpackOutcome::completed;
        return summary_;
    }

private:
    enum class EntryRead { ok, refused, table_ends };

    // Ends the walk with `outcome` and one line about the package.
    bool stop(UnpackOutcome outcome, const char* pattern, ...) CHECKED_PRINTF(3, 4)
    {
        Message message;
        va_list arguments;
        va_start(arguments, pattern);
        message.format(pattern, arguments);
        va_end(arguments);
        // The observer hears about the failure first. Returning false lets a caller write `return
        // stop(...)`.
        observer_.package_failed(message.text);
        summary_.outcome = outcome;
        return false;
    }

    // Records why the current entry is refused.
    bool refuse(const char* pattern, ...) CHECKED_PRINTF(2, 3)
    {
        va_list arguments;
        va_start(arguments, pattern);
        // This overwrites the previous entry's text. run reads it only after write_entry has
        // returned false.
        fault_.format(pattern, arguments);
        va_end(arguments);
        return false;
    }

    bool open_output(char* base_name)
    {
        const char* why = nullptr;
        // The cut is made in the caller's buffer, and `output_folder_` points into it. That buffer
        // must therefore outlive the walk.
        output_folder_ = output_folder_name(base_name, why);
        if (output_folder_ == nullptr)
            return stop(UnpackOutcome::no_output_folder, "%s", why);
        OutputStatus opened = output_.open_root(output_folder_);
        if (!opened.ok)
            return stop(UnpackOutcome::output_unusable, "%s", opened.message);
        return true;
    }

    bool read_header(PkgHeader& header)
    {
        uint8_t bytes[kHeaderSize];
        // The version is checked before the rest of the header is needed.
        if (!package_.read_at(0, bytes, kHeaderWord16Offset))
            return stop(UnpackOutcome::package_unreadable, "the package is too short to hold a header");
        // A wrong version sets its outcome without any observer message, unlike the short-header
        // cases.
        if (!is_accepted_version(decode_header(bytes).version)) {
            summary_.outcome = UnpackOutcome::version_incorrect;
            return false;
        }
        // The rest of the header is read into the same array, after the part already read, so the
        // decode sees the whole header.
        if (!package_.read_at(kHeaderWord16Offset, bytes + kHeaderWord16Offset, kHeaderSize - kHeaderWord16Offset))
            return stop(UnpackOutcome::package_unreadable, "the package is too short to hold a header");
        header = decode_header(bytes);
        return true;
    }

    bool read_file_count(const PkgHeader& header)
    {
        const uint8_t* bytes = reader_.view(PackageReader::Run::table, header.table_offset, kTableHeaderSize);
        if (bytes == nullptr)
            return stop(UnpackOutcome::package_unreadable,
                        "the file table at offset %u lies beyond the end of the package", header.table_offset);
        uint8_t table_header[kTableHeaderSize];
        std::memcpy(table_header, bytes, sizeof table_header);
        // The file count bounds the entry loop in run.
        summary_.file_count = decode_table_header(table_header).file_count;
        return true;
    }

    // Reads and inflates the entry at `entry_at` and moves `entry_at` past it. A record that was
    // read whole but does not decode refuses only this entry; a table that breaks off ends the walk.
    EntryRead read_entry(uint32_t number, uint64_t& entry_at, PkgEntryRecord& record)
    {
        uint32_t count = summary_.file_count;
        const uint8_t* length_bytes = reader_.view(PackageReader::Run::table, entry_at, kEntryLengthSize);
        if (length_bytes == nullptr) {
            stop(UnpackOutcome::walk_stopped, "entry %u/%u: the file table ends at offset %llu, before this entry",
                 number, count, wide(entry_at));
            return EntryRead::table_ends;
        }
        uint32_t record_size = get_le32(length_bytes);
        // The declared size is checked before any view is asked for, so a huge length is refused
        // without reading.
        if (record_size > kMaxCompressedRecord) {
            stop(UnpackOutcome::walk_stopped,
                 "entry %u/%u: the file table is damaged: the entry record at offset %llu declares %u bytes "
                 "(at most %u)",
                 number, count, wide(entry_at), record_size, kMaxCompressedRecord);
            return EntryRead::table_ends;
        }
        const uint8_t* compressed =
            reader_.view(PackageReader::Run::table, entry_at + kEntryLengthSize, record_size);
        if (compressed == nullptr) {
            stop(UnpackOutcome::walk_stopped,
                 "entry %u/%u: the entry record at offset %llu (%u bytes) lies beyond the end of the package", number,
                 count, wide(entry_at), record_size);
            return EntryRead::table_ends;
        }
        // `entry_at` is advanced before inflating, so an entry whose record fails to decode does
        // not stop the entries that follow it.
        entry_at += kEntryLengthSize + record_size;

        size_t record_length = 0;
        // A record that inflates to more than `record_room_` can hold gives insufficient_space.
        InflateResult inflated = inflate_zlib(compressed, record_size, record_room_, sizeof record_room_,
                                              record_length);
        RecordFault fault = inflated == InflateResult::ok ? decode_entry_record(record_room_, record_length, record)
                                                          : RecordFault::none;
        if (inflated != InflateResult::ok || fault != RecordFault::none) {
            // No name is passed because the record did not decode.
            observer_.entry_failed(number, count, nullptr, describe_record_fault(inflated, fault));
            return EntryRead::refused;
        }
        return EntryRead::ok;
    }

    bool write_entry(const PkgEntryRecord& record)
    {
        EntryPath path;
        // The name is checked against the output folder before anything is created. It yields the
        // path the file is written under.
        if (const char* problem = check_entry_name(output_folder_, {record.name, record.name_length}, path))
            return refuse("unsafe name: %s", problem);
        OutputFile* file = nullptr;
        OutputStatus begun = output_.begin_file(path, file);
        if (!begun.ok)
            return refuse("%s", begun.message);
        // A block count of 0 writes no blocks, which gives an empty file. When writing blocks
        // fails, the partial file is abandoned, and `fault_` was already set by write_blocks.
        if (record.block_count != 0 && !write_blocks(record, *file)) {
            output_.abandon_file(*file);
            return false;
        }
        OutputStatus finished = output_.finish_file(*file);
        if (!finished.ok)
            return refuse("%s", finished.message);
        return true;
    }

    // Writes the blocks of one file, starting at `data_offset`. The loop follows the index
    // stored in each block: it ends after the block whose index is block_count - 1.
    bool write_blocks(const PkgEntryRecord& record, OutputFile& file)
    {
        // `ordinal` only numbers blocks in the messages; it is never compared with a block's
        // stored index. Blocks lie back to back: a block at offset 1000 holding 500 stored bytes
        // is followed by one at 1000 + kBlockHeaderSize + 500.
        uint64_t offset = record.data_offset;
        for (uint32_t ordinal = 1;; ++ordinal) {
            const uint8_t* header_at = reader_.view(PackageReader::Run::blocks, offset, kBlockHeaderSize);
            if (header_at == nullptr)
                return refuse("block %u header at offset %llu lies beyond the end of the package", ordinal,
                              wide(offset));
            uint8_t header_bytes[kBlockHeaderSize];
            std::memcpy(header_bytes, header_at, sizeof header_bytes);
            PkgBlockHeader block = decode_block_header(header_bytes);
            // Both lengths are checked before the data is viewed or inflated.
            if (block.stored_length > kMaxStoredLength || block.raw_length > kMaxRawLength)
                return refuse("block %u at offset %llu declares %u stored and %u raw bytes (at most %u each)",
                              ordinal, wide(offset), block.stored_length, block.raw_length, kMaxStoredLength);
            uint64_t data_at = offset + kBlockHeaderSize;
            // Inflated, or for a stored block written, straight from the read buffer.
            const uint8_t* data = reader_.view(PackageReader::Run::blocks, data_at, block.stored_length);
            if (data == nullptr)
                return refuse("block %u data at offset %llu (%u bytes) lies beyond the end of the package", ordinal,
                              wide(data_at), block.stored_length);

            const uint8_t* content = data;
            size_t content_size = block.stored_length;
            if (block.is_compressed != 0) {
                // The inflated output may not exceed raw_length, since that is the room given.
                // `content_size` receives the length actually produced.
                InflateResult result = inflate_zlib(data, block.stored_length, buffers_.block,
                                                    block.raw_length, content_size);
                if (result != InflateResult::ok)
                    return refuse("block %u at offset %llu: %s", ordinal, wide(offset), describe(result));
                content = buffers_.block;
            } else if (block.raw_length != block.stored_length) {
                return refuse("stored block %u at offset %llu declares %u raw bytes but holds %u", ordinal,
                              wide(offset), block.raw_length, block.stored_length);
            }

            OutputStatus written = output_.write(file, content, content_size);
            if (!written.ok)
                return refuse("%s", written.message);

            // The next block's header follows this block's stored bytes.
            offset = data_at + block.stored_length;
            // Widened so that an index of 0xFFFFFFFF ends the file instead of wrapping to 0.
            if (static_cast<uint64_t>(block.block_index) + 1 >= record.block_count)
                return true;
        }
    }

    PackageSource& package_;  // the header; everything after it comes through reader_
    PackageReader reader_;    // fills the read buffer
    WorkBuffers& buffers_;
    OutputTree& output_;
    UnpackObserver& observer_;
    // Points into the caller's `base_name` after the extension is cut off.
    const char* output_folder_ = nullptr;
    // Starts as `completed` with both counts at 0.
    UnpackSummary summary_;
    Message fault_;
    // Reused for every entry; each record is inflated here and decoded from here.
    uint8_t record_room_[kRecordRoom];
};

}  // namespace

UnpackSummary unpack_package(char* base_name, PackageSource& package, WorkBuffers& buffers, OutputTree& output,
                             UnpackObserver& observer)
{
    // Each call builds a fresh Walk, so no state carries over between packages.
    Walk walk(package, buffers, output, observer);
    return walk.run(base_name);
}

}  // namespace vondrel
