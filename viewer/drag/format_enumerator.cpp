// The format enumerator: a list and a cursor, cloned with both.
#include "drag/format_enumerator.h"

#include <algorithm>
#include <atomic>
#include <new>

namespace vondview {
namespace {

class FormatEnumerator final : public IEnumFORMATETC {
public:
    FormatEnumerator(std::vector<FORMATETC> formats, std::size_t next) : formats_(std::move(formats)), next_(next) {}

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override
    {
        if (object == nullptr)
            return E_POINTER;
        if (iid == __uuidof(IUnknown) || iid == __uuidof(IEnumFORMATETC)) {
            *object = static_cast<IEnumFORMATETC*>(this);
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

    HRESULT STDMETHODCALLTYPE Next(ULONG wanted, FORMATETC* into, ULONG* fetched) override
    {
        if (into == nullptr || (wanted > 1 && fetched == nullptr))
            return E_POINTER;
        ULONG given = 0;
        while (given < wanted && next_ < formats_.size())
            into[given++] = formats_[next_++];
        if (fetched != nullptr)
            *fetched = given;
        return given == wanted ? S_OK : S_FALSE;
    }
    HRESULT STDMETHODCALLTYPE Skip(ULONG count) override
    {
        const std::size_t left = formats_.size() - next_;
        next_ += std::min<std::size_t>(count, left);
        return count <= left ? S_OK : S_FALSE;
    }
    HRESULT STDMETHODCALLTYPE Reset() override
    {
        next_ = 0;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Clone(IEnumFORMATETC** copy) override
    {
        if (copy == nullptr)
            return E_POINTER;
        *copy = new (std::nothrow) FormatEnumerator(formats_, next_);
        return *copy != nullptr ? S_OK : E_OUTOFMEMORY;
    }

private:
    std::atomic<ULONG> references_{1};
    std::vector<FORMATETC> formats_;
    std::size_t next_;
};

}  // namespace

IEnumFORMATETC* make_format_enumerator(std::vector<FORMATETC> formats)
{
    for (FORMATETC& format : formats)
        format.ptd = nullptr;
    return new (std::nothrow) FormatEnumerator(std::move(formats), 0);
}

}  // namespace vondview
