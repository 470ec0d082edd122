// The package browser's real window, made in this process and driven through its controls by
// messages: the tree and the virtual list read back with TVM_/LVM_ messages, commands sent as
// the menu sends them, files dropped as Explorer drops them. What it shows and writes is checked
// against the command line's l --json, x, u and d on the same packages.
#include <windows.h>

#include <commctrl.h>
#include <shlobj.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "built_files.h"
#include "package_writer.h"
#include "project_version.h"
#include "run_program.h"
#include "scratch_folder.h"
#include "scripted_prompts.h"
#include "seed_packages.h"
#include "viewer_texts.h"
#include "viewer_window.h"
#include "vondrel/host_text.h"
#include "vondrel/walk.h"
#include "vondview_resource_ids.h"
#include "wide_text.h"

// Vondview.exe as this build makes it.
const wchar_t* browser_program();

namespace {

namespace fs = std::filesystem;
using testing_support::ProgramRun;
using testing_support::ScratchFolder;
using viewer_testing::ScriptedPrompts;
using vondview::wide_from_utf8;

class ViewerEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        vondrel::api::take_arguments_as_utf8();
        CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        INITCOMMONCONTROLSEX controls{sizeof controls, ICC_STANDARD_CLASSES | ICC_LISTVIEW_CLASSES |
                                                           ICC_TREEVIEW_CLASSES | ICC_BAR_CLASSES | ICC_PROGRESS_CLASS};
        InitCommonControlsEx(&controls);
        vondview::choose_text_language(MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US));
    }
};
const auto* const environment = ::testing::AddGlobalTestEnvironment(new ViewerEnvironment);

// What the command line lists of a package: (name with '\' between levels as the window shows
// it, size, stored size), by entry.
struct ListedEntry {
    std::wstring name;
    uint64_t size = 0;
    uint64_t stored = 0;
    std::wstring state;  // the window's state column, when asked for; not compared
    bool operator<(const ListedEntry& other) const
    {
        return std::tie(name, size, stored) < std::tie(other.name, other.size, other.stored);
    }
    bool operator==(const ListedEntry& other) const
    {
        return name == other.name && size == other.size && stored == other.stored;
    }
};

void PrintTo(const ListedEntry& entry, std::ostream* out)
{
    *out << '"' << vondview::utf8_from_wide(entry.name) << "\" " << entry.size << ' ' << entry.stored;
    if (!entry.state.empty())
        *out << " (" << vondview::utf8_from_wide(entry.state) << ')';
}

std::wstring shown_path(const std::string& utf8)
{
    std::wstring shown;
    vondview::for_each_level(utf8, true, [&](std::string_view level) {
        if (!shown.empty())
            shown += L'\\';
        shown += vondview::shown_level(level, true, true);
    });
    return shown;
}

class ViewerWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        window_ = std::make_unique<vondview::ViewerWindow>(prompts_);
        ASSERT_TRUE(window_->create(GetModuleHandleW(nullptr)));
        ShowWindow(window_->handle(), SW_SHOWNOACTIVATE);
        pump();
    }

    void TearDown() override
    {
        window_.reset();
        pump();
    }

    void pump()
    {
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            if (window_ != nullptr && window_->pre_translate(message))
                continue;
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
    }

    // Until the job started last has ended and its result was told.
    void wait_for_job()
    {
        for (int tick = 0; tick < 6000 && window_->busy(); ++tick) {
            pump();
            Sleep(5);
        }
        pump();
        ASSERT_FALSE(window_->busy()) << "the job did not end";
    }

    void command(UINT id)
    {
        SendMessageW(window_->handle(), WM_COMMAND, id, 0);
        wait_for_job();
    }

    fs::path write_package(const std::string& name, const pkgwriter::Bytes& bytes)
    {
        scratch_.write(name, bytes);
        return scratch_ / name;
    }

    bool open(const fs::path& package) { return window_->open_package(package.wstring()); }

    ProgramRun vondrel(const std::vector<std::string>& arguments)
    {
        return testing_support::run_program(testing_support::built_program(), "Vondrel", arguments, scratch_.path());
    }

    std::wstring cell(int row, int column)
    {
        std::wstring text(1024, L'\0');
        LVITEMW item{};
        item.iSubItem = column;
        item.pszText = text.data();
        item.cchTextMax = static_cast<int>(text.size());
        const auto length = SendMessageW(window_->list(), LVM_GETITEMTEXTW, static_cast<WPARAM>(row),
                                         reinterpret_cast<LPARAM>(&item));
        text.resize(static_cast<size_t>(length));
        return text;
    }

    int rows() { return ListView_GetItemCount(window_->list()); }

    std::vector<std::wstring> column(int index)
    {
        std::vector<std::wstring> texts;
        for (int row = 0; row < rows(); ++row)
            texts.push_back(cell(row, index));
        return texts;
    }

    int row_named(const std::wstring& name)
    {
        for (int row = 0; row < rows(); ++row)
            if (cell(row, 0) == name)
                return row;
        return -1;
    }

    void select(const std::vector<std::wstring>& names)
    {
        ListView_SetItemState(window_->list(), -1, 0, LVIS_SELECTED);
        for (const std::wstring& name : names) {
            const int row = row_named(name);
            ASSERT_GE(row, 0) << "no row " << vondview::utf8_from_wide(name);
            ListView_SetItemState(window_->list(), row, LVIS_SELECTED, LVIS_SELECTED);
        }
        pump();
    }

    // Types a filter and presses Enter in the box.
    void filter(const std::wstring& patterns)
    {
        SetWindowTextW(window_->filter(), patterns.c_str());
        SetFocus(window_->filter());
        SendMessageW(window_->handle(), WM_COMMAND, IDOK, 0);
        pump();
    }

    // Every entry the window lists, through the filter "**" that selects every name.
    std::vector<ListedEntry> listed_by_window(bool with_state = false)
    {
        filter(L"**");
        std::vector<ListedEntry> listed;
        for (int row = 0; row < rows(); ++row) {
            const std::wstring size = cell(row, 1);
            const std::wstring stored = cell(row, 2);
            auto number = [](std::wstring text) {
                text.erase(std::remove(text.begin(), text.end(), L','), text.end());
                return std::stoull(text);
            };
            listed.push_back({cell(row, 0), number(size), number(stored), with_state ? cell(row, 4) : L""});
        }
        filter(L"");
        std::sort(listed.begin(), listed.end());
        return listed;
    }

    // The entries whose records Vondrel l --json lists.
    std::vector<ListedEntry> listed_by_command_line(const fs::path& package)
    {
        const ProgramRun run = vondrel({"l", "--json", package.string()});
        std::vector<ListedEntry> listed;
        const auto document = nlohmann::json::parse(run.out, nullptr, false);
        if (document.is_discarded() || !document.contains("entries"))
            return listed;
        for (const auto& entry : document["entries"])
            listed.push_back({shown_path(entry["name"].get<std::string>()), entry["size"].get<uint64_t>(),
                              entry["stored_size"].get<uint64_t>(), L""});
        std::sort(listed.begin(), listed.end());
        return listed;
    }

    std::vector<std::wstring> tree_children(HTREEITEM parent)
    {
        std::vector<std::wstring> names;
        for (HTREEITEM item = TreeView_GetChild(window_->tree(), parent); item != nullptr;
             item = TreeView_GetNextSibling(window_->tree(), item)) {
            wchar_t name[512] = {};
            TVITEMW item_text{};
            item_text.mask = TVIF_TEXT;
            item_text.hItem = item;
            item_text.pszText = name;
            item_text.cchTextMax = 512;
            TreeView_GetItem(window_->tree(), &item_text);
            names.push_back(name);
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    // Extracts through the window into `folder`.
    void extract_to(const fs::path& folder)
    {
        prompts_.output_folders.push_back(folder.wstring());
        command(IDM_EXTRACT);
    }

    // Drops `paths` on the list (or another control), as Explorer hands them over.
    void drop_on_list(const std::vector<fs::path>& paths, HWND target = nullptr)
    {
        std::wstring names;
        for (const fs::path& path : paths)
            names += path.wstring() + L'\0';
        names += L'\0';
        HGLOBAL memory = GlobalAlloc(GHND, sizeof(DROPFILES) + names.size() * sizeof(wchar_t));
        auto* drop = static_cast<DROPFILES*>(GlobalLock(memory));
        drop->pFiles = sizeof(DROPFILES);
        drop->fWide = TRUE;
        RECT list{};
        GetWindowRect(target != nullptr ? target : window_->list(), &list);
        POINT centre{(list.left + list.right) / 2, (list.top + list.bottom) / 2};
        ScreenToClient(window_->handle(), &centre);
        drop->pt = centre;
        std::copy(names.begin(), names.end(), reinterpret_cast<wchar_t*>(drop + 1));
        GlobalUnlock(memory);
        SendMessageW(window_->handle(), WM_DROPFILES, reinterpret_cast<WPARAM>(memory), 0);
        wait_for_job();
    }

    ScratchFolder scratch_;
    ScriptedPrompts prompts_;
    std::unique_ptr<vondview::ViewerWindow> window_;
};

pkgwriter::Entry text_entry(const std::string& name, const std::string& content)
{
    return pkgwriter::Entry{name, {pkgwriter::Block::compressed(pkgwriter::bytes_of(content))}};
}

pkgwriter::Bytes small_package()
{
    pkgwriter::Package package;
    package.entries.push_back(text_entry("readme.txt", "read me first\n"));
    package.entries.push_back(text_entry("maps\\town\\a.dat", std::string(3000, 'a')));
    package.entries.push_back(text_entry("maps\\town\\b.dat", "bbbb"));
    package.entries.push_back(text_entry("maps\\c.dat", "c"));
    package.entries.push_back(text_entry("sounds\\big.wav", std::string(70000, 'w')));
    return package.build();
}

// Damaged copies of a package: cut at several lengths, and bytes of its table and blocks flipped.
std::vector<pkgwriter::Bytes> damaged_copies(const pkgwriter::Bytes& whole)
{
    std::vector<pkgwriter::Bytes> copies;
    for (size_t cut : {size_t{10}, whole.size() / 2, whole.size() - 1})
        if (cut < whole.size())
            copies.emplace_back(whole.begin(), whole.begin() + static_cast<long>(cut));
    for (size_t at = 16; at < whole.size(); at += std::max<size_t>(whole.size() / 4, 1)) {
        pkgwriter::Bytes flipped = whole;
        flipped[at] ^= 0x5A;
        copies.push_back(flipped);
    }
    return copies;
}

TEST(ViewerTexts, ChineseAndEnglishTablesBothHoldEveryText)
{
    for (UINT id : {IDS_MENU_EXTRACT, IDS_COLUMN_NAME, IDS_STATE_DAMAGED, IDS_EXISTS_TEXT, IDS_PUT_BACK, IDS_PUT_BACK_REFUSED, IDS_OPEN_PROGRAM}) {
        vondview::choose_text_language(MAKELANGID(LANG_CHINESE, SUBLANG_CHINESE_SIMPLIFIED));
        const std::wstring chinese = vondview::text(id);
        vondview::choose_text_language(MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US));
        const std::wstring english = vondview::text(id);
        EXPECT_FALSE(chinese.empty()) << id;
        EXPECT_FALSE(english.empty()) << id;
        EXPECT_NE(chinese, english) << id;
    }
    EXPECT_EQ(vondview::text(IDS_PROGRESS_BYTES, {L"1 KB", L"2 KB", L"3 KB"}), L"1 KB of 2 KB, 3 KB/s");
}

TEST_F(ViewerWindowTest, AboutAndTheVersionResourceGiveTheProjectsVersion)
{
    command(IDM_ABOUT);
    ASSERT_EQ(prompts_.told.size(), 1u);
    EXPECT_NE(prompts_.told.back().find(std::wstring(L"Vondview ") + project_version::kWideText), std::wstring::npos);

    // This program carries the browser's resource script, version included.
    wchar_t self[MAX_PATH];
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    DWORD ignored = 0;
    std::vector<BYTE> block(GetFileVersionInfoSizeW(self, &ignored));
    ASSERT_FALSE(block.empty());
    ASSERT_TRUE(GetFileVersionInfoW(self, 0, static_cast<DWORD>(block.size()), block.data()));
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
    EXPECT_EQ(fixed->dwFileVersionMS, project_version::kHighWord);
    EXPECT_EQ(fixed->dwFileVersionLS, project_version::kLowWord);
}

TEST_F(ViewerWindowTest, ChineseInterfaceLanguageGivesChineseMenusAndColumns)
{
    vondview::choose_text_language(MAKELANGID(LANG_CHINESE, SUBLANG_CHINESE_SIMPLIFIED));
    vondview::ViewerWindow chinese(prompts_);
    const bool made = chinese.create(GetModuleHandleW(nullptr));
    vondview::choose_text_language(MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US));
    ASSERT_TRUE(made);
    wchar_t caption[64] = {};
    GetMenuStringW(GetMenu(chinese.handle()), 0, caption, 64, MF_BYPOSITION);
    EXPECT_STREQ(caption, L"文件(&F)");
    wchar_t title[64] = {};
    HDITEMW item{};
    item.mask = HDI_TEXT;
    item.pszText = title;
    item.cchTextMax = 64;
    Header_GetItem(ListView_GetHeader(chinese.list()), 0, &item);
    EXPECT_STREQ(title, L"名称");
}

TEST_F(ViewerWindowTest, ListsWhatTheCommandLineListsForEverySeedPackage)
{
    for (const pkgwriter::SeedPackage& seed : pkgwriter::seed_packages()) {
        SCOPED_TRACE(seed.label);
        const fs::path package = write_package(seed.label + ".pkg", seed.package.build());
        ASSERT_TRUE(open(package));
        const std::vector<ListedEntry> listed = listed_by_window();
        EXPECT_EQ(listed.empty(), seed.package.entries.empty());
        EXPECT_EQ(listed, listed_by_command_line(package));
    }
}

TEST_F(ViewerWindowTest, OpensAPackageNamedInAnyScript)
{
    // Neither the Western nor the Chinese code page holds both scripts: the path reaches the
    // library in UTF-8.
    const fs::path package = scratch_.path() / L"\u5305\u88f9 \u0395\u03bb\u03bb\u03ac\u03b4\u03b1.pkg";
    const pkgwriter::Bytes bytes = small_package();
    {
        HANDLE file = CreateFileW(package.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
        ASSERT_NE(file, INVALID_HANDLE_VALUE);
        DWORD written = 0;
        WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
        CloseHandle(file);
    }
    ASSERT_TRUE(open(package));
    EXPECT_EQ(column(0), (std::vector<std::wstring>{L"maps", L"sounds", L"readme.txt"}));
    prompts_.output_folders.push_back((scratch_.path() / L"\u51fa").wstring());
    command(IDM_EXTRACT);
    EXPECT_EQ(testing_support::read_tree(scratch_.path() / L"\u51fa").size(), 5u);
}

TEST_F(ViewerWindowTest, TabMovesThroughTheFilterTheTreeAndTheList)
{
    ASSERT_TRUE(open(write_package("small.pkg", small_package())));
    SetFocus(window_->filter());
    std::vector<HWND> visited{GetFocus()};
    for (int press = 0; press < 4; ++press) {
        MSG tab{GetFocus(), WM_KEYDOWN, VK_TAB, 0, 0, {}};
        EXPECT_TRUE(window_->pre_translate(tab));
        pump();
        visited.push_back(GetFocus());
    }
    EXPECT_EQ(visited[0], window_->filter());
    EXPECT_EQ(visited[1], window_->tree());
    EXPECT_EQ(visited[2], window_->list());
    EXPECT_EQ(visited[4], window_->filter());  // past the preview, round again
}

TEST_F(ViewerWindowTest, LayoutFollowsTheMonitorsResolution)
{
    auto font_height = [&] {
        LOGFONTW font{};
        GetObjectW(reinterpret_cast<HFONT>(SendMessageW(window_->list(), WM_GETFONT, 0, 0)), sizeof font, &font);
        return std::abs(font.lfHeight);
    };
    auto filter_height = [&] {
        RECT area{};
        GetWindowRect(window_->filter(), &area);
        return area.bottom - area.top;
    };
    const LONG font_before = font_height();
    const LONG filter_before = filter_height();
    RECT frame{};
    GetWindowRect(window_->handle(), &frame);
    RECT suggested{frame.left, frame.top, frame.left + 2 * (frame.right - frame.left),
                   frame.top + 2 * (frame.bottom - frame.top)};
    HDC screen = GetDC(nullptr);
    const auto dpi = static_cast<WORD>(2 * GetDeviceCaps(screen, LOGPIXELSY));  // twice the window's now
    ReleaseDC(nullptr, screen);
    SendMessageW(window_->handle(), WM_DPICHANGED, MAKEWPARAM(dpi, dpi), reinterpret_cast<LPARAM>(&suggested));
    pump();
    EXPECT_GE(font_height(), font_before * 2 - 1);
    EXPECT_GE(filter_height(), filter_before * 2 - 1);

    // The smallest size the window takes leaves every pane some room.
    MINMAXINFO limits{};
    SendMessageW(window_->handle(), WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&limits));
    EXPECT_GT(limits.ptMinTrackSize.x, 0);
    MoveWindow(window_->handle(), 0, 0, limits.ptMinTrackSize.x, limits.ptMinTrackSize.y, TRUE);
    pump();
    for (HWND pane : {window_->tree(), window_->list(), window_->filter()}) {
        RECT area{};
        GetClientRect(pane, &area);
        EXPECT_GT(area.right, 0);
        EXPECT_GT(area.bottom, 0);
    }
}

TEST_F(ViewerWindowTest, TheProgramOpensThePackageItsCommandLineNames)
{
    // The program itself, started with a package named in two scripts; it ends once its list has
    // painted rows, which it does only with the package open.
    const fs::path package = scratch_.path() / L"\u5305 \u0395\u03bb.pkg";
    const pkgwriter::Bytes bytes = small_package();
    {
        HANDLE file = CreateFileW(package.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
        ASSERT_NE(file, INVALID_HANDLE_VALUE);
        DWORD written = 0;
        WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
        CloseHandle(file);
    }
    const ProgramRun run = testing_support::run_program_wide(browser_program(), "Vondview",
                                                             {L"--exit-after-first-paint", package.wstring()},
                                                             scratch_.path());
    EXPECT_EQ(run.exit_status, 0);

    // Something that is not a package: no list is painted, and the run says so.
    scratch_.write("not-a-package.pkg", pkgwriter::bytes_of("plain text"));
    EXPECT_EQ(testing_support::run_program_wide(browser_program(), "Vondview",
                                                {L"--exit-after-first-paint", (scratch_ / "not-a-package.pkg").wstring()},
                                                scratch_.path())
                  .exit_status,
              1);
}

TEST_F(ViewerWindowTest, TreeHoldsTheFoldersAndTheListTheRootsRows)
{
    ASSERT_TRUE(open(write_package("small.pkg", small_package())));
    const HTREEITEM root = TreeView_GetRoot(window_->tree());
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(tree_children(root), (std::vector<std::wstring>{L"maps", L"sounds"}));
    EXPECT_EQ(column(0), (std::vector<std::wstring>{L"maps", L"sounds", L"readme.txt"}));
    EXPECT_EQ(cell(2, 1), L"14");
    EXPECT_EQ(cell(2, 4), L"OK");

    // Opening a folder row shows its rows; Backspace's command goes back up.
    select({L"maps"});
    SetFocus(window_->list());
    SendMessageW(window_->handle(), WM_COMMAND, IDM_OPEN_ENTRY, 0);
    pump();
    EXPECT_EQ(column(0), (std::vector<std::wstring>{L"town", L"c.dat"}));
    SendMessageW(window_->handle(), WM_COMMAND, IDM_UP, 0);
    pump();
    EXPECT_EQ(column(0), (std::vector<std::wstring>{L"maps", L"sounds", L"readme.txt"}));
}

// The tree gets a folder's own folders when it is first expanded: expanding every item shows the
// folders the names make, each under its parent, and a button only before those that hold some.
TEST_F(ViewerWindowTest, ExpandingTheTreeShowsEveryFolderUnderItsParent)
{
    pkgwriter::Package package;
    const std::vector<std::string> names = {"top.txt",         "a\\b\\c\\deep.txt", "a\\b\\two.txt", "a\\one.txt",
                                            "x\\y\\z.txt",   "a\\b2\\three.txt",  "x\\only.txt",    "empty\\e.txt"};
    for (const std::string& name : names)
        package.entries.push_back(text_entry(name, name));
    ASSERT_TRUE(open(write_package("folders.pkg", package.build())));
    HWND tree = window_->tree();
    const HTREEITEM root = TreeView_GetRoot(tree);
    ASSERT_NE(root, nullptr);

    std::set<std::wstring> shown;
    std::function<void(HTREEITEM, const std::wstring&)> walk = [&](HTREEITEM item, const std::wstring& path) {
        TreeView_Expand(tree, item, TVE_EXPAND);
        pump();
        for (HTREEITEM child = TreeView_GetChild(tree, item); child != nullptr;
             child = TreeView_GetNextSibling(tree, child)) {
            wchar_t name[512] = {};
            TVITEMW about{};
            about.mask = TVIF_TEXT | TVIF_CHILDREN;
            about.hItem = child;
            about.pszText = name;
            about.cchTextMax = 512;
            TreeView_GetItem(tree, &about);
            const std::wstring below = path.empty() ? name : path + L"\\" + name;
            shown.insert(below);
            // A button exactly when some folder lies below it.
            const bool holds_folders = std::any_of(names.begin(), names.end(), [&](const std::string& entry) {
                return shown_path(entry).rfind(below + L"\\", 0) == 0 &&
                       shown_path(entry).find(L'\\', below.size() + 1) != std::wstring::npos;
            });
            EXPECT_EQ(about.cChildren != 0, holds_folders) << vondview::utf8_from_wide(below);
            walk(child, below);
        }
    };
    walk(root, L"");
    EXPECT_EQ(shown, (std::set<std::wstring>{L"a", L"a\\b", L"a\\b\\c", L"a\\b2", L"x", L"x\\y", L"empty"}));

    // Siblings in the order of their names, whatever the entries' order.
    EXPECT_EQ(tree_children(root), (std::vector<std::wstring>{L"a", L"empty", L"x"}));
}

// A folder row opened from the list selects its tree item, made first when its parent was never
// expanded; going up walks back through the same items.
TEST_F(ViewerWindowTest, FolderRowsOpenFoldersTheTreeHasNotShownYet)
{
    ASSERT_TRUE(open(write_package("small.pkg", small_package())));
    auto open_row = [&](const std::wstring& name) {
        select({name});
        SetFocus(window_->list());
        SendMessageW(window_->handle(), WM_COMMAND, IDM_OPEN_ENTRY, 0);
        pump();
    };
    open_row(L"maps");
    open_row(L"town");
    EXPECT_EQ(column(0), (std::vector<std::wstring>{L"a.dat", L"b.dat"}));
    const HTREEITEM selected = TreeView_GetSelection(window_->tree());
    ASSERT_NE(selected, nullptr);
    wchar_t name[64] = {};
    TVITEMW about{};
    about.mask = TVIF_TEXT;
    about.hItem = selected;
    about.pszText = name;
    about.cchTextMax = 64;
    TreeView_GetItem(window_->tree(), &about);
    EXPECT_STREQ(name, L"town");
    SendMessageW(window_->handle(), WM_COMMAND, IDM_UP, 0);
    pump();
    EXPECT_EQ(column(0), (std::vector<std::wstring>{L"town", L"c.dat"}));
    SendMessageW(window_->handle(), WM_COMMAND, IDM_UP, 0);
    pump();
    EXPECT_EQ(column(0), (std::vector<std::wstring>{L"maps", L"sounds", L"readme.txt"}));
}

TEST_F(ViewerWindowTest, PreviewShowsTheSelectedEntrysBeginning)
{
    ASSERT_TRUE(open(write_package("small.pkg", small_package())));
    auto preview = [&] {
        std::wstring shown(static_cast<size_t>(GetWindowTextLengthW(window_->preview_text())) + 1, L'\0');
        shown.resize(static_cast<size_t>(GetWindowTextW(window_->preview_text(), shown.data(),
                                                        static_cast<int>(shown.size()))));
        return shown;
    };
    ASSERT_NE(window_->preview_text(), nullptr);
    select({L"readme.txt"});
    EXPECT_NE(preview().find(L"read me first"), std::wstring::npos) << vondview::utf8_from_wide(preview());
    select({L"maps"});
    EXPECT_EQ(preview(), vondview::text(IDS_PREVIEW_NONE));
}

TEST_F(ViewerWindowTest, APackageDroppedOnTheWindowOpens)
{
    ASSERT_TRUE(open(write_package("first.pkg", small_package())));
    pkgwriter::Package second;
    second.entries.push_back(text_entry("only.txt", "only"));
    const fs::path path = write_package("second.pkg", second.build());
    drop_on_list({path}, window_->tree());
    EXPECT_EQ(window_->package_path(), path.wstring());
    EXPECT_EQ(column(0), (std::vector<std::wstring>{L"only.txt"}));
}

TEST_F(ViewerWindowTest, ColumnClickSortsBySizeBothWays)
{
    ASSERT_TRUE(open(write_package("small.pkg", small_package())));
    filter(L"**");
    NMLISTVIEW click{};
    click.hdr.hwndFrom = window_->list();
    click.hdr.idFrom = static_cast<UINT_PTR>(GetDlgCtrlID(window_->list()));
    click.hdr.code = LVN_COLUMNCLICK;
    click.iItem = -1;
    click.iSubItem = 1;
    SendMessageW(window_->handle(), WM_NOTIFY, click.hdr.idFrom, reinterpret_cast<LPARAM>(&click));
    EXPECT_EQ(column(1), (std::vector<std::wstring>{L"1", L"4", L"14", L"3,000", L"70,000"}));
    SendMessageW(window_->handle(), WM_NOTIFY, click.hdr.idFrom, reinterpret_cast<LPARAM>(&click));
    EXPECT_EQ(column(1), (std::vector<std::wstring>{L"70,000", L"3,000", L"14", L"4", L"1"}));
}

TEST_F(ViewerWindowTest, FilterTakesTheCommandLinesPatterns)
{
    ASSERT_TRUE(open(write_package("small.pkg", small_package())));
    const struct {
        const wchar_t* typed;
        std::vector<std::wstring> shown;
    } cases[] = {
        {L"*.dat", {}},  // '*' stays within one level
        {L"**/*.dat", {L"maps\\c.dat", L"maps\\town\\a.dat", L"maps\\town\\b.dat"}},
        {L"MAPS/TOWN", {L"maps\\town\\a.dat", L"maps\\town\\b.dat"}},  // a folder, in any case
        {L"readme.txt sounds/*.wav", {L"readme.txt", L"sounds\\big.wav"}},
        {L"maps/?.dat", {L"maps\\c.dat"}},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(vondview::utf8_from_wide(each.typed));
        filter(each.typed);
        std::vector<std::wstring> shown = column(0);
        std::sort(shown.begin(), shown.end());
        EXPECT_EQ(shown, each.shown);
    }
}

TEST_F(ViewerWindowTest, ExtractsEverythingAsTheCommandLineDoes)
{
    for (const pkgwriter::SeedPackage& seed : pkgwriter::seed_packages()) {
        SCOPED_TRACE(seed.label);
        const fs::path package = write_package(seed.label + ".pkg", seed.package.build());
        ASSERT_TRUE(open(package));
        const fs::path by_window = scratch_ / ("window-" + seed.label);
        const fs::path by_command_line = scratch_ / ("x-" + seed.label);
        prompts_.told.clear();
        extract_to(by_window);
        const ProgramRun run = vondrel({"x", package.string(), "-o", by_command_line.string()});
        const auto written = testing_support::read_tree(by_window);
        EXPECT_EQ(written.empty(), seed.package.entries.empty());
        EXPECT_EQ(written, testing_support::read_tree(by_command_line));
        ASSERT_EQ(prompts_.told.size(), 1u);
        // Refused entries are told as the failure they are, each with the command line's reason.
        EXPECT_EQ(prompts_.told_errors.back(), run.exit_status != 0) << vondview::utf8_from_wide(prompts_.told.back());
        std::istringstream lines(run.err);
        for (std::string line; std::getline(lines, line);) {
            const size_t entry = line.find(": entry ");
            // x also warns of entries whose data others share, which it writes all the same.
            if (entry == std::string::npos || line.find("share data") != std::string::npos)
                continue;
            std::string told = line.substr(entry + 2);
            if (!told.empty() && told.back() == '\r')
                told.pop_back();
            // A reason that names a path names the folder written to, which differs.
            if (const size_t quoted = told.find(": \"", told.find("\": ") + 3); quoted != std::string::npos)
                told.resize(quoted);
            EXPECT_NE(prompts_.told.back().find(wide_from_utf8(told)), std::wstring::npos) << told;
        }
    }
}

TEST_F(ViewerWindowTest, ExtractsTheSelectionOnly)
{
    ASSERT_TRUE(open(write_package("small.pkg", small_package())));
    select({L"maps", L"readme.txt"});
    extract_to(scratch_ / "out");
    EXPECT_EQ(testing_support::list_tree(scratch_ / "out"),
              (std::vector<std::string>{"maps/", "maps/c.dat", "maps/town/", "maps/town/a.dat", "maps/town/b.dat",
                                        "readme.txt"}));
}

TEST_F(ViewerWindowTest, ExistingFilesAreReplacedOrKeptAsAnswered)
{
    ASSERT_TRUE(open(write_package("small.pkg", small_package())));
    const fs::path out = scratch_ / "out";
    scratch_.write("out/readme.txt", pkgwriter::bytes_of("mine"));
    scratch_.write("out/maps/c.dat", pkgwriter::bytes_of("mine too"));

    // Skip one, then replace the rest.
    prompts_.existing_answers = {{vondview::ExistingFileChoice::skip, false},
                                 {vondview::ExistingFileChoice::replace, true}};
    extract_to(out);
    EXPECT_EQ(prompts_.asked_existing.size(), 2u);
    const auto tree = testing_support::read_tree(out);
    const int kept = (tree.at("readme.txt") == pkgwriter::bytes_of("mine")) +
                     (tree.at("maps/c.dat") == pkgwriter::bytes_of("mine too"));
    EXPECT_EQ(kept, 1);
    EXPECT_EQ(tree.at("sounds/big.wav"), pkgwriter::Bytes(70000, 'w'));

    // Cancel at the question: nothing is written.
    prompts_.existing_answers = {{vondview::ExistingFileChoice::cancel, false}};
    fs::remove_all(out / "sounds");
    extract_to(out);
    EXPECT_FALSE(fs::exists(out / "sounds"));
}

TEST_F(ViewerWindowTest, CancelLeavesOnlyWholeFiles)
{
    pkgwriter::Package package;
    constexpr int kFiles = 24;
    constexpr size_t kFileSize = 2u << 20;
    for (int index = 0; index < kFiles; ++index)
        package.entries.push_back(pkgwriter::Entry{
            "file" + std::to_string(index) + ".bin",
            pkgwriter::blocks_for(pkgwriter::Bytes(kFileSize, static_cast<uint8_t>('a' + index % 26)), 256u << 10, 1)});
    ASSERT_TRUE(open(write_package("large.pkg", package.build())));
    prompts_.output_folders.push_back((scratch_ / "out").wstring());
    SendMessageW(window_->handle(), WM_COMMAND, IDM_EXTRACT, 0);
    ASSERT_NE(window_->cancel_button(), nullptr);
    // What the button sends when clicked (BM_CLICK waits for a mouse the test does not move).
    SendMessageW(window_->progress(), WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED),
                 reinterpret_cast<LPARAM>(window_->cancel_button()));
    wait_for_job();
    const auto tree = testing_support::read_tree(scratch_ / "out");
    EXPECT_LT(tree.size(), static_cast<size_t>(kFiles));
    for (const auto& [name, bytes] : tree) {
        const int index = std::stoi(name.substr(4));
        EXPECT_EQ(bytes, pkgwriter::Bytes(kFileSize, static_cast<uint8_t>('a' + index % 26))) << name;
    }
    ASSERT_FALSE(prompts_.told.empty());
    EXPECT_EQ(prompts_.told.back(), vondview::text(IDS_CANCELLED));
}

TEST_F(ViewerWindowTest, ClosingDuringAJobCancelsItAndThenCloses)
{
    pkgwriter::Package package;
    for (int index = 0; index < 16; ++index)
        package.entries.push_back(pkgwriter::Entry{
            "file" + std::to_string(index) + ".bin",
            pkgwriter::blocks_for(pkgwriter::Bytes(2u << 20, static_cast<uint8_t>(index)), 256u << 10, 1)});
    ASSERT_TRUE(open(write_package("large.pkg", package.build())));
    prompts_.output_folders.push_back((scratch_ / "out").wstring());
    SendMessageW(window_->handle(), WM_COMMAND, IDM_EXTRACT, 0);
    const HWND main = window_->handle();
    SendMessageW(main, WM_CLOSE, 0, 0);
    EXPECT_TRUE(IsWindow(main));  // not while the worker writes
    wait_for_job();
    EXPECT_FALSE(IsWindow(main));
    for (const auto& [name, bytes] : testing_support::read_tree(scratch_ / "out"))
        EXPECT_EQ(bytes.size(), 2u << 20) << name;
}

TEST_F(ViewerWindowTest, TestListsTheDamagedEntries)
{
    pkgwriter::Package package;
    package.entries.push_back(text_entry("good.txt", "good"));
    pkgwriter::Block bad = pkgwriter::Block::compressed(pkgwriter::bytes_of("will not inflate"));
    bad.data[bad.data.size() / 2] ^= 0xFF;
    bad.data.back() ^= 0xFF;
    package.entries.push_back(pkgwriter::Entry{"bad.txt", {bad}});
    ASSERT_TRUE(open(write_package("damaged.pkg", package.build())));
    command(IDM_TEST);
    ASSERT_EQ(prompts_.told.size(), 1u);
    EXPECT_TRUE(prompts_.told_errors.back());
    EXPECT_NE(prompts_.told.back().find(L"bad.txt"), std::wstring::npos);
    EXPECT_EQ(prompts_.told.back().find(L"good.txt"), std::wstring::npos);
    const int bad_row = row_named(L"bad.txt");
    ASSERT_GE(bad_row, 0);
    EXPECT_EQ(cell(bad_row, 4).rfind(L"Damaged: ", 0), 0u) << vondview::utf8_from_wide(cell(bad_row, 4));
    EXPECT_EQ(cell(row_named(L"good.txt"), 4), L"OK");
}

TEST_F(ViewerWindowTest, FaultsFoundOnOpeningShowInTheListAndTheStatusBar)
{
    // A table that declares more entries than it holds, and an entry whose block header lies.
    pkgwriter::Package package;
    package.entries.push_back(text_entry("good.txt", "good"));
    pkgwriter::Entry lying = text_entry("lying.txt", "lying");
    lying.block_count = 3;
    package.entries.push_back(lying);
    package.file_count = 4;
    const fs::path path = write_package("broken.pkg", package.build());
    std::unique_ptr<vondrel::api::Package> opened;
    ASSERT_TRUE(vondrel::api::Package::open(path.string(), {}, opened).ok());
    ASSERT_FALSE(opened->faults().empty());

    ASSERT_TRUE(open(path));
    std::wstring status(512, L'\0');
    status.resize(LOWORD(SendMessageW(window_->status(), SB_GETTEXTW, 0, reinterpret_cast<LPARAM>(status.data()))));
    for (const vondrel::api::Error& fault : opened->faults()) {
        SCOPED_TRACE(fault.message());
        if (fault.entry == 0 || fault.entry > opened->entries().size()) {  // the package's own
            EXPECT_NE(status.find(wide_from_utf8(fault.message())), std::wstring::npos);
            continue;
        }
        bool shown = false;
        for (int row = 0; row < rows(); ++row)
            shown = shown || cell(row, 4).find(wide_from_utf8(fault.text)) != std::wstring::npos;
        EXPECT_TRUE(shown);
    }
}

TEST_F(ViewerWindowTest, HostileAndDamagedPackagesOpenExtractAndTestAsTheCommandLineDoes)
{
    int copy = 0;
    const std::set<std::string> chosen = {"sample", "blocks", "shared_data", "hostile_names"};
    for (const pkgwriter::SeedPackage& seed : pkgwriter::seed_packages()) {
        if (chosen.count(seed.label) == 0)
            continue;
        for (const pkgwriter::Bytes& damaged : damaged_copies(seed.package.build())) {
            const std::string name = seed.label + "-" + std::to_string(++copy);
            SCOPED_TRACE(name);
            const fs::path package = write_package(name + ".pkg", damaged);
            prompts_.told.clear();
            if (!open(package)) {
                // Refused whole, as the command line refuses it.
                EXPECT_EQ(prompts_.told.size(), 1u);
                EXPECT_NE(vondrel({"l", package.string()}).exit_status, 0);
                continue;
            }
            EXPECT_TRUE(IsWindow(window_->list()));
            // What l lists the window lists; what else the window lists it shows as damaged (l
            // reports those entries as failures instead).
            const std::vector<ListedEntry> by_l = listed_by_command_line(package);
            const std::vector<ListedEntry> shown = listed_by_window(true);
            for (const ListedEntry& entry : by_l) {
                EXPECT_NE(std::find(shown.begin(), shown.end(), entry), shown.end()) << testing::PrintToString(entry);
            }
            for (const ListedEntry& entry : shown) {
                if (std::find(by_l.begin(), by_l.end(), entry) == by_l.end()) {
                    EXPECT_EQ(entry.state.rfind(L"Damaged: ", 0), 0u) << testing::PrintToString(entry);
                }
            }
            const fs::path by_window = scratch_ / ("window-" + name);
            const fs::path by_command_line = scratch_ / ("x-" + name);
            extract_to(by_window);
            vondrel({"x", package.string(), "-o", by_command_line.string()});
            EXPECT_EQ(testing_support::read_tree(by_window), testing_support::read_tree(by_command_line));
            // Test finds damage where t does.
            prompts_.told.clear();
            command(IDM_TEST);
            ASSERT_EQ(prompts_.told.size(), 1u);
            EXPECT_EQ(prompts_.told_errors.back(), vondrel({"t", package.string()}).exit_status != 0)
                << vondview::utf8_from_wide(prompts_.told.back());
        }
    }
}

// A change through the window and the same change through the command line, on two copies of
// one package, give the same bytes.
class ViewerChangeTest : public ViewerWindowTest {
protected:
    void SetUp() override
    {
        ViewerWindowTest::SetUp();
        const pkgwriter::Bytes original = small_package();
        by_window_ = write_package("by-window.pkg", original);
        by_command_line_ = write_package("by-command-line.pkg", original);
        ASSERT_TRUE(open(by_window_));
    }

    void expect_same_packages()
    {
        EXPECT_EQ(testing_support::read_file(by_window_), testing_support::read_file(by_command_line_));
        EXPECT_TRUE(prompts_.told.empty()) << vondview::utf8_from_wide(prompts_.told.back());
    }

    fs::path by_window_;
    fs::path by_command_line_;
};

TEST_F(ViewerChangeTest, DroppedFilesAreAddedAsUpdateAddsThem)
{
    scratch_.write("new/extra.txt", pkgwriter::bytes_of("extra content"));
    scratch_.write("new/more/inner.txt", pkgwriter::bytes_of("inner"));
    drop_on_list({scratch_ / "new" / "extra.txt", scratch_ / "new" / "more"});
    ASSERT_EQ(vondrel({"u", by_command_line_.string(), (scratch_ / "new").string()}).exit_status, 0);
    expect_same_packages();
    EXPECT_GE(row_named(L"extra.txt"), 0);  // the list was read again
    EXPECT_GE(row_named(L"more"), 0);
}

// After a change the package is read again (the listing lets go of it while it is written) and
// the folder shown before is shown again, though the tree had not shown it yet when it reopened.
TEST_F(ViewerChangeTest, FilesDroppedInAFolderShowThereAfterTheReload)
{
    for (const wchar_t* folder : {L"maps", L"town"}) {
        select({folder});
        SetFocus(window_->list());
        SendMessageW(window_->handle(), WM_COMMAND, IDM_OPEN_ENTRY, 0);
        pump();
    }
    scratch_.write("new/extra.txt", pkgwriter::bytes_of("extra content"));
    drop_on_list({scratch_ / "new" / "extra.txt"});
    EXPECT_TRUE(prompts_.told.empty());
    EXPECT_EQ(column(0), (std::vector<std::wstring>{L"a.dat", L"b.dat", L"extra.txt"}));
    EXPECT_EQ(cell(row_named(L"extra.txt"), 1), L"13");
    std::unique_ptr<vondrel::api::Package> reread;
    ASSERT_TRUE(vondrel::api::Package::open(by_window_.string(), {}, reread).ok());
    EXPECT_TRUE(std::any_of(reread->entries().begin(), reread->entries().end(),
                            [](const vondrel::api::Entry& entry) { return entry.name == "maps\\town\\extra.txt"; }));
}

TEST_F(ViewerChangeTest, ThePackageIsNotAddedToItself)
{
    const pkgwriter::Bytes before = testing_support::read_file(by_window_);
    drop_on_list({by_window_});
    EXPECT_EQ(testing_support::read_file(by_window_), before);
    EXPECT_EQ(row_named(L"by-window.pkg"), -1);
}

TEST_F(ViewerChangeTest, AFolderHoldingThePackageIsAddedWithoutIt)
{
    scratch_.write("holder/extra.txt", pkgwriter::bytes_of("extra content"));
    by_window_ = write_package("holder/inside.pkg", small_package());
    ASSERT_TRUE(open(by_window_));
    drop_on_list({scratch_ / "holder"});
    EXPECT_GE(row_named(L"holder"), 0);
    std::unique_ptr<vondrel::api::Package> reread;
    ASSERT_TRUE(vondrel::api::Package::open(by_window_.string(), {}, reread).ok());
    for (const vondrel::api::Entry& entry : reread->entries())
        EXPECT_EQ(entry.name.find("inside.pkg"), std::string::npos) << entry.name;
}

TEST_F(ViewerChangeTest, ReplaceTakesTheChosenFile)
{
    scratch_.write("new/readme.txt", pkgwriter::bytes_of("a new text"));
    select({L"readme.txt"});
    prompts_.file_choices.push_back({(scratch_ / "new" / "readme.txt").wstring()});
    command(IDM_REPLACE);
    ASSERT_EQ(vondrel({"u", by_command_line_.string(), (scratch_ / "new").string()}).exit_status, 0);
    expect_same_packages();
    EXPECT_EQ(cell(row_named(L"readme.txt"), 1), L"10");
}

TEST_F(ViewerChangeTest, DeleteTakesTheSelectedEntriesOut)
{
    select({L"readme.txt", L"sounds"});
    command(IDM_DELETE);
    ASSERT_EQ(prompts_.questions.size(), 1u);
    ASSERT_EQ(vondrel({"d", by_command_line_.string(), "readme.txt", "sounds"}).exit_status, 0);
    expect_same_packages();
    EXPECT_EQ(column(0), (std::vector<std::wstring>{L"maps"}));
}

TEST_F(ViewerChangeTest, DeleteInPlaceAsTheCommandLineDoesInPlace)
{
    command(IDM_IN_PLACE);
    select({L"readme.txt"});
    command(IDM_DELETE);
    ASSERT_EQ(vondrel({"d", "--in-place", by_command_line_.string(), "readme.txt"}).exit_status, 0);
    expect_same_packages();
}

TEST_F(ViewerChangeTest, DeleteNotConfirmedChangesNothing)
{
    const pkgwriter::Bytes before = testing_support::read_file(by_window_);
    prompts_.confirm_answer = false;
    select({L"readme.txt"});
    command(IDM_DELETE);
    EXPECT_EQ(testing_support::read_file(by_window_), before);
    EXPECT_GE(row_named(L"readme.txt"), 0);
}

// The copy opened with the system, written by "the program the system gave it" with a time two
// seconds on; then the watch's ticks until it asks or tells something.
void edit_opened_copy(const fs::path& copy, const std::string& content)
{
    Sleep(20);
    HANDLE file = CreateFileW(copy.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    DWORD written = 0;
    WriteFile(file, content.data(), static_cast<DWORD>(content.size()), &written, nullptr);
    FILETIME now{};
    GetSystemTimeAsFileTime(&now);
    ULARGE_INTEGER time{};
    time.LowPart = now.dwLowDateTime;
    time.HighPart = now.dwHighDateTime;
    time.QuadPart += 20'000'000;
    const FILETIME later{time.LowPart, time.HighPart};
    SetFileTime(file, nullptr, nullptr, &later);
    CloseHandle(file);
}

TEST_F(ViewerChangeTest, AnOpenedEntryChangedOutsideIsPutBack)
{
    select({L"readme.txt"});
    command(IDM_OPEN_ENTRY);
    ASSERT_EQ(prompts_.opened.size(), 1u);
    EXPECT_TRUE(prompts_.questions.empty());  // a text is opened without a question
    const fs::path copy = prompts_.opened.front();
    EXPECT_EQ(testing_support::read_file(copy), pkgwriter::bytes_of("read me first\n"));

    edit_opened_copy(copy, "a new text");
    for (int tick = 0; tick < 400 && prompts_.questions.empty(); ++tick) {
        pump();
        Sleep(10);
    }
    ASSERT_EQ(prompts_.questions.size(), 1u);
    wait_for_job();
    scratch_.write("new/readme.txt", pkgwriter::bytes_of("a new text"));
    ASSERT_EQ(vondrel({"u", by_command_line_.string(), (scratch_ / "new").string()}).exit_status, 0);
    expect_same_packages();
}

// While the window shows the package no other program can write it (the window's open file
// allows reading only); where that lock does not hold (a share written from another system) the
// package's time of writing still tells, and a put-back against a table the window never saw is
// refused rather than undoing the other change.
TEST_F(ViewerChangeTest, PutBackIsRefusedWhenThePackageChangedMeanwhile)
{
    select({L"readme.txt"});
    command(IDM_OPEN_ENTRY);
    ASSERT_EQ(prompts_.opened.size(), 1u);
    const fs::path copy = prompts_.opened.front();
    const pkgwriter::Bytes before = testing_support::read_file(by_window_);

    scratch_.write("other/readme.txt", pkgwriter::bytes_of("someone else's text"));
    EXPECT_NE(vondrel({"u", by_window_.string(), (scratch_ / "other").string()}).exit_status, 0);
    EXPECT_EQ(testing_support::read_file(by_window_), before);

    // The change the lock did not stop, as the window sees it: a newer time of writing.
    {
        HANDLE file = CreateFileW(by_window_.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                  nullptr, OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(file, INVALID_HANDLE_VALUE);
        FILETIME now{};
        GetSystemTimeAsFileTime(&now);
        ULARGE_INTEGER time{};
        time.LowPart = now.dwLowDateTime;
        time.HighPart = now.dwHighDateTime;
        time.QuadPart += 50'000'000;
        const FILETIME later{time.LowPart, time.HighPart};
        ASSERT_TRUE(SetFileTime(file, nullptr, nullptr, &later));
        CloseHandle(file);
    }

    edit_opened_copy(copy, "a new text");
    for (int tick = 0; tick < 400 && prompts_.questions.empty() && prompts_.told.empty(); ++tick) {
        pump();
        Sleep(10);
    }
    wait_for_job();
    EXPECT_TRUE(prompts_.questions.empty());
    ASSERT_EQ(prompts_.told.size(), 1u);
    EXPECT_TRUE(prompts_.told_errors.front());
    EXPECT_NE(prompts_.told.front().find(copy.wstring()), std::wstring::npos)
        << vondview::utf8_from_wide(prompts_.told.front());
    EXPECT_EQ(testing_support::read_file(by_window_), before);
}

// Opening an entry whose type the system runs as a program asks first, naming it; a package's
// program is never started unseen.
TEST_F(ViewerWindowTest, OpeningAProgramFromThePackageAsksFirst)
{
    pkgwriter::Package package;
    for (const char* name : {"tool.exe", "run.bat", "link.lnk", "script.cmd", "notes.txt"})
        package.entries.push_back(text_entry(name, "content"));
    ASSERT_TRUE(open(write_package("programs.pkg", package.build())));
    for (const wchar_t* name : {L"tool.exe", L"run.bat", L"link.lnk", L"script.cmd"}) {
        SCOPED_TRACE(vondview::utf8_from_wide(name));
        for (const bool answer : {false, true}) {
            prompts_.questions.clear();
            prompts_.opened.clear();
            prompts_.confirm_answer = answer;
            select({name});
            command(IDM_OPEN_ENTRY);
            wait_for_job();
            ASSERT_EQ(prompts_.questions.size(), 1u);
            EXPECT_NE(prompts_.questions.front().find(name), std::wstring::npos)
                << vondview::utf8_from_wide(prompts_.questions.front());
            EXPECT_EQ(prompts_.opened.size(), answer ? 1u : 0u);
        }
    }
    prompts_.questions.clear();
    prompts_.opened.clear();
    select({L"notes.txt"});
    command(IDM_OPEN_ENTRY);
    wait_for_job();
    EXPECT_TRUE(prompts_.questions.empty());
    EXPECT_EQ(prompts_.opened.size(), 1u);
}

}  // namespace
