// u and d under faults from outside: killed at any moment, a disk that fills, a flush that
// fails, a second writer. After each, the package reads whole, as the old package or the new.
#include <algorithm>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <map>
#include <random>
#include <sys/file.h>
#include <sys/stat.h>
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

using Tree = std::map<std::string, Bytes>;

struct EditRun {
    std::string label;
    std::vector<std::string> arguments;
    int kills;  // how many times it is killed
    // The kills are made in PARTS tests, each making its share of them at the moments the whole
    // would, so that the longest runs are spread over the cores.
    int part = 0;
    int parts = 1;
};

void PrintTo(const EditRun& run, std::ostream* out) { *out << run.label; }

const EditRun kEditRuns[] = {
    {"UpdateCopied", {"u", "game.pkg", "tree", "-q", "-m", "1", "-j", "2"}, 70},
    {"UpdateInPlace", {"u", "game.pkg", "tree", "-q", "-m", "1", "-j", "2", "--in-place"}, 70},
    {"DeleteCopied", {"d", "game.pkg", "sounds", "-q"}, 35},
    {"DeleteInPlace", {"d", "game.pkg", "sounds", "-q", "--in-place"}, 35},
};

class EditFault : public UnpackerTest, public ::testing::WithParamInterface<EditRun> {
protected:
    // The old package, and the folder that u would make it into (or the tree d leaves).
    void SetUp() override
    {
        folder.write("tree/readme.txt", bytes_of("the old text\n"));
        folder.write("tree/maps/a.bin", noise(600'000, 1));
        folder.write("tree/maps/b.bin", noise(450'000, 2));
        for (int i = 0; i < 40; ++i)
            folder.write("tree/sounds/s" + std::to_string(i) + ".raw", noise(3000 + i, 3u + i));
        ASSERT_EQ(run({"a", "game.pkg", "tree", "-q"}).exit_status, 0);
        old_package_ = read_file(folder / "game.pkg");
        old_tree_ = read_tree(folder / "tree");
        if (GetParam().arguments[0] == "u") {
            folder.write("tree/readme.txt", bytes_of("the new text, longer\n"));
            folder.write("tree/maps/b.bin", noise(450'000, 20));
            folder.write("tree/maps/c.bin", noise(1'100'000, 21));
            new_tree_ = read_tree(folder / "tree");
        } else {
            new_tree_ = old_tree_;
            std::erase_if(new_tree_, [](const auto& file) { return file.first.rfind("sounds/", 0) == 0; });
        }
    }

    void restore_old_package()
    {
        fs::remove(folder / "game.pkg");
        folder.write("game.pkg", old_package_);
    }

    // t passes, and x gives the old tree or the new one: which, or a failure.
    enum class Reads { old_package, new_package };
    Reads package_reads()
    {
        ProgramRun tested = run({"t", "game.pkg", "-q"});
        EXPECT_EQ(tested.exit_status, 0) << tested.err;
        fs::remove_all(folder / "back");
        ProgramRun extracted = run({"x", "game.pkg", "-o", "back", "-q"});
        EXPECT_EQ(extracted.exit_status, 0) << extracted.err;
        Tree back = read_tree(folder / "back");
        if (back == new_tree_)
            return Reads::new_package;
        EXPECT_EQ(back, old_tree_) << "the package reads as neither the old one nor the new one";
        return Reads::old_package;
    }

    // Everything in the working folder but the trees: the package and any left-over.
    std::vector<std::string> beside_the_tree()
    {
        std::vector<std::string> found;
        for (const fs::directory_entry& entry : fs::directory_iterator(folder.path()))
            if (entry.path().filename() != "tree" && entry.path().filename() != "back")
                found.push_back(entry.path().filename().string());
        std::sort(found.begin(), found.end());
        return found;
    }

    ProgramRun edit_under(const ChildConditions& conditions)
    {
        ChildProcess child(VONDREL_PROGRAM, "Vondrel", GetParam().arguments, folder.path(), conditions);
        ProgramRun run = child.wait();
        EXPECT_FALSE(child.timed_out());
        return run;
    }

    Bytes old_package_;
    Tree old_tree_;
    Tree new_tree_;
};

// Each edit run's kills cut into parts of about kKillsPerPart.
constexpr int kKillsPerPart = 18;

std::vector<EditRun> kill_parts()
{
    std::vector<EditRun> parts;
    for (const EditRun& run : kEditRuns) {
        const int count = (run.kills + kKillsPerPart - 1) / kKillsPerPart;
        for (int part = 0; part < count; ++part) {
            EditRun piece = run;
            piece.label.append(numbered("Part", part + 1)).append(numbered("Of", count));
            piece.part = part;
            piece.parts = count;
            parts.push_back(piece);
        }
    }
    return parts;
}

class EditKill : public EditFault {};

TEST_P(EditKill, KilledAtAnyMomentLeavesTheOldPackageOrTheNew)
{
    // How long an undisturbed run takes, so that kills fall all over it.
    auto started = std::chrono::steady_clock::now();
    ASSERT_EQ(run(GetParam().arguments).exit_status, 0);
    double whole = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    ASSERT_EQ(package_reads(), Reads::new_package);

    // This part's kills, at the moments of the same draws as the whole run's.
    const int first = GetParam().kills * GetParam().part / GetParam().parts;
    const int end = GetParam().kills * (GetParam().part + 1) / GetParam().parts;
    std::mt19937 random(20261213);
    std::uniform_real_distribution<double> moment(0.0, whole * 1.2);
    for (int kill = 0; kill < first; ++kill)
        moment(random);
    int as_old = 0;
    int as_new = 0;
    for (int kill = first; kill < end && !HasFailure(); ++kill) {
        restore_old_package();
        ChildProcess child(VONDREL_PROGRAM, "Vondrel", GetParam().arguments, folder.path());
        std::this_thread::sleep_for(std::chrono::duration<double>(moment(random)));
        ::kill(child.pid(), SIGKILL);
        // Not wait(): a kill before the program started leaves no output to collect.
        while (!child.ended())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        (package_reads() == Reads::new_package ? as_new : as_old) += 1;
    }
    std::printf("%s: %d kills over %.0f ms runs: %d left the old package, %d the new one\n",
                GetParam().label.c_str(), as_old + as_new, whole * 1000, as_old, as_new);
}

// The file size limit stands in for a full disk: it lets the copy or the first blocks through.
TEST_P(EditFault, FullDiskLeavesTheOldPackage)
{
    for (unsigned long room : {old_package_.size() / 2, old_package_.size() + 100}) {
        restore_old_package();
        ChildConditions conditions;
        conditions.file_size_limit = room;
        ProgramRun refused = edit_under(conditions);
        EXPECT_EQ(refused.exit_status, 2) << room;
        EXPECT_TRUE(contains(refused.err, "File too large")) << refused.err;
        EXPECT_TRUE(contains(refused.err, "game.pkg: not changed; the package is as it was\n")) << refused.err;
        EXPECT_EQ(read_file(folder / "game.pkg"), old_package_) << room;
    }
}

// Flushes that fail: every one; in place also only the second, the flush of the header once
// written (a copy has one flush that matters, before the rename; one of its folder after the
// rename may fail harmlessly); and only the first, with every later one passing, as a system
// reports a flush after a failed one although the failed pages never reached the disk.
struct FlushFailure {
    const char* passing;  // FLUSHES_THAT_PASS
    const char* failing;  // FLUSHES_THAT_FAIL, or null for all after those
    bool in_place_only;
};

const FlushFailure kFlushFailures[] = {
    {"0", nullptr, false},
    {"1", nullptr, true},
    {"0", "1", false},
    {"1", "1", true},
};

TEST_P(EditFault, FailingFlushLeavesTheOldPackage)
{
    bool in_place = std::find(GetParam().arguments.begin(), GetParam().arguments.end(), "--in-place") !=
                    GetParam().arguments.end();
    for (const FlushFailure& failure : kFlushFailures) {
        if (!in_place && failure.in_place_only)
            continue;
        std::string label = std::string(failure.passing) + " passing, " + (failure.failing ? failure.failing : "all") +
                            " failing";
        restore_old_package();
        ChildConditions conditions;
        conditions.environment = {{"LD_PRELOAD", fault_library()},
                                  {"FLUSHES_THAT_PASS", failure.passing},
                                  {"ASAN_OPTIONS", "verify_asan_link_order=0"}};
        if (failure.failing != nullptr)
            conditions.environment.emplace_back("FLUSHES_THAT_FAIL", failure.failing);
        ProgramRun refused = edit_under(conditions);
        EXPECT_EQ(refused.exit_status, 2) << label;
        EXPECT_TRUE(contains(refused.err, "cannot be flushed to disk: Input/output error")) << refused.err;
        EXPECT_TRUE(contains(refused.err, "game.pkg: not changed; the package is as it was\n")) << refused.err;
        EXPECT_EQ(package_reads(), Reads::old_package) << label;
        EXPECT_EQ(beside_the_tree(), std::vector<std::string>{"game.pkg"}) << label;
        Bytes now = read_file(folder / "game.pkg");
        // Before the header, what was appended is cut off again; after it, the old header is put
        // back and the appended bytes stay, unused, for whichever header reached the disk.
        ASSERT_GE(now.size(), old_package_.size());
        EXPECT_EQ(Bytes(now.begin(), now.begin() + static_cast<std::ptrdiff_t>(old_package_.size())), old_package_);
    }
}

TEST_P(EditFault, SecondWriterIsRefusedWhileTheFirstHoldsThePackage)
{
    int held = open((folder / "game.pkg").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(flock(held, LOCK_EX | LOCK_NB), 0);
    ProgramRun refused = run(GetParam().arguments);
    close(held);
    EXPECT_EQ(refused.exit_status, 2);
    EXPECT_EQ(refused.err, "Vondrel: game.pkg: another program is changing the package; nothing changed\n");
    EXPECT_EQ(read_file(folder / "game.pkg"), old_package_);
    ASSERT_EQ(run(GetParam().arguments).exit_status, 0);  // once it is let go
    EXPECT_EQ(package_reads(), Reads::new_package);
}

// A signal at one of the commit's calls. Before the commit point the change is rolled back (in
// place, what was appended is cut off again); once the name is given or the header written, the
// change is made, and the run finishes and says so.
struct CommitSignal {
    const char* call;  // SIGNAL_AT's CALL:N
    int signal_number;
    bool past_the_commit;
};

const CommitSignal kCopiedCommitSignals[] = {
    {"fsync:1", SIGINT, false},    // the flush before the name is given
    {"linkat:1", SIGTERM, true},   // the complete copy linked under a temporary name
    {"renameat:1", SIGINT, true},  // renamed over the package
    {"fsync:2", SIGTERM, true},    // the flush of the folder
};

const CommitSignal kInPlaceCommitSignals[] = {
    {"fsync:1", SIGTERM, false},  // the flush before the header
    {"fsync:2", SIGINT, true},    // the flush of the header once written
};

TEST_P(EditFault, SignalAtTheCommitRollsBackBeforeItAndFinishesAfterIt)
{
    bool in_place = std::find(GetParam().arguments.begin(), GetParam().arguments.end(), "--in-place") !=
                    GetParam().arguments.end();
    std::vector<CommitSignal> signals(in_place ? std::begin(kInPlaceCommitSignals) : std::begin(kCopiedCommitSignals),
                                      in_place ? std::end(kInPlaceCommitSignals) : std::end(kCopiedCommitSignals));
    for (const CommitSignal& signal : signals) {
        restore_old_package();
        ChildConditions conditions;
        conditions.environment = {{"LD_PRELOAD", fault_library()},
                                  {"FLUSHES_THAT_PASS", "1000"},
                                  {"SIGNAL_AT", std::string(signal.call) + ":" + std::to_string(signal.signal_number)},
                                  {"ASAN_OPTIONS", "verify_asan_link_order=0"}};
        ProgramRun signalled = edit_under(conditions);
        if (signal.past_the_commit) {
            EXPECT_EQ(signalled.exit_status, 0) << signal.call << ": " << signalled.err;
            EXPECT_FALSE(contains(signalled.err, "interrupted")) << signal.call << ": " << signalled.err;
            EXPECT_EQ(package_reads(), Reads::new_package) << signal.call;
        } else {
            EXPECT_EQ(signalled.exit_status, 128 + signal.signal_number) << signal.call << ": " << signalled.err;
            EXPECT_TRUE(contains(signalled.err, "Vondrel: interrupted\n")) << signal.call << ": " << signalled.err;
            EXPECT_EQ(read_file(folder / "game.pkg"), old_package_) << signal.call;
        }
        EXPECT_EQ(beside_the_tree(), std::vector<std::string>{"game.pkg"}) << signal.call;
    }
}

INSTANTIATE_TEST_SUITE_P(Runs, EditFault, ::testing::ValuesIn(kEditRuns),
                         [](const auto& case_info) { return case_info.param.label; });
INSTANTIATE_TEST_SUITE_P(Runs, EditKill, ::testing::ValuesIn(kill_parts()),
                         [](const auto& case_info) { return case_info.param.label; });

// Every command that changes or replaces game.pkg, each as the writer that holds it and as the
// one that comes second.
const EditRun kWriters[] = {
    {"PackReplacing", {"a", "game.pkg", "tree", "-q", "-f"}, 0},
    {"UpdateCopied", {"u", "game.pkg", "tree", "-q"}, 0},
    {"UpdateInPlace", {"u", "game.pkg", "tree", "-q", "--in-place"}, 0},
    {"DeleteCopied", {"d", "game.pkg", "sounds", "-q"}, 0},
    {"DeleteInPlace", {"d", "game.pkg", "sounds", "-q", "--in-place"}, 0},
    {"UpdateOutputOver", {"u", "other.pkg", "tree", "-q", "--output-package", "game.pkg", "-f"}, 0},
    {"DeleteOutputOver", {"d", "other.pkg", "sounds", "-q", "--output-package", "game.pkg", "-f"}, 0},
};

class WritersRace : public UnpackerTest {
protected:
    void SetUp() override
    {
        folder.write("tree/readme.txt", bytes_of("the old text\n"));
        for (int i = 0; i < 8; ++i)
            folder.write("tree/sounds/s" + std::to_string(i) + ".raw", noise(3000 + i, 3u + i));
        ASSERT_EQ(run({"a", "game.pkg", "tree", "-q"}).exit_status, 0);
        ASSERT_EQ(run({"a", "other.pkg", "tree", "-q"}).exit_status, 0);
        folder.write("tree/readme.txt", bytes_of("the new text, longer\n"));
        game_ = read_file(folder / "game.pkg");
        other_ = read_file(folder / "other.pkg");
    }

    void restore_packages()
    {
        fs::remove(folder / "game.pkg");
        fs::remove(folder / "other.pkg");
        folder.write("game.pkg", game_);
        folder.write("other.pkg", other_);
    }

    Bytes game_;
    Bytes other_;
};

// The first writer waits at its first flush, its package held and not yet committed; the
// second is refused and changes nothing, and the first then finishes.
TEST_F(WritersRace, EverySecondWriterIsRefusedWhileTheFirstHoldsThePackage)
{
    fs::path paused = folder / "paused";
    for (const EditRun& first : kWriters) {
        for (const EditRun& second : kWriters) {
            std::string pair = first.label + " then " + second.label;
            restore_packages();
            ChildConditions conditions;
            conditions.environment = {{"LD_PRELOAD", fault_library()},
                                      {"FLUSHES_THAT_PASS", "1000"},
                                      {"PAUSE_AT_FLUSH", paused.string()},
                                      {"ASAN_OPTIONS", "verify_asan_link_order=0"}};
            ChildProcess holder(VONDREL_PROGRAM, "Vondrel", first.arguments, folder.path(), conditions);
            while (!fs::exists(paused) && !holder.ended())
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            ASSERT_TRUE(fs::exists(paused)) << pair << ": the first writer ended before its flush";
            Bytes held = read_file(folder / "game.pkg");
            ProgramRun refused = run(second.arguments);
            EXPECT_EQ(refused.exit_status, 2) << pair << ": " << refused.err;
            EXPECT_TRUE(contains(refused.err, ".pkg: another program is changing the package; nothing "))
                << pair << ": " << refused.err;
            EXPECT_EQ(read_file(folder / "game.pkg"), held) << pair;
            fs::remove(paused);
            ProgramRun finished = holder.wait();
            EXPECT_EQ(finished.exit_status, 0) << pair << ": " << finished.err;
        }
    }
}

// Where a writer is killed between giving its package a temporary name and the final one (or on
// a file system without unnamed files), the next writer of that package removes what it left;
// a temporary of a process still running, or of another package, stays.
TEST_F(WritersRace, NextWriterRemovesTheTemporariesOfKilledWriters)
{
    pid_t ended = fork();
    ASSERT_GE(ended, 0);
    if (ended == 0)
        _exit(0);
    ASSERT_EQ(waitpid(ended, nullptr, 0), ended);
    std::string dead = std::to_string(ended);
    std::string alive = std::to_string(getpid());
    const std::vector<std::string> stale = {".vondrel-" + dead + "-0-game.pkg", ".vondrel-" + dead + "-game.pkg"};
    const std::vector<std::string> kept = {".vondrel-" + alive + "-0-game.pkg", ".vondrel-" + dead + "-0-other.pkg",
                                           ".vondrel-" + dead + "-x-game.pkg"};
    for (const std::vector<std::string>& writer :
         {std::vector<std::string>{"u", "game.pkg", "tree", "-q"}, std::vector<std::string>{"a", "game.pkg", "tree", "-q", "-f"},
          std::vector<std::string>{"d", "other.pkg", "sounds", "-q", "--output-package", "game.pkg", "-f"}}) {
        for (const std::string& name : stale)
            folder.write(name, bytes_of("left by a killed writer"));
        for (const std::string& name : kept)
            folder.write(name, bytes_of("not a dead writer's"));
        // Named as a dead writer's temporary of game.pkg, but not what a writer leaves: each stays.
        const std::string look_alike = ".vondrel-" + dead + "-";
        folder.write("aimed-at.txt", bytes_of("a link's target"));
        fs::create_symlink("aimed-at.txt", folder / (look_alike + "5-game.pkg"));
        fs::create_directory(folder / (look_alike + "1-game.pkg"));
        ASSERT_EQ(mkfifo((folder / (look_alike + "2-game.pkg")).c_str(), 0644), 0);
        folder.write(look_alike + "3-game.pkg", bytes_of("one file, two names"));
        fs::create_hard_link(folder / (look_alike + "3-game.pkg"), folder / "second-name.txt");
        const std::vector<std::string> looking_alike = {look_alike + "5-game.pkg", look_alike + "1-game.pkg",
                                                         look_alike + "2-game.pkg", look_alike + "3-game.pkg"};
        bool as_root = geteuid() == 0;
        if (as_root) {  // only root can give files to other users here
            // A third user's file stays. A killed writer's replacement has the package's owner
            // already, so one of that owner is removed.
            folder.write(look_alike + "4-game.pkg", bytes_of("another user's"));
            ASSERT_EQ(chown((folder / (look_alike + "4-game.pkg")).c_str(), 65534, 65534), 0);
            ASSERT_EQ(chown((folder / "game.pkg").c_str(), 4242, 4242), 0);
            ASSERT_EQ(chown((folder / stale[1]).c_str(), 4242, 4242), 0);
        }
        ProgramRun written = run(writer);
        EXPECT_EQ(written.exit_status, 0) << writer[0] << ": " << written.err;
        for (const std::string& name : stale)
            EXPECT_FALSE(fs::exists(folder / name)) << writer[0] << ": " << name;
        for (const std::string& name : kept)
            EXPECT_EQ(read_file(folder / name), bytes_of("not a dead writer's")) << writer[0] << ": " << name;
        for (const std::string& name : looking_alike)
            EXPECT_TRUE(fs::exists(fs::symlink_status(folder / name))) << writer[0] << ": " << name << " was removed";
        if (as_root) {
            EXPECT_EQ(read_file(folder / (look_alike + "4-game.pkg")), bytes_of("another user's")) << writer[0];
        }
        for (const std::string& name : looking_alike)
            fs::remove(folder / name);
        fs::remove(folder / (look_alike + "4-game.pkg"));
        fs::remove(folder / "second-name.txt");
    }
}

// A package that cannot be put under its name (here a folder that took the place of OUT while the
// writer was at work: one there from the start is refused before any work) is reported with the
// reason the system gave, not one of a second try, and nothing is left beside it.
TEST_F(WritersRace, NameThatCannotBeGivenIsReportedWithItsReason)
{
    const fs::path paused = folder / "paused";
    for (const std::vector<std::string>& writer :
         {std::vector<std::string>{"u", "game.pkg", "tree", "-q", "--output-package", "folder.pkg", "-f"},
          std::vector<std::string>{"d", "game.pkg", "sounds", "-q", "--output-package", "folder.pkg", "-f"}}) {
        fs::remove_all(folder / "folder.pkg");
        folder.write("folder.pkg", bytes_of("an older package"));
        ChildConditions conditions;
        conditions.environment = {{"LD_PRELOAD", fault_library()},
                                  {"FLUSHES_THAT_PASS", "1000"},
                                  {"PAUSE_AT_FLUSH", paused.string()},
                                  {"ASAN_OPTIONS", "verify_asan_link_order=0"}};
        ChildProcess child(VONDREL_PROGRAM, "Vondrel", writer, folder.path(), conditions);
        while (!fs::exists(paused) && !child.ended())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ASSERT_TRUE(fs::exists(paused)) << writer[0] << ": the writer ended before its flush";
        fs::remove(folder / "folder.pkg");
        fs::create_directory(folder / "folder.pkg");
        fs::remove(paused);
        ProgramRun refused = child.wait();
        EXPECT_EQ(refused.exit_status, 2) << writer[0];
        EXPECT_EQ(refused.err, "Vondrel: folder.pkg: cannot be given its name: Is a directory\n"
                               "Vondrel: folder.pkg: not written\n")
            << writer[0];
        EXPECT_TRUE(fs::is_empty(folder / "folder.pkg")) << writer[0];
        EXPECT_EQ(read_file(folder / "game.pkg"), game_) << writer[0];
        for (const fs::directory_entry& entry : fs::directory_iterator(folder.path()))
            EXPECT_FALSE(contains(entry.path().filename().string(), ".vondrel-")) << writer[0] << ": " << entry.path();
    }
}

// A temporary's name taken by a file an earlier process of the same number left (numbers are
// reused; in a container each run may be process 1) does not stop a writer: it takes another
// name, and leaves that file alone, as it may not be a temporary at all.
TEST_F(WritersRace, TemporaryNamesTakenUnderTheWritersNumberArePassedBy)
{
    for (const EditRun& writer : kWriters) {
        restore_packages();
        std::vector<std::string> before;
        for (const fs::directory_entry& entry : fs::directory_iterator(folder.path()))
            before.push_back(entry.path().filename().string());
        ChildConditions conditions;
        conditions.environment = {{"LD_PRELOAD", fault_library()},
                                  {"FLUSHES_THAT_PASS", "1000"},
                                  {"LEFT_UNDER_THIS_NUMBER", "game.pkg"},
                                  {"ASAN_OPTIONS", "verify_asan_link_order=0"}};
        ChildProcess child(VONDREL_PROGRAM, "Vondrel", writer.arguments, folder.path(), conditions);
        ProgramRun written = child.wait();
        EXPECT_EQ(written.exit_status, 0) << writer.label << ": " << written.err;
        EXPECT_NE(read_file(folder / "game.pkg"), game_) << writer.label;
        EXPECT_EQ(run({"t", "game.pkg", "-q"}).exit_status, 0) << writer.label;
        int left = 0;
        for (const fs::directory_entry& entry : fs::directory_iterator(folder.path())) {
            std::string name = entry.path().filename().string();
            if (std::find(before.begin(), before.end(), name) != before.end())
                continue;
            EXPECT_EQ(read_file(entry.path()), bytes_of("left by an earlier process")) << writer.label << ": " << name;
            fs::remove(entry.path());
            ++left;
        }
        EXPECT_EQ(left, 2) << writer.label;
    }
}

}  // namespace
}  // namespace testing_support
