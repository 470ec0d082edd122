/*
 * Paints a list of filled shapes into square BGRA images and packs them into one .ico file.
 * Shape::covers says whether a point of the unit square lies inside a rectangle or triangle. draw
 * takes a 4 by 4 grid of samples per pixel, uses the last shape covering each sample, averages
 * colour over the covered samples only, and sets alpha from the covered fraction. icon_image wraps
 * those pixels in a bottom-up DIB with an empty AND mask. write_icon makes one image per size,
 * writes the directory with running offsets, then the images in the same order.
 */
#include "flat_icon.h"

#include <cstdio>
#include <fstream>
#include <vector>

namespace flat_icon {

using std::uint8_t;
using std::uint32_t;

bool Shape::covers(Point p) const
{
    // Inclusive test that expects a to be the smaller corner on both axes; if a.x > b.x nothing is
    // covered.
    if (kind == rectangle)
        return p.x >= a.x && p.x <= b.x && p.y >= a.y && p.y <= b.y;
    auto side = [&](Point from, Point to) { return (to.x - from.x) * (p.y - from.y) - (to.y - from.y) * (p.x - from.x); };
    const double ab = side(a, b), bc = side(b, c), ca = side(c, a);
    // Each edge's cross product gives the side p lies on; inside means all three share a sign, so
    // either winding works and points on an edge count. Example (0,0),(1,0),(0,1) with p
    // (0.25,0.25): ab 0.25, bc 0.5, ca 0.25, so it is covered.
    return (ab >= 0 && bc >= 0 && ca >= 0) || (ab <= 0 && bc <= 0 && ca <= 0);
}

namespace {

constexpr int kSamplesPerAxis = 4;  // supersampling smooths the edges

// BGRA pixels with straight alpha, top row first.
std::vector<uint8_t> draw(std::span<const Shape> drawing, int size)
{
    std::vector<uint8_t> pixels;
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            double red = 0, green = 0, blue = 0, covered = 0;
            for (int sy = 0; sy < kSamplesPerAxis; ++sy) {
                for (int sx = 0; sx < kSamplesPerAxis; ++sx) {
                    // Samples sit at sub-cell centres, scaled into the unit square: size 16, x 0,
                    // sx 0 gives 0.125/16 = 0.0078125.
                    const Point p{(x + (sx + 0.5) / kSamplesPerAxis) / size, (y + (sy + 0.5) / kSamplesPerAxis) / size};
                    const Shape* top = nullptr;
                    // The loop keeps the last match, so later shapes paint over earlier ones.
                    for (const Shape& shape : drawing) {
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
            // Colour is averaged over covered samples only, so edge pixels keep the shape's full
            // colour with partial alpha; an uncovered pixel divides by 1 and gets colour and alpha
            // 0. Eight of sixteen samples covered gives alpha 128.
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
    // Low byte first, as the icon format is little-endian.
    out.push_back(static_cast<uint8_t>(value));
    out.push_back(static_cast<uint8_t>(value >> 8));
}

void put32(std::vector<uint8_t>& out, uint32_t value)
{
    put16(out, value & 0xFFFF);
    put16(out, value >> 16);
}

// One icon image: a 32-bit DIB (bottom row first) followed by an all-clear AND mask.
std::vector<uint8_t> icon_image(std::span<const Shape> drawing, int size)
{
    const std::vector<uint8_t> pixels = draw(drawing, size);
    const uint32_t row_bytes = static_cast<uint32_t>(size) * 4;
    // Mask rows are padded to 32 bits: size 24 gives 4 bytes, 48 gives 8.
    const uint32_t mask_row_bytes = (static_cast<uint32_t>(size) + 31) / 32 * 4;
    std::vector<uint8_t> image;
    put32(image, 40);                                 // BITMAPINFOHEADER size
    put32(image, static_cast<uint32_t>(size));        // width
    // An icon's DIB height counts the colour rows and the mask rows together.
    put32(image, static_cast<uint32_t>(size) * 2);    // height of colour plus mask
    put16(image, 1);                                  // planes
    put16(image, 32);                                 // bits per pixel
    put32(image, 0);                                  // no compression
    // Image size field: at size 16, (64 + 4) * 16 = 1088.
    put32(image, (row_bytes + mask_row_bytes) * static_cast<uint32_t>(size));
    put32(image, 0);
    put32(image, 0);
    put32(image, 0);
    put32(image, 0);
    // draw returns the top row first, so rows are reversed for the bottom-up DIB.
    for (int y = size - 1; y >= 0; --y)
        image.insert(image.end(), pixels.begin() + y * row_bytes, pixels.begin() + (y + 1) * row_bytes);
    // An all-zero mask leaves transparency to the alpha channel.
    image.insert(image.end(), static_cast<size_t>(mask_row_bytes) * static_cast<size_t>(size), 0);
    return image;
}

}  // namespace

bool write_icon(std::span<const Shape> drawing, const char* path, const char* program)
{
    // Every size is below 256, so each fits the directory's one-byte width and height.
    const int sizes[] = {16, 24, 32, 48};
    std::vector<std::vector<uint8_t>> images;
    for (int size : sizes)
        images.push_back(icon_image(drawing, size));

    std::vector<uint8_t> file;
    put16(file, 0);  // reserved
    put16(file, 1);  // type: icon
    put16(file, static_cast<uint32_t>(images.size()));
    // Image data starts after the 6-byte header and one 16-byte entry per image: 6 + 16 * 4 = 70.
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

    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
    // A failed open or write leaves the stream failed, and the function reports it and returns
    // false.
    if (!out) {
        std::fprintf(stderr, "%s: cannot write %s\n", program, path);
        return false;
    }
    return true;
}

}  // namespace flat_icon
