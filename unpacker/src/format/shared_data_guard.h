// Entries that share their data. A package's table may point two entries at the same blocks: a
// packer may store identical content once, but a hostile package points hundreds of entries at
// one run of blocks that inflates a thousandfold, so that a package of a megabyte makes x write
// (and t inflate) a terabyte. The guard finds an entry whose blocks overlap an earlier entry's,
// and keeps the content the walk may produce within what a package without shared data can hold.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "format/package_format.h"

namespace vondrel {

// A compressed block cannot inflate to more than this many bytes per stored byte: deflate's
// longest match is 258 bytes, and the shortest code for it, a 1-bit length code and a 1-bit
// distance code, takes 2 bits, so 258 * 8 / 2 = 1032 (a zlib stream's header and checksum only
// lower that). A stored block gives one byte per stored byte. So the content of all blocks that
// lie apart from one another is at most 1032 times their stored bytes, which are fewer than the
// package's bytes: past 1032 times the package's size, blocks are being read more than once.
constexpr uint64_t kMostContentPerStoredByte = 1032;

// A block's header takes 20 of the package's bytes, which could have held compressed data
// instead: each block read counts as the content those bytes could give. Without it, blocks that
// hold nothing (or next to nothing) count nothing, and entries pointed many times at a long run of
// them make the walk read block headers for a time that grows with the square of the package's
// size, while the content stays under the bound. With it, a package without shared data still
// never reaches the bound, since its blocks' headers and data lie apart.
constexpr uint64_t kContentPerBlockHeader = kBlockHeaderSize * kMostContentPerStoredByte;

// Where an earlier entry's data lies, and how to find its name again.
struct DataSpanOwner {
    uint32_t entry = 0;        // its number, counting from 1
    uint64_t record_at = 0;    // where its record is stored, to read its name again
};

class SharedDataGuard {
public:
    // `package_size` bytes in the package; `bounded` false lifts the bound on the content (a
    // package the user trusts).
    SharedDataGuard(uint64_t package_size, bool bounded);

    // Counts a block's most possible content against the bound: false once the content of the
    // blocks counted so far would pass it. A compressed block counts at most 1032 bytes for
    // each stored byte, however much it declares, and every block kContentPerBlockHeader more
    // for its header, so a package without shared data never reaches the bound.
    bool take_block(uint32_t raw_length, uint32_t stored_length, bool compressed);
    uint64_t bound() const { return bound_; }

    // Records that `owner`'s blocks lie in [begin, end) of the package. When they overlap the
    // blocks of an entry recorded before, that entry is returned (one of them, when it overlaps
    // several), and this one's span is not kept: the earlier one covers the bytes they share. So
    // each entry that shares its data is found once, naming an entry it shares with.
    // (An entry's data_offset is a 32-bit word; its blocks may run past 4 GiB.)
    std::optional<DataSpanOwner> record_span(const DataSpanOwner& owner, uint32_t begin, uint64_t end);

private:
    // 24 bytes: a package of 100,000 entries keeps 2.4 MB of them.
    struct Span {
        uint64_t end = 0;
        uint64_t record_at = 0;
        uint32_t begin = 0;
        uint32_t entry = 0;

        DataSpanOwner owner() const { return {entry, record_at}; }
    };
    std::optional<DataSpanOwner> overlap_in_order(uint64_t begin, uint64_t end) const;
    std::optional<DataSpanOwner> overlap_out_of_order(uint64_t begin, uint64_t end) const;

    uint64_t bound_;
    uint64_t counted_ = 0;
    // Spans that do not overlap. Packers lay entries out in table order, so nearly every span
    // comes after the ones before and is appended, sorted, to a compact list; the rest go to a
    // map, so that a table in any other order costs a lookup each, not a move of the list.
    std::vector<Span> in_order_;
    std::map<uint32_t, Span> out_of_order_;  // by begin
};

}  // namespace vondrel
