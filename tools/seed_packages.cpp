// The seed packages: each stays a few kilobytes, so that a fuzzer runs thousands of them a second.
#include "seed_packages.h"

#include "sample_package.h"

namespace pkgwriter {

namespace {

// One entry holding a single compressed block of `content`, at the default deflate level.
Entry text(const std::string& name, const std::string& content)
{
    return Entry{name, {Block::compressed(bytes_of(content))}};
}

Bytes counting_text(size_t lines)
{
    std::string out;
    for (size_t i = 0; i < lines; ++i)
        out += "line " + std::to_string(i) + "\n";
    return bytes_of(out);
}

// A stored block whose index stays as given: `keep_index` stops the writer from renumbering it, so
// blocks can stand out of order.
Block indexed(const std::string& content, uint32_t index)
{
    Block block = Block::stored(bytes_of(content));
    block.block_index = index;
    block.keep_index = true;
    return block;
}

}  // namespace

std::vector<SeedPackage> seed_packages()
{
    std::vector<SeedPackage> seeds;
    seeds.push_back({"sample", sample_package()});

    Package table_first = sample_package();
    // The same files with the table ahead of the data, under version 1.
    table_first.placement = TablePlacement::before_data;
    table_first.version = 1;
    seeds.push_back({"table_first", table_first});

    Package nested;
    nested.entries.push_back(text("a\\b\\c\\deep.txt", "deep"));
    nested.entries.push_back(text("a\\b\\beside.txt", "beside"));
    nested.entries.push_back(text("a/slash.txt", "slash"));
    // No blocks, so its block count defaults to 0.
    nested.entries.push_back(Entry{"empty.dat", {}});
    nested.entries.push_back(text(".\\dot\\..name", "dots"));
    seeds.push_back({"nested", nested});

    Package duplicates;
    duplicates.entries.push_back(text("same.txt", "first"));
    duplicates.entries.push_back(text("same.txt", "second"));
    duplicates.entries.push_back(text("dir\\same.txt", "third"));
    duplicates.entries.push_back(text("dir/same.txt", "fourth"));
    seeds.push_back({"duplicates", duplicates});

    Package blocks;
    blocks.entries.push_back(Entry{"mixed.bin", blocks_for(counting_text(300), 512)});
    // blocks_for splits the roughly 2.5 KB of counting text into several 512-byte blocks; the
    // second is swapped for a stored one, so stored and compressed blocks alternate within one
    // file.
    blocks.entries.back().blocks[1] = Block::stored(Bytes(512, 's'));
    // Indices stand 0, 2, 1 in the package.
    Entry by_index{"indexed.txt", {indexed("A", 0), indexed("B", 2), indexed("C", 1)}};
    by_index.block_count = 3;
    blocks.entries.push_back(by_index);
    Block short_block = Block::compressed(bytes_of("shorter than declared"));
    // Declares 100 inflated bytes, more than the block's content inflates to.
    short_block.raw_length = 100;
    blocks.entries.push_back(Entry{"short.txt", {short_block}});
    seeds.push_back({"blocks", blocks});

    // Three entries read the same data.
    Package shared;
    shared.entries.push_back(text("one.txt", "shared content"));
    for (const char* name : {"two.txt", "three.txt"}) {
        Entry entry{name, {}};
        entry.block_count = 1;
        // Offset 24 is just past the 24-byte header, where one.txt's block lies because the table
        // comes after the data, so these entries read one.txt's block.
        entry.data_offset = 24;
        shared.entries.push_back(entry);
    }
    seeds.push_back({"shared_data", shared});

    Package hostile;
    for (const std::string& name : seed_names())
        hostile.entries.push_back(text(name, "x"));
    seeds.push_back({"hostile_names", hostile});

    // A package with no entries at all.
    seeds.push_back({"empty_table", Package{}});
    return seeds;
}

std::vector<std::string> seed_names()
{
    // Safe names mixed with parent references, absolute and drive forms, trailing and doubled
    // separators, and a name continuing past a file.
    return {"ok.txt",      "maps\\town\\a.dat", "maps/town/b.dat", "..\\up.txt", "a\\..\\..\\up.txt",
            "/abs.txt",    "\\abs.txt",         "C:drive.txt",     "folder\\",   "folder/",
            "a\\\\b.txt",  ".\\here.txt",       "..a\\b..",        "ok.txt\\x"};
}

}  // namespace pkgwriter
