// The blocks of a package's files, read in order on this thread, compressed by the block
// compressor and appended in the order given. Shared by the writer of new packages and the one
// that adds to an existing package.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "write/package_packer.h"
#include "write/package_stream.h"
#include "write/source_table.h"

namespace vondrel {

// Where one file's blocks went, kept for every file until the table is written, so kept small.
// Every block of a file but its last is full, so the number of blocks follows from the size.
struct EntryPlace {
    uint64_t size = 0;
    uint32_t data_offset = 0;  // never past the last offset a package may hold, checked as it is set
    bool has_blocks = false;
    bool skipped = false;

    uint32_t block_count() const;
};

// Gives a file without blocks the offset where its blocks would have begun: the next file's
// first block, or `table_at` after the last.
void place_files_without_blocks(std::vector<EntryPlace>& places, uint32_t table_at);

// Writes the blocks of every source through `stream`. A source that cannot be read is reported
// and marked skipped; false when the package itself cannot go on (reported too).
bool write_source_blocks(const SourceTable& sources, const PackSettings& settings, PackageStream& stream,
                         PackObserver& observer, std::vector<EntryPlace>& places, PackSummary& summary);

// Reports that the package would pass what 32-bit offsets reach, `where` ("at ...").
bool report_too_large(PackObserver& observer, const std::string& where);

}  // namespace vondrel
