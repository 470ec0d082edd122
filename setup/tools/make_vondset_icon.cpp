// Draws Vondset's application icon (a parcel with an arrow leaving it) and writes it as an .ico file.
// usage: make_vondset_icon OUTPUT.ico
#include <cstdio>

#include "flat_icon.h"

namespace {

using flat_icon::Colour;
using flat_icon::Shape;

// Each edge colour is listed before the fill it frames. The fill is 0.04 smaller on each side,
// e.g. the front's edge spans 0.10 to 0.90 and its fill 0.14 to 0.86.
constexpr Colour kBrownEdge{122, 78, 22};
constexpr Colour kBoxFront{217, 164, 65};
constexpr Colour kBoxLid{237, 192, 106};
constexpr Colour kTape{184, 131, 47};
constexpr Colour kGreenEdge{27, 94, 47};
constexpr Colour kArrow{46, 158, 79};

// The arrow repeats the edge-then-fill pattern: a green-edge triangle and shaft, then a smaller
// arrow-coloured triangle and shaft inside them.
const Shape kDrawing[] = {
    {Shape::rectangle, {0.10, 0.40}, {0.90, 0.94}, {}, kBrownEdge},
    {Shape::rectangle, {0.14, 0.44}, {0.86, 0.90}, {}, kBoxFront},
    {Shape::rectangle, {0.06, 0.30}, {0.94, 0.48}, {}, kBrownEdge},
    {Shape::rectangle, {0.10, 0.34}, {0.90, 0.44}, {}, kBoxLid},
    {Shape::rectangle, {0.44, 0.34}, {0.56, 0.90}, {}, kTape},
    {Shape::triangle, {0.50, -0.02}, {0.18, 0.36}, {0.82, 0.36}, kGreenEdge},
    {Shape::rectangle, {0.36, 0.30}, {0.64, 0.70}, {}, kGreenEdge},
    {Shape::triangle, {0.50, 0.05}, {0.26, 0.32}, {0.74, 0.32}, kArrow},
    {Shape::rectangle, {0.41, 0.30}, {0.59, 0.65}, {}, kArrow},
};

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_vondset_icon OUTPUT.ico\n");
        return 1;
    }
    // write_icon's result becomes the exit status: 0 when it succeeds, and 1 when it fails, the
    // same as for a wrong argument count.
    return flat_icon::write_icon(kDrawing, argv[1], "make_vondset_icon") ? 0 : 1;
}
