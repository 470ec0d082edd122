// The drop source: QueryContinueDrag's three answers from the key state DoDragDrop passes.
#include "drag/drop_source.h"

#include <new>

#include "com/com_object.h"

namespace vondview {
namespace {

class DropSource final : public ComObject<IDropSource> {
public:
    explicit DropSource(DWORD button) : button_(button) {}

    // Cancel is tested before drop, so Escape, or the other button pressed while the drag button
    // is let go, cancels. A left drag with the right button down cancels; with neither button down
    // it drops.
    HRESULT STDMETHODCALLTYPE QueryContinueDrag(BOOL escape_pressed, DWORD key_state) override
    {
        const DWORD other_button = button_ == MK_LBUTTON ? MK_RBUTTON : MK_LBUTTON;
        if (escape_pressed || (key_state & other_button) != 0)
            return DRAGDROP_S_CANCEL;
        if ((key_state & button_) == 0)
            return DRAGDROP_S_DROP;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GiveFeedback(DWORD) override { return DRAGDROP_S_USEDEFAULTCURSORS; }

private:
    // Any value but MK_LBUTTON makes MK_LBUTTON the other button.
    DWORD button_;
};

}  // namespace

IDropSource* make_drop_source(DWORD button)
{
    return new (std::nothrow) DropSource(button);
}

}  // namespace vondview
