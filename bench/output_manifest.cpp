// Reading the benchmark manifest and checking output trees against it.
#include "output_manifest.h"

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <zlib.h>

namespace bench {

namespace fs = std::filesystem;

namespace {

uint32_t crc_of(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + path.string());
    // Static storage keeps the 1 MiB buffer off the stack and reuses it across calls.
    static char chunk[1 << 20];
    uLong crc = crc32(0, nullptr, 0);
    // A short final read sets failbit but still leaves gcount() above zero, so its bytes are
    // checksummed too; a 2.5 MiB file is read as 1 MiB, 1 MiB and 0.5 MiB, and the loop ends when
    // gcount() is zero.
    while (in.read(chunk, sizeof chunk) || in.gcount() > 0)
        crc = crc32(crc, reinterpret_cast<const Bytef*>(chunk), static_cast<uInt>(in.gcount()));
    // The end of the file only sets eofbit and failbit, so only badbit means a real read error.
    if (in.bad())
        throw std::runtime_error("cannot read " + path.string());
    return static_cast<uint32_t>(crc);
}

}  // namespace

Manifest read_manifest(const fs::path& path)
{
    std::ifstream in(path);
    if (!in)
        throw std::runtime_error("cannot read " + path.string() + " (run make_bench_packages first)");
    Manifest manifest;
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        ManifestFile file{};
        // Each line is a decimal size, a hexadecimal CRC, then the path; std::dec restores the
        // base.
        fields >> file.size >> std::hex >> file.crc >> std::dec;
        // The path is the rest of the line, so it may contain spaces.
        std::getline(fields >> std::ws, file.path);
        // A size or CRC that does not parse fails before reaching the line's end and throws.
        if (!fields && !fields.eof())
            throw std::runtime_error("a damaged line in " + path.string() + ": " + line);
        manifest.bytes += file.size;
        manifest.files.push_back(std::move(file));
    }
    if (manifest.files.empty())
        throw std::runtime_error(path.string() + " lists no files");
    return manifest;
}

void check_output(const fs::path& folder, const Manifest& manifest, bool contents, const std::string& who)
{
    uint64_t files = 0, bytes = 0;
    // Only regular files are counted; directories and other entries add nothing.
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(folder))
        if (entry.is_regular_file()) {
            ++files;
            bytes += entry.file_size();
        }
    if (files != manifest.files.size() || bytes != manifest.bytes)
        throw std::runtime_error(who + " wrote " + std::to_string(files) + " files, " + std::to_string(bytes) +
                                 " bytes; expected " + std::to_string(manifest.files.size()) + " files, " +
                                 std::to_string(manifest.bytes) + " bytes");
    if (!contents)
        return;
    // Size is compared first so a wrong size skips reading the file; a missing file makes
    // file_size throw.
    for (const ManifestFile& file : manifest.files)
        if (fs::file_size(folder / file.path) != file.size || crc_of(folder / file.path) != file.crc)
            throw std::runtime_error(who + " wrote a wrong " + file.path);
}

}  // namespace bench
