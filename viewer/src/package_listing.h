// What the window lists of an open package, without any window: its folders (made from the
// entries' names), the rows of the folder or filter shown, their order, and each cell's text.
// It keeps its own copy of the entries, so that it can be read while a worker uses the package.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "vondrel/error.h"
#include "vondrel/package.h"

namespace vondview {

enum class Column { name, size, packed, ratio, state, count };

struct Folder {
    std::wstring name;  // shown; the root's is empty
    std::string path;   // its levels as stored, joined with '\'
    int parent = -1;
    std::vector<int> folders;
    std::vector<uint32_t> entries;  // indexes into entries()
};

struct Row {
    bool is_folder = false;
    uint32_t index = 0;  // a folder's, or an entry's
};

class PackageListing {
public:
    void load(const std::vector<vondrel::api::Entry>& entries, const std::vector<vondrel::api::Error>& faults,
              bool names_in_utf8);
    void clear();

    const std::vector<vondrel::api::Entry>& entries() const { return entries_; }
    const std::vector<Folder>& folders() const { return folders_; }
    bool names_in_utf8() const { return names_in_utf8_; }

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
    int folder_for(const std::string& path_levels, int parent, std::string_view level);
    std::wstring entry_leaf(uint32_t index) const;

    std::vector<vondrel::api::Entry> entries_;
    std::vector<uint32_t> leaf_at_;  // where each entry's last level starts in its name
    std::vector<Folder> folders_;
    std::unordered_map<std::string, int> folder_of_path_;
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
