// One entry's record read again on its own, from where the table stores it: for a later entry
// that needs to name an earlier one without the walk keeping every name it has passed.
#pragma once

#include <cstdint>
#include <string>

#include "format/package_pull_reader.h"
#include "format/package_source.h"

namespace vondrel {

// The stored name of the entry whose record (its length word, then its zlib stream) is at
// `stored_at`. False when that record no longer reads, which a record read once before does not
// do unless the package changed under the reader.
bool read_record_name_at(PackageSource& source, InflateCall inflate, uint64_t stored_at, std::string& name);

}  // namespace vondrel
