// Faults from outside while a makes a package: a file it may not read, a disk that fills, an
// interruption. A file that cannot be read is left out; when the package itself cannot be
// finished, nothing is left behind and an existing package of that name survives.
#include <chrono>
#include <csignal>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "child_process_posix.h"
#include "test_content.h"
#include "unpacker_fixture.h"

namespace testing_support {
namespace {

const Bytes kPrecious = bytes_of("precious, written before the run");

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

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

}  // namespace
}  // namespace testing_support
