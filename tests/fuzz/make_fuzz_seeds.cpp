// Writes the fuzzers' seed corpus: make_fuzz_seeds FOLDER
// FOLDER/package_walk holds whole packages; FOLDER/record_decoding holds inputs of the record
// fuzzer, each led by its selector byte (see record_decoding_fuzzer.cpp); FOLDER/name_pattern
// pattern-NUL-name pairs; FOLDER/code_page_name names led by a code page selector byte.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#include "seed_packages.h"

namespace {

namespace fs = std::filesystem;
using pkgwriter::Bytes;

bool write_seed(const fs::path& file, const Bytes& bytes)
{
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out.flush());
}

Bytes led_by(uint8_t selector, const Bytes& rest)
{
    Bytes out(1 + rest.size());
    out[0] = selector;
    std::copy(rest.begin(), rest.end(), out.begin() + 1);
    return out;
}

// A block as it stands in a package: its 20-byte header, then its data.
Bytes placed_block(const pkgwriter::Block& block)
{
    Bytes out;
    for (uint32_t word : {block.block_index, block.raw_length, block.stored_length, block.reserved_word,
                          block.is_compressed})
        pkgwriter::append_le32(out, word);
    out.insert(out.end(), block.data.begin(), block.data.end());
    return out;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
        return 2;
    }
    fs::path walk = fs::path(argv[1]) / "package_walk";
    fs::path records = fs::path(argv[1]) / "record_decoding";
    fs::path patterns = fs::path(argv[1]) / "name_pattern";
    fs::path code_pages = fs::path(argv[1]) / "code_page_name";
    fs::create_directories(walk);
    fs::create_directories(records);
    fs::create_directories(patterns);
    fs::create_directories(code_pages);
    bool ok = true;
    size_t record_seeds = 0;
    auto add_record_seed = [&](uint8_t selector, const Bytes& rest) {
        ok &= write_seed(records / ("seed-" + std::to_string(record_seeds++)), led_by(selector, rest));
    };

    for (const pkgwriter::SeedPackage& seed : pkgwriter::seed_packages()) {
        ok &= write_seed(walk / (seed.label + ".pkg"), seed.package.build());
        for (const pkgwriter::Entry& entry : seed.package.entries) {
            add_record_seed(0, pkgwriter::zlib_compress(entry.record_bytes()));
            for (const pkgwriter::Block& block : entry.blocks)
                add_record_seed(1, placed_block(block));
        }
    }
    for (const std::string& name : pkgwriter::seed_names())
        add_record_seed(2, pkgwriter::bytes_of(name));

    const char* pattern_pairs[][2] = {
        {"*.txt", "readme.txt"},          {"**.txt", "a\\b\\c.txt"},     {"maps/**/a.dat", "maps\\a.dat"},
        {"MAPS/town", "maps\\town\\x"}, {"?.txt", "\xE4\xB9\x97.txt"}, {"a*b*c*d", "aXbYcZd"},
        {"./x//y", "x/y"},                {"**/..", "a\\..\\b"},        {"*", "C:drive.txt"},
    };
    size_t pattern_seeds = 0;
    for (const auto& pair : pattern_pairs) {
        Bytes bytes = pkgwriter::bytes_of(pair[0]);
        bytes.push_back(0);
        Bytes name = pkgwriter::bytes_of(pair[1]);
        bytes.insert(bytes.end(), name.begin(), name.end());
        ok &= write_seed(patterns / ("seed-" + std::to_string(pattern_seeds++)), bytes);
    }
    // GBK with a second byte 0x5C, Shift_JIS, Big5, and the stored names of the seed packages.
    const char* code_page_names[] = {"\x81\x5C\\\xD5\x5C.txt", "\xC4\xE3\xBA\xC3.txt", "\x83\x5C\\a.txt",
                                     "\xA5\x5C.dat", "\x81\x20x.txt"};
    size_t code_page_seeds = 0;
    for (uint8_t selector = 0; selector < 8; ++selector)
        for (const char* name : code_page_names)
            ok &= write_seed(code_pages / ("seed-" + std::to_string(code_page_seeds++)),
                             led_by(selector, pkgwriter::bytes_of(name)));
    for (const std::string& name : pkgwriter::seed_names())
        ok &= write_seed(code_pages / ("seed-" + std::to_string(code_page_seeds++)),
                         led_by(0, pkgwriter::bytes_of(name)));

    // Folders for the writer: a level and a thread byte, then per file a name length, the name,
    // three bytes of size and a content byte (see pack_round_trip_fuzzer.cpp).
    fs::path folders = fs::path(argv[1]) / "pack_round_trip";
    fs::create_directories(folders);
    struct SeedFile {
        const char* name;
        uint32_t size;
        uint8_t content;  // 0 zeros, 1 noise, 2 text; plus 0x80 for a file over 64 KiB
    };
    const std::vector<std::vector<SeedFile>> seed_folders = {
        {{"a.txt", 10, 2}},
        {{"readme.txt", 62, 2}, {"maps/town/layout.txt", 16290, 2}, {"maps/town/empty.dat", 0, 0},
         {"maps/dungeon/tiles.bin", 10182, 1}},
        {{"big/one.bin", 2200000, 0x81}, {"big/two.bin", 1048576, 0x82}, {"big/zeros", 1048577, 0x80}},
        {{"a/b/c/d/e.txt", 5, 2}, {"a/b.txt", 7, 1}, {"a b/x.", 3, 2}, {"AUX.1", 1, 0}},
    };
    size_t folder_seeds = 0;
    for (const std::vector<SeedFile>& files : seed_folders) {
        Bytes bytes{6, static_cast<uint8_t>(folder_seeds)};
        for (const SeedFile& file : files) {
            size_t length = std::strlen(file.name);
            bytes.push_back(static_cast<uint8_t>(length - 1));
            bytes.insert(bytes.end(), file.name, file.name + length);
            for (int shift = 0; shift < 24; shift += 8)
                bytes.push_back(static_cast<uint8_t>(file.size >> shift));
            bytes.push_back(file.content);
        }
        ok &= write_seed(folders / ("seed-" + std::to_string(folder_seeds++)), bytes);
    }

    // Edits: a first folder, then steps (see package_edit_fuzzer.cpp). Each step's kind byte
    // (bit 0 deletes, bit 1 compacts, then the level and threads), then for an update a file
    // count and per file a slot byte (0x80: the same content again), a content byte and three
    // bytes of size; for a deletion a slot byte.
    fs::path edits = fs::path(argv[1]) / "package_edit";
    fs::create_directories(edits);
    const std::vector<Bytes> edit_seeds = {
        {3, 0x00, 2, 10, 0, 0, 0x01, 1, 16, 0, 0, 6, 0x18, 1, 0x00, 2, 20, 0, 0},
        {4, 0x07, 0x81, 0, 0, 0x12, 2, 0, 64, 0, 0x03, 1, 0x1C, 1, 0x06, 0x81, 0, 0x20, 0, 0x01, 0x02, 0x02, 0x07},
        {2, 0x01, 2, 0, 1, 0, 0x00, 2, 0x80, 0x80, 0x01, 1, 0x01, 0x02, 0x01, 0x42, 2, 0x81, 0x11, 2, 5, 0, 0},
    };
    size_t edit_count = 0;
    for (const Bytes& seed : edit_seeds)
        ok &= write_seed(edits / ("seed-" + std::to_string(edit_count++)), seed);

    if (!ok) {
        std::fprintf(stderr, "make_fuzz_seeds: cannot write the seeds under %s\n", argv[1]);
        return 1;
    }
    return 0;
}
