// The setup window's load sequence and its two buttons, against doubles of the platform.
#include <gtest/gtest.h>

#include "fm_env.h"
#include "project_version.h"
#include "setup_doubles.h"

namespace vondset_test {
namespace {

// Checks the setup window's load and its two buttons against logging doubles of the platform, the
// registry and the version-file functions, all of which append to one shared CallLog. The logs
// show Form_Load checking that the unpacker is in the working directory, reading the tool's own
// folder, probing the version resource and then creating the registry service. The buttons later
// reach the registry only through that service. Most tests compare the whole log, so call order is
// part of what is checked. The label starts from this text, and a load that reads version
// information appends the version to it.
const std::wstring kDesignedLabel = L"检测到你的Vondrel.exe的版本为 ";

// Keeps the caption in a public field so tests can read what the window set. It starts at the
// designed text, so an untouched label compares equal to kDesignedLabel.
class LabelDouble : public LabelCaption {
public:
    std::wstring caption() const override { return text; }
    void set_caption(const std::wstring& new_text) override { text = new_text; }

    std::wstring text = kDesignedLabel;
};

class FormLoad : public ::testing::Test {
protected:
    FormLoad()
    {
        platform.files_in_working_directory.insert(L"Vondrel.exe");
        FixedInfo info;
        info.file_ms = project_version::kHighWord;
        info.file_ls = project_version::kLowWord;
        file.holds(info);
    }

    // The log of a load that finds the unpacker and its version information.
    CallLog full_load() const
    {
        // The expected buffer size is what the size call returned: 40 leading bytes, plus the
        // 52-byte block, plus 100 trailing bytes, gives 192 for a resource built by holds.
        return {L"file_exists Vondrel.exe",
                L"own_folder",
                L"GetFileVersionInfoSizeA Vondrel.exe",
                L"GetFileVersionInfoA Vondrel.exe into " + std::to_wstring(file.resource.size()) + L" bytes",
                L"VerQueryValueA \\",
                L"create_registry_service"};
    }

    // Declared before the doubles and the window because members are built in declaration order.
    // Each double keeps a reference to the log, and form needs platform, file and lbInfo to exist
    // first.
    CallLog log;
    RegistryDouble registry{log};
    PlatformDouble platform{log, registry};
    VersionFileDouble file{log};
    LabelDouble lbInfo;
    fmEnv form{platform, file, lbInfo};
};

TEST_F(FormLoad, UnpackerMissingShowsTheMessageAndEndsBeforeAnythingElse)
{
    // With no file in the working directory, the log stops at end_program. Neither the folder nor
    // the version probe is reached, and the label keeps its text.
    platform.files_in_working_directory.clear();
    form.Form_Load();
    EXPECT_EQ(log, CallLog({L"file_exists Vondrel.exe", L"message_box 请将程序放入Vondrel目录内运行!", L"end_program"}));
    EXPECT_EQ(lbInfo.text, kDesignedLabel);
}

TEST_F(FormLoad, ShowsTheVersionAndTakesThePathFromTheToolsFolder)
{
    form.Form_Load();
    EXPECT_EQ(log, full_load());
    EXPECT_EQ(lbInfo.text, kDesignedLabel + project_version::kWideText);
    EXPECT_EQ(form.strExePath(), L"C:\\Tools\\Vondrel.exe");
}

TEST_F(FormLoad, ToolsFolderGivesOneBackslashBeforeTheUnpackerName)
{
    const struct {
        std::wstring folder;
        std::wstring exe_path;
    } cases[] = {
        {L"C:\\", L"C:\\Vondrel.exe"},
        {L"D:\\Games\\Tools\\", L"D:\\Games\\Tools\\Vondrel.exe"},
        {L"\\\\server\\share\\Tools", L"\\\\server\\share\\Tools\\Vondrel.exe"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folder);
        platform.folder = c.folder;
        // A new window for each case, because the path is fixed by its load. The shared log grows
        // across cases, but only the path is checked.
        fmEnv fresh_form{platform, file, lbInfo};
        fresh_form.Form_Load();
        EXPECT_EQ(fresh_form.strExePath(), c.exe_path);
    }
}

TEST_F(FormLoad, UnpackerWithoutVersionInformationLeavesTheLabelAndGoesOn)
{
    // An empty resource makes the size call return 0, so no contents or root-block query follows.
    // The load shows its message and still builds the path and the registry service.
    file.resource.clear();
    form.Form_Load();
    EXPECT_EQ(log, CallLog({L"file_exists Vondrel.exe", L"own_folder", L"GetFileVersionInfoSizeA Vondrel.exe",
                            L"message_box 此文件没有版本信息!", L"create_registry_service"}));
    EXPECT_EQ(lbInfo.text, kDesignedLabel);
    EXPECT_EQ(form.strExePath(), L"C:\\Tools\\Vondrel.exe");
}

TEST_F(FormLoad, WorkingDirectorysCopyIsProbedWhileTheCommandPointsAtTheToolsFolder)
{
    // The tool lies elsewhere; the probe gets the bare name, which means the working directory's copy.
    platform.folder = L"D:\\Elsewhere\\Vondset";
    // High halves come first, so 0x00090008 then 0x00070006 read 9.8.7.6. The label shows the
    // working directory copy's version, while the command uses D:\Elsewhere\Vondset.
    FixedInfo working_copy;
    working_copy.file_ms = 0x00090008;
    working_copy.file_ls = 0x00070006;
    file.holds(working_copy);

    form.Form_Load();
    EXPECT_EQ(log, full_load());
    EXPECT_EQ(lbInfo.text, kDesignedLabel + L"9.8.7.6");

    log.clear();
    form.cmdReg_Click();
    // Four registry writes and the success message; the write at index 3 is the command key.
    ASSERT_EQ(log.size(), 5u);
    EXPECT_EQ(log[3], L"RegWrite HKCR\\PKGFile\\shell\\vondext\\command\\ = \"D:\\Elsewhere\\Vondset\\Vondrel.exe\" "
                      L"-d \"%1\" (REG_SZ)");
}

TEST_F(FormLoad, ButtonsRegisterAndUnregisterThroughTheServiceFromTheLoad)
{
    form.Form_Load();
    log.clear();
    form.cmdReg_Click();
    EXPECT_EQ(registry.keys.at(L"HKCR\\PKGFile\\shell\\vondext\\command\\"), L"\"C:\\Tools\\Vondrel.exe\" -d \"%1\"");
    EXPECT_EQ(log.back(), L"message_box 设置成功,您可以右击pkg文件选择解包了");

    form.cmdUnreg_Click();
    EXPECT_FALSE(registry.keys.contains(L"HKCR\\PKGFile\\shell\\vondext\\"));
    EXPECT_EQ(log.back(), L"message_box 清除Vondrel环境成功");
}

// A click without administrator rights, by button, rights and the user's answer to the prompt.
struct ClickCase {
    const char* label;
    bool elevated;
    bool copy_starts;
    void (fmEnv::*click)();
    CallLog log;  // of the click alone
};

void PrintTo(const ClickCase& c, std::ostream* out) { *out << c.label; }

class Click : public FormLoad, public ::testing::WithParamInterface<ClickCase> {};

TEST_P(Click, IsDoneHereOnlyWithAdministratorRights)
{
    const ClickCase& c = GetParam();
    platform.elevated = c.elevated;
    platform.elevated_copy_starts = c.copy_starts;
    form.Form_Load();
    EXPECT_EQ(form.needs_elevation(), !c.elevated) << "the shield on the buttons";
    log.clear();
    (form.*c.click)();
    EXPECT_EQ(log, c.log);
    if (!c.elevated) {
        EXPECT_TRUE(registry.keys.empty()) << "the elevated copy writes, not this process";
    }
}

// The elevated unregister case shows the delete error because the load registered nothing. The
// first RegDelete finds no command key, the double throws, and no second removal follows. When the
// elevated copy does not start, the click shows the same error as a failed write or delete.
INSTANTIATE_TEST_SUITE_P(
    Rights, Click,
    ::testing::Values(
        ClickCase{"RegisterElevatedWritesHere", true, false, &fmEnv::cmdReg_Click,
                  {L"RegWrite HKCR\\.pkg\\ = PKGFile (REG_SZ)", L"RegWrite HKCR\\PKGFile\\ = PKG 文件 (REG_SZ)",
                   L"RegWrite HKCR\\PKGFile\\shell\\vondext\\ = 用Vondrel解压 (REG_SZ)",
                   L"RegWrite HKCR\\PKGFile\\shell\\vondext\\command\\ = \"C:\\Tools\\Vondrel.exe\" -d \"%1\" (REG_SZ)",
                   L"message_box 设置成功,您可以右击pkg文件选择解包了"}},
        ClickCase{"UnregisterElevatedRemovesHere", true, false, &fmEnv::cmdUnreg_Click,
                  {L"RegDelete HKCR\\PKGFile\\shell\\vondext\\command\\",
                   L"message_box 删除注册表项时出错,请检查您是否有权限操作注册表!"}},
        ClickCase{"RegisterHandedToTheElevatedCopy", false, true, &fmEnv::cmdReg_Click, {L"run_elevated register"}},
        ClickCase{"UnregisterHandedToTheElevatedCopy", false, true, &fmEnv::cmdUnreg_Click,
                  {L"run_elevated unregister"}},
        ClickCase{"RegisterDeclinedShowsTheWriteError", false, false, &fmEnv::cmdReg_Click,
                  {L"run_elevated register", L"message_box 写入注册表时出错,请检查您是否有权限操作注册表!"}},
        ClickCase{"UnregisterDeclinedShowsTheDeleteError", false, false, &fmEnv::cmdUnreg_Click,
                  {L"run_elevated unregister", L"message_box 删除注册表项时出错,请检查您是否有权限操作注册表!"}}),
    [](const auto& case_info) { return std::string(case_info.param.label); });

}  // namespace
}  // namespace vondset_test
