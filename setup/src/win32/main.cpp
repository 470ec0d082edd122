// Vondset: opens the setup window and runs its message loop until the window closes; started
// elevated by its own window for one operation, runs that operation alone.
#include <windows.h>

#include <commctrl.h>
#include <shellapi.h>

#include <string>
#include <vector>

#include "elevated_operation.h"
#include "fm_env_window.h"
#include "win32_platform_services.h"

namespace {

// The command line after the program's name.
std::vector<std::wstring> command_line_arguments()
{
    std::vector<std::wstring> arguments;
    int count = 0;
    LPWSTR* split = CommandLineToArgvW(GetCommandLineW(), &count);
    if (split == nullptr)
        return arguments;
    for (int i = 1; i < count; ++i)
        arguments.emplace_back(split[i]);
    LocalFree(split);
    return arguments;
}

// The elevated copy's one operation, its message box owned by the window that asked for it.
int run_request(const vondset::ElevatedRequest& request)
{
    vondset::Win32PlatformServices platform;
    HWND owner = reinterpret_cast<HWND>(request.owner);
    platform.set_owner(IsWindow(owner) ? owner : nullptr);
    return vondset::run_elevated_request(request.operation, platform);
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int show_command)
{
    if (const auto request = vondset::elevated_request(command_line_arguments()))
        return run_request(*request);

    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_STANDARD_CLASSES};
    InitCommonControlsEx(&controls);

    vondset::FmEnvWindow window;
    if (!window.create(instance))
        return 1;
    ShowWindow(window.handle(), show_command);
    UpdateWindow(window.handle());

    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        if (IsDialogMessageW(window.handle(), &message))
            continue;  // tab and arrow keys move between the buttons
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    return static_cast<int>(message.wParam);
}
