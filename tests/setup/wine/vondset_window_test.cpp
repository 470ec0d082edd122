// The real Vondset.exe under Wine: its window, its message boxes and what it leaves in the registry.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>

#include "built_programs.h"
#include "project_version.h"
#include "registry_view.h"
#include "vondset_process.h"

namespace vondset_wine {
namespace {

// The program's captions and messages; tests compare window and box texts with these exactly.
const std::wstring kCaption = L"Vondrel环境设置工具";
const std::wstring kLabel = L"检测到你的Vondrel.exe的版本为 ";
const wchar_t kRegisterCaption[] = L"注册Vondrel环境";
const wchar_t kUnregisterCaption[] = L"清除Vondrel环境";
const std::wstring kUnpackerMissing = L"请将程序放入Vondrel目录内运行!";
const std::wstring kNoVersionInformation = L"此文件没有版本信息!";
const std::wstring kRegisterSucceeded = L"设置成功,您可以右击pkg文件选择解包了";
const std::wstring kUnregisterSucceeded = L"清除Vondrel环境成功";
const std::wstring kUnregisterFailed = L"删除注册表项时出错,请检查您是否有权限操作注册表!";

// The programs under test, built beside this driver (Wine's drive Z: is the Linux root).
const fs::path kVondset = vondset_program();
const fs::path kUnpackerStub4567 = unpacker_stub_4567();    // file version 4.5.6.7
const fs::path kUnpackerStub65535 = unpacker_stub_65535();  // file version 65535.0.2.1

// The registry after register, with the unpacker at `exe_path`.
std::vector<std::wstring> registered_entries(const fs::path& exe_path)
{
    // The command value quotes the unpacker path and passes -d with the quoted file argument %1.
    std::vector<std::wstring> entries = {
        L"HKCR\\.pkg\\ = PKGFile",
        L"HKCR\\PKGFile\\ = PKG 文件",
        L"HKCR\\PKGFile\\shell\\",
        L"HKCR\\PKGFile\\shell\\vondext\\ = 用Vondrel解压",
        L"HKCR\\PKGFile\\shell\\vondext\\command\\ = \"" + exe_path.wstring() + L"\" -d \"%1\"",
    };
    // Sorted like `association_entries()`, so the two lists compare element by element.
    std::sort(entries.begin(), entries.end());
    return entries;
}

// The registry after register and unregister: the class mapping and description stay.
const std::vector<std::wstring> kEntriesAfterUnregister = {
    L"HKCR\\.pkg\\ = PKGFile",
    L"HKCR\\PKGFile\\ = PKG 文件",
    L"HKCR\\PKGFile\\shell\\",
};

// Each test starts with no .pkg association keys and with an empty scratch folder named after the
// test. It may hold one running tool in `vondset_`.
class VondsetWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Clearing first means keys left by an earlier run or test cannot make a test pass or
        // fail.
        remove_association_keys();
        const std::string test_name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        // The test name is widened byte by byte, which keeps the ASCII names that test macros
        // produce intact.
        root_ = fs::temp_directory_path() / (L"vondset-" + std::wstring(test_name.begin(), test_name.end()));
        // Leftovers from an aborted run are removed first, since copy_file without overwrite fails
        // when the target already exists.
        fs::remove_all(root_);
        fs::create_directories(root_);
    }

    void TearDown() override
    {
        // The tool is ended before its files are deleted and the keys cleared, so it no longer
        // holds the files and cannot write keys after the cleanup.
        vondset_.reset();
        remove_association_keys();
        std::error_code ignored;
        // The error_code overloads keep cleanup from throwing inside TearDown.
        fs::remove_all(root_, ignored);
        for (const fs::path& file : files_outside_)
            fs::remove(file, ignored);
    }

    // A new folder inside the test's scratch folder.
    fs::path folder(const std::wstring& name) const
    {
        const fs::path path = root_ / name;
        fs::create_directories(path);
        return path;
    }

    // A folder whose name has a space, holding the tool and, when given, an unpacker.
    fs::path tool_folder(const std::optional<fs::path>& unpacker) const
    {
        // The space in the folder name exercises quoting, both on the tool's command line and in
        // the registered command.
        const fs::path path = folder(L"Tool Folder");
        fs::copy_file(kVondset, path / L"Vondset.exe");
        if (unpacker)
            fs::copy_file(*unpacker, path / L"Vondrel.exe");
        return path;
    }

    // Checks that the next message box is one of the tool's (its title, OK only, no icon, modal
    // to `owner` when given), clicks OK and gives its text.
    static std::wstring answer_message_box(const VondsetProcess& vondset, HWND owner)
    {
        const std::optional<MessageBoxView> box = vondset.wait_for_message_box();
        if (!box) {
            ADD_FAILURE() << "no message box opened";
            // The empty text also makes the caller's comparison of the message fail.
            return L"";
        }
        EXPECT_EQ(box->title, L"Vondset");
        EXPECT_EQ(box->visible_buttons, 1);
        EXPECT_TRUE(box->has_ok_button);
        EXPECT_FALSE(box->shows_icon);
        if (owner != nullptr) {
            EXPECT_EQ(box->owner, owner);
            // A disabled owner shows the box is modal, so the main window cannot be clicked
            // meanwhile.
            EXPECT_FALSE(IsWindowEnabled(owner)) << "the window takes clicks while the box is open";
        }
        EXPECT_TRUE(vondset.dismiss(*box));
        return box->text;
    }

    static std::wstring click_and_answer(const VondsetProcess& vondset, HWND window, const wchar_t* button_caption)
    {
        // The button is found by class and caption, so a renamed button fails here rather than
        // clicking the wrong control.
        HWND button = find_control(window, L"Button", button_caption);
        if (button == nullptr) {
            ADD_FAILURE() << "no button with the caption";
            return L"";
        }
        click(button);
        // The box must be modal to the window whose button was clicked.
        return answer_message_box(vondset, window);
    }

    // Starts `program` in `working_directory` and waits for its window; nullptr if none shows.
    HWND open_window(const fs::path& program, const fs::path& working_directory)
    {
        // emplace destroys any earlier process first, and its destructor closes that process.
        vondset_.emplace(program, working_directory);
        return vondset_->wait_for_window(kCaption);
    }

    fs::path root_;
    std::vector<fs::path> files_outside_;  // of the scratch folder, removed after the test too
    std::optional<VondsetProcess> vondset_;
};

// The window's client area and its controls' rectangles, in pixels: left, top, right, bottom.
struct Layout {
    // Each rectangle is in the window's client coordinates.
    RECT client, label, register_button, unregister_button;
};

Layout layout_of(HWND window)
{
    Layout layout{};
    GetClientRect(window, &layout.client);
    layout.label = rect_in_parent(find_control(window, L"Static", nullptr));
    layout.register_button = rect_in_parent(find_control(window, L"Button", kRegisterCaption));
    layout.unregister_button = rect_in_parent(find_control(window, L"Button", kUnregisterCaption));
    return layout;
}

void expect_rect(const RECT& actual, const RECT& expected, const char* what)
{
    // Comparing as vectors prints all four numbers when a rectangle differs.
    EXPECT_EQ(std::vector<LONG>({actual.left, actual.top, actual.right, actual.bottom}),
              std::vector<LONG>({expected.left, expected.top, expected.right, expected.bottom}))
        << what;
}

void expect_layout(HWND window, const Layout& expected)
{
    const Layout actual = layout_of(window);
    expect_rect(actual.client, expected.client, "client area");
    expect_rect(actual.label, expected.label, "label");
    expect_rect(actual.register_button, expected.register_button, "register button");
    expect_rect(actual.unregister_button, expected.unregister_button, "unregister button");
}

TEST_F(VondsetWindow, ShowsTheDesignedWindowWithTheVersionOfTheUnpacker)
{
    const fs::path tool = tool_folder(kUnpackerStub4567);
    HWND window = open_window(tool / L"Vondset.exe", tool);
    ASSERT_NE(window, nullptr);

    EXPECT_EQ(window_text(find_control(window, L"Static", nullptr)), kLabel + L"4.5.6.7");
    EXPECT_FALSE(vondset_->open_message_box().has_value());
    // At 96 dots per inch a pixel is 15 twips.
    HDC screen = GetDC(nullptr);
    // The expected pixels below assume 96 dots per inch, so a different display stops the test
    // here.
    ASSERT_EQ(GetDeviceCaps(screen, LOGPIXELSY), 96);
    ReleaseDC(nullptr, screen);
    // Client area 299 by 110; the label and both buttons are given as left, top, right, bottom.
    expect_layout(window, {{0, 0, 299, 110}, {16, 8, 281, 25}, {24, 32, 273, 65}, {24, 64, 273, 97}});
}

// Sets the display resolution that programs started afterwards see, and restores it.
class DisplayResolution {
public:
    explicit DisplayResolution(DWORD dots_per_inch)
    {
        // Only programs started after this read the new value; the destructor deletes it so later
        // tests return to the default.
        RegSetKeyValueW(HKEY_CURRENT_USER, L"Control Panel\\Desktop", L"LogPixels", REG_DWORD, &dots_per_inch,
                        sizeof dots_per_inch);
    }
    ~DisplayResolution() { RegDeleteKeyValueW(HKEY_CURRENT_USER, L"Control Panel\\Desktop", L"LogPixels"); }
    DisplayResolution(const DisplayResolution&) = delete;
    DisplayResolution& operator=(const DisplayResolution&) = delete;
};

TEST_F(VondsetWindow, LayoutFollowsTheDisplaysResolution)
{
    const fs::path tool = tool_folder(kUnpackerStub4567);
    // Declared before `open_window`, so the tool starts with 144 dots per inch and the setting
    // lasts until the test ends.
    const DisplayResolution larger(144);
    HWND window = open_window(tool / L"Vondset.exe", tool);
    ASSERT_NE(window, nullptr);
    // At 144 dots per inch a pixel is 10 twips; halves round up.
    expect_layout(window, {{0, 0, 449, 165}, {24, 12, 422, 38}, {36, 48, 410, 98}, {36, 96, 410, 146}});
}

TEST_F(VondsetWindow, RegisterWritesTheFourValuesAndNothingElse)
{
    const fs::path tool = tool_folder(kUnpackerStub4567);
    HWND window = open_window(tool / L"Vondset.exe", tool);
    ASSERT_NE(window, nullptr);

    EXPECT_EQ(click_and_answer(*vondset_, window, kRegisterCaption), kRegisterSucceeded);
    EXPECT_EQ(association_entries(), registered_entries(tool / L"Vondrel.exe"));
    // After the success box is dismissed, the main window is still open.
    EXPECT_TRUE(vondset_->shows_window(kCaption));
}

TEST_F(VondsetWindow, UnregisterRemovesOnlyTheVerbAndBothWorkASecondTime)
{
    const fs::path tool = tool_folder(kUnpackerStub4567);
    HWND window = open_window(tool / L"Vondset.exe", tool);
    ASSERT_NE(window, nullptr);

    // Two rounds show that register rewrites what unregister removed, and that unregister can run
    // again after a new register.
    for (int round = 1; round <= 2; ++round) {
        SCOPED_TRACE(round);
        EXPECT_EQ(click_and_answer(*vondset_, window, kRegisterCaption), kRegisterSucceeded);
        EXPECT_EQ(association_entries(), registered_entries(tool / L"Vondrel.exe"));
        EXPECT_EQ(click_and_answer(*vondset_, window, kUnregisterCaption), kUnregisterSucceeded);
        EXPECT_EQ(association_entries(), kEntriesAfterUnregister);
    }
}

TEST_F(VondsetWindow, UnregisterWithNothingRegisteredReportsTheErrorAndTheWindowStaysUsable)
{
    const fs::path tool = tool_folder(kUnpackerStub4567);
    HWND window = open_window(tool / L"Vondset.exe", tool);
    ASSERT_NE(window, nullptr);

    EXPECT_EQ(click_and_answer(*vondset_, window, kUnregisterCaption), kUnregisterFailed);
    // A failed unregister creates no keys either.
    EXPECT_EQ(association_entries(), std::vector<std::wstring>{});
    EXPECT_EQ(click_and_answer(*vondset_, window, kRegisterCaption), kRegisterSucceeded);
    EXPECT_EQ(association_entries(), registered_entries(tool / L"Vondrel.exe"));
}

TEST_F(VondsetWindow, UnpackerMissingFromTheWorkingDirectoryEndsTheProgramBeforeItsWindowShows)
{
    // The unpacker lies next to the tool every time; only the working directory counts.
    const fs::path tool = tool_folder(kUnpackerStub4567);
    // Each case gets its own working directory; the tool folder always holds an unpacker, so only
    // the working directory differs.
    const struct {
        const wchar_t* situation;
        DWORD attributes;  // of a file named Vondrel.exe in the working directory, 0 for none
        bool as_folder;
    } cases[] = {
        {L"nothing", 0, false},
        {L"a folder", 0, true},
        {L"a hidden file", FILE_ATTRIBUTE_HIDDEN, false},
        {L"a system file", FILE_ATTRIBUTE_SYSTEM, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.situation);
        const fs::path work = folder(std::wstring(L"work with ") + c.situation);
        const fs::path unpacker = work / L"Vondrel.exe";
        // A folder carrying the unpacker's name has to count as missing.
        if (c.as_folder)
            fs::create_directory(unpacker);
        if (c.attributes != 0) {
            // The hidden and system files are real unpackers with version information, so only
            // their attributes make them count as missing.
            fs::copy_file(kUnpackerStub65535, unpacker);
            SetFileAttributesW(unpacker.c_str(), c.attributes);
        }

        // Scoped to one iteration; its destructor ends the process if it has not exited.
        VondsetProcess vondset(tool / L"Vondset.exe", work);
        const std::optional<MessageBoxView> box = vondset.wait_for_message_box();
        ASSERT_TRUE(box.has_value());
        EXPECT_EQ(box->text, kUnpackerMissing);
        EXPECT_EQ(box->title, L"Vondset");
        EXPECT_FALSE(vondset.shows_window(kCaption));
        EXPECT_TRUE(vondset.dismiss(*box));
        // The program must end after the box, without ever showing its window.
        EXPECT_TRUE(vondset.wait_for_exit());
        // The attributes are set back to normal before the folder is removed in TearDown.
        SetFileAttributesW(unpacker.c_str(), FILE_ATTRIBUTE_NORMAL);
    }
}

TEST_F(VondsetWindow, WorkingDirectorysCopyIsShownWhileTheCommandPointsAtTheToolsFolder)
{
    const fs::path tool = tool_folder(kUnpackerStub4567);
    const fs::path work = folder(L"work");
    // The working directory's copy has a different version than the tool folder's, so the label
    // shows which file was read.
    fs::copy_file(kUnpackerStub65535, work / L"Vondrel.exe");
    HWND window = open_window(tool / L"Vondset.exe", work);
    ASSERT_NE(window, nullptr);

    EXPECT_EQ(window_text(find_control(window, L"Static", nullptr)), kLabel + L"65535.0.2.1");
    EXPECT_EQ(click_and_answer(*vondset_, window, kRegisterCaption), kRegisterSucceeded);
    // The registered command still names the unpacker in the tool's folder.
    EXPECT_EQ(association_entries(), registered_entries(tool / L"Vondrel.exe"));
}

TEST_F(VondsetWindow, UnpackerWithoutVersionInformationIsReportedAndTheWindowOpensWithTheDesignedLabel)
{
    const fs::path tool = tool_folder(std::nullopt);
    // A text file with the unpacker's name has no version resource.
    std::ofstream(tool / L"Vondrel.exe") << "not a program\n";
    VondsetProcess vondset(tool / L"Vondset.exe", tool);

    const std::optional<MessageBoxView> box = vondset.wait_for_message_box();
    ASSERT_TRUE(box.has_value());
    EXPECT_EQ(box->text, kNoVersionInformation);
    EXPECT_FALSE(vondset.shows_window(kCaption)) << "the load sequence runs before the window shows";
    EXPECT_TRUE(vondset.dismiss(*box));

    // After the box, the window opens anyway, with the label missing its version.
    HWND window = vondset.wait_for_window(kCaption);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window_text(find_control(window, L"Static", nullptr)), kLabel);
}

TEST_F(VondsetWindow, ToolAtADriveRootPutsOneBackslashBeforeTheUnpackerName)
{
    // A tool at a drive root must yield C:\Vondrel.exe, not a doubled backslash.
    const fs::path tool_at_root = L"C:\\Vondset.exe";
    // Overwriting allows for a copy left by an aborted run; `files_outside_` lets TearDown delete
    // it.
    fs::copy_file(kVondset, tool_at_root, fs::copy_options::overwrite_existing);
    files_outside_.push_back(tool_at_root);
    const fs::path work = folder(L"work");
    // The unpacker sits only in the working directory, yet the registered path points next to the
    // tool.
    fs::copy_file(kUnpackerStub4567, work / L"Vondrel.exe");

    HWND window = open_window(tool_at_root, work);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(click_and_answer(*vondset_, window, kRegisterCaption), kRegisterSucceeded);
    EXPECT_EQ(association_entries(), registered_entries(L"C:\\Vondrel.exe"));
}

// Wine runs every program with administrator rights, so the window never hands a click on; the
// copy it would start elevated is run here as the window would start it.
TEST_F(VondsetWindow, ElevatedCopyDoesItsOneOperationWithItsBoxOwnedByTheWindow)
{
    const fs::path tool = tool_folder(kUnpackerStub4567);
    HWND window = open_window(tool / L"Vondset.exe", tool);
    ASSERT_NE(window, nullptr);
    // The window handle goes in as a decimal number after the parameter; the parameter's trailing
    // space separates the two.
    const std::wstring owner = std::to_wstring(reinterpret_cast<uintptr_t>(window));
    // The system picks an elevated program's working directory: the copy does not look there.
    const fs::path elsewhere = folder(L"elsewhere");

    // The third step unregisters with nothing left to remove: the failure message, exit status 1,
    // and keys unchanged.
    const struct {
        const wchar_t* parameters;
        std::wstring message;
        DWORD status;
        std::vector<std::wstring> entries;
    } steps[] = {
        {L"/register ", kRegisterSucceeded, 0, registered_entries(tool / L"Vondrel.exe")},
        {L"/unregister ", kUnregisterSucceeded, 0, kEntriesAfterUnregister},
        {L"/unregister ", kUnregisterFailed, 1, kEntriesAfterUnregister},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.parameters);
        // Each copy is scoped to its step, so its destructor ends it if it is still running.
        VondsetProcess copy(tool / L"Vondset.exe", elsewhere, step.parameters + owner);
        EXPECT_EQ(answer_message_box(copy, window), step.message);
        ASSERT_TRUE(copy.wait_for_exit());
        EXPECT_EQ(copy.exit_status(), step.status);
        EXPECT_EQ(association_entries(), step.entries);
        // The owner is enabled again once the copy's box has closed.
        EXPECT_TRUE(IsWindowEnabled(window)) << "the window takes clicks again";
    }
}

// The version functions take code-page text; an emoji is in no code page, so the working
// directory reaches them by its short path.
TEST_F(VondsetWindow, WorkingDirectoryOutsideTheCodePageStillShowsTheVersion)
{
    // The folder name mixes a CJK letter, a space and an emoji outside the Basic Multilingual
    // Plane.
    const fs::path work = folder(L"\u5305 \U0001F4E6 Paket");
    fs::copy_file(kVondset, work / L"Vondset.exe");
    fs::copy_file(kUnpackerStub4567, work / L"Vondrel.exe");
    VondsetProcess vondset(work / L"Vondset.exe", work);
    HWND window = vondset.wait_for_window(kCaption);
    ASSERT_NE(window, nullptr) << "a message box instead: the probe found no version information";
    EXPECT_EQ(window_text(find_control(window, L"Static", nullptr)), kLabel + L"4.5.6.7");
}

#ifdef VONDSET_TESTS_WITH_UNPACKER
TEST_F(VondsetWindow, RealUnpackerShowsItsVersion)
{
    // The label must show the project's own version, read from the real unpacker.
    const fs::path tool = tool_folder(fs::path(unpacker_program()));
    HWND window = open_window(tool / L"Vondset.exe", tool);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window_text(find_control(window, L"Static", nullptr)), kLabel + project_version::kWideText);
}
#endif

// A string of the program's own version resource, in its Simplified Chinese block.
std::wstring version_string(std::vector<uint8_t>& resource, const wchar_t* name)
{
    void* value = nullptr;
    UINT length = 0;
    const std::wstring path = std::wstring(L"\\StringFileInfo\\080404b0\\") + name;
    if (!VerQueryValueW(resource.data(), path.c_str(), &value, &length) || length == 0)
        return L"(missing)";
    // The returned length counts the terminating zero, which is dropped here.
    return std::wstring(static_cast<const wchar_t*>(value), length - 1);
}

TEST(VondsetProgram, CarriesVersion1006InSimplifiedChineseAndAnIcon)
{
    DWORD unused = 0;
    std::vector<uint8_t> resource(GetFileVersionInfoSizeW(kVondset.c_str(), &unused));
    ASSERT_FALSE(resource.empty());
    ASSERT_TRUE(GetFileVersionInfoW(kVondset.c_str(), 0, static_cast<DWORD>(resource.size()), resource.data()));

    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValueW(resource.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
    EXPECT_EQ(fixed->dwFileVersionMS, 0x00010000u);
    EXPECT_EQ(fixed->dwFileVersionLS, 0x00000006u);
    EXPECT_EQ(fixed->dwProductVersionMS, 0x00010000u);
    EXPECT_EQ(fixed->dwProductVersionLS, 0x00000006u);
    EXPECT_EQ(version_string(resource, L"FileVersion"), L"1.00.0006");
    EXPECT_EQ(version_string(resource, L"ProductVersion"), L"1.00.0006");
    EXPECT_EQ(version_string(resource, L"FileDescription"), L"Vondrel环境设置工具");

    WORD* translation = nullptr;
    ASSERT_TRUE(VerQueryValueW(resource.data(), L"\\VarFileInfo\\Translation", reinterpret_cast<void**>(&translation),
                               &length));
    // At least 4 bytes means one language and code page pair; the first word is the language.
    ASSERT_GE(length, 4u);
    // 2052 is MAKELANGID(LANG_CHINESE, SUBLANG_CHINESE_SIMPLIFIED).
    EXPECT_EQ(translation[0], 2052);

    // Loaded as a data file, so the resources can be read without running any of the program's
    // code.
    HMODULE program = LoadLibraryExW(kVondset.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    ASSERT_NE(program, nullptr);
    const WORD simplified_chinese = MAKELANGID(LANG_CHINESE, SUBLANG_CHINESE_SIMPLIFIED);
    EXPECT_NE(FindResourceExW(program, RT_VERSION, MAKEINTRESOURCEW(1), simplified_chinese), nullptr);
    EXPECT_NE(FindResourceExW(program, RT_GROUP_ICON, MAKEINTRESOURCEW(1), simplified_chinese), nullptr);
    // Started with the rights of whoever starts it: no prompt before the window opens.
    HRSRC manifest = FindResourceW(program, MAKEINTRESOURCEW(1), RT_MANIFEST);
    ASSERT_NE(manifest, nullptr);
    const char* manifest_text = static_cast<const char*>(LockResource(LoadResource(program, manifest)));
    // The manifest resource is not zero-terminated, so its size bounds the string.
    const std::string manifest_bytes(manifest_text, SizeofResource(program, manifest));
    EXPECT_NE(manifest_bytes.find("<requestedExecutionLevel level=\"asInvoker\""), std::string::npos);
    FreeLibrary(program);
}

}  // namespace
}  // namespace vondset_wine
