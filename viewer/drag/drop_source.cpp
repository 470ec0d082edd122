// The drop source: QueryContinueDrag's three answers from the key state DoDragDrop passes.
#include "drag/drop_source.h"

#include <atomic>
#include <new>

namespace vondview {
namespace {

class DropSource final : public IDropSource {
public:
    explicit DropSource(DWORD button) : button_(button) {}

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override
    {
        if (object == nullptr)
            return E_POINTER;
        if (iid == __uuidof(IUnknown) || iid == __uuidof(IDropSource)) {
            *object = static_cast<IDropSource*>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
    ULONG STDMETHODCALLTYPE Release() override
    {
        const ULONG left = --references_;
        if (left == 0)
            delete this;
        return left;
    }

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
    std::atomic<ULONG> references_{1};
    DWORD button_;
};

}  // namespace

IDropSource* make_drop_source(DWORD button)
{
    return new (std::nothrow) DropSource(button);
}

}  // namespace vondview
