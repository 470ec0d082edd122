// What an opened package holds behind its opaque object: the source it is read from, the entries
// and where each one's blocks lie, and the faults found; shared by the reading and the walks.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "format/package_source.h"
#include "host/host_package_file.h"
#include "names/name_code_page.h"
#include "vondrel/error.h"
#include "vondrel/package.h"

namespace vondrel::api {

// One block of an entry as its header declares it.
struct BlockPlace {
    uint64_t offset = 0;         // of its header; the stored data follows it
    uint64_t content_start = 0;  // where its content begins within the entry's
    uint32_t ordinal = 0;        // counting from 1 within the entry
    uint32_t header_index = 0;   // the index its header declares, checked again when it is read
    uint32_t raw_length = 0;
    uint32_t stored_length = 0;
    bool compressed = false;
};

// A caller's ByteSource in the terms the engine reads through.
class CallerSource final : public PackageSource {
public:
    explicit CallerSource(ByteSource& source) : source_(source) {}
    bool read_up_to(uint64_t offset, uint8_t* into, size_t size, size_t& got) override
    {
        return source_.read_at(offset, into, size, got);
    }
    const char* read_failure() const override
    {
        failure_ = source_.read_failure();
        return failure_.c_str();
    }

private:
    ByteSource& source_;
    mutable std::string failure_;
};

struct Package::State {
    std::unique_ptr<HostPackageFile> own_file;  // when opened by path
    std::unique_ptr<CallerSource> caller_source;
    PackageSource* source = nullptr;
    uint64_t size = 0;
    std::unique_ptr<NameCodePage> code_page;
    uint32_t version = 0;
    uint32_t file_count = 0;
    std::vector<Entry> entries;
    // The blocks whose headers read, entry after entry: entry N's are those from
    // first_block[N - 1] up to first_block[N]. One array rather than one per entry, and faults
    // kept for the entries that have one, so that a package of many small entries costs little
    // more than its entries.
    std::vector<BlockPlace> blocks;
    std::vector<size_t> first_block{0};
    std::vector<Error> faults;
    std::vector<size_t> entry_fault_at;  // indexes into `faults` of the entries' faults, in entry order
    std::vector<uint8_t> stored;   // one block's header and stored data, reused
    std::vector<uint8_t> content;  // one block's content, reused

    std::span<const BlockPlace> blocks_of(uint32_t number) const
    {
        return std::span<const BlockPlace>(blocks).subspan(first_block[number - 1],
                                                           first_block[number] - first_block[number - 1]);
    }
    // The fault found in entry `number` on opening; an Error that is ok() when there is none.
    const Error& fault_of(uint32_t number) const;
};

}  // namespace vondrel::api
