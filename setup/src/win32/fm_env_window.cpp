// Creates the setup window and its three controls and dispatches its messages to small handlers.
#include "fm_env_window.h"

#include <commctrl.h>

#include "fm_env_layout.h"
#include "vondset_resource_ids.h"
#include "vondset_texts.h"

namespace vondset {
namespace {

constexpr wchar_t kWindowClass[] = L"VondsetFmEnv";
// These ids come back in the low word of WM_COMMAND's wparam, which is how `OnCommand` tells the
// buttons apart.
constexpr int kInfoLabelId = 100;
constexpr int kRegisterButtonId = 101;
constexpr int kUnregisterButtonId = 102;
// A fixed frame: the design gives the client area's size.
constexpr DWORD kWindowStyle = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;

// Returns nullptr when the system metrics cannot be read; the controls then keep their default
// font.
HFONT create_message_font()
{
    NONCLIENTMETRICSW metrics{};
    metrics.cbSize = sizeof metrics;
    if (!SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0))
        return nullptr;
    return CreateFontIndirectW(&metrics.lfMessageFont);
}

}  // namespace

std::wstring StaticLabel::caption() const
{
    // One extra character leaves room for the terminator that GetWindowTextW writes.
    std::wstring text(static_cast<size_t>(GetWindowTextLengthW(control_)) + 1, L'\0');
    // Shrinks the string to the count actually copied, so no terminator is left inside it.
    text.resize(static_cast<size_t>(GetWindowTextW(control_, text.data(), static_cast<int>(text.size()))));
    return text;
}

void StaticLabel::set_caption(const std::wstring& text)
{
    SetWindowTextW(control_, text.c_str());
}

// `form_` is declared after `platform_`, `version_functions_` and `lbInfo_`, so the three are
// already constructed when it receives them.
FmEnvWindow::FmEnvWindow() : form_(platform_, version_functions_, lbInfo_) {}

FmEnvWindow::~FmEnvWindow()
{
    if (font_ != nullptr)
        DeleteObject(font_);
}

bool FmEnvWindow::create(HINSTANCE instance)
{
    WNDCLASSEXW window_class{};
    window_class.cbSize = sizeof window_class;
    window_class.lpfnWndProc = window_procedure;
    window_class.hInstance = instance;
    window_class.hIcon = LoadIconW(instance, MAKEINTRESOURCEW(IDI_VONDSET));
    window_class.hIconSm = static_cast<HICON>(LoadImageW(instance, MAKEINTRESOURCEW(IDI_VONDSET), IMAGE_ICON,
                                                         GetSystemMetrics(SM_CXSMICON),
                                                         GetSystemMetrics(SM_CYSMICON), 0));
    window_class.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    // Win32 takes a system colour as a class brush when given as its index plus one.
    window_class.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_3DFACE + 1);
    window_class.lpszClassName = kWindowClass;
    if (!RegisterClassExW(&window_class))
        return false;

    // The design is in twips; the display's actual resolution turns them into pixels.
    HDC screen = GetDC(nullptr);
    dpi_x_ = GetDeviceCaps(screen, LOGPIXELSX);
    dpi_y_ = GetDeviceCaps(screen, LOGPIXELSY);
    ReleaseDC(nullptr, screen);

    // The design sets the client area; AdjustWindowRectEx then grows the rectangle to the outer
    // size, adding the caption and borders for this style without a menu.
    RECT frame{0, 0, twips_to_pixels(kFormClientArea.width, dpi_x_), twips_to_pixels(kFormClientArea.height, dpi_y_)};
    AdjustWindowRectEx(&frame, kWindowStyle, FALSE, 0);
    const std::wstring caption(kFormCaption);
    // window_ is set as the window is being made; a load that fails destroys it again, which only
    // the result here tells.
    if (CreateWindowExW(0, kWindowClass, caption.c_str(), kWindowStyle, CW_USEDEFAULT, CW_USEDEFAULT,
                        frame.right - frame.left, frame.bottom - frame.top, nullptr, nullptr, instance,
                        this) == nullptr) {
        // WM_NCCREATE has already stored the handle, so it is cleared here to keep `handle()` from
        // returning a destroyed window.
        window_ = nullptr;
        return false;
    }
    return true;
}

LRESULT CALLBACK FmEnvWindow::window_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    // WM_NCCREATE brings `this` from CreateWindowExW's last argument. Messages that arrive before
    // it find no user data and go straight to DefWindowProcW.
    if (message == WM_NCCREATE) {
        auto* created = static_cast<FmEnvWindow*>(reinterpret_cast<CREATESTRUCTW*>(lparam)->lpCreateParams);
        created->window_ = window;
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(created));
    }
    auto* self = reinterpret_cast<FmEnvWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (self != nullptr) {
        switch (message) {
        case WM_CREATE:
            // Returning -1 from WM_CREATE makes CreateWindowExW destroy the window and return
            // nullptr, which `create` reports as false.
            return self->OnCreate() ? 0 : -1;
        case WM_COMMAND:
            self->OnCommand(LOWORD(wparam), HIWORD(wparam));
            return 0;
        case WM_DESTROY:
            self->OnDestroy();
            return 0;
        default:
            break;
        }
    }
    return DefWindowProcW(window, message, wparam, lparam);
}

HWND FmEnvWindow::create_control(const wchar_t* window_class, std::wstring_view caption, DWORD style,
                                 int control_id, const TwipsRect& area)
{
    const std::wstring text(caption);
    // Each axis converts with its own resolution. For a child window the menu argument carries the
    // control id.
    HWND control = CreateWindowExW(
        0, window_class, text.c_str(), WS_CHILD | WS_VISIBLE | style, twips_to_pixels(area.left, dpi_x_),
        twips_to_pixels(area.top, dpi_y_), twips_to_pixels(area.width, dpi_x_), twips_to_pixels(area.height, dpi_y_),
        window_, reinterpret_cast<HMENU>(static_cast<INT_PTR>(control_id)), nullptr, nullptr);
    // WM_SETFONT is sent without a redraw, because the controls are made before the window is
    // first shown.
    if (control != nullptr && font_ != nullptr)
        SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font_), FALSE);
    return control;
}

bool FmEnvWindow::OnCreate()
{
    font_ = create_message_font();
    // SS_NOPREFIX shows an ampersand in the caption as itself instead of an underline marker.
    HWND label = create_control(L"Static", kInfoLabelCaption, SS_LEFT | SS_NOPREFIX, kInfoLabelId, kInfoLabelArea);
    HWND register_button = create_control(L"Button", kRegisterButtonCaption, BS_PUSHBUTTON | WS_TABSTOP,
                                          kRegisterButtonId, kRegisterButtonArea);
    HWND unregister_button = create_control(L"Button", kUnregisterButtonCaption, BS_PUSHBUTTON | WS_TABSTOP,
                                            kUnregisterButtonId, kUnregisterButtonArea);
    if (label == nullptr || register_button == nullptr || unregister_button == nullptr)
        return false;
    // The label and the owner are set before `Form_Load`, which may change the label's caption and
    // show message boxes owned by this window.
    lbInfo_.attach(label);
    platform_.set_owner(window_);
    form_.Form_Load();
    // Without administrator rights a click asks for them first, which the shield announces.
    if (form_.needs_elevation()) {
        Button_SetElevationRequiredState(register_button, TRUE);
        Button_SetElevationRequiredState(unregister_button, TRUE);
    }
    return true;
}

void FmEnvWindow::OnCommand(int control_id, int notification)
{
    // Only clicks matter here; other button notifications are ignored.
    if (notification != BN_CLICKED)
        return;
    if (control_id == kRegisterButtonId)
        form_.cmdReg_Click();
    else if (control_id == kUnregisterButtonId)
        form_.cmdUnreg_Click();
}

void FmEnvWindow::OnDestroy()
{
    // The quit message ends the message loop in wWinMain, which returns this 0 as the exit code.
    PostQuitMessage(0);
}

}  // namespace vondset
