// A package written into memory: where the writer's tests and fuzz targets look at its bytes.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "host/package_output.h"

namespace testing_support {

class MemoryOutput final : public vondrel::PackageOutput {
public:
    std::vector<uint8_t> bytes;

    vondrel::FileIdentity identity() const override { return {}; }
    bool set_size(uint64_t size, std::string&) override
    {
        bytes.resize(size);
        return true;
    }
    bool write_at(uint64_t offset, const uint8_t* data, size_t size, std::string&) override
    {
        if (bytes.size() < offset + size)
            bytes.resize(offset + size);
        std::memcpy(bytes.data() + offset, data, size);
        return true;
    }
    bool commit(bool, std::string&) override { return true; }
};

}  // namespace testing_support
