// The drop source of a drag: Escape cancels, letting go of the button that started the drag
// drops, pressing the other button as well cancels; the system draws the cursors.
#pragma once

#include <windows.h>
#include <oleidl.h>

namespace vondview {

// A new drop source (one reference) for a drag made with `button` (MK_LBUTTON or MK_RBUTTON);
// nullptr when out of memory.
IDropSource* make_drop_source(DWORD button);

}  // namespace vondview
