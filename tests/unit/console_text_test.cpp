// Text written for a person: at a Windows console it must show the characters the text stands
// for, read in the code page the text is really in (the console's own code page is another), and a
// name's control bytes stay escaped; to a file or a pipe, and on POSIX hosts, the bytes go as they are.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "app/unpack_form_report.h"
#include "app/whole_print.h"
#include "host/host_console.h"
#include "names/entry_name.h"
#include "names/shown_name.h"
#include "scratch_folder.h"
#ifdef _WIN32
#include "platform/win32/console_text_seam.h"
#endif

namespace testing_support {
namespace {

// A stream on a file of a scratch folder, standing for a redirected standard stream.
class FileStream {
public:
    FileStream() : stream_(std::fopen((folder_ / "stream").string().c_str(), "w+b")) {}
    ~FileStream()
    {
        if (stream_ != nullptr)
            std::fclose(stream_);
    }
    std::FILE* get() const { return stream_; }
    // What it received as bytes, from the start.
    std::string bytes() const
    {
        std::fflush(stream_);
        std::rewind(stream_);
        std::string bytes;
        for (int c = std::fgetc(stream_); c != EOF; c = std::fgetc(stream_))
            bytes += static_cast<char>(c);
        return bytes;
    }

private:
    ScratchFolder folder_;
    std::FILE* stream_;
};

struct TextCase {
    const char* label;
    std::string text;      // the formatted line's bytes
    unsigned code_page;    // what they are in
    std::wstring shown;    // the characters a console must show
};

void PrintTo(const TextCase& c, std::ostream* out) { *out << c.label; }

const TextCase kTexts[] = {
    {"Utf8NameFromACodePage", "Unpacking file 1/1: caf\xC3\xA9.txt\n", 65001, L"Unpacking file 1/1: caf\u00E9.txt\n"},
    {"AnsiName1252", "Unpacking file 1/1: caf\xE9.txt\n", 1252, L"Unpacking file 1/1: caf\u00E9.txt\n"},
    {"GbkName936", "Extracting 2/3: \xD6\xD0\xCE\xC4\\\xB5\xD8\xCD\xBC.dat\n", 936,
     L"Extracting 2/3: \u4E2D\u6587\\\u5730\u56FE.dat\n"},
    {"EscapedControlBytesStayEscaped", "Unpacking file 1/1: a\\x1B[2J.txt\n", 1252,
     L"Unpacking file 1/1: a\\x1B[2J.txt\n"},
};

#ifdef _WIN32
struct ConsoleSeen {
    bool is_console = false;
    std::wstring shown;
    std::vector<std::wstring> writes;  // one per write to the console
};
ConsoleSeen seen;

const vondrel::ConsoleSeam kSeam = {
    [](std::FILE*) { return seen.is_console; },
    [](std::FILE*, std::wstring_view characters) {
        seen.shown.append(characters);
        seen.writes.emplace_back(characters);
    },
};

class ConsoleText : public ::testing::TestWithParam<std::tuple<TextCase, bool>> {
protected:
    void SetUp() override
    {
        seen = ConsoleSeen{};
        vondrel::set_console_seam(&kSeam);
    }
    void TearDown() override { vondrel::set_console_seam(nullptr); }
};

TEST_P(ConsoleText, ShowsTheCharactersAtAConsoleAndKeepsTheBytesElsewhere)
{
    const auto& [c, console] = GetParam();
    seen.is_console = console;
    FileStream stream;
    ASSERT_NE(stream.get(), nullptr);
    vondrel::write_text_in_code_page(stream.get(), c.text, c.code_page);
    std::string bytes = stream.bytes();
    if (console) {
        EXPECT_EQ(seen.shown, c.shown);
        EXPECT_EQ(bytes, "");
    } else {
        EXPECT_EQ(seen.shown, L"");
        EXPECT_EQ(bytes, c.text);
    }
}

INSTANTIATE_TEST_SUITE_P(Console, ConsoleText, ::testing::Combine(::testing::ValuesIn(kTexts), ::testing::Bool()),
                         [](const auto& case_info) {
                             return std::string(std::get<0>(case_info.param).label) +
                                    (std::get<1>(case_info.param) ? "_AtAConsole" : "_ToAFile");
                         });

// The lines are formatted and then written at one place; that place makes the console decision,
// and a hostile name reaches the console escaped.
TEST(ConsoleText, FormattedLinesReachTheConsoleAsCharactersWithControlBytesEscaped)
{
    seen = ConsoleSeen{};
    seen.is_console = true;
    vondrel::set_console_seam(&kSeam);
    std::string name = "a\x1B[2J\x07.txt";
    vondrel::ShownName shown;
    std::string_view text = shown.of(vondrel::EntryName{name, name, true});
    FileStream stream;
    ASSERT_NE(stream.get(), nullptr);
    vondrel::print_whole(stream.get(), "Unpacking file %d/%d: %.*s\n", 1, 1, static_cast<int>(text.size()),
                         text.data());
    std::string bytes = stream.bytes();
    vondrel::set_console_seam(nullptr);
    EXPECT_EQ(seen.shown, L"Unpacking file 1/1: a\\x1B[2J\\x07.txt\n");
    EXPECT_EQ(bytes, "");
}
// -d's closing lines reach the console as every other line does: each in one write.
TEST(ConsoleText, UnpackFormClosingLinesAreOneWriteEach)
{
    const struct {
        vondrel::api::WalkOutcome outcome;
        std::wstring line;
    } cases[] = {
        {vondrel::api::WalkOutcome::completed, L"Unpack completed.\n"},
        {vondrel::api::WalkOutcome::entries_failed, L"Vondrel: pack01.pkg: unpack incomplete: 1 of 2 files extracted\n"},
    };
    for (const auto& c : cases) {
        seen = ConsoleSeen{};
        seen.is_console = true;
        vondrel::set_console_seam(&kSeam);
        vondrel::UnpackFormReport report("pack01.pkg");
        vondrel::api::WalkSummary summary;
        summary.outcome = c.outcome;
        summary.file_count = 2;
        summary.files_done = 1;
        report.walk_ended(summary);
        std::fflush(stdout);
        vondrel::set_console_seam(nullptr);
        EXPECT_EQ(seen.writes, std::vector<std::wstring>{c.line});
    }
}
#else
class ConsoleText : public ::testing::TestWithParam<TextCase> {};

TEST_P(ConsoleText, GoesOutAsItsBytes)
{
    FileStream stream;
    ASSERT_NE(stream.get(), nullptr);
    vondrel::write_whole_text(stream.get(), GetParam().text);
    EXPECT_EQ(stream.bytes(), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(Terminal, ConsoleText, ::testing::ValuesIn(kTexts),
                         [](const auto& case_info) { return std::string(case_info.param.label); });
#endif

}  // namespace
}  // namespace testing_support
