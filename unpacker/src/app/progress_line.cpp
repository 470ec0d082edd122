// The progress line: the figures turned into one line of text, and that line kept on the
// terminal's last row with carriage returns and spaces only, which every terminal and every
// Windows console understands.
#include "app/progress_line.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <utility>

#include "app/host/progress_terminal.h"

namespace vondrel {

namespace {

constexpr const char* kUnits[] = {"B", "KiB", "MiB", "GiB", "TiB"};
constexpr unsigned kColumnsWhenUnknown = 80;
constexpr size_t kBarWidestFill = 30;
constexpr size_t kBarNarrowestFill = 10;

// The unit `value` bytes are shown in: the largest that keeps one decimal under 1024.0.
size_t unit_for(double value)
{
    size_t unit = 0;
    while (value >= 1023.95 && unit + 1 < std::size(kUnits)) {
        value /= 1024;
        ++unit;
    }
    return unit;
}

double in_unit(uint64_t bytes, size_t unit)
{
    double value = static_cast<double>(bytes);
    for (size_t step = 0; step < unit; ++step)
        value /= 1024;
    return value;
}

// "140.2/340.2 MiB": both in the total's unit, so that they read at a glance.
std::string byte_pair(uint64_t done, uint64_t total)
{
    char text[64];
    size_t unit = unit_for(static_cast<double>(std::max(done, total)));
    if (unit == 0)
        std::snprintf(text, sizeof text, "%llu/%llu B", static_cast<unsigned long long>(done),
                      static_cast<unsigned long long>(total));
    else
        std::snprintf(text, sizeof text, "%.1f/%.1f %s", in_unit(done, unit), in_unit(total, unit), kUnits[unit]);
    return text;
}

std::string rate(uint64_t bytes, uint64_t elapsed_ms)
{
    if (elapsed_ms == 0)
        return "-- B/s";
    double per_second = static_cast<double>(bytes) * 1000 / static_cast<double>(elapsed_ms);
    size_t unit = unit_for(per_second);
    char text[32];
    if (unit == 0)
        std::snprintf(text, sizeof text, "%.0f B/s", per_second);
    else
        std::snprintf(text, sizeof text, "%.1f %s/s", per_second / static_cast<double>(uint64_t{1} << (10 * unit)),
                      kUnits[unit]);
    return text;
}

// "7:05", "1:02:03"; a day or more shows as "99:59:59", which already says "a long while".
std::string duration(uint64_t ms)
{
    uint64_t seconds = std::min<uint64_t>((ms + 999) / 1000, 99 * 3600 + 59 * 60 + 59);
    unsigned long hours = static_cast<unsigned long>(seconds / 3600);
    unsigned long minutes = static_cast<unsigned long>(seconds / 60 % 60);
    unsigned long rest = static_cast<unsigned long>(seconds % 60);
    char text[32];
    if (hours != 0)
        std::snprintf(text, sizeof text, "%lu:%02lu:%02lu", hours, minutes, rest);
    else
        std::snprintf(text, sizeof text, "%lu:%02lu", minutes, rest);
    return text;
}

// How much of the work is done, by whichever measure is further along: the byte total is an
// estimate, and a selection may take few bytes from many files or the other way round.
double fraction_done(const ProgressFigures& figures)
{
    double fraction = 0;
    if (figures.files_total != 0)
        fraction = static_cast<double>(figures.files_done) / static_cast<double>(figures.files_total);
    if (figures.bytes_total != 0)
        fraction = std::max(fraction, static_cast<double>(figures.bytes_done) / static_cast<double>(figures.bytes_total));
    return std::min(fraction, 1.0);
}

}  // namespace

bool shows_progress(const ProgressConditions& conditions)
{
    if (!conditions.error_is_terminal || conditions.turned_off)
        return false;
    return conditions.files > kLongWorkFiles || conditions.bytes > kLongWorkBytes;
}

std::string render_progress(const ProgressFigures& figures, unsigned columns)
{
    double fraction = fraction_done(figures);
    std::string left = "--:--";
    if (fraction > 0 && figures.elapsed_ms != 0)
        left = duration(static_cast<uint64_t>(static_cast<double>(figures.elapsed_ms) * (1 - fraction) / fraction));
    char text[256];
    // A command that counts only files has no bytes to show, nor a rate of them; one that only
    // copies bytes (d) has no files to count.
    bool counts_bytes = figures.bytes_total != 0 || figures.bytes_done != 0;
    bool counts_files = figures.files_total != 0 || figures.files_done != 0 || !counts_bytes;
    char files[64] = "";
    if (counts_files)
        std::snprintf(files, sizeof files, "%llu/%llu files  ", static_cast<unsigned long long>(figures.files_done),
                      static_cast<unsigned long long>(figures.files_total));
    std::snprintf(text, sizeof text, "%3u%%  %s%s%s%s%s%s left", static_cast<unsigned>(fraction * 100),
                  counts_bytes ? byte_pair(figures.bytes_done, figures.bytes_total).c_str() : "",
                  counts_bytes ? "  " : "", files, counts_bytes ? rate(figures.bytes_done, figures.elapsed_ms).c_str() : "",
                  counts_bytes ? "  " : "", left.c_str());
    std::string line = text;

    // One column stays free: a character in the last one moves some terminals to the next row.
    size_t room = (columns != 0 ? columns : kColumnsWhenUnknown) - 1;
    if (line.size() + 3 + kBarNarrowestFill <= room) {
        size_t fill = std::min(kBarWidestFill, room - line.size() - 3);
        size_t filled = static_cast<size_t>(fraction * static_cast<double>(fill));
        std::string bar;
        bar.reserve(fill + 3 + line.size());
        bar.append(1, '[').append(filled, '#').append(fill - filled, '-').append("] ").append(line);
        line = std::move(bar);
    }
    if (line.size() > room)
        line.resize(room);
    return line;
}

ProgressClock steady_milliseconds()
{
    return [] {
        auto since = std::chrono::steady_clock::now().time_since_epoch();
        return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(since).count());
    };
}

ProgressLine::ProgressLine(ProgressTerminal& terminal, ProgressClock clock)
    : terminal_(terminal), clock_(std::move(clock))
{
}

ProgressLine::~ProgressLine() { finish(); }

void ProgressLine::start(uint64_t files_total, uint64_t bytes_total)
{
    figures_ = ProgressFigures{};
    figures_.files_total = files_total;
    figures_.bytes_total = bytes_total;
    started_ms_ = clock_();
    running_ = true;
    hidden_ = false;
    draw(true);
}

void ProgressLine::add(uint64_t files, uint64_t bytes)
{
    figures_.files_done += files;
    figures_.bytes_done += bytes;
    if (running_ && !hidden_ && clock_() - rendered_ms_ >= kRedrawIntervalMs)
        draw(true);
}

void ProgressLine::hide()
{
    if (!running_ || hidden_)
        return;
    hidden_ = true;
    if (shown_length_ == 0)
        return;
    std::string blank(shown_length_ + 2, ' ');
    blank.front() = '\r';
    blank.back() = '\r';
    terminal_.write(blank);
    shown_length_ = 0;
}

// The line comes back as it was, unless its figures are due for renewal anyway: a screenful of
// per-file lines must not make it redraw more often.
void ProgressLine::show()
{
    if (!running_ || !hidden_)
        return;
    hidden_ = false;
    draw(clock_() - rendered_ms_ >= kRedrawIntervalMs);
}

void ProgressLine::finish()
{
    hide();
    running_ = false;
}

void ProgressLine::draw(bool renew)
{
    if (renew) {
        rendered_ms_ = clock_();
        figures_.elapsed_ms = rendered_ms_ - started_ms_;
        text_ = render_progress(figures_, terminal_.columns());
    }
    // Spaces cover what a longer line before left on the row.
    std::string row(1, '\r');
    row += text_;
    if (shown_length_ > text_.size())
        row.append(shown_length_ - text_.size(), ' ');
    terminal_.write(row);
    shown_length_ = text_.size();
}

}  // namespace vondrel
