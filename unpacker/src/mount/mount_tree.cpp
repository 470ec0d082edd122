// The mounted tree from the package's entries, placed by the library's own name rules.
#include "mount/mount_tree.h"

#include "vondrel/walk.h"

namespace vondrel::mount {

namespace {

// Builds an entry_failed error naming `entry` among `count` entries, its name shown through
// ShownName whether or not the stored name is text.
api::Error refused(const api::Entry& entry, uint32_t count, std::string text)
{
    api::Error error;
    error.kind = api::ErrorKind::entry_failed;
    error.entry = entry.number;
    error.entry_count = count;
    error.entry_named = true;
    api::ShownName shown;
    api::WalkName name{entry.name, entry.raw_name, entry.name_is_text};
    error.entry_name = std::string(shown.of(name));
    error.text = std::move(text);
    return error;
}

// "pack01/a/b": a path as x's refusals show it, under its output folder.
std::string shown_path(const std::string& output_folder, const std::vector<std::string>& levels, size_t count)
{
    // Joins only the first `count` levels, so a clash shows the path only down to the level where
    // it happened.
    std::string path = output_folder;
    for (size_t level = 0; level < count; ++level)
        path += "/" + levels[level];
    return path;
}

}  // namespace

uint64_t MountTree::add(uint64_t parent, const std::string& name, bool is_folder)
{
    MountNode node;
    node.name = name;
    node.parent = parent;
    node.is_folder = is_folder;
    nodes_.push_back(std::move(node));
    // The inode is the new node's position plus one: the first node added gets 1 (kRoot), so 0
    // never names a node and serves as "none".
    uint64_t inode = nodes_.size();
    // Only the root is added with parent 0, so it is entered in no folder's children.
    if (parent != 0)
        nodes_[parent - 1].children.emplace(name, inode);
    return inode;
}

void MountTree::build(const api::Package& package, const std::string& output_folder, std::vector<api::Error>& left_out)
{
    nodes_.clear();
    files_ = 0;
    add(0, "", true);
    // The root is made its own parent after it is added, since add would otherwise try to enter it
    // in a folder.
    nodes_[0].parent = kRoot;
    const std::vector<api::Entry>& entries = package.entries();
    const uint32_t count = static_cast<uint32_t>(entries.size());
    std::vector<std::string> levels;
    std::string why;
    for (const api::Entry& entry : entries) {
        // An entry without a readable record is among the package's faults already.
        if (entry.state == api::EntryState::unreadable_record)
            continue;
        // An entry whose name cannot be written is refused, and `why` is kept in the error's text.
        if (!package.extract_path(entry.number, output_folder, levels, why)) {
            left_out.push_back(refused(entry, count, "unsafe name: " + why));
            continue;
        }
        uint64_t folder = kRoot;
        bool placed = true;
        // Walks every level but the last, creating missing folders as it goes; the new folder's
        // inode becomes the one to look in next.
        for (size_t level = 0; level + 1 < levels.size(); ++level) {
            uint64_t found = child(folder, levels[level]);
            if (found == 0) {
                folder = add(folder, levels[level], true);
                continue;
            }
            // Nodes are reached by index, not held by reference, because add's push_back can move
            // the vector.
            if (!nodes_[found - 1].is_folder) {
                left_out.push_back(refused(entry, count, "a file stands where a folder is needed: \"" +
                                                             shown_path(output_folder, levels, level + 1) + "\""));
                placed = false;
                break;
            }
            folder = found;
        }
        if (!placed)
            continue;
        uint64_t file = child(folder, levels.back());
        if (file != 0 && nodes_[file - 1].is_folder) {
            left_out.push_back(refused(entry, count, "a folder stands where a file is to be written: \"" +
                                                         shown_path(output_folder, levels, levels.size()) + "\""));
            continue;
        }
        // A name already placed as a file keeps its node and is counted once; the fields below are
        // overwritten, so the later entry wins.
        if (file == 0) {
            file = add(folder, levels.back(), false);
            ++files_;
        }
        nodes_[file - 1].entry = entry.number;
        nodes_[file - 1].size = entry.size;
        nodes_[file - 1].damaged = entry.state == api::EntryState::damaged_blocks;
    }
    content_bytes_ = 0;
    // This runs after every entry is placed, because no node's children change from here on.
    // Folders add 0 to the byte count.
    for (MountNode& node : nodes_) {
        content_bytes_ += node.size;
        for (const auto& [name, inode] : node.children) {
            // The children map iterates in name order, which gives the listing its order.
            node.listing.push_back(inode);
            node.subfolders += nodes_[inode - 1].is_folder ? 1 : 0;
        }
    }
}

const MountNode* MountTree::node(uint64_t inode) const
{
    // Inode n lives at index n - 1; 0 and numbers past the last node give nullptr.
    return inode == 0 || inode > nodes_.size() ? nullptr : &nodes_[inode - 1];
}

uint64_t MountTree::child(uint64_t folder, std::string_view name) const
{
    const MountNode* parent = node(folder);
    if (parent == nullptr || !parent->is_folder)
        return 0;
    // The map's transparent std::less<> lets a string_view be looked up without building a string.
    auto found = parent->children.find(name);
    return found == parent->children.end() ? 0 : found->second;
}

}  // namespace vondrel::mount
