// Splitting registry names into root, key path and value name.
#include <gtest/gtest.h>

#include "registry_name.h"

namespace vondset {
namespace {

// Checks split_registry_name. A name ending in a backslash names a key with an empty value name;
// otherwise the last level is the value name. The first level is kept as the root exactly as
// written.
TEST(RegistryName, TrailingBackslashNamesTheKeyItself)
{
    const struct {
        std::wstring name;
        std::wstring root, key_path, value_name;
    } cases[] = {
        {L"HKCR\\.pkg\\", L"HKCR", L".pkg", L""},
        {L"HKCR\\PKGFile\\shell\\vondext\\command\\", L"HKCR", L"PKGFile\\shell\\vondext\\command", L""},
        {L"HKEY_CLASSES_ROOT\\.pkg\\Content Type", L"HKEY_CLASSES_ROOT", L".pkg", L"Content Type"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<RegistryName> parts = split_registry_name(c.name);
        ASSERT_TRUE(parts);
        EXPECT_EQ(parts->root, c.root);
        EXPECT_EQ(parts->key_path, c.key_path);
        EXPECT_EQ(parts->value_name, c.value_name);
    }
}

TEST(RegistryName, NamesWithoutAKeyOrWithAnEmptyLevelAreRefused)
{
    // Refused: no key level after the root, a leading backslash, or an empty level from doubled
    // backslashes anywhere in the name.
    for (const wchar_t* name : {L"", L"HKCR", L"HKCR\\", L"HKCR\\value", L"\\.pkg\\", L"HKCR\\\\", L"HKCR\\\\.pkg\\",
                                L"HKCR\\PKGFile\\\\shell\\", L"HKCR\\.pkg\\\\"}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(split_registry_name(name));
    }
}

}  // namespace
}  // namespace vondset
