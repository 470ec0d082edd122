// The unpacker interrupted while its workers have several files in flight: every one of them
// goes, whether new or a temporary beside an existing file; the files finished before stay
// whole, and an existing file that was being replaced keeps its old bytes.
#include <chrono>
#include <csignal>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "child_process_posix.h"
#include "unpacker_fixture.h"

namespace testing_support {
namespace {

const Bytes kPrecious = bytes_of("precious, written before the run");
constexpr uint32_t kFiles = 400;

std::string file_name(uint32_t number)
{
    std::string name(1, 'f');
    name.append(std::to_string(number % 10)).append(1, '/').append(std::to_string(number));
    return name;
}

// Files of three 256 KiB blocks of zeros: small enough that several are in flight at once,
// large enough that the workers are caught writing them.
Bytes content_of(uint32_t number) { return Bytes(3 * 256 * 1024, static_cast<uint8_t>(number)); }

Package many_files()
{
    Package package;
    for (uint32_t number = 0; number < kFiles; ++number) {
        Bytes piece(256 * 1024, static_cast<uint8_t>(number));
        std::string name = file_name(number);
        for (char& c : name)
            c = c == '/' ? '\\' : c;
        package.entries.push_back(Entry{name, {Block::compressed(piece), Block::compressed(piece),
                                               Block::compressed(piece)}});
    }
    return package;
}

// How many files under `output` the program `pid` holds open for writing.
size_t files_open_in(pid_t pid, const fs::path& output)
{
    std::error_code error;
    std::string prefix = output.string() + "/";
    size_t open = 0;
    for (const fs::directory_entry& descriptor :
         fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error)) {
        fs::path target = fs::read_symlink(descriptor.path(), error);
        if (!error && target.string().rfind(prefix, 0) == 0 && fs::is_regular_file(target, error))
            ++open;
    }
    return open;
}

struct SignalCase {
    const char* label;
    int signal_number;
};

void PrintTo(const SignalCase& c, std::ostream* out) { *out << c.label; }

class InterruptedWorkers : public UnpackerTest, public ::testing::WithParamInterface<SignalCase> {};

TEST_P(InterruptedWorkers, RemoveEveryFileInFlightAndKeepTheFinishedOnes)
{
    // Every tenth file exists already, so that temporaries are in flight too.
    for (uint32_t number = 0; number < kFiles; number += 10)
        folder.write("pack01/" + file_name(number), kPrecious);
    folder.write("pack01.pkg", many_files().build());
    // Files are created by the workers as they write them, so a file is open while a worker
    // writes it: with four workers, several are, even on two cores.
    ChildProcess child(VONDREL_PROGRAM, "Vondrel", {"x", "pack01.pkg", "-o", "pack01", "-j", "4"}, folder.path());
    fs::path output = fs::canonical(folder / ".") / "pack01";

    // Stopped when it holds at least three files open, then signalled.
    size_t caught_with = 0;
    while (caught_with == 0 && !child.ended()) {
        if (files_open_in(child.pid(), output) < 3) {
            std::this_thread::sleep_for(std::chrono::microseconds(50));
            continue;
        }
        kill(child.pid(), SIGSTOP);
        siginfo_t info{};
        if (waitid(P_PID, static_cast<id_t>(child.pid()), &info, WSTOPPED | WEXITED | WNOWAIT) == 0 &&
            info.si_code == CLD_STOPPED) {
            caught_with = files_open_in(child.pid(), output);
            if (caught_with >= 3)
                kill(child.pid(), GetParam().signal_number);
            else
                caught_with = 0;
        }
        kill(child.pid(), SIGCONT);
    }
    ProgramRun result = child.wait();
    if (caught_with == 0 && std::thread::hardware_concurrency() < 2)
        GTEST_SKIP() << "one core: the program never held three files at once";
    ASSERT_GE(caught_with, 3u) << "the program ended before it was caught with several files open";

    EXPECT_EQ(result.exit_status, 128 + GetParam().signal_number);
    EXPECT_EQ(result.err, "Vondrel: interrupted\n");
    // What is left is whole: files finished before the signal, or the old bytes of existing ones.
    size_t finished = 0;
    for (const std::string& item : list_tree(output)) {
        if (item.back() == '/')
            continue;
        ASSERT_EQ(item.find(".vondrel-"), std::string::npos) << "a temporary stays: " << item;
        uint32_t number = static_cast<uint32_t>(std::stoul(item.substr(item.find('/') + 1)));
        Bytes bytes = read_file(output / item);
        if (number % 10 == 0 && bytes == kPrecious)
            continue;
        EXPECT_EQ(bytes, content_of(number)) << item << " is not whole";
        ++finished;
    }
    EXPECT_LT(finished, kFiles) << "the signal came after the last file";
}

INSTANTIATE_TEST_SUITE_P(Faults, InterruptedWorkers,
                         ::testing::Values(SignalCase{"Interrupt", SIGINT}, SignalCase{"Terminate", SIGTERM}),
                         [](const auto& case_info) { return std::string(case_info.param.label); });

}  // namespace
}  // namespace testing_support
