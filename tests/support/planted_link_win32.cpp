// Planted links on Windows. Under Wine a Unix symbolic link is what a user of the host would
// plant, and only the Unix side makes one (Wine's CreateSymbolicLinkW reports success and makes
// nothing); on Windows itself, CreateSymbolicLinkW.
#include <windows.h>

#include "planted_link.h"
#include "wine_unix_shell.h"

namespace testing_support {

bool plant_link(const std::filesystem::path& at, const std::string& target, LinkTo kind, std::string& why)
{
    if (under_wine())
        return run_unix_shell("ln -s -- " + shell_quoted(target) + " " + shell_quoted(unix_path(at)), why);
    std::wstring windows_target = std::filesystem::path(target).make_preferred().wstring();
    DWORD flags = SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE | (kind == LinkTo::folder ? SYMBOLIC_LINK_FLAG_DIRECTORY : 0);
    if (CreateSymbolicLinkW(at.wstring().c_str(), windows_target.c_str(), flags))
        return true;
    why = "CreateSymbolicLinkW failed with error " + std::to_string(GetLastError()) +
          " (links need developer mode or the right to create them)";
    return false;
}

void remove_planted(const std::filesystem::path& at)
{
    if (under_wine()) {
        std::string ignored;
        run_unix_shell("rm -f -- " + shell_quoted(unix_path(at)), ignored);
        return;
    }
    // A link to a folder goes as a folder, any other as a file; neither removes what it points to.
    if (!RemoveDirectoryW(at.wstring().c_str()))
        DeleteFileW(at.wstring().c_str());
}

}  // namespace testing_support
