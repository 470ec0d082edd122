// A new package, written where no one sees it and given its name only once it is complete: a
// failed or interrupted run leaves no half-written package under the name, and the file it was
// to replace stays as it was.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "host/source_files.h"

namespace vondrel {

class PackageOutput {
public:
    // Throws the package away unless it was committed.
    virtual ~PackageOutput() = default;
    // The file being written, which a listing of its folder must leave out.
    virtual FileIdentity identity() const = 0;
    // Cuts the package to `size` bytes (after a file was taken back out of it).
    virtual bool set_size(uint64_t size, std::string& why) = 0;
    virtual bool write_at(uint64_t offset, const uint8_t* data, size_t size, std::string& why) = 0;
    // Flushes the package to disk and gives it its name, the commit point. An existing file of
    // that name is replaced only when `replace`; otherwise the commit fails and leaves it alone.
    virtual bool commit(bool replace, std::string& why) = 0;
};

// Starts a package that is to be named `path` (a path as the source files take it), in the same
// folder. nullptr with `why` set when it cannot be made there.
std::unique_ptr<PackageOutput> begin_package_output(const std::string& path, std::string& why);

}  // namespace vondrel
