// The packer: sources read in order on this thread, blocks compressed by the block compressor
// and written in the order given, everything through one buffer so that small files do not cost
// a write each.
#include "write/package_packer.h"

#include <cstring>
#include <memory>

#include "deflate/deflater.h"
#include "host/package_output.h"
#include "host/source_files.h"
#include "write/block_compressor.h"

namespace vondrel {

namespace {

// Collects what is written into large writes. The header is written last, once the table's
// place is known; a file taken back out of the package moves the end back.
class PackageStream {
public:
    explicit PackageStream(PackageOutput& output) : output_(output), buffer_(new uint8_t[kBufferSize]) {}

    uint64_t position() const { return flushed_ + held_; }

    bool append(const uint8_t* data, size_t size, std::string& why)
    {
        while (size > 0) {
            if (held_ == kBufferSize && !flush(why))
                return false;
            size_t part = size < kBufferSize - held_ ? size : kBufferSize - held_;
            std::memcpy(buffer_.get() + held_, data, part);
            held_ += part;
            data += part;
            size -= part;
        }
        return true;
    }

    bool flush(std::string& why)
    {
        if (held_ != 0 && !output_.write_at(flushed_, buffer_.get(), held_, why))
            return false;
        flushed_ += held_;
        held_ = 0;
        if (flushed_ > furthest_)
            furthest_ = flushed_;
        return true;
    }

    void move_back(uint64_t to)
    {
        if (to >= flushed_) {
            held_ = static_cast<size_t>(to - flushed_);
        } else {
            flushed_ = to;
            held_ = 0;
        }
    }

    // After the last flush: cuts off whatever a file taken back out left beyond the end.
    bool finish(std::string& why) { return furthest_ <= flushed_ || output_.set_size(flushed_, why); }

private:
    static constexpr size_t kBufferSize = 1u << 20;
    PackageOutput& output_;
    std::unique_ptr<uint8_t[]> buffer_;
    uint64_t flushed_ = kHeaderSize;
    uint64_t furthest_ = kHeaderSize;
    size_t held_ = 0;
};

// Kept for every entry until the table is written, so kept small. Every block of a file but its
// last is full, so the number of blocks follows from the size.
struct EntryPlace {
    uint64_t size = 0;
    uint32_t data_offset = 0;  // never past the last offset a package may hold, checked as it is set
    bool has_blocks = false;
    bool skipped = false;

    uint32_t block_count() const { return static_cast<uint32_t>((size + kMaxRawLength - 1) / kMaxRawLength); }
};

class Packer {
public:
    Packer(const SourceTable& sources, const PackSettings& settings, PackageOutput& output,
           PackObserver& observer)
        : sources_(sources), settings_(settings), output_(output), observer_(observer), stream_(output),
          compressor_(settings.workers, kMaxRawLength, settings.level, settings.rules.block_word12),
          places_(sources.size())
    {
    }

    PackSummary run()
    {
        uint32_t count = static_cast<uint32_t>(sources_.size());
        for (uint32_t i = 0; i < count; ++i)
            if (!read_source(i, count))
                return summary_;
        if (!drain() || !write_table_and_header())
            return summary_;
        summary_.written = true;
        return summary_;
    }

private:
    bool drain()
    {
        while (!compressor_.empty())
            if (!write_block(compressor_.take_oldest()))
                return false;
        return true;
    }

    // False when the package cannot go on; a source that cannot be read is only skipped.
    bool read_source(uint32_t i, uint32_t count)
    {
        observer_.entry_started(i + 1, count, sources_.listed(i));
        SourceFile file;
        std::string why;
        if (!file.open(sources_.path(i), why))
            return skip(i, count, "cannot be opened: " + why);
        if (settings_.level == 0 && passes_limit_unread(file.size()))
            return too_large(i);
        for (uint32_t index = 0;; ++index) {
            if (compressor_.full() && !write_block(compressor_.take_oldest()))
                return false;
            PackBlock& block = compressor_.next();
            if (!file.read(block.raw.get(), kMaxRawLength, block.raw_size, why))
                return take_back(i) && skip(i, count, "cannot be read: " + why);
            if (block.raw_size == 0)
                return true;
            block.entry = i;
            block.index = index;
            places_[i].size += block.raw_size;
            given_end_ += kBlockHeaderSize + block.raw_size;
            observer_.content_read(block.raw_size);
            compressor_.give();
            if (block.raw_size < kMaxRawLength)
                return true;
        }
    }

    // Takes the blocks of entry `i`, the last one given, back out of the package.
    bool take_back(uint32_t i)
    {
        if (!drain())
            return false;
        if (places_[i].has_blocks)
            stream_.move_back(places_[i].data_offset);
        given_end_ = stream_.position();
        return true;
    }

    // At level 0 every block is stored as it is, so where a file's blocks will end is known
    // before the file is read: one that would carry the package past the limit is refused before
    // any of it is read, where the check of each block written would refuse it (the same bytes:
    // the blocks still in flight, then a header and the content for each of the file's blocks).
    bool passes_limit_unread(uint64_t file_size) const
    {
        if (file_size == 0)
            return false;  // no blocks, nothing written
        if (file_size > settings_.last_offset)
            return true;
        uint64_t blocks = (file_size + kMaxRawLength - 1) / kMaxRawLength;
        return given_end_ + blocks * kBlockHeaderSize + file_size - 1 > settings_.last_offset;
    }

    bool skip(uint32_t i, uint32_t count, const std::string& what)
    {
        places_[i] = EntryPlace{};
        places_[i].skipped = true;
        ++summary_.files_skipped;
        observer_.entry_skipped(i + 1, count, sources_.path(i), what);
        return true;
    }

    bool write_block(const PackBlock& block)
    {
        if (stream_.position() + kBlockHeaderSize + block.stored_size - 1 > settings_.last_offset)
            return too_large(block.entry);
        EntryPlace& place = places_[block.entry];
        if (block.index == 0) {
            place.data_offset = static_cast<uint32_t>(stream_.position());
            place.has_blocks = true;
        }
        PkgBlockHeader header;
        header.block_index = block.index;
        header.raw_length = static_cast<uint32_t>(block.raw_size);
        header.stored_length = static_cast<uint32_t>(block.stored_size);
        header.is_compressed = block.compressed ? 1 : 0;
        uint8_t header_bytes[kBlockHeaderSize];
        encode_block_header(header, block_word(block), header_bytes);
        return append(header_bytes, sizeof header_bytes) && append(block.stored(), block.stored_size);
    }

    uint32_t block_word(const PackBlock& block) const
    {
        if (settings_.rules.block_word12 != FieldRule::fixed)
            return block.word12;
        if (block.entry < settings_.block_words.size() && block.index < settings_.block_words[block.entry].size())
            return settings_.block_words[block.entry][block.index];
        return settings_.fields.block_word12;
    }

    const RecordTail& tail_of(size_t i) const
    {
        if (i < settings_.entry_tails.size() && settings_.entry_tails[i])
            return *settings_.entry_tails[i];
        return settings_.record_tail;
    }

    // The table header goes in last, over a placeholder: a word of it may hold the table's
    // length, known only once the records are written.
    bool write_table_and_header()
    {
        uint64_t table_at = stream_.position();
        // The table would start past the limit: empty files could not point at it.
        if (table_at > settings_.last_offset)
            return too_large("at the file table");
        // A file without blocks points where its blocks would have begun: the next file's first
        // block, or the table.
        uint32_t next_data = static_cast<uint32_t>(table_at);
        for (size_t i = places_.size(); i-- > 0;) {
            if (places_[i].skipped)
                continue;
            if (!places_[i].has_blocks)
                places_[i].data_offset = next_data;
            next_data = places_[i].data_offset;
        }

        uint8_t table_header[kTableHeaderSize] = {};
        if (!append(table_header, sizeof table_header))
            return false;
        uint8_t record[kRecordRoom];
        // A record's zlib stream is never much larger than the record.
        uint8_t compressed[kRecordRoom + 256];
        Deflater deflater(settings_.level);
        for (size_t i = 0; i < sources_.size(); ++i) {
            if (places_[i].skipped)
                continue;
            const RecordTail& tail = tail_of(i);
            size_t size = encode_entry_record(sources_.stored(i), places_[i].block_count(), places_[i].data_offset,
                                              tail.data(), tail.size(), record);
            size_t produced = 0;
            if (deflater.deflate(record, size, compressed, sizeof compressed, produced) != DeflateResult::ok) {
                observer_.package_failed("an entry record cannot be compressed (out of memory)");
                return false;
            }
            uint8_t length[kEntryLengthSize];
            encode_entry_length(static_cast<uint32_t>(produced), length);
            if (!append(length, sizeof length) || !append(compressed, produced))
                return false;
            ++summary_.files;
            summary_.content_bytes += places_[i].size;
        }
        uint64_t table_end = stream_.position();
        if (table_end - 1 > settings_.last_offset)
            return too_large("at the file table");

        PackageFacts facts{summary_.files, table_end - table_at, table_end, table_at, summary_.content_bytes};
        PkgFillerFields fields = settings_.fields;
        fields.header_word16 = package_word_by(settings_.rules.header_word16, facts, fields.header_word16);
        fields.table_word0 = package_word_by(settings_.rules.table_word0, facts, fields.table_word0);
        fields.table_word8 = package_word_by(settings_.rules.table_word8, facts, fields.table_word8);
        encode_table_header(fields, summary_.files, table_header);
        uint8_t header[kHeaderSize];
        encode_header(fields, static_cast<uint32_t>(table_at), header);
        std::string why;
        if (!stream_.flush(why) || !stream_.finish(why) ||
            !output_.write_at(table_at, table_header, sizeof table_header, why) ||
            !output_.write_at(0, header, sizeof header, why))
            return write_failed(why);
        summary_.package_bytes = table_end;
        return true;
    }

    bool append(const uint8_t* data, size_t size)
    {
        std::string why;
        return stream_.append(data, size, why) || write_failed(why);
    }

    bool write_failed(const std::string& why)
    {
        observer_.package_failed("cannot be written: " + why);
        return false;
    }

    bool too_large(uint32_t entry) { return too_large("at \"" + std::string(sources_.listed(entry)) + "\""); }

    bool too_large(const std::string& where)
    {
        observer_.package_failed("the package would pass 4 GiB " + where +
                                 ", beyond what its 32-bit offsets can reach");
        return false;
    }

    const SourceTable& sources_;
    const PackSettings& settings_;
    PackageOutput& output_;
    PackObserver& observer_;
    PackageStream stream_;
    BlockCompressor compressor_;
    std::vector<EntryPlace> places_;
    // Where the package ends once every block given to the compressor is written: exactly at
    // level 0, where blocks are stored as they are; at most elsewhere.
    uint64_t given_end_ = kHeaderSize;
    PackSummary summary_;
};

}  // namespace

PackSummary pack_package(const SourceTable& sources, const PackSettings& settings,
                         PackageOutput& output, PackObserver& observer)
{
    return Packer(sources, settings, output, observer).run();
}

}  // namespace vondrel
