// The walk with several workers against the walk with one, on the same packages: the same
// reports in the same order, the same summary, and the same files with the same bytes.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "equivalence_packages.h"
#include "scratch_folder.h"
#include "walk_transcript.h"
#include "extract/package_walk.h"

namespace testing_support {
namespace {

using namespace vondrel;
using pkgwriter::Bytes;

// Holds everything the comparison checks after one walk: the transcript's lines, the outcome, the
// count of files done, the listing of the unpacked tree, and the bytes of each file in that
// listing.
struct WalkResult {
    std::vector<std::string> lines;
    UnpackOutcome outcome;
    uint32_t files_done;
    std::vector<std::string> tree;
    std::vector<Bytes> contents;  // of the tree's files, in its order
};

// Moves the working directory into a fresh scratch folder so the output lands under folder/pack01,
// named after the base name pack01.pkg. The output is closed before the directory is restored and
// the files are read back through the folder's own path.
WalkResult walk_with(const pkgwriter::Package& package, unsigned workers)
{
    ScratchFolder folder;
    fs::path before = fs::current_path();
    fs::current_path(folder.path());
    Bytes bytes = package.build();
    MemoryPackage source(bytes.data(), bytes.size());
    std::unique_ptr<WorkBuffers> buffers = WorkBuffers::reserve();
    OutputTree output;
    WalkTranscript transcript;
    char base_name[] = "pack01.pkg";
    UnpackSummary summary = unpack_package(base_name, source, *buffers, output, transcript, workers);
    output.close();
    fs::current_path(before);

    WalkResult result{transcript.lines, summary.outcome, summary.files_done, list_tree(folder / "pack01"), {}};
    // Items ending in '/' are folders and have no bytes, so contents line up with the tree's files
    // alone, in the tree's order.
    for (const std::string& item : result.tree)
        if (item.back() != '/')
            result.contents.push_back(read_file(folder / "pack01" / item));
    return result;
}

class ParallelWalk : public ::testing::TestWithParam<std::tuple<EquivalencePackage, unsigned>> {};

// Each fixture is walked twice, once by one worker and once by 2 or 8 workers, and every part of
// the result must match: lines, outcome, count, tree and bytes.
TEST_P(ParallelWalk, ReportsAndWritesExactlyWhatOneWorkerDoes)
{
    const auto& [fixture, workers] = GetParam();
    pkgwriter::Package package = fixture.make();
    WalkResult one = walk_with(package, 1);
    WalkResult many = walk_with(package, workers);
    EXPECT_EQ(many.lines, one.lines);
    EXPECT_EQ(many.outcome, one.outcome);
    EXPECT_EQ(many.files_done, one.files_done);
    EXPECT_EQ(many.tree, one.tree);
    EXPECT_TRUE(many.contents == one.contents) << "a file's bytes differ";
}

// Names each case from the fixture's label and the worker count, for example a label followed by
// _8Workers.
INSTANTIATE_TEST_SUITE_P(Packages, ParallelWalk,
                         ::testing::Combine(::testing::ValuesIn(equivalence_packages()), ::testing::Values(2u, 8u)),
                         [](const auto& test) {
                             return std::get<0>(test.param).label + "_" + std::to_string(std::get<1>(test.param)) +
                                    "Workers";
                         });

}  // namespace
}  // namespace testing_support
