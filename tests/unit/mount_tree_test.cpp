// The tree a mount shows, from the entries of packages built in memory: where each entry is
// placed, which of two entries of one name wins, and what is left out, worded as x words it.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "mount/mount_tree.h"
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

}  // namespace
