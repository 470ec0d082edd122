// The extraction pipeline against a recording sink and observer, with no workers (each block
// inflated and written where it is handed on) and with several: lines in entry order whatever
// the workers do, every file's blocks in order, the first failure of an entry the one reported,
// tree operations on the walk's thread, and no two files of clashing names in flight at once.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "extract/pipeline/extraction_pipeline.h"
#include "host/host_cores.h"
#include "package_writer.h"
#include "walk_transcript.h"

#if defined(__linux__)
#include <sched.h>
#endif

namespace vondrel {
namespace {

using pkgwriter::Bytes;

// ---- The sink and observer the pipeline reports to ----

class RecordingSink final : public EntrySink {
public:
    // With `opens_later`, begin only places a file and open creates it (and fail_begin fails
    // there); open, finish and abandon may then come from any thread.
    explicit RecordingSink(size_t at_once, bool opens_later = false)
        : at_once_(at_once), opens_later_(opens_later), slots_(at_once), walk_thread_(std::this_thread::get_id())
    {
    }

    // Faults to inject, by file name.
    std::map<std::string, int> fail_write_number;  // the Nth write of that file fails (from 1)
    std::map<std::string, bool> fail_finish;
    std::map<std::string, bool> fail_begin;
    // Called on the worker's thread before a write of that file, with no lock held.
    std::function<void(const std::string&)> before_write;
    std::atomic<int> writes_finished{0};

    std::map<std::string, Bytes> finished;
    std::vector<std::string> abandoned;
    std::vector<std::string> violations;

    size_t files_at_once() const override { return at_once_; }
    bool opens_later() const override { return opens_later_; }

    OutputStatus begin(size_t slot, const EntryPath& path) override
    {
        on_walk_thread("begin");
        std::string name = joined(path);
        std::lock_guard<std::mutex> lock(mutex_);
        if (slot >= at_once_ || slots_[slot].open)
            violations.push_back("begin " + name + " in a busy or unknown slot");
        for (const Slot& other : slots_)
            if (other.open && (other.name == name || name.rfind(other.name + "/", 0) == 0))
                violations.push_back("begin " + name + " while " + other.name + " is in flight");
        if (!opens_later_ && fail_begin.count(name))
            return failure("cannot create file " + name);
        slots_[slot] = {true, !opens_later_, name, {}, 0};
        return OutputStatus::success();
    }

    OutputStatus open(size_t slot) override
    {
        std::lock_guard<std::mutex> lock(mutex_);
        Slot& file = slots_[slot];
        if (!opens_later_ || !file.open || file.created)
            violations.push_back("open " + file.name + " not placed, or twice");
        if (fail_begin.count(file.name)) {
            file.open = false;
            return failure("cannot create file " + file.name);
        }
        file.created = true;
        return OutputStatus::success();
    }

    OutputStatus write(size_t slot, const uint8_t* data, size_t size) override
    {
        if (before_write) {
            std::string name;
            {
                std::lock_guard<std::mutex> lock(mutex_);
                name = slots_[slot].name;
            }
            before_write(name);
        }
        OutputStatus status = record_write(slot, data, size);
        ++writes_finished;
        return status;
    }

    OutputStatus record_write(size_t slot, const uint8_t* data, size_t size)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        Slot& file = slots_[slot];
        if (!file.open || !file.created) {
            violations.push_back("write to a slot with no file");
            return OutputStatus::success();
        }
        ++file.writes;
        auto fault = fail_write_number.find(file.name);
        if (fault != fail_write_number.end() && fault->second == file.writes)
            return failure("cannot write " + file.name + ": disk full");
        file.content.insert(file.content.end(), data, data + size);
        return OutputStatus::success();
    }

    OutputStatus finish(size_t slot) override
    {
        on_walk_thread("finish");
        std::lock_guard<std::mutex> lock(mutex_);
        Slot& file = slots_[slot];
        if (!file.open || !file.created)
            violations.push_back("finish " + file.name + " never created");
        file.open = false;
        if (fail_finish.count(file.name))
            return failure("cannot replace " + file.name);
        finished[file.name] = file.content;
        return OutputStatus::success();
    }

    void abandon(size_t slot) override
    {
        on_walk_thread("abandon");
        std::lock_guard<std::mutex> lock(mutex_);
        slots_[slot].open = false;
        abandoned.push_back(slots_[slot].name);
    }

private:
    struct Slot {
        bool open = false;     // begun (placed)
        bool created = false;  // opened, where that is a step of its own
        std::string name;
        Bytes content;
        int writes = 0;
    };

    static std::string joined(const EntryPath& path)
    {
        std::string name;
        for (size_t level = 0; level < path.level_count; ++level) {
            if (level != 0)
                name.push_back('/');
            name.append(path.levels[level]);
        }
        return name;
    }

    static OutputStatus failure(const std::string& text)
    {
        OutputStatus status;
        status.ok = false;
        std::snprintf(status.message, sizeof status.message, "%s", text.c_str());
        return status;
    }

    void on_walk_thread(const char* what)
    {
        if (std::this_thread::get_id() != walk_thread_ && (!opens_later_ || std::string(what) == "begin")) {
            std::lock_guard<std::mutex> lock(mutex_);
            violations.push_back(std::string(what) + " called off the walk's thread");
        }
    }

    size_t at_once_;
    bool opens_later_;
    std::vector<Slot> slots_;
    std::thread::id walk_thread_;
    std::mutex mutex_;
};

// ---- Plans of entries, fed to the pipeline as the walk would ----

struct PlanBlock {
    Bytes content;
    bool compressed = true;
    bool damaged = false;  // the stored data does not inflate
};

struct PlanEntry {
    std::string name;               // with backslashes, as stored
    std::vector<PlanBlock> blocks;
    bool record_unreadable = false;
    uint32_t walk_refuses_at = 0;   // the walk finds this block (ordinal) damaged; 0: none
};

Bytes pattern(size_t size, uint32_t seed)
{
    Bytes bytes(size);
    for (size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<uint8_t>((i * 131 + seed * 7 + (i >> 9)) % 251);
    return bytes;
}

PlanBlock block_of(size_t size, uint32_t seed, bool compressed = true)
{
    return {pattern(size, seed), compressed, false};
}

constexpr uint64_t kBlockSpacing = 1000;

void feed(ExtractionPipeline& pipeline, const std::vector<PlanEntry>& plan)
{
    uint32_t number = 0;
    const uint32_t count = static_cast<uint32_t>(plan.size());
    for (const PlanEntry& entry : plan) {
        ++number;
        if (entry.record_unreadable) {
            pipeline.refuse_record({number, count, nullptr}, "the entry record is damaged compressed data");
            continue;
        }
        // The name's storage is reused for the next entry, as the walk's is.
        std::string name_room = entry.name;
        EntryName name{name_room, name_room, true};
        pipeline.start_entry({number, count, &name});
        name_room.assign(name_room.size(), '#');
        EntryPath path;
        if (const char* problem = check_entry_name("out", entry.name, path)) {
            pipeline.refuse_entry(problem);
            pipeline.end_entry({});
            continue;
        }
        if (pipeline.begin_file(path) != ExtractionPipeline::Begun::file) {
            pipeline.end_entry({});
            continue;
        }
        uint32_t ordinal = 0;
        for (const PlanBlock& planned : entry.blocks) {
            ++ordinal;
            uint64_t offset = number * kBlockSpacing * 100 + ordinal * kBlockSpacing;
            if (ordinal == entry.walk_refuses_at) {
                pipeline.refuse_entry(("block " + std::to_string(ordinal) + " lies beyond the end").c_str());
                break;
            }
            Bytes stored = planned.compressed ? pkgwriter::zlib_compress(planned.content, 1) : planned.content;
            if (planned.damaged)
                stored[stored.size() / 2] ^= 0x55;
            StoredBlock block;
            block.ordinal = ordinal;
            block.offset = offset;
            block.data = stored.data();
            block.stored_length = static_cast<uint32_t>(stored.size());
            block.raw_length = static_cast<uint32_t>(planned.content.size());
            block.compressed = planned.compressed;
            block.last = ordinal == entry.blocks.size();
            // As the walk does: once the entry is known to have failed, its blocks are not read.
            if (!pipeline.add_block(block))
                break;
        }
        pipeline.end_entry({});
    }
    pipeline.finish();
}

Bytes content_of(const PlanEntry& entry)
{
    Bytes all;
    for (const PlanBlock& block : entry.blocks)
        all.insert(all.end(), block.content.begin(), block.content.end());
    return all;
}

std::string slashed(std::string name)
{
    for (char& c : name)
        c = c == '\\' ? '/' : c;
    return name;
}

struct PipelineRun {
    std::vector<std::string> lines;
    UnpackSummary totals;
    uint64_t bytes_reported;
};

PipelineRun run_plan(const std::vector<PlanEntry>& plan, unsigned workers, RecordingSink& sink)
{
    testing_support::WalkTranscript observer;
    // As the walk runs it: its own block buffer is the workers' spare.
    std::vector<uint8_t> spare(kWorkBufferSize);
    UnpackSummary totals;
    ExtractionPipeline pipeline(sink, observer, totals, workers, spare.data());
    feed(pipeline, plan);
    EXPECT_TRUE(sink.violations.empty()) << sink.violations.front();
    return {observer.lines, totals, observer.bytes_reported};
}

// Workers, and whether the sink lets them create and finish files.
class PipelineWorkers : public ::testing::TestWithParam<std::tuple<unsigned, bool>> {
protected:
    unsigned workers() const { return std::get<0>(GetParam()); }
    bool opens_later() const { return std::get<1>(GetParam()); }
};
// Only threads can let a worker finish an entry while the walk prints its line.
class PipelineThreads : public ::testing::TestWithParam<unsigned> {};

// ---- Many files, all good ----

TEST_P(PipelineWorkers, ManyFilesAreWrittenWholeWithTheirLinesInEntryOrder)
{
    std::vector<PlanEntry> plan;
    std::vector<std::string> expected;
    for (uint32_t i = 0; i < 300; ++i) {
        PlanEntry entry{"dir" + std::to_string(i % 7) + "\\file" + std::to_string(i) + ".dat", {}};
        // Mostly one small block; every tenth file several, some stored, some as large as allowed.
        size_t blocks = i % 10 == 0 ? 1 + i % 4 : 1;
        for (size_t b = 0; b < blocks; ++b) {
            size_t size = i % 50 == 0 ? kWorkBufferSize : 1 + (i * 977 + b * 31) % 20000;
            entry.blocks.push_back(block_of(size, i * 10 + static_cast<uint32_t>(b), (i + b) % 3 != 0));
        }
        std::string said = std::to_string(i + 1) + "/300 " + entry.name;
        expected.push_back("started " + said);
        expected.push_back("done " + said + " size " + std::to_string(content_of(entry).size()) +
                           " stored 0 blocks 0 compressed 0 at 0");
        plan.push_back(std::move(entry));
    }
    RecordingSink sink(16, opens_later());
    PipelineRun run = run_plan(plan, workers(), sink);

    EXPECT_EQ(run.lines, expected);
    EXPECT_EQ(run.totals.files_done, 300u);
    EXPECT_EQ(run.totals.entries_failed, 0u);
    uint64_t bytes = 0;
    for (const PlanEntry& entry : plan) {
        EXPECT_EQ(sink.finished[slashed(entry.name)], content_of(entry)) << entry.name;
        bytes += content_of(entry).size();
    }
    EXPECT_EQ(run.totals.bytes_done, bytes);
    EXPECT_EQ(run.bytes_reported, bytes) << "each entry's size as the workers inflated it";
    EXPECT_TRUE(sink.abandoned.empty());
}

TEST_P(PipelineWorkers, AFileOfManyLargeBlocksIsWrittenInBlockOrder)
{
    PlanEntry big{"big.bin", {}};
    for (uint32_t b = 0; b < 24; ++b)
        big.blocks.push_back(block_of(b % 5 == 4 ? 4096 : kWorkBufferSize, b, b % 6 != 5));
    RecordingSink sink(16, opens_later());
    PipelineRun run = run_plan({big}, workers(), sink);
    EXPECT_EQ(run.totals.files_done, 1u);
    EXPECT_EQ(sink.finished["big.bin"], content_of(big));
}

// ---- Failures: the entry refuses itself, the first failure in block order is reported ----

struct FaultCase {
    const char* label;
    std::vector<PlanEntry> plan;
    std::vector<std::string> lines;  // expected
    std::vector<std::string> written;
    std::vector<std::string> abandoned;
    const char* fail_write = nullptr;  // that file's second write fails
    const char* fail_finish = nullptr;
    const char* fail_begin = nullptr;
};

void PrintTo(const FaultCase& c, std::ostream* out) { *out << c.label; }

PlanEntry three_blocks(const std::string& name, int damaged = 0, uint32_t walk_refuses_at = 0)
{
    PlanEntry entry{name, {block_of(5000, 1), block_of(7000, 2, false), block_of(3000, 3)}};
    if (damaged != 0)
        entry.blocks[static_cast<size_t>(damaged - 1)].damaged = true;
    entry.walk_refuses_at = walk_refuses_at;
    return entry;
}

PlanEntry unreadable()
{
    PlanEntry entry;
    entry.record_unreadable = true;
    return entry;
}

// The line of a three_blocks() entry done; the plans leave out what the walk learns of an entry.
std::string done_three_blocks(const std::string& entry)
{
    return "done " + entry + " size 15000 stored 0 blocks 0 compressed 0 at 0";
}

std::vector<FaultCase> fault_cases()
{
    return {
        {"DamagedBlockInTheMiddleEntry",
         {three_blocks("a.bin"), three_blocks("b.bin", 3), three_blocks("c.bin")},
         {"started 1/3 a.bin", done_three_blocks("1/3 a.bin"), "started 2/3 b.bin",
          "failed 2/3 b.bin: block 3 at offset 203000: damaged compressed data", "started 3/3 c.bin",
          done_three_blocks("3/3 c.bin")},
         {"a.bin", "c.bin"}, {"b.bin"}},
        {"DamagedBlockBeforeOneTheWalkRefuses",
         {three_blocks("a.bin", 1, 3), three_blocks("b.bin")},
         {"started 1/2 a.bin", "failed 1/2 a.bin: block 1 at offset 101000: damaged compressed data",
          "started 2/2 b.bin", done_three_blocks("2/2 b.bin")},
         {"b.bin"}, {"a.bin"}},
        {"WalkRefusesAfterGoodBlocks",
         {three_blocks("a.bin", 0, 3), three_blocks("b.bin")},
         {"started 1/2 a.bin", "failed 1/2 a.bin: block 3 lies beyond the end", "started 2/2 b.bin",
          done_three_blocks("2/2 b.bin")},
         {"b.bin"}, {"a.bin"}},
        {"DamagedFirstAndLastEntries",
         {three_blocks("a.bin", 1), three_blocks("b.bin"), three_blocks("c.bin", 3)},
         {"started 1/3 a.bin", "failed 1/3 a.bin: block 1 at offset 101000: damaged compressed data", "started 2/3 b.bin",
          done_three_blocks("2/3 b.bin"), "started 3/3 c.bin",
          "failed 3/3 c.bin: block 3 at offset 303000: damaged compressed data"},
         {"b.bin"}, {"a.bin", "c.bin"}},
        {"UnreadableRecordsAtStartMiddleAndEnd",
         {unreadable(), three_blocks("b.bin"), unreadable(), three_blocks("d.bin"), unreadable()},
         {"failed 1/5 -: the entry record is damaged compressed data", "started 2/5 b.bin",
          done_three_blocks("2/5 b.bin"), "failed 3/5 -: the entry record is damaged compressed data",
          "started 4/5 d.bin", done_three_blocks("4/5 d.bin"),
          "failed 5/5 -: the entry record is damaged compressed data"},
         {"b.bin", "d.bin"}, {}},
        {"WriteFailsMidFile",
         {three_blocks("a.bin"), three_blocks("b.bin")},
         {"started 1/2 a.bin", "failed 1/2 a.bin: cannot write a.bin: disk full", "started 2/2 b.bin",
          done_three_blocks("2/2 b.bin")},
         {"b.bin"}, {"a.bin"}, "a.bin"},
        {"FinishFails",
         {three_blocks("a.bin"), three_blocks("b.bin")},
         {"started 1/2 a.bin", done_three_blocks("1/2 a.bin"), "started 2/2 b.bin",
          "failed 2/2 b.bin: cannot replace b.bin"},
         {"a.bin"}, {}, nullptr, "b.bin"},
        {"BeginFails",
         {three_blocks("a.bin"), three_blocks("b.bin")},
         {"started 1/2 a.bin", "failed 1/2 a.bin: cannot create file a.bin", "started 2/2 b.bin",
          done_three_blocks("2/2 b.bin")},
         {"b.bin"}, {}, nullptr, nullptr, "a.bin"},
        // Creating the file comes before any block, wherever it is done: its failure is the one
        // reported, not the damage found later, and an empty file is created all the same.
        {"BeginFailsOnAnEntryWithADamagedBlock",
         {three_blocks("a.bin", 1), three_blocks("b.bin")},
         {"started 1/2 a.bin", "failed 1/2 a.bin: cannot create file a.bin", "started 2/2 b.bin",
          done_three_blocks("2/2 b.bin")},
         {"b.bin"}, {}, nullptr, nullptr, "a.bin"},
        {"BeginFailsOnAnEntryTheWalkRefuses",
         {three_blocks("a.bin"), three_blocks("b.bin", 0, 2)},
         {"started 1/2 a.bin", done_three_blocks("1/2 a.bin"), "started 2/2 b.bin",
          "failed 2/2 b.bin: cannot create file b.bin"},
         {"a.bin"}, {}, nullptr, nullptr, "b.bin"},
        {"EmptyFilesAmongDamagedOnes",
         {{"empty.bin", {}}, three_blocks("a.bin", 0, 1), {"e2.bin", {}}},
         {"started 1/3 empty.bin", "done 1/3 empty.bin size 0 stored 0 blocks 0 compressed 0 at 0",
          "started 2/3 a.bin", "failed 2/3 a.bin: block 1 lies beyond the end", "started 3/3 e2.bin",
          "done 3/3 e2.bin size 0 stored 0 blocks 0 compressed 0 at 0"},
         {"e2.bin", "empty.bin"}, {"a.bin"}},
        {"UnsafeNameIsRefusedBeforeAnyFile",
         {three_blocks("..\\up.bin"), three_blocks("b.bin")},
         {"started 1/2 ..\\up.bin", "failed 1/2 ..\\up.bin: the name climbs out of the output folder",
          "started 2/2 b.bin", done_three_blocks("2/2 b.bin")},
         {"b.bin"}, {}},
    };
}

class PipelineFaults : public ::testing::TestWithParam<std::tuple<FaultCase, unsigned, bool>> {};

TEST_P(PipelineFaults, OnlyTheDamagedEntryIsRefusedAndItsFirstFailureReported)
{
    const FaultCase& c = std::get<0>(GetParam());
    RecordingSink sink(16, std::get<2>(GetParam()));
    if (c.fail_write != nullptr)
        sink.fail_write_number[c.fail_write] = 2;
    if (c.fail_finish != nullptr)
        sink.fail_finish[c.fail_finish] = true;
    if (c.fail_begin != nullptr)
        sink.fail_begin[c.fail_begin] = true;
    PipelineRun run = run_plan(c.plan, std::get<1>(GetParam()), sink);

    EXPECT_EQ(run.lines, c.lines);
    std::vector<std::string> written;
    for (const auto& [name, content] : sink.finished)
        written.push_back(name);
    EXPECT_EQ(written, c.written);
    // Files abandoned on workers go in whatever order the workers reach them.
    std::vector<std::string> abandoned = sink.abandoned, expected_abandoned = c.abandoned;
    if (std::get<2>(GetParam())) {
        std::sort(abandoned.begin(), abandoned.end());
        std::sort(expected_abandoned.begin(), expected_abandoned.end());
    }
    EXPECT_EQ(abandoned, expected_abandoned);
    for (const PlanEntry& entry : c.plan) {
        if (sink.finished.count(entry.name) != 0) {
            EXPECT_EQ(sink.finished[entry.name], content_of(entry)) << entry.name;
        }
    }
    EXPECT_EQ(run.totals.files_done, c.written.size());
    EXPECT_EQ(run.totals.entries_failed, c.plan.size() - c.written.size());
}

// ---- Names that clash wait for the file in flight ----

TEST_P(PipelineWorkers, ClashingNamesAreNeverInFlightTogether)
{
    // Each pair clashes in a way that changes the tree if the later file begins early: the same
    // name (also in another case), and a file where the next entry needs a folder.
    std::vector<PlanEntry> plan = {
        three_blocks("same.bin"),  three_blocks("same.bin"), three_blocks("CASE.bin"), three_blocks("case.bin"),
        three_blocks("a"),         three_blocks("a\\b.bin"), three_blocks("x\\y"),     three_blocks("X\\y\\z.bin"),
        three_blocks("other.bin"),
    };
    plan[0].blocks[1].content = pattern(300000, 9);
    RecordingSink sink(16, opens_later());
    PipelineRun run = run_plan(plan, workers(), sink);
    EXPECT_EQ(run.totals.files_done, plan.size());
    EXPECT_EQ(sink.finished["same.bin"], content_of(plan[1])) << "the later of two entries of one name wins";
}

TEST_P(PipelineWorkers, NoMoreFilesInFlightThanTheSinkTakes)
{
    std::vector<PlanEntry> plan;
    for (uint32_t i = 0; i < 40; ++i)
        plan.push_back({std::to_string(i) + ".bin", {block_of(100000, i)}});
    RecordingSink sink(2, opens_later());
    PipelineRun run = run_plan(plan, workers(), sink);
    EXPECT_EQ(run.totals.files_done, 40u);
}

// The walk prints an entry's progress line with the lock let go. A worker that writes the entry's
// last block meanwhile finds no walk waiting and wakes nobody, so the walk must look at the entry
// again before it waits; otherwise the run never ends.
TEST_P(PipelineThreads, AnEntryFinishedWhileItsLineIsPrintedIsStillCommitted)
{
    using namespace std::chrono_literals;
    std::vector<PlanEntry> plan = {{"slow.bin", {block_of(1000, 1)}}, {"last.bin", {block_of(1000, 2)}}};
    RecordingSink sink(16);
    std::atomic<bool> line_printed{false};
    sink.before_write = [&](const std::string& name) {
        // The first file stays in flight while the second is handed on, so the second's line
        // is printed only once the first is done.
        if (name == "slow.bin")
            std::this_thread::sleep_for(200ms);
        while (name == "last.bin" && !line_printed)
            std::this_thread::sleep_for(1ms);
    };
    testing_support::WalkTranscript observer;
    observer.on_started = [&](const EntryReport& entry) {
        if (entry.number != 2)
            return;
        line_printed = true;
        for (int wait = 0; wait < 2000 && sink.writes_finished < 2; ++wait)
            std::this_thread::sleep_for(1ms);
        std::this_thread::sleep_for(50ms);  // the worker takes the lock again and counts the block done
    };
    UnpackSummary totals;
    ExtractionPipeline pipeline(sink, observer, totals, GetParam());
    std::atomic<bool> finished{false};
    std::thread watchdog([&] {
        for (int wait = 0; wait < 10000 && !finished; ++wait)
            std::this_thread::sleep_for(1ms);
        if (!finished) {
            std::fprintf(stderr, "the pipeline never finished: the walk waits for a wake-up no worker sends\n");
            std::abort();
        }
    });
    feed(pipeline, plan);
    finished = true;
    watchdog.join();
    EXPECT_EQ(totals.files_done, 2u);
    EXPECT_EQ(sink.finished["last.bin"], content_of(plan[1]));
}

// A worker whose block must wait for an earlier block of its file, still being written, hands it
// to the writer of that block and goes on with the next file's block: here the first block of
// big.bin is written only once other.bin's block, queued after big.bin's second, reaches its write.
TEST(PipelineHandOff, ABlockOutOfTurnDoesNotHoldItsWorker)
{
    using namespace std::chrono_literals;
    std::vector<PlanEntry> plan = {{"big.bin", {block_of(200000, 1), block_of(200000, 2)}},
                                   {"other.bin", {block_of(1000, 3)}}};
    RecordingSink sink(16);
    std::atomic<bool> other_reached{false};
    std::atomic<bool> waited_in_vain{false};
    bool first_write_of_big = true;  // only the worker that writes big.bin's first block sees it
    sink.before_write = [&](const std::string& name) {
        if (name == "other.bin") {
            other_reached = true;
        } else if (name == "big.bin" && first_write_of_big) {
            first_write_of_big = false;
            int wait = 0;
            for (; wait < 5000 && !other_reached; ++wait)
                std::this_thread::sleep_for(1ms);
            waited_in_vain = !other_reached;
        }
    };
    PipelineRun run = run_plan(plan, 2, sink);
    EXPECT_FALSE(waited_in_vain) << "the second worker waited for its turn in big.bin instead of going on";
    EXPECT_EQ(run.totals.files_done, 2u);
    EXPECT_EQ(sink.finished["big.bin"], content_of(plan[0]));
    EXPECT_EQ(sink.finished["other.bin"], content_of(plan[1]));
}

#if defined(__linux__)
// Limited to one core (as by taskset), every core means one worker: the walk of one thread.
TEST(PipelineCores, EveryCoreMeansTheCoresTheProcessMayUse)
{
    cpu_set_t before;
    ASSERT_EQ(sched_getaffinity(0, sizeof before, &before), 0);
    int first = 0;
    while (!CPU_ISSET(first, &before))
        ++first;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(first, &one);
    ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
    unsigned cores = cores_this_process_may_use();
    unsigned workers = ExtractionPipeline::workers_for_every_core();
    ASSERT_EQ(sched_setaffinity(0, sizeof before, &before), 0);
    EXPECT_EQ(cores, 1u);
    EXPECT_EQ(workers, 1u);
    EXPECT_EQ(cores_this_process_may_use(), static_cast<unsigned>(CPU_COUNT(&before)));
}
#endif

// Threads and inflate buffers stop growing with N where no more can have work, not before.
TEST(PipelineLimits, NoMoreThreadsThanBlocksInFlightNorInflatersThanCores)
{
    unsigned cores = cores_this_process_may_use();
    size_t most = cores > ExtractionPipeline::kMostWorkersByDefault ? cores : ExtractionPipeline::kMostWorkersByDefault;
    EXPECT_EQ(ExtractionPipeline::threads_for(2), 2u);
    EXPECT_EQ(ExtractionPipeline::threads_for(1024), 64u);
    EXPECT_EQ(ExtractionPipeline::inflaters_at_once(2), 2u);
    EXPECT_EQ(ExtractionPipeline::inflaters_at_once(64), most);
    RecordingSink sink(16);
    testing_support::WalkTranscript observer;
    UnpackSummary totals;
    ExtractionPipeline pipeline(sink, observer, totals, 1024);
    EXPECT_EQ(pipeline.threads(), 64u);
    pipeline.finish();
}

// 1024: more threads than can have work and than there are inflate buffers, which are made as needed.
INSTANTIATE_TEST_SUITE_P(Workers, PipelineWorkers,
                         ::testing::Combine(::testing::Values(0u, 1u, 2u, 8u, 1024u), ::testing::Bool()),
                         [](const auto& test) {
                             return std::to_string(std::get<0>(test.param)) + "Workers" +
                                    (std::get<1>(test.param) ? "OpeningFiles" : "");
                         });
INSTANTIATE_TEST_SUITE_P(Workers, PipelineThreads, ::testing::Values(1u, 2u, 8u));
INSTANTIATE_TEST_SUITE_P(Workers, PipelineFaults,
                         ::testing::Combine(::testing::ValuesIn(fault_cases()), ::testing::Values(0u, 2u, 8u),
                                            ::testing::Bool()),
                         [](const auto& test) {
                             return std::string(std::get<0>(test.param).label) + "_" +
                                    std::to_string(std::get<1>(test.param)) + "Workers" +
                                    (std::get<2>(test.param) ? "OpeningFiles" : "");
                         });

}  // namespace
}  // namespace vondrel
