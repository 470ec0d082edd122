// The packages of the equivalence tests, built in code.
#include "equivalence_packages.h"

#include "sample_package.h"
#include "test_text.h"

namespace testing_support {

namespace {

using pkgwriter::Block;
using pkgwriter::Bytes;
using pkgwriter::Entry;
using pkgwriter::Package;

// Deterministic bytes: text-like (compresses) or noise (does not).
Bytes content(size_t size, uint32_t seed, bool compressible)
{
    Bytes bytes(size);
    uint32_t state = seed * 2654435761u + 1;
    for (size_t i = 0; i < size; ++i) {
        state = state * 1664525u + 1013904223u;
        bytes[i] = compressible ? static_cast<uint8_t>(i % 61 == 60 ? '\n' : 'a' + (state >> 28) % 6)
                                : static_cast<uint8_t>(state >> 24);
    }
    return bytes;
}

Entry text(const std::string& name, uint32_t seed, size_t size = 300)
{
    return Entry{name, {Block::compressed(content(size, seed, true))}};
}

// A file of `blocks` blocks of 1 MiB, compressible and not in turn, so that several workers
// inflate its blocks at once.
Entry large(const std::string& name, uint32_t seed, size_t blocks)
{
    Entry entry{name, {}};
    for (size_t b = 0; b < blocks; ++b) {
        Bytes piece = content(1u << 20, seed + static_cast<uint32_t>(b), b % 3 != 2);
        entry.blocks.push_back(b % 3 != 2 ? Block::compressed(piece, 1) : Block::stored(piece));
    }
    return entry;
}

// Damage that only a worker finds: block `which` (from 0) does not inflate.
Entry with_damaged_block(Entry entry, size_t which)
{
    Block& block = entry.blocks.at(which);
    if (block.is_compressed == 0)
        block = Block::compressed(block.data, 1);
    block.data.back() ^= 0xFF;  // the Adler-32
    return entry;
}

Entry unreadable_record(const std::string& name)
{
    Entry entry = text(name, 7);
    entry.compressed_record = pkgwriter::bytes_of("not zlib data at all");
    return entry;
}

Package of(std::vector<Entry> entries)
{
    Package package;
    package.entries = std::move(entries);
    return package;
}

Package many_tiny_files()
{
    std::vector<Entry> entries;
    for (uint32_t i = 0; i < 1000; ++i)
        entries.push_back(text(numbered("d", i % 20, "\\") + numbered("f", i, ".txt"), i, 1 + i % 200));
    return of(std::move(entries));
}

Package damaged_start_middle_end()
{
    std::vector<Entry> entries;
    entries.push_back(with_damaged_block(large("first.bin", 1, 3), 0));
    for (uint32_t i = 0; i < 30; ++i)
        entries.push_back(text(numbered("small\\", i, ".txt"), 100 + i));
    // Damaged in its fourth block of five: the block after it is in flight when it fails.
    entries.push_back(with_damaged_block(large("middle.bin", 2, 5), 3));
    entries.push_back(unreadable_record("unreadable.txt"));
    entries.push_back(text("after.txt", 3));
    // A block the reader refuses (stored, but its raw length disagrees) after good ones.
    Entry refused_by_reader = large("reader.bin", 4, 3);
    refused_by_reader.blocks[2].raw_length -= 1;
    entries.push_back(refused_by_reader);
    for (uint32_t i = 0; i < 30; ++i)
        entries.push_back(text(numbered("tail\\", i, ".txt"), 200 + i));
    entries.push_back(with_damaged_block(text("last.txt", 5), 0));
    return of(std::move(entries));
}

Package duplicates()
{
    std::vector<Entry> entries;
    entries.push_back(large("dup.bin", 10, 3));
    entries.push_back(text("between.txt", 11));
    entries.push_back(text("dup.bin", 12));
    entries.push_back(with_damaged_block(large("dup.bin", 13, 2), 1));
    entries.push_back(text("Case.txt", 14));
    entries.push_back(text("case.txt", 15));
    entries.push_back(text("d\\same.txt", 16));
    entries.push_back(text("d/same.txt", 17));
    return of(std::move(entries));
}

Package file_and_folder_of_one_name()
{
    return of({large("a", 20, 2), text("a\\b.txt", 21), text("c\\d.txt", 22), text("c", 23),
               with_damaged_block(large("e", 24, 2), 1), text("e\\f.txt", 25)});
}

// The same name three times: within the entries in flight at once, and well past them. The last
// one fails in its second block, so the second one's bytes stay.
Package same_name_far_apart()
{
    std::vector<Entry> entries;
    entries.push_back(large("far.bin", 60, 2));
    for (uint32_t i = 0; i < 150; ++i) {
        if (i == 40)
            entries.push_back(text("far.bin", 61));
        entries.push_back(text(numbered("fill\\", i, ".txt"), 300 + i));
    }
    entries.push_back(with_damaged_block(large("far.bin", 62, 2), 1));
    return of(std::move(entries));
}

// Files that later entries need as folders, and folders that later entries want as files, with
// many entries between: creating the later file fails, and that failure, not its damaged block,
// is what one thread reports.
Package files_and_folders_far_apart()
{
    std::vector<Entry> entries{text("x", 70), text("z\\w.txt", 71), text("q\\r.txt", 72)};
    for (uint32_t i = 0; i < 100; ++i)
        entries.push_back(text(numbered("between\\", i, ".txt"), 400 + i));
    entries.push_back(text("x\\y.txt", 73));
    entries.push_back(with_damaged_block(large("z", 74, 2), 0));
    entries.push_back(large("q", 75, 2));
    entries.push_back(text("after.txt", 76));
    return of(std::move(entries));
}

// Wine looks a new name up in the whole folder without regard to case before it creates the file,
// so there the cost of a folder of N files grows with N squared: 10,000 files take about 20 s a
// run. The Windows build gets 1,000, which still keeps many more files in flight than the workers.
#if defined(_WIN32)
constexpr uint32_t kFilesInOneFolder = 1000;
#else
constexpr uint32_t kFilesInOneFolder = 10000;
#endif

Package thousands_in_one_folder()
{
    std::vector<Entry> entries;
    for (uint32_t i = 0; i < kFilesInOneFolder; ++i)
        entries.push_back(text(numbered("one\\", i, ".txt"), i, 1 + i % 50));
    return of(std::move(entries));
}

// Chains of 60 new folders (a path of about 130 characters, which every host's tools still
// take), one file at the end of each, and a file at the top between them.
Package deep_new_folder_chains()
{
    std::vector<Entry> entries;
    for (uint32_t chain = 0; chain < 6; ++chain) {
        std::string name = numbered("c", chain, "\\");
        for (uint32_t level = 1; level < 60; ++level)
            name.append(1, static_cast<char>('a' + level % 26)).append("\\");
        entries.push_back(text(name + "leaf.txt", 500 + chain));
        entries.push_back(text(numbered("top", chain, ".txt"), 600 + chain));
    }
    return of(std::move(entries));
}

Package shared_data_offsets()
{
    Package package = of({large("one.bin", 30, 3)});
    for (const char* name : {"two.bin", "three.bin", "sub\\four.bin"}) {
        Entry entry{name, {}};
        entry.block_count = 3;
        entry.data_offset = 24;  // the first entry's blocks
        package.entries.push_back(entry);
    }
    return package;
}

Package one_huge_file()
{
    return of({large("huge.bin", 50, 6)});
}

Package table_breaks_off()
{
    Package package = of({large("big.bin", 40, 4), text("x.txt", 41), text("y.txt", 42)});
    package.file_count = 5;
    return package;
}

}  // namespace

std::vector<EquivalencePackage> equivalence_packages()
{
    return {
        {"sample", pkgwriter::sample_package},
        {"many_tiny_files", many_tiny_files},
        {"one_huge_file", one_huge_file},
        {"shared_data_offsets", shared_data_offsets},
        {"damaged_start_middle_end", damaged_start_middle_end},
        {"duplicates", duplicates},
        {"file_and_folder_of_one_name", file_and_folder_of_one_name},
        {"table_breaks_off", table_breaks_off},
        {"same_name_far_apart", same_name_far_apart},
        {"files_and_folders_far_apart", files_and_folders_far_apart},
        {"thousands_in_one_folder", thousands_in_one_folder},
        {"deep_new_folder_chains", deep_new_folder_chains},
    };
}

}  // namespace testing_support
