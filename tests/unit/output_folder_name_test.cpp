// The output folder a package argument names: its base name (the look-up of -d, the folder of -d
// and x), and the folders that would not be one of the working folder's own.
#include <gtest/gtest.h>

#include <string>

#include "extract/package_walk.h"
#include "host/host_names.h"

namespace vondrel {
namespace {

struct FolderCase {
    const char* argument;
    const char* base_name;
    const char* folder;  // nullptr when refused
};

// The folder named from `argument`, or "(refused)".
std::string folder_of(const std::string& argument, std::string& base_name)
{
    std::string work = argument;
    char* base = package_base_name(work.data());
    base_name = base;
    const char* why = nullptr;
    const char* folder = output_folder_name(base, why);
    if (folder == nullptr) {
        EXPECT_NE(why, nullptr) << argument;
        return "(refused)";
    }
    return folder;
}

void expect_folders(const std::vector<FolderCase>& cases)
{
    for (const FolderCase& c : cases) {
        std::string base_name;
        std::string folder = folder_of(c.argument, base_name);
        EXPECT_EQ(base_name, c.base_name) << c.argument;
        EXPECT_EQ(folder, c.folder != nullptr ? c.folder : "(refused)") << c.argument;
    }
}

TEST(OutputFolderName, IsTheBaseNameWithoutItsExtensionOnEveryHost)
{
    expect_folders({
        {"pack01.pkg", "pack01.pkg", "pack01"},
        {"data.old.pkg", "data.old.pkg", "data.old"},
        {"C:\\games\\pack01.pkg", "pack01.pkg", "pack01"},
        {"..\\up.pkg", "up.pkg", "up"},
        {"../up.pkg", "up.pkg", "up"},
        {"Z:/games/up.pkg", "up.pkg", "up"},
        {"../.pkg", ".pkg", nullptr},
        {"..\\..pkg", "..pkg", nullptr},
        {"...pkg", "...pkg", nullptr},
        {"games/", "", nullptr},
        {"pack01", "pack01", nullptr},
    });
}

#ifdef _WIN32
// Windows reads "/" as a separator, "C:" as a drive and drops a name's trailing dots and spaces.
TEST(OutputFolderName, NeverLeadsOutOfTheWorkingFolderOnWindows)
{
    expect_folders({
        {"C:up.pkg", "up.pkg", "up"},
        {"c:..pkg", "..pkg", nullptr},
        {"C:", "", nullptr},
        {".. .pkg", ".. .pkg", nullptr},
        {"...  .pkg", "...  .pkg", nullptr},
        {". .pkg", ". .pkg", nullptr},
        {"games\\ ..pkg", " ..pkg", nullptr},
        {"up..pkg", "up..pkg", "up."},
    });
}
#else
// Elsewhere a colon is a character like another, and so are trailing dots and spaces.
TEST(OutputFolderName, KeepsColonsAndTrailingSpacesOnPosix)
{
    expect_folders({
        {"C:up.pkg", "C:up.pkg", "C:up"},
        {".. .pkg", ".. .pkg", ".. "},
    });
}
#endif

}  // namespace
}  // namespace vondrel
