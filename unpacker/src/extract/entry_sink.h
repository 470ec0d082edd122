// Where the walk puts the content of each selected entry: a file in the output tree, standard
// output, or nowhere (a test). The walk reads, inflates and checks the same way for all of them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "extract/concurrent_file_sink.h"
#include "names/entry_name.h"
#include "output/output_tree.h"

namespace vondrel {

class EntrySink {
public:
    virtual ~EntrySink() = default;

    // False for a listing: the walk then reads the block headers only, not the blocks' data.
    virtual bool takes_content() const { return true; }
    // Starts one entry whose checked name is `path`. A status with `kept` set means the entry
    // needs no content (a file of that name is kept); then neither write, finish nor abandon follow.
    virtual OutputStatus begin(const EntryPath& path) = 0;
    // The content of one block, in order.
    virtual OutputStatus write(const uint8_t* data, size_t size) = 0;
    virtual OutputStatus finish() = 0;
    // The entry failed after begin: whatever begin started is taken back where it can be.
    virtual void abandon() = 0;
    // The same destination for the walk with several workers, which writes several files at once;
    // nullptr when the destination takes one entry after another only (standard output).
    virtual ConcurrentFileSink* concurrent() { return nullptr; }
    // Whether the destination itself could not be made when the first entry came (the output
    // folder): no later entry can be written either.
    virtual bool unusable() const { return false; }
};

// Files in the output tree (x and -d).
class OutputTreeSink final : public EntrySink {
public:
    explicit OutputTreeSink(OutputTree& tree) : tree_(tree) {}
    OutputStatus begin(const EntryPath& path) override { return tree_.begin_file(path, file_); }
    OutputStatus write(const uint8_t* data, size_t size) override { return tree_.write(*file_, data, size); }
    OutputStatus finish() override { return tree_.finish_file(*file_); }
    void abandon() override { tree_.abandon_file(*file_); }
    ConcurrentFileSink* concurrent() override { return &files_; }
    bool unusable() const override { return tree_.root_unusable(); }

private:
    OutputTree& tree_;
    OutputFile* file_ = nullptr;  // the entry being written, from begin to finish or abandon
    OutputTreeFiles files_{tree_};
};

// Every block read and inflated, nothing kept (t).
class DiscardingSink final : public EntrySink {
public:
    OutputStatus begin(const EntryPath&) override { return OutputStatus::success(); }
    OutputStatus write(const uint8_t*, size_t) override { return OutputStatus::success(); }
    OutputStatus finish() override { return OutputStatus::success(); }
    void abandon() override {}
    ConcurrentFileSink* concurrent() override { return &files_; }

private:
    DiscardedFiles files_;
};

// Block headers only (l): sizes and counts come from them, the data is neither read nor inflated.
class HeadersOnlySink final : public EntrySink {
public:
    bool takes_content() const override { return false; }
    OutputStatus begin(const EntryPath&) override { return OutputStatus::success(); }
    OutputStatus write(const uint8_t*, size_t) override { return OutputStatus::success(); }
    OutputStatus finish() override { return OutputStatus::success(); }
    void abandon() override {}
};

}  // namespace vondrel
