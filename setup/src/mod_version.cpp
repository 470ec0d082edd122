// Turns the version resource's root block into a FileVersionRecord.
#include "mod_version.h"

#include <cstring>
#include <initializer_list>
#include <string_view>
#include <vector>

#include "vondset_texts.h"

namespace vondset {
namespace {

// Offsets of the root block's fields.
constexpr size_t kStrucVersionAt = 4;  // after dwSignature, which is not used
// Each most-significant field holds the first two numbers of its version, and the
// least-significant field after it holds the last two.
constexpr size_t kFileVersionMsAt = 8;
constexpr size_t kFileVersionLsAt = 12;
constexpr size_t kProductVersionMsAt = 16;
constexpr size_t kProductVersionLsAt = 20;
constexpr size_t kFileFlagsAt = 28;  // after dwFileFlagsMask: the flags are taken unmasked
constexpr size_t kFileOsAt = 32;
constexpr size_t kFileTypeAt = 36;
constexpr size_t kFileSubtypeAt = 40;  // dwFileDateMS and dwFileDateLS follow, not used

// One row of a lookup table: a numeric field value and the text shown for it.
struct NamedValue {
    uint32_t value;
    std::wstring_view text;
};

// Each flag's text ends in three spaces, so that the set flags read as a spaced list.
constexpr NamedValue kFlagTexts[] = {
    {0x1, L"Debug   "}, {0x2, L"PreRel   "}, {0x4, L"Patched   "},
    {0x8, L"Private   "}, {0x10, L"Info   "}, {0x20, L"Special   "},
};

// An OS value outside this table gives an empty text, because `text_for` is called without a
// fallback; only a 0 gives "Unknown".
constexpr NamedValue kOsTexts[] = {
    {0x10001, L"DOS-Win16"},       {0x10004, L"DOS-Win32"}, {0x20002, L"OS/2-16   PM-16"},
    {0x30003, L"OS/2-16   PM-32"}, {0x40004, L"NT-Win32"},  {0, L"Unknown"},
};

constexpr uint32_t kDriverType = 3;
constexpr uint32_t kFontType = 4;

constexpr NamedValue kTypeTexts[] = {
    {1, L"App"}, {2, L"DLL"}, {kDriverType, L"Driver"}, {kFontType, L"Font"}, {5, L"VxD"}, {7, L"Lib"},
};

// Only driver subtype 0 reads "Unknown"; a font subtype 0 matches no row and gives empty text.
constexpr NamedValue kDriverSubtypeTexts[] = {
    {0, L"Unknown"},        {1, L"Printer   drv"},  {2, L"Keyboard   drv"}, {3, L"Language   drv"},
    {4, L"Display   drv"},  {5, L"Mouse   drv"},    {6, L"Network   drv"},  {7, L"System   drv"},
    {8, L"Installable"},    {9, L"Sound   drv"},    {10, L"Comm   drv"},
};

constexpr NamedValue kFontSubtypeTexts[] = {
    {1, L"Raster   Font"}, {2, L"Vector   Font"}, {3, L"TrueType   Font"},
};

// The text named for `value` in `table`, or `otherwise`.
template <size_t N>
std::wstring_view text_for(const NamedValue (&table)[N], uint32_t value, std::wstring_view otherwise = {})
{
    // A linear scan where the first matching row wins, so a value listed twice would show its
    // earlier text.
    for (const NamedValue& row : table) {
        if (row.value == value)
            return row.text;
    }
    return otherwise;
}

// Reads field `at` of the block; every offset above lies inside its 52 bytes.
uint32_t field(const uint8_t (&block)[kFixedFileInfoSize], size_t at)
{
    // Checked at compile time: the last field read, at offset 40, ends at byte 44, inside the
    // 52-byte block.
    static_assert(kFileSubtypeAt + 4 <= kFixedFileInfoSize);
    // Assembles the four bytes little-endian, whatever the host's byte order. For example, bytes
    // 05 00 04 00 give 0x00040005.
    return static_cast<uint32_t>(block[at]) | (static_cast<uint32_t>(block[at + 1]) << 8) |
           (static_cast<uint32_t>(block[at + 2]) << 16) | (static_cast<uint32_t>(block[at + 3]) << 24);
}

// Both halves are at most 16 bits, so each part lies in 0..65535 and is never negative as an
// int32_t.
int32_t high_part(uint32_t value) { return static_cast<int32_t>(value >> 16); }
int32_t low_part(uint32_t value) { return static_cast<int32_t>(value & 0xFFFF); }

// The four numbers of a version kept in a most and a least significant field.
struct VersionParts {
    int32_t first, second, third, fourth;
};

// For example, most 0x00020003 and least 0x00040005 give the parts 2, 3, 4 and 5.
VersionParts version_at(const uint8_t (&block)[kFixedFileInfoSize], size_t most_at, size_t least_at)
{
    const uint32_t most = field(block, most_at);
    const uint32_t least = field(block, least_at);
    return {high_part(most), low_part(most), high_part(least), low_part(least)};
}

// Joins the parts with dots and no leading or trailing dot. For example, {1, 0} gives "1.0", and
// an empty list gives an empty string.
std::wstring dotted(std::initializer_list<int32_t> parts)
{
    std::wstring text;
    for (int32_t part : parts) {
        if (!text.empty())
            text += L'.';
        text += std::to_wstring(part);
    }
    return text;
}

std::wstring dotted(const VersionParts& parts)
{
    return dotted({parts.first, parts.second, parts.third, parts.fourth});
}

// Appends the text of each set bit in table order. For example, 0x3 gives "Debug   PreRel   ",
// with the trailing spaces kept. Bits above 0x20 are ignored, and 0 gives empty text.
std::wstring flag_names(uint32_t flags)
{
    std::wstring names;
    for (const NamedValue& flag : kFlagTexts) {
        if (flags & flag.value)
            names += flag.text;
    }
    return names;
}

// Subtypes are read only for drivers and fonts; every other type gets an empty subtype text.
std::wstring_view subtype_name(uint32_t type, uint32_t subtype)
{
    if (type == kDriverType)
        return text_for(kDriverSubtypeTexts, subtype);
    if (type == kFontType)
        return text_for(kFontSubtypeTexts, subtype);
    return {};
}

}  // namespace

FileVersionRecord record_from_fixed_info(const uint8_t (&block)[kFixedFileInfoSize])
{
    FileVersionRecord record;
    const uint32_t struc_version = field(block, kStrucVersionAt);
    // The structure version shows as two numbers. For example, 0x00010000 reads "1.0".
    record.StrucVersion = dotted({high_part(struc_version), low_part(struc_version)});

    const VersionParts file = version_at(block, kFileVersionMsAt, kFileVersionLsAt);
    record.FileVersion = dotted(file);
    record.FileVerPart1 = file.first;
    record.FileVerPart2 = file.second;
    record.FileVerPart3 = file.third;
    record.FileVerPart4 = file.fourth;

    const VersionParts product = version_at(block, kProductVersionMsAt, kProductVersionLsAt);
    record.ProductVersion = dotted(product);
    record.ProductVerPart1 = product.first;
    record.ProductVerPart2 = product.second;
    record.ProductVerPart3 = product.third;
    record.ProductVerPart4 = product.fourth;

    record.FileFlags = flag_names(field(block, kFileFlagsAt));
    record.FileOS = text_for(kOsTexts, field(block, kFileOsAt));
    const uint32_t type = field(block, kFileTypeAt);
    // Unlike the OS, an unlisted type, including 0, falls back to "Unknown".
    record.FileType = text_for(kTypeTexts, type, L"Unknown");
    record.FileSubType = subtype_name(type, field(block, kFileSubtypeAt));
    return record;
}

FileVersionRecord GetFileVersionRecord(const std::string& fileName, VersionInfoFunctions& functions,
                                       PlatformServices& platform)
{
    const uint32_t size = functions.GetFileVersionInfoSizeA(fileName);
    // A size of 0 means the file has no version resource, so nothing further is queried.
    if (size < 1) {
        platform.message_box(kNoVersionInformation);
        return {};
    }
    // The buffer is sized exactly to the reported size, which `GetFileVersionInfoA` expects.
    std::vector<uint8_t> buffer(size);
    functions.GetFileVersionInfoA(fileName, buffer);
    const std::span<const uint8_t> root = functions.VerQueryValueA(buffer, "\\");
    // A resource without a whole root block holds no version information we can show either.
    if (root.size() < kFixedFileInfoSize) {
        platform.message_box(kNoVersionInformation);
        return {};
    }
    uint8_t block[kFixedFileInfoSize];
    // The root block is copied out because the span points into `buffer`, which is freed when this
    // function returns.
    std::memcpy(block, root.data(), kFixedFileInfoSize);
    return record_from_fixed_info(block);
}

}  // namespace vondset
