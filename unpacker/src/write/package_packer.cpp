// The packer: sources read in order on this thread, blocks compressed by the block compressor,
// everything written through one buffer so that small files do not cost a write each.
#include "write/package_packer.h"

#include <cstring>
#include <memory>

#include "deflate/deflater.h"
#include "host/package_output.h"
#include "host/source_files.h"
#include "write/block_compressor.h"

namespace vondrel {

namespace {

// Offsets in a package are 32 bits: a file's first block and the table must start below 4 GiB.
constexpr uint64_t kMaxOffset = 0xFFFFFFFFu;

// Collects what is written at the end of the package into large writes.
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
        return true;
    }

private:
    static constexpr size_t kBufferSize = 1u << 20;
    PackageOutput& output_;
    std::unique_ptr<uint8_t[]> buffer_;
    uint64_t flushed_ = kHeaderSize;  // the header is written last, when the table's place is known
    size_t held_ = 0;
};

struct EntryPlace {
    uint32_t block_count = 0;
    uint64_t data_offset = 0;
    bool has_blocks = false;
};

class Packer {
public:
    Packer(const std::vector<PackSource>& sources, const PackSettings& settings, PackageOutput& output,
           PackObserver& observer)
        : sources_(sources), settings_(settings), output_(output), observer_(observer), stream_(output),
          compressor_(settings.workers, settings.block_size, settings.level), places_(sources.size())
    {
    }

    PackSummary run()
    {
        uint32_t count = static_cast<uint32_t>(sources_.size());
        for (uint32_t i = 0; i < count; ++i)
            if (!read_source(i, count))
                return summary_;
        while (!compressor_.empty())
            if (!write_block(compressor_.take_oldest()))
                return summary_;
        if (!write_table_and_header())
            return summary_;
        summary_.files = count;
        summary_.written = true;
        return summary_;
    }

private:
    bool read_source(uint32_t i, uint32_t count)
    {
        const PackSource& source = sources_[i];
        observer_.entry_started(i + 1, count, source);
        SourceFile file;
        std::string why;
        if (!file.open(source.path, why)) {
            return source_failed(i + 1, count, source, "cannot be opened: " + why);
        }
        for (uint32_t index = 0;; ++index) {
            if (compressor_.full() && !write_block(compressor_.take_oldest()))
                return false;
            PackBlock& block = compressor_.next();
            if (!file.read(block.raw.get(), settings_.block_size, block.raw_size, why)) {
                return source_failed(i + 1, count, source, "cannot be read: " + why);
            }
            if (block.raw_size == 0)
                return true;
            if (index == UINT32_MAX) {
                return source_failed(i + 1, count, source, "too large for one entry");
            }
            block.entry = i;
            block.index = index;
            block.store_only = source.store_only;
            places_[i].block_count = index + 1;
            summary_.content_bytes += block.raw_size;
            compressor_.give();
            if (block.raw_size < settings_.block_size)
                return true;
        }
    }

    bool write_block(const PackBlock& block)
    {
        EntryPlace& place = places_[block.entry];
        uint64_t at = stream_.position();
        if (block.index == 0) {
            if (at > kMaxOffset)
                return too_large();
            place.data_offset = at;
            place.has_blocks = true;
        }
        PkgBlockHeader header;
        header.block_index = block.index;
        header.raw_length = static_cast<uint32_t>(block.raw_size);
        header.stored_length = static_cast<uint32_t>(block.stored_size);
        header.is_compressed = block.compressed ? 1 : 0;
        uint8_t header_bytes[kBlockHeaderSize];
        encode_block_header(header, settings_.fields.block_word12, header_bytes);
        ++summary_.blocks;
        if (block.compressed)
            ++summary_.compressed_blocks;
        return append(header_bytes, sizeof header_bytes) && append(block.stored(), block.stored_size);
    }

    bool write_table_and_header()
    {
        uint64_t table_at = stream_.position();
        if (table_at > kMaxOffset)
            return too_large();
        // A file without blocks points where its blocks would have begun: the next file's first
        // block, or the table.
        uint64_t next_data = table_at;
        for (size_t i = places_.size(); i-- > 0;) {
            if (!places_[i].has_blocks)
                places_[i].data_offset = next_data;
            next_data = places_[i].data_offset;
        }

        uint8_t table_header[kTableHeaderSize];
        encode_table_header(settings_.fields, static_cast<uint32_t>(sources_.size()), table_header);
        if (!append(table_header, sizeof table_header))
            return false;
        uint8_t record[kRecordRoom];
        // A record's zlib stream is never much larger than the record.
        uint8_t compressed[kRecordRoom + 256];
        for (size_t i = 0; i < sources_.size(); ++i) {
            size_t size = encode_entry_record(sources_[i].name, places_[i].block_count,
                                              static_cast<uint32_t>(places_[i].data_offset), settings_.fields, record);
            size_t produced = 0;
            if (deflate_zlib(record, size, compressed, sizeof compressed, settings_.level, produced) !=
                DeflateResult::ok) {
                observer_.package_failed("an entry record cannot be compressed (out of memory)");
                return false;
            }
            uint8_t length[kEntryLengthSize];
            encode_entry_length(static_cast<uint32_t>(produced), length);
            if (!append(length, sizeof length) || !append(compressed, produced))
                return false;
        }
        std::string why;
        if (!stream_.flush(why))
            return write_failed(why);
        uint8_t header[kHeaderSize];
        encode_header(settings_.fields, static_cast<uint32_t>(table_at), header);
        if (!output_.write_at(0, header, sizeof header, why))
            return write_failed(why);
        summary_.package_bytes = stream_.position();
        return true;
    }

    bool append(const uint8_t* data, size_t size)
    {
        std::string why;
        return stream_.append(data, size, why) || write_failed(why);
    }

    bool source_failed(uint32_t number, uint32_t count, const PackSource& source, const std::string& what)
    {
        summary_.files_failed = true;
        observer_.entry_failed(number, count, source, what);
        return false;
    }

    bool write_failed(const std::string& why)
    {
        observer_.package_failed(why);
        return false;
    }

    bool too_large()
    {
        observer_.package_failed("the package would pass 4 GiB, beyond what its 32-bit offsets can reach");
        return false;
    }

    const std::vector<PackSource>& sources_;
    const PackSettings& settings_;
    PackageOutput& output_;
    PackObserver& observer_;
    PackageStream stream_;
    BlockCompressor compressor_;
    std::vector<EntryPlace> places_;
    PackSummary summary_;
};

}  // namespace

PackSummary pack_package(const std::vector<PackSource>& sources, const PackSettings& settings,
                         PackageOutput& output, PackObserver& observer)
{
    return Packer(sources, settings, output, observer).run();
}

}  // namespace vondrel
