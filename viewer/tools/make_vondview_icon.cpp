// Draws Vondview's application icon (an open parcel with a list of files beside it) and writes it as
// an .ico file.
// usage: make_vondview_icon OUTPUT.ico
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <vector>

namespace {

struct Colour {
    uint8_t red, green, blue;
};

struct Point {
    double x, y;
};

// A filled shape in the unit square, painted over the shapes before it.
struct Shape {
    enum Kind { rectangle, triangle } kind;
    Point a, b, c;  // rectangle: corners a and b; triangle: a, b, c
    Colour colour;

    bool covers(Point p) const
    {
        if (kind == rectangle)
            return p.x >= a.x && p.x <= b.x && p.y >= a.y && p.y <= b.y;
        auto side = [&](Point from, Point to) { return (to.x - from.x) * (p.y - from.y) - (to.y - from.y) * (p.x - from.x); };
        const double ab = side(a, b), bc = side(b, c), ca = side(c, a);
        return (ab >= 0 && bc >= 0 && ca >= 0) || (ab <= 0 && bc <= 0 && ca <= 0);
    }
};

constexpr Colour kBrownEdge{122, 78, 22};
constexpr Colour kBoxFront{217, 164, 65};
constexpr Colour kBoxLid{237, 192, 106};
constexpr Colour kSheetEdge{40, 70, 120};
constexpr Colour kSheet{245, 247, 250};
constexpr Colour kLine{52, 110, 190};

const std::vector<Shape> kDrawing = {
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

constexpr int kSamplesPerAxis = 4;  // supersampling smooths the edges

// BGRA pixels with straight alpha, top row first.
std::vector<uint8_t> draw(int size)
{
    std::vector<uint8_t> pixels;
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            double red = 0, green = 0, blue = 0, covered = 0;
            for (int sy = 0; sy < kSamplesPerAxis; ++sy) {
                for (int sx = 0; sx < kSamplesPerAxis; ++sx) {
                    const Point p{(x + (sx + 0.5) / kSamplesPerAxis) / size, (y + (sy + 0.5) / kSamplesPerAxis) / size};
                    const Shape* top = nullptr;
                    for (const Shape& shape : kDrawing) {
                        if (shape.covers(p))
                            top = &shape;
                    }
                    if (top == nullptr)
                        continue;
                    red += top->colour.red;
                    green += top->colour.green;
                    blue += top->colour.blue;
                    covered += 1;
                }
            }
            const double samples = kSamplesPerAxis * kSamplesPerAxis;
            const double divisor = covered > 0 ? covered : 1;
            pixels.push_back(static_cast<uint8_t>(blue / divisor + 0.5));
            pixels.push_back(static_cast<uint8_t>(green / divisor + 0.5));
            pixels.push_back(static_cast<uint8_t>(red / divisor + 0.5));
            pixels.push_back(static_cast<uint8_t>(255 * covered / samples + 0.5));
        }
    }
    return pixels;
}

void put16(std::vector<uint8_t>& out, uint32_t value)
{
    out.push_back(static_cast<uint8_t>(value));
    out.push_back(static_cast<uint8_t>(value >> 8));
}

void put32(std::vector<uint8_t>& out, uint32_t value)
{
    put16(out, value & 0xFFFF);
    put16(out, value >> 16);
}

// One icon image: a 32-bit DIB (bottom row first) followed by an all-clear AND mask.
std::vector<uint8_t> icon_image(int size)
{
    const std::vector<uint8_t> pixels = draw(size);
    const uint32_t row_bytes = static_cast<uint32_t>(size) * 4;
    const uint32_t mask_row_bytes = (static_cast<uint32_t>(size) + 31) / 32 * 4;
    std::vector<uint8_t> image;
    put32(image, 40);                                 // BITMAPINFOHEADER size
    put32(image, static_cast<uint32_t>(size));        // width
    put32(image, static_cast<uint32_t>(size) * 2);    // height of colour plus mask
    put16(image, 1);                                  // planes
    put16(image, 32);                                 // bits per pixel
    put32(image, 0);                                  // no compression
    put32(image, (row_bytes + mask_row_bytes) * static_cast<uint32_t>(size));
    put32(image, 0);
    put32(image, 0);
    put32(image, 0);
    put32(image, 0);
    for (int y = size - 1; y >= 0; --y)
        image.insert(image.end(), pixels.begin() + y * row_bytes, pixels.begin() + (y + 1) * row_bytes);
    image.insert(image.end(), static_cast<size_t>(mask_row_bytes) * static_cast<size_t>(size), 0);
    return image;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_vondview_icon OUTPUT.ico\n");
        return 1;
    }
    const int sizes[] = {16, 24, 32, 48};
    std::vector<std::vector<uint8_t>> images;
    for (int size : sizes)
        images.push_back(icon_image(size));

    std::vector<uint8_t> file;
    put16(file, 0);  // reserved
    put16(file, 1);  // type: icon
    put16(file, static_cast<uint32_t>(images.size()));
    uint32_t offset = static_cast<uint32_t>(6 + 16 * images.size());
    for (size_t i = 0; i < images.size(); ++i) {
        file.push_back(static_cast<uint8_t>(sizes[i]));  // width
        file.push_back(static_cast<uint8_t>(sizes[i]));  // height
        file.push_back(0);                               // no palette
        file.push_back(0);                               // reserved
        put16(file, 1);                                  // planes
        put16(file, 32);                                 // bits per pixel
        put32(file, static_cast<uint32_t>(images[i].size()));
        put32(file, offset);
        offset += static_cast<uint32_t>(images[i].size());
    }
    for (const std::vector<uint8_t>& image : images)
        file.insert(file.end(), image.begin(), image.end());

    std::ofstream out(argv[1], std::ios::binary);
    out.write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
    if (!out) {
        std::fprintf(stderr, "make_vondview_icon: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
