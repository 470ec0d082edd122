// The package file's identity, looked up again by its path: a file renamed over it, one cut or
// grown, or one written in place (even with its modification time set back) all differ from what
// was noted.
#include "mount/package_watch.h"

#include <cerrno>
#include <cstring>

namespace vondrel::mount {

bool PackageWatch::start(const std::string& path, std::string& why)
{
    path_ = path;
    if (::stat(path.c_str(), &noted_) != 0) {
        why = std::strerror(errno);
        return false;
    }
    return true;
}

bool PackageWatch::unchanged(std::string& why) const
{
    struct stat now {};
    if (::stat(path_.c_str(), &now) != 0) {
        why = std::string("it cannot be looked at any more (") + std::strerror(errno) + ")";
        return false;
    }
    if (now.st_dev != noted_.st_dev || now.st_ino != noted_.st_ino) {
        why = "another file took its name";
        return false;
    }
    if (now.st_size != noted_.st_size) {
        why = "its size went from " + std::to_string(noted_.st_size) + " to " + std::to_string(now.st_size) + " bytes";
        return false;
    }
    if (now.st_mtim.tv_sec != noted_.st_mtim.tv_sec || now.st_mtim.tv_nsec != noted_.st_mtim.tv_nsec) {
        why = "it was written to";
        return false;
    }
    // A write in place whose writer set the modification time back moves the change time all
    // the same, which no one can set; so do a new mode or link, which are told alike.
    if (now.st_ctim.tv_sec != noted_.st_ctim.tv_sec || now.st_ctim.tv_nsec != noted_.st_ctim.tv_nsec) {
        why = "its status changed: it was written to, or its times, mode or links were set";
        return false;
    }
    return true;
}

}  // namespace vondrel::mount
