// Faults from outside the package: a disk that fills mid-file, folders the program may not
// write, and an interruption mid-file. In each case the entry is refused or the program ends
// cleanly, no partial or temporary file stays, and an existing file of the same name survives.
#include <algorithm>
#include <chrono>
#include <csignal>
#include <functional>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "built_files.h"
#include "child_process_posix.h"
#include "test_text.h"
#include "unpacker_fixture.h"

namespace testing_support {
namespace {

const Bytes kPrecious = bytes_of("precious, written before the run");

// Deterministic bytes that do not compress.
Bytes noise(size_t size)
{
    Bytes out(size);
    uint32_t state = 12345;
    for (uint8_t& byte : out) {
        state = state * 1664525u + 1013904223u;
        byte = static_cast<uint8_t>(state >> 24);
    }
    return out;
}

// first.txt, then `middle`, then last.txt.
Package around(Entry middle)
{
    Package package;
    package.entries.push_back(text_entry("first.txt", "first"));
    package.entries.push_back(std::move(middle));
    package.entries.push_back(text_entry("last.txt", "last"));
    return package;
}

class FaultTest : public UnpackerTest {
protected:
    ProgramRun unpack_under(const Package& package, const ChildConditions& conditions)
    {
        folder.write("pack01.pkg", package.build());
        ChildProcess child(VONDREL_PROGRAM, "Vondrel", {"-d", "pack01.pkg"}, folder.path(), conditions);
        ProgramRun run = child.wait();
        EXPECT_FALSE(child.timed_out());
        return run;
    }

    void require_unprivileged()
    {
        std::string why;
        if (!can_run_unprivileged(why))
            GTEST_SKIP() << why;
    }
};

// ---- A write that fails mid-file (the file size limit stands in for a full disk) ----

struct ExistingCase {
    const char* label;
    bool file_exists;  // whether big.bin is there before the run
};

void PrintTo(const ExistingCase& c, std::ostream* out) { *out << c.label; }

class WriteFailsMidFile : public FaultTest, public ::testing::WithParamInterface<ExistingCase> {};

TEST_P(WriteFailsMidFile, RefusesTheEntryAndLeavesNoPartialFile)
{
    if (GetParam().file_exists)
        folder.write("pack01/big.bin", kPrecious);
    // Three 64 KiB blocks against a 100 KiB limit: the second block's write fails.
    Entry big{"big.bin", {Block::stored(noise(65536)), Block::stored(noise(65536)), Block::stored(noise(65536))}};
    ChildConditions conditions;
    conditions.file_size_limit = 100 * 1024;
    ProgramRun result = unpack_under(around(big), conditions);

    EXPECT_EQ(result.exit_status, 1);
    EXPECT_TRUE(contains(result.err, "Vondrel: pack01.pkg: entry 2/3 \"big.bin\": cannot write \"pack01/big.bin\": "
                                     "File too large\n"))
        << result.err;
    EXPECT_TRUE(contains(result.err, "unpack incomplete: 2 of 3 files extracted")) << result.err;
    std::vector<std::string> expected{"first.txt", "last.txt"};
    if (GetParam().file_exists)
        expected.insert(expected.begin(), "big.bin");
    EXPECT_EQ(list_tree(folder / "pack01"), expected);
    if (GetParam().file_exists) {
        EXPECT_EQ(extracted("pack01/big.bin"), kPrecious);
    }
    EXPECT_EQ(extracted("pack01/last.txt"), bytes_of("last"));
}

INSTANTIATE_TEST_SUITE_P(Faults, WriteFailsMidFile,
                         ::testing::Values(ExistingCase{"NewFile", false}, ExistingCase{"ExistingFile", true}),
                         [](const auto& case_info) { return std::string(case_info.param.label); });

// ---- Folders the program may not write ----

struct PermissionCase {
    const char* label;
    std::function<void(ScratchFolder&)> prepare;  // plants files and takes away write rights
    std::vector<std::string> entries;              // names of the package's entries, each holding "new"
    std::vector<std::string> error_parts;          // each must appear on standard error
    std::vector<std::string> tree;                 // the working folder afterwards
};

void PrintTo(const PermissionCase& c, std::ostream* out) { *out << c.label; }

void read_only(const fs::path& path) { fs::permissions(path, fs::perms(0555)); }
void writable_by_all(const fs::path& path) { fs::permissions(path, fs::perms(0777)); }

class PermissionDenied : public FaultTest, public ::testing::WithParamInterface<PermissionCase> {};

TEST_P(PermissionDenied, RefusesWhatItMayNotWriteAndKeepsWhatWasThere)
{
    require_unprivileged();
    const PermissionCase& c = GetParam();
    Package package;
    for (const std::string& name : c.entries)
        package.entries.push_back(text_entry(name, "new"));
    folder.write("pack01.pkg", package.build());
    c.prepare(folder);
    ChildConditions conditions;
    conditions.unprivileged = true;
    ChildProcess child(VONDREL_PROGRAM, "Vondrel", {"-d", "pack01.pkg"}, folder.path(), conditions);
    ProgramRun result = child.wait();

    EXPECT_EQ(result.exit_status, 1);
    for (const std::string& part : c.error_parts)
        EXPECT_TRUE(contains(result.err, part)) << "missing: " << part << "\nin: " << result.err;
    EXPECT_EQ(list_tree(folder.path()), c.tree);
    for (const char* kept : {"pack01/keep.txt", "pack01/locked/keep.txt"}) {
        if (fs::exists(folder / kept)) {
            EXPECT_EQ(extracted(kept), kPrecious) << kept;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Faults, PermissionDenied,
    ::testing::Values(
        PermissionCase{"WorkingFolderReadOnly", [](ScratchFolder& f) { read_only(f.path()); }, {"a.txt"},
                       {"Vondrel: pack01.pkg: cannot create output folder \"pack01\": Permission denied\n"},
                       {"pack01.pkg"}},
        PermissionCase{"OutputFolderReadOnly",
                       [](ScratchFolder& f) {
                           f.write("pack01/keep.txt", kPrecious);
                           read_only(f / "pack01");
                       },
                       {"keep.txt", "new.txt"},
                       {"entry 1/2 \"keep.txt\": cannot create a temporary file beside \"pack01/keep.txt\": "
                        "Permission denied\n",
                        "entry 2/2 \"new.txt\": cannot create file \"pack01/new.txt\": Permission denied\n"},
                       {"pack01.pkg", "pack01/", "pack01/keep.txt"}},
        PermissionCase{"SubfolderReadOnly",
                       [](ScratchFolder& f) {
                           f.write("pack01/locked/keep.txt", kPrecious);
                           writable_by_all(f / "pack01");
                           read_only(f / "pack01/locked");
                       },
                       {"locked\\keep.txt", "locked\\inner\\a.txt", "open.txt"},
                       {"entry 1/3 \"locked\\keep.txt\": cannot create a temporary file beside "
                        "\"pack01/locked/keep.txt\": Permission denied\n",
                        "entry 2/3 \"locked\\inner\\a.txt\": cannot create folder \"pack01/locked/inner\": "
                        "Permission denied\n",
                        "unpack incomplete: 1 of 3 files extracted\n"},
                       {"pack01.pkg", "pack01/", "pack01/locked/", "pack01/locked/keep.txt", "pack01/open.txt"}}),
    [](const auto& case_info) { return std::string(case_info.param.label); });

// ---- Interrupted mid-file ----

struct InterruptCase {
    const char* label;
    int signal_number;
    bool file_exists;
};

void PrintTo(const InterruptCase& c, std::ostream* out) { *out << c.label; }

// The file the program `pid` is writing under `output`, from its open descriptors: big.bin or
// a temporary, once something has been written to it; empty when there is none.
fs::path partial_file_of(pid_t pid, const fs::path& output)
{
    std::error_code error;
    std::string prefix = output.string() + "/";
    for (const fs::directory_entry& descriptor :
         fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error)) {
        fs::path target = fs::read_symlink(descriptor.path(), error);
        if (error || target.string().rfind(prefix, 0) != 0)
            continue;
        std::string name = target.filename().string();
        if ((name == "big.bin" || name.rfind(".vondrel-", 0) == 0) && fs::file_size(target, error) > 0 && !error)
            return target;
    }
    return {};
}

// Whether `file` stands under its name and the program `pid` no longer holds it open.
bool is_finished(pid_t pid, const fs::path& file)
{
    std::error_code error;
    if (!fs::exists(file, error))
        return false;
    for (const fs::directory_entry& descriptor :
         fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error))
        if (fs::read_symlink(descriptor.path(), error) == file)
            return false;
    return true;
}

// Stops the program, and true when it is then still in the middle of writing a file.
bool stopped_mid_file(pid_t pid, const fs::path& output)
{
    kill(pid, SIGSTOP);
    siginfo_t info{};
    if (waitid(P_PID, static_cast<id_t>(pid), &info, WSTOPPED | WEXITED | WNOWAIT) != 0 ||
        info.si_code != CLD_STOPPED)
        return false;
    return !partial_file_of(pid, output).empty();
}

class Interrupted : public FaultTest, public ::testing::WithParamInterface<InterruptCase> {};

TEST_P(Interrupted, RemovesThePartialFileAndEndsWithTheSignalsStatus)
{
    const InterruptCase& c = GetParam();
    if (c.file_exists)
        folder.write("pack01/big.bin", kPrecious);
    // 256 MiB of zeros in 1 MiB blocks: long enough to be caught writing it many times over.
    Entry big{"big.bin", std::vector<Block>(256, Block::compressed(Bytes(1u << 20, 0)))};
    folder.write("pack01.pkg", around(big).build());

    ChildProcess child(VONDREL_PROGRAM, "Vondrel", {"-d", "pack01.pkg"}, folder.path());
    fs::path output = fs::canonical(folder / ".") / "pack01";
    bool signalled = false;
    while (!signalled && !child.ended()) {
        // With several workers first.txt may still be in flight while big.bin is begun; it is
        // caught once first.txt is finished, so that a finished file is seen to survive.
        if (!is_finished(child.pid(), output / "first.txt") || partial_file_of(child.pid(), output).empty()) {
            std::this_thread::sleep_for(std::chrono::microseconds(100));
            continue;
        }
        signalled = stopped_mid_file(child.pid(), output);
        if (signalled)
            kill(child.pid(), c.signal_number);
        kill(child.pid(), SIGCONT);
    }
    ProgramRun result = child.wait();
    ASSERT_TRUE(signalled) << "the program ended before it was caught mid-file: " << result.err;

    EXPECT_EQ(result.exit_status, 128 + c.signal_number);
    EXPECT_TRUE(contains(result.err, "Vondrel: interrupted\n")) << result.err;
    std::vector<std::string> expected{"first.txt"};
    if (c.file_exists)
        expected.insert(expected.begin(), "big.bin");
    EXPECT_EQ(list_tree(output), expected) << "no partial or temporary file stays";
    if (c.file_exists) {
        EXPECT_EQ(extracted("pack01/big.bin"), kPrecious);
    }
}

INSTANTIATE_TEST_SUITE_P(Faults, Interrupted,
                         ::testing::Values(InterruptCase{"InterruptNewFile", SIGINT, false},
                                           InterruptCase{"InterruptExistingFile", SIGINT, true},
                                           InterruptCase{"TerminateNewFile", SIGTERM, false},
                                           InterruptCase{"TerminateExistingFile", SIGTERM, true}),
                         [](const auto& case_info) { return std::string(case_info.param.label); });

// ---- Interrupted with several files in flight, the signal handled on another thread ----

struct SignalCase {
    const char* label;
    int signal_number;
};

void PrintTo(const SignalCase& c, std::ostream* out) { *out << c.label; }

class InterruptedInFlight : public FaultTest, public ::testing::WithParamInterface<SignalCase> {};

TEST_P(InterruptedInFlight, RemovesEveryFileInFlightAndKeepsTheExistingOne)
{
    folder.write("pack01/a/existing.txt", kPrecious);
    ChildProcess child(hold_files_program(), "hold_files_in_flight",
                       {"pack01", "a\\existing.txt", "a\\b\\new.txt", "c\\new.txt"}, folder.path());
    while (!fs::exists(folder / "ready") && !child.ended())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_TRUE(fs::exists(folder / "ready")) << "the helper ended early: " << child.wait().err;
    // Three files in flight: two new ones and a temporary beside the existing file.
    std::vector<std::string> in_flight = list_tree(folder / "pack01");
    EXPECT_EQ(in_flight.size(), 7u) << ::testing::PrintToString(in_flight);
    EXPECT_EQ(std::count_if(in_flight.begin(), in_flight.end(),
                            [](const std::string& name) { return contains(name, "a/.vondrel-"); }),
              1);

    kill(child.pid(), GetParam().signal_number);
    ProgramRun result = child.wait();

    EXPECT_EQ(result.exit_status, 128 + GetParam().signal_number);
    EXPECT_EQ(result.err, "Vondrel: interrupted\n");
    EXPECT_EQ(list_tree(folder / "pack01"), (std::vector<std::string>{"a/", "a/b/", "a/existing.txt", "c/"}));
    EXPECT_EQ(extracted("pack01/a/existing.txt"), kPrecious);
}

INSTANTIATE_TEST_SUITE_P(Faults, InterruptedInFlight,
                         ::testing::Values(SignalCase{"Interrupt", SIGINT}, SignalCase{"Terminate", SIGTERM},
                                           SignalCase{"HangUp", SIGHUP}),
                         [](const auto& case_info) { return std::string(case_info.param.label); });

}  // namespace
}  // namespace testing_support
