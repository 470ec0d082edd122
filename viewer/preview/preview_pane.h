// The preview pane: a child window that shows a PreviewContent, an image drawn centred on the
// window's background, or text and hex lines in a read-only multiline EDIT with a fixed-pitch
// font sized for the window's DPI.
#pragma once

#include <windows.h>

#include <string_view>

#include "preview/preview.h"

namespace vondview {

class PreviewPane {
public:
    // Makes the pane as a child of `parent` with the control id `id` (sized later, with
    // MoveWindow). The object belongs to its window and is freed when the window is destroyed,
    // with its parent or by DestroyWindow. nullptr when the window cannot be made.
    static PreviewPane* create(HWND parent, int id);
    // The pane whose window `window` is; nullptr for any other window.
    static PreviewPane* of(HWND window);

    HWND window() const { return window_; }
    // The EDIT control that holds text, hex lines and messages.
    HWND text_box() const { return text_box_; }
    // The room an image has in the pane as it is sized now, in pixels: the `box` to give
    // make_preview or read_preview.
    SIZE image_box() const;

    // Shows `content`, taking it over; the previous content (and its bitmap) is freed.
    void show(PreviewContent content);
    // Shows a line in place of a preview ("Reading...", "Select an entry to preview it.").
    void show_message(std::wstring_view message);
    const PreviewContent& content() const { return content_; }
    // Makes the fonts again for the window's DPI now. The pane does so by itself on
    // WM_DPICHANGED_AFTERPARENT (per-monitor aware windows, Windows 10 1703 on); a parent that
    // handles WM_DPICHANGED otherwise calls this after it has moved its children.
    void update_for_dpi() { on_dpi_changed(); }
    // The font the text box uses now (made for the window's DPI and the text's script).
    HFONT text_font() const { return text_font_; }

    PreviewPane(const PreviewPane&) = delete;
    PreviewPane& operator=(const PreviewPane&) = delete;

private:
    PreviewPane() = default;
    ~PreviewPane();

    // What CreateWindowExW carries to WM_NCCREATE: from there on the window owns the pane.
    struct Creation {
        PreviewPane* pane;
        bool adopted;
    };

    static LRESULT CALLBACK window_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
    LRESULT handle(UINT message, WPARAM wparam, LPARAM lparam);
    bool on_create();
    void on_size(int width, int height);
    void on_paint();
    void paint(HDC target);
    void on_dpi_changed();
    void show_text(const std::wstring& text);
    void choose_font_for(std::wstring_view text);
    UINT dpi() const;

    HWND window_ = nullptr;
    HWND text_box_ = nullptr;
    HFONT text_font_ = nullptr;
    HFONT caption_font_ = nullptr;
    BYTE text_charset_ = DEFAULT_CHARSET;
    PreviewContent content_;
};

// The character set whose fonts hold the text's East Asian characters; DEFAULT_CHARSET when it has
// none. `code_page` is the one the text was decoded from (0 when it came from UTF-8 or UTF-16).
BYTE charset_for_text(std::wstring_view text, unsigned code_page);

}  // namespace vondview
