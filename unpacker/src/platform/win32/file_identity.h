// Which file an open handle leads to: its volume and file index.
#pragma once

#include <windows.h>

#include "host/source_files.h"

namespace vondrel {

// Not known when the handle cannot be asked.
inline FileIdentity identity_of(HANDLE file)
{
    BY_HANDLE_FILE_INFORMATION information{};
    if (!GetFileInformationByHandle(file, &information))
        return {};
    return {information.dwVolumeSerialNumber,
            (static_cast<uint64_t>(information.nFileIndexHigh) << 32) | information.nFileIndexLow, true};
}

}  // namespace vondrel
