// The names a drag hands Explorer: checked again here, whatever the caller checked, because
// Explorer creates each one under the folder it is dropped on and a name that climbs out of it
// (or names a drive, a device or a stream) would write elsewhere.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vondview {

// One file or folder of a drag, named relative to the folder the drop lands in
// ("Textures\\stone.dds"); folders among the names come before what they hold.
struct DragItem {
    std::wstring name;            // backslash-separated ('/' is taken for one)
    bool is_folder = false;
    std::uint64_t size = 0;       // a file's content bytes
    std::uint32_t entry = 0;      // a file's package entry number, handed back to the reader
};

// Whether Explorer may be given `name` to create under the drop folder: relative (no leading
// separator, no drive, no ':' anywhere, so no stream either), every part non-empty and neither
// "." nor "..", no control characters or characters Windows names cannot hold (<>"|?*), no part
// that ends in a dot or a space or that names a device (CON, NUL, COM1, ...), and short enough for
// a file descriptor (259 characters).
bool is_safe_drag_name(std::wstring_view name);

struct DragList {
    // In the order given, '/' made '\\', with a folder item added for every folder a name goes
    // through that the caller did not list, just before the first item inside it.
    std::vector<DragItem> items;
    std::vector<std::wstring> refused;  // the names left out, as given
};

// The items of a drag: the unsafe ones left out (and listed), a name given twice for the same
// folder or entry kept once, and a name that would be a file and a folder at once (a file "a" and
// a file "a\\b") or the file of two entries refused the second time.
DragList drag_list(std::vector<DragItem> items);

}  // namespace vondview
