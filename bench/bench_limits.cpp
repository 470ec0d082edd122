// The two limits the unpacker is measured against, each timed inside this program:
//   bench_limits inflate PKG         inflate every compressed block in memory with the
//                                    unpacker's inflater (whichever backend the build uses)
//   bench_limits inflate-zlib PKG    the same with zlib's uncompress, for comparison
//   bench_limits write PKG FOLDER    write files of the same names and sizes, block by block,
//                                    under FOLDER
// The package is read into memory first; the last line printed is "seconds S". The write limit
// warms the page cache as the benchmark does before every run (warm_page_cache.h).
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>
#include <zlib.h>

#include "extract/inflate_for_reading.h"
#include "inflate/inflater.h"
#include "format/package_format.h"
#include "format/package_pull_reader.h"
#include "format/read_ahead_window.h"
#include "format/package_source.h"
#include "warm_page_cache.h"

namespace {

using Clock = std::chrono::steady_clock;

struct BlockSpan {
    std::vector<uint8_t> stored;  // the block's data as the package holds it
    vondrel::PkgBlockHeader header;
};

struct FileSpan {
    std::string path;  // forward slashes
    std::vector<BlockSpan> blocks;
};

std::vector<uint8_t> read_whole(const char* path)
{
    FILE* file = std::fopen(path, "rb");
    if (file == nullptr)
        throw std::runtime_error(std::string("cannot open ") + path);
    std::vector<uint8_t> bytes;
    uint8_t chunk[1 << 16];
    size_t got = 0;
    while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0)
        bytes.insert(bytes.end(), chunk, chunk + got);
    std::fclose(file);
    return bytes;
}

// Every file of the package and its blocks, read through the unpacker's pull reader with the
// checks of t; a damaged package ends the benchmark.
std::vector<FileSpan> index_package(const std::vector<uint8_t>& bytes)
{
    vondrel::MemoryPackage source(bytes.data(), bytes.size());
    std::vector<uint8_t> buffer(vondrel::kWorkBufferSize), content(vondrel::kWorkBufferSize);
    vondrel::PackagePullReader reader(source, buffer.data(), content.data(), vondrel::inflate_for_reading);
    if (!reader.open())
        throw std::runtime_error(reader.fault_text());
    std::vector<FileSpan> files;
    vondrel::PulledEntry entry;
    while (reader.next_entry(entry)) {
        FileSpan file{std::string(entry.fields.name, entry.fields.name_length), {}};
        for (char& c : file.path)
            c = c == '\\' ? '/' : c;
        vondrel::PulledBlock block;
        while (reader.next_block(block))
            file.blocks.push_back({{block.stored, block.stored + block.header.stored_length}, block.header});
        files.push_back(std::move(file));
    }
    if (reader.faulted())
        throw std::runtime_error(reader.fault_text());
    return files;
}

using InflateCall = bool (*)(const uint8_t* stored, const vondrel::PkgBlockHeader& header, uint8_t* room);

bool inflate_in_use(const uint8_t* stored, const vondrel::PkgBlockHeader& header, uint8_t* room)
{
    size_t inflated = 0;
    return vondrel::inflate_stream(stored, header.stored_length, room, header.raw_length, inflated) ==
               vondrel::InflateResult::ok &&
           inflated == header.raw_length;
}

bool inflate_with_zlib(const uint8_t* stored, const vondrel::PkgBlockHeader& header, uint8_t* room)
{
    uLongf size = header.raw_length;
    return uncompress(room, &size, stored, header.stored_length) == Z_OK && size == header.raw_length;
}

// Only the inflate calls are timed; each block is first copied to a buffer of its own, as the
// unpacker reads it, so that the source is not spread over the whole package in memory.
double time_inflate(const std::vector<FileSpan>& files, InflateCall inflate)
{
    std::vector<uint8_t> source(vondrel::kWorkBufferSize), room(vondrel::kWorkBufferSize);
    Clock::duration spent{};
    for (const FileSpan& file : files)
        for (const BlockSpan& block : file.blocks) {
            if (block.header.is_compressed == 0)
                continue;
            std::memcpy(source.data(), block.stored.data(), block.header.stored_length);
            Clock::time_point start = Clock::now();
            bool inflated = inflate(source.data(), block.header, room.data());
            spent += Clock::now() - start;
            if (!inflated)
                throw std::runtime_error("a block of " + file.path + " does not inflate");
        }
    return std::chrono::duration<double>(spent).count();
}

// Creates the folders of `path` below the working directory, each once.
void make_parents(const std::string& path, std::string& last_folder)
{
    size_t cut = path.rfind('/');
    if (cut == std::string::npos || path.compare(0, cut, last_folder) == 0)
        return;
    for (size_t at = path.find('/'); at != std::string::npos && at <= cut; at = path.find('/', at + 1))
        if (mkdir(path.substr(0, at).c_str(), 0777) != 0 && errno != EEXIST)
            throw std::runtime_error("cannot create a folder for " + path);
    last_folder = path.substr(0, cut);
}

// Writes every file's bytes in pieces of a block at most, from one block-sized buffer, as an
// unpacker with a block buffer writes: what the bytes are does not change what writing them
// costs, and holding the whole output in memory would (in a virtual machine, reading back
// hundreds of MiB that were written a while ago is slow).
double time_write(const std::vector<FileSpan>& files, const char* folder)
{
    std::vector<uint8_t> piece(vondrel::kWorkBufferSize);
    size_t total = 0;
    for (const FileSpan& file : files)
        for (const BlockSpan& block : file.blocks)
            total += block.header.raw_length;
    if (!files.empty() && !files.front().blocks.empty()) {
        const BlockSpan& first = files.front().blocks.front();
        if (first.header.is_compressed == 0)
            std::memcpy(piece.data(), first.stored.data(), first.header.stored_length);
        else if (!inflate_in_use(first.stored.data(), first.header, piece.data()))
            throw std::runtime_error("a block of " + files.front().path + " does not inflate");
    }
    bench::warm_page_cache(".", total + total / 4 + (64u << 20));

    Clock::time_point start = Clock::now();
    if (mkdir(folder, 0777) != 0 || chdir(folder) != 0)
        throw std::runtime_error(std::string("cannot create a fresh ") + folder);
    std::string last_folder;
    for (const FileSpan& file : files) {
        make_parents(file.path, last_folder);
        int descriptor = open(file.path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (descriptor < 0)
            throw std::runtime_error("cannot create " + file.path);
        for (const BlockSpan& block : file.blocks)
            if (write(descriptor, piece.data(), block.header.raw_length) !=
                static_cast<ssize_t>(block.header.raw_length))
                throw std::runtime_error("cannot write " + file.path);
        if (close(descriptor) != 0)
            throw std::runtime_error("cannot write " + file.path);
    }
    return std::chrono::duration<double>(Clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv)
{
    try {
        std::string mode = argc >= 3 ? argv[1] : "";
        if ((mode == "inflate" || mode == "inflate-zlib") && argc == 3) {
            double seconds =
                time_inflate(index_package(read_whole(argv[2])), mode == "inflate" ? inflate_in_use : inflate_with_zlib);
            std::printf("seconds %.6f\n", seconds);
            return 0;
        }
        if (mode == "write" && argc == 4) {
            std::printf("seconds %.6f\n", time_write(index_package(read_whole(argv[2])), argv[3]));
            return 0;
        }
        std::fprintf(stderr, "usage: %s inflate|inflate-zlib PKG | write PKG FOLDER\n", argv[0]);
        return 2;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "bench_limits: %s\n", error.what());
        return 1;
    }
}
