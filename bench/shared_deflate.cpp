// Deflating a file once into package blocks and a zip member.
#include "shared_deflate.h"

#include <stdexcept>
#include <zlib.h>

namespace bench {

namespace {

class RawDeflater {
public:
    explicit RawDeflater(int level)
    {
        // Window bits of -15 select raw deflate with a 32 KiB window and no zlib header or
        // trailer, because the header and Adler-32 are added by hand for each package block and
        // left out of the zip member. Memory level 8 is zlib's default.
        if (deflateInit2(&stream_, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
            throw std::runtime_error("deflateInit2 failed");
    }
    ~RawDeflater() { deflateEnd(&stream_); }
    RawDeflater(const RawDeflater&) = delete;
    RawDeflater& operator=(const RawDeflater&) = delete;

    // The piece as non-final deflate blocks ending on a byte boundary, with no back-reference
    // before its own start.
    std::vector<uint8_t> run_of(const uint8_t* piece, size_t size)
    {
        // Resetting before each piece clears the dictionary. That is why a run never refers back
        // into an earlier piece, and why a run can stand alone in a package block and still be
        // concatenated into the zip member.
        deflateReset(&stream_);
        // The buffer is deflateBound plus 16 spare bytes, which leaves room for the empty stored
        // block that the sync flush appends. One deflate call can then take the whole piece.
        std::vector<uint8_t> run(deflateBound(&stream_, static_cast<uLong>(size)) + 16);
        stream_.next_in = const_cast<uint8_t*>(piece);
        stream_.avail_in = static_cast<uInt>(size);
        stream_.next_out = run.data();
        stream_.avail_out = static_cast<uInt>(run.size());
        // A single Z_SYNC_FLUSH call must consume all input. Input still left in avail_in means
        // the output buffer ran out, and that is treated as failure, like any return other than
        // Z_OK.
        if (deflate(&stream_, Z_SYNC_FLUSH) != Z_OK || stream_.avail_in != 0)
            throw std::runtime_error("deflate of a piece failed");
        // Trims the buffer to the bytes deflate actually wrote.
        run.resize(run.size() - stream_.avail_out);
        return run;
    }

private:
    z_stream stream_{};
};

// An empty final block with fixed codes: ends a deflate stream after non-final blocks.
constexpr uint8_t kEmptyFinalBlock[] = {0x03, 0x00};
// zlib header: deflate with a 32 KiB window, default level, no dictionary.
constexpr uint8_t kZlibHeader[] = {0x78, 0x9C};

}  // namespace

SharedDeflate deflate_shared(const std::vector<uint8_t>& content, int level)
{
    RawDeflater deflater(level);
    SharedDeflate file;
    file.crc = static_cast<uint32_t>(crc32(0, content.data(), static_cast<uInt>(content.size())));
    std::vector<uint8_t> runs;
    bool any_shrank = false;
    // Content is cut into kPieceSize pieces, the last one shorter. For example, 2.5 MiB gives
    // pieces of 1 MiB, 1 MiB and 0.5 MiB. Empty content gives no blocks and a stored, empty zip
    // member.
    for (size_t at = 0; at < content.size(); at += kPieceSize) {
        size_t size = std::min(kPieceSize, content.size() - at);
        const uint8_t* piece = content.data() + at;
        std::vector<uint8_t> run = deflater.run_of(piece, size);
        // Every piece's run goes into the zip data, including pieces that the package stores
        // uncompressed.
        runs.insert(runs.end(), run.begin(), run.end());

        pkgwriter::Block block;
        block.raw_length = static_cast<uint32_t>(size);
        block.data.assign(kZlibHeader, kZlibHeader + sizeof kZlibHeader);
        block.data.insert(block.data.end(), run.begin(), run.end());
        block.data.insert(block.data.end(), kEmptyFinalBlock, kEmptyFinalBlock + sizeof kEmptyFinalBlock);
        uint32_t check = static_cast<uint32_t>(adler32(1, piece, static_cast<uInt>(size)));
        // The Adler-32 trailer is written most significant byte first, as zlib requires.
        for (int shift = 24; shift >= 0; shift -= 8)
            block.data.push_back(static_cast<uint8_t>(check >> shift));
        // A block stays compressed only when the whole zlib stream is strictly smaller than the
        // raw piece. For example, a 1 MiB piece that wraps to 1,048,600 bytes is stored.
        if (block.data.size() < size) {
            block.stored_length = static_cast<uint32_t>(block.data.size());
            block.is_compressed = 1;
            any_shrank = true;
            file.blocks.push_back(std::move(block));
        } else {
            file.blocks.push_back(pkgwriter::Block::stored(
                std::vector<uint8_t>(piece, piece + size)));
        }
    }
    // A single shrinking piece is enough to make the zip member deflated. It then carries every
    // run, even those of pieces the package stores.
    if (any_shrank) {
        file.zip_method = 8;
        file.zip_data = std::move(runs);
        // The runs end on byte boundaries, so one empty final block after the last run closes the
        // whole concatenated stream.
        file.zip_data.insert(file.zip_data.end(), kEmptyFinalBlock, kEmptyFinalBlock + sizeof kEmptyFinalBlock);
    } else {
        file.zip_method = 0;
        file.zip_data = content;
    }
    return file;
}

}  // namespace bench
