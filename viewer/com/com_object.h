// The reference counting and interface lookup our COM objects share. QueryInterface answers for
// IUnknown and for each interface listed; Release deletes the object with its last reference, from
// whichever thread lets it go (the shell may read a drag's streams on a thread of its own).
#pragma once

#include <unknwn.h>

#include <atomic>

namespace vondview {

template <typename First, typename... Rest>
class ComObject : public First, public Rest... {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override
    {
        if (object == nullptr)
            return E_POINTER;
        *object = answer_for(iid);
        if (*object == nullptr)
            return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
    ULONG STDMETHODCALLTYPE Release() override
    {
        const ULONG left = --references_;
        if (left == 0)
            delete this;
        return left;
    }

protected:
    ComObject() = default;
    virtual ~ComObject() = default;

    // The interface pointer for `iid`, or null; an object that answers for a base interface of one
    // it lists too (ISequentialStream of IStream) adds it here.
    virtual void* answer_for(REFIID iid)
    {
        if (iid == __uuidof(IUnknown) || iid == __uuidof(First))
            return static_cast<First*>(this);
        void* found = nullptr;
        (void)((iid == __uuidof(Rest) && (found = static_cast<Rest*>(this)) != nullptr) || ...);
        return found;
    }

private:
    std::atomic<ULONG> references_{1};
};

}  // namespace vondview
