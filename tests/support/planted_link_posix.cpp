// Planted links on POSIX hosts: symlink(2).
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "planted_link.h"

namespace testing_support {

// The kind goes unnamed here, since symlink(2) makes the same kind of link for files and folders
// alike.
bool plant_link(const std::filesystem::path& at, const std::string& target, LinkTo, std::string& why)
{
    if (symlink(target.c_str(), at.c_str()) == 0)
        return true;
    why = "symlink " + at.string() + ": " + std::strerror(errno);
    return false;
}

// unlink removes the link and never its target. A failure is ignored.
void remove_planted(const std::filesystem::path& at) { unlink(at.c_str()); }

}  // namespace testing_support
