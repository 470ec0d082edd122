// x and t with several workers against the same commands with one (-j 1, the walk of one
// thread): the same bytes on standard output and standard error, also when both go to one file,
// the same exit status and the same tree, for every package of the equivalence table.
#include "equivalence_packages.h"
#include "unpacker_fixture.h"

namespace testing_support {
namespace {

struct Outcome {
    ProgramRun separate;
    ProgramRun merged;
    std::vector<std::string> tree;
    std::vector<Bytes> contents;  // of the tree's files, in its order
};

Outcome run_in_fresh_folder(const Bytes& package, const std::string& command, unsigned workers)
{
    ScratchFolder folder;
    folder.write("pack01.pkg", package);
    std::vector<std::string> arguments{command, "pack01.pkg", "-j", std::to_string(workers)};
    Outcome outcome;
    outcome.separate = run_program(VONDREL_PROGRAM, "Vondrel", arguments, folder.path());
    outcome.tree = list_tree(folder.path());
    for (const std::string& item : outcome.tree)
        if (item.back() != '/')
            outcome.contents.push_back(read_file(folder / item));
    // Again over what the first run left, with both streams into one file.
    std::error_code ignored;
    fs::remove_all(folder / "pack01", ignored);
    outcome.merged = run_program(VONDREL_PROGRAM, "Vondrel", arguments, folder.path(), Streams::merged);
    return outcome;
}

class ParallelCommands
    : public ::testing::TestWithParam<std::tuple<EquivalencePackage, const char*, unsigned>> {};

TEST_P(ParallelCommands, PrintAndWriteExactlyWhatOneThreadDoes)
{
    const auto& [fixture, command, workers] = GetParam();
    Bytes package = fixture.make().build();
    Outcome one = run_in_fresh_folder(package, command, 1);
    Outcome many = run_in_fresh_folder(package, command, workers);

    EXPECT_EQ(many.separate.out, one.separate.out);
    EXPECT_EQ(many.separate.err, one.separate.err);
    EXPECT_EQ(many.separate.exit_status, one.separate.exit_status);
    EXPECT_EQ(many.merged.out, one.merged.out) << "the two streams interleave differently";
    EXPECT_EQ(many.merged.exit_status, one.merged.exit_status);
    EXPECT_EQ(many.tree, one.tree);
    EXPECT_TRUE(many.contents == one.contents) << "a file's bytes differ";
}

std::string case_name(const ::testing::TestParamInfo<ParallelCommands::ParamType>& test)
{
    return std::get<0>(test.param).label + "_" + std::get<1>(test.param) + "_" +
           std::to_string(std::get<2>(test.param)) + "Workers";
}

// Only the packages where entries fail, for t.
std::vector<EquivalencePackage> damaged_packages()
{
    std::vector<EquivalencePackage> damaged;
    for (const EquivalencePackage& package : equivalence_packages())
        if (package.label == "damaged_start_middle_end" || package.label == "table_breaks_off")
            damaged.push_back(package);
    return damaged;
}

// x at 8 workers (the library's tests take 2 as well); t, which shares the pipeline with x but
// writes nothing, at 2 on the damaged packages. Each program run under Wine costs a second or so.
INSTANTIATE_TEST_SUITE_P(Extract, ParallelCommands,
                         ::testing::Combine(::testing::ValuesIn(equivalence_packages()), ::testing::Values("x"),
                                            ::testing::Values(8u)),
                         case_name);
INSTANTIATE_TEST_SUITE_P(Test, ParallelCommands,
                         ::testing::Combine(::testing::ValuesIn(damaged_packages()), ::testing::Values("t"),
                                            ::testing::Values(2u)),
                         case_name);

}  // namespace
}  // namespace testing_support
