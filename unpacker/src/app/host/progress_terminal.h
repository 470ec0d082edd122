// Standard error as a terminal a person watches, for the progress line: on Windows, the console.
#pragma once

#include <memory>
#include <string_view>

#include "vondrel/interruption.h"

namespace vondrel {

class ProgressTerminal {
public:
    virtual ~ProgressTerminal() = default;
    // The terminal's width in characters; 0 when it cannot be told.
    virtual unsigned columns() = 0;
    // Whether standard output shows on the same screen, so that its lines and the progress line
    // must take turns.
    virtual bool shows_standard_output() = 0;
    // Writes `text` at once, keeping account of whether it leaves a line on the row.
    void write(std::string_view text)
    {
        bool drawn = !text.empty() && text.back() != '\r' && text.back() != '\n';
        // Marked before the first character lands, so that an interruption meanwhile starts a row.
        if (drawn)
            api::note_progress_line_on_screen(true);
        put(text);
        api::note_progress_line_on_screen(drawn);
    }

protected:
    // Puts `text` on the screen at once (nothing is held back in a buffer).
    virtual void put(std::string_view text) = 0;
};

// Standard error's terminal; nullptr when standard error goes to a file, a pipe or nowhere.
std::unique_ptr<ProgressTerminal> open_error_terminal();

// Whether a progress line stands on standard error's row with the cursor after it, so that a line
// written behind its back (the interruption's) must begin on a row of its own. Safe in a signal
// handler and on any thread.
inline bool progress_line_on_screen() { return api::progress_line_on_screen(); }

}  // namespace vondrel
