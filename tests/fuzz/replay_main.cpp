// Runs a fuzz target once over each file named, or each file in each folder named, for builds
// without libFuzzer: the seed corpus and every input that ever broke a target stay tested.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <vector>

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv);
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

namespace fs = std::filesystem;

// Files of `place` in name order; names starting with a dot (such as .gitkeep) are not inputs.
std::vector<fs::path> inputs_at(const fs::path& place)
{
    if (!fs::is_directory(place))
        return {place};
    std::vector<fs::path> found;
    for (const fs::directory_entry& item : fs::directory_iterator(place))
        if (item.is_regular_file() && item.path().filename().string().front() != '.')
            found.push_back(item.path());
    std::sort(found.begin(), found.end());
    return found;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s FILE_OR_FOLDER...\n", argv[0]);
        return 2;
    }
    LLVMFuzzerInitialize(&argc, &argv);
    size_t replayed = 0;
    for (int i = 1; i < argc; ++i) {
        for (const fs::path& input : inputs_at(argv[i])) {
            std::ifstream in(input, std::ios::binary);
            if (!in) {
                std::fprintf(stderr, "cannot read %s\n", input.c_str());
                return 1;
            }
            std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
            // A heap block of exactly the input's size, so that a read past its end is caught.
            std::unique_ptr<uint8_t[]> exact(new uint8_t[bytes.size()]);
            std::copy(bytes.begin(), bytes.end(), exact.get());
            LLVMFuzzerTestOneInput(exact.get(), bytes.size());
            ++replayed;
        }
    }
    std::printf("replayed %zu inputs\n", replayed);
    // Replaying nothing means the seeds were not made: that is a failure, not a pass.
    return replayed > 0 ? 0 : 1;
}
