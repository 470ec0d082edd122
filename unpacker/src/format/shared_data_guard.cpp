// Spans kept apart from one another, in two sorted lists: an overlap with a new span is the span
// that begins last before the new one ends, if it ends after the new one begins.
#include "format/shared_data_guard.h"

#include <algorithm>
#include <limits>

namespace vondrel {

// The bound is the package's size times 1032, so a 1,048,576-byte package allows 1,082,130,432
// bytes; it becomes the largest uint64_t when unbounded or when that product would overflow.
SharedDataGuard::SharedDataGuard(uint64_t package_size, bool bounded)
    : bound_(bounded && package_size <= std::numeric_limits<uint64_t>::max() / kMostContentPerStoredByte
                 ? package_size * kMostContentPerStoredByte
                 : std::numeric_limits<uint64_t>::max())
{
}

bool SharedDataGuard::take_block(uint32_t raw_length, uint32_t stored_length, bool compressed)
{
    uint64_t most = raw_length;
    if (compressed)
        most = std::min<uint64_t>(most, uint64_t{stored_length} * kMostContentPerStoredByte);
    most += kContentPerBlockHeader;
    // Comparing against what is left keeps the sum from wrapping; counted_ never passes bound_.
    // Example: a compressed block declaring 1,000,000 bytes from 10 stored counts 10,320 plus
    // 20,640 for its header.
    if (most > bound_ - counted_)
        return false;
    counted_ += most;
    return true;
}

std::optional<DataSpanOwner> SharedDataGuard::overlap_in_order(uint64_t begin, uint64_t end) const
{
    // Spans here are disjoint and sorted by begin, so their ends are sorted too: only the last
    // span beginning before `end` can reach past `begin`.
    auto after = std::lower_bound(in_order_.begin(), in_order_.end(), end,
                                  [](const Span& span, uint64_t at) { return span.begin < at; });
    if (after == in_order_.begin())
        return std::nullopt;
    const Span& before = *(after - 1);
    if (before.end > begin)
        return before.owner();
    return std::nullopt;
}

std::optional<DataSpanOwner> SharedDataGuard::overlap_out_of_order(uint64_t begin, uint64_t end) const
{
    // An end past 32 bits lies after every key, so the search starts at the map's end.
    auto after = end > std::numeric_limits<uint32_t>::max() ? out_of_order_.end()
                                                             : out_of_order_.lower_bound(static_cast<uint32_t>(end));
    if (after == out_of_order_.begin())
        return std::nullopt;
    const Span& before = std::prev(after)->second;
    if (before.end > begin)
        return before.owner();
    return std::nullopt;
}

std::optional<DataSpanOwner> SharedDataGuard::record_span(const DataSpanOwner& owner, uint32_t begin, uint64_t end)
{
    if (end <= begin)
        return std::nullopt;
    if (std::optional<DataSpanOwner> earlier = overlap_in_order(begin, end))
        return earlier;
    if (std::optional<DataSpanOwner> earlier = overlap_out_of_order(begin, end))
        return earlier;
    Span span{end, owner.record_at, begin, owner.entry};
    // A span beginning after the last appended one keeps the list sorted; any other goes to the
    // map.
    if (in_order_.empty() || in_order_.back().begin < begin)
        in_order_.push_back(span);
    else
        out_of_order_.emplace(begin, span);
    return std::nullopt;
}

}  // namespace vondrel
