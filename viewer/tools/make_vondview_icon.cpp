// Draws Vondview's application icon (an open parcel with a list of files beside it) and writes it as
// an .ico file.
// usage: make_vondview_icon OUTPUT.ico
#include <cstdio>

#include "flat_icon.h"

namespace {

using flat_icon::Colour;
using flat_icon::Shape;

constexpr Colour kBrownEdge{122, 78, 22};
constexpr Colour kBoxFront{217, 164, 65};
constexpr Colour kBoxLid{237, 192, 106};
constexpr Colour kSheetEdge{40, 70, 120};
constexpr Colour kSheet{245, 247, 250};
constexpr Colour kLine{52, 110, 190};

const Shape kDrawing[] = {
    // The parcel, bottom left.
    {Shape::rectangle, {0.04, 0.50}, {0.62, 0.96}, {}, kBrownEdge},
    {Shape::rectangle, {0.08, 0.54}, {0.58, 0.92}, {}, kBoxFront},
    {Shape::rectangle, {0.00, 0.42}, {0.66, 0.56}, {}, kBrownEdge},
    {Shape::rectangle, {0.04, 0.46}, {0.62, 0.52}, {}, kBoxLid},
    // The list of its files, a sheet standing out of it.
    {Shape::rectangle, {0.36, 0.02}, {0.98, 0.74}, {}, kSheetEdge},
    {Shape::rectangle, {0.40, 0.06}, {0.94, 0.70}, {}, kSheet},
    {Shape::rectangle, {0.46, 0.14}, {0.88, 0.21}, {}, kLine},
    {Shape::rectangle, {0.46, 0.29}, {0.82, 0.36}, {}, kLine},
    {Shape::rectangle, {0.46, 0.44}, {0.88, 0.51}, {}, kLine},
    {Shape::rectangle, {0.46, 0.59}, {0.76, 0.66}, {}, kLine},
};

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_vondview_icon OUTPUT.ico\n");
        return 1;
    }
    return flat_icon::write_icon(kDrawing, argv[1], "make_vondview_icon") ? 0 : 1;
}
