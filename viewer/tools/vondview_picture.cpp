// Takes the picture of the browser for the documentation: the real window, made in this process
// with the sample package open and a text entry selected, copied from the screen and written as
// a PNG through WIC. Runs on a display of its own (scripts/vondview-screenshot.sh).
// usage: vondview_picture OUTPUT.png
#include <windows.h>

#include <commctrl.h>
#include <wincodec.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "prompts.h"
#include "sample_package.h"
#include "viewer_window.h"
#include "vondrel/host_text.h"

namespace {

void pump_for(DWORD milliseconds, vondview::ViewerWindow& window)
{
    // Messages are handled for a fixed time rather than until the queue is empty. This lets
    // painting, layout and the preview settle before the capture.
    const ULONGLONG until = GetTickCount64() + milliseconds;
    while (GetTickCount64() < until) {
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            if (window.pre_translate(message))
                continue;
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
        Sleep(10);
    }
}

// The window's rectangle of the screen as a PNG file.
bool write_picture(HWND window, const std::wstring& path)
{
    RECT area{};
    // The whole window rectangle, frame included, is copied from the screen. Anything lying over
    // it on the display is captured too.
    GetWindowRect(window, &area);
    const int width = area.right - area.left;
    const int height = area.bottom - area.top;
    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    HBITMAP bitmap = CreateCompatibleBitmap(screen, width, height);
    HGDIOBJ old = SelectObject(memory, bitmap);
    BitBlt(memory, 0, 0, width, height, screen, area.left, area.top, SRCCOPY);
    // The bitmap is deselected before GetDIBits, because that call needs a bitmap that is not
    // selected into any device context.
    SelectObject(memory, old);

    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    // A negative height asks for a top-down DIB, which matches the row order WIC expects when
    // writing.
    info.bmiHeader.biHeight = -height;  // top row first
    info.bmiHeader.biPlanes = 1;
    // With 32 bits per pixel, GetDIBits gives BGRX bytes. These match GUID_WICPixelFormat32bppBGR,
    // and each row is width × 4 bytes.
    info.bmiHeader.biBitCount = 32;
    std::vector<BYTE> pixels(static_cast<size_t>(width) * static_cast<size_t>(height) * 4);
    GetDIBits(memory, bitmap, 0, static_cast<UINT>(height), pixels.data(), &info, DIB_RGB_COLORS);
    DeleteObject(bitmap);
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);

    IWICImagingFactory* factory = nullptr;
    IWICStream* stream = nullptr;
    IWICBitmapEncoder* encoder = nullptr;
    IWICBitmapFrameEncode* frame = nullptr;
    WICPixelFormatGUID format = GUID_WICPixelFormat32bppBGR;
    // The && chain stops at the first failing step. Every object created up to that point is
    // released below, whatever happened.
    bool written = SUCCEEDED(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER,
                                              IID_PPV_ARGS(&factory))) &&
                   SUCCEEDED(factory->CreateStream(&stream)) &&
                   SUCCEEDED(stream->InitializeFromFilename(path.c_str(), GENERIC_WRITE)) &&
                   SUCCEEDED(factory->CreateEncoder(GUID_ContainerFormatPng, nullptr, &encoder)) &&
                   SUCCEEDED(encoder->Initialize(stream, WICBitmapEncoderNoCache)) &&
                   SUCCEEDED(encoder->CreateNewFrame(&frame, nullptr)) && SUCCEEDED(frame->Initialize(nullptr)) &&
                   SUCCEEDED(frame->SetSize(static_cast<UINT>(width), static_cast<UINT>(height))) &&
                   SUCCEEDED(frame->SetPixelFormat(&format)) &&
                   SUCCEEDED(frame->WritePixels(static_cast<UINT>(height), static_cast<UINT>(width) * 4,
                                                static_cast<UINT>(pixels.size()), pixels.data())) &&
                   SUCCEEDED(frame->Commit()) && SUCCEEDED(encoder->Commit());
    // Objects are released in reverse order of creation, and any the chain never reached are still
    // null and skipped.
    for (IUnknown* object : std::initializer_list<IUnknown*>{frame, encoder, stream, factory})
        if (object != nullptr)
            object->Release();
    return written;
}

}  // namespace

int wmain(int argc, wchar_t** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: vondview_picture OUTPUT.png\n");
        return 1;
    }
    vondrel::api::take_arguments_as_utf8();
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_STANDARD_CLASSES | ICC_LISTVIEW_CLASSES |
                                                       ICC_TREEVIEW_CLASSES | ICC_BAR_CLASSES | ICC_PROGRESS_CLASS};
    InitCommonControlsEx(&controls);

    wchar_t temporary[MAX_PATH + 1];
    // The temporary path ends in a backslash, so the file name is appended directly.
    GetTempPathW(MAX_PATH + 1, temporary);
    const std::wstring package = std::wstring(temporary) + L"sample.pkg";
    {
        const pkgwriter::Bytes bytes = pkgwriter::sample_package().build();
        std::ofstream out(std::filesystem::path(package), std::ios::binary);
        // The stream closes at the end of this block, which flushes the package before the window
        // opens it.
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }

    auto prompts = vondview::make_dialog_prompts();
    int status = 1;
    {
        vondview::ViewerWindow window(*prompts);
        if (window.create(GetModuleHandleW(nullptr))) {
            // A fixed size gives the picture the same dimensions on every run.
            SetWindowPos(window.handle(), nullptr, 0, 0, 790, 470, SWP_NOZORDER);
            ShowWindow(window.handle(), SW_SHOW);
            if (window.open_package(package)) {
                // The first folder open, its first file selected: the preview shows it.
                TreeView_Expand(window.tree(), TreeView_GetRoot(window.tree()), TVE_EXPAND);
                // Selects and focuses the list's last item. Giving the list focus below draws the
                // selection in its focused colour.
                const int last = ListView_GetItemCount(window.list()) - 1;
                ListView_SetItemState(window.list(), last, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
                SetFocus(window.list());
                pump_for(1500, window);
                status = write_picture(window.handle(), argv[1]) ? 0 : 1;
            }
        }
    }
    // The sample is deleted only after the window's block has ended, when the window no longer has
    // the package open.
    DeleteFileW(package.c_str());
    CoUninitialize();
    if (status != 0)
        std::fprintf(stderr, "vondview_picture: the picture was not taken\n");
    return status;
}
