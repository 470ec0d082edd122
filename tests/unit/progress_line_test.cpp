// The progress line through its seams: a fake terminal that keeps the screen a person would see,
// and a clock the test moves by hand.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "app/progress_line.h"
#include "app/progress_report.h"
#include "app/host/progress_terminal.h"
#include "package_writer.h"
#include "test_text.h"
#include "vondrel/walk.h"

namespace vondrel {
namespace {

using testing_support::numbered;

// 1048576 bytes.
constexpr uint64_t kMiB = uint64_t{1} << 20;

// The rows of a terminal as carriage returns, line ends and characters leave them.
class Screen {
public:
    // Acts like a terminal: '\r' goes back to column 0 without erasing, so shorter text written
    // after it leaves the old row's tail in place. '\n' opens a new row. A write past the row's
    // end pads the gap with spaces.
    void put(const std::string& text)
    {
        for (char c : text) {
            if (c == '\r') {
                column_ = 0;
            } else if (c == '\n') {
                rows_.emplace_back();
                column_ = 0;
            } else {
                std::string& row = rows_.back();
                if (row.size() <= column_)
                    row.resize(column_ + 1, ' ');
                row[column_++] = c;
            }
        }
    }

    // Every row, trailing blanks dropped (they look the same as none).
    std::vector<std::string> rows() const
    {
        std::vector<std::string> trimmed;
        for (std::string row : rows_) {
            // A row of blanks alone makes find_last_not_of return npos, and npos + 1 wraps to 0,
            // so the whole row is erased and left empty.
            row.erase(row.find_last_not_of(' ') + 1);
            trimmed.push_back(row);
        }
        return trimmed;
    }
    std::string last_row() const { return rows().back(); }

private:
    // Starts with one empty row so that put always has a back() to write to. A screen on which a
    // line was drawn and then cleared still shows that single empty row.
    std::vector<std::string> rows_{1};
    size_t column_ = 0;
};

// Keeps each write apart from the screen, so tests can count draws and clearings. Tests can change
// the width and where standard output goes in the middle of a run.
class FakeTerminal final : public ProgressTerminal {
public:
    Screen screen;
    std::vector<std::string> writes;
    unsigned width = 100;
    bool standard_output_here = true;

    unsigned columns() override { return width; }
    bool shows_standard_output() override { return standard_output_here; }
    void put(std::string_view text) override
    {
        writes.emplace_back(text);
        screen.put(std::string(text));
    }
};

// The lambda captures this, so the clock must outlive any line that reads it. It starts at 5000
// rather than 0, so a line that showed the raw time instead of the time since start would not
// match the expected elapsed 0.
struct FakeClock {
    uint64_t now = 5000;
    ProgressClock function()
    {
        return [this] { return now; };
    }
};

// The command's own report, printing its lines onto the same screen.
class ScreenReport final : public api::WalkObserver {
public:
    // When quiet, the start and kept lines are dropped, but failures and the closing line are
    // still printed, as the error-line tests need.
    explicit ScreenReport(Screen& screen, bool quiet = false) : screen_(screen), quiet_(quiet) {}

    void entry_started(const api::WalkEntry& entry) override
    {
        if (!quiet_)
            screen_.put("Testing " + std::to_string(entry.number) + "/" + std::to_string(entry.count) + ": f" +
                        std::to_string(entry.number) + "\n");
    }
    // Counts the entries passed through, so the silent cases can check that no report was
    // swallowed.
    void entry_done(const api::WalkEntry&, const api::WalkFacts&) override { ++done; }
    void entry_kept(const api::WalkEntry& entry) override
    {
        if (!quiet_)
            screen_.put("Kept " + std::to_string(entry.number) + "\n");
    }
    void entry_failed(const api::WalkEntry& entry, const char* what) override
    {
        screen_.put("Vondrel: entry " + std::to_string(entry.number) + ": " + what + "\n");
    }
    void package_failed(const char* what) override { screen_.put(std::string("Vondrel: ") + what + "\n"); }
    void version_refused(uint32_t) override { screen_.put("Vondrel: version\n"); }
    void walk_ended(const api::WalkSummary& summary) override
    {
        ended = true;
        screen_.put("Tested " + std::to_string(summary.files_done) + " files: no faults found.\n");
    }

    int done = 0;
    bool ended = false;

private:
    Screen& screen_;
    bool quiet_;
};

ProgressFigures figures(uint64_t files_done, uint64_t files_total, uint64_t bytes_done, uint64_t bytes_total,
                        uint64_t elapsed_ms)
{
    ProgressFigures result;
    result.files_done = files_done;
    result.files_total = files_total;
    result.bytes_done = bytes_done;
    result.bytes_total = bytes_total;
    result.elapsed_ms = elapsed_ms;
    return result;
}

// --- Whether the line is shown at all ---

struct DecisionCase {
    // Phrased as the failure the case guards against, and printed when it fails.
    const char* fault;  // what would go wrong if the decision went the other way
    ProgressConditions conditions;
    bool shown;
};

void PrintTo(const DecisionCase& c, std::ostream* out) { *out << c.fault; }

class ProgressDecision : public ::testing::TestWithParam<DecisionCase> {};

TEST_P(ProgressDecision, ShowsTheLineOnlyForLongWorkOnATerminal)
{
    EXPECT_EQ(shows_progress(GetParam().conditions), GetParam().shown) << GetParam().fault;
}

// The boundary pairs show that either more than 1000 files or more than 100 MiB is enough. 1001
// files with size 0 is shown, and so is 3 files at 100 MiB + 1, but exactly 1000 files with
// exactly 100 MiB is not.
INSTANTIATE_TEST_SUITE_P(
    Cases, ProgressDecision,
    ::testing::Values(
        DecisionCase{"many files on a terminal stay silent", {true, false, 1001, 0}, true},
        DecisionCase{"a big package on a terminal stays silent", {true, false, 3, 100 * kMiB + 1}, true},
        DecisionCase{"the line flashes for exactly 1000 small files", {true, false, 1000, 100 * kMiB}, false},
        DecisionCase{"the line flashes for a small package", {true, false, 12, 4096}, false},
        DecisionCase{"the line lands in a file or pipe", {false, false, 50000, 900 * kMiB}, false},
        DecisionCase{"--no-progress is ignored", {true, true, 50000, 900 * kMiB}, false}));

// --- What the line says ---

struct RenderCase {
    const char* fault;
    ProgressFigures figures;
    unsigned columns;
    std::string line;
};

void PrintTo(const RenderCase& c, std::ostream* out) { *out << c.fault; }

class ProgressRendering : public ::testing::TestWithParam<RenderCase> {};

// A line exactly as wide as the terminal fills the last column and wraps, so the line must be
// strictly shorter. A width of 0 is checked against 80 columns.
TEST_P(ProgressRendering, ShowsBytesFilesRateAndTimeLeft)
{
    std::string line = render_progress(GetParam().figures, GetParam().columns);
    EXPECT_EQ(line, GetParam().line) << GetParam().fault;
    unsigned columns = GetParam().columns != 0 ? GetParam().columns : 80;
    EXPECT_LT(line.size(), columns) << "the line fills the last column and wraps";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ProgressRendering,
    ::testing::Values(
        RenderCase{"nothing done yet shows a made-up rate or time",
                   figures(0, 2000, 0, 200 * kMiB, 0), 100,
                   "[------------------------------]   0%  0.0/200.0 MiB  0/2000 files  -- B/s  --:-- left"},
        RenderCase{"half way in 10 s is not 10 s left at 10 MiB/s",
                   figures(1000, 2000, 100 * kMiB, 200 * kMiB, 10000), 100,
                   "[###############---------------]  50%  100.0/200.0 MiB  1000/2000 files  10.0 MiB/s  0:10 left"},
        RenderCase{"the bytes, further along than the files, are not what counts",
                   figures(10, 2000, 150 * kMiB, 200 * kMiB, 3000), 100,
                   "[######################--------]  75%  150.0/200.0 MiB  10/2000 files  50.0 MiB/s  0:01 left"},
        RenderCase{"the files, further along than the bytes, are not what counts",
                   figures(1500, 2000, 0, 200 * kMiB, 3000), 100,
                   "[######################--------]  75%  0.0/200.0 MiB  1500/2000 files  0 B/s  0:01 left"},
        RenderCase{"more bytes than the estimate shows over 100% or a negative time",
                   figures(2000, 2000, 250 * kMiB, 200 * kMiB, 5000), 100,
                   "[##############################] 100%  250.0/200.0 MiB  2000/2000 files  50.0 MiB/s  0:00 left"},
        RenderCase{"an hour or more is not shown in hours",
                   figures(1, 3601, 1, 3601, 1000), 100,
                   "[------------------------------]   0%  0.0/3.5 KiB  1/3601 files  1 B/s  1:00:00 left"},
        RenderCase{"a command that counts only files shows made-up bytes and rate",
                   figures(500, 2000, 0, 0, 1000), 100,
                   "[#######-----------------------]  25%  500/2000 files  0:03 left"},
        RenderCase{"a command that only copies bytes shows made-up files",
                   figures(0, 0, 100 * kMiB, 400 * kMiB, 1000), 100,
                   "[#######-----------------------]  25%  100.0/400.0 MiB  100.0 MiB/s  0:03 left"},
        RenderCase{"nothing to count at all still says what it counts",
                   figures(0, 0, 0, 0, 0), 100,
                   "[------------------------------]   0%  0/0 files  --:-- left"},
        RenderCase{"sizes of gibibytes are shown in smaller units",
                   figures(5, 10, 1536 * kMiB, 3 * 1024 * kMiB, 1000), 100,
                   "[###############---------------]  50%  1.5/3.0 GiB  5/10 files  1.5 GiB/s  0:01 left"},
        RenderCase{"a size just under a unit shows as 1024.0 of the unit below",
                   figures(1, 2, 512 * 1024, 1024 * 1024 - 1, 1000), 100,
                   "[###############---------------]  50%  0.5/1.0 MiB  1/2 files  512.0 KiB/s  0:01 left"},
        RenderCase{"a narrow terminal gets a line that wraps",
                   figures(1000, 2000, 100 * kMiB, 200 * kMiB, 10000), 40,
                   " 50%  100.0/200.0 MiB  1000/2000 files "},
        RenderCase{"an unknown width gives no line, or one that wraps",
                   figures(1000, 2000, 100 * kMiB, 200 * kMiB, 10000), 0,
                   "[#######--------]  50%  100.0/200.0 MiB  1000/2000 files  10.0 MiB/s  0:10 left"}));

// --- Drawing, redrawing and clearing ---

TEST(ProgressLine, StartDrawsAtOnceAndFinishLeavesAnEmptyRow)
{
    // After finish, nothing may write again: a later add, hide or show leaves the write count
    // unchanged.
    FakeTerminal terminal;
    FakeClock clock;
    {
        ProgressLine line(terminal, clock.function());
        line.start(2000, 200 * kMiB);
        EXPECT_EQ(terminal.screen.last_row(), render_progress(figures(0, 2000, 0, 200 * kMiB, 0), 100));
        // What an interruption's line asks before it prints: whether it must start a row.
        EXPECT_TRUE(progress_line_on_screen());
        line.finish();
        EXPECT_EQ(terminal.screen.last_row(), "");
        // progress_line_on_screen is asked with no line object, so the state it reports is shared
        // beyond this instance. It is true while a line is drawn and false once the line is
        // finished.
        EXPECT_FALSE(progress_line_on_screen());
        size_t writes = terminal.writes.size();
        clock.now += 1000;
        line.add(5, 5);
        line.hide();
        line.show();
        EXPECT_EQ(terminal.writes.size(), writes) << "the line came back after it was finished";
    }
    // A single row means neither the drawing nor the clearing ever wrote a line end.
    EXPECT_EQ(terminal.screen.rows().size(), 1u) << "the line left a row behind";
}

// Letting the line go out of scope while it is drawn must clear it, just as finish does.
TEST(ProgressLine, DestroyedWhileShownLeavesAnEmptyRow)
{
    FakeTerminal terminal;
    FakeClock clock;
    {
        ProgressLine line(terminal, clock.function());
        line.start(2000, 200 * kMiB);
    }
    EXPECT_EQ(terminal.screen.last_row(), "");
}

TEST(ProgressLine, RedrawsAtMostTenTimesASecond)
{
    FakeTerminal terminal;
    FakeClock clock;
    ProgressLine line(terminal, clock.function());
    uint64_t started = clock.now;
    line.start(100000, 0);
    // 2 s of work, a file every 4 ms.
    for (int file = 0; file < 500; ++file) {
        clock.now += 4;
        line.add(1, 0);
    }
    // 500 files at 4 ms each make 2000 ms. Since 100 divides by 4, a redraw falls at each of 100,
    // 200, up to 2000 ms, which gives 20 redraws plus the draw at start.
    EXPECT_EQ(terminal.writes.size(), 21u) << "a draw at the start and one per tenth of a second";
    uint64_t elapsed = clock.now - started;
    EXPECT_EQ(terminal.screen.last_row(), render_progress(figures(500, 100000, 0, 0, elapsed), 100))
        << "the last redraw did not show the figures of its moment";
}

TEST(ProgressLine, FiguresWaitForTheTenthOfASecond)
{
    FakeTerminal terminal;
    FakeClock clock;
    ProgressLine line(terminal, clock.function());
    line.start(2000, 0);
    std::string first = terminal.screen.last_row();
    // One millisecond short of the interval keeps the old text. Reaching the interval exactly
    // redraws, even through add(0, 0), and the elapsed time is measured from start.
    clock.now += kRedrawIntervalMs - 1;
    line.add(1000, 0);
    EXPECT_EQ(terminal.screen.last_row(), first) << "redrawn before a tenth of a second passed";
    clock.now += 1;
    line.add(0, 0);
    EXPECT_EQ(terminal.screen.last_row(), render_progress(figures(1000, 2000, 0, 0, kRedrawIntervalMs), 100));
}

// Hiding clears the row for a printed line. Showing again before the interval has passed redraws
// the old text, not the 7 files added since.
TEST(ProgressLine, ShownAgainAfterALineAsItWasUntilItsFiguresAreDue)
{
    FakeTerminal terminal;
    FakeClock clock;
    ProgressLine line(terminal, clock.function());
    line.start(2000, 0);
    std::string first = terminal.screen.last_row();
    line.add(7, 0);
    line.hide();
    EXPECT_EQ(terminal.screen.last_row(), "") << "a printed line would start on the progress line";
    line.show();
    EXPECT_EQ(terminal.screen.last_row(), first) << "the figures changed sooner than a tenth of a second";
    clock.now += kRedrawIntervalMs;
    line.hide();
    line.show();
    // Once the interval has passed, the next show draws the current figures, elapsed exactly one
    // interval.
    EXPECT_EQ(terminal.screen.last_row(), render_progress(figures(7, 2000, 0, 0, kRedrawIntervalMs), 100));
}

// The width is read at each draw. rows() trims only blanks, so the 50-column render matches only
// if the draw blanks out what is left of the longer 100-column line.
TEST(ProgressLine, AShorterLineCoversALongerOne)
{
    FakeTerminal terminal;
    FakeClock clock;
    ProgressLine line(terminal, clock.function());
    line.start(100000, 0);
    clock.now += 10000;
    terminal.width = 50;
    line.add(50000, 0);
    EXPECT_EQ(terminal.screen.last_row(), render_progress(figures(50000, 100000, 0, 0, 10000), 50))
        << "the end of the longer line stayed on the row";
}

// --- Over the command's report ---

ProgressSettings settings_for(bool entry_lines, uint64_t package_size = 0, bool turned_off = false)
{
    ProgressSettings settings;
    settings.entry_lines = entry_lines;
    settings.package_size = package_size;
    settings.turned_off = turned_off;
    return settings;
}

// Drives a report as the walk would: the table, then per entry its start, blocks and end.
void walk_entries(api::WalkObserver& observer, FakeClock& clock, uint32_t count, uint64_t bytes_per_entry)
{
    // Each entry moves the clock by 4 ms, so 1500 entries take 6000 ms, the figure the write
    // counts below rest on.
    observer.table_read(count);
    api::WalkName name{"f", "f", true};
    for (uint32_t number = 1; number <= count; ++number) {
        api::WalkEntry entry{number, count, &name};
        observer.entry_started(entry);
        observer.block_read(bytes_per_entry);
        clock.now += 4;
        api::WalkFacts facts;
        observer.entry_done(entry, facts);
    }
    api::WalkSummary summary;
    summary.files_done = count;
    summary.file_count = count;
    observer.walk_ended(summary);
}

// 1500 entries exceed the 1000-file threshold, so the line is drawn throughout. The 1502 rows are
// 1500 per-file lines, the closing line and an empty last row, which holds only if the line is
// cleared before each printed line.
TEST(ProgressReport, PerFileLinesAreNeverTornByTheLine)
{
    FakeTerminal terminal;
    ScreenReport report(terminal.screen);
    FakeClock clock;
    ProgressReport progress(report, &terminal, settings_for(true, 300 * kMiB), clock.function());
    walk_entries(progress, clock, 1500, 4096);

    std::vector<std::string> rows = terminal.screen.rows();
    ASSERT_EQ(rows.size(), 1502u);
    for (uint32_t number = 1; number <= 1500; ++number)
        ASSERT_EQ(rows[number - 1], "Testing " + std::to_string(number) + "/1500: f" + std::to_string(number));
    EXPECT_EQ(rows[1500], "Tested 1500 files: no faults found.") << "the closing line was mixed with the bar";
    EXPECT_EQ(rows[1501], "");
}

// After a printed line the bar is drawn again on the row below. It shows 0/2000 because entry 1
// has started but is not done.
TEST(ProgressReport, LineStaysBelowThePerFileLinesWhileTheyScroll)
{
    FakeTerminal terminal;
    ScreenReport report(terminal.screen);
    FakeClock clock;
    ProgressReport progress(report, &terminal, settings_for(true, 0), clock.function());
    progress.table_read(2000);
    api::WalkName name{"f", "f", true};
    api::WalkEntry entry{1, 2000, &name};
    progress.entry_started(entry);
    std::vector<std::string> rows = terminal.screen.rows();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0], "Testing 1/2000: f1");
    EXPECT_NE(rows[1].find("0/2000 files"), std::string::npos) << "the line is not back under the file's line";
}

// 6000 ms at one redraw per 100 ms gives 60 redraws, plus the draw at start and the final
// clearing, for 62 writes.
TEST(ProgressReport, QuietDrawsTheLineAloneAtTheRateLimit)
{
    FakeTerminal terminal;
    ScreenReport report(terminal.screen, true);
    FakeClock clock;
    ProgressReport progress(report, &terminal, settings_for(false, 300 * kMiB), clock.function());
    walk_entries(progress, clock, 1500, 4096);
    // 6 s of work: a draw at the start, 60 redraws, one clearing.
    EXPECT_EQ(terminal.writes.size(), 62u) << "with nothing printed, the line was cleared and drawn per file";
    // The closing line and an empty row are all that remain, so the bar left nothing on the
    // screen.
    EXPECT_EQ(terminal.screen.rows(), (std::vector<std::string>{"Tested 1500 files: no faults found.", ""}));
}

// Errors print even when quiet, with the line hidden before and shown after. The files figure
// follows the entry number, so the failure of entry 3 leaves 3/2000 when the line comes back.
TEST(ProgressReport, ErrorLinesTakeTheLineAwayEvenWhenQuiet)
{
    FakeTerminal terminal;
    ScreenReport report(terminal.screen, true);
    FakeClock clock;
    ProgressReport progress(report, &terminal, settings_for(false, 0), clock.function());
    progress.table_read(2000);
    // A null name is enough here, since only failures are reported for this entry.
    api::WalkEntry entry{3, 2000, nullptr};
    progress.entry_failed(entry, "the entry record is damaged compressed data");
    clock.now += kRedrawIntervalMs;
    progress.package_failed("entry 4/2000: the file table ends at offset 99, before this entry");
    std::vector<std::string> rows = terminal.screen.rows();
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0], "Vondrel: entry 3: the entry record is damaged compressed data");
    EXPECT_EQ(rows[1], "Vondrel: entry 4/2000: the file table ends at offset 99, before this entry");
    EXPECT_NE(rows[2].find("3/2000 files"), std::string::npos) << "the line did not come back after the errors";
}

// When standard output is not on this terminal, per-file lines do not touch the line, so the
// writes are the same 62 as when quiet.
TEST(ProgressReport, PerFileLinesGoingElsewhereLeaveTheLineAlone)
{
    FakeTerminal terminal;
    terminal.standard_output_here = false;
    Screen standard_output;
    ScreenReport report(standard_output);
    FakeClock clock;
    ProgressReport progress(report, &terminal, settings_for(true, 0), clock.function());
    walk_entries(progress, clock, 1500, 0);
    EXPECT_EQ(terminal.writes.size(), 62u) << "the line was cleared for lines printed on another stream";
    EXPECT_EQ(standard_output.rows().size(), 1502u);
}

struct SilentCase {
    const char* fault;
    bool terminal;
    bool turned_off;
    uint32_t file_count;
    uint64_t package_size;
};

void PrintTo(const SilentCase& c, std::ostream* out) { *out << c.fault; }

class ProgressReportSilent : public ::testing::TestWithParam<SilentCase> {};

// Each case is silent for a different reason: no terminal, the line turned off, or 1000 files and
// 100 MiB, neither above its threshold. Every report must still reach the inner observer.
TEST_P(ProgressReportSilent, PassesEveryReportOnAndDrawsNothing)
{
    const SilentCase& silent = GetParam();
    FakeTerminal terminal;
    ScreenReport report(terminal.screen);
    FakeClock clock;
    ProgressReport progress(report, silent.terminal ? &terminal : nullptr,
                            settings_for(true, silent.package_size, silent.turned_off), clock.function());
    walk_entries(progress, clock, silent.file_count, 1000);
    EXPECT_TRUE(terminal.writes.empty()) << silent.fault;
    EXPECT_EQ(report.done, static_cast<int>(silent.file_count));
    EXPECT_TRUE(report.ended);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ProgressReportSilent,
    ::testing::Values(SilentCase{"the line is drawn where standard error is not a terminal", false, false, 5000, 0},
                      SilentCase{"--no-progress draws the line", true, true, 5000, 0},
                      SilentCase{"a short walk flashes the line", true, false, 1000, 100 * kMiB}));

// Entries 1 to 9 are passed over unselected, yet the files figure is 10, taken from the entry
// number. Bytes are the sum of the blocks read: 30 + 20 = 50 MiB. block_read(0) after the interval
// triggers a redraw.
TEST(ProgressReport, FilesCountEveryEntryPassedAndBytesEveryBlock)
{
    FakeTerminal terminal;
    ScreenReport report(terminal.screen, true);
    FakeClock clock;
    ProgressReport progress(report, &terminal, settings_for(false, 200 * kMiB), clock.function());
    progress.table_read(2000);
    api::WalkName name{"f", "f", true};
    // Entries 1 to 9 were not selected; entry 10 is taken.
    api::WalkEntry entry{10, 2000, &name};
    progress.entry_started(entry);
    progress.block_read(30 * kMiB);
    progress.block_read(20 * kMiB);
    progress.entry_done(entry, api::WalkFacts{});
    clock.now += kRedrawIntervalMs;
    progress.block_read(0);
    EXPECT_EQ(terminal.screen.last_row(),
              render_progress(figures(10, 2000, 50 * kMiB, 200 * kMiB, kRedrawIntervalMs), 100));
}

// --- Driven by the walk itself ---

class BytesSource final : public api::ByteSource {
public:
    explicit BytesSource(const pkgwriter::Bytes& bytes) : bytes_(bytes) {}
    // A read past the end succeeds with got = 0. A read near the end is cut short to the bytes
    // that remain.
    bool read_at(uint64_t offset, uint8_t* into, size_t size, size_t& got) override
    {
        got = offset >= bytes_.size() ? 0 : static_cast<size_t>(std::min<uint64_t>(size, bytes_.size() - offset));
        if (got != 0)
            std::memcpy(into, bytes_.data() + offset, got);
        return true;
    }
    uint64_t size() const override { return bytes_.size(); }

private:
    // Holds a reference, so the bytes must outlive the source.
    const pkgwriter::Bytes& bytes_;
};

TEST(ProgressReport, TheWalkReportsItsTableAndEveryBlockRead)
{
    pkgwriter::Package package;
    uint64_t block_bytes = 0;
    // 1001 entries are just over the file threshold, so the line is shown even though the package
    // is small.
    for (int number = 0; number < 1001; ++number) {
        pkgwriter::Entry entry{numbered("f", number),
                               {pkgwriter::Block::stored(pkgwriter::bytes_of(std::string(number % 7 + 1, 'x')))}};
        // Each block adds 20 to its data length. The sum is what the bytes-done figure is checked
        // against.
        for (const pkgwriter::Block& block : entry.blocks)
            block_bytes += 20 + block.data.size();
        package.entries.push_back(entry);
    }
    pkgwriter::Bytes bytes = package.build();
    BytesSource source(bytes);

    FakeTerminal terminal;
    ScreenReport report(terminal.screen, true);
    FakeClock clock;
    // Every look at the clock finds a tenth of a second gone, so every change is drawn.
    ProgressClock ticking = [&clock] { return clock.now += kRedrawIntervalMs; };
    ProgressReport drawn(report, &terminal, settings_for(false, bytes.size()), ticking);
    std::unique_ptr<api::PackageWalk> walk;
    ASSERT_TRUE(api::PackageWalk::open(source, "", walk).ok());
    walk->run(api::WalkSettings{}, drawn);

    // At least one draw and the final clearing are needed.
    ASSERT_GE(terminal.writes.size(), 2u);
    // Replaying every write except the last, which is the clearing, recovers the final line as it
    // was drawn.
    Screen before_clearing;
    for (size_t write = 0; write + 1 < terminal.writes.size(); ++write)
        before_clearing.put(terminal.writes[write]);
    std::string last = before_clearing.last_row();
    char expected[128];
    // The total is the package's size in KiB, with all 1001 files done.
    std::snprintf(expected, sizeof expected, "/%.1f KiB  1001/1001 files", static_cast<double>(bytes.size()) / 1024);
    EXPECT_NE(last.find(expected), std::string::npos) << last;
    std::snprintf(expected, sizeof expected, "%.1f/", static_cast<double>(block_bytes) / 1024);
    EXPECT_NE(last.find(expected), std::string::npos) << "the bytes are not the blocks read: " << last;
    // On the real screen, the walk's end must leave the row empty.
    EXPECT_EQ(terminal.screen.last_row(), "") << "the walk's end did not clear the line";
    EXPECT_TRUE(report.ended);
}

}  // namespace
}  // namespace vondrel
