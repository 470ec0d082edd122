// Names in the system code page: code page 936, where the second byte of a character may be 0x5C
// (the backslash) or 0x7C (the bar), and code page 1252, which has the superscript digits that
// Windows reads as port numbers. Each suite runs under the locale that gives its code page.
#include <windows.h>

#include <algorithm>
#include <fstream>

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
// U+4E85 is 0x81 0x7C in code page 936.
const std::string kCharacterWithBarTrail = "\x81\x7C";

const std::string kDeviceName = "unsafe name: the name is a reserved device name on Windows";
const std::string kForbiddenCharacter =
    "unsafe name: the name holds a character that Windows does not allow in names (< > \" | ? * or a control "
    "character)";

// `text` in the system code page; fails the test when the code page cannot express it.
std::string in_code_page(const std::wstring& text)
{
    BOOL used_default = FALSE;
    int size = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, text.data(), static_cast<int>(text.size()), nullptr,
                                   0, nullptr, &used_default);
    std::string bytes(static_cast<size_t>(size), '\0');
    WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, text.data(), static_cast<int>(text.size()), bytes.data(), size,
                        nullptr, &used_default);
    EXPECT_FALSE(used_default) << "the code page cannot express a test name";
    return bytes;
}

// Every file and folder below `root` as wide relative paths with '/', folders ending in '/'.
std::vector<std::wstring> wide_tree(const fs::path& root)
{
    std::vector<std::wstring> found;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        std::wstring relative = fs::relative(it->path(), root).generic_wstring();
        found.push_back(it->is_directory() ? relative + L"/" : relative);
    }
    std::sort(found.begin(), found.end());
    return found;
}

std::vector<std::wstring> sorted(std::vector<std::wstring> names)
{
    std::sort(names.begin(), names.end());
    return names;
}

struct NameCase {
    std::wstring name;  // as the entry names it, turned into the code page
    std::string problem;  // empty when the entry is written
};

// Unpacks one package holding every case in order and checks each refusal line, then returns
// what the output folder holds.
std::vector<std::wstring> unpack_cases(const std::vector<NameCase>& cases)
{
    ScratchFolder folder;
    Package package;
    std::string expected_err;
    const std::string count = std::to_string(cases.size());
    size_t written = 0;
    for (size_t i = 0; i < cases.size(); ++i) {
        std::string name = in_code_page(cases[i].name);
        package.entries.push_back(Entry{name, {Block::compressed(bytes_of("content"))}});
        if (cases[i].problem.empty())
            ++written;
        else
            expected_err += "Vondrel: pack01.pkg: entry " + std::to_string(i + 1) + "/" + count + " \"" + name +
                            "\": " + cases[i].problem + "\n";
    }
    if (written != cases.size())
        expected_err += "Vondrel: pack01.pkg: unpack incomplete: " + std::to_string(written) + " of " + count +
                        " files extracted\n";
    folder.write("pack01.pkg", package.build());
    ProgramRun result = run_program(VONDREL_PROGRAM, "Vondrel", {"-d", "pack01.pkg"}, folder.path());
    EXPECT_EQ(result.err, expected_err);
    EXPECT_EQ(result.exit_status, written == cases.size() ? 0 : 1);
    return wide_tree(folder / "pack01");
}

// `text` as the program shows a name from its command line: in the system code page when that can
// express it, otherwise in UTF-8.
std::string shown(const std::wstring& text)
{
    for (UINT code_page : {static_cast<UINT>(CP_ACP), static_cast<UINT>(CP_UTF8)}) {
        BOOL lost = FALSE;
        BOOL* ask = code_page == CP_UTF8 ? nullptr : &lost;
        DWORD flags = code_page == CP_UTF8 ? 0 : WC_NO_BEST_FIT_CHARS;
        int size = WideCharToMultiByte(code_page, flags, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                       nullptr, ask);
        std::string bytes(static_cast<size_t>(size), '\0');
        WideCharToMultiByte(code_page, flags, text.data(), static_cast<int>(text.size()), bytes.data(), size, nullptr,
                            nullptr);
        if (!lost)
            return bytes;
    }
    return {};
}

// Packages named in scripts that code page 1252 or 936 lacks reach the program through the wide
// command line: they open, their output folder has their name, and their messages name them.
TEST(AnyCodePage, PackagesNamedInAnyScriptAreUnpacked)
{
    const UINT code_page = GetACP();
    ASSERT_TRUE(code_page == 1252 || code_page == 936) << "these tests run in code pages 1252 and 936";
    Package package;
    package.entries.push_back(Entry{"a.txt", {Block::compressed(bytes_of("kept"))}});
    package.entries.push_back(Entry{"..\\x.txt", {Block::compressed(bytes_of("escaped"))}});
    for (const std::wstring name : {L"\u6D4B\u8BD5\u5305", L"\u043F\u0430\u043A\u0435\u0442", L"\U0001F4E6 box"}) {
        const std::wstring package_name = name + L".pkg";
        SCOPED_TRACE(shown(package_name));
        ScratchFolder folder;
        folder.write("pkg.tmp", package.build());
        fs::rename(folder / "pkg.tmp", folder.path() / package_name);

        auto run = [](const std::vector<std::wstring>& arguments, const fs::path& working_directory) {
            return run_program_wide(VONDREL_PROGRAM, "Vondrel", arguments, working_directory);
        };
        ProgramRun result = run({L"-d", package_name}, folder.path());
        EXPECT_EQ(result.out, "Unpacking file 1/2: a.txt\nUnpacking file 2/2: ..\\x.txt\n");
        EXPECT_EQ(result.err, "Vondrel: " + shown(package_name) +
                                  ": entry 2/2 \"..\\x.txt\": unsafe name: the name climbs out of the output folder\n"
                                  "Vondrel: " +
                                  shown(package_name) + ": unpack incomplete: 1 of 2 files extracted\n");
        EXPECT_EQ(result.exit_status, 1);
        EXPECT_EQ(wide_tree(folder.path()), sorted({name + L"/", name + L"/a.txt", package_name}));

        // The x command, with an output folder named in the same script.
        result = run({L"x", package_name, L"-o", name + L" out"}, folder.path());
        EXPECT_NE(result.exit_status, 0) << "the climbing entry is refused";
        EXPECT_EQ(wide_tree(folder.path() / (name + L" out")), std::vector<std::wstring>{L"a.txt"});
        fs::remove_all(folder.path() / (name + L" out"));

        // Patterns from a list file named in the same script.
        fs::path list_file = folder.path() / (name + L".txt");
        std::ofstream(list_file, std::ios::binary) << "a.txt\r\n";
        result = run({L"x", package_name, L"-o", L"listed", L"@" + list_file.filename().wstring()}, folder.path());
        EXPECT_EQ(result.exit_status, 0) << result.err;
        EXPECT_EQ(wide_tree(folder / "listed"), std::vector<std::wstring>{L"a.txt"});
        fs::remove_all(folder / "listed");
        fs::remove(list_file);

        // Dropped on the program: its only argument is its full path.
        fs::remove_all(folder.path() / name);
        fs::create_directory(folder / "elsewhere");
        result = run({(folder.path() / package_name).wstring()}, folder / "elsewhere");
        EXPECT_EQ(result.exit_status, 1);
        EXPECT_EQ(wide_tree(folder.path()), sorted({L"elsewhere/", name + L"/", name + L"/a.txt", package_name}));
    }
}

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

TEST(CodePage936, NamesAreCheckedAsCharactersNotBytes)
{
    ASSERT_EQ(GetACP(), 936u) << "these tests need the zh_CN locale";
    ASSERT_EQ(in_code_page(L"\u4E85"), kCharacterWithBarTrail);
    std::vector<std::wstring> tree = unpack_cases({
        {L"\u4E85.txt", ""},  // its trail byte is 0x7C, not a '|'
        {L"CON.\u6D4B\u8BD5", kDeviceName},
        {L"\u5305\\com1.\u5305", kDeviceName},
        {L"\u5305\\\u6D4B<\u8BD5>.txt", kForbiddenCharacter},
        {L"\u6D4B\u8BD5\u5305\\a.txt", ""},
    });
    EXPECT_EQ(tree, (std::vector<std::wstring>{L"\u4E85.txt", L"\u6D4B\u8BD5\u5305/", L"\u6D4B\u8BD5\u5305/a.txt"}))
        << "a refused name leaves no folder behind";
}

TEST(CodePage1252, SuperscriptPortNumbersAreDevices)
{
    ASSERT_EQ(GetACP(), 1252u) << "these tests need a Western locale";
    ASSERT_EQ(in_code_page(L"\u00B9\u00B2\u00B3"), "\xB9\xB2\xB3");
    std::vector<std::wstring> tree = unpack_cases({
        {L"COM\u00B9", kDeviceName},
        {L"com\u00B2.txt", kDeviceName},
        {L"maps\\COM\u00B3\\a.txt", kDeviceName},
        {L"LPT\u00B9 .dat", kDeviceName},
        {L"maps\\lpt\u00B2", kDeviceName},
        {L"LPT\u00B3\\town\\a.txt", kDeviceName},
        // Only the three superscripts count, and only as the fourth character.
        {L"COM\u00BC.txt", ""},
        {L"LPT\u00B9\u00B9.txt", ""},
        {L"caf\u00E9\\COM\u00B9x.txt", ""},
    });
    EXPECT_EQ(tree, (std::vector<std::wstring>{L"COM\u00BC.txt", L"LPT\u00B9\u00B9.txt", L"caf\u00E9/",
                                               L"caf\u00E9/COM\u00B9x.txt"}))
        << "a refused name leaves no folder behind";
}

// ---- a: names read through the wide API and stored in a code page ----

const std::wstring kTownName = L"\u5730\u56fe/\u57ce\u9547.txt";  // maps/town in Chinese

// A folder "tree" holding one file under a Chinese name, made through the wide API.
void write_chinese_tree(const ScratchFolder& folder)
{
    fs::path file = folder.path() / L"tree" / kTownName;
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << "town";
}

ProgramRun run_in(const ScratchFolder& folder, const std::vector<std::string>& arguments)
{
    return run_program(VONDREL_PROGRAM, "Vondrel", arguments, folder.path());
}

TEST(AnyCodePage, PackWithCodePage936GivesTheNamesBackWithIt)
{
    ScratchFolder folder;
    write_chinese_tree(folder);
    ProgramRun packed = run_in(folder, {"a", "gbk.pkg", "tree", "-q", "--codepage", "936"});
    ASSERT_EQ(packed.exit_status, 0) << packed.err;
    ProgramRun back = run_in(folder, {"x", "gbk.pkg", "--codepage", "936", "-o", "back", "-q"});
    ASSERT_EQ(back.exit_status, 0) << back.err;
    EXPECT_EQ(wide_tree(folder / "back"), wide_tree(folder / "tree"));
}

TEST(CodePage936, PackWithoutCodePageStoresTheSystemCodePage)
{
    ScratchFolder folder;
    write_chinese_tree(folder);
    ProgramRun packed = run_in(folder, {"a", "sys.pkg", "tree", "-q"});
    ASSERT_EQ(packed.exit_status, 0) << packed.err;
    // Read back as -d reads names: in the system code page, and also as GBK.
    ProgramRun back = run_in(folder, {"-d", "sys.pkg"});
    ASSERT_EQ(back.exit_status, 0) << back.out;
    EXPECT_EQ(wide_tree(folder / "sys"), wide_tree(folder / "tree"));
    ProgramRun gbk = run_in(folder, {"x", "sys.pkg", "--codepage", "GBK", "-o", "gbk", "-q"});
    ASSERT_EQ(gbk.exit_status, 0) << gbk.err;
    EXPECT_EQ(wide_tree(folder / "gbk"), wide_tree(folder / "tree"));
}

TEST(CodePage1252, PackLeavesOutNamesTheSystemCodePageLacks)
{
    ScratchFolder folder;
    write_chinese_tree(folder);
    std::ofstream(folder.path() / L"tree" / L"plain.txt", std::ios::binary) << "plain";
    ProgramRun packed = run_in(folder, {"a", "sys.pkg", "tree", "-q"});
    EXPECT_EQ(packed.exit_status, 1);
    EXPECT_NE(packed.err.find("the name cannot be written in code page 1252; left out"), std::string::npos)
        << packed.err;
    ProgramRun back = run_in(folder, {"-d", "sys.pkg"});
    ASSERT_EQ(back.exit_status, 0) << back.out;
    EXPECT_EQ(wide_tree(folder / "sys"), std::vector<std::wstring>{L"plain.txt"});
}

}  // namespace
}  // namespace testing_support
