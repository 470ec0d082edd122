// Writes a benchmark package (PROFILE.pkg), the same files as a deflate zip (PROFILE.zip) and
// a manifest of every file (size, CRC-32, path) into a folder.
//
// usage: make_bench_packages large|small SEED FOLDER [COPIES]
// With COPIES above 1 the package holds that many copies of the profile's files (copyN/...),
// for a memory check on a bigger package; no zip is written then.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>
#include <zlib.h>

#include "game_content.h"
#include "package_writer.h"
#include "shared_deflate.h"
#include "zip_file_writer.h"

namespace bench {
namespace {

// The deflate level every file is packed at, for the package blocks and the zip data alike.
constexpr int kPackerLevel = 6;

struct PlannedFile {
    std::string path;  // forward slashes
    size_t size;
    ContentKind kind;
};

// Content mix by bytes: a fifth text, a bit over half structured, a quarter incompressible,
// which deflates about 1.7x overall.
ContentKind pick_kind(Random& random)
{
    // Thresholds split the unit draw: below 0.20 text, up to 0.75 structured, the rest
    // incompressible; the draw is per file, so the byte mix holds only on average.
    double u = random.unit();
    return u < 0.20 ? ContentKind::text : u < 0.75 ? ContentKind::structured : ContentKind::incompressible;
}

std::string word(Random& random)
{
    static const char* const syllables[] = {"ar", "bel", "cor", "dun", "ek", "fal", "gri", "hol",
                                            "ist", "jar", "kel", "lum", "mor", "nev", "os", "pra"};
    std::string text;
    // Two or three syllables.
    for (uint64_t i = 0, count = 2 + random.below(2); i < count; ++i)
        text += syllables[random.below(sizeof syllables / sizeof syllables[0])];
    return text;
}

// Folders 1 to `max_depth` deep under a few top-level ones, as a game's data tree.
std::vector<std::string> make_folders(size_t count, size_t max_depth, Random& random)
{
    static const char* const roots[] = {"textures", "models", "sounds", "scripts", "maps", "ui", "fx", "locale"};
    std::vector<std::string> folders(std::begin(roots), std::end(roots));
    std::vector<size_t> depth(folders.size(), 1);
    // Starts from the eight roots at depth 1 and keeps adding a child under a random folder; a
    // draw that lands on a folder already at max_depth is retried. With count at most 8 only the
    // roots are returned. Sibling names can repeat.
    while (folders.size() < count) {
        size_t parent = random.below(folders.size());
        if (depth[parent] >= max_depth)
            continue;
        folders.push_back(folders[parent] + "/" + word(random));
        depth.push_back(depth[parent] + 1);
    }
    return folders;
}

std::vector<PlannedFile> plan(const std::string& profile, Random& random)
{
    size_t total = 0, file_count = 0, max_depth = 0, folder_count = 0;
    double min_size = 0, max_size = 0, skew = 1;
    if (profile == "large") {
        // Log-uniform 2-20 MiB: about 60 files in 500 MiB.
        total = 500u << 20, min_size = 2 << 20, max_size = 20 << 20, max_depth = 2, folder_count = 16;
    } else if (profile == "small") {
        // Skewed towards small files, 10 KiB on average: about 20,000 files in 200 MiB.
        total = 200u << 20, min_size = 1 << 10, max_size = 64 << 10, skew = 1.75, max_depth = 4,
        folder_count = 400;
    } else {
        throw std::runtime_error("unknown profile " + profile + " (large or small)");
    }
    std::vector<std::string> folders = make_folders(folder_count, max_depth, random);
    std::vector<PlannedFile> files;
    size_t planned = 0;
    while (planned < total) {
        // Raising u to a skew above 1 pulls sizes towards min_size: in the small profile u = 0.5
        // gives 0.5^1.75 ≈ 0.30, and 1 KiB × 64^0.30 ≈ 3.5 KiB; with skew 1 the size is
        // log-uniform.
        double u = std::pow(random.unit(), skew);
        size_t size = static_cast<size_t>(min_size * std::pow(max_size / min_size, u));
        // The last file is cut down so the sizes add up to total exactly.
        size = std::min(size, total - planned);
        ContentKind kind = pick_kind(random);
        char number[16];
        // The running number makes every path distinct even when folder and word repeat.
        std::snprintf(number, sizeof number, "_%05zu", ++file_count);
        files.push_back({folders[random.below(folders.size())] + "/" + word(random) + number +
                             extension_of(kind, random),
                         size, kind});
        planned += size;
    }
    // A packer walks the tree, so the files of one folder stand together.
    std::sort(files.begin(), files.end(), [](const PlannedFile& a, const PlannedFile& b) { return a.path < b.path; });
    return files;
}

std::string package_name(const std::string& path)
{
    std::string name = path;
    // Package entry names use backslashes; the manifest and zip keep forward slashes.
    std::replace(name.begin(), name.end(), '/', '\\');
    return name;
}

// Streams a package to disk one entry at a time, keeping only the entries without their blocks for
// the table: the constructor writes a header with table offset 0, add appends an entry's blocks,
// and finish appends the table and rewrites the header with the real offset. finish must come
// last, once.
class PackageFileWriter {
public:
    explicit PackageFileWriter(const std::string& path) : file_(std::fopen(path.c_str(), "wb")), path_(path)
    {
        if (file_ == nullptr)
            throw std::runtime_error("cannot create " + path);
        put(package_.header_bytes(0));  // the table offset is filled in at the end
    }
    ~PackageFileWriter()
    {
        if (file_ != nullptr)
            std::fclose(file_);
    }

    void add(const std::string& name, const std::vector<pkgwriter::Block>& blocks)
    {
        pkgwriter::Entry entry{name, {}};
        entry.block_count = static_cast<uint32_t>(blocks.size());
        // The entry's data starts where the file currently ends, before its blocks are put.
        entry.data_offset = offset();
        pkgwriter::Bytes placed;
        for (size_t i = 0; i < blocks.size(); ++i)
            pkgwriter::append_block(placed, blocks[i], static_cast<uint32_t>(i));
        put(placed);
        package_.entries.push_back(std::move(entry));
    }

    void finish()
    {
        uint32_t table_at = offset();
        put(package_.table_bytes({}));
        // Called only for its 4 GiB check, now that the table is written; the value is discarded.
        offset();
        std::fseek(file_, 0, SEEK_SET);
        put(package_.header_bytes(table_at));
        // file_ is cleared on both paths so the destructor does not close it a second time.
        if (std::fclose(file_) != 0) {
            file_ = nullptr;
            throw std::runtime_error("cannot write " + path_);
        }
        file_ = nullptr;
    }

private:
    // Offsets in a package are 32-bit.
    uint32_t offset() const
    {
        // written_ is 64-bit, so the check sees sizes past 4 GiB instead of a wrapped count.
        if (written_ > 0xFFFFFFFFull)
            throw std::runtime_error("package over 4 GiB: " + path_);
        return static_cast<uint32_t>(written_);
    }
    void put(const pkgwriter::Bytes& bytes)
    {
        if (std::fwrite(bytes.data(), 1, bytes.size(), file_) != bytes.size())
            throw std::runtime_error("cannot write " + path_);
        written_ += bytes.size();
    }

    FILE* file_;
    std::string path_;
    uint64_t written_ = 0;
    pkgwriter::Package package_;
};

int generate(const std::string& profile, uint64_t seed, const std::string& folder, unsigned copies)
{
    Random random(seed);
    std::vector<PlannedFile> files = plan(profile, random);
    // With copies above 1 the names carry the count, e.g. profile small with 3 copies writes
    // FOLDER/smallx3.pkg and .manifest, and no zip.
    std::string stem = copies > 1 ? folder + "/" + profile + "x" + std::to_string(copies) : folder + "/" + profile;
    PackageFileWriter package(stem + ".pkg");
    std::unique_ptr<ZipFileWriter> zip;
    if (copies <= 1)
        zip = std::make_unique<ZipFileWriter>(stem + ".zip");
    FILE* manifest = std::fopen((stem + ".manifest").c_str(), "w");
    if (manifest == nullptr)
        throw std::runtime_error("cannot create " + stem + ".manifest");

    size_t content_bytes = 0, stored_bytes = 0, zip_bytes = 0, stored_blocks = 0, blocks = 0;
    std::map<ContentKind, std::pair<size_t, size_t>> by_kind;  // content, package bytes
    for (const PlannedFile& planned : files) {
        // Each planned file is made and deflated once; all its copies share those blocks and CRC.
        // Content draws follow the plan's draws from the same generator, so one seed fixes both.
        std::vector<uint8_t> content = make_content(planned.kind, planned.size, random);
        SharedDeflate deflated = deflate_shared(content, kPackerLevel);
        // A copies of 0 is treated as 1.
        for (unsigned copy = 0; copy < std::max(copies, 1u); ++copy) {
            std::string path = copies > 1 ? "copy" + std::to_string(copy) + "/" + planned.path : planned.path;
            package.add(package_name(path), deflated.blocks);
            // One manifest line per copy: content size, CRC-32 as eight hex digits, forward-slash
            // path.
            std::fprintf(manifest, "%zu %08x %s\n", content.size(), deflated.crc, path.c_str());
        }
        if (zip)
            zip->add(planned.path, content.size(), deflated);
        // Statistics count one copy of each file, so the printed sizes and ratios do not change
        // with copies.
        size_t packed = 0;
        for (const pkgwriter::Block& block : deflated.blocks) {
            packed += block.data.size();
            // A block with is_compressed zero is a stored block.
            stored_blocks += block.is_compressed == 0;
        }
        blocks += deflated.blocks.size();
        content_bytes += content.size();
        stored_bytes += packed;
        zip_bytes += deflated.zip_data.size();
        by_kind[planned.kind].first += content.size();
        by_kind[planned.kind].second += packed;
    }
    package.finish();
    if (zip)
        zip->finish();
    std::fclose(manifest);

    std::printf("%s: %zu files x %u, %.1f MiB of content in %zu blocks (%zu stored), package data "
                "%.1f MiB (%.2fx), zip data %.1f MiB\n",
                stem.c_str(), files.size(), std::max(copies, 1u), static_cast<double>(content_bytes) / (1 << 20),
                blocks, stored_blocks, static_cast<double>(stored_bytes) / (1 << 20),
                static_cast<double>(content_bytes) / static_cast<double>(stored_bytes),
                static_cast<double>(zip_bytes) / (1 << 20));
    // Indexed by the enum's order: text, structured, incompressible.
    static const char* const kind_names[] = {"text", "structured", "incompressible"};
    // Only kinds that occurred are printed, in enum order, since std::map keeps its keys sorted.
    for (const auto& [kind, sizes] : by_kind)
        std::printf("  %-15s %6.1f MiB  %.2fx\n", kind_names[static_cast<int>(kind)],
                    static_cast<double>(sizes.first) / (1 << 20),
                    static_cast<double>(sizes.first) / static_cast<double>(sizes.second));
    return 0;
}

}  // namespace
}  // namespace bench

int main(int argc, char** argv)
{
    if (argc < 4 || argc > 5) {
        std::fprintf(stderr, "usage: %s large|small SEED FOLDER [COPIES]\n", argv[0]);
        return 2;
    }
    try {
        // A COPIES or SEED that is not a number makes stoul or stoull throw, which ends in exit
        // status 1.
        unsigned copies = argc == 5 ? static_cast<unsigned>(std::stoul(argv[4])) : 1;
        return bench::generate(argv[1], std::stoull(argv[2]), argv[3], copies);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "make_bench_packages: %s\n", error.what());
        return 1;
    }
}
