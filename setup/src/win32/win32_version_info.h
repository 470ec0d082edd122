// The system's version information functions, called with names that mean the working directory's file.
#pragma once

#include "version_info_functions.h"

namespace vondset {

class Win32VersionInfoFunctions : public VersionInfoFunctions {
public:
    uint32_t GetFileVersionInfoSizeA(const std::string& name) override;
    void GetFileVersionInfoA(const std::string& name, std::vector<uint8_t>& buffer) override;
    std::span<const uint8_t> VerQueryValueA(const std::vector<uint8_t>& buffer, const std::string& sub_block) override;
};

}  // namespace vondset
