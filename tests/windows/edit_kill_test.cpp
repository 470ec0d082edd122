// u and d ended by TerminateProcess at random moments, and a second writer beside a first: the
// package always reads whole, as the old package or the new one.
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <random>
#include <thread>

#include "package_writer.h"
#include "run_program.h"
#include "scratch_folder.h"
#include "test_content.h"

namespace testing_support {
namespace {

using pkgwriter::Bytes;
using pkgwriter::bytes_of;
using Tree = std::map<std::string, Bytes>;

ProgramRun vondrel(const ScratchFolder& folder, const std::vector<std::string>& arguments)
{
    return run_program(VONDREL_PROGRAM, "Vondrel", arguments, folder.path());
}

// Starts Vondrel with `line` in `folder`; the caller ends it. The program gets no console at all:
// one made for it would outlive a program ended before it attached, holding the test's output
// open (Wine's console host), and a console of its own would wait for a key after a failure.
PROCESS_INFORMATION start(const ScratchFolder& folder, std::wstring line)
{
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    std::wstring program = fs::path(VONDREL_PROGRAM).wstring();
    EXPECT_TRUE(CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, FALSE, DETACHED_PROCESS, nullptr,
                               folder.path().wstring().c_str(), &startup, &process))
        << "error " << GetLastError();
    return process;
}

void end(PROCESS_INFORMATION& process)
{
    TerminateProcess(process.hProcess, 143);
    WaitForSingleObject(process.hProcess, INFINITE);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
}

struct KilledEdit {
    const char* label;
    std::vector<std::string> arguments;
    std::wstring line;
};

void PrintTo(const KilledEdit& edit, std::ostream* out) { *out << edit.label; }

class EditKilled : public ::testing::TestWithParam<KilledEdit> {};

TEST_P(EditKilled, LeavesTheOldPackageOrTheNew)
{
    ScratchFolder folder;
    folder.write("tree/readme.txt", bytes_of("the old text\n"));
    folder.write("tree/maps/a.bin", noise(1'200'000, 1));
    for (int i = 0; i < 20; ++i)
        folder.write("tree/sounds/s" + std::to_string(i) + ".raw", noise(3000 + i, 3u + i));
    ASSERT_EQ(vondrel(folder, {"a", "game.pkg", "tree", "-q"}).exit_status, 0);
    Bytes old_package = read_file(folder / "game.pkg");
    Tree old_tree = read_tree(folder / "tree");
    Tree new_tree = old_tree;
    if (GetParam().arguments[0] == "u") {
        folder.write("tree/readme.txt", bytes_of("the new text, longer\n"));
        folder.write("tree/maps/b.bin", noise(4'000'000, 20));
        new_tree = read_tree(folder / "tree");
    } else {
        std::erase_if(new_tree, [](const auto& file) { return file.first.rfind("sounds/", 0) == 0; });
    }
    auto reads_as = [&] {
        ProgramRun tested = vondrel(folder, {"t", "game.pkg", "-q"});
        if (tested.exit_status != 0) {
            std::string names;
            for (const std::string& name : list_tree(folder.path()))
                names += name.rfind("tree/", 0) == 0 ? "" : " " + name;
            ADD_FAILURE() << "t: " << tested.exit_status << ": " << tested.err << "beside it:" << names;
        }
        fs::remove_all(folder / "back");
        EXPECT_EQ(vondrel(folder, {"x", "game.pkg", "-o", "back", "-q"}).exit_status, 0);
        Tree back = read_tree(folder / "back");
        if (back != new_tree) {
            EXPECT_EQ(back, old_tree) << "the package reads as neither the old one nor the new one";
        }
        return back == new_tree;
    };

    auto started = std::chrono::steady_clock::now();
    ASSERT_EQ(vondrel(folder, GetParam().arguments).exit_status, 0);
    double whole = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    ASSERT_TRUE(reads_as());
    std::mt19937 random(1213);
    // Starting a process takes a good part of a run under Wine: the moments fall after most of it.
    std::uniform_real_distribution<double> moment(whole * 0.3, whole * 1.2);
    int as_new = 0;
    constexpr int kKills = 8;
    for (int kill = 0; kill < kKills && !HasFailure(); ++kill) {
        fs::remove(folder / "game.pkg");
        folder.write("game.pkg", old_package);
        PROCESS_INFORMATION process = start(folder, GetParam().line);
        std::this_thread::sleep_for(std::chrono::duration<double>(moment(random)));
        end(process);
        as_new += reads_as() ? 1 : 0;
    }
    std::printf("%s: %d kills over %.0f ms runs: %d left the old package, %d the new one\n", GetParam().label, kKills,
                whole * 1000, kKills - as_new, as_new);
}

INSTANTIATE_TEST_SUITE_P(
    Runs, EditKilled,
    ::testing::Values(KilledEdit{"UpdateCopied", {"u", "game.pkg", "tree", "-q", "-m", "9", "-j", "1"},
                                 L"Vondrel u game.pkg tree -q -m 9 -j 1"},
                      KilledEdit{"UpdateInPlace", {"u", "game.pkg", "tree", "-q", "-m", "9", "-j", "1", "--in-place"},
                                 L"Vondrel u game.pkg tree -q -m 9 -j 1 --in-place"},
                      KilledEdit{"Delete", {"d", "game.pkg", "sounds", "-q"}, L"Vondrel d game.pkg sounds -q"}),
    [](const auto& case_info) { return std::string(case_info.param.label); });

// Every other writer of the package finds the first one's lock and leaves the package to it: d,
// u in place, a -f over it and -o OUT -f onto it.
// A writer in place asks to write, which the first writer's handle does not share: to the system
// it might be a reader, so it is refused as one.
struct SecondWriter {
    std::vector<std::string> arguments;
    const char* refusal;
};

const SecondWriter kSecondWriters[] = {
    {{"d", "game.pkg", "readme.txt"}, "Vondrel: game.pkg: another program is changing the package; nothing changed\n"},
    {{"u", "game.pkg", "tree", "--in-place"}, "Vondrel: game.pkg: cannot open the package: another program has it open\n"},
    {{"a", "game.pkg", "tree", "-f"}, "Vondrel: game.pkg: another program is changing the package; nothing written\n"},
    {{"d", "other.pkg", "readme.txt", "--output-package", "game.pkg", "-f"},
     "Vondrel: game.pkg: another program is changing the package; nothing written\n"},
};

TEST(EditWriters, SecondIsRefusedWhileTheFirstWrites)
{
    ScratchFolder folder;
    folder.write("tree/readme.txt", bytes_of("old\n"));
    ASSERT_EQ(vondrel(folder, {"a", "game.pkg", "tree", "-q"}).exit_status, 0);
    ASSERT_EQ(vondrel(folder, {"a", "other.pkg", "tree", "-q"}).exit_status, 0);
    // Enough to compress slowly, so that the first writer is caught at work.
    for (int i = 0; i < 8; ++i)
        folder.write("tree/big" + std::to_string(i) + ".bin", noise(8u << 20, 40u + i));
    PROCESS_INFORMATION first = start(folder, L"Vondrel u game.pkg tree -q -m 12 -j 1");
    // Its copy of the package appears beside it once it holds the package.
    auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    bool writing = false;
    while (!writing && std::chrono::steady_clock::now() < give_up &&
           WaitForSingleObject(first.hProcess, 0) == WAIT_TIMEOUT) {
        for (const std::string& name : list_tree(folder.path()))
            writing |= name.rfind(".vondrel-", 0) == 0;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    std::vector<ProgramRun> seconds;
    for (const SecondWriter& second : kSecondWriters)
        seconds.push_back(vondrel(folder, second.arguments));
    bool first_still_writing = WaitForSingleObject(first.hProcess, 0) == WAIT_TIMEOUT;
    end(first);
    ASSERT_TRUE(writing && first_still_writing) << "the first writer was not caught at work";
    for (size_t i = 0; i < seconds.size(); ++i) {
        EXPECT_EQ(seconds[i].exit_status, 2) << kSecondWriters[i].refusal;
        EXPECT_EQ(seconds[i].err, kSecondWriters[i].refusal);
    }
    EXPECT_EQ(vondrel(folder, {"x", "game.pkg", "readme.txt", "-p"}).out, "old\n");
}

}  // namespace
}  // namespace testing_support
