// Fuzz target over the writer: each input describes a folder (names, sizes, contents), which is
// made in a scratch folder on a memory file system, packed by the writer and read back by the
// walk. Every file must come back unchanged, or have been reported as one whose name cannot be
// stored; the package must be the same with another number of threads.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <unistd.h>
#include <vector>

#include "format/package_source.h"
#include "fuzz_packages.h"
#include "write/package_packer.h"
#include "write/source_list.h"

namespace {

using namespace fuzzing;
using namespace vondrel;
namespace fs = std::filesystem;

constexpr size_t kMaxFiles = 48;
constexpr size_t kMaxFileSize = 5u << 19;  // 2.5 MiB: up to three blocks
constexpr size_t kSmallFileSize = 64u << 10;
// Name bytes outside this alphabet are mapped into it: folders, dots and spaces in every place
// a name may hold them, and nothing else that would only make the same cases again.
constexpr char kAlphabet[] = "abcXY019_-. /";

std::vector<uint8_t> pack(const SourceTable& sources, int level, unsigned workers)
{
    PackSettings settings;
    settings.level = level;
    settings.workers = workers;
    return packed(sources, settings);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    start_fuzz_session("pack-fuzz");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    int level = data[0] % 13;
    unsigned workers = 1 + data[1] % 4;
    fs::path tree = fuzz_session->scratch / "tree";
    fs::remove_all(tree);
    fs::create_directories(tree);

    // The folder: the files that could be made (a name may clash with an earlier one's folder).
    std::map<std::string, std::string> made;  // the name as the package stores it -> content
    size_t at = 2;
    for (size_t number = 0; number < kMaxFiles && at < size; ++number) {
        size_t length = 1 + data[at++] % 24;
        std::string name;
        for (; length > 0 && at < size; --length, ++at)
            name += std::strchr(kAlphabet, data[at]) && data[at] != 0 ? static_cast<char>(data[at])
                                                                       : kAlphabet[data[at] % (sizeof kAlphabet - 1)];
        if (at + 4 > size)
            break;
        // Most files small, so that many inputs run; a content byte with its top bit set asks
        // for one of up to three blocks.
        uint8_t pattern = data[at + 3];
        size_t file_size = (data[at] | data[at + 1] << 8 | data[at + 2] << 16) %
                           ((pattern & 0x80) != 0 ? kMaxFileSize + 1 : kSmallFileSize + 1);
        at += 4;
        std::error_code error;
        // Names that leave the tree are not the writer's concern: it lists the tree.
        fs::path relative = fs::path(name).lexically_normal();
        if (name.front() == '/' || relative.empty() || *relative.begin() == "..")
            continue;
        fs::path path = tree / name;
        fs::create_directories(path.parent_path(), error);
        if (error || name.back() == '/' || fs::exists(path, error))
            continue;
        std::ofstream file(path, std::ios::binary);
        if (!file)
            continue;
        std::string content = content_of(file_size, pattern, number);
        file.write(content.data(), static_cast<std::streamsize>(content.size()));
        file.close();
        // The name as stored: relative to the tree, levels joined by a backslash.
        std::string stored = fs::relative(path, tree).generic_string();
        for (char& c : stored)
            if (c == '/')
                c = '\\';
        made.emplace(stored, content);
    }

    GatherSettings gather;
    gather.output_folder = "fuzz";
    SourceTable sources;
    std::vector<SourceFault> faults;
    std::string why;
    require(gather_sources(tree.string(), gather, sources, faults, why), "the folder can be gathered:", why.c_str());
    // What was left out was left out for its name, and only for a name that cannot be stored.
    for (const SourceFault& fault : faults) {
        std::string stored = fs::relative(fault.where, tree).generic_string();
        for (char& c : stored)
            if (c == '/')
                c = '\\';
        require(made.count(stored) == 1, "a fault names a file that was made:", fault.where.c_str());
        require(stored_name_problem("fuzz", stored, stored) != nullptr, "only unstorable names are left out:",
                stored.c_str());
        made.erase(stored);
    }

    std::vector<uint8_t> package = pack(sources, level, workers);
    require(pack(sources, level, workers == 1 ? 3 : 1) == package, "the package is the same for any thread count");

    require(walked_files(package, *fuzz_session->buffers) == made, "every file comes back unchanged under its name");
    return 0;
}
