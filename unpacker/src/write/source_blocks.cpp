// Reading the files into blocks: a file that cannot be read is taken back out of the package,
// and at level 0 a file that would carry the package past 4 GiB is refused before it is read.
#include "write/source_blocks.h"

#include "host/source_files.h"
#include "write/block_compressor.h"

namespace vondrel {

uint32_t EntryPlace::block_count() const { return static_cast<uint32_t>((size + kMaxRawLength - 1) / kMaxRawLength); }

void place_files_without_blocks(std::vector<EntryPlace>& places, uint32_t table_at)
{
    uint32_t next_data = table_at;
    for (size_t i = places.size(); i-- > 0;) {
        if (places[i].skipped)
            continue;
        if (!places[i].has_blocks)
            places[i].data_offset = next_data;
        next_data = places[i].data_offset;
    }
}

bool report_too_large(PackObserver& observer, const std::string& where)
{
    observer.package_failed("the package would pass 4 GiB " + where + ", beyond what its 32-bit offsets can reach");
    return false;
}

namespace {

// The most blocks the sources can give, as listed: each file's whole blocks and one part-block.
uint64_t most_blocks(const SourceTable& sources)
{
    return sources.listed_bytes() / kMaxRawLength + sources.size();
}

class BlockWriter {
public:
    BlockWriter(const SourceTable& sources, const PackSettings& settings, PackageStream& stream,
                PackObserver& observer, std::vector<EntryPlace>& places, PackSummary& summary)
        : sources_(sources), settings_(settings), stream_(stream), observer_(observer), places_(places),
          summary_(summary), compressor_(settings.workers, kMaxRawLength, settings.level, settings.rules.block_word12,
                      most_blocks(sources)),
          given_end_(stream.position())
    {
        places_.assign(sources.size(), EntryPlace{});
    }

    bool run()
    {
        uint32_t count = static_cast<uint32_t>(sources_.size());
        for (uint32_t i = 0; i < count; ++i)
            if (!read_source(i, count))
                return false;
        return drain();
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
                return finished(file, i, count);
            block.entry = i;
            block.index = index;
            places_[i].size += block.raw_size;
            given_end_ += kBlockHeaderSize + block.raw_size;
            observer_.content_read(block.raw_size);
            compressor_.give();
            if (block.raw_size < kMaxRawLength)
                return finished(file, i, count);
        }
    }

    // The end of file `i`: left out when it moved while it was read, as one removed meanwhile is.
    bool finished(const SourceFile& file, uint32_t i, uint32_t count)
    {
        if (places_[i].size == file.size() && !file.changed_since_opened())
            return true;
        return take_back(i) && skip(i, count, "changed while it was read");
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

    bool append(const uint8_t* data, size_t size)
    {
        std::string why;
        if (stream_.append(data, size, why))
            return true;
        observer_.package_failed("cannot be written: " + why);
        return false;
    }

    bool too_large(uint32_t entry)
    {
        return report_too_large(observer_, "at \"" + std::string(sources_.listed(entry)) + "\"");
    }

    const SourceTable& sources_;
    const PackSettings& settings_;
    PackageStream& stream_;
    PackObserver& observer_;
    std::vector<EntryPlace>& places_;
    PackSummary& summary_;
    BlockCompressor compressor_;
    // Where the package ends once every block given to the compressor is written: exactly at
    // level 0, where blocks are stored as they are; at most elsewhere.
    uint64_t given_end_;
};

}  // namespace

bool write_source_blocks(const SourceTable& sources, const PackSettings& settings, PackageStream& stream,
                         PackObserver& observer, std::vector<EntryPlace>& places, PackSummary& summary)
{
    return BlockWriter(sources, settings, stream, observer, places, summary).run();
}

}  // namespace vondrel
