// Message boxes, the end of the program, the program's folder, the unpacker's presence and the
// elevated copy of the program on Win32.
#include "win32_platform_services.h"

#include <shellapi.h>

#include "elevated_operation.h"
#include "vondset_texts.h"
#include "win32_registry_service.h"

namespace vondset {
namespace {

// The full path of the running program's file.
std::wstring own_program_path()
{
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length < path.size()) {
            path.resize(length);
            return path;
        }
        path.resize(path.size() * 2);  // the name was cut short
    }
}

}  // namespace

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
    std::wstring path = own_program_path();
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

bool Win32PlatformServices::is_elevated()
{
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token))
        return true;  // unknown: act as specified, a failed write being reported as always
    TOKEN_ELEVATION elevation{};
    DWORD size = 0;
    const bool known = GetTokenInformation(token, TokenElevation, &elevation, sizeof elevation, &size) != 0;
    CloseHandle(token);
    return !known || elevation.TokenIsElevated != 0;
}

bool Win32PlatformServices::run_elevated(Operation operation)
{
    const std::wstring program = own_program_path();
    const std::wstring parameters = elevated_parameters({operation, reinterpret_cast<uintptr_t>(owner_)});
    SHELLEXECUTEINFOW execute{};
    execute.cbSize = sizeof execute;
    // The declined prompt is answered by the window's own message box, not by the shell's.
    execute.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_FLAG_NO_UI;
    execute.hwnd = owner_;
    execute.lpVerb = L"runas";
    execute.lpFile = program.c_str();
    execute.lpParameters = parameters.c_str();
    execute.nShow = SW_SHOWNORMAL;
    if (!ShellExecuteExW(&execute))
        return false;
    if (execute.hProcess != nullptr) {
        // Its message box may then come to the front over this window.
        AllowSetForegroundWindow(GetProcessId(execute.hProcess));
        CloseHandle(execute.hProcess);
    }
    return true;
}

}  // namespace vondset
