// Drag-out of package entries to Explorer (or any drop target that takes virtual files): a data
// object offering the file group descriptor and each file's contents as a stream that reads the
// entry only when the target asks for it, a drop source, and start_drag around DoDragDrop.
//
// Threads: start_drag runs on the window's thread, which has called OleInitialize. Explorer may
// read the contents after DoDragDrop has returned, on a thread of its own (the data object says
// it can work asynchronously): the reader must stay valid as long as the data object lives (hold
// the package in it by shared ownership) and may be called on any thread. A package is read by
// one thread at a time, and the copies of two drags out of it may run at once: the caller gives
// the package's lock (the one the window takes around its own reads), and the data object takes
// it around every call to the reader. Without one, only the calls of one drag are one at a time.
#pragma once

#include <windows.h>
#include <objidl.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "com/com_ref.h"
#include "drag/drag_names.h"

namespace vondview {

// Reads up to `into.size()` bytes of package entry `entry` from `offset`, setting `got` (short
// only at the entry's end): Package::read_range. False when the read fails; the stream then
// fails the read (E_FAIL) and the target gives up the file.
using DragContentReader =
    std::function<bool(std::uint32_t entry, std::uint64_t offset, std::span<std::byte> into, std::size_t& got)>;

struct DragData {
    ComRef<IDataObject> object;         // empty when no item was left to drag
    std::vector<std::wstring> refused;  // names left out as unsafe
};

// The data object for `items`: CFSTR_FILEDESCRIPTORW (names, sizes, attributes, folders as
// directories), CFSTR_FILECONTENTS per index as an IStream, CFSTR_PREFERREDDROPEFFECT (copy).
// `package_lock` is held around every call to the reader (see above).
DragData make_drag_data(std::vector<DragItem> items, DragContentReader reader,
                        std::shared_ptr<std::mutex> package_lock = nullptr);

// The mouse button a drag is made with; the drop comes when it is let go.
enum class DragButton { left, right };

struct DragOutcome {
    HRESULT result = E_FAIL;    // DoDragDrop's: DRAGDROP_S_DROP, DRAGDROP_S_CANCEL, or a failure
    DWORD effect = DROPEFFECT_NONE;
    std::vector<std::wstring> refused;
};

// Drags `items` out of `window` until the button is let go (a drop) or Escape is pressed (a
// cancel). The drag image is the one the window's control gives the system's drag helper (a
// list view's selected rows), when it gives one. E_INVALIDARG when no item is left to drag.
DragOutcome start_drag(HWND window, std::vector<DragItem> items, DragContentReader reader,
                       DragButton button = DragButton::left, std::shared_ptr<std::mutex> package_lock = nullptr);

}  // namespace vondview
