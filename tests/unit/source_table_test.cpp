// The compact list of a new package's files: names come back as they were added, whatever
// blocks of text they were put in, the order and removals keep each file's names together, and
// the paths made from the names lead to the files that were gathered.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "scratch_folder.h"
#include "write/source_list.h"
#include "write/source_table.h"

namespace vondrel {
namespace {

using testing_support::ScratchFolder;

std::vector<std::pair<std::string, std::string>> names_of(const SourceTable& table)
{
    std::vector<std::pair<std::string, std::string>> names;
    for (size_t i = 0; i < table.size(); ++i)
        names.emplace_back(table.listed(i), table.stored(i));
    return names;
}

TEST(SourceTable, NamesComeBackAsAddedWithTheStoredOneApartOnlyWhereItDiffers)
{
    SourceTable table;
    ASSERT_TRUE(table.add("maps\\town.txt", "maps\\town.txt", 5000000000));
    ASSERT_TRUE(table.add("\xe5\x9c\xb0.txt", "\xb5\xd8.txt", 7));  // a name the code page changes
    ASSERT_TRUE(table.add("a", "a"));
    EXPECT_EQ(table.listed_bytes(), 5000000007u) << "the sizes the files were listed with, added up";
    EXPECT_EQ(names_of(table), (std::vector<std::pair<std::string, std::string>>{
                                   {"maps\\town.txt", "maps\\town.txt"}, {"\xe5\x9c\xb0.txt", "\xb5\xd8.txt"}, {"a", "a"}}));
}

struct RefusedName {
    const char* label;
    std::string listed;
    std::string stored;
};

TEST(SourceTable, NamesThatCannotBeHeldAreRefusedAndTheLongestAreKept)
{
    const std::string longest(SourceTable::kMaxNameLength, 'n');
    const std::string too_long(SourceTable::kMaxNameLength + 1, 'n');
    const RefusedName refused[] = {
        {"empty listed name", "", "a"},
        {"empty stored name", "a", ""},
        {"listed name too long", too_long, "a"},
        {"stored name too long", "a", too_long},
    };
    SourceTable table;
    for (const RefusedName& c : refused) {
        EXPECT_FALSE(table.add(c.listed, c.stored)) << c.label;
        EXPECT_EQ(table.size(), 0u) << c.label;
    }
    // The longest after two bytes, so that it starts a block of text; then a byte that ends that
    // block, and the longest again in the next.
    ASSERT_TRUE(table.add("ab", "ab"));
    ASSERT_TRUE(table.add(longest, "b"));
    ASSERT_TRUE(table.add("b", longest));
    ASSERT_EQ(table.size(), 3u);
    EXPECT_EQ(table.listed(0), "ab");
    EXPECT_EQ(table.listed(1), longest);
    EXPECT_EQ(table.stored(1), "b");
    EXPECT_EQ(table.listed(2), "b");
    EXPECT_EQ(table.stored(2), longest);
}

TEST(SourceTable, ManyNamesAcrossBlocksOfTextComeBackIntact)
{
    // Names of 1 to 400 bytes, about 1 MiB in all: many blocks of text, names ending near
    // each block's end.
    SourceTable table;
    std::vector<std::pair<std::string, std::string>> added;
    for (size_t i = 0; i < 5000; ++i) {
        std::string listed = std::to_string(i) + std::string(i * 7919 % 400, static_cast<char>('a' + i % 26));
        std::string stored = i % 3 == 0 ? listed + "\\stored" : listed;
        ASSERT_TRUE(table.add(listed, stored)) << i;
        added.emplace_back(listed, stored);
    }
    EXPECT_TRUE(names_of(table) == added);
}

TEST(SourceTable, SortingAndRemovingKeepEachFilesNamesTogether)
{
    SourceTable table;
    // Listed names tell the files apart; stored names give the order, byte by byte (a byte
    // above 0x7F after every ASCII one, capitals before small letters).
    for (const auto& [listed, stored] : std::vector<std::pair<std::string, std::string>>{
             {"one", "b.txt"}, {"two", "\xff.txt"}, {"three", "B.txt"}, {"four", "a\\b.txt"}, {"five", "a.txt"}})
        ASSERT_TRUE(table.add(listed, stored));
    table.sort_by_stored_name();
    EXPECT_EQ(names_of(table), (std::vector<std::pair<std::string, std::string>>{{"three", "B.txt"},
                                                                                {"five", "a.txt"},
                                                                                {"four", "a\\b.txt"},
                                                                                {"one", "b.txt"},
                                                                                {"two", "\xff.txt"}}));
    table.remove({true, false, true, false, false});
    EXPECT_EQ(names_of(table), (std::vector<std::pair<std::string, std::string>>{
                                   {"five", "a.txt"}, {"one", "b.txt"}, {"two", "\xff.txt"}}));
}

TEST(SourceTable, PathsLeadToTheFilesGathered)
{
    ScratchFolder folder;
    const std::vector<std::string> files{"top.txt", "maps/town/layout.txt", "maps/a.txt", "sounds/deep/er/x.raw"};
    for (const std::string& file : files)
        folder.write("tree/" + file, pkgwriter::Bytes(file.begin(), file.end()));
    // The folder as given, and with a separator at its end.
    for (const std::string& root : {(folder / "tree").string(), (folder / "tree").string() + "/"}) {
        GatherSettings settings;
        settings.output_folder = "out";
        SourceTable sources;
        std::vector<SourceFault> faults;
        std::string why;
        ASSERT_TRUE(gather_sources(root, settings, sources, faults, why)) << why;
        EXPECT_TRUE(faults.empty());
        ASSERT_EQ(sources.size(), files.size()) << root;
        for (size_t i = 0; i < sources.size(); ++i) {
            // Each file holds its own name below the folder, with slashes where the package
            // has backslashes.
            std::string expected(sources.listed(i));
            for (char& c : expected)
                if (c == '\\')
                    c = '/';
            EXPECT_EQ(testing_support::read_file(sources.path(i)), pkgwriter::Bytes(expected.begin(), expected.end()))
                << sources.path(i);
        }
    }
}

}  // namespace
}  // namespace vondrel
