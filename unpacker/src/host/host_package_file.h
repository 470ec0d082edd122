// The package file on disk, opened read-only from the working directory.
#pragma once

#include <cstdint>
#include <string>

#include "format/package_source.h"

namespace vondrel {

// Why a package could not be opened, besides the system's own texts.
constexpr const char* kPackageIsAFolder = "it is a folder, not a package";
constexpr const char* kPackageIsNoFile = "it is not an ordinary file";
constexpr const char* kPackageIsALink = "it is a link (links are not followed)";

class HostPackageFile final : public PackageSource {
public:
    HostPackageFile() = default;
    ~HostPackageFile() override;
    HostPackageFile(const HostPackageFile&) = delete;
    HostPackageFile& operator=(const HostPackageFile&) = delete;

    // Opens an ordinary file for reading; false when it is missing, unreadable or not a file.
    bool open(const char* name);
    // Why the last open failed: the system's text (No such file or directory) or one of the above.
    const std::string& open_failure() const { return open_failure_; }
    void close();
    bool read_up_to(uint64_t offset, uint8_t* into, size_t size, size_t& got) override;
    const char* read_failure() const override;
    // Its size when it was opened, for an estimate of the work ahead.
    uint64_t size() const { return size_; }

private:
    // The host's handle to the open file (a descriptor, or a Windows HANDLE), or kNoFile.
    static constexpr intptr_t kNoFile = -1;
    intptr_t file_ = kNoFile;
    uint64_t size_ = 0;
    unsigned long read_error_ = 0;  // errno or the Win32 error code of the last failed read
    std::string open_failure_;
};

}  // namespace vondrel
