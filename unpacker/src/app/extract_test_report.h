// What x and t print: a line per entry on standard output (unless quiet), failures on standard
// error in the same one-line form as -d, and a closing line.
#pragma once

#include <string>

#include "app/replace_question.h"
#include "vondrel/walk.h"

namespace vondrel {

enum class CommandVerb { extract, test };

struct ExtractTestReportSettings {
    std::string package_name;   // names the package in every error line
    CommandVerb verb = CommandVerb::extract;
    bool quiet = false;         // no line per entry
    bool stdout_is_data = false;  // standard output carries the files' bytes: nothing else goes there
    std::string output_folder;  // named in the closing line of x
    // -n: an entry's line waits until it is known whether its file is kept, which then has the
    // Kept line alone.
    bool keeps_existing = false;
    // Asked before a file of other content is replaced; nullptr: nobody is asked.
    ReplaceQuestion* question = nullptr;
};

class ExtractTestReport final : public api::WalkObserver {
public:
    explicit ExtractTestReport(ExtractTestReportSettings settings);

    void entry_started(const api::WalkEntry& entry) override;
    void entry_done(const api::WalkEntry& entry, const api::WalkFacts& facts) override;
    void entry_kept(const api::WalkEntry& entry) override;
    bool replace_existing(const api::WalkEntry& entry) override;
    void entry_failed(const api::WalkEntry& entry, const char* what) override;
    void entry_shares_data(const api::WalkEntry& entry, const api::WalkEntry& earlier) override;
    void package_failed(const char* what) override;
    void version_refused(uint32_t version) override;
    void walk_ended(const api::WalkSummary& summary) override;

private:
    bool prints_entries() const { return !settings_.quiet && !settings_.stdout_is_data; }
    // Prints the entry's line held back under -n, if any.
    void print_held_line();

    ExtractTestReportSettings settings_;
    api::ShownName shown_;
    std::string held_line_;       // an entry's line under -n, until its file is known to be written
    uint64_t stored_blocks_ = 0;  // of the entries done: blocks stored as they are, without a checksum
};

}  // namespace vondrel
