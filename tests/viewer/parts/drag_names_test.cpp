// The names a drag may hand Explorer, and the folder entries added for them.
#include <gtest/gtest.h>

#include <string>

#include "drag/drag_names.h"

namespace {

using namespace vondview;

TEST(DragNames, SafeAndUnsafeNames)
{
    struct NameCase {
        std::wstring name;
        bool safe;
    };
    const NameCase cases[] = {
        {L"readme.txt", true},
        {L"maps\\town\\layout.txt", true},
        {L"maps/town.txt", true},
        {L"\x4E2D\x6587\\\x6587\x4EF6.txt", true},
        {L".hidden", true},
        {L"a..b", true},
        {std::wstring(259, L'n'), true},
        {L"", false},
        {L"..", false},
        {L"..\\escape.txt", false},
        {L"maps\\..\\..\\escape.txt", false},
        {L"maps/../escape.txt", false},
        {L".\\here.txt", false},
        {L"\\absolute.txt", false},
        {L"/absolute.txt", false},
        {L"\\\\server\\share\\x", false},
        {L"C:\\windows\\x.dll", false},
        {L"C:relative.txt", false},
        {L"file.txt:stream", false},
        {L"maps\\\\double.txt", false},
        {L"maps\\", false},
        {L"nul", false},
        {L"maps\\CON.txt", false},
        {L"com1", false},
        {L"lpt9.log", false},
        // The system takes spaces after a device name for nothing ("CON .txt" is the console) and
        // reserves COM0 and LPT0 as well.
        {L"CON .txt", false},
        {L"maps\\nul   .tar.gz", false},
        {L"COM1 .log", false},
        {L"com0", false},
        {L"LPT0.txt", false},
        {L"COM\xB9.txt", false},
        {L"CONSOLE.txt", true},
        {L"COM10", true},
        {L"NULL .txt", true},
        {L"trailing.", false},
        {L"trailing ", false},
        {L"a<b", false},
        {L"what?", false},
        {L"star*", false},
        {L"pipe|", false},
        {L"quote\"", false},
        {L"bell\x07", false},
        {std::wstring(260, L'n'), false},
    };
    for (const NameCase& c : cases)
        EXPECT_EQ(is_safe_drag_name(c.name), c.safe) << std::string(c.name.begin(), c.name.end());
}

TEST(DragNames, ListAddsFoldersAndLeavesOutUnsafeNames)
{
    std::vector<DragItem> given{
        {L"maps/town/layout.txt", false, 10, 2},
        {L"..\\escape.txt", false, 5, 3},
        {L"maps\\town\\tiles.bin", false, 20, 4},
        {L"MAPS\\TOWN\\LAYOUT.TXT", false, 10, 2},  // the same name in the system's eyes
        {L"readme.txt", false, 1, 1},
        {L"sounds", true, 0, 0},
        {L"C:\\x", false, 1, 5},
    };
    const DragList list = drag_list(given);
    ASSERT_EQ(list.items.size(), 6u);
    const std::wstring names[] = {L"maps", L"maps\\town", L"maps\\town\\layout.txt", L"maps\\town\\tiles.bin",
                                  L"readme.txt", L"sounds"};
    const bool folders[] = {true, true, false, false, false, true};
    for (std::size_t i = 0; i < list.items.size(); ++i) {
        EXPECT_EQ(list.items[i].name, names[i]) << i;
        EXPECT_EQ(list.items[i].is_folder, folders[i]) << i;
    }
    EXPECT_EQ(list.items[2].entry, 2u);
    EXPECT_EQ(list.items[3].size, 20u);
    ASSERT_EQ(list.refused.size(), 2u);
    EXPECT_EQ(list.refused[0], L"..\\escape.txt");
    EXPECT_EQ(list.refused[1], L"C:\\x");
}

TEST(DragNames, NameCannotBeAFileAndAFolder)
{
    const DragList list = drag_list({{L"a", false, 1, 1},
                                     {L"a\\b.txt", false, 1, 2},
                                     {L"c\\d.txt", false, 1, 3},
                                     {L"C", false, 1, 4},
                                     {L"c", true, 0, 0}});
    ASSERT_EQ(list.items.size(), 3u) << "the folder c listed again is the same item";
    EXPECT_EQ(list.items[0].name, L"a");
    EXPECT_FALSE(list.items[0].is_folder);
    EXPECT_EQ(list.items[1].name, L"c");
    EXPECT_TRUE(list.items[1].is_folder);
    EXPECT_EQ(list.items[2].name, L"c\\d.txt");
    const std::vector<std::wstring> refused{L"a\\b.txt", L"C"};
    EXPECT_EQ(list.refused, refused);
}

// A hostile package may hold two entries of one name: the second is not dropped unseen, it is
// refused like any name that cannot be made; the same entry listed twice is still one item.
TEST(DragNames, TwoEntriesOfOneNameRefuseTheSecond)
{
    const DragList list = drag_list({{L"data\\a.bin", false, 10, 1},
                                     {L"DATA\\A.BIN", false, 20, 2},
                                     {L"data/a.bin", false, 10, 1},
                                     {L"data", true, 0, 0}});
    ASSERT_EQ(list.items.size(), 2u);
    EXPECT_EQ(list.items[0].name, L"data");
    EXPECT_EQ(list.items[1].name, L"data\\a.bin");
    EXPECT_EQ(list.items[1].entry, 1u);
    const std::vector<std::wstring> refused{L"DATA\\A.BIN"};
    EXPECT_EQ(list.refused, refused);

    // The file system does not normalise names: an accented letter made of one code point and of
    // two are two files, both dragged.
    const DragList twins = drag_list({{L"caf\u00E9.txt", false, 1, 1}, {L"cafe\u0301.txt", false, 1, 2}});
    EXPECT_EQ(twins.items.size(), 2u);
    EXPECT_TRUE(twins.refused.empty());
}

}  // namespace
