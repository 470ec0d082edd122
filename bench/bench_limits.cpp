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

#include "inflate/inflater.h"
#include "format/little_endian.h"
#include "format/package_format.h"
#include "format/package_reader.h"
#include "warm_page_cache.h"

namespace {

using Clock = std::chrono::steady_clock;

struct BlockSpan {
    const uint8_t* data;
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

// Every file of the package and where its blocks lie in `bytes`.
std::vector<FileSpan> index_package(const std::vector<uint8_t>& bytes)
{
    auto need = [&](uint64_t at, uint64_t size) {
        if (at > bytes.size() || bytes.size() - at < size)
            throw std::runtime_error("the package is cut short");
        return bytes.data() + at;
    };
    const uint8_t* header_at = need(0, vondrel::kHeaderSize);
    vondrel::PkgHeader header = vondrel::decode_header(vondrel::HeaderBytes(header_at, vondrel::kHeaderSize));
    const uint8_t* table_at = need(header.table_offset, vondrel::kTableHeaderSize);
    uint32_t count =
        vondrel::decode_table_header(vondrel::TableHeaderBytes(table_at, vondrel::kTableHeaderSize)).file_count;

    std::vector<FileSpan> files;
    uint64_t entry_at = header.table_offset + vondrel::kTableHeaderSize;
    uint8_t record_room[vondrel::kRecordRoom];
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t length = vondrel::get_le32(need(entry_at, 4));
        const uint8_t* compressed = need(entry_at + 4, length);
        entry_at += 4 + uint64_t{length};
        size_t inflated = 0;
        vondrel::PkgEntryRecord record;
        if (vondrel::inflate_zlib(compressed, length, record_room, sizeof record_room, inflated) !=
                vondrel::InflateResult::ok ||
            vondrel::decode_entry_record(record_room, inflated, record) != vondrel::RecordFault::none)
            throw std::runtime_error("a damaged entry record");
        FileSpan file{record.name, {}};
        for (char& c : file.path)
            c = c == '\\' ? '/' : c;
        uint64_t block_at = record.data_offset;
        for (uint32_t b = 0; b < record.block_count; ++b) {
            vondrel::PkgBlockHeader block = vondrel::decode_block_header(
                vondrel::BlockHeaderBytes(need(block_at, vondrel::kBlockHeaderSize), vondrel::kBlockHeaderSize));
            const uint8_t* data = need(block_at + vondrel::kBlockHeaderSize, block.stored_length);
            file.blocks.push_back({data, block});
            block_at += vondrel::kBlockHeaderSize + block.stored_length;
        }
        files.push_back(std::move(file));
    }
    return files;
}

using InflateCall = bool (*)(const BlockSpan&, uint8_t*);

bool inflate_in_use(const BlockSpan& block, uint8_t* room)
{
    size_t inflated = 0;
    return vondrel::inflate_zlib(block.data, block.header.stored_length, room, block.header.raw_length,
                                 inflated) == vondrel::InflateResult::ok &&
           inflated == block.header.raw_length;
}

bool inflate_with_zlib(const BlockSpan& block, uint8_t* room)
{
    uLongf size = block.header.raw_length;
    return uncompress(room, &size, block.data, block.header.stored_length) == Z_OK &&
           size == block.header.raw_length;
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
            std::memcpy(source.data(), block.data, block.header.stored_length);
            BlockSpan copied{source.data(), block.header};
            Clock::time_point start = Clock::now();
            bool inflated = inflate(copied, room.data());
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
            std::memcpy(piece.data(), first.data, first.header.stored_length);
        else if (!inflate_in_use(first, piece.data()))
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
            std::vector<uint8_t> bytes = read_whole(argv[2]);
            double seconds = time_inflate(index_package(bytes), mode == "inflate" ? inflate_in_use : inflate_with_zlib);
            std::printf("seconds %.6f\n", seconds);
            return 0;
        }
        if (mode == "write" && argc == 4) {
            std::vector<uint8_t> bytes = read_whole(argv[2]);
            std::printf("seconds %.6f\n", time_write(index_package(bytes), argv[3]));
            return 0;
        }
        std::fprintf(stderr, "usage: %s inflate|inflate-zlib PKG | write PKG FOLDER\n", argv[0]);
        return 2;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "bench_limits: %s\n", error.what());
        return 1;
    }
}
