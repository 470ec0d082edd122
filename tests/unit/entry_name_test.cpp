// Entry names: which are refused, and the levels an accepted name is split into.
#include <gtest/gtest.h>

#include "names/entry_name.h"

namespace vondrel {
namespace {

// Each case pairs a stored name with either the levels it must split into or the exact problem
// text it must be refused with, never both.
struct NameCase {
    std::string name;
    std::vector<std::string> levels;  // empty when refused
    const char* problem;              // nullptr when accepted
};

TEST(EntryName, SplitsOrRefuses)
{
    // Both separators may mix, doubled separators and "." levels drop out, and only a level that
    // is exactly ".." is refused, so "..a" stays a name.
    const NameCase cases[] = {
        {"a.dat", {"a.dat"}, nullptr},
        {"maps\\town\\a.dat", {"maps", "town", "a.dat"}, nullptr},
        {"maps/town\\a.dat", {"maps", "town", "a.dat"}, nullptr},
        {"maps\\\\a.dat", {"maps", "a.dat"}, nullptr},
        {".\\a.dat", {"a.dat"}, nullptr},
        {"a\\.\\b", {"a", "b"}, nullptr},
        {"..a\\..b", {"..a", "..b"}, nullptr},
        {"", {}, "the name is empty"},
        {"\\a", {}, "the name is absolute"},
        {"/a", {}, "the name is absolute"},
        {"C:a", {}, "the name starts with a drive"},
        {"z:\\a", {}, "the name starts with a drive"},
        {"..", {}, "the name climbs out of the output folder"},
        {"a\\..", {}, "the name climbs out of the output folder"},
        {"a\\..\\b", {}, "the name climbs out of the output folder"},
        {"a/../b", {}, "the name climbs out of the output folder"},
        {"a\\", {}, "the name does not end in a file name"},
        {"a/", {}, "the name does not end in a file name"},
        {"a\\.", {}, "the name does not end in a file name"},
    };
    for (const NameCase& c : cases) {
        EntryPath path;
        const char* problem = check_entry_name("pack01", c.name, path);
        if (c.problem == nullptr) {
            // ASSERT ends the test at the first name wrongly refused, printing the problem given.
            ASSERT_EQ(problem, nullptr) << c.name << ": " << problem;
            std::vector<std::string> levels;
            for (size_t i = 0; i < path.level_count; ++i)
                levels.emplace_back(path.levels[i]);
            EXPECT_EQ(levels, c.levels) << c.name;
        } else {
            ASSERT_NE(problem, nullptr) << c.name;
            EXPECT_STREQ(problem, c.problem) << c.name;
        }
    }
}

// The limit counts folder, separator and name: 6 + 1 + 248 = 255 passes, while 249 makes 256 and
// is refused.
TEST(EntryName, OutputPathLimitCountsFolderSeparatorAndName)
{
    EntryPath path;
    std::string folder = "pack01";                          // 6 characters, then the separator
    EXPECT_EQ(check_entry_name(folder, std::string(248, 'n'), path), nullptr);
    EXPECT_STREQ(check_entry_name(folder, std::string(249, 'n'), path),
                 "the output path is longer than 255 characters");
}

TEST(EntryName, DeepestNameFitsTheLevelRoom)
{
    std::string name;
    // The loop stops at 252 characters of "a\" pairs, so with "f" the name is 253 and "p" plus a
    // separator brings the path to exactly 255.
    while (name.size() + 2 <= 255 - 2)
        name += "a\\";
    name += "f";
    EntryPath path;
    ASSERT_EQ(check_entry_name("p", name, path), nullptr);
    // Each "a\" pair is one level and "f" one more: 252 / 2 + 1 = 127.
    EXPECT_EQ(path.level_count, name.size() / 2 + 1);
    // The level room must hold the deepest name the length limit still lets through.
    EXPECT_LE(path.level_count, kMaxNameLevels);
}

}  // namespace
}  // namespace vondrel
