// The manifest make_bench_packages writes beside each profile (size, CRC-32 and path of every
// file), and the check of an extractor's output tree against it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace bench {

struct ManifestFile {
    uint64_t size;
    uint32_t crc;
    std::string path;  // forward slashes, relative to the output folder
};

struct Manifest {
    std::vector<ManifestFile> files;
    uint64_t bytes = 0;
};

// Throws std::runtime_error when the manifest cannot be read.
Manifest read_manifest(const std::filesystem::path& path);

// Throws unless `folder` holds exactly the manifest's file count and bytes, and, when `contents`
// is set, every file of the manifest with its size and CRC-32. `who` names the extractor.
void check_output(const std::filesystem::path& folder, const Manifest& manifest, bool contents,
                  const std::string& who);

}  // namespace bench
