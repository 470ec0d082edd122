// What the transaction and the pack share: the code page and the folder their files come from,
// the library's observer in the writer's terms, and an output that stops being written once the
// cancel flag is set.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "host/package_output.h"
#include "vondrel/edit.h"
#include "write/package_packer.h"
#include "write/source_list.h"

namespace vondrel {
class NameCodePage;
}

namespace vondrel::api {

// The code page the files' names are stored in: `given`, else the host's own where names are text
// (Windows), else none (`code_page` null: the names' bytes as they are). bad_argument when the
// one given cannot be used.
Error open_files_code_page(const std::string& given, std::unique_ptr<NameCodePage>& code_page);

// Gathers the files of `folder` (host text) as `gather` says, those left out in `faults`:
// bad_argument when it is no folder, read_failed when it cannot be read.
Error gather_folder(const std::string& folder, const GatherSettings& gather, SourceTable& sources,
                    std::vector<SourceFault>& faults);

class ObserverBridge final : public PackObserver {
public:
    explicit ObserverBridge(EditObserver& observer) : observer_(observer) {}
    void entry_started(uint32_t number, uint32_t count, std::string_view listed) override
    {
        observer_.entry_started(number, count, listed);
    }
    void entry_skipped(uint32_t number, uint32_t count, const std::string& path, const std::string& what) override
    {
        observer_.entry_skipped(number, count, path, what);
    }
    void package_failed(const std::string& what) override { observer_.package_failed(what); }
    void content_read(uint64_t bytes) override { observer_.content_read(bytes); }
    void old_bytes_copied(uint64_t bytes) override { observer_.old_bytes_copied(bytes); }

private:
    EditObserver& observer_;
};

// Every write fails once the flag is set, so the writer stops as on a full disk and what it
// began is thrown away (a new file) or undone (a change in place): what an interruption leaves.
class CancellableOutput final : public PackageOutput {
public:
    CancellableOutput(PackageOutput& output, const std::atomic<bool>* cancel) : output_(output), cancel_(cancel) {}

    bool cancelled() const { return cancel_ != nullptr && cancel_->load(std::memory_order_relaxed); }

    FileIdentity identity() const override { return output_.identity(); }
    bool set_size(uint64_t size, std::string& why) override
    {
        return going_on(why) && output_.set_size(size, why);
    }
    bool write_at(uint64_t offset, const uint8_t* data, size_t size, std::string& why) override
    {
        return going_on(why) && output_.write_at(offset, data, size, why);
    }
    bool write_header(const uint8_t* header, size_t size, std::string& why) override
    {
        return going_on(why) && output_.write_header(header, size, why);
    }
    void take_attributes_of(const EditedPackageFile& replaced) override { output_.take_attributes_of(replaced); }
    bool flush(std::string& why) override { return going_on(why) && output_.flush(why); }
    bool copy_from(PackageSource& source, uint64_t size, const CopyProgress& copied, std::string& why) override
    {
        return going_on(why) && output_.copy_from(source, size, copied, why) && going_on(why);
    }
    bool commit(bool replace, std::string& why) override { return going_on(why) && output_.commit(replace, why); }

private:
    bool going_on(std::string& why) const
    {
        if (!cancelled())
            return true;
        why = "the work was cancelled";
        return false;
    }

    PackageOutput& output_;
    const std::atomic<bool>* cancel_;
};

}  // namespace vondrel::api
