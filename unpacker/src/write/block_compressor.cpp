// The ordered block compressor: a ring of blocks, handed to workers in sequence and taken back
// in sequence.
#include "write/block_compressor.h"

#include <cstring>

#include "deflate/checksums.h"
#include "deflate/deflater.h"
#include "host/host_cores.h"

namespace vondrel {

unsigned BlockCompressor::workers_at_once(unsigned asked, uint64_t most_blocks)
{
    unsigned cores = cores_this_process_may_use();
    unsigned most = cores > kMostWorkersAtOnce ? cores : kMostWorkersAtOnce;
    if (most_blocks < most)
        most = most_blocks == 0 ? 1 : static_cast<unsigned>(most_blocks);
    return asked < most ? asked : most;
}

BlockCompressor::BlockCompressor(unsigned workers, size_t block_size, int level, FieldRule word_rule,
                                 uint64_t most_blocks)
    : level_(level), word_rule_(word_rule), block_size_(block_size)
{
    workers = workers_at_once(workers, most_blocks);
    // Two more than the workers: one being read and one being written while each worker compresses.
    size_t in_flight = workers > 1 ? static_cast<size_t>(workers) + 2 : 1;
    blocks_.resize(in_flight);
    done_.assign(in_flight, false);
    if (workers > 1)
        for (unsigned i = 0; i < workers; ++i)
            workers_.emplace_back([this] { work(); });
}

PackBlock& BlockCompressor::next()
{
    PackBlock& block = blocks_[given_ % blocks_.size()];
    // Not cleared: the reader fills it before anything reads it.
    if (!block.raw)
        block.raw.reset(new uint8_t[block_size_]);
    return block;
}

BlockCompressor::~BlockCompressor()
{
    {
        std::lock_guard<HostMutex> hold(lock_);
        stopping_ = true;
    }
    work_waiting_.notify_all();
    for (std::thread& worker : workers_)
        worker.join();
}

void BlockCompressor::compress(PackBlock& block, Worker& worker)
{
    // The checksums of the content are taken before a stream replaces it.
    uint32_t content_word = word_rule_ == FieldRule::crc32_of_content    ? crc32_of(block.raw.get(), block.raw_size)
                            : word_rule_ == FieldRule::adler32_of_content ? adler32_of(block.raw.get(), block.raw_size)
                                                                         : 0;
    deflate(block, worker);
    switch (word_rule_) {
    case FieldRule::crc32_of_stored:
        block.word12 = crc32_of(block.stored(), block.stored_size);
        break;
    case FieldRule::crc32_of_content:
    case FieldRule::adler32_of_content:
        block.word12 = content_word;
        break;
    case FieldRule::adler32_of_stored:
        block.word12 = adler32_of(block.stored(), block.stored_size);
        break;
    default:
        break;
    }
}

void BlockCompressor::deflate(PackBlock& block, Worker& worker)
{
    block.compressed = false;
    block.stored_size = block.raw_size;
    if (level_ == 0 || block.raw_size < 2)
        return;
    // Kept only when it saves at least a byte; otherwise (and when the compressor found no
    // memory) the block is stored as it is, which the package reads just as well.
    size_t produced = 0;
    if (worker.deflater.deflate(block.raw.get(), block.raw_size, worker.room.get(), block.raw_size - 1, produced) !=
        DeflateResult::ok)
        return;
    std::memcpy(block.raw.get(), worker.room.get(), produced);
    block.compressed = true;
    block.stored_size = produced;
}

void BlockCompressor::give()
{
    PackBlock& block = blocks_[given_ % blocks_.size()];
    if (workers_.empty()) {
        if (!own_)
            own_ = std::make_unique<Worker>(level_, block_size_);
        compress(block, *own_);
        ++given_;
        return;
    }
    {
        std::lock_guard<HostMutex> hold(lock_);
        done_[given_ % blocks_.size()] = false;
        ++given_;
    }
    work_waiting_.notify_one();
}

const PackBlock& BlockCompressor::take_oldest()
{
    size_t slot = taken_ % blocks_.size();
    if (!workers_.empty()) {
        std::unique_lock<HostMutex> hold(lock_);
        while (!done_[slot])
            block_done_.wait(hold);
    }
    ++taken_;
    return blocks_[slot];
}

void BlockCompressor::work()
{
    // Made with the first block taken: a worker that never gets one holds nothing.
    std::unique_ptr<Worker> worker;
    std::unique_lock<HostMutex> hold(lock_);
    for (;;) {
        while (!stopping_ && started_ == given_)
            work_waiting_.wait(hold);
        if (started_ == given_)
            return;
        size_t slot = started_++ % blocks_.size();
        hold.unlock();
        if (!worker)
            worker = std::make_unique<Worker>(level_, block_size_);
        compress(blocks_[slot], *worker);
        hold.lock();
        done_[slot] = true;
        block_done_.notify_all();
    }
}

}  // namespace vondrel
