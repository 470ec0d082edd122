// start_drag: the data object, the drag image from the window's control through the system's
// drag helper, and DoDragDrop's modal loop.
#include <windows.h>
#include <shlobj.h>
#include <shlguid.h>

#include "drag/drag_out.h"
#include "drag/drop_source.h"

namespace vondview {

DragOutcome start_drag(HWND window, std::vector<DragItem> items, DragContentReader reader, DragButton button,
                       std::shared_ptr<std::mutex> package_lock)
{
    DragOutcome outcome;
    DragData data = make_drag_data(std::move(items), std::move(reader), std::move(package_lock));
    outcome.refused = std::move(data.refused);
    if (!data.object) {
        outcome.result = E_INVALIDARG;
        return outcome;
    }
    const DWORD button_flag = button == DragButton::left ? MK_LBUTTON : MK_RBUTTON;
    ComRef<IDropSource> source(make_drop_source(button_flag));
    if (!source) {
        outcome.result = E_OUTOFMEMORY;
        return outcome;
    }
    // The drag image is a nicety: without the helper (or an image from the control) the drag
    // goes on with the plain cursor.
    ComRef<IDragSourceHelper> helper;
    if (SUCCEEDED(CoCreateInstance(CLSID_DragDropHelper, nullptr, CLSCTX_INPROC_SERVER, __uuidof(IDragSourceHelper),
                                   reinterpret_cast<void**>(helper.put())))) {
        POINT cursor{};
        GetCursorPos(&cursor);
        helper->InitializeFromWindow(window, &cursor, data.object.get());
    }
    outcome.result = DoDragDrop(data.object.get(), source.get(), DROPEFFECT_COPY, &outcome.effect);
    return outcome;
}

}  // namespace vondview
