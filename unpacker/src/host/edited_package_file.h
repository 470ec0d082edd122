// The package that u and d change: read as any package, written to in place or copied, and held
// against a second writer from the moment it is opened until it is closed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "format/package_source.h"
#include "host/interrupt_cleanup.h"
#include "host/package_output.h"
#include "host/source_files.h"

namespace vondrel {

class EditedPackageFile final : public PackageSource {
public:
    enum class Opening {
        opened,
        not_a_file,  // missing, or something other than an ordinary file
        in_use,      // another writer holds it
        failed,      // `why` says what the system said
    };

    EditedPackageFile() = default;
    ~EditedPackageFile() override { close(); }
    EditedPackageFile(const EditedPackageFile&) = delete;
    EditedPackageFile& operator=(const EditedPackageFile&) = delete;

    // Opens the file at `path` (the host's path text), for writing too when `writable`, and takes
    // the writers' lock without waiting for it. The file held is the one the name leads to once
    // the lock is taken: a writer that replaced it meanwhile is not missed.
    Opening open(const std::string& path, bool writable, std::string& why);
    // Lets go of the file and its lock.
    void close();

    // Its size when it was opened, or as set since.
    uint64_t size() const { return size_; }
    FileIdentity identity() const;
    // The host's handle (a descriptor, or a Windows HANDLE), for the host's own copying; kNoFile
    // when none is open.
    intptr_t handle() const { return file_; }

    bool read_up_to(uint64_t offset, uint8_t* into, size_t size, size_t& got) override;
    const char* read_failure() const override;
    bool write_at(uint64_t offset, const uint8_t* data, size_t size, std::string& why);
    bool set_size(uint64_t size, std::string& why);
    bool flush(std::string& why);

    static constexpr intptr_t kNoFile = -1;

private:
    intptr_t file_ = kNoFile;
    uint64_t size_ = 0;
    unsigned long read_error_ = 0;  // errno or the Win32 error code of the last failed read
};

// The package itself as the place an update is written: appended to, its header rewritten last.
// Until the header is written an interruption cuts off what was appended; the header write is the
// commit point, and committing flushes it (there is no name to give). A failed commit leaves the
// interruption waiting until this is gone, once the caller has put the old package back.
class InPlaceOutput final : public PackageOutput {
public:
    explicit InPlaceOutput(EditedPackageFile& file) : file_(file) { watch_package_growth(file_.handle(), file_.size()); }
    ~InPlaceOutput() override
    {
        forget_package_growth();
        if (committing_)
            end_commit(false);
    }
    InPlaceOutput(const InPlaceOutput&) = delete;
    InPlaceOutput& operator=(const InPlaceOutput&) = delete;

    FileIdentity identity() const override { return file_.identity(); }
    bool set_size(uint64_t size, std::string& why) override { return file_.set_size(size, why); }
    bool write_at(uint64_t offset, const uint8_t* data, size_t size, std::string& why) override
    {
        return file_.write_at(offset, data, size, why);
    }
    bool write_header(const uint8_t* header, size_t size, std::string& why) override
    {
        begin_commit();
        committing_ = true;
        // From here the new table must stay whichever header reaches the disk.
        forget_package_growth();
        return file_.write_at(0, header, size, why);
    }
    bool flush(std::string& why) override { return file_.flush(why); }
    bool commit(bool, std::string& why) override
    {
        if (!file_.flush(why))
            return false;
        if (committing_)
            end_commit(true);
        committing_ = false;
        return true;
    }

private:
    EditedPackageFile& file_;
    bool committing_ = false;
};

}  // namespace vondrel
