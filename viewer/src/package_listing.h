// What the window lists of an open package, without any window: its folders (made from the
// entries' names), the rows of the folder or filter shown, their order, and each cell's text.
// It reads the entries of the package itself rather than a copy of them: a package's entries do
// not change while a worker tests, extracts or reads it, and the listing holds the package (by
// shared ownership) for as long as it points into it.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "vondrel/error.h"
#include "vondrel/package.h"

namespace vondview {

enum class Column { name, size, packed, ratio, state, count };

// A folder, as small as it can be kept: its name is a level of one entry's name (read where it
// lies in the package's entries, made wide only when shown), and what it holds are ranges of
// the listing's index arrays.
struct Folder {
    int parent = -1;
    uint32_t name_entry = 0;   // the entry whose name holds this folder's level
    uint32_t name_at = 0;      // where the level starts in that name
    uint32_t name_length = 0;  // the root's is 0
    uint32_t first_folder = 0;
    uint32_t folder_count = 0;
    uint32_t first_entry = 0;
    uint32_t entry_count = 0;
};

struct Row {
    bool is_folder = false;
    uint32_t index = 0;  // a folder's, or an entry's
};

class PackageListing {
public:
    // Lists `package`'s entries and the faults found on opening it; the listing holds the package
    // until the next load or clear.
    void load(std::shared_ptr<const vondrel::api::Package> package, bool names_in_utf8);
    void clear();

    const std::vector<vondrel::api::Entry>& entries() const;
    const std::vector<Folder>& folders() const { return folders_; }
    bool names_in_utf8() const { return names_in_utf8_; }

    // A folder's subfolders (in the order the entries first name them) and its own entries.
    std::span<const int> subfolders(int folder) const;
    std::span<const uint32_t> folder_entries(int folder) const;
    // A folder's level as stored; its name as shown; its levels as stored joined with '\'.
    std::string_view folder_level(int folder) const;
    std::wstring folder_name(int folder) const;
    std::string folder_path(int folder) const;
    // The folder of that path; -1 when there is none.
    int folder_of_path(std::string_view path) const;

    // The rows of `folder`: its folders, then its entries.
    void show_folder(int folder);
    int shown_folder() const { return folder_; }
    // The rows of every entry the filter selects (a list of patterns, as the command line takes
    // them); the folder's rows again when it is empty.
    void show_filtered(const std::vector<std::string>& patterns);
    bool filtered() const { return filtered_; }
    void sort(Column column, bool ascending);
    const std::vector<Row>& rows() const { return rows_; }

    std::wstring cell(const Row& row, Column column) const;
    // An entry's name as shown: its levels shown one by one, joined with '\'.
    std::wstring shown_name(uint32_t index) const;
    // Every entry under a folder, its subfolders included.
    void entries_under(int folder, std::vector<uint32_t>& out) const;
    // The fault found for entry `number` (counting from 1) on opening or testing; null when none.
    const vondrel::api::Error* fault_of(uint32_t number) const;
    void add_fault(const vondrel::api::Error& fault);

    uint64_t total_size() const { return total_size_; }
    uint64_t total_stored() const { return total_stored_; }
    size_t fault_count() const { return faults_.size(); }
    // The faults that concern the package rather than one entry (a table that breaks off).
    const std::vector<vondrel::api::Error>& package_faults() const { return package_faults_; }

private:
    void make_folders();
    std::wstring entry_leaf(uint32_t index) const;

    std::shared_ptr<const vondrel::api::Package> package_;
    std::vector<Folder> folders_;
    std::vector<int> subfolders_;          // each folder's, one range after another
    std::vector<uint32_t> folder_entries_;  // each folder's entries, one range after another
    std::unordered_map<uint32_t, vondrel::api::Error> faults_;
    std::vector<vondrel::api::Error> package_faults_;
    std::vector<Row> rows_;
    int folder_ = 0;
    bool filtered_ = false;
    bool names_in_utf8_ = false;
    uint64_t total_size_ = 0;
    uint64_t total_stored_ = 0;
};

}  // namespace vondview
