// Where extraction puts the content of each selected entry: a file in the output tree, standard
// output, or nowhere (a test). The walk reads, inflates and checks the same way for all of them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "names/entry_name.h"
#include "output/output_tree.h"

namespace vondrel {

// Files in flight are numbered by slot, 0 to files_at_once() - 1; a slot is reused once its file
// is finished or abandoned, so extraction on one thread only ever uses slot 0.
// begin comes one at a time, in entry order, so that folders are made and names clash exactly as
// when entries are written one after another. write may come from several threads at once for
// files in different slots; the calls for one file come in order, never before its begin (and
// open) and never after its finish or abandon. Unless opens_later(), finish and abandon come from
// the thread that calls begin, in entry order too.
class EntrySink {
public:
    virtual ~EntrySink() = default;

    // 1 for a destination that takes one file after another (standard output): its files are
    // then written where the walk reads them, never on workers.
    virtual size_t files_at_once() const { return 1; }
    // Starts the file of one entry whose checked name is `path`. A status with `kept` set means
    // the entry needs no content (a file of that name is kept); then neither write, finish nor
    // abandon follow.
    virtual OutputStatus begin(size_t slot, const EntryPath& path) = 0;
    // True for a destination whose files may be created, finished and abandoned on any thread:
    // begin then only makes the file's place (its folders), and open creates the file. Creating
    // and closing many small files costs more than inflating them, so with workers this spreads
    // that cost over them. A destination that may keep an existing file says no: whether a file is
    // kept decides whether its blocks are read at all, so that is known at begin.
    virtual bool opens_later() const { return false; }
    // Creates the file that begin placed, when opens_later(): once, before its first write, on
    // any thread. A failure gives the place up; neither finish nor abandon follow it. A file that
    // is never opened may still be abandoned.
    virtual OutputStatus open(size_t) { return OutputStatus::success(); }
    // The content of one block, in order.
    virtual OutputStatus write(size_t slot, const uint8_t* data, size_t size) = 0;
    // A status with `undecided` set leaves the file in its slot until settle says what becomes of it.
    virtual OutputStatus finish(size_t slot) = 0;
    // For a file that finish left undecided: whether it replaces the existing file of its name.
    // From the thread that calls begin, in entry order.
    virtual OutputStatus settle(size_t, bool) { return OutputStatus::success(); }
    // The entry failed after begin: whatever begin started is taken back where it can be.
    virtual void abandon(size_t slot) = 0;
    // Whether the destination itself could not be made when the first entry came (the output
    // folder): no later entry can be written either.
    virtual bool unusable() const { return false; }
};

// Files in the output tree (x and -d), a handle per slot.
class OutputTreeSink final : public EntrySink {
public:
    explicit OutputTreeSink(OutputTree& tree) : tree_(tree) {}
    size_t files_at_once() const override { return kMaxFilesInFlight; }
    bool opens_later() const override { return !tree_.keeps_existing_files(); }
    OutputStatus begin(size_t slot, const EntryPath& path) override
    {
        return opens_later() ? tree_.place_file(path, files_[slot]) : tree_.begin_file(path, files_[slot]);
    }
    OutputStatus open(size_t slot) override { return tree_.create_file(*files_[slot]); }
    OutputStatus write(size_t slot, const uint8_t* data, size_t size) override
    {
        return tree_.write(*files_[slot], data, size);
    }
    OutputStatus finish(size_t slot) override { return tree_.finish_file(*files_[slot]); }
    OutputStatus settle(size_t slot, bool replace) override { return tree_.settle_file(*files_[slot], replace); }
    void abandon(size_t slot) override { tree_.abandon_file(*files_[slot]); }
    bool unusable() const override { return tree_.root_unusable(); }

private:
    OutputTree& tree_;
    OutputFile* files_[kMaxFilesInFlight] = {};  // each slot's file, from begin to finish or abandon
};

// Nothing kept (t, and l, which reads no content at all): the blocks are inflated and checked
// all the same.
class DiscardingSink final : public EntrySink {
public:
    size_t files_at_once() const override { return kMaxFilesInFlight; }
    bool opens_later() const override { return true; }
    OutputStatus begin(size_t, const EntryPath&) override { return OutputStatus::success(); }
    OutputStatus write(size_t, const uint8_t*, size_t) override { return OutputStatus::success(); }
    OutputStatus finish(size_t) override { return OutputStatus::success(); }
    void abandon(size_t) override {}
};

}  // namespace vondrel
