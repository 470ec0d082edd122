// GetFileVersionInfoSizeA, GetFileVersionInfoA and VerQueryValueA for the version probe.
#include "win32_version_info.h"

#include <windows.h>

#include "folder_path.h"

namespace vondset {
namespace {

// The version functions load the file the way a library is loaded, so a bare name would find
// a file of that name in the program's own folder before the working directory's; a full
// path makes them read the working directory's file.
std::string in_working_directory(const std::string& name)
{
    if (!is_bare_name<char>(name))
        return name;
    std::string folder(GetCurrentDirectoryA(0, nullptr), '\0');
    folder.resize(GetCurrentDirectoryA(static_cast<DWORD>(folder.size()), folder.data()));
    return join_folder_and_name<char>(folder, name);
}

}  // namespace

uint32_t Win32VersionInfoFunctions::GetFileVersionInfoSizeA(const std::string& name)
{
    DWORD unused_handle = 0;
    return ::GetFileVersionInfoSizeA(in_working_directory(name).c_str(), &unused_handle);
}

void Win32VersionInfoFunctions::GetFileVersionInfoA(const std::string& name, std::vector<uint8_t>& buffer)
{
    ::GetFileVersionInfoA(in_working_directory(name).c_str(), 0, static_cast<DWORD>(buffer.size()), buffer.data());
}

std::span<const uint8_t> Win32VersionInfoFunctions::VerQueryValueA(const std::vector<uint8_t>& buffer,
                                                                   const std::string& sub_block)
{
    void* value = nullptr;
    UINT length = 0;
    if (!::VerQueryValueA(buffer.data(), sub_block.c_str(), &value, &length) || value == nullptr)
        return {};
    // The value must lie inside the buffer it was found in.
    const uint8_t* begin = buffer.data();
    const uint8_t* at = static_cast<const uint8_t*>(value);
    if (at < begin || at > begin + buffer.size() || length > static_cast<size_t>(begin + buffer.size() - at))
        return {};
    return {at, length};
}

}  // namespace vondset
