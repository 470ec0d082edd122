// What x does with a file that stands where an entry's file goes, when nobody is asked (standard
// input or standard error is no terminal, as in every script, and as in these tests): a file of
// other content is replaced and said to be, one of the same content is left as it was, -n keeps
// it in one line, -f replaces without asking. The same with one thread and with several.
#include <filesystem>
#include <string>
#include <vector>

#ifndef _WIN32
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "unpacker_fixture.h"

namespace testing_support {
namespace {

Package three_files()
{
    Package package;
    package.entries.push_back(text_entry("a.txt", "alpha"));
    package.entries.push_back(text_entry("maps\\b.txt", "bravo"));
    package.entries.push_back(text_entry("c.txt", "charlie"));
    return package;
}

struct OverwriteCase {
    const char* label;
    std::vector<std::string> options;
    std::string out;
    // What a.txt (other content before) and maps/b.txt (the same content before) hold afterwards.
    std::string a_after;
    bool b_rewritten;
};

void PrintTo(const OverwriteCase& c, std::ostream* out) { *out << c.label; }

class Overwrite : public UnpackerTest, public ::testing::WithParamInterface<OverwriteCase> {};

TEST_P(Overwrite, ExistingFilesAreReplacedOnlyWhenTheyDiffer)
{
    const OverwriteCase& c = GetParam();
    for (const char* threads : {"1", "4"}) {
        SCOPED_TRACE(std::string("-j ") + threads);
        fs::remove_all(folder / "pack01");
        folder.write("pack01.pkg", three_files().build());
        folder.write("pack01/a.txt", bytes_of("an older alpha"));
        folder.write("pack01/maps/b.txt", bytes_of("bravo"));
        // A file left as it was keeps its identity; a replaced one is a new file under the old name.
        fs::file_time_type b_time = fs::last_write_time(folder / "pack01/maps/b.txt") - std::chrono::hours(1);
        fs::last_write_time(folder / "pack01/maps/b.txt", b_time);
        std::vector<std::string> arguments{"x", "pack01.pkg", "-j", threads};
        arguments.insert(arguments.end(), c.options.begin(), c.options.end());
        ProgramRun result = run(arguments);
        EXPECT_EQ(result.out, c.out);
        EXPECT_EQ(result.err, "");
        EXPECT_EQ(result.exit_status, 0);
        EXPECT_EQ(extracted("pack01/a.txt"), bytes_of(c.a_after));
        EXPECT_EQ(extracted("pack01/maps/b.txt"), bytes_of("bravo"));
        EXPECT_EQ(fs::last_write_time(folder / "pack01/maps/b.txt") != b_time, c.b_rewritten);
        EXPECT_EQ(extracted("pack01/c.txt"), bytes_of("charlie"));
        EXPECT_EQ(list_tree(folder / "pack01").size(), 4u) << "a temporary file was left behind";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Overwrite,
    ::testing::Values(
        OverwriteCase{"NobodyAsked", {},
                      "Extracting 1/3: a.txt\nReplaced 1/3: a.txt\nExtracting 2/3: maps\\b.txt\n"
                      "Extracting 3/3: c.txt\nExtracted 3 files into \"pack01\", replacing 1 existing file.\n",
                      "alpha", false},
        OverwriteCase{"Overwrite", {"-f"},
                      "Extracting 1/3: a.txt\nReplaced 1/3: a.txt\nExtracting 2/3: maps\\b.txt\n"
                      "Extracting 3/3: c.txt\nExtracted 3 files into \"pack01\", replacing 1 existing file.\n",
                      "alpha", false},
        OverwriteCase{"Quiet", {"-q"}, "Extracted 3 files into \"pack01\", replacing 1 existing file.\n", "alpha",
                      false},
        // One line for a file kept: no Extracting line before it.
        OverwriteCase{"NoOverwrite", {"-n"},
                      "Kept 1/3: a.txt (a file of that name exists)\nKept 2/3: maps\\b.txt (a file of that name "
                      "exists)\nExtracting 3/3: c.txt\nExtracted 1 file into \"pack01\", kept 2 existing files.\n",
                      "an older alpha", false}),
    [](const auto& case_info) { return std::string(case_info.param.label); });

// The same file twice in one package: the second replaces the first's file as it did, told so.
TEST_F(UnpackerTest, LaterEntryOfTheSameNameReplacesTheEarlierOnesFile)
{
    Package package;
    package.entries.push_back(text_entry("a.txt", "first"));
    package.entries.push_back(text_entry("a.txt", "second"));
    folder.write("pack01.pkg", package.build());
    ProgramRun result = run({"x", "pack01.pkg"});
    EXPECT_EQ(result.out, "Extracting 1/2: a.txt\nExtracting 2/2: a.txt\nReplaced 2/2: a.txt\n"
                          "Extracted 2 files into \"pack01\", replacing 1 existing file.\n");
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(extracted("pack01/a.txt"), bytes_of("second"));
}

#ifndef _WIN32
// What stands at a file's name and is no ordinary file (a FIFO here, a device alike) is replaced
// without being opened to be compared: opening one is not without effect (a writer waiting on the
// FIFO goes on, a tape rewinds, a terminal may become the program's own).
TEST_F(UnpackerTest, NoOrdinaryFileAtTheNameIsReplacedUnopened)
{
    folder.write("pack01.pkg", three_files().build());
    fs::create_directories(folder / "pack01");
    const fs::path fifo = folder / "pack01/a.txt";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(inotify_add_watch(watch, fifo.c_str(), IN_OPEN), 0);
    ProgramRun result = run({"x", "pack01.pkg", "a.txt"});
    EXPECT_EQ(result.exit_status, 0) << result.err;
    EXPECT_EQ(result.out, "Extracting 1/3: a.txt\nReplaced 1/3: a.txt\n"
                          "Extracted 1 file into \"pack01\", replacing 1 existing file.\n");
    EXPECT_EQ(extracted("pack01/a.txt"), bytes_of("alpha"));
    // Only the watch's end (the FIFO is gone) may have been told, never an opening.
    alignas(inotify_event) char events[4096];
    ssize_t got = read(watch, events, sizeof events);
    for (ssize_t at = 0; at + static_cast<ssize_t>(sizeof(inotify_event)) <= got;) {
        const auto* event = reinterpret_cast<const inotify_event*>(events + at);
        EXPECT_EQ(event->mask & IN_OPEN, 0u) << "the FIFO at the name was opened";
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
    }
    close(watch);
}
#endif

TEST_F(UnpackerTest, OverwriteOptionsExcludeEachOther)
{
    folder.write("pack01.pkg", three_files().build());
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"x", "pack01.pkg", "-f", "-n"}, {"x", "pack01.pkg", "-p", "-f"}}) {
        ProgramRun result = run(arguments);
        EXPECT_EQ(result.exit_status, 2);
        EXPECT_NE(result.err.find("cannot be given together"), std::string::npos) << result.err;
    }
    EXPECT_EQ(list_tree(folder.path()), std::vector<std::string>{"pack01.pkg"});
}

// -d replaces as it always did: no comparison, no line of its own.
TEST_F(UnpackerTest, UnpackFormReplacesSilently)
{
    folder.write("pack01/a.txt", bytes_of("an older alpha"));
    ProgramRun result = unpack(three_files());
    EXPECT_EQ(result.out, "Unpacking file 1/3: a.txt\nUnpacking file 2/3: maps\\b.txt\nUnpacking file 3/3: c.txt\n"
                          "Unpack completed.\n");
    EXPECT_EQ(extracted("pack01/a.txt"), bytes_of("alpha"));
}

}  // namespace
}  // namespace testing_support
