// The package file on disk, opened read-only from the working directory.
#pragma once

#include <cstdint>

#include "format/package_source.h"

namespace vondrel {

class HostPackageFile final : public PackageSource {
public:
    HostPackageFile() = default;
    ~HostPackageFile() override;
    HostPackageFile(const HostPackageFile&) = delete;
    HostPackageFile& operator=(const HostPackageFile&) = delete;

    // Opens an ordinary file for reading; false when it is missing, unreadable or not a file.
    bool open(const char* name);
    void close();
    bool read_up_to(uint64_t offset, uint8_t* into, size_t size, size_t& got) override;
    const char* read_failure() const override;

private:
    // The host's handle to the open file (a descriptor, or a Windows HANDLE), or kNoFile.
    static constexpr intptr_t kNoFile = -1;
    intptr_t file_ = kNoFile;
    unsigned long read_error_ = 0;  // errno or the Win32 error code of the last failed read
};

}  // namespace vondrel
