// Vondrel.exe's version resource, read the way a Windows program reads it.
#include <windows.h>

#include <gtest/gtest.h>

#include <vector>

#include "built_files.h"
#include "project_version.h"

namespace {

// The whole version resource of the unpacker; empty when it has none.
std::vector<char> read_version_resource()
{
    // GetFileVersionInfoSizeA gives the resource's size, or 0 when the file has none or cannot be
    // read; handle is only an output the call fills in.
    DWORD handle = 0;
    DWORD size = GetFileVersionInfoSizeA(testing_support::built_program(), &handle);
    std::vector<char> resource(size);
    // The size is checked first so GetFileVersionInfoA is never handed an empty buffer; a failed
    // read also ends as an empty vector, which the tests take as no resource.
    if (size == 0 || !GetFileVersionInfoA(testing_support::built_program(), 0, size, resource.data()))
        resource.clear();
    return resource;
}

TEST(VersionResource, FixedBlockCarriesTheReleaseNumbers)
{
    std::vector<char> resource = read_version_resource();
    ASSERT_FALSE(resource.empty());
    void* root = nullptr;
    UINT root_size = 0;
    ASSERT_TRUE(VerQueryValueA(resource.data(), "\\", &root, &root_size));
    // The root block must be exactly the fixed-info struct, thirteen 32-bit fields, before it is
    // copied out.
    ASSERT_EQ(root_size, 52u);
    VS_FIXEDFILEINFO fixed;
    // Copying into a local struct means no cast of the returned pointer is needed to read the
    // fields.
    RtlMoveMemory(&fixed, root, 52);

    EXPECT_EQ(fixed.dwSignature, 0xFEEF04BDu);
    // File and product version must both carry the project's two version words.
    EXPECT_EQ(fixed.dwFileVersionMS, project_version::kHighWord);
    EXPECT_EQ(fixed.dwFileVersionLS, project_version::kLowWord);
    EXPECT_EQ(fixed.dwProductVersionMS, project_version::kHighWord);
    EXPECT_EQ(fixed.dwProductVersionLS, project_version::kLowWord);
    EXPECT_EQ(fixed.dwFileFlags, 0u);
    EXPECT_EQ(fixed.dwFileOS, 0x40004u);
    EXPECT_EQ(fixed.dwFileType, 1u);
    EXPECT_EQ(fixed.dwFileSubtype, 0u);
}

TEST(VersionResource, StringsNameTheProgramAndItsVersion)
{
    std::vector<char> resource = read_version_resource();
    ASSERT_FALSE(resource.empty());
    for (auto [key, expected] : {std::pair{"FileVersion", project_version::kText}, std::pair{"ProductVersion", project_version::kText},
                                 std::pair{"OriginalFilename", "Vondrel.exe"}}) {
        // Every string is looked up under one fixed language block, so a resource whose strings
        // sit under another block fails the query.
        std::string query = std::string("\\StringFileInfo\\040904b0\\") + key;
        void* value = nullptr;
        UINT length = 0;
        ASSERT_TRUE(VerQueryValueA(resource.data(), query.c_str(), &value, &length)) << key;
        EXPECT_STREQ(static_cast<const char*>(value), expected) << key;
    }
}

}  // namespace
