// The progress line over the reports of x and t: the walk's entry and package reports pass through
// to the command's own report, and the line is taken away while that report prints and put back after.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "app/progress_line.h"
#include "vondrel/walk.h"

namespace vondrel {

struct ProgressSettings {
    bool turned_off = false;      // --no-progress
    bool entry_lines = false;     // the report prints a line per entry on standard output
    uint64_t package_size = 0;    // the bytes the walk goes through, at most
};

class ProgressReport final : public api::WalkObserver {
public:
    // `terminal` is nullptr when standard error is not a terminal; the line is then never shown.
    ProgressReport(api::WalkObserver& report, ProgressTerminal* terminal, const ProgressSettings& settings,
                   ProgressClock clock = steady_milliseconds());

    void table_read(uint32_t file_count) override;
    // Without a terminal the line never shows, and the blocks are not counted.
    bool counts_blocks() const override { return terminal_ != nullptr; }
    void block_read(uint64_t package_bytes) override;
    void entry_started(const api::WalkEntry& entry) override;
    void entry_done(const api::WalkEntry& entry, const api::WalkFacts& facts) override;
    void entry_kept(const api::WalkEntry& entry) override;
    bool replace_existing(const api::WalkEntry& entry) override;
    void entry_failed(const api::WalkEntry& entry, const char* what) override;
    void entry_shares_data(const api::WalkEntry& entry, const api::WalkEntry& earlier) override;
    void package_failed(const char* what) override;
    void version_refused(uint32_t version) override;
    void walk_ended(const api::WalkSummary& summary) override;

private:
    // Runs `print`, which writes a line on a screen the progress line shares.
    template <typename Print>
    void printing(Print print);
    // The walk has got past entry `number`, whether it was taken or not.
    void passed(uint32_t number);

    api::WalkObserver& report_;
    ProgressTerminal* terminal_;
    ProgressSettings settings_;
    ProgressClock clock_;
    bool entry_lines_shared_ = false;  // per-entry lines land on the progress line's screen
    uint32_t entries_passed_ = 0;
    std::optional<ProgressLine> line_;
};

// `report` with the progress line over it: the line shows when standard error is a terminal and
// the walk turns out to be long.
std::unique_ptr<api::WalkObserver> with_progress_line(std::unique_ptr<api::WalkObserver> report,
                                                   const ProgressSettings& settings);

}  // namespace vondrel
