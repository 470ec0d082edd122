// unpack_package: recreates every file of a package under a folder named after it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "output_tree.h"
#include "package_format.h"
#include "package_source.h"

namespace vondrel {

// The two working buffers, reserved once for the whole run and reused for every entry and block.
struct WorkBuffers {
    uint8_t read[kWorkBufferSize];   // compressed records, block headers' data, stored data
    uint8_t block[kWorkBufferSize];  // each block's inflated content

    static std::unique_ptr<WorkBuffers> reserve() { return std::make_unique<WorkBuffers>(); }
};

// Where the walk reports as it goes; the program prints, the walk does not.
class UnpackObserver {
public:
    virtual ~UnpackObserver() = default;
    // An entry record was read; its file is about to be written.
    virtual void entry_started(uint32_t number, uint32_t count, const char* name) = 0;
    // An entry was refused; `name` is nullptr when its record could not be read.
    virtual void entry_failed(uint32_t number, uint32_t count, const char* name, const char* what) = 0;
    // The package itself cannot be walked any further.
    virtual void package_failed(const char* what) = 0;
};

enum class UnpackOutcome {
    completed,          // every entry was written
    entries_failed,     // the walk ended, but some entries were refused
    package_unreadable, // the header or the file table's header cannot be read
    walk_stopped,       // the file table could not be read past one of its entries
    version_incorrect,  // the package version is not one we read
    no_output_folder,   // the package name gives no usable output folder name
    output_unusable,    // the output folder cannot be created or opened
};

struct UnpackSummary {
    UnpackOutcome outcome = UnpackOutcome::completed;
    uint32_t file_count = 0;
    uint32_t files_written = 0;
};

// Cuts the extension off `base_name` in place (the output folder's name), creates that folder
// in the working directory and writes every entry of `package` under it. With more than one
// worker, blocks are inflated and written on that many threads; what is printed and written
// stays the same.
UnpackSummary unpack_package(char* base_name, PackageSource& package, WorkBuffers& buffers,
                             OutputTree& output, UnpackObserver& observer, unsigned workers = 1);

}  // namespace vondrel
