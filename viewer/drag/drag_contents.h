// What a drag's data object and its streams share, and keep alive for as long as any of them
// lives: the items and the reader, with the lock that makes the reader's calls one at a time (the
// package's, when the caller gave one).
#pragma once

#include <memory>
#include <mutex>
#include <vector>

#include "drag/drag_out.h"

namespace vondview {

struct DragContents {
    std::vector<DragItem> items;
    DragContentReader reader;
    std::shared_ptr<std::mutex> reading;
};

// The stream of items[index]'s content, at its start.
IStream* make_content_stream(std::shared_ptr<DragContents> contents, std::size_t index);

}  // namespace vondview
