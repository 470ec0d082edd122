// The setup window on Win32: its controls laid out from the design and its events handed to fmEnv.
#pragma once

#include <windows.h>

#include "fm_env.h"
#include "fm_env_layout.h"
#include "win32_platform_services.h"
#include "win32_version_info.h"

namespace vondset {

// The label's caption as a static control holds it.
class StaticLabel : public LabelCaption {
public:
    void attach(HWND control) { control_ = control; }
    std::wstring caption() const override;
    void set_caption(const std::wstring& text) override;

private:
    HWND control_ = nullptr;
};

// Owns the window's state; the window finds it again through its user data.
class FmEnvWindow {
public:
    FmEnvWindow();
    FmEnvWindow(const FmEnvWindow&) = delete;
    FmEnvWindow& operator=(const FmEnvWindow&) = delete;
    ~FmEnvWindow();

    // Creates the window hidden and runs its load sequence, which may end the program.
    bool create(HINSTANCE instance);
    HWND handle() const { return window_; }

private:
    static LRESULT CALLBACK window_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

    bool OnCreate();
    void OnCommand(int control_id, int notification);
    void OnDestroy();

    HWND create_control(const wchar_t* window_class, std::wstring_view caption, DWORD style, int control_id,
                        const TwipsRect& area);

    HWND window_ = nullptr;
    HFONT font_ = nullptr;
    int dpi_x_ = USER_DEFAULT_SCREEN_DPI;
    int dpi_y_ = USER_DEFAULT_SCREEN_DPI;
    Win32PlatformServices platform_;
    Win32VersionInfoFunctions version_functions_;
    StaticLabel lbInfo_;
    fmEnv form_;
};

}  // namespace vondset
