// The preview pane's window: creation, the dispatch of its messages to small handlers, and the
// painting of an image. The content itself is made elsewhere (make_preview), off this thread
// when the caller likes.
#include "preview/preview_pane.h"

#include <algorithm>
#include <iterator>
#include <mutex>
#include <new>
#include <string>

namespace vondview {
namespace {

// Also compared by PreviewPane::of to recognise a pane's window.
constexpr wchar_t pane_class[] = L"VondviewPreviewPane";
constexpr int text_point_size = 10;
constexpr int caption_point_size = 9;
// Room around an image and for the caption line under it, in pixels at 96 DPI.
constexpr int image_margin = 8;
constexpr int caption_height = 20;
// WM_DPICHANGED_AFTERPARENT, sent to child windows when the window moves to a monitor of another
// DPI (Windows 10 1703 and later; older headers lack it).
constexpr UINT dpi_changed_after_parent = 0x02E3;

using DpiForWindow = UINT(WINAPI*)(HWND);

// Looked up once and kept in a static. It is null where user32 lacks the function, and dpi() then
// falls back on the screen's DPI.
DpiForWindow dpi_for_window_function()
{
    // GetDpiForWindow is Windows 10's; earlier systems give one DPI for every window.
    static const auto function = reinterpret_cast<DpiForWindow>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"user32.dll"), "GetDpiForWindow")));
    return function;
}

// Both ends are inclusive.
bool in_range(wchar_t c, unsigned low, unsigned high) { return c >= low && c <= high; }

// Scales a 96-DPI pixel count: 8 at 144 DPI gives 12.
int scaled(int value, UINT dpi) { return MulDiv(value, static_cast<int>(dpi), 96); }

}  // namespace

// The flags stick once set. Kana covers hiragana and katakana; hangul covers syllables and jamo;
// east_asian adds CJK ranges and full-width forms. The decoded code page decides when the system
// knows it. Otherwise kana wins over hangul, so text with both gets SHIFTJIS_CHARSET, and CJK
// ideographs alone get GB2312_CHARSET.
BYTE charset_for_text(std::wstring_view text, unsigned code_page)
{
    bool east_asian = false;
    bool kana = false;
    bool hangul = false;
    for (wchar_t c : text) {
        kana = kana || in_range(c, 0x3040, 0x30FF);
        hangul = hangul || in_range(c, 0xAC00, 0xD7AF) || in_range(c, 0x1100, 0x11FF);
        east_asian = east_asian || kana || hangul || in_range(c, 0x2E80, 0x2FFF) || in_range(c, 0x3000, 0x9FFF) ||
                     in_range(c, 0xF900, 0xFAFF) || in_range(c, 0xFF00, 0xFFEF);
    }
    if (!east_asian)
        return DEFAULT_CHARSET;
    CHARSETINFO info{};
    // With TCI_SRCCODEPAGE the code page is passed as the pointer's value itself, not through it.
    if (code_page != 0 &&
        TranslateCharsetInfo(reinterpret_cast<DWORD*>(static_cast<ULONG_PTR>(code_page)), &info, TCI_SRCCODEPAGE))
        return static_cast<BYTE>(info.ciCharset);
    if (kana)
        return SHIFTJIS_CHARSET;
    if (hangul)
        return HANGUL_CHARSET;
    return GB2312_CHARSET;
}

PreviewPane* PreviewPane::create(HWND parent, int id)
{
    // call_once makes registration happen once per process, even from several threads. A failure
    // is remembered, and every later call returns nullptr without trying again.
    static std::once_flag once;
    static bool registered = false;
    std::call_once(once, [] {
        WNDCLASSEXW window_class{};
        window_class.cbSize = sizeof window_class;
        window_class.style = CS_HREDRAW | CS_VREDRAW;
        window_class.lpfnWndProc = window_procedure;
        window_class.hInstance = GetModuleHandleW(nullptr);
        window_class.hCursor = LoadCursorW(nullptr, IDC_ARROW);
        window_class.lpszClassName = pane_class;
        // No background brush: WM_PAINT fills the background itself, without a flash before it.
        registered = RegisterClassExW(&window_class) != 0;
    });
    if (!registered)
        return nullptr;
    // nothrow turns an allocation failure into nullptr. `adopted` tells whether WM_NCCREATE took
    // ownership of the pane.
    Creation creation{new (std::nothrow) PreviewPane, false};
    if (creation.pane == nullptr)
        return nullptr;
    const HWND window =
        CreateWindowExW(0, pane_class, L"", WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN, 0, 0, 0, 0, parent,
                        reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), GetModuleHandleW(nullptr), &creation);
    // From here on the window owns the pane.
    if (window != nullptr)
        return creation.pane;
    // A window that failed after WM_NCCREATE has been destroyed, and WM_NCDESTROY freed the pane.
    if (!creation.adopted)
        delete creation.pane;
    // When CreateWindowExW fails before WM_NCCREATE, the pane is still ours and is deleted above.
    return nullptr;
}

PreviewPane* PreviewPane::of(HWND window)
{
    // One character longer than the class name with its terminator. A longer class name that
    // begins with the pane's name is read with one extra character and compares unequal.
    wchar_t name[std::size(pane_class) + 1] = {};
    if (GetClassNameW(window, name, static_cast<int>(std::size(name))) == 0 || std::wstring_view(name) != pane_class)
        return nullptr;
    return reinterpret_cast<PreviewPane*>(GetWindowLongPtrW(window, GWLP_USERDATA));
}

PreviewPane::~PreviewPane()
{
    if (text_font_ != nullptr)
        DeleteObject(text_font_);
    if (caption_font_ != nullptr)
        DeleteObject(caption_font_);
}

LRESULT CALLBACK PreviewPane::window_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    // Messages that come before WM_NCCREATE find no pane in GWLP_USERDATA and go to
    // DefWindowProcW.
    if (message == WM_NCCREATE) {
        auto* creation = static_cast<Creation*>(reinterpret_cast<CREATESTRUCTW*>(lparam)->lpCreateParams);
        creation->adopted = true;
        creation->pane->window_ = window;
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(creation->pane));
    }
    auto* pane = reinterpret_cast<PreviewPane*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (pane == nullptr)
        return DefWindowProcW(window, message, wparam, lparam);
    if (message == WM_NCDESTROY) {
        // WM_NCDESTROY is the window's last message. The pointer is cleared before the delete so
        // no later lookup reaches the freed pane.
        SetWindowLongPtrW(window, GWLP_USERDATA, 0);
        delete pane;
        return DefWindowProcW(window, message, wparam, lparam);
    }
    return pane->handle(message, wparam, lparam);
}

LRESULT PreviewPane::handle(UINT message, WPARAM wparam, LPARAM lparam)
{
    switch (message) {
    case WM_CREATE:
        // Returning -1 makes CreateWindowExW fail. The window is then destroyed, and WM_NCDESTROY
        // frees the pane.
        return on_create() ? 0 : -1;
    case WM_SIZE:
        // LOWORD and HIWORD of lparam are the client width and height.
        on_size(LOWORD(lparam), HIWORD(lparam));
        return 0;
    case WM_ERASEBKGND:
        return 1;  // WM_PAINT fills every pixel the text box does not cover
    case WM_PAINT:
        on_paint();
        return 0;
    case WM_PRINTCLIENT:
        // Drawing into a DC of the caller's (PrintWindow, a drag image, a test reading pixels).
        paint(reinterpret_cast<HDC>(wparam));
        return 0;
    case WM_CTLCOLORSTATIC:
        // A read-only EDIT asks for the colours of a static control, grey; text reads on white.
        SetTextColor(reinterpret_cast<HDC>(wparam), GetSysColor(COLOR_WINDOWTEXT));
        SetBkColor(reinterpret_cast<HDC>(wparam), GetSysColor(COLOR_WINDOW));
        return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_WINDOW));
    default:
        // The pane remakes its fonts for the new DPI. Any other message goes to DefWindowProcW.
        if (message == dpi_changed_after_parent) {
            on_dpi_changed();
            return 0;
        }
        return DefWindowProcW(window_, message, wparam, lparam);
    }
}

// Uses the window's own DPI where the system gives one, else the screen's LOGPIXELSY, else 96.
UINT PreviewPane::dpi() const
{
    if (const DpiForWindow dpi_for_window = dpi_for_window_function()) {
        if (const UINT dpi = dpi_for_window(window_); dpi != 0)
            return dpi;
    }
    const HDC screen = GetDC(nullptr);
    const int dpi = GetDeviceCaps(screen, LOGPIXELSY);
    ReleaseDC(nullptr, screen);
    return dpi > 0 ? static_cast<UINT>(dpi) : 96;
}

bool PreviewPane::on_create()
{
    constexpr DWORD text_box_style = WS_CHILD | WS_VSCROLL | WS_HSCROLL | ES_MULTILINE | ES_READONLY |
                                     ES_AUTOVSCROLL | ES_AUTOHSCROLL | ES_NOHIDESEL;
    // Made without WS_VISIBLE. show_text shows it, and show hides it for an image.
    text_box_ = CreateWindowExW(0, L"EDIT", L"", text_box_style, 0, 0, 0, 0, window_, nullptr,
                                GetModuleHandleW(nullptr), nullptr);
    if (text_box_ == nullptr)
        return false;
    // No limit on the text the box holds (the default stops at 32767 characters).
    SendMessageW(text_box_, EM_SETLIMITTEXT, 0, 0);
    // Makes the first caption and text fonts.
    on_dpi_changed();
    return true;
}

void PreviewPane::on_size(int width, int height)
{
    // The text box fills the whole client area. An image is drawn by paint beneath it while it is
    // hidden.
    MoveWindow(text_box_, 0, 0, width, height, TRUE);
}

void PreviewPane::on_dpi_changed()
{
    const UINT window_dpi = dpi();
    LOGFONTW caption{};
    // A negative height asks for the character height: 9 pt at 96 DPI is -12.
    caption.lfHeight = -MulDiv(caption_point_size, static_cast<int>(window_dpi), 72);
    caption.lfWeight = FW_NORMAL;
    caption.lfCharSet = DEFAULT_CHARSET;
    lstrcpynW(caption.lfFaceName, L"Segoe UI", LF_FACESIZE);
    // The old font is deleted only once a new one exists. If creation fails, the previous font
    // stays in use.
    if (const HFONT made = CreateFontIndirectW(&caption)) {
        if (caption_font_ != nullptr)
            DeleteObject(caption_font_);
        caption_font_ = made;
    }
    // Empty text keeps the last charset, so only the size changes.
    choose_font_for({});
    if (content_.kind == PreviewKind::image)
        InvalidateRect(window_, nullptr, FALSE);
}

void PreviewPane::choose_font_for(std::wstring_view text)
{
    if (!text.empty())
        text_charset_ = charset_for_text(text, content_.text_code_page);
    LOGFONTW font{};
    // 10 pt at 96 DPI gives -13 (MulDiv rounds 13.33 down); at 144 DPI it gives -20.
    font.lfHeight = -MulDiv(text_point_size, static_cast<int>(dpi()), 72);
    font.lfWeight = FW_NORMAL;
    font.lfCharSet = text_charset_;
    font.lfPitchAndFamily = FIXED_PITCH | FF_MODERN;
    // East Asian text takes whatever fixed-pitch font holds its script (a face named here would
    // win over the character set); other text takes the system's fixed-pitch face.
    if (text_charset_ == DEFAULT_CHARSET)
        lstrcpynW(font.lfFaceName, L"Consolas", LF_FACESIZE);
    const HFONT made = CreateFontIndirectW(&font);
    if (made == nullptr)
        return;
    // The new font is given to the box before the old one is deleted, so the box never holds a
    // deleted font.
    SendMessageW(text_box_, WM_SETFONT, reinterpret_cast<WPARAM>(made), TRUE);
    if (text_font_ != nullptr)
        DeleteObject(text_font_);
    text_font_ = made;
}

SIZE PreviewPane::image_box() const
{
    RECT client{};
    GetClientRect(window_, &client);
    const UINT window_dpi = dpi();
    const int margin = scaled(image_margin, window_dpi);
    const int caption = scaled(caption_height, window_dpi);
    // Leaves a margin on each side and the caption below. A 400×300 client at 96 DPI gives
    // 384×264. The floor of 1 keeps the box from being zero or negative in a tiny pane.
    return SIZE{std::max<LONG>(client.right - 2 * margin, 1), std::max<LONG>(client.bottom - 2 * margin - caption, 1)};
}

void PreviewPane::show_text(const std::wstring& text)
{
    // The font is chosen for the text before the text is set, so the box lays it out once in the
    // right script.
    choose_font_for(text);
    SetWindowTextW(text_box_, text.c_str());
    ShowWindow(text_box_, SW_SHOW);
    InvalidateRect(window_, nullptr, FALSE);
}

void PreviewPane::show(PreviewContent content)
{
    // The previous content is replaced, and its OwnedBitmap deletes the old bitmap.
    content_ = std::move(content);
    if (content_.kind == PreviewKind::image) {
        ShowWindow(text_box_, SW_HIDE);
        // Emptying the hidden box frees the text it held.
        SetWindowTextW(text_box_, L"");
        InvalidateRect(window_, nullptr, FALSE);
        return;
    }
    std::wstring text;
    if (!content_.note.empty())
        text = content_.note + (content_.text.empty() ? L"" : L"\r\n\r\n");
    text += content_.text;
    show_text(text);
}

void PreviewPane::show_message(std::wstring_view message)
{
    // A fresh content has text_code_page 0, so the charset comes from the message's characters
    // alone.
    content_ = PreviewContent{};
    content_.kind = PreviewKind::empty;
    content_.text = message;
    show_text(content_.text);
}

void PreviewPane::on_paint()
{
    PAINTSTRUCT painting;
    const HDC target = BeginPaint(window_, &painting);
    paint(target);
    EndPaint(window_, &painting);
}

void PreviewPane::paint(HDC target)
{
    RECT client{};
    GetClientRect(window_, &client);
    // The whole client area is filled here because WM_ERASEBKGND erases nothing. When the text box
    // is shown, it covers this fill.
    FillRect(target, &client, GetSysColorBrush(COLOR_WINDOW));
    if (content_.kind == PreviewKind::image && content_.bitmap) {
        const UINT window_dpi = dpi();
        const int margin = scaled(image_margin, window_dpi);
        const int caption = scaled(caption_height, window_dpi);
        // The bitmap was fitted to the box when it was made; a pane made smaller since draws it
        // smaller still, with its aspect kept.
        const SIZE box = image_box();
        // Scale is at most 1, so a bitmap is never enlarged. A 600×400 bitmap in a 300×300 box
        // gives 0.5, drawn at 300×200.
        const double scale = std::min({1.0, static_cast<double>(box.cx) / content_.bitmap_size.cx,
                                       static_cast<double>(box.cy) / content_.bitmap_size.cy});
        const int width = std::max(1, static_cast<int>(content_.bitmap_size.cx * scale));
        const int height = std::max(1, static_cast<int>(content_.bitmap_size.cy * scale));
        const int left = (client.right - width) / 2;
        // Centred in the room above the caption, but never closer to the top than the margin.
        const int top = std::max<LONG>(margin, (client.bottom - caption - height) / 2);
        const HDC source = CreateCompatibleDC(target);
        // The previous bitmap is put back before DeleteDC, so the pane's bitmap is not left
        // selected into a deleted DC.
        const HGDIOBJ previous = SelectObject(source, content_.bitmap.get());
        // AC_SRC_ALPHA blends by per-pixel alpha, which fits the premultiplied 32bpp bitmap the
        // content carries.
        BLENDFUNCTION blend{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
        AlphaBlend(target, left, top, width, height, source, 0, 0, content_.bitmap_size.cx, content_.bitmap_size.cy,
                   blend);
        SelectObject(source, previous);
        DeleteDC(source);

        const std::wstring line = std::wstring(image_format_name(content_.detected.image)) + L", " +
                                  std::to_wstring(content_.image_size.cx) + L" \u00D7 " +
                                  std::to_wstring(content_.image_size.cy) + L" pixels";
        // The caption line sits directly under the drawn image, across the full width, and is
        // centred in it.
        RECT caption_rect{client.left, top + height, client.right, top + height + caption};
        const HGDIOBJ previous_font = SelectObject(target, caption_font_);
        SetBkMode(target, TRANSPARENT);
        SetTextColor(target, GetSysColor(COLOR_GRAYTEXT));
        DrawTextW(target, line.c_str(), static_cast<int>(line.size()), &caption_rect,
                  DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
        // The DC's own font is restored, since the DC belongs to BeginPaint or to the
        // WM_PRINTCLIENT caller.
        SelectObject(target, previous_font);
    }
}

}  // namespace vondview
