// Hostile names and layouts: names on either separator, links and files where folders belong,
// duplicates, names that are a file in one entry and a folder in another, tables that overlap
// the header or declare billions of entries, entries that share their data, and many tiny
// entries. Nothing is written outside the output folder and every refusal names its entry.
#include <chrono>
#include <functional>
#ifndef _WIN32
#include <malloc.h>
#endif
#include <sstream>

#include "test_text.h"
#include "unpacker_fixture.h"
#ifndef _WIN32
#include "child_process_posix.h"
#endif

// Whether this build runs under AddressSanitizer, which holds freed memory back, or
// ThreadSanitizer, whose records of the program's memory grow as the program goes.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define UNDER_MEMORY_HOLDING_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define UNDER_MEMORY_HOLDING_SANITIZER 1
#endif
#endif

namespace testing_support {
namespace {

#ifdef _WIN32
constexpr char kShown = '\\';
#else
constexpr char kShown = '/';
#endif

// `path` with '/' as written in a test, shown the way the program shows paths on this host.
std::string shown(std::string path)
{
    for (char& c : path)
        if (c == '/')
            c = kShown;
    return path;
}

std::string with_separator(std::string pattern, char separator)
{
    for (char& c : pattern)
        if (c == '|')
            c = separator;
    return pattern;
}

// The package is unpacked in folder/work, so that a name that climbed out would land in
// `folder`, where the test sees it.
class HostileTest : public UnpackerTest {
protected:
    ProgramRun unpack_in_work(const Package& package)
    {
        folder.write("work/pack01.pkg", package.build());
        return run_program(VONDREL_PROGRAM, "Vondrel", {"-d", "pack01.pkg"}, folder / "work");
    }
};

struct UnsafeName {
    const char* pattern;  // '|' stands for the separator
    const char* problem;
};

TEST_F(HostileTest, UnsafeNamesOnEitherSeparatorAreRefusedAndWriteNothing)
{
    const UnsafeName cases[] = {
        {"|escaped.txt", "the name is absolute"},
        {"||server|share|escaped.txt", "the name is absolute"},
        {"..|escaped.txt", "the name climbs out of the output folder"},
        {"a|..|..|escaped.txt", "the name climbs out of the output folder"},
        {"a|b|..", "the name climbs out of the output folder"},
        {"a|.|..|..|escaped.txt", "the name climbs out of the output folder"},
        {"C:|escaped.txt", "the name starts with a drive"},
        {"folder|", "the name does not end in a file name"},
        {"folder|.", "the name does not end in a file name"},
        {"folder||", "the name does not end in a file name"},
    };
    for (char separator : {'\\', '/'}) {
        Package package;
        std::string expected_err;
        uint32_t count = static_cast<uint32_t>(std::size(cases)) + 1;
        uint32_t number = 0;
        for (const UnsafeName& c : cases) {
            std::string name = with_separator(c.pattern, separator);
            package.entries.push_back(text_entry(name, "escaped"));
            expected_err += "Vondrel: pack01.pkg: entry " + std::to_string(++number) + "/" + std::to_string(count) +
                            " \"" + name + "\": unsafe name: " + c.problem + "\n";
        }
        package.entries.push_back(text_entry(with_separator("a|.||kept.txt", separator), "kept"));
        expected_err += "Vondrel: pack01.pkg: unpack incomplete: 1 of " + std::to_string(count) + " files extracted\n";
        ProgramRun result = unpack_in_work(package);
        EXPECT_EQ(result.err, expected_err) << "separator " << separator;
        EXPECT_EQ(result.exit_status, 1);
        EXPECT_EQ(list_tree(folder.path()), (std::vector<std::string>{"work/", "work/pack01.pkg", "work/pack01/",
                                                                       "work/pack01/a/", "work/pack01/a/kept.txt"}))
            << "separator " << separator;
        fs::remove_all(folder / "work");
    }
}

// ---- A name that is a file in one entry and a folder in another; duplicates; shared data ----

struct LayoutCase {
    const char* label;
    std::vector<Entry> entries;
    std::vector<std::string> errors;  // the error lines, "NUMBER|PROBLEM" with paths as written with '/'
    std::vector<std::string> tree;    // the output folder afterwards
    std::vector<std::pair<std::string, std::string>> contents;  // file and its content afterwards
};

void PrintTo(const LayoutCase& c, std::ostream* out) { *out << c.label; }

class Layouts : public HostileTest, public ::testing::WithParamInterface<LayoutCase> {};

TEST_P(Layouts, RefuseTheConflictingEntryAndKeepTheOthers)
{
    const LayoutCase& c = GetParam();
    Package package;
    package.entries = c.entries;
    ProgramRun result = unpack_in_work(package);
    std::string count = std::to_string(c.entries.size());
    std::vector<std::string> expected_err;
    for (const std::string& error : c.errors) {
        size_t bar = error.find('|');
        size_t number = std::stoul(error.substr(0, bar));
        expected_err.push_back("Vondrel: pack01.pkg: entry " + std::to_string(number) + "/" + count + " \"" +
                               c.entries[number - 1].name + "\": " + shown(error.substr(bar + 1)));
    }
    if (!c.errors.empty())
        expected_err.push_back("Vondrel: pack01.pkg: unpack incomplete: " +
                               std::to_string(c.entries.size() - c.errors.size()) + " of " + count +
                               " files extracted");
    EXPECT_EQ(lines_of(result.err), expected_err);
    EXPECT_EQ(result.exit_status, c.errors.empty() ? 0 : 1);
    EXPECT_EQ(list_tree(folder / "work/pack01"), c.tree);
    for (const auto& [file, content] : c.contents)
        EXPECT_EQ(read_file(folder / "work/pack01" / file), bytes_of(content)) << file;
}

Entry damaged(const std::string& name)
{
    Block block = Block::compressed(bytes_of("damaged"));
    block.data.back() ^= 0xFF;  // the checksum
    return Entry{name, {Block::stored(bytes_of("part one, ")), block}};
}

INSTANTIATE_TEST_SUITE_P(
    Hostile, Layouts,
    ::testing::Values(
        LayoutCase{"FileInTheMiddleOfAPath",
                   {text_entry("a\\b", "file"), text_entry("a\\b\\c\\d.txt", "deep")},
                   {"2|a file stands where a folder is needed: \"pack01/a/b\""},
                   {"a/", "a/b"},
                   {{"a/b", "file"}}},
        LayoutCase{"DuplicateLaterWins",
                   {text_entry("d\\same.txt", "first"), text_entry("d/same.txt", "second"),
                    text_entry("d\\.\\same.txt", "third")},
                   {},
                   {"d/", "d/same.txt"},
                   {{"d/same.txt", "third"}}},
        LayoutCase{"DamagedDuplicateKeepsTheEarlierFile",
                   {text_entry("same.txt", "first"), damaged("same.txt")},
                   {"2|block 2 at offset 87: damaged compressed data"},
                   {"same.txt"},
                   {{"same.txt", "first"}}},
        LayoutCase{"EntriesShareOneDataOffset",
                   [] {
                       std::vector<Entry> entries{text_entry("one.txt", "shared")};
                       for (const char* name : {"two.txt", "three.txt"}) {
                           Entry entry{name, {}};
                           entry.block_count = 1;
                           entry.data_offset = 24;  // the first entry's block
                           entries.push_back(entry);
                       }
                       return entries;
                   }(),
                   {},
                   {"one.txt", "three.txt", "two.txt"},
                   {{"one.txt", "shared"}, {"two.txt", "shared"}, {"three.txt", "shared"}}},
        LayoutCase{"DataOffsetInsideTheHeader",
                   [] {
                       Entry entry = text_entry("header.txt", "x");
                       entry.data_offset = 4;
                       return std::vector<Entry>{entry, text_entry("after.txt", "after")};
                   }(),
                   {"1|block 1 at offset 4: damaged compressed data"},
                   {"after.txt"},
                   {{"after.txt", "after"}}}),
    [](const auto& case_info) { return std::string(case_info.param.label); });

// ---- Tables that overlap the header or declare more entries than could fit ----

struct TableCase {
    const char* label;
    std::function<Bytes()> make;
    std::string out;
    std::string err;
    int exit_status;
};

void PrintTo(const TableCase& c, std::ostream* out) { *out << c.label; }

class HostileTables : public HostileTest, public ::testing::WithParamInterface<TableCase> {};

TEST_P(HostileTables, AreReadAsTheyStandWithOneLinePerFault)
{
    const TableCase& c = GetParam();
    folder.write("work/pack01.pkg", c.make());
    ProgramRun result = run_program(VONDREL_PROGRAM, "Vondrel", {"-d", "pack01.pkg"}, folder / "work");
    EXPECT_EQ(result.out, c.out);
    EXPECT_EQ(result.err, c.err);
    EXPECT_EQ(result.exit_status, c.exit_status);
    EXPECT_EQ(list_tree(folder.path()), (std::vector<std::string>{"work/", "work/pack01.pkg", "work/pack01/"}));
}

// A package that is only its 24-byte header, pointing the table at `table_offset`, with the
// lead bytes' second word (the table's file_count when the table starts at 0) set to `lead_word4`.
Bytes table_at(uint32_t table_offset, uint32_t lead_word4)
{
    Package package;
    package.table_offset = table_offset;
    for (int i = 0; i < 4; ++i)
        package.lead_bytes[4 + i] = static_cast<uint8_t>(lead_word4 >> (8 * i));
    Bytes bytes = package.build();
    bytes.resize(24);
    return bytes;
}

INSTANTIATE_TEST_SUITE_P(
    Hostile, HostileTables,
    ::testing::Values(
        // At 0 the table header is the lead bytes: file_count is their second word.
        TableCase{"TableAtOffsetZeroDeclaringNoEntries", [] { return table_at(0, 0); }, "Unpack completed.\n", "", 0},
        // Entry 1 then starts at 12: its length is the version (2), its record two bytes at 16;
        // entry 2's length is read from 18 (0), and entry 3 would start at 22.
        TableCase{"TableAtOffsetZeroDeclaringEntries", [] { return table_at(0, 3); }, "",
                  "Vondrel: pack01.pkg: entry 1/3: the entry record is damaged compressed data\n"
                  "Vondrel: pack01.pkg: entry 2/3: the entry record is damaged compressed data\n"
                  "Vondrel: pack01.pkg: entry 3/3: the file table ends at offset 22, before this entry\n"
                  "Vondrel: pack01.pkg: unpack incomplete: 0 of 3 files extracted\n",
                  1},
        TableCase{"TableStraddlingTheHeaderEnd", [] { return table_at(20, 0); }, "",
                  "Vondrel: pack01.pkg: the file table at offset 20 lies beyond the end of the package\n", 1},
        TableCase{"TableJustPastTheEnd", [] { return table_at(24, 0); }, "",
                  "Vondrel: pack01.pkg: the file table at offset 24 lies beyond the end of the package\n", 1},
        TableCase{"TableAtTheLastOffset", [] { return table_at(0xFFFFFFFFu, 0); }, "",
                  "Vondrel: pack01.pkg: the file table at offset 4294967295 lies beyond the end of the package\n", 1},
        TableCase{"BillionsOfEntriesDeclaredNonePresent",
                  [] {
                      Package package;
                      package.file_count = 0xFFFFFFFFu;
                      return package.build();
                  },
                  "",
                  "Vondrel: pack01.pkg: entry 1/4294967295: the file table ends at offset 36, before this entry\n"
                  "Vondrel: pack01.pkg: unpack incomplete: 0 of 4294967295 files extracted\n",
                  1},
        TableCase{"BillionsOfEntriesDeclaredInsideTheHeader",
                  [] { return table_at(0, 0xFFFFFFFEu); }, "",
                  "Vondrel: pack01.pkg: entry 1/4294967294: the entry record is damaged compressed data\n"
                  "Vondrel: pack01.pkg: entry 2/4294967294: the entry record is damaged compressed data\n"
                  "Vondrel: pack01.pkg: entry 3/4294967294: the file table ends at offset 22, before this entry\n"
                  "Vondrel: pack01.pkg: unpack incomplete: 0 of 4294967294 files extracted\n",
                  1}),
    [](const auto& case_info) { return std::string(case_info.param.label); });

#ifndef _WIN32
// ---- Links and files where the output folder or one of its folders belongs ----

struct OutputFolderCase {
    const char* label;
    std::function<void(const fs::path& work, const fs::path& outside)> plant;  // plants pack01
    std::string err;
};

void PrintTo(const OutputFolderCase& c, std::ostream* out) { *out << c.label; }

class HostileOutputFolder : public HostileTest, public ::testing::WithParamInterface<OutputFolderCase> {};

TEST_P(HostileOutputFolder, IsRefusedAndNothingIsWrittenThroughIt)
{
    ScratchFolder outside;
    outside.write("target.txt", bytes_of("outside"));
    fs::create_directories(folder / "work");
    GetParam().plant(folder / "work", outside.path());
    Package package;
    package.entries.push_back(text_entry("target.txt", "escaped"));
    package.entries.push_back(text_entry("new.txt", "escaped"));
    ProgramRun result = unpack_in_work(package);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, GetParam().err);
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(list_tree(outside.path()), std::vector<std::string>{"target.txt"});
    EXPECT_EQ(read_file(outside / "target.txt"), bytes_of("outside"));
}

INSTANTIATE_TEST_SUITE_P(
    Hostile, HostileOutputFolder,
    ::testing::Values(
        OutputFolderCase{"LinkToAFolderOutside",
                         [](const fs::path& work, const fs::path& outside) {
                             fs::create_directory_symlink(outside, work / "pack01");
                         },
                         "Vondrel: pack01.pkg: refusing to follow the link at output folder \"pack01\"\n"},
        OutputFolderCase{"LinkToAFileOutside",
                         [](const fs::path& work, const fs::path& outside) {
                             fs::create_symlink(outside / "target.txt", work / "pack01");
                         },
                         "Vondrel: pack01.pkg: refusing to follow the link at output folder \"pack01\"\n"},
        OutputFolderCase{"DanglingLink",
                         [](const fs::path& work, const fs::path& outside) {
                             fs::create_symlink(outside / "missing", work / "pack01");
                         },
                         "Vondrel: pack01.pkg: refusing to follow the link at output folder \"pack01\"\n"}),
    [](const auto& case_info) { return std::string(case_info.param.label); });

TEST_F(HostileTest, LinksInsideTheOutputTreeAreNeverFollowed)
{
    ScratchFolder outside;
    outside.write("target.txt", bytes_of("outside"));
    fs::path output = folder / "work/pack01";
    fs::create_directories(output / "a");
    fs::create_directory_symlink(outside.path(), output / "a/deeper");          // a folder level deeper down
    fs::create_symlink(outside.path() / "missing", output / "dangling");         // a dangling folder level
    fs::create_symlink(outside.path() / "target.txt", output / "target.txt");    // the file's own name
    Package package;
    package.entries.push_back(text_entry("a\\deeper\\target.txt", "escaped"));
    package.entries.push_back(text_entry("dangling\\new.txt", "escaped"));
    package.entries.push_back(text_entry("target.txt", "inside"));
    ProgramRun result = unpack_in_work(package);
    EXPECT_EQ(lines_of(result.err),
              (std::vector<std::string>{
                  "Vondrel: pack01.pkg: entry 1/3 \"a\\deeper\\target.txt\": refusing to follow the link "
                  "\"pack01/a/deeper\"",
                  "Vondrel: pack01.pkg: entry 2/3 \"dangling\\new.txt\": refusing to follow the link \"pack01/dangling\"",
                  "Vondrel: pack01.pkg: unpack incomplete: 1 of 3 files extracted"}));
    EXPECT_EQ(list_tree(outside.path()), std::vector<std::string>{"target.txt"});
    EXPECT_EQ(read_file(outside / "target.txt"), bytes_of("outside"));
    // The link at the file's own name is replaced by the file; its target is untouched.
    EXPECT_FALSE(fs::is_symlink(output / "target.txt"));
    EXPECT_EQ(read_file(output / "target.txt"), bytes_of("inside"));
}

// ---- Many tiny entries: the cost per entry stays flat ----

struct ManyEntriesRun {
    double seconds;
    long peak_kib;
};

// The package of `count` one-byte files in 100 folders, written to `work`.
void write_tiny_entries(const ScratchFolder& work, size_t count)
{
    Package package;
    for (size_t i = 0; i < count; ++i) {
        std::string name = "d";
        name += std::to_string(i % 100);
        name += "\\f";
        name += std::to_string(i);
        package.entries.push_back(Entry{name, {Block::stored(Bytes{static_cast<uint8_t>(i)})}});
    }
    work.write("pack01.pkg", package.build());
}

ManyEntriesRun unpack_tiny_entries(size_t count)
{
    ScratchFolder work;
    write_tiny_entries(work, count);
    // The child starts as a copy of this process, and its peak memory counts that copy: give
    // the package's build memory back first, so that only the program's own use differs.
    malloc_trim(0);
    auto started = std::chrono::steady_clock::now();
    ChildProcess child(VONDREL_PROGRAM, "Vondrel", {"-d", "pack01.pkg"}, work.path());
    ProgramRun result = child.wait();
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    EXPECT_EQ(result.exit_status, 0) << result.err;
    EXPECT_EQ(list_tree(work / "pack01").size(), count + 100) << "every file and its 100 folders";
    EXPECT_EQ(read_file(work / "pack01/d7/f107"), Bytes{107});
    return {seconds, child.peak_memory_kib()};
}

TEST_F(HostileTest, ManyTinyEntriesCostTheSamePerEntry)
{
    ManyEntriesRun few = unpack_tiny_entries(1000);
    ManyEntriesRun many = unpack_tiny_entries(20000);
    std::printf("1000 entries: %.3f s, peak %ld KiB; 20000 entries: %.3f s, peak %ld KiB; "
                "time per entry %.1f us and %.1f us (ratio %.2f)\n",
                few.seconds, few.peak_kib, many.seconds, many.peak_kib, few.seconds / 1000 * 1e6,
                many.seconds / 20000 * 1e6, (many.seconds / 20000) / (few.seconds / 1000));
    RecordProperty("peak_kib_1000_entries", std::to_string(few.peak_kib));
    RecordProperty("peak_kib_20000_entries", std::to_string(many.peak_kib));
#ifndef UNDER_MEMORY_HOLDING_SANITIZER
    // Nothing is kept per entry, so twenty times the entries needs no more memory (a small
    // allowance for the allocator). Under the sanitizers that hold memory the figures are only
    // printed.
    EXPECT_LT(many.peak_kib, few.peak_kib + 2048);
#endif
}
#endif

}  // namespace
}  // namespace testing_support
