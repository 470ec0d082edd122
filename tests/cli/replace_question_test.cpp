// The question x asks before it replaces a file of other content, as a person at a terminal meets
// it: the real program with standard input and standard error on a pseudo-terminal (Linux), the
// answers typed ahead, standard output in a file.
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <stdexcept>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "unpacker_fixture.h"

namespace testing_support {
namespace {

const char* const kPrompt = "? [y]es, [n]o, [A]ll, [N]one: ";

struct TerminalRun {
    int exit_status = -1;
    std::string terminal;  // what the program wrote to the terminal, the typed answers' echo included
    std::string out;
};

// Four files, three of which stand in the output folder with other content, one with the same.
Package four_files()
{
    Package package;
    for (const char* name : {"a.txt", "maps\\b.txt", "c.txt", "same.txt"})
        package.entries.push_back(text_entry(name, std::string("new ") + name));
    return package;
}

class ReplaceQuestion : public UnpackerTest {
protected:
    void SetUp() override
    {
        folder.write("pack01.pkg", four_files().build());
        for (const char* name : {"a.txt", "maps/b.txt", "c.txt"})
            folder.write(std::string("pack01/") + name, bytes_of("old"));
        folder.write("pack01/same.txt", bytes_of("new same.txt"));
    }

    // Runs x with `typed` waiting at the terminal. Once the first question shows, `at_question` is
    // typed, or with `hang_up` the terminal is closed.
    TerminalRun run_at_terminal(std::vector<std::string> options, const std::string& typed,
                                const std::string& at_question = "", bool hang_up = false)
    {
        int master = posix_openpt(O_RDWR | O_NOCTTY);
        if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0)
            throw std::runtime_error("no pseudo-terminal");
        std::string slave_name = ptsname(master);
        std::string out_path = (capture_ / "out").string();
        std::string program = VONDREL_PROGRAM;
        std::vector<std::string> words{"Vondrel", "x", "pack01.pkg"};
        words.insert(words.end(), options.begin(), options.end());
        std::vector<char*> argv;
        for (std::string& word : words)
            argv.push_back(word.data());
        argv.push_back(nullptr);
        pid_t child = fork();
        if (child == 0) {
            setsid();
            int slave = open(slave_name.c_str(), O_RDWR);
            int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            if (slave < 0 || out < 0 || dup2(slave, 0) < 0 || dup2(out, 1) < 0 || dup2(slave, 2) < 0 ||
                chdir(folder.path().c_str()) != 0)
                _exit(126);
            close(master);
            execv(program.c_str(), argv.data());
            _exit(127);
        }
        if (!typed.empty() && write(master, typed.data(), typed.size()) != static_cast<ssize_t>(typed.size()))
            ADD_FAILURE() << "the answers could not be typed";
        TerminalRun result;
        result.terminal = read_terminal(master, child, at_question, hang_up);
        close(master);
        int status = 0;
        while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
        result.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        Bytes out = read_file(capture_ / "out");
        result.out.assign(out.begin(), out.end());
        return result;
    }

    static size_t questions_in(const std::string& terminal)
    {
        size_t count = 0;
        for (size_t at = terminal.find(kPrompt); at != std::string::npos; at = terminal.find(kPrompt, at + 1))
            ++count;
        return count;
    }

    std::string content(const std::string& name) const
    {
        Bytes bytes = read_file(folder / "pack01" / name);
        return {bytes.begin(), bytes.end()};
    }

    ScratchFolder capture_;

private:
    // Reads until the program closes the terminal; a program that has not ended after a minute is
    // killed, so that a hang fails the test rather than stopping the run.
    static std::string read_terminal(int master, pid_t child, std::string at_question, bool hang_up)
    {
        std::string text;
        char chunk[4096];
        for (;;) {
            if ((hang_up || !at_question.empty()) && text.find(kPrompt) != std::string::npos) {
                if (hang_up)
                    break;
                if (write(master, at_question.data(), at_question.size()) < 0)
                    ADD_FAILURE() << "could not type at the question";
                at_question.clear();
            }
            pollfd ready{master, POLLIN, 0};
            int polled = poll(&ready, 1, 60000);
            if (polled == 0) {
                kill(child, SIGKILL);
                break;
            }
            if (polled < 0 && errno == EINTR)
                continue;
            ssize_t got = read(master, chunk, sizeof chunk);
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0)
                break;
            text.append(chunk, static_cast<size_t>(got));
        }
        return text;
    }
};

struct AnswerCase {
    const char* label;
    std::string typed;
    size_t questions;
    const char* a;  // what each file holds afterwards
    const char* b;
    const char* c;
    const char* summary;
};

void PrintTo(const AnswerCase& c, std::ostream* out) { *out << c.label; }

class Answers : public ReplaceQuestion, public ::testing::WithParamInterface<AnswerCase> {};

// Asked in entry order, whatever the threads; a file of the same content is never asked about.
TEST_P(Answers, DecideEachFileAndTheRest)
{
    const AnswerCase& c = GetParam();
    for (const char* threads : {"1", "4"}) {
        SCOPED_TRACE(std::string("-j ") + threads);
        SetUp();
        TerminalRun result = run_at_terminal({"-j", threads}, c.typed);
        EXPECT_EQ(result.exit_status, 0) << result.terminal;
        EXPECT_EQ(questions_in(result.terminal), c.questions) << result.terminal;
        EXPECT_EQ(result.terminal.find("same.txt"), std::string::npos) << "asked about a file of the same content";
        if (c.questions != 0) {
            EXPECT_NE(result.terminal.find("Replace \"a.txt\"" + std::string(kPrompt)), std::string::npos)
                << result.terminal;
        }
        EXPECT_EQ(content("a.txt"), c.a);
        EXPECT_EQ(content("maps/b.txt"), c.b);
        EXPECT_EQ(content("c.txt"), c.c);
        EXPECT_EQ(content("same.txt"), "new same.txt");
        EXPECT_NE(result.out.find(c.summary), std::string::npos) << result.out;
        EXPECT_EQ(list_tree(folder / "pack01").size(), 5u) << "a temporary file was left behind";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Typed, Answers,
    ::testing::Values(
        AnswerCase{"YesNoYes", "y\nn\nyes\n", 3, "new a.txt", "old", "new c.txt",
                   "Extracted 3 files into \"pack01\", replacing 2 existing files, kept 1 existing file.\n"},
        AnswerCase{"All", "A\n", 1, "new a.txt", "new maps\\b.txt", "new c.txt",
                   "Extracted 4 files into \"pack01\", replacing 3 existing files.\n"},
        AnswerCase{"NoThenNone", "n\nN\n", 2, "old", "old", "old",
                   "Extracted 1 file into \"pack01\", kept 3 existing files.\n"},
        // An answer it does not know is asked again; an empty line too.
        AnswerCase{"UnknownAskedAgain", "maybe\n\nY\nNone\n", 4, "new a.txt", "old", "old",
                   "Extracted 2 files into \"pack01\", replacing 1 existing file, kept 2 existing files.\n"},
        // A line longer than any answer is none, whatever it starts with.
        AnswerCase{"OverlongLineAskedAgain", "y" + std::string(70, ' ') + "no\nn\nn\nn\n", 4, "old", "old", "old",
                   "Extracted 1 file into \"pack01\", kept 3 existing files.\n"},
        // Ctrl+D: the end of the input keeps this file and every later one, and asks no more.
        AnswerCase{"EndOfInput", "\x04", 1, "old", "old", "old",
                   "Extracted 1 file into \"pack01\", kept 3 existing files.\n"}),
    [](const auto& case_info) { return std::string(case_info.param.label); });

// -f and -n ask nothing at a terminal either.
TEST_F(ReplaceQuestion, OverwriteAndNoOverwriteAskNothing)
{
    TerminalRun forced = run_at_terminal({"-f"}, "");
    EXPECT_EQ(forced.exit_status, 0);
    EXPECT_EQ(questions_in(forced.terminal), 0u) << forced.terminal;
    EXPECT_EQ(content("c.txt"), "new c.txt");
    SetUp();
    TerminalRun kept = run_at_terminal({"-n"}, "");
    EXPECT_EQ(kept.exit_status, 0);
    EXPECT_EQ(questions_in(kept.terminal), 0u) << kept.terminal;
    EXPECT_EQ(content("c.txt"), "old");
}

// Ctrl+C at the question, or the terminal going away: the program ends as interrupted (130) or
// hung up (129), leaves no temporary file, and every file it had not replaced stays as it was.
TEST_F(ReplaceQuestion, InterruptedAtTheQuestionLeavesNothingHalfDone)
{
    struct Case {
        const char* what;
        const char* at_question;
        bool hang_up;
        int status;
    } cases[] = {{"Ctrl+C", "\x03", false, 130}, {"the terminal closed", "", true, 129}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        TerminalRun result = run_at_terminal({"-j", "4"}, "", c.at_question, c.hang_up);
        EXPECT_EQ(result.exit_status, c.status) << result.terminal;
        EXPECT_EQ(content("a.txt"), "old");
        EXPECT_EQ(content("maps/b.txt"), "old");
        EXPECT_EQ(content("c.txt"), "old");
        EXPECT_EQ(list_tree(folder / "pack01").size(), 5u) << "a temporary file was left behind";
        if (!c.hang_up) {
            EXPECT_NE(result.terminal.find(std::string(kPrompt) + "^C\r\nVondrel: interrupted"), std::string::npos)
                << result.terminal;
        }
    }
}

}  // namespace
}  // namespace testing_support
