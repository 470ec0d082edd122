// Whether the package file is still the one that was mounted: its file (device and inode), size
// and modification and change times, compared before every read.
#pragma once

#include <string>
#include <sys/stat.h>

namespace vondrel::mount {

class PackageWatch {
public:
    // Notes the file at `path` as it is now; false with `why` set when it cannot be looked at.
    bool start(const std::string& path, std::string& why);
    // Whether the file at the path is still the one noted; `why` says what changed when not.
    bool unchanged(std::string& why) const;
    // The modification time noted, for every node of the tree.
    const timespec& modified() const { return noted_.st_mtim; }

private:
    std::string path_;
    struct stat noted_ {};
};

}  // namespace vondrel::mount
