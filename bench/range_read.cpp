// The cost a mount's read from the middle of a file must stay near: one range of the package's
// largest entry read through the library with an empty block cache, that is, its covering blocks
// read and inflated and nothing else. Prints the entry (as the mount shows it), the range, the
// blocks it covers and the median time of RUNS reads, each with a cache of its own.
// usage: range_read PKG SIZE RUNS
//
// With --pread, the other side of the comparison: one read of SIZE bytes at OFFSET of FILE (a file
// of a fresh mount), timed from the call to its return; the file is opened before, so the lookup
// of its name is not in the time. Prints the microseconds.
// usage: range_read --pread FILE OFFSET SIZE
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "vondrel/block_cache.h"
#include "vondrel/package.h"

namespace {

int time_one_read(const char* path, uint64_t offset, size_t size)
{
    const int file = open(path, O_RDONLY | O_CLOEXEC);
    if (file < 0) {
        std::perror(path);
        return 1;
    }
    std::vector<uint8_t> into(size);
    auto start = std::chrono::steady_clock::now();
    const ssize_t got = pread(file, into.data(), size, static_cast<off_t>(offset));
    auto end = std::chrono::steady_clock::now();
    close(file);
    if (got != static_cast<ssize_t>(size)) {
        std::fprintf(stderr, "%s: read %zd of %zu bytes\n", path, got, size);
        return 1;
    }
    std::printf("%.0f\n", std::chrono::duration<double, std::micro>(end - start).count());
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc == 5 && std::string(argv[1]) == "--pread")
        return time_one_read(argv[2], std::strtoull(argv[3], nullptr, 10), std::strtoul(argv[4], nullptr, 10));
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s PKG SIZE RUNS | --pread FILE OFFSET SIZE\n", argv[0]);
        return 2;
    }
    std::unique_ptr<vondrel::api::Package> package;
    vondrel::api::Error error = vondrel::api::Package::open(argv[1], {}, package);
    if (!error.ok()) {
        std::fprintf(stderr, "%s: %s\n", argv[1], error.message().c_str());
        return 2;
    }
    const size_t size = std::strtoul(argv[2], nullptr, 10);
    const int runs = std::max(1, std::atoi(argv[3]));
    const vondrel::api::Entry* largest = nullptr;
    for (const vondrel::api::Entry& entry : package->entries())
        if (largest == nullptr || entry.size > largest->size)
            largest = &entry;
    if (largest == nullptr || largest->size < size) {
        std::fprintf(stderr, "%s: no entry of %zu bytes\n", argv[1], size);
        return 2;
    }
    // The middle, on a 4 KiB boundary as the kernel asks for pages.
    const uint64_t offset = (largest->size / 2) & ~uint64_t{4095};
    std::vector<uint8_t> into(size);
    std::vector<double> micros;
    uint64_t kept = 0;
    for (int run = 0; run < runs; ++run) {
        vondrel::api::BlockCache cache(64u << 20);
        size_t got = 0;
        auto start = std::chrono::steady_clock::now();
        error = package->read_range(largest->number, offset, into.data(), size, got, cache);
        auto end = std::chrono::steady_clock::now();
        if (!error.ok() || got != size) {
            std::fprintf(stderr, "%s: %s\n", argv[1], error.message().c_str());
            return 1;
        }
        kept = cache.kept_bytes();
        micros.push_back(std::chrono::duration<double, std::micro>(end - start).count());
    }
    std::sort(micros.begin(), micros.end());
    std::string name = largest->name;
    std::replace(name.begin(), name.end(), '\\', '/');
    std::printf("%s %llu %zu %llu %.0f\n", name.c_str(), static_cast<unsigned long long>(offset), size,
                static_cast<unsigned long long>(kept), micros[micros.size() / 2]);
    return 0;
}
