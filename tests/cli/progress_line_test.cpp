// The progress line of x and t never reaches a file: with standard error in a file, every command
// prints exactly what it printed before there was a line, on a package long enough to get one.
#include <string>
#include <vector>

#include "test_text.h"
#include "unpacker_fixture.h"

namespace testing_support {
namespace {

constexpr int kLongPackageFiles = 1500;

// More files than the line waits for, and one entry whose record is damaged, for an error line.
Package long_package()
{
    Package package;
    for (int number = 1; number <= kLongPackageFiles; ++number)
        package.entries.push_back(text_entry(numbered("f", number) + ".txt", numbered("file ", number)));
    package.entries[9].compressed_record = bytes_of("not zlib");
    return package;
}

std::string per_file_lines(const std::string& verb)
{
    std::string lines;
    for (int number = 1; number <= kLongPackageFiles; ++number)
        if (number != 10)
            lines += verb + " " + std::to_string(number) + "/1500: f" + std::to_string(number) + ".txt\n";
    return lines;
}

const std::string kDamagedLine =
    "Vondrel: long.pkg: entry 10/1500: the entry record is damaged compressed data\n";

struct FileCase {
    const char* label;
    std::vector<std::string> arguments;
    std::string out;
    std::string err;
};

void PrintTo(const FileCase& c, std::ostream* out) { *out << c.label; }

class ProgressLineInAFile : public UnpackerTest, public ::testing::WithParamInterface<FileCase> {};

TEST_P(ProgressLineInAFile, LeavesEveryStreamAsItWas)
{
    const FileCase& c = GetParam();
    folder.write("long.pkg", long_package().build());
    for (Streams streams : {Streams::separate, Streams::merged}) {
        ProgramRun result = run_program(VONDREL_PROGRAM, "Vondrel", c.arguments, folder.path(), streams);
        EXPECT_EQ(result.exit_status, 1);
        if (streams == Streams::separate) {
            EXPECT_EQ(result.out, c.out);
            EXPECT_EQ(result.err, c.err);
        } else {
            // The error line comes out where the entry failed, after the lines before it.
            EXPECT_EQ(result.out.find('\r'), std::string::npos) << "a progress line reached the file";
            EXPECT_EQ(result.out.size(), c.out.size() + c.err.size());
        }
    }
}

const std::string kTested = per_file_lines("Testing");
const std::string kExtracted = per_file_lines("Extracting");

INSTANTIATE_TEST_SUITE_P(
    Commands, ProgressLineInAFile,
    ::testing::Values(
        FileCase{"t", {"t", "long.pkg"}, kTested, kDamagedLine + "Vondrel: long.pkg: test failed: 1499 of 1499 selected files passed\n"},
        FileCase{"t_quiet", {"t", "long.pkg", "-q"}, "",
                 kDamagedLine + "Vondrel: long.pkg: test failed: 1499 of 1499 selected files passed\n"},
        FileCase{"t_one_thread", {"t", "long.pkg", "-j", "1"}, kTested,
                 kDamagedLine + "Vondrel: long.pkg: test failed: 1499 of 1499 selected files passed\n"},
        FileCase{"x", {"x", "long.pkg", "-o", "out"}, kExtracted,
                 kDamagedLine + "Vondrel: long.pkg: extraction incomplete: 1499 of 1499 selected files extracted\n"},
        FileCase{"x_quiet_four_threads", {"x", "long.pkg", "-o", "out", "-q", "-j", "4"}, "",
                 kDamagedLine + "Vondrel: long.pkg: extraction incomplete: 1499 of 1499 selected files extracted\n"}),
    [](const ::testing::TestParamInfo<FileCase>& test) { return std::string(test.param.label); });

}  // namespace
}  // namespace testing_support
