// GetFileVersionInfoSizeA, GetFileVersionInfoA and VerQueryValueA for the version probe.
#include "win32_version_info.h"

#include <windows.h>

#include <optional>

#include "folder_path.h"

namespace vondset {
namespace {

// `text` in the system code page, or nothing when the code page cannot express all of it.
std::optional<std::string> in_code_page(const std::wstring& text)
{
    const UINT code_page = GetACP();
    // UTF-8 expresses everything and takes neither the flag nor the question.
    const DWORD flags = code_page == CP_UTF8 ? 0 : WC_NO_BEST_FIT_CHARS;
    BOOL used_default = FALSE;
    BOOL* ask = code_page == CP_UTF8 ? nullptr : &used_default;
    const int size = static_cast<int>(text.size());
    const int needed = WideCharToMultiByte(code_page, flags, text.data(), size, nullptr, 0, nullptr, ask);
    if (needed <= 0 || used_default)
        return std::nullopt;
    std::string converted(static_cast<size_t>(needed), '\0');
    WideCharToMultiByte(code_page, flags, text.data(), size, converted.data(), needed, nullptr, nullptr);
    return converted;
}

std::wstring current_directory()
{
    std::wstring folder(GetCurrentDirectoryW(0, nullptr), L'\0');
    folder.resize(GetCurrentDirectoryW(static_cast<DWORD>(folder.size()), folder.data()));
    return folder;
}

// The folder's short (8.3) path; empty when the file system keeps none.
std::wstring short_path(const std::wstring& folder)
{
    std::wstring shortened(GetShortPathNameW(folder.c_str(), nullptr, 0), L'\0');
    if (shortened.empty())
        return shortened;
    shortened.resize(GetShortPathNameW(folder.c_str(), shortened.data(), static_cast<DWORD>(shortened.size())));
    return shortened;
}

// The working directory as the version functions' 8-bit text. A folder whose name the code page
// cannot express (Chinese on a Western system) would reach them with question marks in its path,
// and the file would seem to have no version information: its short path, made of characters
// the code page has, names it instead. Without one the code page's stand-ins are all there is.
std::string working_directory_in_code_page()
{
    const std::wstring folder = current_directory();
    if (std::optional<std::string> text = in_code_page(folder))
        return *text;
    if (const std::wstring shortened = short_path(folder); !shortened.empty())
        if (std::optional<std::string> text = in_code_page(shortened))
            return *text;
    std::string lossy(GetCurrentDirectoryA(0, nullptr), '\0');
    lossy.resize(GetCurrentDirectoryA(static_cast<DWORD>(lossy.size()), lossy.data()));
    return lossy;
}

// The version functions load the file the way a library is loaded, so a bare name would find
// a file of that name in the program's own folder before the working directory's; a full
// path makes them read the working directory's file.
std::string in_working_directory(const std::string& name)
{
    if (!is_bare_name<char>(name))
        return name;
    return join_folder_and_name<char>(working_directory_in_code_page(), name);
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
