// What a drag's data object and its streams share, and keep alive for as long as any of them
// lives: the items and the reader, with a lock that makes the reader's calls one at a time.
#pragma once

#include <memory>
#include <mutex>
#include <vector>

#include "drag/drag_out.h"

namespace vondview {

struct DragContents {
    std::vector<DragItem> items;
    DragContentReader reader;
    std::mutex reading;
};

// The stream of items[index]'s content, at its start.
IStream* make_content_stream(std::shared_ptr<DragContents> contents, std::size_t index);

}  // namespace vondview
