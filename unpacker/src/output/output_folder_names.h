// The names of the output folder and of the folders the current entry is written in: compared
// with the next entry's folders (so that entries of one folder need no folder work) and shown in
// failure messages. The output tree keeps the folders' handles beside it.
#pragma once

#include <cstddef>
#include <string_view>

#include "names/entry_name.h"
#include "output/output_tree.h"

namespace vondrel {

constexpr size_t kLevelNameRoom = kMaxOutputPath + 1;
// Room for a path as shown in failure messages.
constexpr size_t kShownPathRoom = 2 * kLevelNameRoom;

// A failure: `what "shown"`, then `: reason` when there is one.
OutputStatus output_failure(const char* what, const char* shown, const char* reason);

class OutputFolderNames {
public:
    void set_root(const char* name);
    void clear() { depth_ = 0; }

    size_t depth() const { return depth_; }
    // How many leading folders of `path` are the ones held now.
    size_t shared_with(const EntryPath& path) const;
    void truncate(size_t depth) { depth_ = depth < depth_ ? depth : depth_; }
    // Stores `level` as the next folder down and returns its NUL-terminated copy; the folder
    // counts as held once enter_staged is called.
    const char* stage(std::string_view level);
    void enter_staged() { ++depth_; }

    // The path "root/a/b[/leaf]" of the first `depth` folders held, as shown to the user.
    void show(size_t depth, const char* leaf, char* shown, size_t room) const;
    // A failure: `what "root/a/b[/leaf]"`, then `: reason` when there is one.
    OutputStatus failure(const char* what, size_t depth, const char* leaf, const char* reason) const;

private:
    struct Level {
        char name[kLevelNameRoom];
        size_t length;
    };
    char root_[kLevelNameRoom] = {};
    Level levels_[kMaxNameLevels] = {};
    size_t depth_ = 0;
};

}  // namespace vondrel
