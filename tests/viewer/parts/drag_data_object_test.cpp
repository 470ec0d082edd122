// The drag's data object in-process, as Explorer would use it: its formats, the file group
// descriptor, each file's stream read to its end against a package of the project's own writer,
// read failures, refused names, and the formats it does not offer.
#include <gtest/gtest.h>

#include <objbase.h>
#include <shlobj.h>
#include <shldisp.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "drag/drag_out.h"
#include "drag/drop_source.h"
#include "package_writer.h"
#include "vondrel/package.h"

namespace {

using namespace vondview;

// Gives a repeatable byte stream for each seed. The seed is scrambled by one multiplication. The
// state then advances as a linear congruential generator, and each byte is the state's top 8 bits.
pkgwriter::Bytes varied(std::size_t size, std::uint32_t seed)
{
    pkgwriter::Bytes bytes(size);
    std::uint32_t state = seed * 2654435761u + 1;
    for (std::uint8_t& byte : bytes) {
        state = state * 1103515245u + 12345u;
        byte = static_cast<std::uint8_t>(state >> 24);
    }
    return bytes;
}

// A package held in memory.
class MemorySource final : public vondrel::api::ByteSource {
public:
    explicit MemorySource(pkgwriter::Bytes bytes) : bytes_(std::move(bytes)) {}
    // Copies what lies between offset and the end, at most size bytes; past the end got is 0. It
    // never reports a failure, so the end of the data shows only as got below size.
    bool read_at(std::uint64_t offset, std::uint8_t* into, std::size_t size, std::size_t& got) override
    {
        got = offset >= bytes_.size() ? 0 : std::min<std::size_t>(size, bytes_.size() - offset);
        if (got != 0)
            std::memcpy(into, bytes_.data() + offset, got);
        return true;
    }
    std::uint64_t size() const override { return bytes_.size(); }

private:
    pkgwriter::Bytes bytes_;
};

// A package opened for a drag, kept alive by the reader that the data object holds.
struct OpenedPackage {
    // Members are destroyed in reverse order, so package is destroyed before the source it was
    // opened on.
    MemorySource source;
    std::unique_ptr<vondrel::api::Package> package;
    explicit OpenedPackage(pkgwriter::Bytes bytes) : source(std::move(bytes)) {}
};

// The lambda holds a copy of the shared_ptr, so the package and its source live as long as any
// copy of the reader does, including copies held by streams after the data object is gone. The
// span of std::byte is passed on as uint8_t, and the read's Error is reduced to a bool.
DragContentReader reader_of(std::shared_ptr<OpenedPackage> opened)
{
    return [opened](std::uint32_t entry, std::uint64_t offset, std::span<std::byte> into, std::size_t& got) {
        return opened->package
            ->read_range(entry, offset, reinterpret_cast<std::uint8_t*>(into.data()), into.size(), got)
            .ok();
    };
}

class DragDataObject : public testing::Test {
protected:
    // OLE is set up for each test and undone in TearDown. The asserts check that the package opens
    // with three entries and that layout_'s full size came through.
    void SetUp() override
    {
        ASSERT_HRESULT_SUCCEEDED(OleInitialize(nullptr));
        readme_ = pkgwriter::bytes_of("Read me first.\r\n");
        layout_ = varied(300'000, 5);  // several blocks, some compressed
        for (std::size_t i = 0; i < layout_.size(); i += 3)
            layout_[i] = 'a';
        pkgwriter::Package built;
        built.entries.emplace_back("readme.txt", pkgwriter::blocks_for(readme_));
        // Layout is split into 64 KiB blocks, so its 300 000 bytes span several blocks and the
        // stream reads cross block boundaries.
        built.entries.emplace_back("maps\\town\\layout.txt", pkgwriter::blocks_for(layout_, 64 * 1024));
        built.entries.emplace_back("maps\\empty.dat", std::vector<pkgwriter::Block>{});
        opened_ = std::make_shared<OpenedPackage>(built.build());
        const vondrel::api::Error error =
            vondrel::api::Package::open(opened_->source, {}, opened_->package);
        ASSERT_TRUE(error.ok()) << error.message();
        ASSERT_EQ(opened_->package->entries().size(), 3u);
        ASSERT_EQ(opened_->package->entries()[1].size, layout_.size());
    }
    void TearDown() override { OleUninitialize(); }

    // Each item gives a name, a folder flag, a size and a number one greater than the entry's
    // position in entries(); layout.txt sits at position 1 and is given 2. The path
    // "town\\layout.txt" makes the object add a folder "town" ahead of it, giving four descriptors
    // for three items: 0 town, 1 layout, 2 empty, 3 readme.
    std::vector<DragItem> items() const
    {
        return {{L"town\\layout.txt", false, layout_.size(), 2},
                {L"empty.dat", false, 0, 3},
                {L"readme.txt", false, readme_.size(), 1}};
    }

    static FORMATETC format(const wchar_t* name, DWORD medium, LONG index = -1)
    {
        // RegisterClipboardFormatW returns the same id for the same name, so formats built here
        // compare equal to the object's own. The index defaults to -1; for CFSTR_FILECONTENTS it
        // is the descriptor index.
        return FORMATETC{static_cast<CLIPFORMAT>(RegisterClipboardFormatW(name)), nullptr, DVASPECT_CONTENT, index,
                         medium};
    }

    static pkgwriter::Bytes read_all(IStream* stream, HRESULT& last)
    {
        // Reads 7000-byte chunks until a Read fails or returns zero bytes. last keeps the final
        // HRESULT, so the caller can tell a clean end from a failure. Bytes read before a failure
        // are still returned.
        pkgwriter::Bytes content;
        std::uint8_t chunk[7000];
        while (true) {
            ULONG got = 0;
            last = stream->Read(chunk, sizeof chunk, &got);
            if (FAILED(last) || got == 0)
                return content;
            content.insert(content.end(), chunk, chunk + got);
        }
    }

    pkgwriter::Bytes readme_;
    pkgwriter::Bytes layout_;
    std::shared_ptr<OpenedPackage> opened_;
};

TEST_F(DragDataObject, OffersTheDescriptorTheContentsAndCopy)
{
    DragData data = make_drag_data(items(), reader_of(opened_));
    ASSERT_TRUE(data.object);
    EXPECT_TRUE(data.refused.empty());
    IEnumFORMATETC* formats_raw = nullptr;
    ASSERT_HRESULT_SUCCEEDED(data.object->EnumFormatEtc(DATADIR_GET, &formats_raw));
    ComRef<IEnumFORMATETC> formats(formats_raw);
    std::vector<FORMATETC> listed(8);
    ULONG fetched = 0;
    // Asking for 8 when only 3 formats are offered gives S_FALSE and fetched 3.
    EXPECT_EQ(formats->Next(8, listed.data(), &fetched), S_FALSE);
    ASSERT_EQ(fetched, 3u);
    EXPECT_EQ(listed[0].cfFormat, format(CFSTR_FILEDESCRIPTORW, TYMED_HGLOBAL).cfFormat);
    EXPECT_EQ(listed[0].tymed, static_cast<DWORD>(TYMED_HGLOBAL));
    EXPECT_EQ(listed[1].cfFormat, format(CFSTR_FILECONTENTS, TYMED_ISTREAM).cfFormat);
    EXPECT_EQ(listed[1].tymed, static_cast<DWORD>(TYMED_ISTREAM));
    EXPECT_EQ(listed[2].cfFormat, format(CFSTR_PREFERREDDROPEFFECT, TYMED_HGLOBAL).cfFormat);
    // Reset and a clone walk the same list again.
    ASSERT_HRESULT_SUCCEEDED(formats->Reset());
    // The clone starts at the enumerator's position after the two skips. Its first Next gives the
    // third format and its second finds none.
    ASSERT_HRESULT_SUCCEEDED(formats->Skip(2));
    IEnumFORMATETC* clone_raw = nullptr;
    ASSERT_HRESULT_SUCCEEDED(formats->Clone(&clone_raw));
    ComRef<IEnumFORMATETC> clone(clone_raw);
    FORMATETC last{};
    EXPECT_EQ(clone->Next(1, &last, nullptr), S_OK);
    EXPECT_EQ(last.cfFormat, listed[2].cfFormat);
    EXPECT_EQ(clone->Next(1, &last, nullptr), S_FALSE);

    FORMATETC effect_format = format(CFSTR_PREFERREDDROPEFFECT, TYMED_HGLOBAL);
    STGMEDIUM effect{};
    ASSERT_HRESULT_SUCCEEDED(data.object->GetData(&effect_format, &effect));
    // The preferred drop effect is a DWORD holding DROPEFFECT_COPY.
    EXPECT_EQ(*static_cast<DWORD*>(GlobalLock(effect.hGlobal)), static_cast<DWORD>(DROPEFFECT_COPY));
    GlobalUnlock(effect.hGlobal);
    ReleaseStgMedium(&effect);
}

TEST_F(DragDataObject, DescriptorNamesSizesAndAttributes)
{
    DragData data = make_drag_data(items(), reader_of(opened_));
    FORMATETC wanted = format(CFSTR_FILEDESCRIPTORW, TYMED_HGLOBAL);
    ASSERT_EQ(data.object->QueryGetData(&wanted), S_OK);
    STGMEDIUM medium{};
    ASSERT_HRESULT_SUCCEEDED(data.object->GetData(&wanted, &medium));
    ASSERT_EQ(medium.tymed, static_cast<DWORD>(TYMED_HGLOBAL));
    const auto* group = static_cast<const FILEGROUPDESCRIPTORW*>(GlobalLock(medium.hGlobal));
    // Four descriptors: the folder "town" made from layout's path, then the three items in the
    // order given.
    ASSERT_EQ(group->cItems, 4u);
    // Checked before fgd[3] is read, so the block is known to hold all four descriptors.
    ASSERT_GE(GlobalSize(medium.hGlobal), offsetof(FILEGROUPDESCRIPTORW, fgd) + 4 * sizeof(FILEDESCRIPTORW));
    struct Expected {
        const wchar_t* name;
        bool folder;
        std::uint64_t size;
    };
    const Expected expected[] = {{L"town", true, 0},
                                 {L"town\\layout.txt", false, layout_.size()},
                                 {L"empty.dat", false, 0},
                                 {L"readme.txt", false, readme_.size()}};
    for (UINT i = 0; i < group->cItems; ++i) {
        const FILEDESCRIPTORW& file = group->fgd[i];
        SCOPED_TRACE(i);
        EXPECT_STREQ(file.cFileName, expected[i].name);
        EXPECT_NE(file.dwFlags & FD_ATTRIBUTES, 0u);
        EXPECT_NE(file.dwFlags & FD_PROGRESSUI, 0u);
        if (expected[i].folder) {
            EXPECT_EQ(file.dwFileAttributes, static_cast<DWORD>(FILE_ATTRIBUTE_DIRECTORY));
        } else {
            EXPECT_NE(file.dwFlags & FD_FILESIZE, 0u);
            EXPECT_EQ(file.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY, 0u);
            // The 64-bit size is rebuilt from its high and low halves.
            EXPECT_EQ((std::uint64_t{file.nFileSizeHigh} << 32) | file.nFileSizeLow, expected[i].size);
        }
    }
    GlobalUnlock(medium.hGlobal);
    ReleaseStgMedium(&medium);
}

TEST_F(DragDataObject, EveryFileStreamReadsTheEntrysContent)
{
    DragData data = make_drag_data(items(), reader_of(opened_));
    // Indexed by descriptor. Index 0 is the folder, which has no stream, so the loop starts at 1.
    // Index 2 is the empty entry and must read as no bytes.
    const pkgwriter::Bytes* contents[] = {nullptr, &layout_, nullptr, &readme_};
    const pkgwriter::Bytes empty;
    contents[2] = &empty;
    for (LONG index = 1; index < 4; ++index) {
        SCOPED_TRACE(index);
        FORMATETC wanted = format(CFSTR_FILECONTENTS, TYMED_ISTREAM, index);
        ASSERT_EQ(data.object->QueryGetData(&wanted), S_OK);
        STGMEDIUM medium{};
        ASSERT_HRESULT_SUCCEEDED(data.object->GetData(&wanted, &medium));
        ASSERT_EQ(medium.tymed, static_cast<DWORD>(TYMED_ISTREAM));
        STATSTG stat{};
        ASSERT_HRESULT_SUCCEEDED(medium.pstm->Stat(&stat, STATFLAG_DEFAULT));
        EXPECT_EQ(stat.cbSize.QuadPart, contents[index]->size());
        // With STATFLAG_DEFAULT, Stat allocates the name, and the caller frees it with
        // CoTaskMemFree.
        CoTaskMemFree(stat.pwcsName);
        HRESULT last = S_OK;
        EXPECT_EQ(read_all(medium.pstm, last), *contents[index]);
        EXPECT_HRESULT_SUCCEEDED(last);
        ReleaseStgMedium(&medium);
    }
}

TEST_F(DragDataObject, StreamSeeksClonesAndOutlivesTheDataObject)
{
    DragData data = make_drag_data(items(), reader_of(opened_));
    FORMATETC wanted = format(CFSTR_FILECONTENTS, TYMED_ISTREAM, 1);
    STGMEDIUM medium{};
    ASSERT_HRESULT_SUCCEEDED(data.object->GetData(&wanted, &medium));
    ComRef<IStream> stream(medium.pstm);
    // Releasing the data object before any read shows the stream keeps what it needs, the reader
    // included, by itself.
    data.object = ComRef<IDataObject>();  // the target may hold the stream longer

    LARGE_INTEGER move{};
    move.QuadPart = 200'000;
    ULARGE_INTEGER at{};
    // The clone copies the position, so stream and clone both read the same tail from 200 000,
    // each advancing on its own.
    ASSERT_HRESULT_SUCCEEDED(stream->Seek(move, STREAM_SEEK_SET, &at));
    EXPECT_EQ(at.QuadPart, 200'000u);
    IStream* clone_raw = nullptr;
    ASSERT_HRESULT_SUCCEEDED(stream->Clone(&clone_raw));
    ComRef<IStream> clone(clone_raw);
    HRESULT last = S_OK;
    const pkgwriter::Bytes tail(layout_.begin() + 200'000, layout_.end());
    EXPECT_EQ(read_all(stream.get(), last), tail);
    EXPECT_EQ(read_all(clone.get(), last), tail);
    move.QuadPart = -10;
    // A SET seek to a negative position fails.
    EXPECT_HRESULT_FAILED(stream->Seek(move, STREAM_SEEK_SET, nullptr));
    ULONG written = 0;
    // The stream is read-only, so Write is refused.
    EXPECT_EQ(stream->Write("x", 1, &written), STG_E_ACCESSDENIED);
}

TEST_F(DragDataObject, ReadErrorsFailTheRead)
{
    // A reader that fails past the first 100 000 bytes, and one whose content ends too soon.
    std::vector<DragItem> one{{L"layout.txt", false, layout_.size(), 2}};
    auto package_reader = reader_of(opened_);
    // Reads are trimmed to end at 100 000, and a read starting there or later returns false. The
    // stream gives the bytes before that point, then reports E_FAIL.
    DragData failing = make_drag_data(one, [package_reader](std::uint32_t entry, std::uint64_t offset,
                                                             std::span<std::byte> into, std::size_t& got) {
        return offset < 100'000 && package_reader(entry, offset, into.first(std::min<std::size_t>(into.size(), 100'000 - offset)), got);
    });
    // This reader never fails but gives nothing past 1000 bytes, while the item declares 300 000.
    // The stream treats content that ends before the declared size as a failure too, with E_FAIL.
    DragData short_content = make_drag_data(one, [](std::uint32_t, std::uint64_t offset, std::span<std::byte> into,
                                                    std::size_t& got) {
        got = offset < 1000 ? std::min<std::size_t>(into.size(), 1000 - offset) : 0;
        return true;
    });
    for (DragData* data : {&failing, &short_content}) {
        // Index 0, because "layout.txt" has no folder and so is the only descriptor.
        FORMATETC wanted = format(CFSTR_FILECONTENTS, TYMED_ISTREAM, 0);
        STGMEDIUM medium{};
        ASSERT_HRESULT_SUCCEEDED(data->object->GetData(&wanted, &medium));
        HRESULT last = S_OK;
        const pkgwriter::Bytes read = read_all(medium.pstm, last);
        EXPECT_EQ(last, E_FAIL);
        EXPECT_LT(read.size(), layout_.size());
        ReleaseStgMedium(&medium);
    }
}

TEST_F(DragDataObject, DamagedBlockInThePackageFailsTheRead)
{
    // The second block's compressed data is garbage: read_range fails when the stream gets there.
    std::vector<pkgwriter::Block> blocks = pkgwriter::blocks_for(layout_, 64 * 1024);
    ASSERT_GT(blocks.size(), 2u);
    pkgwriter::Block& damaged = blocks[1];
    // The second block is replaced by the compressed form of the same 64 KiB. Everything after its
    // first two bytes is then overwritten with 0xA5.
    damaged = pkgwriter::Block::compressed(pkgwriter::Bytes(layout_.begin() + 64 * 1024, layout_.begin() + 128 * 1024));
    std::fill(damaged.data.begin() + 2, damaged.data.end(), 0xA5);
    pkgwriter::Package built;
    built.entries.emplace_back("layout.txt", blocks);
    auto opened = std::make_shared<OpenedPackage>(built.build());
    ASSERT_TRUE(vondrel::api::Package::open(opened->source, {}, opened->package).ok());
    DragData data = make_drag_data({{L"layout.txt", false, layout_.size(), 1}}, reader_of(opened));
    FORMATETC wanted = format(CFSTR_FILECONTENTS, TYMED_ISTREAM, 0);
    STGMEDIUM medium{};
    ASSERT_HRESULT_SUCCEEDED(data.object->GetData(&wanted, &medium));
    HRESULT last = S_OK;
    const pkgwriter::Bytes read = read_all(medium.pstm, last);
    EXPECT_EQ(last, E_FAIL);
    // At most the first block's 64 KiB can come through before the damaged block fails the read.
    EXPECT_LE(read.size(), 64u * 1024);
    ReleaseStgMedium(&medium);
}

TEST_F(DragDataObject, UnsafeNamesAreRefusedAndLeftOut)
{
    std::vector<DragItem> given = items();
    // The name climbing out with ".." and the name with a drive are both listed in refused, in the
    // order given. Both are left out of the descriptor, which still holds the four from items().
    given.push_back({L"..\\..\\startup\\evil.exe", false, readme_.size(), 1});
    given.push_back({L"C:\\evil.exe", false, readme_.size(), 1});
    DragData data = make_drag_data(given, reader_of(opened_));
    ASSERT_TRUE(data.object);
    ASSERT_EQ(data.refused.size(), 2u);
    EXPECT_EQ(data.refused[0], L"..\\..\\startup\\evil.exe");
    FORMATETC wanted = format(CFSTR_FILEDESCRIPTORW, TYMED_HGLOBAL);
    STGMEDIUM medium{};
    ASSERT_HRESULT_SUCCEEDED(data.object->GetData(&wanted, &medium));
    const auto* group = static_cast<const FILEGROUPDESCRIPTORW*>(GlobalLock(medium.hGlobal));
    EXPECT_EQ(group->cItems, 4u);
    for (UINT i = 0; i < group->cItems; ++i)
        EXPECT_EQ(std::wstring(group->fgd[i].cFileName).find(L"evil"), std::wstring::npos);
    GlobalUnlock(medium.hGlobal);
    ReleaseStgMedium(&medium);

    // When every name is refused there is no data object at all.
    DragData nothing = make_drag_data({{L"..\\x", false, 1, 1}}, reader_of(opened_));
    EXPECT_FALSE(nothing.object);
    EXPECT_EQ(nothing.refused.size(), 1u);
}

TEST_F(DragDataObject, FormatsNotOfferedAreRefused)
{
    DragData data = make_drag_data(items(), reader_of(opened_));
    FORMATETC hdrop{CF_HDROP, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
    FORMATETC text{CF_UNICODETEXT, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
    FORMATETC descriptor_as_stream = format(CFSTR_FILEDESCRIPTORW, TYMED_ISTREAM);
    FORMATETC contents_of_folder = format(CFSTR_FILECONTENTS, TYMED_ISTREAM, 0);
    FORMATETC contents_past_end = format(CFSTR_FILECONTENTS, TYMED_ISTREAM, 4);
    FORMATETC thumbnail = format(CFSTR_FILEDESCRIPTORW, TYMED_HGLOBAL);
    thumbnail.dwAspect = DVASPECT_THUMBNAIL;
    // Each kind of mismatch gets its own code. An unoffered format gives DV_E_FORMATETC and the
    // right format on the wrong medium gives DV_E_TYMED. A contents index naming the folder (0) or
    // past the last descriptor (4) gives DV_E_LINDEX. A wrong aspect gives DV_E_DVASPECT. GetData
    // answers with the same codes.
    EXPECT_EQ(data.object->QueryGetData(&hdrop), DV_E_FORMATETC);
    EXPECT_EQ(data.object->QueryGetData(&text), DV_E_FORMATETC);
    EXPECT_EQ(data.object->QueryGetData(&descriptor_as_stream), DV_E_TYMED);
    EXPECT_EQ(data.object->QueryGetData(&contents_of_folder), DV_E_LINDEX);
    EXPECT_EQ(data.object->QueryGetData(&contents_past_end), DV_E_LINDEX);
    EXPECT_EQ(data.object->QueryGetData(&thumbnail), DV_E_DVASPECT);
    STGMEDIUM medium{};
    EXPECT_EQ(data.object->GetData(&hdrop, &medium), DV_E_FORMATETC);
    EXPECT_EQ(data.object->GetData(&contents_of_folder, &medium), DV_E_LINDEX);
}

TEST_F(DragDataObject, KeepsWhatTheShellSetsAndWorksAsynchronously)
{
    DragData data = make_drag_data(items(), reader_of(opened_));
    FORMATETC performed = format(CFSTR_PERFORMEDDROPEFFECT, TYMED_HGLOBAL);
    STGMEDIUM set{};
    set.tymed = TYMED_HGLOBAL;
    set.hGlobal = GlobalAlloc(GMEM_MOVEABLE, sizeof(DWORD));
    *static_cast<DWORD*>(GlobalLock(set.hGlobal)) = DROPEFFECT_MOVE;
    GlobalUnlock(set.hGlobal);
    // With fRelease TRUE the data object takes ownership of the medium. The performed drop effect
    // the target sets is kept, and later QueryGetData and GetData calls return it.
    ASSERT_HRESULT_SUCCEEDED(data.object->SetData(&performed, &set, TRUE));
    EXPECT_EQ(data.object->QueryGetData(&performed), S_OK);
    STGMEDIUM got{};
    ASSERT_HRESULT_SUCCEEDED(data.object->GetData(&performed, &got));
    EXPECT_EQ(*static_cast<DWORD*>(GlobalLock(got.hGlobal)), static_cast<DWORD>(DROPEFFECT_MOVE));
    GlobalUnlock(got.hGlobal);
    ReleaseStgMedium(&got);
    FORMATETC descriptor = format(CFSTR_FILEDESCRIPTORW, TYMED_HGLOBAL);
    // SetData accepts formats such as the drop effects, but setting the descriptor is refused.
    EXPECT_EQ(data.object->SetData(&descriptor, &set, FALSE), DV_E_FORMATETC) << "the drag's own formats stay";

    IDataObjectAsyncCapability* async_raw = nullptr;
    ASSERT_HRESULT_SUCCEEDED(data.object->QueryInterface(__uuidof(IDataObjectAsyncCapability),
                                                         reinterpret_cast<void**>(&async_raw)));
    ComRef<IDataObjectAsyncCapability> async(async_raw);
    BOOL flag = FALSE;
    // The object reports asynchronous mode. InOperation is true between StartOperation and
    // EndOperation and false afterwards.
    ASSERT_HRESULT_SUCCEEDED(async->GetAsyncMode(&flag));
    EXPECT_TRUE(flag);
    ASSERT_HRESULT_SUCCEEDED(async->StartOperation(nullptr));
    ASSERT_HRESULT_SUCCEEDED(async->InOperation(&flag));
    EXPECT_TRUE(flag);
    ASSERT_HRESULT_SUCCEEDED(async->EndOperation(S_OK, nullptr, DROPEFFECT_COPY));
    ASSERT_HRESULT_SUCCEEDED(async->InOperation(&flag));
    EXPECT_FALSE(flag);
}

TEST(DropSource, EscapeCancelsButtonUpDrops)
{
    struct KeyCase {
        DWORD button;
        BOOL escape;
        DWORD keys;
        HRESULT expected;
    };
    // Each case gives the button that started the drag, escape's state, the keys now down, and the
    // expected answer. Escape cancels, and releasing the starting button drops. Pressing the other
    // mouse button as well cancels. Control alone changes nothing.
    const KeyCase cases[] = {
        {MK_LBUTTON, FALSE, MK_LBUTTON, S_OK},
        {MK_LBUTTON, FALSE, MK_LBUTTON | MK_CONTROL, S_OK},
        {MK_LBUTTON, FALSE, 0, DRAGDROP_S_DROP},
        {MK_LBUTTON, TRUE, MK_LBUTTON, DRAGDROP_S_CANCEL},
        {MK_LBUTTON, FALSE, MK_LBUTTON | MK_RBUTTON, DRAGDROP_S_CANCEL},
        {MK_RBUTTON, FALSE, MK_RBUTTON, S_OK},
        {MK_RBUTTON, FALSE, 0, DRAGDROP_S_DROP},
        {MK_RBUTTON, TRUE, 0, DRAGDROP_S_CANCEL},
    };
    for (const KeyCase& c : cases) {
        ComRef<IDropSource> source(make_drop_source(c.button));
        ASSERT_TRUE(source);
        EXPECT_EQ(source->QueryContinueDrag(c.escape, c.keys), c.expected) << c.button << " " << c.escape << " " << c.keys;
        // Feedback always leaves the cursors to OLE's defaults.
        EXPECT_EQ(source->GiveFeedback(DROPEFFECT_COPY), DRAGDROP_S_USEDEFAULTCURSORS);
    }
}

TEST(StartDrag, NothingToDragIsRefusedWithoutADrag)
{
    // When every name is refused, the answer is E_INVALIDARG together with the refused names. A
    // null window is passed because no drag starts.
    const DragOutcome outcome = start_drag(nullptr, {{L"..\\x", false, 1, 1}}, nullptr);
    EXPECT_EQ(outcome.result, E_INVALIDARG);
    EXPECT_EQ(outcome.refused.size(), 1u);
}

// Bytes of a drag's file that a test holds itself, with a hook run inside every read.
struct HeldContent {
    pkgwriter::Bytes bytes;
    // Runs at the start of every read, so a test can delay a read or fail on one.
    std::function<void()> during_read = [] {};

    DragContentReader reader()
    {
        // The lambda captures this, so the HeldContent must outlive every stream that reads
        // through it. Past the end got is 0. The copy's offset is clamped to the size, so the
        // source pointer never goes beyond the bytes.
        return [this](std::uint32_t, std::uint64_t offset, std::span<std::byte> into, std::size_t& got) {
            during_read();
            got = offset >= bytes.size() ? 0 : static_cast<std::size_t>(std::min<std::uint64_t>(into.size(), bytes.size() - offset));
            std::memcpy(into.data(), bytes.data() + std::min<std::uint64_t>(offset, bytes.size()), got);
            return true;
        };
    }
};

ComRef<IStream> first_stream(const DragData& data, LONG index = 0)
{
    // Asks for the file contents at the given descriptor index as a stream. On failure it returns
    // an empty ComRef, which callers check with ASSERT_TRUE.
    FORMATETC wanted{static_cast<CLIPFORMAT>(RegisterClipboardFormatW(CFSTR_FILECONTENTS)), nullptr, DVASPECT_CONTENT,
                     index, TYMED_ISTREAM};
    STGMEDIUM medium{};
    if (FAILED(data.object->GetData(&wanted, &medium)))
        return {};
    return ComRef<IStream>(medium.pstm);
}

// A target may share one stream between threads: each byte goes to one Read, and a Read that
// waited for another is not failed for the position the other moved.
TEST_F(DragDataObject, OneStreamReadFromTwoThreadsGivesEachByteOnce)
{
    HeldContent content;
    // 4096 bytes, which each thread asks for in a single Read, so one read can take them all.
    content.bytes = varied(4096, 9);
    HANDLE first_inside = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    std::atomic<int> reads{0};
    // Only the first read finds reads at 0, so only it signals and sleeps 200 ms, holding the
    // reader while the second thread's Read arrives. Later reads run straight through.
    content.during_read = [&] {
        if (reads++ == 0) {
            SetEvent(first_inside);
            Sleep(200);  // the second thread's Read arrives meanwhile
        }
    };
    DragData data = make_drag_data({{L"shared.bin", false, content.bytes.size(), 1}}, content.reader());
    ComRef<IStream> stream = first_stream(data);
    ASSERT_TRUE(stream);
    std::vector<std::uint8_t> first(content.bytes.size());
    std::vector<std::uint8_t> second(content.bytes.size());
    ULONG first_got = 0;
    ULONG second_got = 0;
    HRESULT first_result = E_UNEXPECTED;
    HRESULT second_result = E_UNEXPECTED;
    std::thread one([&] { first_result = stream->Read(first.data(), static_cast<ULONG>(first.size()), &first_got); });
    // The second Read starts only once the first is inside the reader, after a wait of at most 5
    // seconds.
    WaitForSingleObject(first_inside, 5000);
    std::thread two([&] { second_result = stream->Read(second.data(), static_cast<ULONG>(second.size()), &second_got); });
    one.join();
    two.join();
    CloseHandle(first_inside);
    EXPECT_HRESULT_SUCCEEDED(first_result);
    EXPECT_HRESULT_SUCCEEDED(second_result);
    EXPECT_EQ(first_got, content.bytes.size());
    // Reads on one stream run one at a time. The first takes all 4096 bytes. The second then finds
    // the position at the end and gets 0 with success rather than a failure.
    EXPECT_EQ(second_got, 0u);
    first.resize(first_got);
    EXPECT_EQ(first, content.bytes);
}

// A hostile package may declare any size: seeking near the end of the 64-bit range is done in
// range or refused, never wrapped round.
TEST_F(DragDataObject, SeeksAtTheEndOfTheSixtyFourBitRange)
{
    constexpr std::uint64_t huge = (1ull << 63) + 10;
    HeldContent content;
    // The item declares huge while HeldContent holds no bytes. Only seeks and one read past the
    // end follow, and neither reaches the reader.
    DragData data = make_drag_data({{L"huge.bin", false, huge, 1}}, content.reader());
    ComRef<IStream> stream = first_stream(data);
    ASSERT_TRUE(stream);
    struct SeekCase {
        DWORD origin;
        std::int64_t move;
        bool succeeds;
        std::uint64_t position;  // after the seek, whether it succeeded or not
    };
    constexpr std::int64_t most = INT64_MAX;
    // Traced from position 0: SET 5 gives 5. END 0 gives huge, and END -10 gives 2^63. CUR
    // INT64_MAX gives 2^63 + 2^63 - 1 = UINT64_MAX. CUR 1 would pass UINT64_MAX and is refused,
    // leaving the position unchanged. SET -1 is refused. CUR -INT64_MAX gives 2^63 again. END 100
    // lands past the end and is allowed. SET INT64_MAX lands there exactly. CUR -INT64_MAX - 1
    // would go below zero and is refused.
    const SeekCase cases[] = {
        {STREAM_SEEK_SET, 5, true, 5},
        {STREAM_SEEK_END, 0, true, huge},
        {STREAM_SEEK_END, -10, true, 1ull << 63},
        {STREAM_SEEK_CUR, most, true, UINT64_MAX},
        {STREAM_SEEK_CUR, 1, false, UINT64_MAX},  // past the last position there is
        {STREAM_SEEK_SET, -1, false, UINT64_MAX},
        {STREAM_SEEK_CUR, -most, true, 1ull << 63},
        {STREAM_SEEK_END, 100, true, huge + 100},
        {STREAM_SEEK_SET, most, true, static_cast<std::uint64_t>(most)},
        {STREAM_SEEK_CUR, -most - 1, false, static_cast<std::uint64_t>(most)},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        LARGE_INTEGER move{};
        move.QuadPart = cases[i].move;
        ULARGE_INTEGER at{};
        const HRESULT result = stream->Seek(move, cases[i].origin, &at);
        EXPECT_EQ(SUCCEEDED(result), cases[i].succeeds) << i;
        LARGE_INTEGER none{};
        // A zero CUR seek reads back the position, whether or not the seek before it succeeded.
        ASSERT_HRESULT_SUCCEEDED(stream->Seek(none, STREAM_SEEK_CUR, &at));
        EXPECT_EQ(at.QuadPart, cases[i].position) << i;
    }
    // Past the end a read gives nothing, and does not ask the reader.
    LARGE_INTEGER past{};
    past.QuadPart = 100;
    ASSERT_HRESULT_SUCCEEDED(stream->Seek(past, STREAM_SEEK_END, nullptr));
    // From here any call to the reader fails the test, so the read past the end must be answered
    // without it.
    content.during_read = [] { ADD_FAILURE() << "read past the end"; };
    std::uint8_t byte = 0;
    ULONG got = 1;
    EXPECT_EQ(stream->Read(&byte, 1, &got), S_OK);
    EXPECT_EQ(got, 0u);
    // A copy to no stream at all is refused, not a crash.
    ULARGE_INTEGER all{};
    all.QuadPart = 10;
    EXPECT_EQ(stream->CopyTo(nullptr, all, nullptr, nullptr), STG_E_INVALIDPOINTER);
}

// A stream and its clone, each read to its end on a thread of its own in small reads, among the
// streams of other drags out of the same package: with the package's lock given, every one gets
// its own file whole (without it, the drags' reads of the package would overlap).
TEST_F(DragDataObject, ClonesAndOtherDragsOfOnePackageReadOnThreadsOfTheirOwn)
{
    // One mutex, shared by every drag's data object, makes their reads of the one package take
    // turns.
    const auto package_lock = std::make_shared<std::mutex>();
    std::vector<DragData> drags;
    std::vector<ComRef<IStream>> streams;
    // Four drags of the same items, each giving a stream on layout.txt and a clone of it. That
    // makes eight streams, each read to its end in 1000-byte reads on its own thread.
    for (int drag = 0; drag < 4; ++drag) {
        drags.push_back(make_drag_data(items(), reader_of(opened_), package_lock));
        ComRef<IStream> stream = first_stream(drags.back(), 1);  // after the folder "town"
        ASSERT_TRUE(stream);
        IStream* clone = nullptr;
        ASSERT_HRESULT_SUCCEEDED(stream->Clone(&clone));
        streams.push_back(stream);
        streams.emplace_back(clone);
    }
    drags.clear();  // the streams outlive their data objects
    std::vector<pkgwriter::Bytes> read(streams.size());
    std::vector<HRESULT> results(streams.size(), E_UNEXPECTED);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < streams.size(); ++i) {
        // Each thread writes only its own slots of read and results, indexed by i.
        threads.emplace_back([&, i] {
            std::uint8_t chunk[1000];
            while (true) {
                ULONG got = 0;
                results[i] = streams[i]->Read(chunk, sizeof chunk, &got);
                if (FAILED(results[i]) || got == 0)
                    return;
                read[i].insert(read[i].end(), chunk, chunk + got);
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    for (std::size_t i = 0; i < streams.size(); ++i) {
        EXPECT_HRESULT_SUCCEEDED(results[i]) << i;
        // Every stream, clones included, must give layout's 300 000 bytes whole and in order.
        EXPECT_TRUE(read[i] == layout_) << i << ": " << read[i].size() << " bytes";
    }
}

}  // namespace
