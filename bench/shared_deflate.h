// One file's content deflated once for both archives the benchmark compares: the package's
// 1 MiB blocks and the zip member carry the very same deflate data.
//
// Each 1 MiB piece is deflated on its own (fresh dictionary) and ended with a sync flush, so it
// is a byte-aligned run of non-final deflate blocks. A package block wraps one such run as a
// zlib stream (header, run, empty final block, Adler-32); the zip member is all runs of the
// file back to back with one empty final block after them. Pieces that do not shrink are
// stored, as a packer would: plain stored blocks in the package, and a stored member in the
// zip when no piece of the file shrinks.
#pragma once

#include <cstdint>
#include <vector>

#include "package_writer.h"

namespace bench {

constexpr size_t kPieceSize = 1u << 20;

struct SharedDeflate {
    std::vector<pkgwriter::Block> blocks;  // as the package holds them
    std::vector<uint8_t> zip_data;         // the zip member's data
    uint16_t zip_method = 0;               // 0 stored, 8 deflated
    uint32_t crc = 0;                      // CRC-32 of the content
};

SharedDeflate deflate_shared(const std::vector<uint8_t>& content, int level);

}  // namespace bench
