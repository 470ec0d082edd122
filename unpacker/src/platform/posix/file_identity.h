// Which file a descriptor or a status describes: its device and inode.
#pragma once

#include <sys/stat.h>

#include "host/source_files.h"

namespace vondrel {

inline FileIdentity identity_of(const struct stat& status)
{
    return {static_cast<uint64_t>(status.st_dev), static_cast<uint64_t>(status.st_ino), true};
}

// Not known when the descriptor cannot be looked at.
inline FileIdentity identity_of_open(int file)
{
    struct stat status {};
    return fstat(file, &status) == 0 ? identity_of(status) : FileIdentity{};
}

}  // namespace vondrel
