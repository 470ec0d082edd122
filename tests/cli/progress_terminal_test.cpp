// The progress line as a person at a terminal sees it: the real program with standard error on a
// pseudo-terminal (Linux), and with it in a pipe, where no line may appear.
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <stdexcept>
#include <string>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "test_text.h"
#include "unpacker_fixture.h"

namespace testing_support {
namespace {

constexpr int kLongPackageFiles = 1500;
constexpr int kTerminalColumns = 100;

Package package_of(int files)
{
    Package package;
    for (int number = 1; number <= files; ++number)
        package.entries.push_back(text_entry(numbered("f", number), numbered("file ", number)));
    return package;
}

std::string per_file_lines(const std::string& verb, int files)
{
    std::string lines;
    for (int number = 1; number <= files; ++number)
        lines += verb + " " + std::to_string(number) + "/" + std::to_string(files) + ": f" + std::to_string(number) +
                 "\n";
    return lines;
}

// The rows a terminal shows after carriage returns, line ends and characters.
std::vector<std::string> screen_rows(const std::string& output)
{
    std::vector<std::string> rows{""};
    size_t column = 0;
    for (char c : output) {
        if (c == '\r') {
            column = 0;
        } else if (c == '\n') {
            rows.emplace_back();
            column = 0;
        } else {
            std::string& row = rows.back();
            if (row.size() <= column)
                row.resize(column + 1, ' ');
            row[column++] = c;
        }
    }
    for (std::string& row : rows)
        row.erase(row.find_last_not_of(' ') + 1);
    return rows;
}

struct TerminalRun {
    int exit_status = -1;
    std::string terminal;  // everything written to the terminal, as the terminal received it
    std::string out;       // standard output, when it went to a file
};

// Reads `descriptor` until every writer has closed it; a program that has not ended after a minute is
// killed, so a hang fails the test instead of stopping the run.
std::string read_until_closed(int descriptor, pid_t child)
{
    std::string text;
    char chunk[4096];
    for (;;) {
        pollfd ready{descriptor, POLLIN, 0};
        int polled = poll(&ready, 1, 60000);
        if (polled == 0) {
            kill(child, SIGKILL);
            break;
        }
        if (polled < 0 && errno == EINTR)
            continue;
        ssize_t got = read(descriptor, chunk, sizeof chunk);
        if (got < 0 && errno == EINTR)
            continue;
        // A pseudo-terminal reports EIO once its last slave descriptor is closed.
        if (got <= 0)
            break;
        text.append(chunk, static_cast<size_t>(got));
    }
    return text;
}

int wait_for(pid_t child)
{
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

std::vector<char*> argv_of(std::vector<std::string>& words)
{
    std::vector<char*> argv;
    for (std::string& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    return argv;
}

class ProgressOnATerminal : public UnpackerTest {
protected:
    // Runs the program with standard error on a new pseudo-terminal of 100 columns; standard output
    // goes there too, or to a file.
    TerminalRun run_on_terminal(std::vector<std::string> arguments, bool output_on_terminal)
    {
        int master = posix_openpt(O_RDWR | O_NOCTTY);
        if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0)
            throw std::runtime_error("no pseudo-terminal");
        std::string slave_name = ptsname(master);
        winsize size{};
        size.ws_col = kTerminalColumns;
        size.ws_row = 40;
        ioctl(master, TIOCSWINSZ, &size);
        std::string out_path = (capture_ / "out").string();
        std::string program = VONDREL_PROGRAM;
        std::vector<std::string> words{"Vondrel"};
        words.insert(words.end(), arguments.begin(), arguments.end());
        std::vector<char*> argv = argv_of(words);

        pid_t child = fork();
        if (child == 0) {
            setsid();
            int slave = open(slave_name.c_str(), O_RDWR);
            int out = output_on_terminal ? slave : open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            int nothing = open("/dev/null", O_RDONLY);
            if (slave < 0 || out < 0 || nothing < 0 || dup2(nothing, 0) < 0 || dup2(out, 1) < 0 ||
                dup2(slave, 2) < 0 || chdir(folder.path().c_str()) != 0)
                _exit(126);
            close(master);
            execv(program.c_str(), argv.data());
            _exit(127);
        }
        TerminalRun result;
        result.terminal = read_until_closed(master, child);
        close(master);
        result.exit_status = wait_for(child);
        if (!output_on_terminal) {
            Bytes out = read_file(capture_ / "out");
            result.out.assign(out.begin(), out.end());
        }
        return result;
    }

    // What the terminal showed, its line ends as the program wrote them.
    static std::string as_written(std::string terminal)
    {
        for (size_t at = terminal.find("\r\n"); at != std::string::npos; at = terminal.find("\r\n", at))
            terminal.erase(at, 1);
        return terminal;
    }

    ScratchFolder capture_;
};

TEST_F(ProgressOnATerminal, QuietDrawsTheLineAloneAndClearsItAtTheEnd)
{
    folder.write("long.pkg", package_of(kLongPackageFiles).build());
    TerminalRun result = run_on_terminal({"t", "long.pkg", "-q"}, false);
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(result.out, "Tested 1500 files: no faults found.\n");
    EXPECT_NE(result.terminal.find("/1500 files"), std::string::npos) << "no progress line: " << result.terminal;
    EXPECT_EQ(result.terminal.find('\n'), std::string::npos) << "the progress line took more than its row";
    EXPECT_EQ(screen_rows(result.terminal), std::vector<std::string>{""}) << "the line was not cleared";
    // Each drawing starts at the row's start; none may reach the last column and wrap.
    for (size_t start = 0, end = 0; start < result.terminal.size(); start = end + 1) {
        end = result.terminal.find('\r', start);
        if (end == std::string::npos)
            end = result.terminal.size();
        EXPECT_LT(end - start, static_cast<size_t>(kTerminalColumns)) << "the line is wider than the terminal";
    }
}

TEST_F(ProgressOnATerminal, PerFileLinesOnTheSameTerminalStayWhole)
{
    folder.write("long.pkg", package_of(kLongPackageFiles).build());
    for (const char* threads : {"1", "4"}) {
        TerminalRun result = run_on_terminal({"x", "long.pkg", "-o", "out", "-j", threads}, true);
        EXPECT_EQ(result.exit_status, 0);
        EXPECT_NE(result.terminal.find("/1500 files"), std::string::npos) << "no progress line";
        std::vector<std::string> expected = screen_rows(per_file_lines("Extracting", kLongPackageFiles) +
                                                     "Extracted 1500 files into \"out\".\n");
        EXPECT_EQ(screen_rows(as_written(result.terminal)), expected) << "-j " << threads;
    }
}

// Ctrl+C while the line is drawn: the line keeps its row and the interruption's line takes the
// next. Standard output is a pipe nobody reads, so x -p stops on it with the line on screen.
TEST_F(ProgressOnATerminal, InterruptionStartsARowOfItsOwn)
{
    Package package;
    for (int number = 1; number <= kLongPackageFiles; ++number)
        package.entries.push_back(Entry{numbered("f", number), {Block::stored(Bytes(1000, 'x'))}});
    folder.write("long.pkg", package.build());
    int master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_TRUE(master >= 0 && grantpt(master) == 0 && unlockpt(master) == 0);
    std::string slave_name = ptsname(master);
    int unread[2];
    ASSERT_EQ(pipe(unread), 0);
    std::string program = VONDREL_PROGRAM;
    std::vector<std::string> words{"Vondrel", "x", "long.pkg", "-p", "-q"};
    std::vector<char*> argv = argv_of(words);
    pid_t child = fork();
    if (child == 0) {
        setsid();
        int slave = open(slave_name.c_str(), O_RDWR);
        if (slave < 0 || dup2(unread[1], 1) < 0 || dup2(slave, 2) < 0 || chdir(folder.path().c_str()) != 0)
            _exit(126);
        close(master);
        close(unread[0]);
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    close(unread[1]);
    std::string terminal;
    char chunk[4096];
    while (terminal.find("/1500 files") == std::string::npos) {
        pollfd ready{master, POLLIN, 0};
        if (poll(&ready, 1, 60000) <= 0)
            break;
        ssize_t got = read(master, chunk, sizeof chunk);
        if (got <= 0)
            break;
        terminal.append(chunk, static_cast<size_t>(got));
    }
    kill(child, SIGINT);
    terminal += read_until_closed(master, child);
    close(master);
    close(unread[0]);
    EXPECT_EQ(wait_for(child), 130);
    std::vector<std::string> rows = screen_rows(as_written(terminal));
    ASSERT_EQ(rows.size(), 3u) << terminal;
    EXPECT_NE(rows[0].find("/1500 files"), std::string::npos) << "the line did not keep its row";
    EXPECT_EQ(rows[1], "Vondrel: interrupted");
    EXPECT_EQ(rows[2], "");
}

// a draws the line as x does, over the files it reads: what the screen keeps at the end is exactly
// what the same command writes into a file, and --no-progress draws nothing at all.
TEST_F(ProgressOnATerminal, PackingShowsTheLineAndLeavesTheScreenAsAFileGetsIt)
{
    for (int number = 1; number <= kLongPackageFiles; ++number)
        folder.write("many/" + numbered("f", number), bytes_of(numbered("file ", number)));
    struct PackCase {
        std::vector<std::string> arguments;
        bool output_on_terminal;
        bool line_drawn;
    };
    for (const PackCase& c : {PackCase{{"a", "new.pkg", "many", "-f"}, true, true},
                              PackCase{{"a", "new.pkg", "many", "-f", "-q", "-j", "1"}, false, true},
                              PackCase{{"a", "new.pkg", "many", "-f", "--no-progress"}, true, false}}) {
        std::string words;
        for (const std::string& word : c.arguments)
            words += " " + word;
        ProgramRun into_a_file = run_program(VONDREL_PROGRAM, "Vondrel", c.arguments, folder.path(), Streams::merged);
        Bytes package = read_file(folder.path() / "new.pkg");
        TerminalRun result = run_on_terminal(c.arguments, c.output_on_terminal);
        EXPECT_EQ(result.exit_status, 0) << words;
        EXPECT_EQ(read_file(folder.path() / "new.pkg"), package) << words << ": the line changed the package";
        EXPECT_EQ(result.terminal.find("/1500 files") != std::string::npos, c.line_drawn) << words << result.terminal;
        std::string screen = c.output_on_terminal ? as_written(result.terminal) : result.out;
        if (!c.output_on_terminal) {
            EXPECT_EQ(screen_rows(result.terminal), std::vector<std::string>{""}) << words << ": the line stayed";
        }
        if (c.line_drawn) {
            EXPECT_EQ(screen_rows(screen), screen_rows(into_a_file.out)) << words;
        } else {
            EXPECT_EQ(screen, into_a_file.out) << words;
        }
    }
}

// d and u copy the old package into the new one: on a large package (here a short one with 150 MiB
// of unused bytes behind it) that copy is the work the line shows, in bytes, with no files to
// count for d. Whatever the terminal keeps at the end is what a file gets.
TEST_F(ProgressOnATerminal, ChangingALargePackageShowsTheCopy)
{
    constexpr uint64_t kPaddedSize = uint64_t{150} << 20;
    struct ChangeCase {
        std::vector<std::string> arguments;
        bool output_on_terminal;
        bool line_drawn;
        const char* files_shown;  // what the line says of files, when it is drawn
    };
    for (const ChangeCase& c :
         {ChangeCase{{"d", "game.pkg", "f2"}, true, true, nullptr},
          ChangeCase{{"d", "game.pkg", "f2", "-q"}, false, true, nullptr},
          ChangeCase{{"u", "game.pkg", "tree", "--output-package", "new.pkg", "-f"}, true, true, "/1 files"},
          ChangeCase{{"d", "game.pkg", "f2", "--no-progress"}, true, false, nullptr},
          ChangeCase{{"d", "game.pkg", "f2", "--in-place"}, true, false, nullptr}}) {
        std::string words;
        for (const std::string& word : c.arguments)
            words += " " + word;
        folder.write("tree/f1", bytes_of("changed"));
        auto padded_package = [&] {
            folder.write("game.pkg", package_of(3).build());
            fs::resize_file(folder.path() / "game.pkg", kPaddedSize);
        };
        padded_package();
        ProgramRun into_a_file = run_program(VONDREL_PROGRAM, "Vondrel", c.arguments, folder.path(), Streams::merged);
        ASSERT_EQ(into_a_file.exit_status, 0) << words << into_a_file.out;
        padded_package();
        TerminalRun result = run_on_terminal(c.arguments, c.output_on_terminal);
        EXPECT_EQ(result.exit_status, 0) << words;
        EXPECT_EQ(result.terminal.find("/150.0 MiB") != std::string::npos, c.line_drawn) << words << result.terminal;
        if (c.line_drawn) {
            bool files_counted = result.terminal.find(" files") != std::string::npos;
            EXPECT_EQ(files_counted, c.files_shown != nullptr) << words << result.terminal;
            if (c.files_shown != nullptr) {
                EXPECT_NE(result.terminal.find(c.files_shown), std::string::npos) << words << result.terminal;
            }
        }
        std::string screen = c.output_on_terminal ? as_written(result.terminal) : result.out;
        if (!c.output_on_terminal) {
            EXPECT_EQ(screen_rows(result.terminal), std::vector<std::string>{""}) << words << ": the line stayed";
        }
        EXPECT_EQ(screen_rows(screen), screen_rows(into_a_file.out)) << words;
    }
}

struct SilentCase {
    const char* label;
    std::vector<std::string> arguments;
    int files;
    std::string shown;  // what the terminal shows at the end
};

void PrintTo(const SilentCase& c, std::ostream* out) { *out << c.label; }

class NoLineOnTheTerminal : public ProgressOnATerminal, public ::testing::WithParamInterface<SilentCase> {};

TEST_P(NoLineOnTheTerminal, WritesOnlyTheCommandsOwnLines)
{
    const SilentCase& c = GetParam();
    folder.write("pack01.pkg", package_of(c.files).build());
    TerminalRun result = run_on_terminal(c.arguments, true);
    std::string written = as_written(result.terminal);
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(written, c.shown);
}

const std::string kUnpacked = per_file_lines("Unpacking file", 1200) + "Unpack completed.\n";
const std::string kTestedShort = per_file_lines("Testing", 1000) + "Tested 1000 files: no faults found.\n";

INSTANTIATE_TEST_SUITE_P(
    Cases, NoLineOnTheTerminal,
    ::testing::Values(SilentCase{"unpack_form", {"-d", "pack01.pkg"}, 1200, kUnpacked},
                      SilentCase{"no_progress", {"t", "pack01.pkg", "-q", "--no-progress"}, 1200,
                                 "Tested 1200 files: no faults found.\n"},
                      SilentCase{"short_work", {"t", "pack01.pkg"}, 1000, kTestedShort}),
    [](const ::testing::TestParamInfo<SilentCase>& test) { return std::string(test.param.label); });

// Standard error in a pipe, as under a script or a pager: not a byte of the line.
TEST_F(UnpackerTest, NoProgressLineInAPipe)
{
    folder.write("long.pkg", package_of(kLongPackageFiles).build());
    for (std::vector<std::string> arguments :
         {std::vector<std::string>{"t", "long.pkg", "-q"}, std::vector<std::string>{"x", "long.pkg", "-o", "out"}}) {
        int ends[2];
        ASSERT_EQ(pipe(ends), 0);
        std::string program = VONDREL_PROGRAM;
        std::vector<std::string> words{"Vondrel"};
        words.insert(words.end(), arguments.begin(), arguments.end());
        std::vector<char*> argv = argv_of(words);
        pid_t child = fork();
        if (child == 0) {
            close(ends[0]);
            if (dup2(ends[1], 1) < 0 || dup2(ends[1], 2) < 0 || chdir(folder.path().c_str()) != 0)
                _exit(126);
            execv(program.c_str(), argv.data());
            _exit(127);
        }
        close(ends[1]);
        std::string piped = read_until_closed(ends[0], child);
        close(ends[0]);
        EXPECT_EQ(wait_for(child), 0);
        std::string expected = arguments[0] == "t"
                                   ? "Tested 1500 files: no faults found.\n"
                                   : per_file_lines("Extracting", kLongPackageFiles) +
                                         "Extracted 1500 files into \"out\".\n";
        EXPECT_EQ(piped, expected);
    }
}

}  // namespace
}  // namespace testing_support
