// The walk over a package: header, file table, entry records, and each file's blocks.
#include "unpack.h"

#include <cstdio>
#include <cstring>

#include "entry_name.h"
#include "inflater.h"
#include "little_endian.h"

namespace vondrel {

namespace {

// One entry's failure text; filled by the step that found the fault.
struct Fault {
    char text[384] = {};
    template <typename... Args>
    bool set(const char* format, Args... args)
    {
        std::snprintf(text, sizeof text, format, args...);
        return false;
    }
};

struct Walk {
    PackageSource& package;
    WorkBuffers& buffers;
    OutputTree& output;
    UnpackObserver& observer;
    const char* output_folder;

    // Writes the blocks of one file, starting at `data_offset`. The loop follows the index
    // stored in each block: it ends after the block whose index is block_count - 1.
    bool write_blocks(const PkgEntryRecord& record, Fault& fault)
    {
        uint64_t offset = record.data_offset;
        for (uint32_t ordinal = 1;; ++ordinal) {
            uint8_t header_bytes[kBlockHeaderSize];
            if (!package.read_at(offset, header_bytes, sizeof header_bytes))
                return fault.set("block %u header at offset %llu lies beyond the end of the package",
                                 ordinal, static_cast<unsigned long long>(offset));
            PkgBlockHeader block = decode_block_header(header_bytes);
            if (block.stored_length > kMaxStoredLength || block.raw_length > kMaxRawLength)
                return fault.set("block %u at offset %llu declares %u stored and %u raw bytes "
                                 "(at most %u each)",
                                 ordinal, static_cast<unsigned long long>(offset),
                                 block.stored_length, block.raw_length, kMaxStoredLength);
            uint64_t data_at = offset + kBlockHeaderSize;
            if (!package.read_at(data_at, buffers.read, block.stored_length))
                return fault.set("block %u data at offset %llu (%u bytes) lies beyond the end of "
                                 "the package",
                                 ordinal, static_cast<unsigned long long>(data_at), block.stored_length);

            const uint8_t* content = buffers.read;
            size_t content_size = block.stored_length;
            if (block.is_compressed != 0) {
                size_t inflated = 0;
                InflateResult result = inflate_zlib(buffers.read, block.stored_length, buffers.block,
                                                    block.raw_length, inflated);
                if (result != InflateResult::ok)
                    return fault.set("block %u at offset %llu: %s", ordinal,
                                     static_cast<unsigned long long>(offset), describe(result));
                content = buffers.block;
                content_size = inflated;
            } else if (block.raw_length != block.stored_length) {
                return fault.set("stored block %u at offset %llu declares %u raw bytes but holds %u",
                                 ordinal, static_cast<unsigned long long>(offset), block.raw_length,
                                 block.stored_length);
            }

            OutputStatus written = output.write(content, content_size);
            if (!written.ok)
                return fault.set("%s", written.message);

            offset = data_at + block.stored_length;
            // Widened so that an index of 0xFFFFFFFF ends the file instead of wrapping to 0.
            if (static_cast<uint64_t>(block.block_index) + 1 >= record.block_count)
                return true;
        }
    }

    bool write_entry(const PkgEntryRecord& record, Fault& fault)
    {
        EntryPath path;
        if (const char* problem = check_entry_name(output_folder, {record.name, record.name_length}, path))
            return fault.set("unsafe name: %s", problem);
        OutputStatus begun = output.begin_file(path);
        if (!begun.ok)
            return fault.set("%s", begun.message);
        if (record.block_count != 0 && !write_blocks(record, fault)) {
            output.abandon_file();
            return false;
        }
        OutputStatus finished = output.finish_file();
        if (!finished.ok)
            return fault.set("%s", finished.message);
        return true;
    }
};

// The part of `base_name` before its last dot, cut in place; nullptr with `why` set when it
// cannot serve as the output folder's name.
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

}  // namespace

UnpackSummary unpack_package(char* base_name, PackageSource& package, WorkBuffers& buffers,
                             OutputTree& output, UnpackObserver& observer)
{
    UnpackSummary summary;
    char message[384];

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

    uint8_t header_bytes[kHeaderSize];
    // The version is checked before the rest of the header is needed.
    if (!package.read_at(0, header_bytes, kHeaderWord16Offset)) {
        observer.package_failed("the package is too short to hold a header");
        summary.outcome = UnpackOutcome::package_unreadable;
        return summary;
    }
    if (!is_accepted_version(decode_header(header_bytes).version)) {
        summary.outcome = UnpackOutcome::version_incorrect;
        return summary;
    }
    if (!package.read_at(kHeaderWord16Offset, header_bytes + kHeaderWord16Offset,
                         kHeaderSize - kHeaderWord16Offset)) {
        observer.package_failed("the package is too short to hold a header");
        summary.outcome = UnpackOutcome::package_unreadable;
        return summary;
    }
    PkgHeader header = decode_header(header_bytes);

    uint8_t table_bytes[kTableHeaderSize];
    if (!package.read_at(header.table_offset, table_bytes, sizeof table_bytes)) {
        std::snprintf(message, sizeof message,
                      "the file table at offset %u lies beyond the end of the package", header.table_offset);
        observer.package_failed(message);
        summary.outcome = UnpackOutcome::package_unreadable;
        return summary;
    }
    summary.file_count = decode_table_header(table_bytes).file_count;

    Walk walk{package, buffers, output, observer, folder};
    uint64_t entry_at = static_cast<uint64_t>(header.table_offset) + kTableHeaderSize;
    uint8_t record_room[kRecordRoom];
    bool any_failed = false;
    for (uint32_t number = 1; number <= summary.file_count && number != 0; ++number) {
        uint8_t length_bytes[kEntryLengthSize];
        if (!package.read_at(entry_at, length_bytes, sizeof length_bytes)) {
            std::snprintf(message, sizeof message,
                          "entry %u/%u: the file table ends at offset %llu, before this entry",
                          number, summary.file_count, static_cast<unsigned long long>(entry_at));
            observer.package_failed(message);
            summary.outcome = UnpackOutcome::walk_stopped;
            return summary;
        }
        uint32_t record_size = get_le32(length_bytes);
        if (record_size > kMaxCompressedRecord) {
            std::snprintf(message, sizeof message,
                          "entry %u/%u: the file table is damaged: the entry record at offset %llu "
                          "declares %u bytes (at most %u)",
                          number, summary.file_count, static_cast<unsigned long long>(entry_at),
                          record_size, kMaxCompressedRecord);
            observer.package_failed(message);
            summary.outcome = UnpackOutcome::walk_stopped;
            return summary;
        }
        if (!package.read_at(entry_at + kEntryLengthSize, buffers.read, record_size)) {
            std::snprintf(message, sizeof message,
                          "entry %u/%u: the entry record at offset %llu (%u bytes) lies beyond the end "
                          "of the package",
                          number, summary.file_count, static_cast<unsigned long long>(entry_at),
                          record_size);
            observer.package_failed(message);
            summary.outcome = UnpackOutcome::walk_stopped;
            return summary;
        }
        entry_at += kEntryLengthSize + record_size;

        size_t record_length = 0;
        InflateResult inflated = inflate_zlib(buffers.read, record_size, record_room, sizeof record_room,
                                              record_length);
        PkgEntryRecord record;
        RecordFault record_fault = inflated == InflateResult::ok
                                       ? decode_entry_record(record_room, record_length, record)
                                       : RecordFault::none;
        if (inflated != InflateResult::ok || record_fault != RecordFault::none) {
            const char* what = inflated != InflateResult::ok
                                   ? (inflated == InflateResult::bad_data
                                          ? "the entry record is damaged compressed data"
                                      : inflated == InflateResult::insufficient_space
                                          ? "the entry record inflates to more than 1308 bytes"
                                          : describe(inflated))
                                   : (record_fault == RecordFault::too_short
                                          ? "the entry record is too short"
                                          : "the entry name has no end within its 1040 bytes");
            observer.entry_failed(number, summary.file_count, nullptr, what);
            any_failed = true;
            continue;
        }

        observer.entry_started(number, summary.file_count, record.name);
        Fault fault;
        if (walk.write_entry(record, fault)) {
            ++summary.files_written;
        } else {
            observer.entry_failed(number, summary.file_count, record.name, fault.text);
            any_failed = true;
        }
    }
    summary.outcome = any_failed ? UnpackOutcome::entries_failed : UnpackOutcome::completed;
    return summary;
}

}  // namespace vondrel
