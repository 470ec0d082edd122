// The progress line over the reports of x and t: the walk's reports pass through to the command's
// own report, and the line is taken away while that report prints and put back after.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "app/progress_line.h"
#include "extract/entry_report.h"

namespace vondrel {

struct ProgressSettings {
    bool turned_off = false;      // --no-progress
    bool entry_lines = false;     // the report prints a line per entry on standard output
    uint64_t package_size = 0;    // the bytes the walk goes through, at most
};

class ProgressReport final : public UnpackObserver {
public:
    // `terminal` is nullptr when standard error is not a terminal; the line is then never shown.
    ProgressReport(UnpackObserver& report, ProgressTerminal* terminal, const ProgressSettings& settings,
                   ProgressClock clock = steady_milliseconds());

    void table_read(uint32_t file_count) override;
    void block_read(uint64_t package_bytes) override;
    void entry_started(const EntryReport& entry) override;
    void entry_done(const EntryReport& entry, const EntryFacts& facts) override;
    void entry_kept(const EntryReport& entry) override;
    void entry_failed(const EntryReport& entry, const char* what) override;
    void entry_shares_data(const EntryReport& entry, const EntryReport& earlier) override;
    void package_failed(const char* what) override;
    void version_refused(uint32_t version) override;
    void walk_ended(const UnpackSummary& summary) override;

private:
    // Runs `print`, which writes a line on a screen the progress line shares.
    template <typename Print>
    void printing(Print print);
    // The walk has got past entry `number`, whether it was taken or not.
    void passed(uint32_t number);

    UnpackObserver& report_;
    ProgressTerminal* terminal_;
    ProgressSettings settings_;
    ProgressClock clock_;
    bool entry_lines_shared_ = false;  // per-entry lines land on the progress line's screen
    uint32_t entries_passed_ = 0;
    std::optional<ProgressLine> line_;
};

// `report` with the progress line over it: the line shows when standard error is a terminal and
// the walk turns out to be long.
std::unique_ptr<UnpackObserver> with_progress_line(std::unique_ptr<UnpackObserver> report,
                                                   const ProgressSettings& settings);

}  // namespace vondrel
