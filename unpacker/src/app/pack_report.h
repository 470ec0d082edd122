// Every line of the commands that write packages (a, u): one per file as it is read, the files
// left out, the package's failure; and the progress line under them on a terminal while the
// package is written.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/progress_line.h"
#include "app/host/progress_terminal.h"
#include "vondrel/edit.h"
#include "vondrel/walk.h"

namespace vondrel {

// The library reports to it as it packs (a) or commits a change (u, d).
class PackReport : public api::EditObserver {
public:
    // `verb(number)`: the word a file's line starts with ("Adding").
    PackReport(const std::string& package, bool quiet, std::function<const char*(uint32_t number)> verb);

    // The line shows when standard error is a terminal and the work is long.
    void start_progress(bool turned_off, uint64_t files, uint64_t bytes);
    // Clears the line for the closing lines.
    void finish_progress();

    void entry_started(uint32_t number, uint32_t count, std::string_view listed) override;
    void entry_skipped(uint32_t, uint32_t, const std::string& path, const std::string& what) override;
    void source_skipped(const std::string& path, const std::string& what) override;
    void package_failed(const std::string& what) override;
    void content_read(uint64_t bytes) override;
    void old_bytes_copied(uint64_t bytes) override;

private:
    // Runs `print`; a line on the progress line's screen takes its row while it prints.
    template <typename Print>
    void printing(bool on_the_lines_screen, Print print)
    {
        print_past(line_ && on_the_lines_screen ? &*line_ : nullptr, print);
    }

    const std::string& package_;
    bool quiet_;
    std::function<const char*(uint32_t)> verb_;
    api::ShownName shown_;
    std::unique_ptr<ProgressTerminal> terminal_;
    bool entry_lines_shared_ = false;
    uint32_t files_done_ = 0;
    std::optional<ProgressLine> line_;
};

}  // namespace vondrel
