// Names in code page 936, where the second byte of a character may be 0x5C, the backslash.
#include <windows.h>

#include <gtest/gtest.h>

#include "package_writer.h"
#include "run_program.h"
#include "scratch_folder.h"

namespace testing_support {
namespace {

using pkgwriter::Block;
using pkgwriter::bytes_of;
using pkgwriter::Entry;
using pkgwriter::Package;

// U+4E57 is 0x81 0x5C and U+8AA0 is 0xD5 0x5C in code page 936.
const std::string kCharacterWithBackslashTrail = "\x81\x5C";
const std::string kOtherCharacterWithBackslashTrail = "\xD5\x5C";

TEST(CodePage936, TrailBytesAreNotSeparators)
{
    ASSERT_EQ(GetACP(), 936u) << "these tests need the zh_CN locale";
    ScratchFolder folder;
    Package package;
    package.entries.push_back(
        Entry{"A" + kCharacterWithBackslashTrail + "b.dat", {Block::compressed(bytes_of("one"))}});
    package.entries.push_back(
        Entry{kOtherCharacterWithBackslashTrail + "\\x.dat", {Block::compressed(bytes_of("two"))}});
    pkgwriter::Bytes built = package.build();
    folder.write("pkg.tmp", built);
    // The package's own name has the same trail byte: its base name must stay whole.
    fs::rename(folder / "pkg.tmp", folder.path() / L"\u4E57.pkg");

    ProgramRun result = run_program(VONDREL_PROGRAM, "Vondrel", {"-d", kCharacterWithBackslashTrail + ".pkg"},
                                    folder.path());
    EXPECT_EQ(result.out, "Unpacking file 1/2: A" + kCharacterWithBackslashTrail + "b.dat\nUnpacking file 2/2: " +
                              kOtherCharacterWithBackslashTrail + "\\x.dat\nUnpack completed.\n");
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.exit_status, 0);
    fs::path output = folder.path() / L"\u4E57";
    EXPECT_EQ(read_file(output / L"A\u4E57b.dat"), bytes_of("one"));
    EXPECT_EQ(read_file(output / L"\u8AA0" / L"x.dat"), bytes_of("two"));
    size_t entries = 0;
    for ([[maybe_unused]] const auto& item : fs::directory_iterator(output))
        ++entries;
    EXPECT_EQ(entries, 2u) << "no folder was cut at a trail byte";
}

}  // namespace
}  // namespace testing_support
