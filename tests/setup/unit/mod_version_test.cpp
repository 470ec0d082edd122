// The version record made from crafted root blocks, and the probe's calls and its missing-information path.
#include <gtest/gtest.h>

#include "mod_version.h"
#include "project_version.h"
#include "setup_doubles.h"

namespace vondset_test {
namespace {

// Checks how a 52-byte fixed-information block becomes a version record, and how the probe asks
// the version functions for it. record_of lays out the FixedInfo fields little-endian, copies them
// into a block of kFixedFileInfoSize bytes and hands that block to record_from_fixed_info, so the
// record tests never touch the file functions. The probe tests use the logging doubles and check
// the call order: size, then contents into a buffer of that size, then the root block. A zero size
// or a short root block gives the no-information message and an empty record.
FileVersionRecord record_of(const FixedInfo& info)
{
    const std::vector<uint8_t> bytes = fixed_info_bytes(info);
    uint8_t block[kFixedFileInfoSize];
    std::copy(bytes.begin(), bytes.end(), block);
    return record_from_fixed_info(block);
}

TEST(FileVersionRecord, UnpackersOwnValuesGiveEveryField)
{
    // Apart from the version words, FixedInfo's defaults decide the rest: struc_version 0x00010000
    // reads 1.0, os 0x40004 reads NT-Win32 and type 1 reads App.
    FixedInfo info;
    info.file_ms = project_version::kHighWord;
    info.file_ls = project_version::kLowWord;
    info.product_ms = project_version::kHighWord;
    info.product_ls = project_version::kLowWord;
    FileVersionRecord expected;
    expected.StrucVersion = L"1.0";
    expected.FileVersion = project_version::kWideText;
    expected.ProductVersion = project_version::kWideText;
    expected.FileOS = L"NT-Win32";
    expected.FileType = L"App";
    expected.FileVerPart1 = expected.ProductVerPart1 = project_version::kParts[0];
    expected.FileVerPart2 = expected.ProductVerPart2 = project_version::kParts[1];
    expected.FileVerPart3 = expected.ProductVerPart3 = project_version::kParts[2];
    expected.FileVerPart4 = expected.ProductVerPart4 = project_version::kParts[3];
    EXPECT_EQ(record_of(info), expected);
}

// Each 32-bit word gives two parts, high half first. For example, file_ms 0x00010002 becomes 1
// then 2, and product_ls 0x00070009 becomes 7 then 9.
TEST(FileVersionRecord, EachNumberComesFromItsOwnHalfOfItsOwnField)
{
    FixedInfo info;
    info.signature = 0xFFFFFFFF;  // ignored, like the dates
    info.struc_version = 0x00020007;
    info.file_ms = 0x00010002;
    info.file_ls = 0x00030004;
    info.product_ms = 0x00050006;
    info.product_ls = 0x00070009;
    info.date_ms = 0x12345678;
    info.date_ls = 0x9ABCDEF0;
    const FileVersionRecord record = record_of(info);
    EXPECT_EQ(record.StrucVersion, L"2.7");
    EXPECT_EQ(record.FileVersion, L"1.2.3.4");
    EXPECT_EQ(record.ProductVersion, L"5.6.7.9");
    EXPECT_EQ(std::vector<int32_t>({record.FileVerPart1, record.FileVerPart2, record.FileVerPart3, record.FileVerPart4,
                                    record.ProductVerPart1, record.ProductVerPart2, record.ProductVerPart3,
                                    record.ProductVerPart4}),
              std::vector<int32_t>({1, 2, 3, 4, 5, 6, 7, 9}));
}

// Halves of 0xFFFF read 65535 rather than -1, and 0x8000FFFF gives 32768 then 65535. So each half
// is taken unsigned before it goes into an int32_t part.
TEST(FileVersionRecord, PartsOf65535StayUnsigned)
{
    FixedInfo info;
    info.struc_version = 0xFFFFFFFF;
    info.file_ms = 0xFFFFFFFF;
    info.file_ls = 0xFFFF0000;
    info.product_ms = 0x8000FFFF;
    info.product_ls = 0x0000FFFF;
    const FileVersionRecord record = record_of(info);
    EXPECT_EQ(record.StrucVersion, L"65535.65535");
    EXPECT_EQ(record.FileVersion, L"65535.65535.65535.0");
    EXPECT_EQ(record.ProductVersion, L"32768.65535.0.65535");
    EXPECT_EQ(record.FileVerPart1, 65535);
    EXPECT_EQ(record.FileVerPart3, 65535);
    EXPECT_EQ(record.ProductVerPart1, 32768);
    EXPECT_EQ(record.ProductVerPart4, 65535);
}

// The names follow bits 0x1 to 0x20 in ascending order, each with three trailing spaces. A zero
// mask still yields names, so the flags are read without the mask, and bits above 0x20 add
// nothing.
TEST(FileVersionRecord, FlagsAreNamedInBitOrderEachFollowedByThreeSpaces)
{
    const struct {
        uint32_t flags;
        uint32_t mask;
        std::wstring names;
    } cases[] = {
        {0x0, 0x3F, L""},
        {0x1 | 0x8, 0x3F, L"Debug   Private   "},
        {0x1 | 0x8, 0x0, L"Debug   Private   "},  // taken unmasked
        {0x3F, 0x3F, L"Debug   PreRel   Patched   Private   Info   Special   "},
        {0x2 | 0x4 | 0x10 | 0x20, 0x3F, L"PreRel   Patched   Info   Special   "},
        {0xFFFFFFC0, 0x3F, L""},  // bits without a name
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.flags);
        FixedInfo info;
        info.flags = c.flags;
        info.flags_mask = c.mask;
        EXPECT_EQ(record_of(info).FileFlags, c.names);
    }
}

// Of these cases only an os of 0 reads Unknown. A value matching none of the listed pairs, such as
// 0x40000 or 0x50004, reads as an empty string.
TEST(FileVersionRecord, OperatingSystemNames)
{
    const struct {
        uint32_t os;
        std::wstring name;
    } cases[] = {
        {0x10001, L"DOS-Win16"}, {0x10004, L"DOS-Win32"}, {0x20002, L"OS/2-16   PM-16"},
        {0x30003, L"OS/2-16   PM-32"}, {0x40004, L"NT-Win32"}, {0, L"Unknown"},
        {0x40000, L""}, {0x4, L""}, {0x50004, L""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.os);
        FixedInfo info;
        info.os = c.os;
        EXPECT_EQ(record_of(info).FileOS, c.name);
    }
}

// Subtype names appear only for drivers (type 3) and fonts (type 4). A driver with subtype 0 reads
// Unknown while a font with subtype 0 reads empty, and types 0, 6, 8 and 0x80000003 read Unknown.
TEST(FileVersionRecord, TypesAndTheirSubtypes)
{
    const struct {
        uint32_t type;
        uint32_t subtype;
        std::wstring type_name;
        std::wstring subtype_name;
    } cases[] = {
        {1, 0, L"App", L""},
        {1, 3, L"App", L""},  // a subtype counts for drivers and fonts only
        {2, 1, L"DLL", L""},
        {3, 0, L"Driver", L"Unknown"},
        {3, 1, L"Driver", L"Printer   drv"},
        {3, 2, L"Driver", L"Keyboard   drv"},
        {3, 3, L"Driver", L"Language   drv"},
        {3, 4, L"Driver", L"Display   drv"},
        {3, 5, L"Driver", L"Mouse   drv"},
        {3, 6, L"Driver", L"Network   drv"},
        {3, 7, L"Driver", L"System   drv"},
        {3, 8, L"Driver", L"Installable"},
        {3, 9, L"Driver", L"Sound   drv"},
        {3, 10, L"Driver", L"Comm   drv"},
        {3, 11, L"Driver", L""},
        {4, 0, L"Font", L""},
        {4, 1, L"Font", L"Raster   Font"},
        {4, 2, L"Font", L"Vector   Font"},
        {4, 3, L"Font", L"TrueType   Font"},
        {4, 4, L"Font", L""},
        {5, 1, L"VxD", L""},
        {7, 1, L"Lib", L""},
        {0, 1, L"Unknown", L""},
        {6, 1, L"Unknown", L""},
        {8, 1, L"Unknown", L""},
        {0x80000003, 1, L"Unknown", L""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.type) + "/" + std::to_string(c.subtype));
        FixedInfo info;
        info.type = c.type;
        info.subtype = c.subtype;
        const FileVersionRecord record = record_of(info);
        EXPECT_EQ(record.FileType, c.type_name);
        EXPECT_EQ(record.FileSubType, c.subtype_name);
    }
}

// Nothing in the fixture fills file, so its resource starts empty and the size call returns 0
// unless a test calls holds.
class VersionProbe : public ::testing::Test {
protected:
    CallLog log;
    RegistryDouble registry{log};
    PlatformDouble platform{log, registry};
    VersionFileDouble file{log};
};

TEST_F(VersionProbe, AsksForSizeThenContentsThenRootBlock)
{
    FixedInfo info;
    info.file_ms = 0x00020000;
    info.file_ls = 0x00010005;
    file.holds(info);

    const FileVersionRecord record = GetFileVersionRecord("Vondrel.exe", file, platform);

    // The contents call gets a buffer as large as the size call reported.
    EXPECT_EQ(log, CallLog({L"GetFileVersionInfoSizeA Vondrel.exe",
                            L"GetFileVersionInfoA Vondrel.exe into " + std::to_wstring(file.resource.size()) + L" bytes",
                            L"VerQueryValueA \\"}));
    EXPECT_EQ(record, record_of(info));
    // 0x00020000 and 0x00010005 read 2.0 then 1.5.
    EXPECT_EQ(record.FileVersion, L"2.0.1.5");
}

TEST_F(VersionProbe, FileWithoutVersionInformationShowsTheMessageAndGivesAnEmptyRecord)
{
    const FileVersionRecord record = GetFileVersionRecord("Vondrel.exe", file, platform);
    EXPECT_EQ(log, CallLog({L"GetFileVersionInfoSizeA Vondrel.exe", L"message_box 此文件没有版本信息!"}));
    EXPECT_EQ(record, FileVersionRecord{});
}

TEST_F(VersionProbe, RootBlockMissingOrCutShortCountsAsNoVersionInformation)
{
    // A root length of 0, or one byte short of the block, makes VerQueryValueA return a span
    // smaller than kFixedFileInfoSize. The probe treats that like a file without version
    // information.
    for (size_t root_length : {size_t{0}, kFixedFileInfoSize - 1}) {
        SCOPED_TRACE(root_length);
        // Cleared each round so the check sees exactly one message per probe.
        platform.message_boxes.clear();
        file.holds(FixedInfo{});
        file.root_length = root_length;
        EXPECT_EQ(GetFileVersionRecord("Vondrel.exe", file, platform), FileVersionRecord{});
        EXPECT_EQ(platform.message_boxes, std::vector<std::wstring>{L"此文件没有版本信息!"});
    }
}

}  // namespace
}  // namespace vondset_test
