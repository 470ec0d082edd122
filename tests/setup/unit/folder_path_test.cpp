// Joining the tool's folder with a file name, and telling bare names from paths; with the window's twips.
#include <gtest/gtest.h>

#include "fm_env_layout.h"
#include "folder_path.h"

namespace vondset {
namespace {

TEST(FolderPath, JoinsWithExactlyOneBackslash)
{
    EXPECT_EQ(join_folder_and_name<wchar_t>(L"C:\\Tools", L"Vondrel.exe"), L"C:\\Tools\\Vondrel.exe");
    EXPECT_EQ(join_folder_and_name<wchar_t>(L"C:\\Tools\\", L"Vondrel.exe"), L"C:\\Tools\\Vondrel.exe");
    EXPECT_EQ(join_folder_and_name<wchar_t>(L"C:\\", L"Vondrel.exe"), L"C:\\Vondrel.exe");
    EXPECT_EQ(join_folder_and_name<char>("Z:\\work dir", "Vondrel.exe"), "Z:\\work dir\\Vondrel.exe");
}

TEST(FolderPath, BareNamesHaveNoFolderOrDrive)
{
    EXPECT_TRUE(is_bare_name<char>("Vondrel.exe"));
    EXPECT_TRUE(is_bare_name<char>("Vondrel"));
    EXPECT_FALSE(is_bare_name<char>("C:\\Tools\\Vondrel.exe"));
    EXPECT_FALSE(is_bare_name<char>(".\\Vondrel.exe"));
    EXPECT_FALSE(is_bare_name<char>("tools/Vondrel.exe"));
    EXPECT_FALSE(is_bare_name<char>("C:Vondrel.exe"));
    EXPECT_FALSE(is_bare_name<wchar_t>(L"\\\\server\\share\\Vondrel.exe"));
}

TEST(FormLayout, TwipsBecomePixelsForTheDisplaysResolution)
{
    // At 96 dots per inch a pixel is 15 twips.
    EXPECT_EQ(twips_to_pixels(kFormClientArea.width, 96), 299);
    EXPECT_EQ(twips_to_pixels(kFormClientArea.height, 96), 110);
    EXPECT_EQ(twips_to_pixels(kRegisterButtonArea.top, 96), 32);
    EXPECT_EQ(twips_to_pixels(kFormClientArea.width, 144), 449);  // 448.5 rounds up
    EXPECT_EQ(twips_to_pixels(kFormClientArea.height, 120), 138);  // 137.5
    EXPECT_EQ(twips_to_pixels(kInfoLabelArea.height, 192), 34);
}

}  // namespace
}  // namespace vondset
