// Vondset: opens the setup window and runs its message loop until the window closes.
#include <windows.h>

#include <commctrl.h>

#include "fm_env_window.h"

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int show_command)
{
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
