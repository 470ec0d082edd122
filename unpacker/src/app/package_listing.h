// What l prints: a table of the entries with a total line, or one JSON document.
#pragma once

#include <memory>
#include <string>

#include "vondrel/walk.h"

namespace vondrel {

class TableListing final : public api::WalkObserver {
public:
    // `rows_only`: no heading and no total line, for a script to read.
    TableListing(std::string package_name, bool rows_only);

    void entry_started(const api::WalkEntry&) override;
    void entry_done(const api::WalkEntry& entry, const api::WalkFacts& facts) override;
    void entry_failed(const api::WalkEntry& entry, const char* what) override;
    void package_failed(const char* what) override;
    void version_refused(uint32_t version) override;
    void walk_ended(const api::WalkSummary& summary) override;

private:
    void print_heading();

    std::string package_name_;
    api::ShownName shown_;
    bool rows_only_;
    bool heading_printed_ = false;
    uint64_t total_stored_ = 0;
    uint64_t total_blocks_ = 0;
    uint64_t total_compressed_ = 0;
};

// Writes the document as the walk goes: its head once the table is read, each entry as it is
// listed, and the totals, which only the whole walk knows, after the entries. So it holds one
// entry at a time, whatever the package's size. Nothing goes to standard output when the package
// cannot be walked at all.
class JsonListing final : public api::WalkObserver {
public:
    explicit JsonListing(std::string package_name);
    ~JsonListing() override;

    void table_read(uint32_t file_count) override;
    void entry_shares_data(const api::WalkEntry& entry, const api::WalkEntry& earlier) override;
    void entry_done(const api::WalkEntry& entry, const api::WalkFacts& facts) override;
    void entry_failed(const api::WalkEntry& entry, const char* what) override;
    void package_failed(const char* what) override;
    void version_refused(uint32_t version) override;
    void walk_ended(const api::WalkSummary& summary) override;
    // The rules the package's passed-over words follow, listed as its "fields"; without them
    // (a package that cannot be read whole) "fields" is null. Before the walk.
    void set_fields(const api::PackageFields& fields);

private:
    struct Document;
    std::string package_name_;
    api::ShownName shown_;
    std::unique_ptr<Document> document_;
};

}  // namespace vondrel
