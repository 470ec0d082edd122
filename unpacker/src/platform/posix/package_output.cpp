// A new package on POSIX hosts: on Linux an unnamed file in the target's folder, which the system
// removes by itself however the program ends, linked under its name once it is complete.
// Where the file system has no unnamed files, a temporary name beside the target, watched by the
// interrupt handler and renamed at the end; a kill leaves that behind, and the next writer of the
// package removes it.
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "host/edited_package_file.h"
#include "host/interrupt_cleanup.h"
#include "host/package_output.h"
#include "platform/posix/file_identity.h"
#include "platform/posix/linux_file_calls.h"
#include "platform/posix/positioned_io.h"
#include "platform/posix/watched_files.h"

namespace vondrel {

namespace {

std::string system_text(const char* what, int error) { return std::string(what) + ": " + std::strerror(error); }

std::string naming_failure(int error)
{
    return error == EEXIST ? "a file of that name appeared meanwhile; it is left alone"
                           : system_text("cannot be given its name", error);
}

constexpr char kTemporaryLead[] = ".vondrel-";

// Names tried for a temporary before giving up: a name can be taken by a file an earlier process
// of the same number left (numbers are reused, in a container from 1 on each time).
constexpr int kTemporaryNameTries = 16;

// A temporary name for the package `name` not used before by this process: .vondrel-PID-N-NAME.
std::string numbered_temporary(const std::string& name)
{
    static std::atomic<unsigned> made{0};
    return kTemporaryLead + std::to_string(getpid()) + "-" + std::to_string(made++) + "-" + name;
}

// The number at the start of `text` and what follows its '-'; false when there is none.
bool split_number(const std::string& text, unsigned long& number, std::string& rest)
{
    size_t digits = 0;
    while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9')
        ++digits;
    if (digits == 0 || digits > 9 || digits >= text.size() || text[digits] != '-')
        return false;
    number = std::stoul(text.substr(0, digits));
    rest = text.substr(digits + 1);
    return true;
}

// Whether `entry` is a temporary for the package `name` of a process that no longer runs: the
// named temporary of a file system without unnamed files (.vondrel-PID-N-NAME), or the link a
// replacing commit makes (.vondrel-PID-NAME), which a kill leaves behind.
bool stale_temporary_of(const std::string& entry, const std::string& name)
{
    if (entry.rfind(kTemporaryLead, 0) != 0)
        return false;
    unsigned long process = 0;
    std::string rest;
    if (!split_number(entry.substr(sizeof kTemporaryLead - 1), process, rest))
        return false;
    unsigned long made = 0;
    std::string after_count;
    bool names_it = rest == name || (split_number(rest, made, after_count) && after_count == name);
    return names_it && static_cast<pid_t>(process) != getpid() && kill(static_cast<pid_t>(process), 0) != 0 &&
           errno == ESRCH;
}

// Whether the entry is what a writer leaves: a plain file with no other name, owned by this user
// or by the package's owner (a replacement is given the owner of the file it replaces before it
// is named). A link, a folder, a pipe, a file with another name elsewhere or a third user's file
// only looks like a temporary, and is not ours to remove.
bool made_by_a_writer_like_this(int folder, const char* entry, uid_t package_owner)
{
    struct stat status {};
    return fstatat(folder, entry, &status, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(status.st_mode) &&
           (status.st_uid == geteuid() || status.st_uid == package_owner) && status.st_nlink == 1;
}

// Removes what killed writers of the package `name` left in its folder.
void remove_stale_temporaries(int folder, const std::string& name)
{
    struct stat package {};
    uid_t package_owner = fstatat(folder, name.c_str(), &package, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(package.st_mode)
                              ? package.st_uid
                              : geteuid();
    int listed = openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* listing = listed >= 0 ? fdopendir(listed) : nullptr;
    if (listing == nullptr) {
        if (listed >= 0)
            ::close(listed);
        return;
    }
    while (dirent* found = readdir(listing))
        if (stale_temporary_of(found->d_name, name) && made_by_a_writer_like_this(folder, found->d_name, package_owner))
            unlinkat(folder, found->d_name, 0);
    closedir(listing);
}

class PosixPackageOutput final : public PackageOutput {
public:
    PosixPackageOutput(int folder, std::string name) : folder_(folder), name_(std::move(name)) {}

    ~PosixPackageOutput() override
    {
        if (file_ >= 0)
            ::close(file_);
        if (!temporary_.empty() && !committed_)
            unlinkat(folder_, temporary_.c_str(), 0);
        forget_watched_file(slot_);
        ::close(folder_);
    }

    bool start(std::string& why)
    {
        file_ = open_unnamed_file(folder_);
        if (file_ >= 0)
            return true;
        if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL && errno != ENOENT) {
            why = system_text("cannot write a file in its folder", errno);
            return false;
        }
        for (int attempt = 0; attempt < kTemporaryNameTries; ++attempt) {
            temporary_ = numbered_temporary(name_);
            file_ = create_watched_file(folder_, temporary_.c_str(), slot_);
            if (file_ >= 0 || errno != EEXIST)
                break;
        }
        if (file_ < 0) {
            why = system_text("cannot write a file in its folder", errno);
            temporary_.clear();
            return false;
        }
        return true;
    }

    FileIdentity identity() const override
    {
        return identity_of_open(file_);
    }

    bool set_size(uint64_t size, std::string& why) override
    {
        if (ftruncate(file_, static_cast<off_t>(size)) == 0)
            return true;
        why = system_text("cannot be cut back", errno);
        return false;
    }

    bool write_at(uint64_t offset, const uint8_t* data, size_t size, std::string& why) override
    {
        int error = 0;
        if (write_at_offset(file_, offset, data, size, error))
            return true;
        why = std::strerror(error);
        return false;
    }

    bool flush(std::string& why) override
    {
        if (flush_failure_.empty() && fsync(file_) == 0)
            return true;
        if (flush_failure_.empty())
            flush_failure_ = system_text("cannot be flushed to disk", errno);
        why = flush_failure_;
        return false;
    }

    void take_attributes_of(const EditedPackageFile& replaced) override
    {
        struct stat status {};
        if (fstat(static_cast<int>(replaced.handle()), &status) != 0)
            return;
        // The owner first: a change of owner clears the set-id bits, and these are not kept anyway.
        if (fchown(file_, status.st_uid, status.st_gid) != 0) {
            int ignored = fchown(file_, static_cast<uid_t>(-1), status.st_gid);
            static_cast<void>(ignored);
        }
        fchmod(file_, status.st_mode & 01777);
    }

    // The edited package's bytes are shared by the copy where the file system can (a reflink),
    // copied inside the kernel where it cannot, and read and written only where neither works.
    bool copy_from(PackageSource& source, uint64_t size, const CopyProgress& copied, std::string& why) override
    {
        auto* package = dynamic_cast<EditedPackageFile*>(&source);
        if (package == nullptr)
            return PackageOutput::copy_from(source, size, copied, why);
        int from = static_cast<int>(package->handle());
        if (size == package->size() && clone_file(from, file_)) {
            copied(size);
            return true;
        }
        // In steps, so that a progress line moves while the kernel copies.
        constexpr uint64_t kStep = uint64_t{32} << 20;
        uint64_t in = 0;
        uint64_t out = 0;
        while (in < size) {
            uint64_t left = size - in;
            ssize_t step = copy_in_kernel(from, in, file_, out, static_cast<size_t>(std::min(left, kStep)));
            if (step < 0 && errno == EINTR)
                continue;
            if (step < 0 && in == 0 && (errno == EXDEV || errno == ENOSYS || errno == EOPNOTSUPP || errno == EINVAL))
                return PackageOutput::copy_from(source, size, copied, why);
            if (step <= 0) {
                why = step < 0 ? std::strerror(errno) : "it ended while it was copied";
                return false;
            }
            copied(static_cast<uint64_t>(step));
        }
        return true;
    }

    bool commit(bool replace, std::string& why) override
    {
        if (!flush(why))
            return false;
        // Tried once: a rename here never fails for a file held open, and an unnamed file that was
        // linked once cannot be linked again, so a second try would only hide why the first failed.
        if (!naming_failure_.empty()) {
            why = naming_failure_;
            return false;
        }
        begin_commit();
        if (!(temporary_.empty() ? name_unnamed(replace, why) : name_temporary(replace, why))) {
            naming_failure_ = why;
            end_commit(false);
            return false;
        }
        committed_ = true;
        forget_watched_file(slot_);
        fsync(folder_);  // the new name itself reaches the disk; a failure here loses nothing
        end_commit(true);
        return true;
    }

private:
    // Each of the two namings is false with `why` set when the name could not be given.
    bool name_temporary(bool replace, std::string& why)
    {
        if (replace ? renameat(folder_, temporary_.c_str(), folder_, name_.c_str()) == 0
                    : linkat(folder_, temporary_.c_str(), folder_, name_.c_str(), 0) == 0) {
            if (!replace)
                unlinkat(folder_, temporary_.c_str(), 0);
            return true;
        }
        why = naming_failure(errno);
        return false;
    }

    bool link_unnamed(const char* name) { return link_unnamed_file(file_, folder_, name); }

    bool name_unnamed(bool replace, std::string& why)
    {
        if (!replace) {
            if (link_unnamed(name_.c_str()))
                return true;
            why = naming_failure(errno);
            return false;
        }
        // A link cannot replace a file: linked under a temporary name, then renamed over it. A
        // name taken already (left by an earlier process of this number, or planted) is passed by.
        std::string temporary = kTemporaryLead + std::to_string(getpid()) + "-" + name_;
        bool linked = link_unnamed(temporary.c_str());
        for (int attempt = 1; !linked && errno == EEXIST && attempt < kTemporaryNameTries; ++attempt) {
            temporary = numbered_temporary(name_);
            linked = link_unnamed(temporary.c_str());
        }
        if (!linked) {
            why = naming_failure(errno);
            return false;
        }
        if (renameat(folder_, temporary.c_str(), folder_, name_.c_str()) == 0)
            return true;
        why = naming_failure(errno);
        unlinkat(folder_, temporary.c_str(), 0);
        return false;
    }

    int folder_;
    std::string name_;
    int file_ = -1;
    std::string temporary_;  // empty for an unnamed file
    int slot_ = -1;
    bool committed_ = false;
    std::string flush_failure_;  // why the first failed flush failed
    std::string naming_failure_;  // why the name could not be given
};

}  // namespace

std::unique_ptr<PackageOutput> begin_package_output(const std::string& path, std::string& why)
{
    size_t slash = path.rfind('/');
    std::string folder_path = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    int folder = open(folder_path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0) {
        why = system_text("its folder cannot be opened", errno);
        return nullptr;
    }
    remove_stale_temporaries(folder, name);
    auto output = std::make_unique<PosixPackageOutput>(folder, name);
    if (!output->start(why))
        return nullptr;
    return output;
}

}  // namespace vondrel
