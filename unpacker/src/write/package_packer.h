// Writes a new package from its sources: every file's blocks in order, then the file table, then
// the header that points at it. The package's bytes depend only on the sources and the settings,
// never on the number of threads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "format/package_encoding.h"
#include "write/source_list.h"

namespace vondrel {

class PackageOutput;

struct PackSettings {
    int level = 6;                         // deflate level; 0 stores every block
    unsigned workers = 1;                  // threads that compress
    size_t block_size = kMaxRawLength;     // content bytes per block, at most kMaxRawLength
    PkgFillerFields fields;                // what the fields the reader passes over hold
};

struct PackSummary {
    bool written = false;        // every source was read and the package is complete (not yet named)
    bool files_failed = false;   // not written because a source could not be read
    uint32_t files = 0;
    uint64_t content_bytes = 0;
    uint64_t package_bytes = 0;
    uint32_t compressed_blocks = 0;
    uint32_t blocks = 0;
};

// Where the packer reports as it goes; the program prints, the packer does not.
class PackObserver {
public:
    virtual ~PackObserver() = default;
    virtual void entry_started(uint32_t number, uint32_t count, const PackSource& source) = 0;
    // A source could not be read; the package is given up.
    virtual void entry_failed(uint32_t number, uint32_t count, const PackSource& source, const std::string& what) = 0;
    // The package itself could not be written.
    virtual void package_failed(const std::string& what) = 0;
};

// Writes the package into `output` (which the caller commits when `written`).
PackSummary pack_package(const std::vector<PackSource>& sources, const PackSettings& settings,
                         PackageOutput& output, PackObserver& observer);

}  // namespace vondrel
