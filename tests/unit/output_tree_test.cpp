// Several files in flight at once in one output tree: each keeps its own folder and content
// while others are begun, written, finished or abandoned around it, writes to distinct files run
// on several threads, and the number in flight is bounded.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "names/entry_name.h"
#include "output/output_tree.h"
#include "scratch_folder.h"
#include "test_text.h"
#ifdef _WIN32
#include <windows.h>

#include "platform/win32/output_tree_seam.h"
#endif

namespace testing_support {
namespace {

using pkgwriter::Bytes;
using pkgwriter::bytes_of;
using vondrel::EntryPath;
using vondrel::OutputFile;
using vondrel::OutputStatus;
using vondrel::OutputTree;

// An entry name split as the walk splits it; `name` must outlive the path.
EntryPath path_of(const std::string& name)
{
    EntryPath path;
    const char* problem = vondrel::check_entry_name("out", name, path);
    EXPECT_EQ(problem, nullptr) << name;
    return path;
}

class OutputTreeTest : public ::testing::Test {
protected:
    ScratchFolder folder;
    fs::path previous_directory = fs::current_path();
    OutputTree tree;

    void SetUp() override
    {
        fs::current_path(folder.path());
        ASSERT_TRUE(tree.open_root("out").ok);
    }
    void TearDown() override
    {
        tree.close();
        fs::current_path(previous_directory);
    }

    OutputFile* begin(const std::string& name)
    {
        names_.push_back(std::make_unique<std::string>(name));
        OutputFile* file = nullptr;
        OutputStatus begun = tree.begin_file(path_of(*names_.back()), file);
        EXPECT_TRUE(begun.ok) << begun.message;
        EXPECT_NE(file, nullptr);
        return file;
    }

    void write(OutputFile* file, const std::string& text)
    {
        OutputStatus written = tree.write(*file, reinterpret_cast<const uint8_t*>(text.data()), text.size());
        EXPECT_TRUE(written.ok) << written.message;
    }

    void finish(OutputFile* file)
    {
        OutputStatus finished = tree.finish_file(*file);
        EXPECT_TRUE(finished.ok) << finished.message;
    }

    std::vector<std::string> tree_now() const { return list_tree(folder / "out"); }

private:
    std::vector<std::unique_ptr<std::string>> names_;  // the entry names the paths point into
};

TEST_F(OutputTreeTest, InterleavedWritesToFilesInDifferentFoldersKeepEachFileItsOwn)
{
    OutputFile* first = begin("a\\deep\\first.txt");
    OutputFile* second = begin("b\\second.txt");  // the chain of open folders moves away from a\deep
    write(first, "one ");
    write(second, "two ");
    write(first, "three");
    write(second, "four");
    finish(second);
    finish(first);  // its folder was let go by the chain while it was in flight
    EXPECT_EQ(tree_now(), (std::vector<std::string>{"a/", "a/deep/", "a/deep/first.txt", "b/", "b/second.txt"}));
    EXPECT_EQ(read_file(folder / "out/a/deep/first.txt"), bytes_of("one three"));
    EXPECT_EQ(read_file(folder / "out/b/second.txt"), bytes_of("two four"));
}

TEST_F(OutputTreeTest, AbandonedFileGoesWhileTheOthersInFlightAreFinished)
{
    folder.write("out/kept/old.txt", bytes_of("precious"));
    folder.write("out/kept/replaced.txt", bytes_of("old content"));
    OutputFile* fresh = begin("kept\\fresh.txt");
    OutputFile* over_old = begin("kept\\old.txt");          // a temporary beside the existing file
    OutputFile* replacing = begin("kept\\replaced.txt");    // likewise
    write(fresh, "fresh, then refused");
    write(over_old, "never finished");
    write(replacing, "new content");
    tree.abandon_file(*fresh);
    tree.abandon_file(*over_old);
    finish(replacing);
    EXPECT_EQ(tree_now(), (std::vector<std::string>{"kept/", "kept/old.txt", "kept/replaced.txt"}));
    EXPECT_EQ(read_file(folder / "out/kept/old.txt"), bytes_of("precious"));
    EXPECT_EQ(read_file(folder / "out/kept/replaced.txt"), bytes_of("new content"));
}

TEST_F(OutputTreeTest, WritesToDistinctFilesOnSeveralThreadsStayApart)
{
    constexpr int kThreads = 4;
    constexpr int kChunks = 2000;
    std::vector<OutputFile*> files;
    for (int i = 0; i < kThreads; ++i)
        files.push_back(begin(numbered(numbered("f", i % 2, "\\file"), i, ".bin")));
    std::vector<std::thread> writers;
    std::vector<int> failures(kThreads, 0);
    for (int i = 0; i < kThreads; ++i) {
        writers.emplace_back([&, i] {
            const uint8_t chunk[3] = {static_cast<uint8_t>('a' + i), static_cast<uint8_t>('A' + i), '\n'};
            for (int c = 0; c < kChunks; ++c)
                failures[i] += tree.write(*files[i], chunk, sizeof chunk).ok ? 0 : 1;
        });
    }
    for (std::thread& writer : writers)
        writer.join();
    for (int i = 0; i < kThreads; ++i) {
        EXPECT_EQ(failures[i], 0) << "file " << i;
        finish(files[i]);
        std::string line{static_cast<char>('a' + i), static_cast<char>('A' + i), '\n'};
        std::string expected;
        for (int c = 0; c < kChunks; ++c)
            expected += line;
        EXPECT_EQ(read_file(folder / numbered(numbered("out/f", i % 2, "/file"), i, ".bin")),
                  bytes_of(expected))
            << "file " << i;
    }
}

TEST_F(OutputTreeTest, OneFileMoreThanTheLimitIsRefusedUntilOneIsFinished)
{
    std::vector<OutputFile*> files;
    for (size_t i = 0; i < vondrel::kMaxFilesInFlight; ++i)
        files.push_back(begin(numbered("f", i)));
    std::string over_name = "over";
    OutputFile* over = nullptr;
    OutputStatus refused = tree.begin_file(path_of(over_name), over);
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(over, nullptr);
    EXPECT_STREQ(refused.message, "too many files are being written at once in \"out\"");
    finish(files[0]);
    OutputStatus begun = tree.begin_file(path_of(over_name), over);
    EXPECT_TRUE(begun.ok) << begun.message;
    ASSERT_NE(over, nullptr);
    finish(over);
    for (size_t i = 1; i < files.size(); ++i)
        finish(files[i]);
    EXPECT_EQ(tree_now().size(), vondrel::kMaxFilesInFlight + 1);
}

// A worker whose file cannot replace the old one reports that file, even when the walk's thread
// takes the freed slot for the next entry at once (a race ThreadSanitizer reports, and that
// could name the wrong file).
TEST_F(OutputTreeTest, FailedFinishOnAWorkerNamesItsOwnFileWhileTheWalkTakesItsSlot)
{
    folder.write("out/doomed.txt", bytes_of("old"));
    std::vector<OutputFile*> files;
    for (size_t i = 0; i + 1 < vondrel::kMaxFilesInFlight; ++i)
        files.push_back(begin(numbered("f", i)));
    OutputFile* doomed = begin("doomed.txt");
    write(doomed, "new");
    // A folder with something in it now stands where the file goes: the rename over it fails.
    fs::remove(folder / "out/doomed.txt");
    folder.write("out/doomed.txt/inside", bytes_of("x"));

    std::string next_name = numbered("the-next-entry-with-a-much-longer-name-", 1, ".txt");
    OutputFile* next = nullptr;
    std::thread walk([&] {
        // Places the next file the moment the tree lets go of a slot.
        while (!tree.place_file(path_of(next_name), next).ok)
            std::this_thread::yield();
    });
    OutputStatus failed = tree.finish_file(*doomed);
    walk.join();
    EXPECT_FALSE(failed.ok);
    EXPECT_NE(std::string(failed.message).find("doomed.txt"), std::string::npos) << failed.message;
    EXPECT_EQ(std::string(failed.message).find("the-next-entry"), std::string::npos) << failed.message;
    ASSERT_NE(next, nullptr);
    tree.abandon_file(*next);
    for (OutputFile* file : files)
        finish(file);
}

TEST_F(OutputTreeTest, ClosingTheTreeRemovesEveryFileInFlightAndKeepsExistingOnes)
{
    folder.write("out/a/existing.txt", bytes_of("precious"));
    OutputFile* first = begin("a\\existing.txt");
    OutputFile* second = begin("a\\b\\new.txt");
    OutputFile* third = begin("c\\new.txt");
    for (OutputFile* file : {first, second, third})
        write(file, "partial");
    tree.close();
    EXPECT_EQ(tree_now(), (std::vector<std::string>{"a/", "a/b/", "a/existing.txt", "c/"}));
    EXPECT_EQ(read_file(folder / "out/a/existing.txt"), bytes_of("precious"));
}

struct DuplicateCase {
    const char* label;
    bool first_abandoned;
    const char* expected;
};

void PrintTo(const DuplicateCase& c, std::ostream* out) { *out << c.label; }

class DuplicateInFlight : public OutputTreeTest, public ::testing::WithParamInterface<DuplicateCase> {};

TEST_P(DuplicateInFlight, LaterEntryOfOneNameWinsAsIfWrittenOneAfterTheOther)
{
    OutputFile* first = begin("dir\\dup.txt");
    OutputFile* second = begin("dir\\dup.txt");  // begun while the first is still being written
    write(second, "second");
    write(first, "first");
    if (GetParam().first_abandoned)
        tree.abandon_file(*first);
    else
        finish(first);
    finish(second);
    EXPECT_EQ(tree_now(), (std::vector<std::string>{"dir/", "dir/dup.txt"}));
    EXPECT_EQ(read_file(folder / "out/dir/dup.txt"), bytes_of(GetParam().expected));
}

INSTANTIATE_TEST_SUITE_P(OutputTree, DuplicateInFlight,
                         ::testing::Values(DuplicateCase{"FirstFinished", false, "second"},
                                           DuplicateCase{"FirstAbandoned", true, "second"}),
                         [](const auto& case_info) { return std::string(case_info.param.label); });

TEST_F(OutputTreeTest, FileAndFolderClashesAreDecidedInBeginOrder)
{
    OutputFile* file = begin("x");
    std::string nested = "x\\inner.txt";
    OutputFile* refused = nullptr;
    OutputStatus status = tree.begin_file(path_of(nested), refused);
    EXPECT_FALSE(status.ok);
    EXPECT_EQ(refused, nullptr);
    write(file, "file");
    finish(file);
    EXPECT_EQ(tree_now(), std::vector<std::string>{"x"});
}

#ifdef _WIN32
// Wine cannot make a junction, so the folders named "planted" report themselves as reparse points
// through the seam, as a junction planted there before the folder is opened would.
unsigned long planted_is_a_junction(const wchar_t* name, size_t length)
{
    return std::wstring_view(name, length) == L"planted" ? FILE_ATTRIBUTE_REPARSE_POINT : 0;
}

struct PlantedCase {
    const char* label;
    const char* root;   // the output folder's name
    const char* entry;  // an entry name that needs a folder "planted"
    const char* message;
};

void PrintTo(const PlantedCase& c, std::ostream* out) { *out << c.label; }

class ReparsePointOnTheHandle : public ::testing::TestWithParam<PlantedCase> {};

TEST_P(ReparsePointOnTheHandle, IsRefusedAndNothingIsWrittenThroughIt)
{
    const PlantedCase& c = GetParam();
    ScratchFolder folder;
    fs::path previous_directory = fs::current_path();
    fs::current_path(folder.path());
    vondrel::set_folder_attribute_seam(planted_is_a_junction);
    std::string message;
    {
        OutputTree tree;
        OutputStatus status = tree.open_root(c.root);
        if (status.ok) {
            std::string entry = c.entry;
            OutputFile* file = nullptr;
            status = tree.begin_file(path_of(entry), file);
            EXPECT_EQ(file, nullptr);
        }
        EXPECT_FALSE(status.ok);
        message = status.message;
    }
    vondrel::set_folder_attribute_seam(nullptr);
    std::vector<std::string> written = list_tree(folder.path());
    fs::current_path(previous_directory);
    EXPECT_EQ(message, c.message);
    // The folder is there (the real one behind the seam), and nothing below it.
    EXPECT_TRUE(std::none_of(written.begin(), written.end(), [](const std::string& name) {
        size_t planted = name.find("planted/");
        return planted != std::string::npos && planted + 8 < name.size();
    }))
        << ::testing::PrintToString(written);
}

INSTANTIATE_TEST_SUITE_P(
    OutputTree, ReparsePointOnTheHandle,
    ::testing::Values(PlantedCase{"OutputFolder", "planted", "a.txt",
                                  "refusing to follow the link at output folder \"planted\""},
                      PlantedCase{"FirstLevel", "out", "planted\\a.txt", "refusing to follow the link \"out\\planted\""},
                      PlantedCase{"DeeperLevel", "out", "x\\planted\\y\\a.txt",
                                  "refusing to follow the link \"out\\x\\planted\""}),
    [](const auto& case_info) { return std::string(case_info.param.label); });

// Where the system will not do what the Windows output tree would rather do: mark a file for
// deletion (abandoned files are then removed by name), or rename a marked file (it is then unmarked
// first). Either way finished files stay, abandoned ones go, and existing files survive.
struct WindowsLimitCase {
    const char* label;
    void (*refuse)(bool);
};

void PrintTo(const WindowsLimitCase& c, std::ostream* out) { *out << c.label; }

class WindowsLimit : public OutputTreeTest, public ::testing::WithParamInterface<WindowsLimitCase> {
protected:
    void SetUp() override
    {
        GetParam().refuse(true);
        OutputTreeTest::SetUp();
    }
    void TearDown() override
    {
        OutputTreeTest::TearDown();
        GetParam().refuse(false);
    }
};

TEST_P(WindowsLimit, AbandonedFilesGoAndFinishedOnesReplaceTheOldOnes)
{
    folder.write("out/d/old.txt", bytes_of("precious"));
    folder.write("out/d/replaced.txt", bytes_of("old content"));
    OutputFile* fresh = begin("d\\fresh.txt");
    OutputFile* over_old = begin("d\\old.txt");
    OutputFile* kept = begin("d\\kept.txt");
    OutputFile* replacing = begin("d\\replaced.txt");
    for (OutputFile* file : {fresh, over_old, kept, replacing})
        write(file, "new content");
    tree.abandon_file(*fresh);
    tree.abandon_file(*over_old);
    finish(kept);
    finish(replacing);
    EXPECT_EQ(tree_now(), (std::vector<std::string>{"d/", "d/kept.txt", "d/old.txt", "d/replaced.txt"}));
    EXPECT_EQ(read_file(folder / "out/d/old.txt"), bytes_of("precious"));
    EXPECT_EQ(read_file(folder / "out/d/kept.txt"), bytes_of("new content"));
    EXPECT_EQ(read_file(folder / "out/d/replaced.txt"), bytes_of("new content"));
}

INSTANTIATE_TEST_SUITE_P(OutputTree, WindowsLimit,
                         ::testing::Values(WindowsLimitCase{"NoDeleteMarks", vondrel::refuse_delete_marks},
                                           WindowsLimitCase{"NoRenameWhileMarked",
                                                            vondrel::refuse_renames_while_marked}),
                         [](const auto& case_info) { return std::string(case_info.param.label); });
#endif

}  // namespace
}  // namespace testing_support
