// The drag's data object through the system's own drag loop (DoDragDrop) onto a drop target of
// ours under the cursor, which reads the descriptor and every file's stream as Explorer does.
#include <gtest/gtest.h>

#include <windows.h>
#include <shlobj.h>

#include <atomic>
#include <map>
#include <string>
#include <vector>

#include "com/com_ref.h"
#include "drag/drag_out.h"
#include "test_bytes.h"

namespace {

using namespace vondview;
using viewer_tests::Bytes;

// Takes a copy and keeps the files a drop brings, by name.
class RecordingDropTarget final : public IDropTarget {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override
    {
        if (iid == __uuidof(IUnknown) || iid == __uuidof(IDropTarget)) {
            *object = static_cast<IDropTarget*>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
    ULONG STDMETHODCALLTYPE Release() override { return --references_; }  // lives on the test's stack

    HRESULT STDMETHODCALLTYPE DragEnter(IDataObject*, DWORD, POINTL, DWORD* effect) override
    {
        entered = true;
        *effect &= DROPEFFECT_COPY;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE DragOver(DWORD, POINTL, DWORD* effect) override
    {
        ++overs;
        *effect &= DROPEFFECT_COPY;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE DragLeave() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE Drop(IDataObject* data, DWORD, POINTL, DWORD* effect) override
    {
        FORMATETC descriptor_format{static_cast<CLIPFORMAT>(RegisterClipboardFormatW(CFSTR_FILEDESCRIPTORW)), nullptr,
                                    DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
        STGMEDIUM descriptor{};
        if (FAILED(data->GetData(&descriptor_format, &descriptor)))
            return E_FAIL;
        const auto* group = static_cast<const FILEGROUPDESCRIPTORW*>(GlobalLock(descriptor.hGlobal));
        for (UINT i = 0; i < group->cItems; ++i) {
            const FILEDESCRIPTORW& file = group->fgd[i];
            if ((file.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
                folders.emplace_back(file.cFileName);
                continue;
            }
            FORMATETC contents_format{static_cast<CLIPFORMAT>(RegisterClipboardFormatW(CFSTR_FILECONTENTS)), nullptr,
                                      DVASPECT_CONTENT, static_cast<LONG>(i), TYMED_ISTREAM};
            STGMEDIUM contents{};
            if (FAILED(data->GetData(&contents_format, &contents)))
                continue;
            Bytes& bytes = files[file.cFileName];
            std::byte chunk[4096];
            ULONG got = 0;
            while (SUCCEEDED(contents.pstm->Read(chunk, sizeof chunk, &got)) && got != 0)
                bytes.insert(bytes.end(), chunk, chunk + got);
            ReleaseStgMedium(&contents);
        }
        GlobalUnlock(descriptor.hGlobal);
        ReleaseStgMedium(&descriptor);
        *effect = DROPEFFECT_COPY;
        return S_OK;
    }

    bool entered = false;
    int overs = 0;
    std::vector<std::wstring> folders;
    std::map<std::wstring, Bytes> files;

private:
    std::atomic<ULONG> references_{1};
};

// Holds the button for a few turns of the drag loop, so that the target under the cursor is
// entered, then lets go: the drop.
class ScriptedDropSource final : public IDropSource {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override
    {
        if (iid == __uuidof(IUnknown) || iid == __uuidof(IDropSource)) {
            *object = static_cast<IDropSource*>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
    ULONG STDMETHODCALLTYPE Release() override { return --references_; }
    HRESULT STDMETHODCALLTYPE QueryContinueDrag(BOOL, DWORD) override
    {
        return ++turns_ < 4 ? S_OK : DRAGDROP_S_DROP;
    }
    HRESULT STDMETHODCALLTYPE GiveFeedback(DWORD) override { return DRAGDROP_S_USEDEFAULTCURSORS; }

private:
    std::atomic<ULONG> references_{1};
    int turns_ = 0;
};

// A window with our drop target, the cursor over it, and two entries to drag.
class DragDrop : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_HRESULT_SUCCEEDED(OleInitialize(nullptr));
        // SS_NOTIFY: a static control is otherwise transparent to the hit test that finds the
        // window under the cursor.
        window_ = CreateWindowExW(WS_EX_TOPMOST, L"STATIC", L"drop here", WS_POPUP | WS_VISIBLE | SS_NOTIFY, 100, 100,
                                  300, 200, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
        ASSERT_NE(window_, nullptr);
        ASSERT_HRESULT_SUCCEEDED(RegisterDragDrop(window_, &target_));
        SetCursorPos(250, 200);
    }
    void TearDown() override
    {
        if (window_ != nullptr) {
            RevokeDragDrop(window_);
            DestroyWindow(window_);
        }
        OleUninitialize();
    }

    DragContentReader reader() const
    {
        return [this](std::uint32_t entry, std::uint64_t offset, std::span<std::byte> into, std::size_t& got) {
            const Bytes& content = entries_.at(entry);
            got = static_cast<std::size_t>(std::min<std::uint64_t>(into.size(), content.size() - offset));
            std::copy_n(content.begin() + static_cast<std::ptrdiff_t>(offset), got, into.begin());
            return true;
        };
    }
    std::vector<DragItem> items() const
    {
        return {{L"maps\\town.bin", false, entries_.at(1).size(), 1}, {L"note.txt", false, entries_.at(2).size(), 2}};
    }
    void expect_both_files_dropped()
    {
        EXPECT_TRUE(target_.entered);
        EXPECT_EQ(target_.folders, std::vector<std::wstring>{L"maps"});
        ASSERT_EQ(target_.files.size(), 2u);
        EXPECT_EQ(target_.files[L"maps\\town.bin"], entries_.at(1));
        EXPECT_EQ(target_.files[L"note.txt"], entries_.at(2));
    }

    HWND window_ = nullptr;
    RecordingDropTarget target_;
    const std::map<std::uint32_t, Bytes> entries_{{1, viewer_tests::varied(100'000, 1)},
                                                  {2, viewer_tests::varied(10, 2)}};
};

TEST_F(DragDrop, TargetUnderTheCursorReadsEveryFile)
{
    DragData data = make_drag_data(items(), reader());
    ASSERT_TRUE(data.object);
    ScriptedDropSource source;
    DWORD effect = DROPEFFECT_NONE;
    const HRESULT result = DoDragDrop(data.object.get(), &source, DROPEFFECT_COPY, &effect);
    EXPECT_EQ(result, DRAGDROP_S_DROP);
    EXPECT_EQ(effect, static_cast<DWORD>(DROPEFFECT_COPY));
    EXPECT_GT(target_.overs, 0) << "the drag went on over the target before the drop";
    expect_both_files_dropped();
}

// start_drag whole (drop source, drag helper, DoDragDrop) with the cursor over the target. No
// button is down (the test cannot press one that the drag loop sees), so the first turn of the
// loop is the drop, onto the window under the cursor.
TEST_F(DragDrop, StartDragWithTheButtonUpDropsAtOnce)
{
    const DragOutcome outcome = start_drag(window_, items(), reader());
    EXPECT_EQ(outcome.result, DRAGDROP_S_DROP);
    EXPECT_EQ(outcome.effect, static_cast<DWORD>(DROPEFFECT_COPY));
    EXPECT_TRUE(outcome.refused.empty());
    expect_both_files_dropped();
}

}  // namespace
