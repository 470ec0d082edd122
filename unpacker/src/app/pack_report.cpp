// The writers' lines, printed whole, past the progress line when one is drawn.
#include "app/pack_report.h"

#include <cstdio>

#include "app/failure_lines.h"
#include "app/whole_print.h"

namespace vondrel {

namespace {

int length_of(std::string_view text) { return static_cast<int>(text.size()); }

}  // namespace

PackReport::PackReport(const std::string& package, bool quiet, std::function<const char*(uint32_t number)> verb)
    : package_(package), quiet_(quiet), verb_(std::move(verb))
{
}

// `terminal_` stays null when progress is turned off, so `shows_progress` then also sees no
// terminal.
void PackReport::start_progress(bool turned_off, uint64_t files, uint64_t bytes)
{
    if (!turned_off)
        terminal_ = open_error_terminal();
    ProgressConditions conditions;
    conditions.error_is_terminal = terminal_ != nullptr;
    conditions.turned_off = turned_off;
    conditions.files = files;
    conditions.bytes = bytes;
    if (!shows_progress(conditions))
        return;
    // Entry lines share the progress line's screen only when not quiet and that terminal also
    // shows standard output.
    entry_lines_shared_ = !quiet_ && terminal_->shows_standard_output();
    line_.emplace(*terminal_);
    line_->start(files, bytes);
}

void PackReport::finish_progress()
{
    if (line_)
        line_->finish();
}

// `number` starts at 1, so finishing a file is counted when the next one starts; with
// `files_done_` at 3 and `number` 6, two files are added and `files_done_` becomes 5.
void PackReport::entry_started(uint32_t number, uint32_t count, std::string_view listed)
{
    if (line_)
        line_->add(number - 1 - files_done_, 0);
    files_done_ = number - 1;
    if (quiet_)
        return;
    std::string_view name = shown_.of(listed);
    printing(entry_lines_shared_, [&] {
        print_whole(stdout, "%s %lu/%lu: %.*s\n", verb_(number), static_cast<unsigned long>(number),
                    static_cast<unsigned long>(count), length_of(name), name.data());
    });
}

void PackReport::entry_skipped(uint32_t, uint32_t, const std::string& path, const std::string& what)
{
    source_skipped(path, what);
}

void PackReport::source_skipped(const std::string& path, const std::string& what)
{
    std::string_view shown = shown_.of(path);
    // Failure lines go to standard error, so they always give way to the progress line.
    printing(true, [&] { print_error_line("%.*s: %s; left out", length_of(shown), shown.data(), what.c_str()); });
}

void PackReport::package_failed(const std::string& what)
{
    printing(true, [&] { print_error_line("%s: %s", package_.c_str(), what.c_str()); });
}

void PackReport::content_read(uint64_t bytes)
{
    if (line_)
        line_->add(0, bytes);
}

// Copied old bytes count toward the same byte total as content that is read.
void PackReport::old_bytes_copied(uint64_t bytes) { content_read(bytes); }

}  // namespace vondrel
