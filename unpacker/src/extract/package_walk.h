// The walk over a package that every command shares, and unpack_package, the -d form of it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "extract/entry_report.h"
#include "extract/entry_sink.h"
#include "output/output_tree.h"
#include "format/package_format.h"
#include "format/read_ahead_window.h"
#include "format/package_source.h"
#include "names/entry_name.h"

namespace vondrel {

class EntrySelection;
class NameCodePage;

// The two working buffers, reserved once for the whole run and reused for every entry and block.
struct WorkBuffers {
    uint8_t read[kWorkBufferSize];   // compressed records, block headers' data, stored data
    uint8_t block[kWorkBufferSize];  // each block's inflated content; with workers, one more of theirs

    static std::unique_ptr<WorkBuffers> reserve() { return std::make_unique<WorkBuffers>(); }
};

struct WalkSettings {
    // The output folder as it will be named, for the limit on output paths.
    std::string_view output_folder;
    // Entries the walk takes; every entry when nullptr.
    EntrySelection* selection = nullptr;
    // The entries taken by number (counting from 1, sorted) instead of by name, when not nullptr:
    // a caller that picked entries themselves, whose names may hold wildcards or name a folder too.
    const std::vector<uint32_t>* numbers = nullptr;
    // The code page of the stored names; the bytes are used as they are when nullptr.
    const NameCodePage* code_page = nullptr;
    // Threads that inflate and write, when the sink takes several files at once; with more than
    // one, what is reported and written is still exactly what one thread does, in the same order.
    unsigned workers = 1;
    // False for a listing: sizes and counts come from the block headers, the data is neither read
    // nor inflated, and since nothing is written, names are not checked.
    bool reads_block_data = true;
    // Whether the walk stops once the content inflated passes what a package without shared data
    // can hold (1032 times its size; see SharedDataGuard). Only a walk that reads block data is
    // bounded: a listing inflates nothing.
    bool bounds_content = true;
    // Whether an entry whose blocks overlap an earlier entry's is reported (entry_shares_data).
    bool reports_shared_data = false;
};

// Walks every entry of `package`, hands the content of each selected one to `sink` and reports
// to `observer`.
UnpackSummary walk_package(PackageSource& package, WorkBuffers& buffers, const WalkSettings& settings,
                           EntrySink& sink, UnpackObserver& observer);

// The part of `base_name` before its last dot, cut in place: the default output folder's name.
// nullptr with `why` set when it cannot serve as one.
const char* output_folder_name(char* base_name, const char*& why);

// Cuts the extension off `base_name` in place (the output folder's name), creates that folder
// in the working directory and writes every entry of `package` under it. With more than one
// worker, blocks are inflated and written on that many threads; what is printed and written
// stays the same.
UnpackSummary unpack_package(char* base_name, PackageSource& package, WorkBuffers& buffers,
                             OutputTree& output, UnpackObserver& observer, unsigned workers = 1);

}  // namespace vondrel
