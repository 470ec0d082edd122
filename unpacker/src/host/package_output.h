// A new package, written where no one sees it and given its name only once it is complete: a
// failed or interrupted run leaves no half-written package under the name, and the file it was
// to replace stays as it was.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "format/package_source.h"
#include "host/source_files.h"

namespace vondrel {

class EditedPackageFile;

class PackageOutput {
public:
    // Throws the package away unless it was committed.
    virtual ~PackageOutput() = default;
    // The file being written, which a listing of its folder must leave out.
    virtual FileIdentity identity() const = 0;
    // Cuts the package to `size` bytes (after a file was taken back out of it).
    virtual bool set_size(uint64_t size, std::string& why) = 0;
    virtual bool write_at(uint64_t offset, const uint8_t* data, size_t size, std::string& why) = 0;
    // The package header, the last write of a package: where the package is changed in place,
    // the commit point.
    virtual bool write_header(const uint8_t* header, size_t size, std::string& why)
    {
        return write_at(0, header, size, why);
    }
    // Gives the new package what the file it is to replace has beside its bytes: its permissions,
    // less the set-id bits, and its owner and group as far as the user may set them (on Windows
    // its attributes and security). Nothing to do where there is no file.
    virtual void take_attributes_of(const EditedPackageFile& replaced) { static_cast<void>(replaced); }
    // Puts what is written so far on the disk (nothing to do where there is no disk). Once a
    // flush has failed, every later one fails too: the system may report a flush after a failed
    // one as done although the failed pages never reached the disk.
    virtual bool flush(std::string& why)
    {
        static_cast<void>(why);
        return true;
    }
    // Told how many more bytes are copied, for a progress line: a copy of a large package is
    // the longest step of a change.
    using CopyProgress = std::function<void(uint64_t bytes)>;
    // Fills the start of the package with the first `size` bytes of `source`: by sharing or
    // copying them inside the file system where it can, by reading and writing otherwise.
    virtual bool copy_from(PackageSource& source, uint64_t size, const CopyProgress& copied, std::string& why)
    {
        constexpr size_t kChunk = size_t{1} << 20;
        std::unique_ptr<uint8_t[]> chunk(new uint8_t[kChunk]);
        for (uint64_t at = 0; at < size;) {
            size_t wanted = size - at < kChunk ? static_cast<size_t>(size - at) : kChunk;
            size_t got = 0;
            if (!source.read_up_to(at, chunk.get(), wanted, got)) {
                why = std::string("cannot be read: ") + source.read_failure();
                return false;
            }
            if (got != wanted) {
                why = "it ended while it was copied";
                return false;
            }
            if (!write_at(at, chunk.get(), got, why))
                return false;
            at += got;
            copied(got);
        }
        return true;
    }
    // Flushes the package to disk and gives it its name, the commit point. An existing file of
    // that name is replaced only when `replace`; otherwise the commit fails and leaves it alone.
    virtual bool commit(bool replace, std::string& why) = 0;
};

// Starts a package that is to be named `path` (a path as the source files take it), in the same
// folder. nullptr with `why` set when it cannot be made there.
std::unique_ptr<PackageOutput> begin_package_output(const std::string& path, std::string& why);

}  // namespace vondrel
