// A change to an existing package: files put in (each replacing the entry of its name, or added
// after the others) and entries taken out. The old bytes stay where they are: new blocks and a
// new table go after the package's end, and the header, written last, points at the new table;
// until then the file reads as the old package. Compacting instead writes the entries anew into
// an empty file, every block moved and nothing left unused.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "format/package_pull_reader.h"
#include "write/package_packer.h"
#include "write/package_scan.h"
#include "write/source_table.h"

namespace vondrel {

class PackageOutput;

// What becomes of each entry, and the files that go in.
struct EditPlan {
    static constexpr uint32_t kKept = 0xFFFFFFFFu;
    static constexpr uint32_t kRemoved = 0xFFFFFFFEu;
    // For each entry of the scanned package, in its order: kKept, kRemoved, or the index of the
    // source that replaces it.
    std::vector<uint32_t> fate;
    // The files to write, in the order they are written; those that replace no entry are added
    // after the kept ones, in this order.
    SourceTable sources;
    std::vector<bool> replaces;  // by source: whether it replaces an entry
};

struct EditSettings {
    int level = 6;
    unsigned workers = 1;
    bool compact = false;
    // The output holds the old package (in place): the new table goes to disk before the header
    // that points at it.
    bool flush_before_header = false;
    uint64_t last_offset = kLastPackageOffset;  // lower in tests, which cannot write 4 GiB
};

struct EditSummary {
    bool written = false;
    uint32_t files = 0;          // entries in the changed package
    uint32_t files_skipped = 0;  // sources that could not be read: their entries stay as they were
    uint32_t replaced = 0;
    uint32_t added = 0;
    uint64_t package_bytes = 0;
    uint64_t unused_bytes = 0;   // of package_bytes: what no entry, header or table uses
};

// Marks the entries of `plan` that replace one of `scanned`: the last entry of a name is the one
// x leaves on disk, so a file replaces that one. Names match as x matches them: either slash,
// ASCII letters in either case. Fills `fate` and `replaces`; every entry that no source names
// is kept.
void match_sources(const ScannedPackage& scanned, EditPlan& plan);

// Settles what u writes: `plan.sources` holds the files; those whose entry already holds the same
// content are dropped, and so are those that cannot be read (each told to `unreadable`, its
// entry kept as it was). Matches the rest.
void settle_update(PackageSource& old, const ScannedPackage& scanned, InflateCall inflate, EditPlan& plan,
                   const std::function<void(const std::string& path, const std::string& what)>& unreadable);

// Marks for removal every entry whose name `selects` takes; the number marked.
uint32_t mark_removed(const ScannedPackage& scanned, EditPlan& plan,
                      const std::function<bool(const std::string& stored)>& selects);

// The most bytes the changed package can take: every new block stored as it is, every new record
// at its largest. Where this is within the last offset, the change cannot fail for size.
uint64_t edit_size_bound(const ScannedPackage& scanned, const EditPlan& plan, bool compact);

// Writes the change into `output`, which holds the old package already unless compacting (then
// it is empty). `old` is the package as it was.
EditSummary write_edit(PackageSource& old, const ScannedPackage& scanned, const EditPlan& plan,
                       const EditSettings& settings, InflateCall inflate, PackageOutput& output,
                       PackObserver& observer);

}  // namespace vondrel
