// The folders and files a mounted package shows: each entry where x would write it, numbered as
// the file system's inodes, built once when the package is mounted and read-only afterwards.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "vondrel/error.h"
#include "vondrel/package.h"

namespace vondrel::mount {

struct MountNode {
    std::string name;       // its level of the path; empty for the root
    uint64_t parent = 0;    // the folder holding it (the root holds itself)
    bool is_folder = false;
    uint32_t entry = 0;     // a file's entry, counting from 1
    uint64_t size = 0;      // a file's content bytes
    bool damaged = false;   // a file whose entry's block headers break off: its end is where they do
    uint32_t subfolders = 0;  // a folder's, for its link count
    std::map<std::string, uint64_t, std::less<>> children;  // a folder's, by name, sorted
    std::vector<uint64_t> listing;  // a folder's children in name order, for listing from a position
};

class MountTree {
public:
    static constexpr uint64_t kRoot = 1;

    // Places every entry of `package` whose name x writes under `output_folder` (the folder x
    // writes to, for the length of the paths it makes): the later of two entries of one name
    // wins. An entry x refuses (its name, or a file where a folder is needed and the other way
    // round) is left out, with an Error in `left_out` worded as x words it.
    void build(const api::Package& package, const std::string& output_folder, std::vector<api::Error>& left_out);

    // The node of `inode`, or nullptr for a number the tree does not hold.
    const MountNode* node(uint64_t inode) const;
    // The inode of `name` in folder `folder`, or 0.
    uint64_t child(uint64_t folder, std::string_view name) const;
    uint64_t node_count() const { return nodes_.size(); }
    uint64_t file_count() const { return files_; }
    // The content bytes of every file shown.
    uint64_t content_bytes() const { return content_bytes_; }

private:
    uint64_t add(uint64_t parent, const std::string& name, bool is_folder);
    std::vector<MountNode> nodes_;  // inode - 1
    uint64_t files_ = 0;
    uint64_t content_bytes_ = 0;
};

}  // namespace vondrel::mount
