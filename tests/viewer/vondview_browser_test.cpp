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
#include "planted_link.h"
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

std::string lowercase(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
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
    // Lets the window's watch of opened copies run for up to `ticks` tens of milliseconds, or
    // until it asks something.
    void pump_until_asked(int ticks)
    {
        for (int tick = 0; tick < ticks && prompts_.questions.empty(); ++tick) {
            pump();
            Sleep(10);
        }
    }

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

    // Opens `built`, extracts everything through the window and with x, and expects the same
    // files and, for every entry x refuses, the refusal told with x's reason.
    std::string expect_extracts_as_command_line(const std::string& label, const pkgwriter::Package& built)
    {
        const fs::path package = write_package(label + ".pkg", built.build());
        EXPECT_TRUE(open(package));
        const fs::path by_window = scratch_ / ("window-" + label);
        const fs::path by_command_line = scratch_ / ("x-" + label);
        prompts_.told.clear();
        prompts_.told_errors.clear();
        extract_to(by_window);
        const ProgramRun run = vondrel({"x", package.string(), "-o", by_command_line.string()});
        const auto written = testing_support::read_tree(by_window);
        EXPECT_EQ(written.empty(), built.entries.empty());
        EXPECT_EQ(written, testing_support::read_tree(by_command_line));
        EXPECT_EQ(prompts_.told.size(), 1u);
        if (prompts_.told.empty())
            return run.err;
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
        return run.err;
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
    for (UINT id : {IDS_MENU_EXTRACT, IDS_COLUMN_NAME, IDS_STATE_DAMAGED, IDS_EXISTS_TEXT, IDS_PUT_BACK, IDS_PUT_BACK_REFUSED, IDS_OPEN_PROGRAM,
                    IDS_REPLACE_NOT_A_FILE, IDS_REPLACE_WITH_PACKAGE}) {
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
        expect_extracts_as_command_line(seed.label, seed.package);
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
    pump_until_asked(400);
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

// A copy opened from one package and edited after another package was opened in the window
// belongs to the first: it is not put into the second (where it would replace or add an entry of
// its name), and nothing is asked about it.
TEST_F(ViewerChangeTest, ACopyIsNotPutBackIntoAnotherPackage)
{
    select({L"readme.txt"});
    command(IDM_OPEN_ENTRY);
    ASSERT_EQ(prompts_.opened.size(), 1u);
    const fs::path copy = prompts_.opened.front();
    const fs::path other = write_package("other.pkg", small_package());
    ASSERT_TRUE(open(other));
    const pkgwriter::Bytes before = testing_support::read_file(other);
    edit_opened_copy(copy, "a new text");
    pump_until_asked(150);
    wait_for_job();
    EXPECT_TRUE(prompts_.questions.empty()) << vondview::utf8_from_wide(prompts_.questions.front());
    EXPECT_EQ(testing_support::read_file(other), before);

    // Shown again, its own package takes the edit back, as u would.
    ASSERT_TRUE(open(by_window_));
    pump_until_asked(400);
    ASSERT_EQ(prompts_.questions.size(), 1u);
    wait_for_job();
    scratch_.write("new/readme.txt", pkgwriter::bytes_of("a new text"));
    ASSERT_EQ(vondrel({"u", by_command_line_.string(), (scratch_ / "new").string()}).exit_status, 0);
    expect_same_packages();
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


// Names a hostile package may hold, each package opened, listed, filtered, previewed row by row
// and extracted whole and row by row. Whole, the window writes and refuses what x writes and
// refuses. A row alone writes at most its one file, and only a file x writes too (in any case of
// letters: of two names in two cases x writes both to one file), unless x refused it for another
// entry in its way, which a row extracted alone does not meet.
TEST_F(ViewerWindowTest, HostileNamesAreListedPreviewedAndExtractedAsTheCommandLineDoes)
{
    std::string deep;
    for (int level = 0; level < 12; ++level)
        deep += std::string(40, static_cast<char>('a' + level)) + "\\";
    const std::vector<std::vector<std::string>> packages = {
        // Devices, streams and the host's path prefixes.
        {"CON", "NUL.txt", "aux\\x.txt", "com1.dat", "LPT9", "\\\\?\\C:\\evil.txt", "\\\\.\\pipe\\x",
         "a:stream.txt", "C:drive.txt", "kept.txt"},
        // Bytes the host refuses or trims, and lengths past its limits.
        {std::string("ctl\x01name.txt"), "tab\tname.txt", "new\nline.txt", "trailing.", "trailing ",
         std::string(300, 'L') + ".txt", deep + "deep.txt", "", ".", "..", "dir\\..", "kept.txt"},
        // One name in two cases, a name that is a file and a folder, and both orders of that.
        {"Case.txt", "CASE.TXT", "both", "both\\inner.txt", "other\\inner.txt", "other", "kept.txt"},
    };
    int number = 0;
    for (const std::vector<std::string>& names : packages) {
        const std::string label = "hostile-" + std::to_string(++number);
        SCOPED_TRACE(label);
        pkgwriter::Package package;
        for (const std::string& name : names)
            package.entries.push_back(text_entry(name, "content of " + name));
        const std::string refused = expect_extracts_as_command_line(label, package);
        const fs::path path = scratch_ / (label + ".pkg");
        EXPECT_EQ(listed_by_window(), listed_by_command_line(path));
        std::set<std::string> by_command_line;
        for (const auto& [written, bytes] : testing_support::read_tree(scratch_ / ("x-" + label)))
            by_command_line.insert(lowercase(written));

        filter(L"**");
        const int shown = rows();
        EXPECT_EQ(shown, static_cast<int>(names.size()));
        for (int row = 0; row < shown; ++row) {
            SCOPED_TRACE(vondview::utf8_from_wide(cell(row, 0)));
            ListView_SetItemState(window_->list(), -1, 0, LVIS_SELECTED);
            ListView_SetItemState(window_->list(), row, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
            pump();  // the preview of the row
            const fs::path out = scratch_ / (label + "-row" + std::to_string(row));
            prompts_.told.clear();
            extract_to(out);
            EXPECT_EQ(prompts_.told.size(), 1u);
            const auto written = testing_support::read_tree(out);
            EXPECT_LE(written.size(), 1u);
            for (const auto& [name, bytes] : written) {
                std::string quoted = name;
                std::replace(quoted.begin(), quoted.end(), '/', '\\');
                const bool another_in_its_way = refused.find("\"" + quoted + "\": a f") != std::string::npos;
                EXPECT_TRUE(by_command_line.count(lowercase(name)) == 1 || another_in_its_way) << name << "\n" << refused;
            }
            filter(L"**");
        }
    }
}

// A link planted in the output folder (under Wine a Unix symbolic link) to a folder outside:
// extraction through the window, whole or of the row alone, refuses the entry under it as x does,
// leaves the file outside as it was, and never asks whether to replace it.
TEST_F(ViewerWindowTest, ALinkInTheOutputFolderIsNeverFollowed)
{
    pkgwriter::Package package;
    package.entries.push_back(text_entry("link\\file.txt", "from the package"));
    package.entries.push_back(text_entry("ok.txt", "ok"));
    ASSERT_TRUE(open(write_package("linked.pkg", package.build())));
    scratch_.write("outside/file.txt", pkgwriter::bytes_of("outside"));
    int run = 0;
    for (const bool row_alone : {false, true}) {
        SCOPED_TRACE(row_alone ? "the row alone" : "everything");
        const fs::path out = scratch_ / ("out" + std::to_string(++run));
        fs::create_directories(out);
        std::string why;
        if (!testing_support::plant_link(out / "link", "../outside", testing_support::LinkTo::folder, why))
            GTEST_SKIP() << why;
        filter(L"");
        if (row_alone) {
            filter(L"link/file.txt");
            select({L"link\\file.txt"});
        }
        prompts_.told.clear();
        prompts_.told_errors.clear();
        prompts_.asked_existing.clear();
        prompts_.existing_answers = {{vondview::ExistingFileChoice::replace, true}};
        extract_to(out);
        testing_support::remove_planted(out / "link");
        EXPECT_TRUE(prompts_.asked_existing.empty()) << vondview::utf8_from_wide(prompts_.asked_existing.front());
        EXPECT_EQ(testing_support::read_file(scratch_ / "outside" / "file.txt"), pkgwriter::bytes_of("outside"));
        ASSERT_EQ(prompts_.told.size(), 1u);
        EXPECT_TRUE(prompts_.told_errors.back());
        EXPECT_NE(prompts_.told.back().find(L"link\\file.txt"), std::wstring::npos)
            << vondview::utf8_from_wide(prompts_.told.back());
    }
}

// The output folder itself a link to a folder outside holding a file of an entry's name: x
// refuses such a folder; the window asks nothing about the file there and leaves it as it was.
TEST_F(ViewerWindowTest, AnOutputFolderThatIsALinkIsNotWrittenThrough)
{
    pkgwriter::Package package;
    package.entries.push_back(text_entry("file.txt", "from the package"));
    const fs::path path = write_package("plain.pkg", package.build());
    ASSERT_TRUE(open(path));
    scratch_.write("outside/file.txt", pkgwriter::bytes_of("outside"));
    std::string why;
    if (!testing_support::plant_link(scratch_ / "out", "outside", testing_support::LinkTo::folder, why))
        GTEST_SKIP() << why;
    prompts_.existing_answers = {{vondview::ExistingFileChoice::replace, true}};
    extract_to(scratch_ / "out");
    const ProgramRun run = vondrel({"x", path.string(), "-o", (scratch_ / "out").string()});
    testing_support::remove_planted(scratch_ / "out");
    EXPECT_TRUE(prompts_.asked_existing.empty()) << vondview::utf8_from_wide(prompts_.asked_existing.front());
    EXPECT_EQ(testing_support::read_file(scratch_ / "outside" / "file.txt"), pkgwriter::bytes_of("outside"));
    ASSERT_EQ(prompts_.told.size(), 1u);
    EXPECT_NE(run.exit_status, 0);
    EXPECT_TRUE(prompts_.told_errors.back()) << vondview::utf8_from_wide(prompts_.told.back());
}

// Extracting into the package's own folder an entry of the package's own name, the answer being
// "replace": the package being read is not replaced, the refusal is told, the rest is written.
TEST_F(ViewerWindowTest, AnEntryNamedAsThePackageDoesNotReplaceIt)
{
    pkgwriter::Package package;
    package.entries.push_back(text_entry("self.pkg", "not a package"));
    package.entries.push_back(text_entry("other.txt", "other"));
    const fs::path path = write_package("self.pkg", package.build());
    const pkgwriter::Bytes before = testing_support::read_file(path);
    ASSERT_TRUE(open(path));
    for (const bool row_alone : {false, true}) {
        SCOPED_TRACE(row_alone ? "the row alone" : "everything");
        if (row_alone)
            select({L"self.pkg"});
        prompts_.told.clear();
        prompts_.told_errors.clear();
        prompts_.existing_answers = {{vondview::ExistingFileChoice::replace, true}};
        extract_to(scratch_.path());
        EXPECT_EQ(testing_support::read_file(path), before);
        ASSERT_EQ(prompts_.told.size(), 1u);
        EXPECT_TRUE(prompts_.told_errors.back());
        EXPECT_NE(prompts_.told.back().find(L"self.pkg"), std::wstring::npos)
            << vondview::utf8_from_wide(prompts_.told.back());
    }
    EXPECT_EQ(testing_support::read_file(scratch_ / "other.txt"), pkgwriter::bytes_of("other"));
}

// An existing file marked read-only, the answer being "replace": the window writes, keeps and
// tells what x writes, keeps and reports.
TEST_F(ViewerWindowTest, AReadOnlyFileIsTreatedAsTheCommandLineTreatsIt)
{
    const fs::path package = write_package("small.pkg", small_package());
    ASSERT_TRUE(open(package));
    for (const char* label : {"window", "x"}) {
        scratch_.write(std::string(label) + "/readme.txt", pkgwriter::bytes_of("mine"));
        SetFileAttributesW((scratch_ / label / "readme.txt").c_str(), FILE_ATTRIBUTE_READONLY);
    }
    prompts_.existing_answers = {{vondview::ExistingFileChoice::replace, true}};
    extract_to(scratch_ / "window");
    const ProgramRun run = vondrel({"x", package.string(), "-o", (scratch_ / "x").string()});
    EXPECT_EQ(testing_support::read_tree(scratch_ / "window"), testing_support::read_tree(scratch_ / "x"));
    ASSERT_EQ(prompts_.told.size(), 1u);
    EXPECT_EQ(prompts_.told_errors.back(), run.exit_status != 0)
        << vondview::utf8_from_wide(prompts_.told.back()) << "\n" << run.err;
    for (const char* label : {"window", "x"})
        SetFileAttributesW((scratch_ / label / "readme.txt").c_str(), FILE_ATTRIBUTE_NORMAL);
}

// A row whose record does not decode, chosen alone: Extract and Open say why nothing is written
// (with the fault x reports for that entry) rather than do nothing without a word.
TEST_F(ViewerWindowTest, ARowWithoutARecordIsToldNotPassedOver)
{
    pkgwriter::Package package;
    package.entries.push_back(text_entry("good.txt", "good"));
    pkgwriter::Entry broken = text_entry("broken.txt", "broken");
    broken.compressed_record = pkgwriter::bytes_of("not a compressed record");
    package.entries.push_back(broken);
    const fs::path path = write_package("broken.pkg", package.build());
    ASSERT_TRUE(open(path));
    const std::wstring damaged = L"Record unreadable: ";
    int broken_row = -1;
    std::wstring fault;
    for (int row = 0; row < rows(); ++row) {
        const std::wstring state = cell(row, 4);
        if (state.size() > damaged.size() && state.compare(0, damaged.size(), damaged) == 0) {
            broken_row = row;
            fault = state.substr(damaged.size());
        }
    }
    ASSERT_GE(broken_row, 0);
    EXPECT_NE(vondrel({"x", path.string(), "-o", (scratch_ / "x").string()}).err.find("entry 2/2"), std::string::npos);
    for (const UINT id : {IDM_EXTRACT, IDM_OPEN_ENTRY}) {
        SCOPED_TRACE(id);
        ListView_SetItemState(window_->list(), -1, 0, LVIS_SELECTED);
        ListView_SetItemState(window_->list(), broken_row, LVIS_SELECTED, LVIS_SELECTED);
        pump();
        prompts_.told.clear();
        prompts_.told_errors.clear();
        prompts_.output_folders.push_back((scratch_ / "out").wstring());
        command(id);
        prompts_.output_folders.clear();
        EXPECT_FALSE(fs::exists(scratch_ / "out"));
        EXPECT_TRUE(prompts_.opened.empty());
        ASSERT_EQ(prompts_.told.size(), 1u);
        EXPECT_TRUE(prompts_.told_errors.back());
        EXPECT_NE(prompts_.told.back().find(fault), std::wstring::npos) << vondview::utf8_from_wide(prompts_.told.back());
    }
}

// Output folders that cannot be one: an existing file, a device name, a drive that is not there.
// The window refuses what x refuses, tells it, and the file in the way keeps its bytes.
TEST_F(ViewerWindowTest, OutputFoldersThatCannotBeOneAreRefusedAsTheCommandLineRefusesThem)
{
    const fs::path package = write_package("small.pkg", small_package());
    ASSERT_TRUE(open(package));
    scratch_.write("a-file", pkgwriter::bytes_of("keep me"));
    for (const fs::path& folder : {scratch_ / "a-file", scratch_ / "CON", scratch_ / "a-file" / "below",
                                   fs::path(L"Q:\\no\\such\\drive")}) {
        SCOPED_TRACE(folder.string());
        prompts_.told.clear();
        prompts_.told_errors.clear();
        extract_to(folder);
        const ProgramRun run = vondrel({"x", package.string(), "-o", folder.string()});
        ASSERT_EQ(prompts_.told.size(), 1u);
        EXPECT_EQ(prompts_.told_errors.back(), run.exit_status != 0)
            << vondview::utf8_from_wide(prompts_.told.back()) << "\n" << run.err;
        EXPECT_EQ(testing_support::read_file(scratch_ / "a-file"), pkgwriter::bytes_of("keep me"));
    }
}

// The program given what is no package on its command line: a missing path (in Chinese too), a
// folder, a file of 0 bytes. No list is painted, and the run says so.
TEST_F(ViewerWindowTest, TheProgramGivenNoPackageSaysSo)
{
    scratch_.write("zero.pkg", {});
    fs::create_directories(scratch_ / "folder.pkg");
    for (const fs::path& given : {scratch_ / "missing.pkg", scratch_.path() / L"\u4e0d\u5728.pkg", scratch_ / "folder.pkg",
                                  scratch_ / "zero.pkg"}) {
        SCOPED_TRACE(given.string());
        EXPECT_EQ(testing_support::run_program_wide(browser_program(), "Vondview",
                                                    {L"--exit-after-first-paint", given.wstring()}, scratch_.path())
                      .exit_status,
                  1);
    }
}

// Opening an entry of an unusual spelling hands the system the file that was written for it, or
// tells why none was; never a path where nothing is.
TEST_F(ViewerWindowTest, OpeningAnEntryHandsOverTheFileWrittenForIt)
{
    const std::vector<std::string> names = {".\\here.txt", "a\\\\b.txt", "dir/x.txt", "trailing.", "trailing ",
                                            "CON", "..\\up.txt", "Case.txt", "CASE.TXT"};
    pkgwriter::Package package;
    for (const std::string& name : names)
        package.entries.push_back(text_entry(name, "content of " + name));
    ASSERT_TRUE(open(write_package("spellings.pkg", package.build())));
    filter(L"**");
    const int shown = rows();
    ASSERT_EQ(shown, static_cast<int>(names.size()));
    for (int row = 0; row < shown; ++row) {
        filter(L"**");
        const std::wstring name = cell(row, 0);
        SCOPED_TRACE(vondview::utf8_from_wide(name));
        ListView_SetItemState(window_->list(), -1, 0, LVIS_SELECTED);
        ListView_SetItemState(window_->list(), row, LVIS_SELECTED, LVIS_SELECTED);
        pump();
        prompts_.told.clear();
        prompts_.opened.clear();
        command(IDM_OPEN_ENTRY);
        ASSERT_EQ(prompts_.opened.size() + prompts_.told.size(), 1u);
        if (!prompts_.opened.empty()) {
            const pkgwriter::Bytes content = testing_support::read_file(prompts_.opened.front());
            const std::string text(content.begin(), content.end());
            EXPECT_EQ(text.rfind("content of ", 0), 0u) << text;
        } else {
            EXPECT_TRUE(prompts_.told_errors.back());
        }
    }
}

// A table that declares far more entries than the package can hold: the window opens what is
// there at once, shows the break, and extracts and tests as x and t do.
TEST_F(ViewerWindowTest, ATableDeclaringBillionsOfEntriesOpensWhatIsThere)
{
    for (const uint32_t declared : {3u, 1000000u, 0xFFFFFFFFu}) {
        SCOPED_TRACE(declared);
        pkgwriter::Package package;
        package.entries.push_back(text_entry("one.txt", "one"));
        package.entries.push_back(text_entry("two.txt", "two"));
        package.file_count = declared;
        const std::string label = "declared-" + std::to_string(declared);
        const DWORD start = GetTickCount();
        expect_extracts_as_command_line(label, package);
        EXPECT_LT(GetTickCount() - start, 20000u);
        EXPECT_EQ(listed_by_window(), listed_by_command_line(scratch_ / (label + ".pkg")));
        prompts_.told.clear();
        prompts_.told_errors.clear();
        command(IDM_TEST);
        ASSERT_EQ(prompts_.told.size(), 1u);
        EXPECT_EQ(prompts_.told_errors.back(), vondrel({"t", (scratch_ / (label + ".pkg")).string()}).exit_status != 0);
    }
}

// A package with a record that does not decode is not changed, as d does not change it (the
// rewrite would lose that entry): deleting its row, or another, is refused with the fault told,
// and the package keeps its bytes.
TEST_F(ViewerWindowTest, DeletingFromAPackageWithAnUnreadableRecordIsRefusedAsDRefusesIt)
{
    pkgwriter::Package package;
    package.entries.push_back(text_entry("good.txt", "good"));
    pkgwriter::Entry broken = text_entry("broken.txt", "broken");
    broken.compressed_record = pkgwriter::bytes_of("not a compressed record");
    package.entries.push_back(broken);
    package.entries.push_back(text_entry("after.txt", "after"));
    const fs::path path = write_package("broken.pkg", package.build());
    const fs::path copy = write_package("copy.pkg", package.build());
    const pkgwriter::Bytes before = testing_support::read_file(path);
    ASSERT_TRUE(open(path));
    const std::wstring unreadable = L"Record unreadable: ";
    int broken_row = -1;
    for (int row = 0; row < rows(); ++row) {
        const std::wstring state = cell(row, 4);
        if (state.compare(0, unreadable.size(), unreadable) == 0)
            broken_row = row;
    }
    ASSERT_GE(broken_row, 0);
    for (const int row : {broken_row, row_named(L"good.txt")}) {
        SCOPED_TRACE(row);
        ListView_SetItemState(window_->list(), -1, 0, LVIS_SELECTED);
        ListView_SetItemState(window_->list(), row, LVIS_SELECTED, LVIS_SELECTED);
        pump();
        prompts_.told.clear();
        prompts_.told_errors.clear();
        command(IDM_DELETE);
        ASSERT_EQ(prompts_.told.size(), 1u);
        EXPECT_TRUE(prompts_.told_errors.back());
        EXPECT_NE(prompts_.told.back().find(L"entry 2/3"), std::wstring::npos) << vondview::utf8_from_wide(prompts_.told.back());
        EXPECT_EQ(testing_support::read_file(path), before);
        EXPECT_EQ(rows(), 3);
    }
    EXPECT_NE(vondrel({"d", copy.string(), "good.txt"}).exit_status, 0);
    EXPECT_EQ(testing_support::read_file(copy), before);
}

// A filter that shows no row leaves nothing to extract: Extract then writes nothing (and never
// everything).
TEST_F(ViewerWindowTest, AFilterThatShowsNoRowExtractsNothing)
{
    ASSERT_TRUE(open(write_package("small.pkg", small_package())));
    filter(L"no-such-name*");
    ASSERT_EQ(rows(), 0);
    extract_to(scratch_ / "out");
    EXPECT_FALSE(fs::exists(scratch_ / "out"));
}

// A selection is the rows chosen, whatever their names hold: a wildcard in a name, or a file of
// the name of a folder, takes no other entry with it (the command line reads its arguments as
// patterns; a row is no pattern).
TEST_F(ViewerWindowTest, ASelectedEntryIsExtractedAloneWhateverItsNameHolds)
{
    pkgwriter::Package package;
    for (const char* name : {"*", "?.txt", "a.txt", "b.txt", "maps", "maps\\c.dat"})
        package.entries.push_back(text_entry(name, std::string("content of ") + name));
    ASSERT_TRUE(open(write_package("wild.pkg", package.build())));
    const struct {
        const wchar_t* selected;
        std::vector<std::string> written;
        bool refused;
    } cases[] = {
        {L"*", {}, true},
        {L"?.txt", {}, true},
        {L"a.txt", {"a.txt"}, false},
    };
    int run = 0;
    for (const auto& each : cases) {
        SCOPED_TRACE(vondview::utf8_from_wide(each.selected));
        filter(L"");
        select({each.selected});
        prompts_.told.clear();
        const fs::path out = scratch_ / ("out" + std::to_string(++run));
        extract_to(out);
        EXPECT_EQ(fs::exists(out) ? testing_support::list_tree(out) : std::vector<std::string>{}, each.written);
        ASSERT_EQ(prompts_.told.size(), 1u);
        EXPECT_EQ(prompts_.told_errors.back(), each.refused) << vondview::utf8_from_wide(prompts_.told.back());
    }
    // The file "maps" among the rows, beside the folder of that name.
    filter(L"");
    ListView_SetItemState(window_->list(), -1, 0, LVIS_SELECTED);
    int file_row = -1;
    for (int row = 0; row < rows(); ++row)
        if (cell(row, 0) == L"maps" && !cell(row, 1).empty())  // a folder row shows no size
            file_row = row;
    ASSERT_GE(file_row, 0);
    ListView_SetItemState(window_->list(), file_row, LVIS_SELECTED, LVIS_SELECTED);
    pump();
    extract_to(scratch_ / "out-maps");
    EXPECT_EQ(testing_support::read_tree(scratch_ / "out-maps"),
              (std::map<std::string, pkgwriter::Bytes>{{"maps", pkgwriter::bytes_of("content of maps")}}));
}

// The question about an existing file is asked only of files the extraction would replace: never
// of one outside the output folder that a hostile name points at, nor of a folder in a file's way.
TEST_F(ViewerWindowTest, OnlyFilesInsideTheOutputFolderAreAskedAbout)
{
    pkgwriter::Package package;
    for (const char* name : {"..\\up.txt", "a\\..\\..\\up.txt", "kept.txt", "folder.txt"})
        package.entries.push_back(text_entry(name, "x"));
    ASSERT_TRUE(open(write_package("up.pkg", package.build())));
    scratch_.write("up.txt", pkgwriter::bytes_of("outside"));
    scratch_.write("out/kept.txt", pkgwriter::bytes_of("mine"));
    scratch_.write("out/folder.txt/inside.txt", pkgwriter::bytes_of("inside"));
    prompts_.existing_answers = {{vondview::ExistingFileChoice::skip, true}};
    extract_to(scratch_ / "out");
    ASSERT_EQ(prompts_.asked_existing.size(), 1u);
    EXPECT_EQ(fs::path(prompts_.asked_existing.front()), scratch_ / "out" / "kept.txt");
    EXPECT_EQ(testing_support::read_file(scratch_ / "up.txt"), pkgwriter::bytes_of("outside"));
    EXPECT_EQ(testing_support::read_file(scratch_ / "out" / "kept.txt"), pkgwriter::bytes_of("mine"));
}

// Packages that do not open are told, once, naming the path; the package shown stays shown.
TEST_F(ViewerWindowTest, WhatIsNoPackageIsRefusedAndThePackageShownStays)
{
    ASSERT_TRUE(open(write_package("small.pkg", small_package())));
    scratch_.write("zero.pkg", {});
    fs::create_directories(scratch_ / "folder.pkg");
    const fs::path cases[] = {scratch_ / "zero.pkg", scratch_ / "folder.pkg", scratch_ / "missing.pkg",
                              scratch_.path() / L"\u6ca1\u6709.pkg"};
    for (const fs::path& path : cases) {
        SCOPED_TRACE(path.string());
        prompts_.told.clear();
        EXPECT_FALSE(open(path));
        ASSERT_EQ(prompts_.told.size(), 1u);
        EXPECT_TRUE(prompts_.told_errors.back());
        EXPECT_NE(prompts_.told.back().find(path.wstring()), std::wstring::npos)
            << vondview::utf8_from_wide(prompts_.told.back());
        EXPECT_NE(vondrel({"l", path.string()}).exit_status, 0);
        EXPECT_EQ(column(0), (std::vector<std::wstring>{L"maps", L"sounds", L"readme.txt"}));
    }
    // An empty package opens, lists nothing, extracts nothing and tests good, as x and t do.
    const fs::path empty = write_package("empty.pkg", pkgwriter::Package{}.build());
    ASSERT_TRUE(open(empty));
    EXPECT_EQ(rows(), 0);
    prompts_.told.clear();
    prompts_.told_errors.clear();
    extract_to(scratch_ / "out");
    EXPECT_FALSE(fs::exists(scratch_ / "out"));
    command(IDM_TEST);
    ASSERT_EQ(prompts_.told.size(), 2u);
    EXPECT_EQ(prompts_.told_errors[0], vondrel({"x", empty.string(), "-o", (scratch_ / "x").string()}).exit_status != 0)
        << vondview::utf8_from_wide(prompts_.told[0]);
    EXPECT_EQ(prompts_.told_errors[1], vondrel({"t", empty.string()}).exit_status != 0)
        << vondview::utf8_from_wide(prompts_.told[1]);
}

// Cancel at several moments of an extraction and of a test: what is left is whole files of the
// entries' names and nothing else (no temporary), and the cancel is told as such.
TEST_F(ViewerWindowTest, CancelAtAnyMomentLeavesOnlyWholeFiles)
{
    pkgwriter::Package package;
    constexpr int kFiles = 12;
    constexpr size_t kFileSize = 1u << 20;
    std::set<std::string> names;
    for (int index = 0; index < kFiles; ++index) {
        names.insert("file" + std::to_string(index) + ".bin");
        package.entries.push_back(pkgwriter::Entry{
            "file" + std::to_string(index) + ".bin",
            pkgwriter::blocks_for(pkgwriter::Bytes(kFileSize, static_cast<uint8_t>('a' + index)), 64u << 10, 1)});
    }
    ASSERT_TRUE(open(write_package("large.pkg", package.build())));
    auto cancel = [&] {
        SendMessageW(window_->progress(), WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED),
                     reinterpret_cast<LPARAM>(window_->cancel_button()));
    };
    int run = 0;
    for (const DWORD after : {0u, 1u, 5u, 20u, 60u, 150u}) {
        SCOPED_TRACE(after);
        const fs::path out = scratch_ / ("out" + std::to_string(++run));
        prompts_.told.clear();
        prompts_.output_folders.push_back(out.wstring());
        SendMessageW(window_->handle(), WM_COMMAND, IDM_EXTRACT, 0);
        for (const DWORD start = GetTickCount(); GetTickCount() - start < after && window_->busy();) {
            pump();
            Sleep(1);
        }
        if (window_->busy())
            cancel();
        wait_for_job();
        ASSERT_EQ(prompts_.told.size(), 1u);
        if (fs::exists(out))
            for (const fs::directory_entry& file : fs::recursive_directory_iterator(out)) {
                const std::string name = file.path().filename().string();
                ASSERT_EQ(names.count(name), 1u) << name;
                const int index = std::stoi(name.substr(4));
                EXPECT_EQ(testing_support::read_file(file.path()),
                          pkgwriter::Bytes(kFileSize, static_cast<uint8_t>('a' + index)))
                    << name;
            }

        prompts_.told.clear();
        SendMessageW(window_->handle(), WM_COMMAND, IDM_TEST, 0);
        for (const DWORD start = GetTickCount(); GetTickCount() - start < after && window_->busy();) {
            pump();
            Sleep(1);
        }
        const bool cancelled = window_->busy();
        if (cancelled)
            cancel();
        wait_for_job();
        ASSERT_EQ(prompts_.told.size(), 1u);
        EXPECT_FALSE(prompts_.told_errors.back()) << vondview::utf8_from_wide(prompts_.told.back());
    }
}

// Replace takes a file it can read. A folder and a file gone before the change is written are
// refused before anything is written; a file another program holds locked is passed over by the
// commit, as u passes it over. Each is told, naming the file, and the entry keeps its content.
TEST_F(ViewerChangeTest, ReplaceRefusesWhatCannotBeRead)
{
    scratch_.write("new/folder/inside.txt", pkgwriter::bytes_of("inside"));
    scratch_.write("new/locked.txt", pkgwriter::bytes_of("locked"));
    const fs::path locked = scratch_ / "new" / "locked.txt";
    HANDLE holder = CreateFileW(locked.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(holder, INVALID_HANDLE_VALUE);
    const struct {
        fs::path chosen;
        bool refused_before_writing;
    } cases[] = {
        {scratch_ / "new" / "folder", true},
        {scratch_ / "new" / "gone.txt", true},
        {locked, false},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.chosen.string());
        const pkgwriter::Bytes before = testing_support::read_file(by_window_);
        prompts_.told.clear();
        select({L"readme.txt"});
        prompts_.file_choices.push_back({each.chosen.wstring()});
        command(IDM_REPLACE);
        if (each.refused_before_writing) {
            EXPECT_EQ(testing_support::read_file(by_window_), before);
        }
        ASSERT_EQ(prompts_.told.size(), 1u);
        EXPECT_TRUE(prompts_.told_errors.back());
        EXPECT_NE(prompts_.told.back().find(each.chosen.filename().wstring()), std::wstring::npos)
            << vondview::utf8_from_wide(prompts_.told.back());
        std::unique_ptr<vondrel::api::Package> reread;
        ASSERT_TRUE(vondrel::api::Package::open(by_window_.string(), {}, reread).ok());
        std::vector<uint8_t> content;
        for (const vondrel::api::Entry& entry : reread->entries())
            if (entry.name == "readme.txt") {
                EXPECT_TRUE(reread->read(entry.number, content).ok());
            }
        EXPECT_EQ(content, pkgwriter::bytes_of("read me first\n"));
        EXPECT_EQ(cell(row_named(L"readme.txt"), 1), L"14");
    }
    CloseHandle(holder);
}

// Cancel at several moments of a change (files added, in a copy renamed over the package or in
// place): the package then reads as the old one or the new one, whole, and nothing but the
// package is left beside it.
TEST_F(ViewerChangeTest, CancelAtAnyMomentOfAChangeLeavesTheOldOrTheNewPackage)
{
    constexpr int kFiles = 6;
    constexpr size_t kFileSize = 3u << 20;
    uint32_t seed = 7;
    for (int index = 0; index < kFiles; ++index) {
        pkgwriter::Bytes content(kFileSize);
        for (uint8_t& byte : content) {  // poorly compressible, so that deflating takes a while
            seed = seed * 1103515245u + 12345u;
            byte = static_cast<uint8_t>(seed >> 24);
        }
        scratch_.write("new/big" + std::to_string(index) + ".bin", content);
    }
    const std::set<std::string> beside = {"by-window.pkg", "by-command-line.pkg", "new"};
    int kept_old = 0;  // the moments cancelled before the commit's end
    for (const bool in_place : {false, true}) {
        if (in_place)
            command(IDM_IN_PLACE);
        for (const DWORD after : {0u, 2u, 10u, 40u, 150u}) {
            SCOPED_TRACE(std::string(in_place ? "in place, " : "") + std::to_string(after) + " ms");
            const pkgwriter::Bytes before = testing_support::read_file(by_window_);
            prompts_.told.clear();
            const fs::path dropped = scratch_ / "new";
            {
                std::vector<fs::path> paths;
                for (int index = 0; index < kFiles; ++index)
                    paths.push_back(dropped / ("big" + std::to_string(index) + ".bin"));
                std::wstring list;
                for (const fs::path& path : paths)
                    list += path.wstring() + L'\0';
                list += L'\0';
                HGLOBAL memory = GlobalAlloc(GHND, sizeof(DROPFILES) + list.size() * sizeof(wchar_t));
                auto* drop = static_cast<DROPFILES*>(GlobalLock(memory));
                drop->pFiles = sizeof(DROPFILES);
                drop->fWide = TRUE;
                RECT area{};
                GetWindowRect(window_->list(), &area);
                POINT centre{(area.left + area.right) / 2, (area.top + area.bottom) / 2};
                ScreenToClient(window_->handle(), &centre);
                drop->pt = centre;
                std::copy(list.begin(), list.end(), reinterpret_cast<wchar_t*>(drop + 1));
                GlobalUnlock(memory);
                SendMessageW(window_->handle(), WM_DROPFILES, reinterpret_cast<WPARAM>(memory), 0);
            }
            for (const DWORD start = GetTickCount(); GetTickCount() - start < after && window_->busy();) {
                pump();
                Sleep(1);
            }
            if (window_->busy())
                SendMessageW(window_->progress(), WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED),
                             reinterpret_cast<LPARAM>(window_->cancel_button()));
            wait_for_job();
            std::unique_ptr<vondrel::api::Package> reread;
            ASSERT_TRUE(vondrel::api::Package::open(by_window_.string(), {}, reread).ok());
            EXPECT_TRUE(reread->faults().empty());
            const size_t entries = reread->entries().size();
            EXPECT_TRUE(entries == 5 || entries == 5 + kFiles) << entries;
            if (entries == 5) {
                EXPECT_EQ(testing_support::read_file(by_window_), before);
                ++kept_old;
            }
            std::vector<vondrel::api::Error> failures;
            vondrel::api::WorkSummary summary;
            EXPECT_TRUE(reread->test({}, failures, summary).ok());
            EXPECT_TRUE(failures.empty());
            reread.reset();
            for (const fs::directory_entry& file : fs::directory_iterator(scratch_.path()))
                EXPECT_EQ(beside.count(file.path().filename().string()), 1u) << file.path().filename().string();
            EXPECT_EQ(rows(), static_cast<int>(entries == 5 ? 3 : 3 + kFiles));
            // Back to the old package for the next moment.
            if (entries != 5) {
                select({L"big0.bin", L"big1.bin", L"big2.bin", L"big3.bin", L"big4.bin", L"big5.bin"});
                command(IDM_DELETE);
            }
        }
    }
    EXPECT_GT(kept_old, 0);
}

// The package is no file to put into itself: Replace with the package (by any spelling of its
// path) is refused and told, in a copy or in place, as Add leaves it out.
TEST_F(ViewerChangeTest, ReplaceWithThePackageItselfIsRefused)
{
    std::wstring upper = by_window_.wstring();
    std::transform(upper.begin(), upper.end(), upper.begin(), ::towupper);
    for (const bool in_place : {false, true}) {
        if (in_place)
            command(IDM_IN_PLACE);
        for (const std::wstring& spelling : {by_window_.wstring(), upper}) {
            SCOPED_TRACE(vondview::utf8_from_wide(spelling) + (in_place ? " in place" : ""));
            const pkgwriter::Bytes before = testing_support::read_file(by_window_);
            prompts_.told.clear();
            select({L"readme.txt"});
            prompts_.file_choices.push_back({spelling});
            command(IDM_REPLACE);
            EXPECT_EQ(testing_support::read_file(by_window_), before);
            ASSERT_EQ(prompts_.told.size(), 1u);
            EXPECT_TRUE(prompts_.told_errors.back());
        }
    }
}

// The package under another name (a hard link to it, a short name) in a folder that is added is
// the package all the same, and is left out.
TEST_F(ViewerChangeTest, ThePackageUnderAnotherNameIsNotAddedToItself)
{
    scratch_.write("holder/extra.txt", pkgwriter::bytes_of("extra"));
    ASSERT_TRUE(CreateHardLinkW((scratch_ / "holder" / "linked.pkg").c_str(), by_window_.c_str(), nullptr));
    drop_on_list({scratch_ / "holder"});
    std::unique_ptr<vondrel::api::Package> reread;
    ASSERT_TRUE(vondrel::api::Package::open(by_window_.string(), {}, reread).ok());
    bool extra = false;
    for (const vondrel::api::Entry& entry : reread->entries()) {
        EXPECT_EQ(entry.name.find("linked.pkg"), std::string::npos) << entry.name;
        extra = extra || entry.name == "holder\\extra.txt";
    }
    EXPECT_TRUE(extra);
}

// Deleting every entry leaves the empty package d leaves.
TEST_F(ViewerChangeTest, DeletingEveryEntryLeavesAnEmptyPackage)
{
    command(IDM_SELECT_ALL);
    command(IDM_DELETE);
    ASSERT_EQ(vondrel({"d", by_command_line_.string(), "readme.txt", "maps", "sounds"}).exit_status, 0);
    expect_same_packages();
    EXPECT_EQ(rows(), 0);
    EXPECT_EQ(window_->package_path(), by_window_.wstring());
}

}  // namespace
