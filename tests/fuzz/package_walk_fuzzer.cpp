// Fuzz target over the whole walk: a package held in memory is unpacked into a scratch folder
// on a memory file system, then the output is checked and cleared for the next input. Each input
// is unpacked twice, by the walk of one thread and by two workers, which must agree. The work
// buffers and the output tree are reserved once and reused, as the program does.
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <set>
#include <string>
#include <string_view>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <zlib.h>

#include "fuzz_checks.h"
#include "extract/package_walk.h"
#ifdef VONDREL_LIBFUZZER
#include "record_aware_mutator.h"
#endif

namespace {

using fuzzing::require;
using namespace vondrel;

// Output files stop growing here (the write fails, as on a full disk), so that a package whose
// blocks inflate a thousandfold cannot fill the machine's memory.
constexpr rlim_t kFileSizeLimit = 64u << 20;

// Prints nothing; keeps every level of the names the entries asked for (files and folders),
// because an entry may itself be named like a temporary file (".vondrel-…", also as a folder),
// and the fuzzer soon learns to do so.
class NameRecorder final : public UnpackObserver {
public:
    std::set<std::string> asked_names;

    void entry_started(const EntryReport& entry) override
    {
        std::string_view rest(entry.name->text);
        for (;;) {
            size_t separator = rest.find_first_of("\\/");
            asked_names.emplace(rest.substr(0, separator));
            if (separator == std::string_view::npos)
                break;
            rest.remove_prefix(separator + 1);
        }
    }
};

struct Session {
    std::unique_ptr<WorkBuffers> buffers = WorkBuffers::reserve();
    OutputTree output;
    NameRecorder observer;
    std::string scratch;       // holds nothing but the output folder between inputs
    std::string package_name;  // scratch + "/fuzz.pkg": the output folder is scratch + "/fuzz"
};

Session* session = nullptr;

// At exit the scratch folder holds only the empty output folder.
void remove_scratch()
{
    if (session == nullptr)
        return;
    rmdir((session->scratch + "/fuzz").c_str());
    rmdir(session->scratch.c_str());
}

// Whether `name` is one of the program's temporary files rather than a file or folder an entry named.
bool is_temporary(const char* name)
{
    return std::string_view(name).starts_with(".vondrel-") && session->observer.asked_names.count(name) == 0;
}

uint32_t crc_of(int folder, const char* name)
{
    int file = openat(folder, name, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    require(file >= 0, "output file can be read:", name);
    static uint8_t chunk[1 << 16];
    uLong crc = crc32(0, nullptr, 0);
    for (ssize_t got = 0; (got = read(file, chunk, sizeof chunk)) > 0;)
        crc = crc32(crc, chunk, static_cast<uInt>(got));
    close(file);
    return static_cast<uint32_t>(crc);
}

// Checks every name below the open folder `folder` and removes it: only folders and ordinary
// files may be there, never a link or a temporary file. Adds "path size crc" of each to `tree`.
void check_and_clear(int folder, const std::string& path, std::set<std::string>& tree)
{
    DIR* listing = fdopendir(dup(folder));
    require(listing != nullptr, "output folder can be listed");
    while (const dirent* item = readdir(listing)) {
        const char* name = item->d_name;
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0)
            continue;
        require(!is_temporary(name), "no temporary file is left behind:", name);
        struct stat status {};
        require(fstatat(folder, name, &status, AT_SYMLINK_NOFOLLOW) == 0, "output can be examined:", name);
        if (S_ISDIR(status.st_mode)) {
            int inner = openat(folder, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            require(inner >= 0, "output folder can be opened:", name);
            tree.insert(path + name + "/");
            check_and_clear(inner, path + name + "/", tree);
            close(inner);
            require(unlinkat(folder, name, AT_REMOVEDIR) == 0, "output folder can be removed:", name);
        } else {
            require(S_ISREG(status.st_mode), "only folders and ordinary files are written:", name);
            tree.insert(path + name + " " + std::to_string(status.st_size) + " " + std::to_string(crc_of(folder, name)));
            require(unlinkat(folder, name, 0) == 0, "output file can be removed:", name);
        }
    }
    closedir(listing);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    session = new Session;
    const char* base = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : (std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp");
    std::string pattern = std::string(base) + "/vondrel-fuzz-XXXXXX";
    require(mkdtemp(pattern.data()) != nullptr, "a scratch folder can be made in", base);
    session->scratch = pattern;
    session->package_name = pattern + "/fuzz.pkg";
    std::atexit(remove_scratch);

    struct rlimit limit {kFileSizeLimit, kFileSizeLimit};
    setrlimit(RLIMIT_FSIZE, &limit);
    std::signal(SIGXFSZ, SIG_IGN);
    return 0;
}

namespace {

struct WalkResult {
    UnpackSummary summary;
    std::set<std::string> tree;
};

WalkResult walk_with(const uint8_t* data, size_t size, unsigned workers)
{
    Session& s = *session;
    char base_name[256];
    std::memcpy(base_name, s.package_name.c_str(), s.package_name.size() + 1);
    MemoryPackage package(data, size);
    s.observer.asked_names.clear();
    UnpackSummary summary = unpack_package(base_name, package, *s.buffers, s.output, s.observer, workers);
    s.output.close();
    require(summary.files_done <= summary.file_count, "no more files written than declared");
    if (summary.outcome == UnpackOutcome::completed)
        require(summary.files_done == summary.file_count, "a completed walk wrote every entry");
    if (summary.outcome == UnpackOutcome::entries_failed)
        require(summary.files_done < summary.file_count, "a walk with refused entries says so");

    // The scratch folder holds the output folder and nothing else.
    int scratch = open(s.scratch.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    require(scratch >= 0, "scratch folder can be opened");
    DIR* listing = fdopendir(scratch);
    require(listing != nullptr, "scratch folder can be listed");
    while (const dirent* item = readdir(listing))
        require(std::strcmp(item->d_name, ".") == 0 || std::strcmp(item->d_name, "..") == 0 ||
                    std::strcmp(item->d_name, "fuzz") == 0,
                "nothing is written outside the output folder:", item->d_name);
    int output = openat(dirfd(listing), "fuzz", O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    require(output >= 0, "the output folder is a folder");
    WalkResult result{summary, {}};
    check_and_clear(output, "", result.tree);
    close(output);
    closedir(listing);
    return result;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    WalkResult one = walk_with(data, size, 1);
    WalkResult two = walk_with(data, size, 2);
    require(two.summary.outcome == one.summary.outcome && two.summary.files_done == one.summary.files_done &&
                two.summary.bytes_done == one.summary.bytes_done,
            "two workers come to the walk of one thread's summary");
    require(two.tree == one.tree, "two workers write the tree of the walk of one thread");
    return 0;
}

#ifdef VONDREL_LIBFUZZER
extern "C" size_t LLVMFuzzerMutate(uint8_t* data, size_t size, size_t max_size);

// Every other mutation reaches inside an entry record; the rest are libFuzzer's own.
extern "C" size_t LLVMFuzzerCustomMutator(uint8_t* data, size_t size, size_t max_size, unsigned int seed)
{
    if (seed % 2 == 0)
        if (size_t mutated = fuzzing::mutate_one_record(data, size, max_size, seed / 2))
            return mutated;
    return LLVMFuzzerMutate(data, size, max_size);
}
#endif
