// What the writer's fuzz targets share: a package written into memory, a packer that must read
// every file, the walk's view of a package as names and contents, and file contents of three
// kinds.
#pragma once

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "extract/entry_sink.h"
#include "extract/package_walk.h"
#include "fuzz_checks.h"
#include "host/package_output.h"
#include "memory_output.h"
#include "write/package_packer.h"

#include <unistd.h>

namespace fuzzing {

using testing_support::MemoryOutput;

class QuietPacking final : public vondrel::PackObserver {
public:
    void entry_started(uint32_t, uint32_t, std::string_view) override {}
    void entry_skipped(uint32_t, uint32_t, const std::string&, const std::string& what) override
    {
        require(false, "every file made can be read:", what.c_str());
    }
    void package_failed(const std::string& what) override { require(false, "the package is written:", what.c_str()); }
};

// The walk's view of the package: each entry's content under its stored name.
class CapturingSink final : public vondrel::EntrySink {
public:
    std::map<std::string, std::string> files;

    vondrel::OutputStatus begin(size_t, const vondrel::EntryPath& path) override
    {
        name_.clear();
        for (size_t i = 0; i < path.level_count; ++i) {
            if (i != 0)
                name_ += '\\';
            name_ += path.levels[i];
        }
        content_.clear();
        return vondrel::OutputStatus::success();
    }
    vondrel::OutputStatus write(size_t, const uint8_t* data, size_t size) override
    {
        content_.append(reinterpret_cast<const char*>(data), size);
        return vondrel::OutputStatus::success();
    }
    vondrel::OutputStatus finish(size_t) override
    {
        require(files.emplace(name_, content_).second, "each name comes back once:", name_.c_str());
        return vondrel::OutputStatus::success();
    }
    void abandon(size_t) override { require(false, "no entry of a new package fails:", name_.c_str()); }

private:
    std::string name_;
    std::string content_;
};

class Silent final : public vondrel::UnpackObserver {
public:
    void entry_failed(const vondrel::EntryReport&, const char* what) override
    {
        require(false, "no entry fails:", what);
    }
    void package_failed(const char* what) override { require(false, "the package can be walked:", what); }
    void version_refused(uint32_t) override { require(false, "the version is one that is read"); }
};

// The package the writer makes of `sources`, which it must make whole.
inline std::vector<uint8_t> packed(const vondrel::SourceTable& sources, const vondrel::PackSettings& settings)
{
    MemoryOutput output;
    QuietPacking observer;
    require(pack_package(sources, settings, output, observer).written, "the package is complete");
    return output.bytes;
}

// Every entry of `package` by name, read by the walk, which must find nothing wrong.
inline std::map<std::string, std::string> walked_files(const std::vector<uint8_t>& package,
                                                       vondrel::WorkBuffers& buffers)
{
    vondrel::MemoryPackage source(package.data(), package.size());
    vondrel::WalkSettings settings;
    settings.output_folder = "fuzz";
    CapturingSink sink;
    Silent observer;
    vondrel::UnpackSummary summary = vondrel::walk_package(source, buffers, settings, sink, observer);
    require(summary.outcome == vondrel::UnpackOutcome::completed, "the walk completes");
    return sink.files;
}

// What a writer's fuzz target keeps from input to input: a folder to make files in, on a memory
// file system where there is one, removed when the fuzzer ends; and the walk's buffers.
struct FuzzSession {
    std::filesystem::path scratch;
    std::unique_ptr<vondrel::WorkBuffers> buffers = vondrel::WorkBuffers::reserve();
};

inline FuzzSession* fuzz_session = nullptr;

inline void remove_fuzz_scratch()
{
    if (fuzz_session != nullptr) {
        std::error_code ignored;
        std::filesystem::remove_all(fuzz_session->scratch, ignored);
    }
}

// Starts the session, its folder named after `target`.
inline FuzzSession& start_fuzz_session(const std::string& target)
{
    fuzz_session = new FuzzSession;
    const char* temporary = std::getenv("TMPDIR") != nullptr ? std::getenv("TMPDIR") : "/tmp";
    const char* base = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : temporary;
    std::string pattern = std::string(base) + "/vondrel-" + target + "-XXXXXX";
    require(mkdtemp(pattern.data()) != nullptr, "a scratch folder can be made in", base);
    fuzz_session->scratch = pattern;
    std::atexit(remove_fuzz_scratch);
    return *fuzz_session;
}

// Content of `size` bytes: zeros, noise or text by `pattern`, varied by `number`.
inline std::string content_of(size_t size, uint8_t pattern, size_t number)
{
    std::string content(size, '\0');
    uint32_t state = pattern * 2654435761u + static_cast<uint32_t>(number);
    for (size_t at = 0; at < size; ++at) {
        switch (pattern % 3) {
        case 0:
            break;  // zeros
        case 1:
            state = state * 1664525u + 1013904223u;
            content[at] = static_cast<char>(state >> 24);
            break;
        default:
            content[at] = "the quick brown fox jumps over the lazy dog\n"[(at + number) % 44];
        }
    }
    return content;
}

}  // namespace fuzzing
