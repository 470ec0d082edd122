// The preview pane as a window: what its text box holds for each kind of content, its fonts for
// the window's DPI and the text's script, and the room it gives an image.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "preview/hex_lines.h"
#include "preview/preview_pane.h"
#include "test_bytes.h"

namespace {

using namespace vondview;
using viewer_tests::bytes_of;

std::wstring text_of(HWND control)
{
    // GetWindowTextLengthW leaves out the terminator, hence the + 1. The resize to the count
    // GetWindowTextW returns drops it again.
    std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(control)) + 1, L'\0');
    text.resize(static_cast<std::size_t>(GetWindowTextW(control, text.data(), static_cast<int>(text.size()))));
    return text;
}

LOGFONTW font_of(HFONT font)
{
    // A failed GetObjectW leaves every field zero.
    LOGFONTW described{};
    GetObjectW(font, sizeof described, &described);
    return described;
}

UINT dpi_of(HWND window)
{
    using DpiForWindow = UINT(WINAPI*)(HWND);
    // The function is looked up at run time because older user32 versions lack it. Without it, the
    // screen's vertical DPI is used.
    const auto function = reinterpret_cast<DpiForWindow>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"user32.dll"), "GetDpiForWindow")));
    if (function != nullptr)
        return function(window);
    const HDC screen = GetDC(nullptr);
    const int dpi = GetDeviceCaps(screen, LOGPIXELSY);
    ReleaseDC(nullptr, screen);
    return static_cast<UINT>(dpi);
}

class PreviewPaneWindow : public testing::Test {
protected:
    void SetUp() override
    {
        // A STATIC window that is never shown serves as the parent, with 600 x 500 of room for a
        // 400 x 300 pane.
        parent_ = CreateWindowExW(0, L"STATIC", L"preview pane test", WS_OVERLAPPEDWINDOW, 0, 0, 600, 500, nullptr,
                                  nullptr, GetModuleHandleW(nullptr), nullptr);
        ASSERT_NE(parent_, nullptr);
        // 42 becomes the pane's control ID, as the first test checks.
        pane_ = PreviewPane::create(parent_, 42);
        ASSERT_NE(pane_, nullptr);
        // The sizes the tests derive start from this 400 x 300, among them the image box and the
        // centred image.
        MoveWindow(pane_->window(), 0, 0, 400, 300, FALSE);
    }
    void TearDown() override
    {
        // Destroying the parent destroys the pane with it.
        if (parent_ != nullptr)
            DestroyWindow(parent_);
    }

    HWND parent_ = nullptr;
    PreviewPane* pane_ = nullptr;
};

TEST_F(PreviewPaneWindow, IsAChildFoundByItsWindow)
{
    EXPECT_EQ(GetParent(pane_->window()), parent_);
    EXPECT_EQ(GetDlgCtrlID(pane_->window()), 42);
    // of() gives the pane for its own window and null for a window that is not a pane.
    EXPECT_EQ(PreviewPane::of(pane_->window()), pane_);
    EXPECT_EQ(PreviewPane::of(parent_), nullptr);
    RECT box{};
    GetWindowRect(pane_->text_box(), &box);
    EXPECT_EQ(box.right - box.left, 400) << "the text box fills the pane";
    EXPECT_EQ(box.bottom - box.top, 300);
}

TEST_F(PreviewPaneWindow, TextGoesToTheTextBoxInAFixedPitchFontForTheDpi)
{
    const auto bytes = bytes_of("first line\nsecond line\n");
    pane_->show(make_preview(bytes, bytes.size(), L"a.txt", 1252, pane_->image_box()));
    // The parent is never shown, so IsWindowVisible is false for everything in it; the WS_VISIBLE
    // bit below checks the text box itself.
    EXPECT_TRUE(IsWindowVisible(pane_->text_box()) || !IsWindowVisible(parent_));
    EXPECT_NE(GetWindowLongW(pane_->text_box(), GWL_STYLE) & WS_VISIBLE, 0);
    // Line feeds become CR LF, the line breaks an edit control shows.
    EXPECT_EQ(text_of(pane_->text_box()), L"first line\r\nsecond line\r\n");
    EXPECT_NE(GetWindowLongW(pane_->text_box(), GWL_STYLE) & ES_READONLY, 0);
    const LOGFONTW font = font_of(pane_->text_font());
    // A 10-point font: at 96 DPI the height is -MulDiv(10, 96, 72) = -13, the minus asking for
    // character height rather than cell height.
    EXPECT_EQ(font.lfHeight, -MulDiv(10, static_cast<int>(dpi_of(pane_->window())), 72));
    // The low two bits of lfPitchAndFamily hold the pitch.
    EXPECT_EQ(font.lfPitchAndFamily & 0x3, FIXED_PITCH);
    EXPECT_EQ(reinterpret_cast<HFONT>(SendMessageW(pane_->text_box(), WM_GETFONT, 0, 0)), pane_->text_font());
}

TEST_F(PreviewPaneWindow, ChineseTextTakesAFontOfItsScript)
{
    const auto gbk = bytes_of({0xD6, 0xD0, 0xCE, 0xC4});
    // Code page 936 decodes the four bytes as two characters.
    pane_->show(make_preview(gbk, gbk.size(), L"cn.txt", 936, pane_->image_box()));
    EXPECT_EQ(text_of(pane_->text_box()), L"\x4E2D\x6587");
    EXPECT_EQ(font_of(pane_->text_font()).lfCharSet, GB2312_CHARSET);
    const auto ascii = bytes_of("ascii again");
    // Text without those characters returns the font to DEFAULT_CHARSET, so the charset is chosen
    // again at each show.
    pane_->show(make_preview(ascii, ascii.size(), L"a.txt", 1252, pane_->image_box()));
    EXPECT_EQ(font_of(pane_->text_font()).lfCharSet, DEFAULT_CHARSET);
}

TEST_F(PreviewPaneWindow, HexWithANoteShowsTheNoteFirst)
{
    const auto bad_png = bytes_of({0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A});
    PreviewContent content = make_preview(bad_png, bad_png.size(), L"bad.png", 1252, pane_->image_box());
    ASSERT_EQ(content.kind, PreviewKind::hex);
    // The note comes first, then a blank line, then the same lines hex_lines gives for the bytes.
    // This is built before content is moved into the pane.
    const std::wstring expected = content.note + L"\r\n\r\n" + hex_lines(bad_png);
    pane_->show(std::move(content));
    EXPECT_EQ(text_of(pane_->text_box()), expected);
}

TEST_F(PreviewPaneWindow, ImageHidesTheTextBox)
{
    PreviewContent content;
    content.kind = PreviewKind::image;
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = 4;
    // A negative height makes the DIB top-down.
    info.bmiHeader.biHeight = -4;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    content.bitmap = OwnedBitmap(CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0));
    ASSERT_TRUE(content.bitmap);
    content.bitmap_size = SIZE{4, 4};
    content.image_size = SIZE{4, 4};
    pane_->show(std::move(content));
    EXPECT_EQ(GetWindowLongW(pane_->text_box(), GWL_STYLE) & WS_VISIBLE, 0);
    EXPECT_EQ(pane_->content().kind, PreviewKind::image);
    // UpdateWindow sends any pending paint at once.
    UpdateWindow(pane_->window());  // paints without a fault

    // show_message replaces the content: the text box comes back and the bitmap is released.
    pane_->show_message(L"Reading...");
    EXPECT_NE(GetWindowLongW(pane_->text_box(), GWL_STYLE) & WS_VISIBLE, 0);
    EXPECT_EQ(text_of(pane_->text_box()), L"Reading...");
    EXPECT_FALSE(pane_->content().bitmap) << "the image was let go";
}

// The pane drawn into a DIB of the test's: the image centred above its caption, the background
// around it.
TEST_F(PreviewPaneWindow, PaintsTheImageCentredOnTheBackground)
{
    constexpr int side = 40;
    PreviewContent content;
    content.kind = PreviewKind::image;
    content.detected.image = ImageFormat::png;
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = side;
    info.bmiHeader.biHeight = -side;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    content.bitmap = OwnedBitmap(CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0));
    ASSERT_TRUE(content.bitmap);
    // 0xFFFF0000, read as little-endian BGRA, is opaque red.
    std::fill_n(static_cast<std::uint32_t*>(bits), side * side, 0xFFFF0000u);  // opaque red
    content.bitmap_size = SIZE{side, side};
    content.image_size = SIZE{side, side};
    pane_->show(std::move(content));

    info.bmiHeader.biWidth = 400;
    info.bmiHeader.biHeight = -300;
    void* canvas_bits = nullptr;
    const HDC canvas = CreateCompatibleDC(nullptr);
    const HBITMAP canvas_bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &canvas_bits, nullptr, 0);
    ASSERT_NE(canvas_bitmap, nullptr);
    const HGDIOBJ previous = SelectObject(canvas, canvas_bitmap);
    // WM_PRINTCLIENT has the pane paint its client area, background included, into the memory DC.
    SendMessageW(pane_->window(), WM_PRINTCLIENT, reinterpret_cast<WPARAM>(canvas), PRF_CLIENT | PRF_ERASEBKGND);
    // GDI may batch drawing, so it is flushed before the bits are read.
    GdiFlush();
    // The mask drops the alpha byte, which GDI's drawing need not set.
    auto pixel = [canvas_bits](int x, int y) { return static_cast<std::uint32_t*>(canvas_bits)[y * 400 + x] & 0xFFFFFF; };
    // The caption takes 20 pixels at 96 DPI. There the image's top is (300 - 20 - 40) / 2 = 120,
    // and it spans x from 180 to 219.
    const int caption = MulDiv(20, static_cast<int>(dpi_of(pane_->window())), 96);
    const int top = (300 - caption - side) / 2;
    EXPECT_EQ(pixel(200, top + side / 2), 0xFF0000u) << "the image's centre";
    EXPECT_EQ(pixel(200 - side / 2, top), 0xFF0000u) << "its top left corner";
    const COLORREF window = GetSysColor(COLOR_WINDOW);
    // A COLORREF is 0x00BBGGRR while the DIB's pixels are 0x00RRGGBB, hence the swap.
    const std::uint32_t background = GetRValue(window) << 16 | GetGValue(window) << 8 | GetBValue(window);
    EXPECT_EQ(pixel(200 - side / 2 - 2, top + side / 2), background) << "beside it";
    EXPECT_EQ(pixel(5, 5), background) << "in a corner";
    SelectObject(canvas, previous);
    DeleteObject(canvas_bitmap);
    DeleteDC(canvas);
}

TEST_F(PreviewPaneWindow, ImageBoxLeavesMarginsAndACaption)
{
    const int dpi = static_cast<int>(dpi_of(pane_->window()));
    const SIZE box = pane_->image_box();
    // An 8-pixel margin on each side and a 20-pixel caption, scaled by DPI, give 384 x 264 at 96
    // DPI.
    EXPECT_EQ(box.cx, 400 - 2 * MulDiv(8, dpi, 96));
    EXPECT_EQ(box.cy, 300 - 2 * MulDiv(8, dpi, 96) - MulDiv(20, dpi, 96));
    MoveWindow(pane_->window(), 0, 0, 5, 5, FALSE);
    // A 5 x 5 pane would leave 5 - 16 = -11, held at 1.
    EXPECT_EQ(pane_->image_box().cx, 1) << "never an empty box";
}

// A browser makes and shows a preview for every selection and may make its pane again: the
// pane's fonts, bitmaps and DCs go with what they belong to. Every font and bitmap the pane held
// is deleted once the pane is gone; where the system counts GDI objects, the count is back too.
TEST_F(PreviewPaneWindow, PanesMadeShownAndDestroyedLeaveNoGdiObjects)
{
    // One round makes a pane, shows an image, paints it, changes DPI, then shows text and a
    // message and destroys it. Along the way it notes each bitmap and font handle the pane held.
    auto one_round = [this] {
        std::vector<HGDIOBJ> held;
        PreviewPane* pane = PreviewPane::create(parent_, 43);
        ASSERT_NE(pane, nullptr);
        MoveWindow(pane->window(), 0, 0, 300, 200, FALSE);
        PreviewContent image;
        image.kind = PreviewKind::image;
        image.detected.image = ImageFormat::bmp;
        BITMAPINFO info{};
        info.bmiHeader.biSize = sizeof info.bmiHeader;
        info.bmiHeader.biWidth = 16;
        info.bmiHeader.biHeight = -16;
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;
        info.bmiHeader.biCompression = BI_RGB;
        void* bits = nullptr;
        image.bitmap = OwnedBitmap(CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0));
        ASSERT_TRUE(image.bitmap);
        image.bitmap_size = SIZE{16, 16};
        image.image_size = SIZE{16, 16};
        held.push_back(image.bitmap.get());
        // A handle noted twice does no harm, since each is only checked for having been deleted.
        held.push_back(pane->text_font());
        pane->show(std::move(image));
        const HDC canvas = CreateCompatibleDC(nullptr);
        const HBITMAP canvas_bitmap = CreateCompatibleBitmap(canvas, 300, 200);
        const HGDIOBJ previous = SelectObject(canvas, canvas_bitmap);
        SendMessageW(pane->window(), WM_PRINTCLIENT, reinterpret_cast<WPARAM>(canvas), PRF_CLIENT);
        UpdateWindow(pane->window());
        pane->update_for_dpi();
        held.push_back(pane->text_font());
        PreviewContent text;
        text.kind = PreviewKind::text;
        text.text = L"\x4E2D\x6587 text";
        pane->show(std::move(text));
        held.push_back(pane->text_font());
        pane->show_message(L"Reading...");
        held.push_back(pane->text_font());
        pane->update_for_dpi();
        // The message goes by its number, with both parameters 0.
        SendMessageW(pane->window(), 0x02E3 /* WM_DPICHANGED_AFTERPARENT */, 0, 0);
        held.push_back(pane->text_font());
        SelectObject(canvas, previous);
        DeleteObject(canvas_bitmap);
        DeleteDC(canvas);
        DestroyWindow(pane->window());
        // GetObjectType returns 0 for a handle no longer valid, so every noted bitmap and font
        // must be gone with the pane.
        for (std::size_t i = 0; i < held.size(); ++i)
            EXPECT_EQ(GetObjectType(held[i]), 0u) << "object " << i << " of the pane outlived it";
    };
    // The first round is not counted, since the system makes some objects once and keeps them.
    one_round();  // what the system makes once (stock objects, caches)
    const DWORD before = GetGuiResources(GetCurrentProcess(), GR_GDIOBJECTS);  // 0 under Wine: not counted
    for (int i = 0; i < 30; ++i)
        one_round();
    // Where the count reads 0, only the per-handle checks inside each round apply.
    if (before != 0) {
        EXPECT_EQ(GetGuiResources(GetCurrentProcess(), GR_GDIOBJECTS), before);
    }
}

TEST(PreviewPaneFonts, CharsetForText)
{
    // Plain text keeps DEFAULT_CHARSET whatever the code page.
    EXPECT_EQ(charset_for_text(L"plain", 0), DEFAULT_CHARSET);
    EXPECT_EQ(charset_for_text(L"plain", 936), DEFAULT_CHARSET);
    // The same two characters give GB2312 with code page 0 and Big5 with 950: the code page picks
    // between the Chinese charsets.
    EXPECT_EQ(charset_for_text(L"\x4E2D\x6587", 0), GB2312_CHARSET);
    EXPECT_EQ(charset_for_text(L"\x4E2D\x6587", 950), CHINESEBIG5_CHARSET);
    // Other scripts get their charset from the characters alone, with code page 0.
    EXPECT_EQ(charset_for_text(L"\x3072\x3089\x304C\x306A", 0), SHIFTJIS_CHARSET);
    EXPECT_EQ(charset_for_text(L"\xD55C\xAE00", 0), HANGUL_CHARSET);
}

}  // namespace
