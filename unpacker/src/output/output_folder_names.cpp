// Folder names of the output tree, and the failure messages that show them.
#include "output/output_folder_names.h"

#include <cstdio>
#include <cstring>

#include "host/host_names.h"
#include "names/shown_name.h"

namespace vondrel {

void OutputFolderNames::set_root(const char* name)
{
    // snprintf cuts a longer name to fit and still ends it with NUL; a new root drops every folder
    // held below the old one.
    std::snprintf(root_, sizeof root_, "%s", name);
    depth_ = 0;
}

size_t OutputFolderNames::shared_with(const EntryPath& path) const
{
    size_t shared = 0;
    // Compares from the top down and stops at the first difference, e.g. held "maps/town" against
    // folders "maps/cave" gives 1.
    while (shared < path.folder_count() && shared < depth_ &&
           path.levels[shared] == std::string_view(levels_[shared].name, levels_[shared].length))
        ++shared;
    return shared;
}

const char* OutputFolderNames::stage(std::string_view level)
{
    // The slot at depth_ is filled without deepening; a failed enter leaves it to be overwritten.
    // `level` must fit in kLevelNameRoom and depth_ stay below kMaxNameLevels.
    Level& staged = levels_[depth_];
    std::memcpy(staged.name, level.data(), level.size());
    staged.name[level.size()] = '\0';
    staged.length = level.size();
    return staged.name;
}

void OutputFolderNames::show(size_t depth, const char* leaf, char* shown, size_t room) const
{
    int used = std::snprintf(shown, room, "%s", root_);
    // snprintf returns the length it wanted, so after a cut `used` reaches `room` and no more is
    // added: room 10, "out" then "/abcdefgh" gives used 12.
    for (size_t i = 0; i < depth && used >= 0 && static_cast<size_t>(used) < room; ++i)
        used += std::snprintf(shown + used, room - used, "%c%s", kShownSeparator, levels_[i].name);
    if (leaf != nullptr && used >= 0 && static_cast<size_t>(used) < room)
        std::snprintf(shown + used, room - used, "%c%s", kShownSeparator, leaf);
}

OutputStatus OutputFolderNames::failure(const char* what, size_t depth, const char* leaf, const char* reason) const
{
    char shown[kShownPathRoom];
    show(depth, leaf, shown, sizeof shown);
    return output_failure(what, shown, reason);
}

OutputStatus output_failure(const char* what, const char* shown, const char* reason)
{
    // The path holds entry names: their control bytes are shown escaped, as everywhere else.
    char escaped[4 * kShownPathRoom];
    // Each byte can become four characters (\xNN), hence the buffer four times as large.
    copy_escaping_control_bytes(shown, escaped, sizeof escaped);
    OutputStatus status;
    status.ok = false;
    if (reason != nullptr)
        std::snprintf(status.message, sizeof status.message, "%s \"%s\": %s", what, escaped, reason);
    else
        std::snprintf(status.message, sizeof status.message, "%s \"%s\"", what, escaped);
    return status;
}

}  // namespace vondrel
