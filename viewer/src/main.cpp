// Vondview: opens the browser window, with the package named on the command line if any, and runs
// its message loop until the window closes.
#include <windows.h>

#include <commctrl.h>
#include <ole2.h>
#include <shellapi.h>

#include <memory>
#include <string>
#include <vector>

#include "prompts.h"
#include "viewer_window.h"
#include "vondrel/host_text.h"

namespace {

// The command line after the program's name, wide, so that a package named in any script opens.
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

// For the timing switch: no dialog waits for a person; a package that does not open ends the run.
class NoQuestions : public vondview::Prompts {
public:
    bool choose_package(HWND, std::wstring&) override { return false; }
    bool choose_output_folder(HWND, std::wstring&) override { return false; }
    bool choose_files(HWND, bool, std::vector<std::wstring>&) override { return false; }
    bool choose_source_folder(HWND, std::wstring&) override { return false; }
    vondview::ExistingFileAnswer ask_existing_file(HWND, const std::wstring&) override { return {}; }
    bool confirm(HWND, const std::wstring&) override { return false; }
    void tell(HWND, const std::wstring&, bool) override {}
    void open_with_system(HWND, const std::wstring&) override {}
};

// With --exit-after-first-paint: how long the list may take to paint, and the status without it.
constexpr UINT kLongestFirstPaintMilliseconds = 30000;
constexpr int kNoPaintStatus = 3;

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int show_command)
{
    // Every path the window hands the library is UTF-8, whatever the system code page.
    vondrel::api::take_arguments_as_utf8();
    // OLE, not COM alone: the drag-out's DoDragDrop needs it.
    OleInitialize(nullptr);
    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_STANDARD_CLASSES | ICC_LISTVIEW_CLASSES |
                                                       ICC_TREEVIEW_CLASSES | ICC_BAR_CLASSES | ICC_PROGRESS_CLASS};
    InitCommonControlsEx(&controls);

    std::wstring package;
    bool close_after_first_paint = false;
    for (const std::wstring& argument : command_line_arguments()) {
        // For the benchmark: the time from start to the first painted list, then gone.
        if (argument == L"--exit-after-first-paint")
            close_after_first_paint = true;
        else if (package.empty())
            package = argument;
    }

    std::unique_ptr<vondview::Prompts> prompts =
        close_after_first_paint ? std::make_unique<NoQuestions>() : vondview::make_dialog_prompts();
    int status = 0;
    {
        vondview::ViewerWindow window(*prompts);
        if (!window.create(instance))
            return 1;
        if (close_after_first_paint)
            window.close_after_first_paint();
        // A package named here is opened before the window is first shown, so that it paints once,
        // with its list, rather than empty first; a package that does not open shows the window
        // before it says why.
        window.show_first_with(show_command);
        if (!package.empty() && !window.open_package(package) && close_after_first_paint)
            return 1;
        window.show_first();
        if (close_after_first_paint) {
            // The list paints now, with the package open, rather than whenever the system gets to
            // it; and a run whose list never paints (a hidden window) ends with status 3 after a
            // while rather than never.
            RedrawWindow(window.list(), nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
            SetTimer(nullptr, 0, kLongestFirstPaintMilliseconds,
                     [](HWND, UINT, UINT_PTR, DWORD) { PostQuitMessage(kNoPaintStatus); });
        }

        MSG message;
        while (GetMessageW(&message, nullptr, 0, 0) > 0) {
            if (window.pre_translate(message))
                continue;
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
        status = static_cast<int>(message.wParam);
    }
    OleUninitialize();
    return status;
}
