// The format enumerator: a list and a cursor, cloned with both.
#include "drag/format_enumerator.h"

#include <algorithm>
#include <new>

#include "com/com_object.h"

namespace vondview {
namespace {

// A clone copies the list and the cursor, and each enumerator then moves its cursor independently
// of the other.
class FormatEnumerator final : public ComObject<IEnumFORMATETC> {
public:
    FormatEnumerator(std::vector<FORMATETC> formats, std::size_t next) : formats_(std::move(formats)), next_(next) {}

    HRESULT STDMETHODCALLTYPE Next(ULONG wanted, FORMATETC* into, ULONG* fetched) override
    {
        // COM lets fetched be null only when at most one format is asked for.
        if (into == nullptr || (wanted > 1 && fetched == nullptr))
            return E_POINTER;
        ULONG given = 0;
        while (given < wanted && next_ < formats_.size())
            into[given++] = formats_[next_++];
        if (fetched != nullptr)
            *fetched = given;
        // S_FALSE when the list ran out first. With 5 formats and the cursor at 3, Next(4) gives 2
        // and sets fetched to 2.
        return given == wanted ? S_OK : S_FALSE;
    }
    HRESULT STDMETHODCALLTYPE Skip(ULONG count) override
    {
        // next_ never passes the list's size, so left cannot wrap. Skipping past the end stops the
        // cursor at the end and returns S_FALSE.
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
    std::vector<FORMATETC> formats_;
    std::size_t next_;
};

}  // namespace

IEnumFORMATETC* make_format_enumerator(std::vector<FORMATETC> formats)
{
    // ptd is cleared so that no FORMATETC handed out points at a target device this enumerator
    // does not own.
    for (FORMATETC& format : formats)
        format.ptd = nullptr;
    return new (std::nothrow) FormatEnumerator(std::move(formats), 0);
}

}  // namespace vondview
