// The compact list of a new package's files.
#include "write/source_table.h"

#include <cstring>
#include <limits>

#include "host/source_files.h"

namespace vondrel {

// Names are packed end to end into 64 KiB blocks; `at` counts bytes across all blocks, so text()
// finds the block as at / kTextBlockSize and the byte as at % kTextBlockSize.
bool SourceTable::hold(std::string_view name, uint32_t& at)
{
    // A name that does not fit the room left in the last block opens a new block instead of being
    // split, so each name can be viewed in one piece.
    if (text_blocks_.empty() || kTextBlockSize - text_used_ < name.size()) {
        // The place of a name in the last block has to fit in 32 bits.
        if ((text_blocks_.size() + 1) * kTextBlockSize - 1 > std::numeric_limits<uint32_t>::max())
            return false;
        text_blocks_.push_back(std::make_unique<char[]>(kTextBlockSize));
        text_used_ = 0;
    }
    // For example, with two blocks and 10 bytes used in the second, at = 1 * 65536 + 10 = 65546.
    at = static_cast<uint32_t>((text_blocks_.size() - 1) * kTextBlockSize + text_used_);
    std::memcpy(text_blocks_.back().get() + text_used_, name.data(), name.size());
    text_used_ += name.size();
    return true;
}

bool SourceTable::add(std::string_view listed, std::string_view stored, uint64_t listed_size)
{
    if (listed.empty() || stored.empty() || listed.size() > kMaxNameLength || stored.size() > kMaxNameLength)
        return false;
    Entry entry{};
    if (!hold(listed, entry.listed_at))
        return false;
    // The stored name shares the listed name's text and is held a second time only when it
    // differs.
    entry.stored_at = entry.listed_at;
    if (stored != listed && !hold(stored, entry.stored_at))
        return false;
    entry.listed_length = static_cast<uint16_t>(listed.size());
    entry.stored_length = static_cast<uint16_t>(stored.size());
    entries_.push_back(entry);
    listed_bytes_ += listed_size;
    return true;
}

std::string SourceTable::path(size_t i) const
{
    // Joined level by level, as the folders were listed: the path is the one the file was found at.
    std::string joined = folder_;
    std::string_view rest = listed(i);
    for (;;) {
        size_t separator = rest.find('\\');
        // For the last level, `separator` is npos, so substr(0, npos) takes the whole rest.
        joined = join_source_path(joined, std::string(rest.substr(0, separator)));
        if (separator == std::string_view::npos)
            return joined;
        rest.remove_prefix(separator + 1);
    }
}

void SourceTable::sort_by_stored_name()
{
    // std::sort is not stable, so entries with equal stored names end up in no set order.
    std::sort(entries_.begin(), entries_.end(), [&](const Entry& a, const Entry& b) {
        return text(a.stored_at, a.stored_length) < text(b.stored_at, b.stored_length);
    });
}

void SourceTable::remove(const std::vector<bool>& left_out)
{
    size_t kept = 0;
    // Entries past the end of `left_out` are kept.
    for (size_t i = 0; i < entries_.size(); ++i)
        if (i >= left_out.size() || !left_out[i])
            entries_[kept++] = entries_[i];
    entries_.resize(kept);
}

}  // namespace vondrel
