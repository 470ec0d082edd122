// The listing without a window: the folders it makes of the entries' names (kept as index ranges
// and levels read where they lie in the package's entries), the rows it shows, and that it reads
// the package it was given, holds it while it does, and lets go of it on the next load.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "package_listing.h"
#include "package_writer.h"
#include "scratch_folder.h"

namespace {

namespace fs = std::filesystem;
namespace api = vondrel::api;
using testing_support::ScratchFolder;
using vondview::Column;
using vondview::PackageListing;

pkgwriter::Bytes package_of(const std::vector<std::string>& names)
{
    pkgwriter::Package package;
    for (const std::string& name : names)
        package.entries.push_back(
            pkgwriter::Entry{name, {pkgwriter::Block::compressed(pkgwriter::bytes_of("content of " + name))}});
    return package.build();
}

std::shared_ptr<api::Package> opened(const ScratchFolder& scratch, const std::string& file,
                                     const std::vector<std::string>& names)
{
    scratch.write(file, package_of(names));
    std::unique_ptr<api::Package> package;
    const api::Error error = api::Package::open((scratch / file).string(), {}, package);
    EXPECT_TRUE(error.ok()) << error.message();
    return package;
}

// Every folder as its path, with the names of the entries it holds itself (their last levels).
std::map<std::string, std::set<std::string>> folders_with_entries(const PackageListing& listing)
{
    std::map<std::string, std::set<std::string>> folders;
    for (size_t folder = 0; folder < listing.folders().size(); ++folder) {
        std::set<std::string>& held = folders[listing.folder_path(static_cast<int>(folder))];
        for (uint32_t index : listing.folder_entries(static_cast<int>(folder)))
            held.insert(listing.entries()[index].name);
    }
    return folders;
}

// What the names make, worked out from the names alone: each folder's path (levels joined with
// '\') and the entries directly in it.
std::map<std::string, std::set<std::string>> expected_folders(const std::vector<std::string>& names)
{
    std::map<std::string, std::set<std::string>> folders{{"", {}}};
    for (const std::string& name : names) {
        std::vector<std::string> levels;
        std::string level;
        for (char c : name + '\\') {
            if (c == '\\' || c == '/') {
                if (!level.empty())
                    levels.push_back(level);
                level.clear();
            } else {
                level += c;
            }
        }
        std::string path;
        for (size_t at = 0; at + 1 < levels.size(); ++at) {
            path += (path.empty() ? "" : "\\") + levels[at];
            folders[path];
        }
        folders[path].insert(name);
    }
    return folders;
}

TEST(PackageListing, FoldersAreThoseTheNamesMake)
{
    const std::vector<std::vector<std::string>> cases = {
        {"readme.txt", "maps\\town\\a.dat", "maps\\town\\b.dat", "maps\\c.dat", "sounds\\big.wav"},
        // Folders that come back after others, and one folder's name the start of another's.
        {"a\\x", "ab\\y", "a\\z", "a\\b\\c", "ab\\b\\d", "a\\b\\e"},
        // Either separator, and separators doubled or leading.
        {"x/y/one", "x\\y\\two", "x\\\\y\\three", "\\x\\four", "x/five"},
        // Only files in the root; and a deep chain.
        {"one", "two", "three"},
        {"1\\2\\3\\4\\5\\6\\7\\8\\deep", "1\\2\\3\\shallow"},
    };
    ScratchFolder scratch;
    for (const std::vector<std::string>& names : cases) {
        PackageListing listing;
        listing.load(opened(scratch, "case.pkg", names), false);
        const auto made = folders_with_entries(listing);
        EXPECT_EQ(made, expected_folders(names)) << names.front();
        for (size_t folder = 1; folder < listing.folders().size(); ++folder) {
            // A folder found by its path is itself; its parent's path is its path less its level.
            const std::string path = listing.folder_path(static_cast<int>(folder));
            EXPECT_EQ(listing.folder_of_path(path), static_cast<int>(folder)) << path;
            const int parent = listing.folders()[folder].parent;
            const std::string parent_path = listing.folder_path(parent);
            const std::string level(listing.folder_level(static_cast<int>(folder)));
            EXPECT_EQ((parent_path.empty() ? "" : parent_path + "\\") + level, path);
            const auto siblings = listing.subfolders(parent);
            EXPECT_NE(std::find(siblings.begin(), siblings.end(), static_cast<int>(folder)), siblings.end()) << path;
        }
        EXPECT_EQ(listing.folder_of_path("no such folder"), -1);
        // Everything under the root is every entry.
        std::vector<uint32_t> under;
        listing.entries_under(0, under);
        EXPECT_EQ(under.size(), names.size());
    }
}

TEST(PackageListing, RowsAndCellsOfAFolder)
{
    ScratchFolder scratch;
    PackageListing listing;
    listing.load(opened(scratch, "small.pkg",
                        {"readme.txt", "maps\\town\\a.dat", "sounds\\big.wav", "maps\\town\\b.dat", "maps\\c.dat"}),
                 false);
    auto names = [&] {
        std::vector<std::wstring> shown;
        for (const vondview::Row& row : listing.rows())
            shown.push_back(listing.cell(row, Column::name));
        return shown;
    };
    listing.sort(Column::name, true);
    EXPECT_EQ(names(), (std::vector<std::wstring>{L"maps", L"sounds", L"readme.txt"}));
    listing.sort(Column::name, false);
    EXPECT_EQ(names(), (std::vector<std::wstring>{L"sounds", L"maps", L"readme.txt"}));
    const int maps = listing.folder_of_path("maps");
    ASSERT_GT(maps, 0);
    listing.show_folder(maps);
    listing.sort(Column::name, true);
    EXPECT_EQ(names(), (std::vector<std::wstring>{L"town", L"c.dat"}));
    std::vector<uint32_t> under;
    listing.entries_under(maps, under);
    EXPECT_EQ(under.size(), 3u);
    listing.show_filtered({"**/*.dat"});
    listing.sort(Column::name, true);
    EXPECT_EQ(names(), (std::vector<std::wstring>{L"maps\\c.dat", L"maps\\town\\a.dat", L"maps\\town\\b.dat"}));
}

TEST(PackageListing, HoldsThePackageItListsAndLetsGoOfItOnTheNextLoad)
{
    ScratchFolder scratch;
    PackageListing listing;
    std::shared_ptr<api::Package> first = opened(scratch, "first.pkg", {"old\\one.txt", "old\\two.txt"});
    const std::weak_ptr<api::Package> first_watch = first;
    listing.load(std::move(first), false);
    // The caller's share is gone: the listing's keeps the entries it reads.
    EXPECT_FALSE(first_watch.expired());
    EXPECT_EQ(listing.entries().size(), 2u);
    EXPECT_EQ(listing.folder_name(listing.folder_of_path("old")), L"old");

    listing.load(opened(scratch, "second.pkg", {"new\\deeper\\three.txt", "four.txt", "new\\five.txt"}), false);
    EXPECT_TRUE(first_watch.expired());
    EXPECT_EQ(folders_with_entries(listing),
              expected_folders({"new\\deeper\\three.txt", "four.txt", "new\\five.txt"}));
    EXPECT_EQ(listing.folder_of_path("old"), -1);
    listing.sort(Column::name, true);
    ASSERT_EQ(listing.rows().size(), 2u);
    EXPECT_EQ(listing.cell(listing.rows()[0], Column::name), L"new");
    EXPECT_EQ(listing.cell(listing.rows()[1], Column::name), L"four.txt");
    EXPECT_EQ(listing.cell(listing.rows()[1], Column::size),
              std::to_wstring(std::string("content of four.txt").size()));

    listing.clear();
    EXPECT_TRUE(listing.entries().empty());
    EXPECT_TRUE(listing.rows().empty());
}

}  // namespace
