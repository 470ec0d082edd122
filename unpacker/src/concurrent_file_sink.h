// Where the extraction pipeline puts the files it writes, several at a time. The pipeline
// numbers the files in flight by slot (0 to files_at_once() - 1) and reuses a slot once its file
// is finished or abandoned.
#pragma once

#include <cstddef>
#include <cstdint>

#include "entry_name.h"
#include "output_tree.h"

namespace vondrel {

// begin, finish and abandon come from one thread, in entry order, so that folders are made and
// names clash exactly as when entries are written one after another. write may come from several
// threads at once for files in different slots; the writes of one file come in order, never
// before its begin and never after its finish or abandon.
class ConcurrentFileSink {
public:
    virtual ~ConcurrentFileSink() = default;

    virtual size_t files_at_once() const = 0;
    virtual OutputStatus begin(size_t slot, const EntryPath& path) = 0;
    virtual OutputStatus write(size_t slot, const uint8_t* data, size_t size) = 0;
    virtual OutputStatus finish(size_t slot) = 0;
    virtual void abandon(size_t slot) = 0;
};

}  // namespace vondrel
