// Arguments on POSIX hosts: bytes as given, which the file system takes as they are.
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "host/host_arguments.h"

namespace vondrel {

char** host_arguments(int, char** argv)
{
    return argv;
}

void take_host_arguments_as_utf8() {}

bool names_ordinary_file(const char* path)
{
    struct stat status {};
    return stat(path, &status) == 0 && S_ISREG(status.st_mode);
}

namespace {

// The folder the program started in, kept before the first change of folder.
const std::string& starting_folder()
{
    static const std::string folder = [] {
        std::string path(4096, '\0');
        return getcwd(path.data(), path.size()) != nullptr ? std::string(path.c_str()) : std::string();
    }();
    return folder;
}

}  // namespace

bool return_to_starting_folder()
{
    const std::string& folder = starting_folder();
    return !folder.empty() && chdir(folder.c_str()) == 0;
}

char* enter_folder_of(char* path)
{
    starting_folder();
    char* last_separator = std::strrchr(path, '/');
    if (last_separator == nullptr)
        return path;
    // "/pack.pkg" lies in the root folder, which the empty folder part would not name.
    std::string folder(path, last_separator == path ? 1 : static_cast<size_t>(last_separator - path));
    return chdir(folder.c_str()) == 0 ? last_separator + 1 : nullptr;
}

}  // namespace vondrel
