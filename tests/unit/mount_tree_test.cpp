// The tree a mount shows, from the entries of packages built in memory: where each entry is
// placed, which of two entries of one name wins, and what is left out, worded as x words it.
#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "mount/mount_tree.h"
#include "mount/read_ahead.h"
#include "package_writer.h"

namespace {

using pkgwriter::Block;
using pkgwriter::bytes_of;
using vondrel::mount::MountNode;
using vondrel::mount::MountTree;

class MemorySource final : public vondrel::api::ByteSource {
public:
    explicit MemorySource(pkgwriter::Bytes bytes) : bytes_(std::move(bytes)) {}
    bool read_at(uint64_t offset, uint8_t* into, size_t size, size_t& got) override
    {
        got = offset >= bytes_.size() ? 0 : std::min<size_t>(size, bytes_.size() - offset);
        std::memcpy(into, bytes_.data() + offset, got);
        return true;
    }
    uint64_t size() const override { return bytes_.size(); }

private:
    pkgwriter::Bytes bytes_;
};

// Every node as "path" (files) or "path/" (folders) with its entry: "a/b.txt=2".
std::vector<std::string> described(const MountTree& tree, uint64_t inode = MountTree::kRoot,
                                   const std::string& prefix = "")
{
    std::vector<std::string> lines;
    for (uint64_t child : tree.node(inode)->listing) {
        const MountNode* node = tree.node(child);
        std::string path = prefix + node->name;
        if (node->is_folder) {
            lines.push_back(path + "/");
            for (const std::string& line : described(tree, child, path + "/"))
                lines.push_back(line);
        } else {
            lines.push_back(path + "=" + std::to_string(node->entry));
        }
    }
    return lines;
}

struct TreeCase {
    const char* label;
    std::vector<std::string> names;        // one entry each, in order
    std::vector<std::string> tree;         // as described()
    std::vector<std::string> left_out;     // Error::message() of each
};

void PrintTo(const TreeCase& c, std::ostream* out) { *out << c.label; }

class MountTreeCases : public ::testing::TestWithParam<TreeCase> {};

TEST_P(MountTreeCases, PlaceEntriesAsXWritesThem)
{
    const TreeCase& c = GetParam();
    pkgwriter::Package built;
    for (const std::string& name : c.names)
        built.entries.push_back(pkgwriter::Entry{name, {Block::compressed(bytes_of(name))}});
    MemorySource source(built.build());
    std::unique_ptr<vondrel::api::Package> package;
    ASSERT_TRUE(vondrel::api::Package::open(source, {}, package).ok());
    MountTree tree;
    std::vector<vondrel::api::Error> left_out;
    tree.build(*package, "pack01", left_out);
    EXPECT_EQ(described(tree), c.tree);
    std::vector<std::string> messages;
    for (const vondrel::api::Error& error : left_out)
        messages.push_back(error.message());
    EXPECT_EQ(messages, c.left_out);
    uint64_t files = 0;
    for (const std::string& line : c.tree)
        files += line.back() == '/' ? 0 : 1;
    EXPECT_EQ(tree.file_count(), files);
}

INSTANTIATE_TEST_SUITE_P(
    Names, MountTreeCases,
    ::testing::Values(
        TreeCase{"FoldersFromEitherSeparator",
                 {"maps\\town\\a.dat", "maps/town/b.dat", "readme.txt"},
                 {"maps/", "maps/town/", "maps/town/a.dat=1", "maps/town/b.dat=2", "readme.txt=3"},
                 {}},
        TreeCase{"LaterOfOneNameWins",
                 {"d\\same.txt", "d/same.txt", "d\\.\\same.txt", "other.txt"},
                 {"d/", "d/same.txt=3", "other.txt=4"},
                 {}},
        TreeCase{"UnsafeNamesLeftOut",
                 {"..\\up.txt", "\\absolute.txt", "C:\\drive.txt", "folder\\", "a\\..\\..\\b.txt", "ok.txt"},
                 {"ok.txt=6"},
                 {"entry 1/6 \"..\\up.txt\": unsafe name: the name climbs out of the output folder",
                  "entry 2/6 \"\\absolute.txt\": unsafe name: the name is absolute",
                  "entry 3/6 \"C:\\drive.txt\": unsafe name: the name starts with a drive",
                  "entry 4/6 \"folder\\\": unsafe name: the name does not end in a file name",
                  "entry 5/6 \"a\\..\\..\\b.txt\": unsafe name: the name climbs out of the output folder"}},
        TreeCase{"FileWhereAFolderIsNeeded",
                 {"a\\b", "a\\b\\c\\d.txt"},
                 {"a/", "a/b=1"},
                 {"entry 2/2 \"a\\b\\c\\d.txt\": a file stands where a folder is needed: \"pack01/a/b\""}},
        TreeCase{"FolderWhereAFileIsToBe",
                 {"a\\b\\c.txt", "a\\b"},
                 {"a/", "a/b/", "a/b/c.txt=1"},
                 {"entry 2/2 \"a\\b\": a folder stands where a file is to be written: \"pack01/a/b\""}},
        TreeCase{"ControlBytesAreKeptAsXKeepsThem",
                 {std::string("bell\x07.txt")},
                 {std::string("bell\x07.txt=1")},
                 {}},
        TreeCase{"PathOverTheLimit",
                 {std::string(249, 'n'), std::string(248, 'n')},
                 {std::string(248, 'n') + "=2"},
                 {"entry 1/2 \"" + std::string(249, 'n') +
                  "\": unsafe name: the output path is longer than 255 characters"}}),
    [](const auto& case_info) { return std::string(case_info.param.label); });

// ---- Reading ahead of a file's reader ----

// Six blocks of 100,000 bytes and more, half of them compressed.
pkgwriter::Package six_blocks()
{
    pkgwriter::Package package;
    pkgwriter::Entry large{"large.bin", {}};
    for (uint8_t block = 0; block < 6; ++block) {
        pkgwriter::Bytes piece(100000 + block * 3, static_cast<uint8_t>(block));
        large.blocks.push_back(block % 2 ? Block::stored(piece) : Block::compressed(piece, 1));
    }
    package.entries.push_back(large);
    return package;
}

// What follows a read, up to the reach, is loaded into the cache by the loaders, and a read of it
// then finds every block there; nothing past the reach or the file's end is loaded, and without
// started loaders (or with no room in the cache to load into) nothing is.
struct ReadAheadCase {
    const char* label;
    uint64_t cache_capacity;
    unsigned loaders;
    uint64_t read_up_to;
    uint64_t reach;
    uint64_t kept_after;  // the bytes loaded once the loaders are done
};

class ReadAheadLoads : public ::testing::TestWithParam<ReadAheadCase> {};

TEST_P(ReadAheadLoads, WhatFollowsTheRead)
{
    const ReadAheadCase& loads = GetParam();
    MemorySource source(six_blocks().build());
    std::unique_ptr<vondrel::api::Package> package;
    ASSERT_TRUE(vondrel::api::Package::open(source, {}, package).ok());
    const uint64_t size = package->entries()[0].size;
    vondrel::api::BlockCache cache(loads.cache_capacity);
    {
        vondrel::mount::ReadAhead ahead(*package, cache, loads.reach);
        ahead.start(loads.loaders);
        ahead.after_read(1, loads.read_up_to, size);
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (cache.kept_bytes() < loads.kept_after && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }  // the loaders end here: nothing more is loaded after
    EXPECT_EQ(cache.kept_bytes(), loads.kept_after);
    if (loads.kept_after == 0)
        return;
    std::vector<uint8_t> whole;
    ASSERT_TRUE(package->read(1, whole).ok());
    std::vector<uint8_t> part(loads.reach);
    size_t got = 0;
    uint64_t misses_before = cache.misses();
    ASSERT_TRUE(package->read_range(1, loads.read_up_to, part.data(), part.size(), got, cache).ok());
    EXPECT_EQ(cache.misses(), misses_before);
    EXPECT_EQ(0, std::memcmp(part.data(), whole.data() + loads.read_up_to, got));
}

// The blocks start at 0, 100000, 200001, 300003, 400006, 500010 (sizes 100000 + 3k).
INSTANTIATE_TEST_SUITE_P(
    Cases, ReadAheadLoads,
    ::testing::Values(ReadAheadCase{"TwoBlocksFromABlocksStart", 1 << 20, 2, 100000, 200001, 100003 + 100006},
                      ReadAheadCase{"FromMidBlockToTheFilesEnd", 1 << 20, 1, 450000, 1 << 20, 100012 + 100015},
                      ReadAheadCase{"NotStarted", 1 << 20, 0, 100000, 200001, 0},
                      ReadAheadCase{"NoReach", 0, 2, 100000, 0, 0}),
    [](const auto& case_info) { return std::string(case_info.param.label); });

}  // namespace
