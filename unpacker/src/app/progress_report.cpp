// ProgressReport: the walk's reports, with the progress line kept clear of every line printed.
#include "app/progress_report.h"

#include <cstdio>
#include <utility>

#include "app/host/progress_terminal.h"

namespace vondrel {

ProgressReport::ProgressReport(api::WalkObserver& report, ProgressTerminal* terminal, const ProgressSettings& settings,
                               ProgressClock clock)
    : report_(report), terminal_(terminal), settings_(settings), clock_(std::move(clock))
{
    // Per-entry lines that go to a file or a pipe never meet the progress line.
    entry_lines_shared_ = terminal_ != nullptr && settings_.entry_lines && terminal_->shows_standard_output();
}

template <typename Print>
void ProgressReport::printing(Print print)
{
    print_past(line_ ? &*line_ : nullptr, print);
}

void ProgressReport::passed(uint32_t number)
{
    if (number <= entries_passed_)
        return;
    uint32_t files = number - entries_passed_;
    entries_passed_ = number;
    if (line_)
        line_->add(files, 0);
}

// The size of the work is known from here: the table's file count and the package's size.
void ProgressReport::table_read(uint32_t file_count)
{
    report_.table_read(file_count);
    ProgressConditions conditions;
    conditions.error_is_terminal = terminal_ != nullptr;
    conditions.turned_off = settings_.turned_off;
    conditions.files = file_count;
    conditions.bytes = settings_.package_size;
    if (!shows_progress(conditions))
        return;
    line_.emplace(*terminal_, clock_);
    line_->start(file_count, settings_.package_size);
}

// Only the line counts blocks: the reports under it print nothing per block, and a call per block
// is not passed on to them.
void ProgressReport::block_read(uint64_t package_bytes)
{
    if (line_)
        line_->add(0, package_bytes);
}

void ProgressReport::entry_started(const api::WalkEntry& entry)
{
    if (entry_lines_shared_)
        printing([&] { report_.entry_started(entry); });
    else
        report_.entry_started(entry);
}

void ProgressReport::entry_done(const api::WalkEntry& entry, const api::WalkFacts& facts)
{
    // A replaced file has a line of its own, and an entry's line held back by -n comes now.
    if (entry_lines_shared_)
        printing([&] { report_.entry_done(entry, facts); });
    else
        report_.entry_done(entry, facts);
    passed(entry.number);
}

// The question takes the line's row while it waits for the answer.
bool ProgressReport::replace_existing(const api::WalkEntry& entry)
{
    bool replace = true;
    printing([&] { replace = report_.replace_existing(entry); });
    return replace;
}

void ProgressReport::entry_kept(const api::WalkEntry& entry)
{
    if (entry_lines_shared_)
        printing([&] { report_.entry_kept(entry); });
    else
        report_.entry_kept(entry);
    passed(entry.number);
}

void ProgressReport::entry_failed(const api::WalkEntry& entry, const char* what)
{
    printing([&] { report_.entry_failed(entry, what); });
    passed(entry.number);
}

void ProgressReport::entry_shares_data(const api::WalkEntry& entry, const api::WalkEntry& earlier)
{
    printing([&] { report_.entry_shares_data(entry, earlier); });
}

void ProgressReport::package_failed(const char* what)
{
    printing([&] { report_.package_failed(what); });
}

void ProgressReport::version_refused(uint32_t version)
{
    printing([&] { report_.version_refused(version); });
}

// The closing line stands where the progress line was.
void ProgressReport::walk_ended(const api::WalkSummary& summary)
{
    if (line_)
        line_->finish();
    report_.walk_ended(summary);
}

namespace {

// Owns what the report and the line rest on, for as long as the walk runs.
class OwnedProgressReport final : public api::WalkObserver {
public:
    OwnedProgressReport(std::unique_ptr<api::WalkObserver> report, std::unique_ptr<ProgressTerminal> terminal,
                        const ProgressSettings& settings)
        : report_(std::move(report)), terminal_(std::move(terminal)), progress_(*report_, terminal_.get(), settings)
    {
    }

    void table_read(uint32_t file_count) override { progress_.table_read(file_count); }
    bool counts_blocks() const override { return progress_.counts_blocks(); }
    void block_read(uint64_t package_bytes) override { progress_.block_read(package_bytes); }
    void entry_started(const api::WalkEntry& entry) override { progress_.entry_started(entry); }
    void entry_done(const api::WalkEntry& entry, const api::WalkFacts& facts) override { progress_.entry_done(entry, facts); }
    void entry_kept(const api::WalkEntry& entry) override { progress_.entry_kept(entry); }
    bool replace_existing(const api::WalkEntry& entry) override { return progress_.replace_existing(entry); }
    void entry_failed(const api::WalkEntry& entry, const char* what) override { progress_.entry_failed(entry, what); }
    void entry_shares_data(const api::WalkEntry& entry, const api::WalkEntry& earlier) override
    {
        progress_.entry_shares_data(entry, earlier);
    }
    void package_failed(const char* what) override { progress_.package_failed(what); }
    void version_refused(uint32_t version) override { progress_.version_refused(version); }
    void walk_ended(const api::WalkSummary& summary) override { progress_.walk_ended(summary); }

private:
    std::unique_ptr<api::WalkObserver> report_;
    std::unique_ptr<ProgressTerminal> terminal_;
    ProgressReport progress_;
};

}  // namespace

std::unique_ptr<api::WalkObserver> with_progress_line(std::unique_ptr<api::WalkObserver> report,
                                                   const ProgressSettings& settings)
{
    // Not even a question to the terminal when the line is turned off.
    std::unique_ptr<ProgressTerminal> terminal = settings.turned_off ? nullptr : open_error_terminal();
    return std::make_unique<OwnedProgressReport>(std::move(report), std::move(terminal), settings);
}

}  // namespace vondrel
