// The system's version information functions, as the version probe calls them.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace vondset {

// Names are 8-bit text in the system's code page; a bare name means the working directory's file.
class VersionInfoFunctions {
public:
    virtual ~VersionInfoFunctions() = default;
    // The size in bytes of the file's version resource; 0 when it has none.
    virtual uint32_t GetFileVersionInfoSizeA(const std::string& name) = 0;
    // Reads the version resource into `buffer`, which holds exactly the size given above.
    virtual void GetFileVersionInfoA(const std::string& name, std::vector<uint8_t>& buffer) = 0;
    // The value at `sub_block` inside `buffer`, empty when it cannot be located.
    virtual std::span<const uint8_t> VerQueryValueA(const std::vector<uint8_t>& buffer, const std::string& sub_block) = 0;
};

}  // namespace vondset
