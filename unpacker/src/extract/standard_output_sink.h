// Entries' content on standard output (x -p), one file after another with nothing between them.
#pragma once

#include "extract/entry_sink.h"

namespace vondrel {

class StandardOutputSink final : public EntrySink {
public:
    // Puts standard output in binary mode where the host would otherwise change line ends.
    StandardOutputSink();
    OutputStatus begin(size_t, const EntryPath&) override { return OutputStatus::success(); }
    OutputStatus write(size_t slot, const uint8_t* data, size_t size) override;
    OutputStatus finish(size_t slot) override;
    // What went out cannot be taken back: the error line tells the reader the bytes are incomplete.
    void abandon(size_t) override {}
};

}  // namespace vondrel
