// A few files that show nested folders, several blocks per file, stored and compressed blocks,
// and an empty file.
#include "sample_package.h"

#include <cstdint>

namespace pkgwriter {

namespace {

Bytes repeated_text(const std::string& line, size_t lines)
{
    std::string text;
    for (size_t i = 0; i < lines; ++i)
        text += std::to_string(i) + ": " + line + "\n";
    return bytes_of(text);
}

// Deterministic noise that does not compress, so that the packer stores it.
Bytes noise(size_t size, uint32_t seed)
{
    Bytes out(size);
    for (uint8_t& byte : out) {
        seed = seed * 1664525u + 1013904223u;
        byte = static_cast<uint8_t>(seed >> 24);
    }
    return out;
}

constexpr size_t kSampleBlockSize = 4096;

// Three blocks: compressed, stored, compressed.
Bytes tiles()
{
    Bytes out = repeated_text("floor floor wall", 300);
    out.resize(kSampleBlockSize);
    Bytes middle = noise(kSampleBlockSize, 7);
    out.insert(out.end(), middle.begin(), middle.end());
    Bytes tail = repeated_text("wall door floor", 100);
    out.insert(out.end(), tail.begin(), tail.end());
    return out;
}

}  // namespace

std::vector<SampleFile> sample_files()
{
    return {
        {"readme.txt", bytes_of("This package was written by the project's own package writer.\n")},
        {"maps\\town\\layout.txt", repeated_text("road road house well road tree tree", 400)},
        {"maps\\town\\empty.dat", {}},
        {"maps\\dungeon\\tiles.bin", tiles()},
        {"sounds\\intro.raw", noise(3000, 11)},
    };
}

Package sample_package()
{
    Package package;
    for (const SampleFile& file : sample_files())
        package.entries.push_back({file.name, blocks_for(file.content, kSampleBlockSize)});
    return package;
}

}  // namespace pkgwriter
