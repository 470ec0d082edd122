// Vondrel mount on the real kernel: the tree and every byte of a mounted package equal what x
// writes, ranges read anywhere, readers at once, damaged blocks answer EIO and are told once,
// names x refuses are left out and told, and the ways a mount ends: fusermount3 -u, Vondrel
// mount -u, an open file in the way, the server killed. Every test unmounts what it mounted,
// even when it fails, so that no mount outlives it.
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/time.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <random>
#include <set>
#include <sstream>
#include <thread>

#include "child_process_posix.h"
#include "equivalence_packages.h"
#include "seed_packages.h"
#include "test_content.h"
#include "test_text.h"
#include "unpacker_fixture.h"

namespace testing_support {
namespace {

// Whether this machine can mount through FUSE; `why` says what is missing when not.
bool fuse_usable(std::string& why)
{
    if (access("/dev/fuse", R_OK | W_OK) != 0) {
        why = "/dev/fuse is missing or not usable here";
        return false;
    }
    const char* path = std::getenv("PATH");
    std::istringstream folders(path != nullptr ? path : "/usr/bin:/bin");
    for (std::string folder; std::getline(folders, folder, ':');)
        if (access((folder + "/fusermount3").c_str(), X_OK) == 0)
            return true;
    why = "fusermount3 is not installed";
    return false;
}

// Whether `folder` is a mount point now, from this process's mount table.
bool is_mounted(const fs::path& folder)
{
    std::ifstream table("/proc/self/mountinfo");
    const std::string wanted = folder.string();
    for (std::string line; std::getline(table, line);) {
        std::istringstream fields(line);
        std::string field;
        for (int i = 0; i < 5 && fields >> field; ++i) {
        }
        // Spaces and the like are written as octal escapes; the scratch folders hold none.
        if (field == wanted)
            return true;
    }
    return false;
}

template <typename Condition>
bool wait_until(Condition condition, double seconds = 30)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

int run_quietly(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()); }

// A file read whole through the system's calls: its bytes up to the first failure, and that
// failure's errno (0 when the read reached the end).
struct FileRead {
    Bytes bytes;
    int error = 0;
};

FileRead read_through(const fs::path& file)
{
    FileRead result;
    int descriptor = open(file.c_str(), O_RDONLY);
    if (descriptor < 0) {
        result.error = errno;
        return result;
    }
    uint8_t buffer[65536];
    for (;;) {
        ssize_t got = read(descriptor, buffer, sizeof buffer);
        if (got < 0) {
            result.error = errno;
            break;
        }
        if (got == 0)
            break;
        result.bytes.insert(result.bytes.end(), buffer, buffer + got);
    }
    close(descriptor);
    return result;
}

// Every regular file below `root`, by relative path with '/'.
std::set<std::string> files_below(const fs::path& root)
{
    std::set<std::string> files;
    for (const auto& item : fs::recursive_directory_iterator(root))
        if (item.is_regular_file())
            files.insert(fs::relative(item.path(), root).generic_string());
    return files;
}

class MountTest : public ::testing::Test {
protected:
    ScratchFolder folder;
    fs::path mount_point;
    std::unique_ptr<ChildProcess> server;

    void SetUp() override
    {
        std::string why;
        if (!fuse_usable(why))
            GTEST_SKIP() << "no mount here: " << why;
        mount_point = folder / "mnt";
        fs::create_directory(mount_point);
    }

    // Unmounts whatever the test left mounted: as fusermount3 -u does, and lazily when a file
    // held open keeps that from working, so that a failed test blocks nothing after it.
    void TearDown() override
    {
        for (const fs::path& point : mounted_folders()) {
            if (is_mounted(point) && run_quietly("fusermount3 -u '" + point.string() + "'") != 0)
                run_quietly("fusermount3 -u -z '" + point.string() + "'");
        }
        server.reset();
    }

    std::vector<fs::path> mounted_folders() const
    {
        std::vector<fs::path> points;
        if (!mount_point.empty() && fs::exists(folder.path()))
            for (const auto& item : fs::directory_iterator(folder.path()))
                if (item.path().filename().string().find("mnt") != std::string::npos)
                    points.push_back(item.path());
        return points;
    }

    void write_package(const Package& package, const std::string& name = "pack01.pkg")
    {
        folder.write(name, package.build());
    }

    // Mounts `package_file` on `point` in the foreground (-f), as a child the test can end or
    // kill; returns once the mount stands.
    void mount_in_foreground(const std::string& package_file = "pack01.pkg", std::vector<std::string> extra = {},
                             const fs::path& point = {})
    {
        const fs::path where = point.empty() ? mount_point : point;
        std::vector<std::string> arguments{"mount", package_file, where.string(), "-f"};
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        ChildConditions conditions;
        conditions.time_limit_seconds = 120;
        server = std::make_unique<ChildProcess>(VONDREL_PROGRAM, "Vondrel", arguments, folder.path(), conditions);
        ASSERT_TRUE(wait_until([&] { return is_mounted(where) || server->ended(); })) << "no mount after 30 s";
        ASSERT_TRUE(is_mounted(where)) << "the server ended: " << server->wait().err;
    }

    // Unmounts the foreground mount and returns what its server printed.
    ProgramRun unmount_foreground()
    {
        EXPECT_EQ(run_quietly("fusermount3 -u '" + mount_point.string() + "'"), 0);
        return server->wait();
    }

    ProgramRun run(const std::vector<std::string>& arguments)
    {
        return run_program(VONDREL_PROGRAM, "Vondrel", arguments, folder.path());
    }

    // What x writes for pack01.pkg into the folder it names after it (whose length counts
    // against the longest path a name makes, as the mount counts it).
    std::map<std::string, Bytes> extracted()
    {
        run({"x", "-q", "--no-progress", "pack01.pkg"});
        std::map<std::string, Bytes> files = read_tree(folder / "pack01");
        fs::remove_all(folder / "pack01");
        return files;
    }
};

// ---- The tree and the bytes equal what x writes ----

struct NamedPackage {
    std::string label;
    Package package;
};

void PrintTo(const NamedPackage& named, std::ostream* out) { *out << named.label; }

std::vector<NamedPackage> packages_to_mount()
{
    std::vector<NamedPackage> packages;
    for (const pkgwriter::SeedPackage& seed : pkgwriter::seed_packages())
        packages.push_back({"seed_" + seed.label, seed.package});
    for (const EquivalencePackage& equivalence : equivalence_packages())
        packages.push_back({"equivalence_" + equivalence.label, equivalence.make()});
    return packages;
}

class MountedLikeExtracted : public MountTest, public ::testing::WithParamInterface<NamedPackage> {};

// Every file x writes is there with its bytes. A file x does not write is there only for an
// entry whose content is damaged (x refuses it, the mount lists it), and reading it fails with
// EIO; so does a file the mount cannot place its bytes in (a block shorter than its header
// says); the server names each on standard error. A file x writes that is not shown is one whose
// folder's name a damaged entry holds as a file (the mount cannot know the damage before the
// read), and the server says it was left out.
TEST_P(MountedLikeExtracted, TreeAndBytesEqualWhatXWrites)
{
    write_package(GetParam().package);
    std::map<std::string, Bytes> written = extracted();
    mount_in_foreground();
    std::set<std::string> shown = files_below(mount_point);
    std::vector<std::string> unreadable;
    std::vector<std::string> not_shown;
    for (const std::string& file : shown) {
        FileRead read = read_through(mount_point / file);
        auto found = written.find(file);
        if (read.error == 0) {
            ASSERT_NE(found, written.end()) << file << " reads whole, but x does not write it";
            EXPECT_EQ(read.bytes, found->second) << file;
        } else {
            EXPECT_EQ(read.error, EIO) << file;
            unreadable.push_back(file);
        }
    }
    for (const auto& [file, bytes] : written)
        if (shown.count(file) == 0)
            not_shown.push_back(file);
    ProgramRun server_run = unmount_foreground();
    EXPECT_EQ(server_run.exit_status, 0) << server_run.err;
    std::vector<std::string> lines = lines_of(server_run.err);
    auto told = [&](const std::string& file, const std::string& ending) {
        // Names are shown as stored: with either separator.
        const std::string base = fs::path(file).filename().string();
        return std::any_of(lines.begin(), lines.end(), [&](const std::string& line) {
            return contains(line, base) && contains(line, ending);
        });
    };
    for (const std::string& file : unreadable)
        EXPECT_TRUE(told(file, "")) << file << " failed unnamed:\n" << server_run.err;
    for (const std::string& file : not_shown)
        EXPECT_TRUE(told(file, "(left out)")) << file << " is written by x, but neither shown nor told:\n"
                                                << server_run.err;
}

INSTANTIATE_TEST_SUITE_P(Packages, MountedLikeExtracted, ::testing::ValuesIn(packages_to_mount()),
                         [](const auto& case_info) { return case_info.param.label; });

// ---- Ranges, readers at once, attributes ----

Package two_large_files()
{
    Package package;
    Entry large{"data\\large.bin", {}};
    for (uint32_t block = 0; block < 5; ++block) {
        Bytes piece = noise((1u << 20) - 1000 * block, 40 + block);
        // Text-like halves compress; noise does not: both kinds of block in one file.
        if (block % 2 == 0)
            for (size_t i = 0; i < piece.size(); i += 2)
                piece[i] = 'a';
        large.blocks.push_back(block % 2 == 0 ? Block::compressed(piece, 1) : Block::stored(piece));
    }
    package.entries.push_back(large);
    package.entries.push_back(text_entry("readme.txt", "a short text"));
    package.entries.push_back(Entry{"data\\empty.dat", {}});
    Entry second{"data\\more\\second.bin", {Block::compressed(noise(300000, 9)), Block::compressed(noise(5, 10))}};
    package.entries.push_back(second);
    return package;
}

TEST_F(MountTest, RandomRangesEqualTheContent)
{
    write_package(two_large_files());
    std::map<std::string, Bytes> written = extracted();
    mount_in_foreground({"pack01.pkg"}, {"--cache-size", "2M"});
    std::mt19937 random(20261214);
    for (const auto& [file, bytes] : written) {
        int descriptor = open((mount_point / file).c_str(), O_RDONLY);
        ASSERT_GE(descriptor, 0) << file;
        for (int round = 0; round < 60; ++round) {
            size_t offset = bytes.empty() ? 0 : random() % (bytes.size() + 10);
            size_t length = 1 + random() % 300000;
            Bytes got(length);
            ssize_t count = pread(descriptor, got.data(), length, static_cast<off_t>(offset));
            ASSERT_GE(count, 0) << file << " at " << offset;
            size_t expected = offset >= bytes.size() ? 0 : std::min(length, bytes.size() - offset);
            ASSERT_EQ(static_cast<size_t>(count), expected) << file << " at " << offset << " for " << length;
            got.resize(static_cast<size_t>(count));
            ASSERT_TRUE(std::equal(got.begin(), got.end(), bytes.begin() + static_cast<std::ptrdiff_t>(std::min(offset, bytes.size()))))
                << file << " at " << offset << " for " << length;
        }
        close(descriptor);
    }
    EXPECT_EQ(unmount_foreground().exit_status, 0);
}

TEST_F(MountTest, EightReadersAtOnceReadTheSameBytes)
{
    write_package(two_large_files());
    std::map<std::string, Bytes> written = extracted();
    mount_in_foreground({"pack01.pkg"}, {"--cache-size", "1M"});
    std::atomic<int> mismatches{0};
    std::vector<std::thread> readers;
    for (unsigned reader = 0; reader < 8; ++reader)
        readers.emplace_back([&, reader] {
            std::mt19937 random(reader);
            for (int pass = 0; pass < 3; ++pass)
                for (const auto& [file, bytes] : written) {
                    int descriptor = open((mount_point / file).c_str(), O_RDONLY);
                    Bytes got(bytes.size());
                    size_t at = 0;
                    while (descriptor >= 0 && at < got.size()) {
                        size_t chunk = std::min<size_t>(got.size() - at, 1 + random() % 200000);
                        ssize_t count = pread(descriptor, got.data() + at, chunk, static_cast<off_t>(at));
                        if (count <= 0)
                            break;
                        at += static_cast<size_t>(count);
                    }
                    if (descriptor < 0 || at != got.size() || got != bytes)
                        ++mismatches;
                    if (descriptor >= 0)
                        close(descriptor);
                }
        });
    for (std::thread& reader : readers)
        reader.join();
    EXPECT_EQ(mismatches.load(), 0);
    EXPECT_EQ(unmount_foreground().exit_status, 0);
}

TEST_F(MountTest, ShowsReadOnlyFilesAndFoldersWithThePackagesTime)
{
    write_package(two_large_files());
    // A time of its own, so that it cannot be taken for the time of the mount.
    struct timeval times[2] = {{1500000000, 0}, {1500000000, 0}};
    ASSERT_EQ(utimes((folder / "pack01.pkg").c_str(), times), 0);
    mount_in_foreground();
    struct stat file {}, sub {}, root {};
    ASSERT_EQ(stat((mount_point / "readme.txt").c_str(), &file), 0);
    ASSERT_EQ(stat((mount_point / "data/more").c_str(), &sub), 0);
    ASSERT_EQ(stat(mount_point.c_str(), &root), 0);
    EXPECT_EQ(file.st_mode, S_IFREG | 0444);
    EXPECT_EQ(file.st_size, 12);
    EXPECT_EQ(sub.st_mode, S_IFDIR | 0555);
    EXPECT_EQ(root.st_mode, S_IFDIR | 0555);
    for (const struct stat* node : {&file, &sub, &root})
        EXPECT_EQ(node->st_mtim.tv_sec, 1500000000);
    // Nothing can be written, made or removed, not even by root.
    EXPECT_LT(open((mount_point / "readme.txt").c_str(), O_WRONLY), 0);
    EXPECT_EQ(errno, EROFS);
    EXPECT_LT(open((mount_point / "new.txt").c_str(), O_WRONLY | O_CREAT, 0644), 0);
    EXPECT_NE(unlink((mount_point / "readme.txt").c_str()), 0);
    EXPECT_NE(mkdir((mount_point / "folder").c_str(), 0755), 0);
    struct statvfs figures {};
    ASSERT_EQ(statvfs(mount_point.c_str(), &figures), 0);
    uint64_t content = 0;
    for (const auto& [name, bytes] : extracted())
        content += bytes.size();
    EXPECT_GE(figures.f_blocks * figures.f_frsize, content);
    EXPECT_LT(figures.f_blocks * figures.f_frsize, content + figures.f_frsize);
    EXPECT_EQ(figures.f_bavail, 0u);
    EXPECT_EQ(unmount_foreground().exit_status, 0);
}

// ---- Damage and names x refuses ----

TEST_F(MountTest, DamagedBlockAnswersEioOnceToldAndTheRestReads)
{
    Package package;
    package.entries.push_back(text_entry("a.txt", "first file"));
    // Blocks of whole pages, which the kernel reads in.
    Entry damaged{"b.txt", {Block::compressed(Bytes(65536, 'b')), Block::compressed(Bytes(65536, 'c')),
                            Block::compressed(Bytes(500, 'd'))}};
    damaged.blocks[1].data.back() ^= 0xFF;  // its checksum
    package.entries.push_back(damaged);
    package.entries.push_back(text_entry("c.txt", "last file"));
    write_package(package);
    mount_in_foreground();
    EXPECT_EQ(read_through(mount_point / "a.txt").bytes, bytes_of("first file"));
    EXPECT_EQ(read_through(mount_point / "c.txt").bytes, bytes_of("last file"));
    int descriptor = open((mount_point / "b.txt").c_str(), O_RDONLY);
    ASSERT_GE(descriptor, 0);
    Bytes buffer(65536);
    // The block before the damaged one reads; the damaged one fails, twice, told once; the one
    // after it reads.
    EXPECT_EQ(pread(descriptor, buffer.data(), 4096, 0), 4096);
    EXPECT_EQ(buffer[0], 'b');
    for (int attempt = 0; attempt < 2; ++attempt) {
        EXPECT_EQ(pread(descriptor, buffer.data(), 4096, 65536 + 4096 * attempt), -1);
        EXPECT_EQ(errno, EIO);
    }
    EXPECT_EQ(pread(descriptor, buffer.data(), 500, 131072), 500);
    EXPECT_EQ(buffer[0], 'd');
    close(descriptor);
    EXPECT_EQ(read_through(mount_point / "b.txt").error, EIO);
    ProgramRun server_run = unmount_foreground();
    EXPECT_EQ(server_run.exit_status, 0);
    EXPECT_EQ(lines_of(server_run.err),
              std::vector<std::string>{"Vondrel: pack01.pkg: entry 2/3 \"b.txt\": block 2 at offset " +
                                       std::to_string(24 + 20 + package.entries[0].blocks[0].data.size() + 20 +
                                                      package.entries[1].blocks[0].data.size()) +
                                       ": damaged compressed data"});
}

TEST_F(MountTest, NamesXRefusesAreLeftOutAndTold)
{
    Package package;
    package.entries.push_back(text_entry("..\\up.txt", "climbs"));
    package.entries.push_back(text_entry("a\\b", "file"));
    package.entries.push_back(text_entry("a\\b\\c.txt", "under a file"));
    package.entries.push_back(text_entry("kept\\.\\\\x.txt", "kept"));
    package.entries.push_back(text_entry("kept/x.txt", "kept again"));
    package.entries.push_back(text_entry("kept\\", "no file name"));
    package.entries.push_back(text_entry(std::string("bell\x07.txt"), "bell"));
    write_package(package);
    std::map<std::string, Bytes> written = extracted();
    mount_in_foreground();
    std::set<std::string> shown = files_below(mount_point);
    std::set<std::string> expected;
    for (const auto& [file, bytes] : written)
        expected.insert(file);
    EXPECT_EQ(shown, expected);
    EXPECT_EQ(read_through(mount_point / "kept/x.txt").bytes, bytes_of("kept again"));
    EXPECT_FALSE(fs::exists(folder / "up.txt"));
    ProgramRun server_run = unmount_foreground();
    EXPECT_EQ(lines_of(server_run.err),
              (std::vector<std::string>{
                  "Vondrel: pack01.pkg: entry 1/7 \"..\\up.txt\": unsafe name: the name climbs out of the output "
                  "folder (left out)",
                  "Vondrel: pack01.pkg: entry 3/7 \"a\\b\\c.txt\": a file stands where a folder is needed: "
                  "\"pack01/a/b\" (left out)",
                  "Vondrel: pack01.pkg: entry 6/7 \"kept\\\": unsafe name: the name does not end in a file name "
                  "(left out)"}));
}

// In code page 936 U+4E57 is 0x81 0x5C and U+8AA0 0xD5 0x5C: the backslash byte inside a
// character separates nothing once the name is converted. 0x81 0x20 is no character at all.
TEST_F(MountTest, CodePageNamesAreShownConvertedAsXWritesThem)
{
    Package package;
    package.entries.push_back(text_entry("\x81\x5C\\\xD5\x5C.txt", "one"));
    package.entries.push_back(text_entry("\xC4\xE3\xBA\xC3.txt", "two"));
    package.entries.push_back(text_entry("\x81\x20x.txt", "three"));
    write_package(package);
    mount_in_foreground({"pack01.pkg"}, {"--codepage", "936"});
    EXPECT_EQ(files_below(mount_point), (std::set<std::string>{"\u4E57/\u8AA0.txt", "\u4F60\u597D.txt"}));
    EXPECT_EQ(read_through(mount_point / "\u4E57/\u8AA0.txt").bytes, bytes_of("one"));
    ProgramRun server_run = unmount_foreground();
    EXPECT_EQ(server_run.err, "Vondrel: pack01.pkg: entry 3/3 \"\\x81 x.txt\": unsafe name: the name is not valid text "
                              "in code page 936 (left out)\n");
}

// ---- How a mount ends ----

TEST_F(MountTest, InTheBackgroundUntilUnmountedByName)
{
    write_package(two_large_files());
    ProgramRun mounted = run({"mount", "pack01.pkg", "mnt"});
    EXPECT_EQ(mounted.exit_status, 0) << mounted.err;
    ASSERT_TRUE(is_mounted(mount_point));
    EXPECT_EQ(read_through(mount_point / "readme.txt").bytes, bytes_of("a short text"));
    ProgramRun unmounted = run({"mount", "-u", "mnt"});
    EXPECT_EQ(unmounted.exit_status, 0) << unmounted.err;
    EXPECT_FALSE(is_mounted(mount_point));
    EXPECT_TRUE(fs::is_empty(mount_point));
}

TEST_F(MountTest, AFolderNamedLikeAnOptionIsMountedAndUnmounted)
{
    write_package(two_large_files());
    fs::create_directory(folder / "mnt-u");
    ProgramRun mounted = run({"mount", "--", "pack01.pkg", "mnt-u"});
    EXPECT_EQ(mounted.exit_status, 0) << mounted.err;
    fs::create_directory(folder / "-mnt");
    mounted = run({"mount", "--", "pack01.pkg", "-mnt"});
    EXPECT_EQ(mounted.exit_status, 0) << mounted.err;
    EXPECT_TRUE(is_mounted(folder / "-mnt"));
    // Handed on to fusermount3 after "--": the dash does not make it an option there either.
    ProgramRun unmounted = run({"mount", "-u", "--", "-mnt"});
    EXPECT_EQ(unmounted.exit_status, 0) << unmounted.err;
    EXPECT_FALSE(is_mounted(folder / "-mnt"));
    EXPECT_TRUE(is_mounted(folder / "mnt-u"));
    EXPECT_EQ(run({"mount", "-u", "mnt-u"}).exit_status, 0);
}

TEST_F(MountTest, AnOpenFileKeepsTheMountUntilItIsClosed)
{
    write_package(two_large_files());
    mount_in_foreground();
    int descriptor = open((mount_point / "readme.txt").c_str(), O_RDONLY);
    ASSERT_GE(descriptor, 0);
    ProgramRun refused = run({"mount", "-u", "mnt"});
    EXPECT_EQ(refused.exit_status, 2);
    EXPECT_NE(refused.err.find("Vondrel: mnt: fusermount3 -u failed"), std::string::npos) << refused.err;
    EXPECT_TRUE(is_mounted(mount_point));
    char buffer[12];
    EXPECT_EQ(pread(descriptor, buffer, sizeof buffer, 0), 12);
    close(descriptor);
    ProgramRun unmounted = run({"mount", "-u", "mnt"});
    EXPECT_EQ(unmounted.exit_status, 0) << unmounted.err;
    ProgramRun server_run = server->wait();
    EXPECT_EQ(server_run.exit_status, 0) << server_run.err;
    EXPECT_FALSE(is_mounted(mount_point));
}

TEST_F(MountTest, AKilledServerIsUnmountedByFusermount)
{
    write_package(two_large_files());
    mount_in_foreground();
    pid_t pid = server->pid();
    ASSERT_EQ(kill(pid, SIGKILL), 0);
    ProgramRun killed = server->wait();
    EXPECT_EQ(killed.exit_status, 128 + SIGKILL);
    // The mount stands, with nobody to answer: a read fails rather than waits.
    EXPECT_NE(read_through(mount_point / "readme.txt").error, 0);
    EXPECT_EQ(run_quietly("fusermount3 -u '" + mount_point.string() + "'"), 0);
    EXPECT_FALSE(is_mounted(mount_point));
    EXPECT_TRUE(fs::is_empty(mount_point));
    EXPECT_NE(kill(pid, 0), 0) << "the server is still there";
}

TEST_F(MountTest, AnInterruptedServerUnmountsItsFolder)
{
    write_package(two_large_files());
    for (int signal_number : {SIGINT, SIGTERM}) {
        mount_in_foreground();
        ASSERT_EQ(kill(server->pid(), signal_number), 0);
        ProgramRun ended = server->wait();
        EXPECT_EQ(ended.exit_status, 128 + signal_number) << ended.err;
        EXPECT_EQ(ended.err, "");
        EXPECT_FALSE(is_mounted(mount_point)) << "signal " << signal_number;
        EXPECT_TRUE(fs::is_empty(mount_point));
    }
}

TEST_F(MountTest, OnePackageMountedTwiceServesBoth)
{
    write_package(two_large_files());
    ProgramRun first = run({"mount", "pack01.pkg", "mnt"});
    fs::create_directory(folder / "mnt2");
    ProgramRun second = run({"mount", "pack01.pkg", "mnt2"});
    EXPECT_EQ(first.exit_status, 0) << first.err;
    EXPECT_EQ(second.exit_status, 0) << second.err;
    EXPECT_EQ(read_through(folder / "mnt/readme.txt").bytes, bytes_of("a short text"));
    EXPECT_EQ(read_through(folder / "mnt2/readme.txt").bytes, bytes_of("a short text"));
    // The same folder once more is no longer empty: refused.
    ProgramRun again = run({"mount", "pack01.pkg", "mnt"});
    EXPECT_EQ(again.exit_status, 2);
    EXPECT_EQ(run({"mount", "-u", "mnt"}).exit_status, 0);
    EXPECT_EQ(run({"mount", "-u", "mnt2"}).exit_status, 0);
}

// A package of no entries leaves its folder empty once mounted: the folder is still taken, and a
// second mount on it, which would hide the first, is refused.
TEST_F(MountTest, AFolderMountedAlreadyIsRefusedEvenWhenItLooksEmpty)
{
    write_package(Package{}, "empty.pkg");
    ProgramRun first = run({"mount", "empty.pkg", "mnt"});
    ASSERT_EQ(first.exit_status, 0) << first.err;
    ProgramRun second = run({"mount", "empty.pkg", "mnt"});
    EXPECT_EQ(second.exit_status, 2);
    EXPECT_EQ(second.err, "Vondrel: mnt: something is mounted on this folder already\n");
    EXPECT_EQ(run({"mount", "-u", "mnt"}).exit_status, 0);
    // One unmount leaves nothing behind: the second mount never stood.
    EXPECT_FALSE(is_mounted(mount_point));
}

// ---- Refusals before anything is mounted ----

struct Refusal {
    const char* label;
    std::vector<std::string> arguments;
    std::string error_line;
};

void PrintTo(const Refusal& refusal, std::ostream* out) { *out << refusal.label; }

class MountRefusals : public MountTest, public ::testing::WithParamInterface<Refusal> {};

TEST_P(MountRefusals, TellWhyWithStatusTwoAndMountNothing)
{
    write_package(two_large_files());
    folder.write("mnt-full/there.txt", bytes_of("here before"));
    folder.write("mnt-file", bytes_of("a file"));
    folder.write("broken.pkg", bytes_of("not a package"));
    ProgramRun refused = run(GetParam().arguments);
    EXPECT_EQ(refused.exit_status, 2);
    EXPECT_EQ(lines_of(refused.err).at(0), GetParam().error_line);
    for (const fs::path& point : mounted_folders())
        EXPECT_FALSE(is_mounted(point)) << point;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MountRefusals,
    ::testing::Values(
        Refusal{"FolderNotEmpty", {"mount", "pack01.pkg", "mnt-full"},
                "Vondrel: mnt-full: the folder is not empty (a mount would hide what it holds)"},
        Refusal{"FolderIsAFile", {"mount", "pack01.pkg", "mnt-file"}, "Vondrel: mnt-file: not a folder"},
        Refusal{"FolderMissing", {"mount", "pack01.pkg", "mnt-missing"},
                "Vondrel: mnt-missing: cannot use it: No such file or directory"},
        Refusal{"PackageMissing", {"mount", "missing.pkg", "mnt"},
                "Vondrel: missing.pkg: cannot open the package: No such file or directory"},
        Refusal{"NotAPackage", {"mount", "broken.pkg", "mnt"},
                "Vondrel: broken.pkg: the package is too short to hold a header"}),
    [](const auto& case_info) { return std::string(case_info.param.label); });

// ---- The package changed under the mount ----

TEST_F(MountTest, APackageChangedOnDiskFailsReadsWithATellingLine)
{
    write_package(two_large_files());
    mount_in_foreground();
    EXPECT_EQ(read_through(mount_point / "readme.txt").bytes, bytes_of("a short text"));
    {
        std::ofstream grow(folder / "pack01.pkg", std::ios::binary | std::ios::app);
        grow << "more";
    }
    FileRead after = read_through(mount_point / "data/more/second.bin");
    EXPECT_EQ(after.error, EIO);
    ProgramRun server_run = unmount_foreground();
    EXPECT_EQ(server_run.exit_status, 0);
    ASSERT_EQ(lines_of(server_run.err).size(), 1u) << server_run.err;
    EXPECT_NE(server_run.err.find("Vondrel: pack01.pkg: the package changed on disk since it was mounted (its size "
                                  "went from"),
              std::string::npos)
        << server_run.err;
}

// Bytes changed in place with the size and modification time put back: a block header (which
// the read would find reads differently) or a stored block's data (which nothing else would
// catch). The change time, which no one can set back, tells; the read fails rather than hand
// out other bytes.
struct InPlaceChange {
    const char* label;
    size_t past_block_header;  // where, from the second entry's block header
    const char* file;          // a file whose read covers it
};

void PrintTo(const InPlaceChange& change, std::ostream* out) { *out << change.label; }

class ChangedInPlace : public MountTest, public ::testing::WithParamInterface<InPlaceChange> {};

TEST_P(ChangedInPlace, WithTheTimeSetBackFailsTheRead)
{
    Package package = two_large_files();
    write_package(package);
    struct stat before {};
    ASSERT_EQ(stat((folder / "pack01.pkg").c_str(), &before), 0);
    mount_in_foreground();
    // The first entry's five blocks come after the package's header; its second block is stored.
    size_t second_entry = 24;
    for (const Block& block : package.entries[0].blocks)
        second_entry += 20 + block.data.size();
    size_t first_stored_data = 24 + 20 + package.entries[0].blocks[0].data.size() + 20;
    size_t at = GetParam().past_block_header == 0 ? second_entry + 4 : first_stored_data + GetParam().past_block_header;
    // Sleeping makes sure the change time moves on a file system with a coarse clock.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    {
        std::fstream file(folder / "pack01.pkg", std::ios::binary | std::ios::in | std::ios::out);
        file.seekg(static_cast<std::streamoff>(at));
        char was = static_cast<char>(file.get());
        file.seekp(static_cast<std::streamoff>(at));
        file.put(static_cast<char>(was ^ 0x7f));
    }
    struct timespec times[2] = {before.st_atim, before.st_mtim};
    ASSERT_EQ(utimensat(AT_FDCWD, (folder / "pack01.pkg").c_str(), times, 0), 0);
    EXPECT_EQ(read_through(mount_point / GetParam().file).error, EIO);
    ProgramRun server_run = unmount_foreground();
    EXPECT_NE(server_run.err.find("Vondrel: pack01.pkg: the package changed on disk since it was mounted (its "
                                  "status changed: it was written to, or its times, mode or links were set)"),
              std::string::npos)
        << server_run.err;
}

INSTANTIATE_TEST_SUITE_P(Cases, ChangedInPlace,
                         ::testing::Values(InPlaceChange{"ABlockHeader", 0, "readme.txt"},
                                           InPlaceChange{"AStoredBlocksData", 1000, "data/large.bin"}),
                         [](const auto& case_info) { return std::string(case_info.param.label); });

}  // namespace
}  // namespace testing_support
