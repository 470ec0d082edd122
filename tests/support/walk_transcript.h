// Every report of a walk as one line, in the order made: what the tests of the walk and of the
// extraction compare, whatever thread made the report.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "extract/entry_report.h"

namespace testing_support {

class WalkTranscript final : public vondrel::UnpackObserver {
public:
    std::vector<std::string> lines;
    uint64_t bytes_reported = 0;  // the sizes of the entries done
    // Called after an entry's "started" line is recorded.
    std::function<void(const vondrel::EntryReport&)> on_started;

    void entry_started(const vondrel::EntryReport& entry) override
    {
        lines.push_back("started " + said(entry));
        if (on_started)
            on_started(entry);
    }
    void entry_done(const vondrel::EntryReport& entry, const vondrel::EntryFacts& facts) override
    {
        bytes_reported += facts.size;
        lines.push_back("done " + said(entry) + " size " + std::to_string(facts.size) + " stored " +
                        std::to_string(facts.stored_size) + " blocks " + std::to_string(facts.blocks) + " compressed " +
                        std::to_string(facts.compressed_blocks) + " at " + std::to_string(facts.data_offset));
    }
    void entry_kept(const vondrel::EntryReport& entry) override { lines.push_back("kept " + said(entry)); }
    void entry_failed(const vondrel::EntryReport& entry, const char* what) override
    {
        lines.push_back("failed " + said(entry) + ": " + what);
    }
    void package_failed(const char* what) override { lines.push_back(std::string("package: ") + what); }
    void version_refused(uint32_t version) override { lines.push_back("version " + std::to_string(version)); }
    void walk_ended(const vondrel::UnpackSummary& summary) override
    {
        lines.push_back("ended: " + std::to_string(summary.files_selected) + " selected, " +
                        std::to_string(summary.files_done) + " done, " + std::to_string(summary.files_kept) +
                        " kept, " + std::to_string(summary.bytes_done) + " bytes");
    }

private:
    // "N/COUNT NAME", or "N/COUNT -" for an entry whose record could not be read.
    static std::string said(const vondrel::EntryReport& entry)
    {
        std::string text = std::to_string(entry.number);
        text.append(1, '/').append(std::to_string(entry.count)).append(1, ' ');
        text.append(entry.name != nullptr ? std::string(entry.name->text) : std::string("-"));
        return text;
    }
};

}  // namespace testing_support
