// The benchmark's driver of the browser window (scripts/bench-viewer.sh): makes the real window in
// this process, opens a package, and extracts everything through the Extract command into a folder,
// printing the milliseconds each took and the process's peak working set.
// usage: vondview_bench PACKAGE OUTPUT_FOLDER
#include <windows.h>

#include <commctrl.h>
#include <psapi.h>

#include <cstdio>
#include <string>
#include <vector>

#include "prompts.h"
#include "viewer_window.h"
#include "vondrel/host_text.h"
#include "vondrel/package.h"
#include "wide_text.h"
#include "vondview_resource_ids.h"

namespace {

// Answers the extraction's folder question; keeps what the window tells.
class BenchPrompts : public vondview::Prompts {
public:
    // Every chooser except the output folder answers false, so the window sees any other dialog as
    // cancelled.
    explicit BenchPrompts(std::wstring folder) : folder_(std::move(folder)) {}
    bool choose_package(HWND, std::wstring&) override { return false; }
    bool choose_output_folder(HWND, std::wstring& folder) override
    {
        folder = folder_;
        return true;
    }
    bool choose_files(HWND, bool, std::vector<std::wstring>&) override { return false; }
    bool choose_source_folder(HWND, std::wstring&) override { return false; }
    vondview::ExistingFileAnswer ask_existing_file(HWND, const std::wstring&) override
    {
        // Existing files in the output folder are always replaced, so a rerun into the same folder
        // does not stop to ask.
        return {vondview::ExistingFileChoice::replace, true};
    }
    bool confirm(HWND, const std::wstring&) override { return false; }
    void tell(HWND, const std::wstring& message, bool is_error) override
    {
        // Only the last message is kept. Each call overwrites failed, so the exit status follows
        // whatever the window told last.
        told = message;
        failed = is_error;
    }
    void open_with_system(HWND, const std::wstring&) override {}

    std::wstring told;
    bool failed = false;

private:
    std::wstring folder_;
};

double milliseconds_since(const LARGE_INTEGER& start)
{
    LARGE_INTEGER now{}, frequency{};
    QueryPerformanceCounter(&now);
    QueryPerformanceFrequency(&frequency);
    // The counter difference is divided by ticks per second, then scaled to milliseconds.
    return 1000.0 * static_cast<double>(now.QuadPart - start.QuadPart) / static_cast<double>(frequency.QuadPart);
}

void pump(vondview::ViewerWindow& window)
{
    MSG message;
    // Drains only the messages already queued, without waiting. pre_translate gets the first look
    // and can consume a message.
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        if (window.pre_translate(message))
            continue;
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
}

}  // namespace

int wmain(int argc, wchar_t** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: vondview_bench PACKAGE OUTPUT_FOLDER\n");
        // A usage error exits with 2, apart from the 1 used for a failed run.
        return 2;
    }
    vondrel::api::take_arguments_as_utf8();
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_STANDARD_CLASSES | ICC_LISTVIEW_CLASSES |
                                                       ICC_TREEVIEW_CLASSES | ICC_BAR_CLASSES | ICC_PROGRESS_CLASS};
    // The list, tree, bar and progress control classes are registered before the window creates
    // them.
    InitCommonControlsEx(&controls);
    // The prompts are declared outside the window's block, so they outlive the window that uses
    // them.
    BenchPrompts prompts(argv[2]);
    int status = 1;
    {
        vondview::ViewerWindow window(prompts);
        if (!window.create(GetModuleHandleW(nullptr)))
            return 1;
        ShowWindow(window.handle(), SW_SHOW);
        pump(window);

        // The library's share of the opening: the table and block headers read, nothing shown.
        LARGE_INTEGER start{};
        QueryPerformanceCounter(&start);
        {
            // The package is opened in its own scope and closed at once, so only the library's
            // open is timed and the file is free before the window opens it.
            std::unique_ptr<vondrel::api::Package> package;
            if (!vondrel::api::Package::open(vondview::utf8_from_wide(argv[1]), {}, package).ok())
                return 1;
        }
        const double library_open = milliseconds_since(start);

        QueryPerformanceCounter(&start);
        if (!window.open_package(argv[1]))
            return 1;
        // Painting is forced inside the timed span, so open_ms includes drawing the list.
        UpdateWindow(window.list());  // painted now, not when the loop comes to it
        const double open = milliseconds_since(start);

        QueryPerformanceCounter(&start);
        // The Extract command is sent synchronously. The extraction keeps running after this call
        // returns, which the busy loop waits out.
        SendMessageW(window.handle(), WM_COMMAND, IDM_EXTRACT, 0);
        while (window.busy()) {
            pump(window);
            // Sleeping briefly between drains stops the wait from spinning a core.
            Sleep(1);
        }
        // A final drain handles messages posted as the extraction ended, such as the result passed
        // to tell.
        pump(window);
        const double extract = milliseconds_since(start);

        PROCESS_MEMORY_COUNTERS memory{};
        memory.cb = sizeof memory;
        GetProcessMemoryInfo(GetCurrentProcess(), &memory, sizeof memory);
        std::printf("library_open_ms %.0f\nopen_ms %.0f\nextract_ms %.0f\npeak_working_set_kib %llu\n", library_open, open, extract,
                    static_cast<unsigned long long>(memory.PeakWorkingSetSize / 1024));
        status = prompts.failed ? 1 : 0;
    }
    CoUninitialize();
    return status;
}
