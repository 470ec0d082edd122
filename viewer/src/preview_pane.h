// The pane beside the list that shows the selected entry's beginning: as text when it reads as
// text, else as hex lines.
#pragma once

#include <windows.h>

#include <cstdint>
#include <vector>

#include "vondrel/package.h"

namespace vondview {

class PreviewPane {
public:
    PreviewPane() = default;
    ~PreviewPane();
    PreviewPane(const PreviewPane&) = delete;
    PreviewPane& operator=(const PreviewPane&) = delete;

    void create(HWND parent, HINSTANCE instance);
    void move(int x, int y, int width, int height);
    void set_dpi(UINT dpi);
    // Shows entry `number`'s first bytes; damaged content shows the fault instead.
    void show_entry(vondrel::api::Package& package, const vondrel::api::Entry& entry);
    void clear();
    HWND handle() const { return text_; }

private:
    HWND text_ = nullptr;
    HFONT font_ = nullptr;
};

// The lines the pane shows for `bytes`, the beginning of an entry of `size` bytes: the text when
// they are UTF-8 or UTF-16 with its mark (and no control bytes but line ends and tabs), else
// hex lines of 16 bytes with their printable ASCII.
std::wstring preview_text(const std::vector<uint8_t>& bytes, uint64_t size);

}  // namespace vondview
