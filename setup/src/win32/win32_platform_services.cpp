// Message boxes, the end of the program, the program's folder and the unpacker's presence on Win32.
#include "win32_platform_services.h"

#include "vondset_texts.h"
#include "win32_registry_service.h"

namespace vondset {

void Win32PlatformServices::message_box(std::wstring_view text)
{
    const std::wstring owned_text(text);
    const std::wstring title(kApplicationTitle);
    MessageBoxW(owner_, owned_text.c_str(), title.c_str(), MB_OK);
}

void Win32PlatformServices::end_program()
{
    ExitProcess(0);
}

std::wstring Win32PlatformServices::own_folder()
{
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length < path.size()) {
            path.resize(length);
            break;
        }
        path.resize(path.size() * 2);  // the name was cut short
    }
    const size_t last_separator = path.rfind(L'\\');
    if (last_separator == std::wstring::npos)
        return path;
    // A drive root keeps its backslash: "C:" alone would mean the drive's current folder.
    const bool is_drive_root = last_separator == 2 && path[1] == L':';
    path.resize(is_drive_root ? last_separator + 1 : last_separator);
    return path;
}

bool Win32PlatformServices::file_exists(std::wstring_view bare_name)
{
    const std::wstring name(bare_name);
    const DWORD attributes = GetFileAttributesW(name.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return false;
    return (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM)) == 0;
}

std::unique_ptr<RegistryService> Win32PlatformServices::create_registry_service()
{
    return std::make_unique<Win32RegistryService>();
}

}  // namespace vondset
