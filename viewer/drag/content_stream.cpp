// A read-only IStream over one dragged entry: each Read asks the reader for exactly the bytes
// the target wants next, so a file is read from the package only as the target copies it.
#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <cwchar>
#include <mutex>
#include <new>

#include "com/com_object.h"
#include "drag/drag_contents.h"

namespace vondview {
namespace {

class ContentStream final : public ComObject<IStream> {
public:
    ContentStream(std::shared_ptr<DragContents> contents, std::size_t index, std::uint64_t position = 0)
        : contents_(std::move(contents)), item_(contents_->items[index]), index_(index), position_(position)
    {
    }

    void* answer_for(REFIID iid) override
    {
        if (iid == __uuidof(ISequentialStream))
            return static_cast<IStream*>(this);
        return ComObject::answer_for(iid);
    }

    HRESULT STDMETHODCALLTYPE Read(void* into, ULONG size, ULONG* read) override
    {
        ULONG done = 0;
        const HRESULT result = read_content(static_cast<std::byte*>(into), size, done);
        if (read != nullptr)
            *read = done;
        return result;
    }
    HRESULT STDMETHODCALLTYPE Write(const void*, ULONG, ULONG* written) override
    {
        if (written != nullptr)
            *written = 0;
        return STG_E_ACCESSDENIED;
    }
    HRESULT STDMETHODCALLTYPE Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* new_position) override
    {
        std::lock_guard lock(position_lock_);
        std::uint64_t base = 0;
        switch (origin) {
        case STREAM_SEEK_SET: base = 0; break;
        case STREAM_SEEK_CUR: base = position_; break;
        case STREAM_SEEK_END: base = item_.size; break;
        default: return STG_E_INVALIDFUNCTION;
        }
        // In unsigned terms: a declared size may be past the signed range, and a move from near
        // either end of the range must be refused, not wrapped round.
        std::uint64_t target = 0;
        if (move.QuadPart >= 0) {
            const auto forward = static_cast<std::uint64_t>(move.QuadPart);
            if (forward > UINT64_MAX - base)
                return STG_E_INVALIDFUNCTION;
            target = base + forward;
        } else {
            const std::uint64_t back = static_cast<std::uint64_t>(-(move.QuadPart + 1)) + 1;
            if (back > base)
                return STG_E_INVALIDFUNCTION;
            target = base - back;
        }
        position_ = target;
        if (new_position != nullptr)
            new_position->QuadPart = position_;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE SetSize(ULARGE_INTEGER) override { return STG_E_ACCESSDENIED; }
    HRESULT STDMETHODCALLTYPE CopyTo(IStream* target, ULARGE_INTEGER size, ULARGE_INTEGER* read,
                                     ULARGE_INTEGER* written) override
    {
        if (target == nullptr)
            return STG_E_INVALIDPOINTER;
        constexpr ULONG chunk = 64 * 1024;
        std::unique_ptr<std::byte[]> buffer(new (std::nothrow) std::byte[chunk]);
        if (!buffer)
            return E_OUTOFMEMORY;
        std::uint64_t total_read = 0;
        std::uint64_t total_written = 0;
        HRESULT result = S_OK;
        while (total_read < size.QuadPart) {
            ULONG got = 0;
            result = read_content(buffer.get(), static_cast<ULONG>(std::min<std::uint64_t>(chunk, size.QuadPart - total_read)), got);
            total_read += got;
            if (FAILED(result) || got == 0)
                break;
            ULONG put = 0;
            result = target->Write(buffer.get(), got, &put);
            total_written += put;
            if (FAILED(result))
                break;
        }
        if (read != nullptr)
            read->QuadPart = total_read;
        if (written != nullptr)
            written->QuadPart = total_written;
        return FAILED(result) ? result : S_OK;
    }
    HRESULT STDMETHODCALLTYPE Commit(DWORD) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE Revert() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override
    {
        return STG_E_INVALIDFUNCTION;
    }
    HRESULT STDMETHODCALLTYPE UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override
    {
        return STG_E_INVALIDFUNCTION;
    }
    HRESULT STDMETHODCALLTYPE Stat(STATSTG* stat, DWORD flags) override
    {
        if (stat == nullptr)
            return STG_E_INVALIDPOINTER;
        *stat = STATSTG{};
        stat->type = STGTY_STREAM;
        stat->cbSize.QuadPart = item_.size;
        stat->grfMode = STGM_READ;
        if ((flags & STATFLAG_NONAME) == 0) {
            // The name's last part, as the file the stream becomes is named.
            const std::size_t separator = item_.name.find_last_of(L'\\');
            const std::wstring leaf = separator == std::wstring::npos ? item_.name : item_.name.substr(separator + 1);
            stat->pwcsName = static_cast<LPOLESTR>(CoTaskMemAlloc((leaf.size() + 1) * sizeof(wchar_t)));
            if (stat->pwcsName == nullptr)
                return STG_E_INSUFFICIENTMEMORY;
            std::wmemcpy(stat->pwcsName, leaf.c_str(), leaf.size() + 1);
        }
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Clone(IStream** copy) override
    {
        if (copy == nullptr)
            return STG_E_INVALIDPOINTER;
        std::lock_guard lock(position_lock_);
        *copy = new (std::nothrow) ContentStream(contents_, index_, position_);
        return *copy != nullptr ? S_OK : E_OUTOFMEMORY;
    }

private:
    // Reads what is left of the entry up to `size` bytes. The entry's declared size is what the
    // descriptor promised: content that ends before it is a failure, not a shorter file. The
    // position is held for the whole read: a target may share one stream between threads, and a
    // read that waited for another must start where the other ended.
    HRESULT read_content(std::byte* into, ULONG size, ULONG& done)
    {
        done = 0;
        if (into == nullptr)
            return STG_E_INVALIDPOINTER;
        std::lock_guard position_lock(position_lock_);
        if (position_ >= item_.size)
            return S_OK;
        const auto wanted = static_cast<std::size_t>(std::min<std::uint64_t>(size, item_.size - position_));
        std::lock_guard lock(*contents_->reading);
        while (done < wanted) {
            std::size_t got = 0;
            bool read = false;
            try {
                read = contents_->reader(item_.entry, position_, std::span(into + done, wanted - done), got);
            } catch (...) {
                read = false;  // nothing thrown crosses into the caller's COM code
            }
            if (!read || got == 0 || got > wanted - done)
                return E_FAIL;
            done += static_cast<ULONG>(got);
            position_ += got;
        }
        return S_OK;
    }

    std::shared_ptr<DragContents> contents_;
    const DragItem& item_;
    std::size_t index_;
    std::mutex position_lock_;
    std::uint64_t position_;
};

}  // namespace

IStream* make_content_stream(std::shared_ptr<DragContents> contents, std::size_t index)
{
    return new (std::nothrow) ContentStream(std::move(contents), index);
}

}  // namespace vondview
