// The drag's data object: the formats it offers are made on request from the item list; the
// formats a drop target or the drag helper sets on it (drop effects, the drag image) are kept
// and handed back, as the shell expects of a data object.
#include <windows.h>
#include <shlobj.h>
#include <shldisp.h>

#include <atomic>
#include <cstddef>
#include <cstring>
#include <cwchar>
#include <mutex>
#include <new>

#include "com/com_object.h"
#include "drag/drag_contents.h"
#include "drag/format_enumerator.h"

namespace vondview {
namespace {

// Registering the same name again returns the same number, so each object looks its formats up
// once, in its constructor.
CLIPFORMAT registered_format(const wchar_t* name)
{
    return static_cast<CLIPFORMAT>(RegisterClipboardFormatW(name));
}

// Whole content, no target device and lindex -1: the form in which formats are stored here and
// listed by EnumFormatEtc.
FORMATETC format_of(CLIPFORMAT format, DWORD medium)
{
    return FORMATETC{format, nullptr, DVASPECT_CONTENT, -1, medium};
}

// Returns a new movable block with the source's bytes, owned by the caller, or nullptr when the
// source cannot be locked or no memory is left.
HGLOBAL copy_of_global(HGLOBAL source)
{
    const SIZE_T size = GlobalSize(source);
    const void* from = GlobalLock(source);
    if (from == nullptr)
        return nullptr;
    HGLOBAL copy = GlobalAlloc(GMEM_MOVEABLE, size);
    if (copy != nullptr) {
        std::memcpy(GlobalLock(copy), from, size);
        GlobalUnlock(copy);
    }
    GlobalUnlock(source);
    return copy;
}

// The block is zero-filled, so any field that fill leaves alone reads as zero. On allocation
// failure it returns nullptr without calling fill.
template <typename Fill>
HGLOBAL global_of(SIZE_T size, Fill fill)
{
    HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, size);
    if (memory == nullptr)
        return nullptr;
    fill(GlobalLock(memory));
    GlobalUnlock(memory);
    return memory;
}

// Holds the shared contents, so the reader and the items stay valid for every stream it hands out.
class DragDataObject final : public ComObject<IDataObject, IDataObjectAsyncCapability> {
public:
    explicit DragDataObject(std::shared_ptr<DragContents> contents)
        : contents_(std::move(contents)),
          descriptor_format_(registered_format(CFSTR_FILEDESCRIPTORW)),
          contents_format_(registered_format(CFSTR_FILECONTENTS)),
          drop_effect_format_(registered_format(CFSTR_PREFERREDDROPEFFECT))
    {
    }
    // Media kept by SetData belong to this object and are released here, once, when the last
    // reference goes.
    ~DragDataObject()
    {
        for (auto& [format, medium] : stored_)
            ReleaseStgMedium(&medium);
    }

    // IDataObject
    HRESULT STDMETHODCALLTYPE GetData(FORMATETC* wanted, STGMEDIUM* medium) override
    {
        if (wanted == nullptr || medium == nullptr)
            return E_INVALIDARG;
        *medium = STGMEDIUM{};
        // The lock is recursive because QueryGetData, called next on the same thread, takes it
        // again.
        std::lock_guard lock(stored_lock_);
        const HRESULT usable = QueryGetData(wanted);
        if (FAILED(usable))
            return usable;
        // File contents never come from the stored list, because SetData refuses this format. A
        // new stream is made for each request.
        if (wanted->cfFormat == contents_format_)
            return give_contents(wanted->lindex, medium);
        HGLOBAL memory = nullptr;
        // A stored medium wins over the built-in answer, so a drop effect set by the shell
        // replaces the default copy. The caller gets its own copy of the block to free.
        if (const STGMEDIUM* stored = stored_medium(wanted->cfFormat))
            memory = copy_of_global(stored->hGlobal);
        else if (wanted->cfFormat == descriptor_format_)
            memory = descriptor();
        else if (wanted->cfFormat == drop_effect_format_)
            memory = global_of(sizeof(DWORD), [](void* into) {
                const DWORD effect = DROPEFFECT_COPY;
                std::memcpy(into, &effect, sizeof effect);
            });
        // Reached when the copy, the descriptor or the drop-effect block could not be allocated.
        if (memory == nullptr)
            return E_OUTOFMEMORY;
        medium->tymed = TYMED_HGLOBAL;
        medium->hGlobal = memory;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetDataHere(FORMATETC*, STGMEDIUM*) override { return DATA_E_FORMATETC; }
    HRESULT STDMETHODCALLTYPE QueryGetData(FORMATETC* wanted) override
    {
        if (wanted == nullptr)
            return E_INVALIDARG;
        std::lock_guard lock(stored_lock_);
        // The three built-in formats, plus any the shell has stored through SetData.
        const bool offered = wanted->cfFormat == descriptor_format_ || wanted->cfFormat == contents_format_ ||
                             wanted->cfFormat == drop_effect_format_ || stored_medium(wanted->cfFormat) != nullptr;
        if (!offered)
            return DV_E_FORMATETC;
        if (wanted->dwAspect != DVASPECT_CONTENT)
            return DV_E_DVASPECT;
        // tymed is a bit mask: a request naming several media, such as TYMED_HGLOBAL |
        // TYMED_ISTREAM, passes when it includes the one this format is given in.
        const DWORD medium = wanted->cfFormat == contents_format_ ? TYMED_ISTREAM : TYMED_HGLOBAL;
        if ((wanted->tymed & medium) == 0)
            return DV_E_TYMED;
        // Here lindex -1 passes as a general query. Any other index must name a file, not a
        // folder.
        if (wanted->cfFormat == contents_format_ && wanted->lindex != -1 && !is_file_index(wanted->lindex))
            return DV_E_LINDEX;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetCanonicalFormatEtc(FORMATETC*, FORMATETC* canonical) override
    {
        if (canonical == nullptr)
            return E_INVALIDARG;
        // Only ptd is set. DATA_S_SAMEFORMATETC tells the caller that its own FORMATETC already
        // serves.
        canonical->ptd = nullptr;
        return DATA_S_SAMEFORMATETC;
    }
    HRESULT STDMETHODCALLTYPE SetData(FORMATETC* format, STGMEDIUM* medium, BOOL release) override
    {
        if (format == nullptr || medium == nullptr)
            return E_INVALIDARG;
        // What the drag is made of is not replaced; what the shell notes on it is kept.
        if (format->cfFormat == descriptor_format_ || format->cfFormat == contents_format_)
            return DV_E_FORMATETC;
        // Only global memory blocks are kept, since copy_of_global and the stored lookups handle
        // nothing else.
        if (format->tymed != TYMED_HGLOBAL || medium->tymed != TYMED_HGLOBAL)
            return DV_E_TYMED;
        std::lock_guard lock(stored_lock_);
        STGMEDIUM kept{};
        kept.tymed = TYMED_HGLOBAL;
        // With release set, the caller's medium, pUnkForRelease included, becomes this object's.
        // Otherwise the block is copied and the caller keeps its own.
        if (release) {
            kept = *medium;
        } else {
            kept.hGlobal = copy_of_global(medium->hGlobal);
            if (kept.hGlobal == nullptr)
                return E_OUTOFMEMORY;
        }
        // One entry per format: setting a format again releases the old medium before the new one
        // takes its place.
        for (auto& [kept_format, kept_medium] : stored_) {
            if (kept_format.cfFormat == format->cfFormat) {
                ReleaseStgMedium(&kept_medium);
                kept_medium = kept;
                return S_OK;
            }
        }
        stored_.emplace_back(format_of(format->cfFormat, TYMED_HGLOBAL), kept);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE EnumFormatEtc(DWORD direction, IEnumFORMATETC** formats) override
    {
        if (formats == nullptr)
            return E_INVALIDARG;
        *formats = nullptr;
        // Only formats to read are listed; other directions are refused.
        if (direction != DATADIR_GET)
            return E_NOTIMPL;
        std::lock_guard lock(stored_lock_);
        std::vector<FORMATETC> offered{format_of(descriptor_format_, TYMED_HGLOBAL),
                                       format_of(contents_format_, TYMED_ISTREAM)};
        // The built-in drop effect is listed only while none is stored, so the list never names it
        // twice.
        if (stored_medium(drop_effect_format_) == nullptr)
            offered.push_back(format_of(drop_effect_format_, TYMED_HGLOBAL));
        for (const auto& [format, medium] : stored_)
            offered.push_back(format);
        *formats = make_format_enumerator(std::move(offered));
        return *formats != nullptr ? S_OK : E_OUTOFMEMORY;
    }
    HRESULT STDMETHODCALLTYPE DAdvise(FORMATETC*, DWORD, IAdviseSink*, DWORD*) override
    {
        return OLE_E_ADVISENOTSUPPORTED;
    }
    HRESULT STDMETHODCALLTYPE DUnadvise(DWORD) override { return OLE_E_ADVISENOTSUPPORTED; }
    HRESULT STDMETHODCALLTYPE EnumDAdvise(IEnumSTATDATA**) override { return OLE_E_ADVISENOTSUPPORTED; }

    // IDataObjectAsyncCapability: Explorer then copies on a thread of its own, and the window
    // is free as soon as the drop is made.
    HRESULT STDMETHODCALLTYPE SetAsyncMode(BOOL asynchronous) override
    {
        // The flag starts true, so a target asking GetAsyncMode is told the copy may run on a
        // thread of its own.
        asynchronous_ = asynchronous != FALSE;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetAsyncMode(BOOL* asynchronous) override
    {
        if (asynchronous == nullptr)
            return E_INVALIDARG;
        *asynchronous = asynchronous_ ? TRUE : FALSE;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE StartOperation(IBindCtx*) override
    {
        // The flag is only recorded for InOperation to report.
        in_operation_ = true;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE InOperation(BOOL* in_operation) override
    {
        if (in_operation == nullptr)
            return E_INVALIDARG;
        *in_operation = in_operation_ ? TRUE : FALSE;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE EndOperation(HRESULT, IBindCtx*, DWORD) override
    {
        in_operation_ = false;
        return S_OK;
    }

private:
    bool is_file_index(LONG index) const
    {
        // Only files have contents: negative indices, indices past the end and folders all fail.
        // For example, index 2 of three items fails when items[2] is a folder.
        return index >= 0 && static_cast<std::size_t>(index) < contents_->items.size() &&
               !contents_->items[static_cast<std::size_t>(index)].is_folder;
    }

    // Returns a pointer into stored_. It holds only while stored_lock_ is held and stored_ is
    // unchanged.
    const STGMEDIUM* stored_medium(CLIPFORMAT format) const
    {
        for (const auto& [kept_format, medium] : stored_) {
            if (kept_format.cfFormat == format)
                return &medium;
        }
        return nullptr;
    }

    HGLOBAL descriptor() const
    {
        const auto& items = contents_->items;
        // FILEGROUPDESCRIPTORW declares fgd with one element, so the size counts from fgd's
        // offset. Three items take offsetof(FILEGROUPDESCRIPTORW, fgd) + 3 *
        // sizeof(FILEDESCRIPTORW), with no spare descriptor.
        const SIZE_T size = offsetof(FILEGROUPDESCRIPTORW, fgd) + items.size() * sizeof(FILEDESCRIPTORW);
        return global_of(size, [&items](void* into) {
            auto* group = static_cast<FILEGROUPDESCRIPTORW*>(into);
            group->cItems = static_cast<UINT>(items.size());
            for (std::size_t i = 0; i < items.size(); ++i) {
                FILEDESCRIPTORW& file = group->fgd[i];
                file.dwFlags = FD_ATTRIBUTES | FD_PROGRESSUI | FD_UNICODE;
                if (items[i].is_folder) {
                    file.dwFileAttributes = FILE_ATTRIBUTE_DIRECTORY;
                } else {
                    file.dwFlags |= FD_FILESIZE;
                    file.dwFileAttributes = FILE_ATTRIBUTE_NORMAL;
                    // The 64-bit size is split in halves: 0x100000010 bytes gives nFileSizeHigh 1
                    // and nFileSizeLow 0x10. The times and the other fields stay zero from the
                    // zero-filled block.
                    file.nFileSizeHigh = static_cast<DWORD>(items[i].size >> 32);
                    file.nFileSizeLow = static_cast<DWORD>(items[i].size);
                }
                // Names were checked to fit (drag_list).
                std::wmemcpy(file.cFileName, items[i].name.c_str(), items[i].name.size() + 1);
            }
        });
    }

    // The stream shares ownership of contents_, so it can still read after the drag has ended and
    // this object has been released.
    HRESULT give_contents(LONG index, STGMEDIUM* medium)
    {
        if (!is_file_index(index))
            return DV_E_LINDEX;
        IStream* stream = make_content_stream(contents_, static_cast<std::size_t>(index));
        // A null stream is taken for lack of memory.
        if (stream == nullptr)
            return E_OUTOFMEMORY;
        medium->tymed = TYMED_ISTREAM;
        medium->pstm = stream;
        return S_OK;
    }

    std::shared_ptr<DragContents> contents_;
    CLIPFORMAT descriptor_format_;
    CLIPFORMAT contents_format_;
    CLIPFORMAT drop_effect_format_;
    // The shell sets formats from the drag's thread and reads them again from its copying one.
    std::recursive_mutex stored_lock_;
    std::vector<std::pair<FORMATETC, STGMEDIUM>> stored_;
    std::atomic<bool> asynchronous_{true};
    std::atomic<bool> in_operation_{false};
};

}  // namespace

// data.object stays empty both when every item is refused and when the object cannot be allocated.
// The refused names are returned either way.
DragData make_drag_data(std::vector<DragItem> items, DragContentReader reader, std::shared_ptr<std::mutex> package_lock)
{
    DragData data;
    DragList list = drag_list(std::move(items));
    data.refused = std::move(list.refused);
    if (list.items.empty())
        return data;
    auto contents = std::make_shared<DragContents>();
    contents->items = std::move(list.items);
    contents->reader = std::move(reader);
    contents->reading = package_lock ? std::move(package_lock) : std::make_shared<std::mutex>();
    data.object = ComRef<IDataObject>(new (std::nothrow) DragDataObject(std::move(contents)));
    return data;
}

}  // namespace vondview
