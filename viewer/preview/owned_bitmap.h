// A GDI bitmap with one owner, deleted with it; a preview moves from the thread that made it to
// the window that draws it.
#pragma once

#include <windows.h>

#include <utility>

namespace vondview {

class OwnedBitmap {
public:
    OwnedBitmap() = default;
    explicit OwnedBitmap(HBITMAP bitmap) : bitmap_(bitmap) {}
    OwnedBitmap(OwnedBitmap&& other) noexcept : bitmap_(std::exchange(other.bitmap_, nullptr)) {}
    OwnedBitmap& operator=(OwnedBitmap&& other) noexcept
    {
        if (this != &other) {
            reset();
            bitmap_ = std::exchange(other.bitmap_, nullptr);
        }
        return *this;
    }
    OwnedBitmap(const OwnedBitmap&) = delete;
    OwnedBitmap& operator=(const OwnedBitmap&) = delete;
    ~OwnedBitmap() { reset(); }

    HBITMAP get() const { return bitmap_; }
    explicit operator bool() const { return bitmap_ != nullptr; }
    void reset()
    {
        if (bitmap_ != nullptr)
            DeleteObject(bitmap_);
        bitmap_ = nullptr;
    }

private:
    HBITMAP bitmap_ = nullptr;
};

}  // namespace vondview
