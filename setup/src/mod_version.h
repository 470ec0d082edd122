// modVersion: reads an executable's fixed version information into a record of texts and numbers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform_services.h"
#include "version_info_functions.h"

namespace vondset {

// An empty record has every text empty and every number 0.
struct FileVersionRecord {
    std::wstring StrucVersion;
    std::wstring FileVersion;
    std::wstring ProductVersion;
    std::wstring FileFlags;
    std::wstring FileOS;
    std::wstring FileType;
    std::wstring FileSubType;
    int32_t FileVerPart1 = 0;
    int32_t FileVerPart2 = 0;
    int32_t FileVerPart3 = 0;
    int32_t FileVerPart4 = 0;
    int32_t ProductVerPart1 = 0;
    int32_t ProductVerPart2 = 0;
    int32_t ProductVerPart3 = 0;
    int32_t ProductVerPart4 = 0;

    bool operator==(const FileVersionRecord&) const = default;
};

// The version resource's root block (VS_FIXEDFILEINFO): thirteen little-endian 32-bit fields.
inline constexpr size_t kFixedFileInfoSize = 52;

// The record made from a copy of the root block.
FileVersionRecord record_from_fixed_info(const uint8_t (&block)[kFixedFileInfoSize]);

// Asks `functions` for `fileName`'s version resource (size, contents, root block, in that order).
// A file without version information gets the "no version information" message box and an
// empty record.
FileVersionRecord GetFileVersionRecord(const std::string& fileName, VersionInfoFunctions& functions,
                                       PlatformServices& platform);

}  // namespace vondset
