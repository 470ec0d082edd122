// Vondrel.exe's version resource, read the way a Windows program reads it.
#include <windows.h>

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(VersionResource, FixedBlockCarriesTheReleaseNumbers)
{
    const char* program = VONDREL_PROGRAM;
    DWORD handle = 0;
    DWORD size = GetFileVersionInfoSizeA(program, &handle);
    ASSERT_GT(size, 0u);
    std::vector<char> resource(size);
    ASSERT_TRUE(GetFileVersionInfoA(program, 0, size, resource.data()));
    void* root = nullptr;
    UINT root_size = 0;
    ASSERT_TRUE(VerQueryValueA(resource.data(), "\\", &root, &root_size));
    ASSERT_EQ(root_size, 52u);
    VS_FIXEDFILEINFO fixed;
    RtlMoveMemory(&fixed, root, 52);

    EXPECT_EQ(fixed.dwSignature, 0xFEEF04BDu);
    EXPECT_EQ(fixed.dwFileVersionMS, 0x00010003u);
    EXPECT_EQ(fixed.dwFileVersionLS, 0x00000008u);
    EXPECT_EQ(fixed.dwProductVersionMS, 0x00010003u);
    EXPECT_EQ(fixed.dwProductVersionLS, 0x00000008u);
    EXPECT_EQ(fixed.dwFileFlags, 0u);
    EXPECT_EQ(fixed.dwFileOS, 0x40004u);
    EXPECT_EQ(fixed.dwFileType, 1u);
    EXPECT_EQ(fixed.dwFileSubtype, 0u);
}

TEST(VersionResource, StringsNameTheProgramAndItsVersion)
{
    const char* program = VONDREL_PROGRAM;
    DWORD handle = 0;
    DWORD size = GetFileVersionInfoSizeA(program, &handle);
    ASSERT_GT(size, 0u);
    std::vector<char> resource(size);
    ASSERT_TRUE(GetFileVersionInfoA(program, 0, size, resource.data()));
    for (auto [key, expected] : {std::pair{"FileVersion", "1.3.0.8"}, std::pair{"ProductVersion", "1.3.0.8"},
                                 std::pair{"OriginalFilename", "Vondrel.exe"}}) {
        std::string query = std::string("\\StringFileInfo\\040904b0\\") + key;
        void* value = nullptr;
        UINT length = 0;
        ASSERT_TRUE(VerQueryValueA(resource.data(), query.c_str(), &value, &length)) << key;
        EXPECT_STREQ(static_cast<const char*>(value), expected) << key;
    }
}

}  // namespace
