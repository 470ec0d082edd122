// Flat drawings of filled shapes, painted into the sizes of a Windows icon and written as an .ico
// file: what the programs' icon makers share.
#pragma once

#include <cstdint>
#include <span>

namespace flat_icon {

struct Colour {
    std::uint8_t red, green, blue;
};

struct Point {
    double x, y;
};

// A filled shape in the unit square, painted over the shapes before it.
struct Shape {
    enum Kind { rectangle, triangle } kind;
    Point a, b, c;  // rectangle: corners a and b; triangle: a, b, c
    Colour colour;

    bool covers(Point p) const;
};

// Paints the drawing at 16, 24, 32 and 48 pixels and writes them to PATH as one icon file. On
// failure, prints "PROGRAM: cannot write PATH" on standard error and returns false.
bool write_icon(std::span<const Shape> drawing, const char* path, const char* program);

}  // namespace flat_icon
