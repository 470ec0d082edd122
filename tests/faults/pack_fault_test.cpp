// Faults from outside while a makes a package: a file it may not read, a disk that fills, an
// interruption. A file that cannot be read is left out; when the package itself cannot be
// finished, nothing is left behind and an existing package of that name survives.
#include <chrono>
#include <csignal>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "built_files.h"
#include "child_process_posix.h"
#include "test_content.h"
#include "test_text.h"
#include "unpacker_fixture.h"

namespace testing_support {
namespace {

const Bytes kPrecious = bytes_of("precious, written before the run");

// Everything in the working folder apart from the folder packed: the package and any left-over.
std::vector<std::string> beside_the_tree(const fs::path& root)
{
    std::vector<std::string> found;
    for (const std::string& name : list_tree(root))
        if (name.rfind("tree/", 0) != 0)
            found.push_back(name);
    return found;
}

class PackFault : public UnpackerTest {
protected:
    ProgramRun pack_under(const std::vector<std::string>& options, const ChildConditions& conditions)
    {
        std::vector<std::string> arguments{"a", "new.pkg", "tree", "-q"};
        arguments.insert(arguments.end(), options.begin(), options.end());
        ChildProcess child(VONDREL_PROGRAM, "Vondrel", arguments, folder.path(), conditions);
        ProgramRun run = child.wait();
        EXPECT_FALSE(child.timed_out());
        return run;
    }
};

TEST_F(PackFault, UnreadableFileIsReportedAndLeftOut)
{
    std::string why;
    if (!can_run_unprivileged(why))
        GTEST_SKIP() << why;
    folder.write("tree/a.txt", bytes_of("a"));
    folder.write("tree/secret.txt", bytes_of("secret"));
    fs::permissions(folder.path(), fs::perms(0777));
    fs::permissions(folder / "tree", fs::perms(0755));
    fs::permissions(folder / "tree/a.txt", fs::perms(0644));
    fs::permissions(folder / "tree/secret.txt", fs::perms(0));
    ChildConditions conditions;
    conditions.unprivileged = true;
    ProgramRun run = pack_under({}, conditions);
    EXPECT_EQ(run.exit_status, 1);
    EXPECT_EQ(run.err, "Vondrel: tree/secret.txt: cannot be opened: Permission denied; left out\n");
    EXPECT_EQ(beside_the_tree(folder.path()), std::vector<std::string>{"new.pkg"});
}

// The file size limit stands in for a full disk.
TEST_F(PackFault, DiskFullLeavesNothingAndKeepsTheExistingPackage)
{
    folder.write("tree/big.bin", noise(3u << 20));
    folder.write("new.pkg", kPrecious);
    ChildConditions conditions;
    conditions.file_size_limit = 1u << 20;
    ProgramRun run = pack_under({"-f"}, conditions);
    EXPECT_EQ(run.exit_status, 2);
    EXPECT_TRUE(contains(run.err, "Vondrel: new.pkg: cannot be written: File too large\n")) << run.err;
    EXPECT_TRUE(contains(run.err, "not written; the existing file is left as it was\n")) << run.err;
    EXPECT_EQ(beside_the_tree(folder.path()), std::vector<std::string>{"new.pkg"});
    EXPECT_EQ(read_file(folder / "new.pkg"), kPrecious);
}

struct InterruptCase {
    const char* label;
    int signal_number;
};

void PrintTo(const InterruptCase& c, std::ostream* out) { *out << c.label; }

// Whether the program `pid` has a file of the tree open: it is reading and writing by then.
bool reading_the_tree(pid_t pid)
{
    std::error_code error;
    for (const fs::directory_entry& descriptor :
         fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error)) {
        fs::path target = fs::read_symlink(descriptor.path(), error);
        if (!error && target.filename().string().rfind("part", 0) == 0)
            return true;
    }
    return false;
}

class PackInterrupted : public PackFault, public ::testing::WithParamInterface<InterruptCase> {};

TEST_P(PackInterrupted, LeavesNothingAndKeepsTheExistingPackage)
{
    // Noise at the slowest level on one thread: long enough to be caught many times over.
    for (int i = 0; i < 24; ++i)
        folder.write("tree/part" + std::to_string(i) + ".bin", noise(4u << 20));
    folder.write("new.pkg", kPrecious);
    ChildProcess child(VONDREL_PROGRAM, "Vondrel", {"a", "new.pkg", "tree", "-q", "-f", "-m", "12", "-j", "1"},
                       folder.path());
    bool signalled = false;
    while (!signalled && !child.ended()) {
        if (reading_the_tree(child.pid())) {
            kill(child.pid(), GetParam().signal_number);
            signalled = true;
        } else {
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    }
    ProgramRun run = child.wait();
    ASSERT_TRUE(signalled) << "the program ended before it was caught writing: " << run.err;
    EXPECT_EQ(run.exit_status, 128 + GetParam().signal_number);
    EXPECT_EQ(beside_the_tree(folder.path()), std::vector<std::string>{"new.pkg"});
    EXPECT_EQ(read_file(folder / "new.pkg"), kPrecious);
}

INSTANTIATE_TEST_SUITE_P(Faults, PackInterrupted,
                         ::testing::Values(InterruptCase{"Interrupt", SIGINT}, InterruptCase{"Terminate", SIGTERM}),
                         [](const auto& case_info) { return std::string(case_info.param.label); });

// A signal at one of the calls of the commit over an existing package: before the name is given
// the package is left as it was; once given, the run finishes and says so.
struct CommitSignal {
    const char* call;  // SIGNAL_AT's CALL:N
    int signal_number;
    bool past_the_commit;
};

const CommitSignal kCommitSignals[] = {
    {"fsync:1", SIGINT, false},    // the flush before the name is given
    {"linkat:1", SIGINT, true},    // the complete package linked under a temporary name
    {"renameat:1", SIGTERM, true}, // renamed over the old one
    {"fsync:2", SIGTERM, true},    // the flush of the folder
};

TEST_F(PackFault, SignalAtTheCommitKeepsTheOldPackageBeforeItAndFinishesAfterIt)
{
    folder.write("tree/a.txt", bytes_of("the new package"));
    for (const CommitSignal& signal : kCommitSignals) {
        folder.write("new.pkg", kPrecious);
        ChildConditions conditions;
        conditions.environment = {{"LD_PRELOAD", fault_library()},
                                  {"FLUSHES_THAT_PASS", "1000"},
                                  {"SIGNAL_AT", std::string(signal.call) + ":" + std::to_string(signal.signal_number)},
                                  {"ASAN_OPTIONS", "verify_asan_link_order=0"}};
        ProgramRun signalled = pack_under({"-f"}, conditions);
        EXPECT_EQ(beside_the_tree(folder.path()), std::vector<std::string>{"new.pkg"}) << signal.call;
        if (signal.past_the_commit) {
            EXPECT_EQ(signalled.exit_status, 0) << signal.call << ": " << signalled.err;
            EXPECT_TRUE(contains(signalled.out, "Added 1 of 1 files")) << signal.call << ": " << signalled.out;
            EXPECT_NE(read_file(folder / "new.pkg"), kPrecious) << signal.call;
            EXPECT_EQ(run({"t", "new.pkg", "-q"}).exit_status, 0) << signal.call;
        } else {
            EXPECT_EQ(signalled.exit_status, 128 + signal.signal_number) << signal.call << ": " << signalled.err;
            EXPECT_EQ(read_file(folder / "new.pkg"), kPrecious) << signal.call;
        }
    }
}

// A flush that fails once and would pass if asked again: the run ends, the old package stays.
TEST_F(PackFault, FailedFlushIsNotRetried)
{
    folder.write("tree/a.txt", bytes_of("the new package"));
    folder.write("new.pkg", kPrecious);
    ChildConditions conditions;
    conditions.environment = {{"LD_PRELOAD", fault_library()},
                              {"FLUSHES_THAT_PASS", "0"},
                              {"FLUSHES_THAT_FAIL", "1"},
                              {"ASAN_OPTIONS", "verify_asan_link_order=0"}};
    ProgramRun refused = pack_under({"-f"}, conditions);
    EXPECT_EQ(refused.exit_status, 2);
    EXPECT_TRUE(contains(refused.err, "new.pkg: cannot be flushed to disk: Input/output error\n")) << refused.err;
    EXPECT_EQ(beside_the_tree(folder.path()), std::vector<std::string>{"new.pkg"});
    EXPECT_EQ(read_file(folder / "new.pkg"), kPrecious);
}

// A file cut short, or changed, while it is read is left out rather than stored as a stale
// prefix, as one removed meanwhile is; by a and by u alike.
TEST_F(PackFault, FileThatShrinksWhileReadIsLeftOut)
{
    folder.write("tree/a.txt", bytes_of("kept"));
    ASSERT_EQ(run({"a", "game.pkg", "tree", "-q"}).exit_status, 0);
    const std::vector<std::vector<std::string>> commands = {{"a", "new.pkg", "tree", "-q", "-j", "1"},
                                                            {"u", "game.pkg", "tree", "-q", "-j", "1"}};
    for (const std::vector<std::string>& command : commands) {
        folder.write("tree/big.bin", noise(5u << 20, 7));
        ChildConditions conditions;
        conditions.environment = {{"LD_PRELOAD", fault_library()},
                                  {"FLUSHES_THAT_PASS", "1000"},
                                  {"SHRINK_AFTER_READ", "big.bin:3000"},
                                  {"ASAN_OPTIONS", "verify_asan_link_order=0"}};
        ChildProcess child(VONDREL_PROGRAM, "Vondrel", command, folder.path(), conditions);
        ProgramRun shrunk = child.wait();
        EXPECT_EQ(fs::file_size(folder / "tree/big.bin"), 3000u) << command[0] << ": the file was not cut";
        EXPECT_EQ(shrunk.exit_status, 1) << command[0] << ": " << shrunk.err;
        EXPECT_EQ(shrunk.err, "Vondrel: tree/big.bin: changed while it was read; left out\n") << command[0];
        ProgramRun listed = run({"l", command[1]});
        EXPECT_FALSE(contains(listed.out, "big.bin")) << command[0] << ": " << listed.out;
        EXPECT_TRUE(contains(listed.out, "a.txt")) << command[0] << ": " << listed.out;
    }
}

}  // namespace
}  // namespace testing_support
