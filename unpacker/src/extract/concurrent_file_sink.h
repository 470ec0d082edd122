// Where the extraction pipeline puts the files it writes, several at a time. The pipeline
// numbers the files in flight by slot (0 to files_at_once() - 1) and reuses a slot once its file
// is finished or abandoned.
#pragma once

#include <cstddef>
#include <cstdint>

#include "names/entry_name.h"
#include "output/output_tree.h"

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

// Files in the output tree, a handle per slot.
class OutputTreeFiles final : public ConcurrentFileSink {
public:
    explicit OutputTreeFiles(OutputTree& tree) : tree_(tree) {}
    size_t files_at_once() const override { return kMaxFilesInFlight; }
    OutputStatus begin(size_t slot, const EntryPath& path) override { return tree_.begin_file(path, files_[slot]); }
    OutputStatus write(size_t slot, const uint8_t* data, size_t size) override
    {
        return tree_.write(*files_[slot], data, size);
    }
    OutputStatus finish(size_t slot) override { return tree_.finish_file(*files_[slot]); }
    void abandon(size_t slot) override { tree_.abandon_file(*files_[slot]); }

private:
    OutputTree& tree_;
    OutputFile* files_[kMaxFilesInFlight] = {};
};

// Nothing kept (t): the blocks are inflated and checked all the same.
class DiscardedFiles final : public ConcurrentFileSink {
public:
    size_t files_at_once() const override { return kMaxFilesInFlight; }
    OutputStatus begin(size_t, const EntryPath&) override { return OutputStatus::success(); }
    OutputStatus write(size_t, const uint8_t*, size_t) override { return OutputStatus::success(); }
    OutputStatus finish(size_t) override { return OutputStatus::success(); }
    void abandon(size_t) override {}
};

}  // namespace vondrel
