// The setup window's design: control rectangles in twips (1440 to the inch) and their size in pixels.
#pragma once

namespace vondset {

inline constexpr int kTwipsPerInch = 1440;

struct TwipsRect {
    int left;
    int top;
    int width;
    int height;
};

// The window's values are its client area; the system chooses where the window opens.
inline constexpr TwipsRect kFormClientArea = {60, 345, 4485, 1650};
inline constexpr TwipsRect kInfoLabelArea = {240, 120, 3975, 255};
inline constexpr TwipsRect kRegisterButtonArea = {360, 480, 3735, 495};
inline constexpr TwipsRect kUnregisterButtonArea = {360, 960, 3735, 495};

// Pixels along one axis for `twips` on a display of `dots_per_inch`, rounded to the nearest pixel.
constexpr int twips_to_pixels(int twips, int dots_per_inch)
{
    return (twips * dots_per_inch + kTwipsPerInch / 2) / kTwipsPerInch;
}

}  // namespace vondset
