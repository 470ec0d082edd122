// One line on the terminal that shows how far a long command has got: files and bytes done of
// their totals, the rate and the time left. Any command that knows its work's size before it
// starts can drive it.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>

namespace vondrel {

class ProgressTerminal;

// Work beyond either figure takes long enough that a silent terminal looks hung.
constexpr uint64_t kLongWorkFiles = 1000;
constexpr uint64_t kLongWorkBytes = uint64_t{100} << 20;

// Tenths of a second: often enough to look alive, seldom enough to cost nothing.
constexpr uint64_t kRedrawIntervalMs = 100;

struct ProgressConditions {
    bool error_is_terminal = false;  // a person watches standard error
    bool turned_off = false;         // --no-progress
    uint64_t files = 0;              // the work, as known before it starts
    uint64_t bytes = 0;
};

bool shows_progress(const ProgressConditions& conditions);

struct ProgressFigures {
    uint64_t files_done = 0;
    uint64_t files_total = 0;
    uint64_t bytes_done = 0;
    uint64_t bytes_total = 0;  // may be an estimate: done can pass it
    uint64_t elapsed_ms = 0;
};

// The line's text, at most `columns` - 1 characters (the cursor stays on the line); 80 columns
// when the width is not known.
std::string render_progress(const ProgressFigures& figures, unsigned columns);

// Milliseconds from any fixed moment, never going back.
using ProgressClock = std::function<uint64_t()>;
ProgressClock steady_milliseconds();

// Draws the line on `terminal` and keeps it current. Driven from one thread.
class ProgressLine {
public:
    explicit ProgressLine(ProgressTerminal& terminal, ProgressClock clock = steady_milliseconds());
    ~ProgressLine();  // clears the line
    ProgressLine(const ProgressLine&) = delete;
    ProgressLine& operator=(const ProgressLine&) = delete;

    // Shows the line at once, with the totals of the work ahead.
    void start(uint64_t files_total, uint64_t bytes_total);
    // Counts work done; the figures on screen change at most every kRedrawIntervalMs.
    void add(uint64_t files, uint64_t bytes);
    // Around any other line printed on the same screen: hide() takes the progress line away so
    // that the other line starts on a clean row, show() puts it back below.
    void hide();
    void show();
    // Clears the line for good; later calls draw nothing.
    void finish();

    bool running() const { return running_; }

private:
    void draw(bool renew);

    ProgressTerminal& terminal_;
    ProgressClock clock_;
    ProgressFigures figures_;
    uint64_t started_ms_ = 0;
    uint64_t rendered_ms_ = 0;
    std::string text_;         // the figures last rendered
    size_t shown_length_ = 0;  // characters on screen; 0 when the line is not shown
    bool running_ = false;
    bool hidden_ = false;
};

// Runs `print`, which writes a line on the screen that `line` (when there is one) shares: the
// progress line gives up its row while the other line prints, and is drawn again below it.
template <typename Print>
void print_past(ProgressLine* line, Print print)
{
    if (line == nullptr) {
        print();
        return;
    }
    line->hide();
    print();
    // The line must be on screen before the progress line comes back under it.
    std::fflush(stdout);
    line->show();
}

}  // namespace vondrel
