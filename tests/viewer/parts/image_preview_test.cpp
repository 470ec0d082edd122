// Image previews through WIC: a BMP written byte by byte, a PNG encoded with the system's own
// encoder, images scaled to a box, and hostile or damaged headers refused with a reason.
#include <gtest/gtest.h>

#include <objbase.h>
#include <wincodec.h>

#include <cstring>
#include <string>

#include "com/com_ref.h"
#include "preview/image_decoding.h"
#include "preview/image_header.h"
#include "preview/preview.h"
#include "test_bytes.h"

namespace {

using namespace vondview;
using viewer_tests::append;
using viewer_tests::append_be16;
using viewer_tests::append_be32;
using viewer_tests::append_le16;
using viewer_tests::append_le32;
using viewer_tests::Bytes;
using viewer_tests::bytes_of;

// Each wide character is cut to its low byte, so a note prints as written only where it is ASCII;
// it is used just for failure messages.
std::string narrow(const std::wstring& text) { return std::string(text.begin(), text.end()); }

// A 24-bit bottom-up BMP of 2 x 2 pixels: top row red, blue; bottom row green, white.
Bytes two_by_two_bmp()
{
    constexpr std::uint32_t row_bytes = 8;  // 2 pixels of 3 bytes, padded to 4
    Bytes bmp = bytes_of("BM");
    // 54 is the 14-byte file header plus the 40-byte info header, so the whole file is 54 + 2 * 8
    // = 70 bytes.
    append_le32(bmp, 54 + 2 * row_bytes);  // file size
    append_le32(bmp, 0);                   // reserved
    append_le32(bmp, 54);                  // pixel data offset
    append_le32(bmp, 40);                  // BITMAPINFOHEADER: size
    append_le32(bmp, 2);                   // width
    append_le32(bmp, 2);                   // height (positive: bottom row first)
    append_le16(bmp, 1);                   // planes
    append_le16(bmp, 24);                  // bits per pixel
    append_le32(bmp, 0);                   // BI_RGB
    append_le32(bmp, 2 * row_bytes);       // image size
    append_le32(bmp, 2835);                // 72 DPI, both ways
    append_le32(bmp, 2835);
    append_le32(bmp, 0);                   // colours used
    append_le32(bmp, 0);                   // important colours
    append(bmp, bytes_of({0x00, 0xFF, 0x00, 0xFF, 0xFF, 0xFF, 0, 0}));  // bottom: green, white (BGR)
    append(bmp, bytes_of({0x00, 0x00, 0xFF, 0xFF, 0x00, 0x00, 0, 0}));  // top: red, blue
    return bmp;
}

// A PNG of `width` x `height` opaque pixels of one BGRA colour, written by WIC's PNG encoder.
Bytes encoded_png(UINT width, UINT height, std::uint32_t bgra)
{
    // Width is widened to size_t before the product, so the pixel count cannot overflow UINT.
    std::vector<std::uint32_t> pixels(std::size_t{width} * height, bgra);
    ComRef<IWICImagingFactory> factory;
    // These are EXPECT rather than ASSERT because ASSERT needs a void function and this one
    // returns bytes. A failure is recorded and the function goes on.
    EXPECT_HRESULT_SUCCEEDED(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER,
                                              __uuidof(IWICImagingFactory), reinterpret_cast<void**>(factory.put())));
    ComRef<IStream> stream;
    // A null HGLOBAL with TRUE has the stream allocate its own memory and free it on release.
    EXPECT_HRESULT_SUCCEEDED(CreateStreamOnHGlobal(nullptr, TRUE, stream.put()));
    ComRef<IWICBitmapEncoder> encoder;
    EXPECT_HRESULT_SUCCEEDED(factory->CreateEncoder(GUID_ContainerFormatPng, nullptr, encoder.put()));
    EXPECT_HRESULT_SUCCEEDED(encoder->Initialize(stream.get(), WICBitmapEncoderNoCache));
    ComRef<IWICBitmapFrameEncode> frame;
    EXPECT_HRESULT_SUCCEEDED(encoder->CreateNewFrame(frame.put(), nullptr));
    EXPECT_HRESULT_SUCCEEDED(frame->Initialize(nullptr));
    EXPECT_HRESULT_SUCCEEDED(frame->SetSize(width, height));
    // SetPixelFormat may replace the requested format with one the encoder supports. The check
    // after it makes sure the pixels written below are taken as BGRA.
    WICPixelFormatGUID format = GUID_WICPixelFormat32bppBGRA;
    EXPECT_HRESULT_SUCCEEDED(frame->SetPixelFormat(&format));
    EXPECT_TRUE(IsEqualGUID(format, GUID_WICPixelFormat32bppBGRA)) << "the encoder asked for another format";
    // The stride is 4 bytes a pixel with no padding, and the buffer passed is the whole image at
    // once.
    EXPECT_HRESULT_SUCCEEDED(frame->WritePixels(height, width * 4, width * height * 4,
                                                reinterpret_cast<BYTE*>(pixels.data())));
    // The frame is committed before the encoder; the stream holds the whole PNG only after both.
    EXPECT_HRESULT_SUCCEEDED(frame->Commit());
    EXPECT_HRESULT_SUCCEEDED(encoder->Commit());
    STATSTG stat{};
    EXPECT_HRESULT_SUCCEEDED(stream->Stat(&stat, STATFLAG_NONAME));
    Bytes png(static_cast<std::size_t>(stat.cbSize.QuadPart));
    LARGE_INTEGER start{};
    // The encoder leaves the stream's position at its end, so a read from there would give
    // nothing.
    EXPECT_HRESULT_SUCCEEDED(stream->Seek(start, STREAM_SEEK_SET, nullptr));
    ULONG read = 0;
    EXPECT_HRESULT_SUCCEEDED(stream->Read(png.data(), static_cast<ULONG>(png.size()), &read));
    EXPECT_EQ(read, png.size());
    return png;
}

// The premultiplied BGRA pixel at (x, y) of a preview's top-down DIB section.
std::uint32_t pixel_at(const PreviewContent& preview, int x, int y)
{
    DIBSECTION section{};
    // GetObjectW fills a whole DIBSECTION only for a DIB section, so a preview bitmap of any other
    // kind fails here.
    EXPECT_EQ(GetObjectW(preview.bitmap.get(), sizeof section, &section), static_cast<int>(sizeof section));
    // The rows run top-down, so row y begins y strides after bmBits.
    const auto* row = static_cast<const std::uint8_t*>(section.dsBm.bmBits) + y * section.dsBm.bmWidthBytes;
    std::uint32_t value = 0;
    // memcpy reads the four bytes without an aligned uint32 access. In little-endian order, B, G,
    // R, A becomes 0xAARRGGBB.
    std::memcpy(&value, row + x * 4, 4);
    return value;
}

class ImagePreview : public testing::Test {
protected:
    // WIC's factory is a COM object, so each test initialises COM on its thread and TearDown
    // balances it.
    void SetUp() override { ASSERT_HRESULT_SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)); }
    void TearDown() override { CoUninitialize(); }
};

TEST_F(ImagePreview, BmpWrittenByHandDecodesWithItsColours)
{
    const Bytes bmp = two_by_two_bmp();
    // The second argument is the whole file's size, which here equals the bytes given. 1252 is the
    // code page, and 100 x 100 is the box the image must fit.
    PreviewContent preview = make_preview(bmp, bmp.size(), L"tiny.bmp", 1252, SIZE{100, 100});
    ASSERT_EQ(preview.kind, PreviewKind::image) << narrow(preview.note);
    EXPECT_EQ(preview.detected.image, ImageFormat::bmp);
    EXPECT_EQ(preview.bitmap_size.cx, 2);
    EXPECT_EQ(preview.bitmap_size.cy, 2);
    // The file stores the bottom row first, yet row 0 of the preview is its top row: decoding
    // flips it into the top-down DIB.
    EXPECT_EQ(pixel_at(preview, 0, 0), 0xFFFF0000u) << "top left red (BGRA, opaque)";
    EXPECT_EQ(pixel_at(preview, 1, 0), 0xFF0000FFu) << "top right blue";
    EXPECT_EQ(pixel_at(preview, 0, 1), 0xFF00FF00u) << "bottom left green";
    EXPECT_EQ(pixel_at(preview, 1, 1), 0xFFFFFFFFu) << "bottom right white";
}

TEST_F(ImagePreview, PngIsScaledDownToTheBoxKeepingItsAspect)
{
    // A 2:1 image of one opaque colour, so any pixel of the scaled copy should keep that colour.
    const Bytes png = encoded_png(40, 20, 0xFF20C040u);
    ASSERT_FALSE(png.empty());
    PreviewContent preview = make_preview(png, png.size(), L"wide.png", 1252, SIZE{10, 10});
    ASSERT_EQ(preview.kind, PreviewKind::image) << narrow(preview.note);
    EXPECT_EQ(preview.detected.image, ImageFormat::png);
    EXPECT_EQ(preview.image_size.cx, 40);
    EXPECT_EQ(preview.image_size.cy, 20);
    // 40 x 20 into 10 x 10 scales by the smaller of 10/40 and 10/20, a quarter, giving 10 x 5.
    EXPECT_EQ(preview.bitmap_size.cx, 10);
    EXPECT_EQ(preview.bitmap_size.cy, 5);
    // Alpha is full, so premultiplying leaves the colour unchanged.
    EXPECT_EQ(pixel_at(preview, 4, 2), 0xFF20C040u);
    EXPECT_FALSE(preview.truncated);

    // Both scale factors, 400/40 and 300/20, exceed 1 here.
    PreviewContent small_enough = make_preview(png, png.size(), L"wide.png", 1252, SIZE{400, 300});
    ASSERT_EQ(small_enough.kind, PreviewKind::image);
    EXPECT_EQ(small_enough.bitmap_size.cx, 40) << "a smaller image is not enlarged";
    EXPECT_EQ(small_enough.bitmap_size.cy, 20);
}

TEST_F(ImagePreview, FittedSizes)
{
    struct FitCase {
        std::uint32_t width, height;
        SIZE box;
        LONG cx, cy;
    };
    // 1000 x 1 into 10 x 10 scales by 1/100, which would make the height 0; it is kept at 1. An
    // empty or negative box still gives 1 x 1, and 3 x 3 stays 3 x 3 in a larger box.
    const FitCase cases[] = {
        {40, 20, {10, 10}, 10, 5},  {20, 40, {10, 10}, 5, 10},   {10, 10, {10, 10}, 10, 10},
        {3, 3, {100, 50}, 3, 3},    {1000, 1, {10, 10}, 10, 1},  {5, 5, {0, -3}, 1, 1},
    };
    for (const FitCase& c : cases) {
        const SIZE got = fitted_size(c.width, c.height, c.box);
        EXPECT_EQ(got.cx, c.cx) << c.width << "x" << c.height;
        EXPECT_EQ(got.cy, c.cy) << c.width << "x" << c.height;
    }
}

// Headers that declare 100000 x 100000 pixels (or frames as large), in every format.
Bytes hostile_png()
{
    // The PNG signature comes first, then an IHDR chunk of 13 bytes whose width and height are
    // big-endian words at offsets 16 and 20.
    Bytes png = bytes_of({0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A});
    append_be32(png, 13);
    append(png, bytes_of("IHDR"));
    append_be32(png, 100000);
    append_be32(png, 100000);
    append(png, bytes_of({8, 6, 0, 0, 0}));  // 8-bit RGBA
    append_be32(png, 0);                     // CRC (not checked before the size is)
    return png;
}

Bytes hostile_bmp()
{
    Bytes bmp = two_by_two_bmp();
    // In two_by_two_bmp, the 14-byte file header is followed by the info header's 4-byte size
    // field, so the width lies at 18 and the height at 22. Both are overwritten with a
    // little-endian 100000.
    for (std::size_t at : {18u, 22u}) {
        Bytes size;
        append_le32(size, 100000);
        std::copy(size.begin(), size.end(), bmp.begin() + static_cast<std::ptrdiff_t>(at));
    }
    return bmp;
}

Bytes hostile_gif()
{
    // A 10 x 10 screen with one frame of 65535 x 65535.
    Bytes gif = bytes_of("GIF89a");
    append_le16(gif, 10);
    append_le16(gif, 10);
    append(gif, bytes_of({0x00, 0, 0}));  // no global colour table
    // An image descriptor at left 0, top 0 gives the frame's width and height, far past the 10 x
    // 10 screen.
    append(gif, bytes_of({0x2C}));
    append_le16(gif, 0);
    append_le16(gif, 0);
    append_le16(gif, 65535);
    append_le16(gif, 65535);
    append(gif, bytes_of({0x00, 2, 1, 0x44, 0, 0x3B}));
    return gif;
}

Bytes hostile_jpeg()
{
    Bytes jpeg = bytes_of({0xFF, 0xD8, 0xFF, 0xE0});
    append_be16(jpeg, 16);
    append(jpeg, bytes_of({'J', 'F', 'I', 'F', 0, 1, 1, 0, 0, 1, 0, 1, 0, 0}));
    // The frame header follows the 16-byte JFIF segment; its declared size is what the check must
    // reach.
    append(jpeg, bytes_of({0xFF, 0xC0}));
    append_be16(jpeg, 11);
    append(jpeg, bytes_of({8}));
    append_be16(jpeg, 65535);  // height
    append_be16(jpeg, 65535);  // width
    append(jpeg, bytes_of({1, 1, 0x11, 0, 0xFF, 0xD9}));
    return jpeg;
}

Bytes hostile_tiff()
{
    // "II" marks little-endian, and the first IFD begins at offset 8, right after this header.
    Bytes tiff = bytes_of({'I', 'I', 0x2A, 0});
    append_le32(tiff, 8);
    append_le16(tiff, 2);  // entries
    // Tags 256 and 257, width and height, each hold one LONG of 100000 stored in the entry itself.
    for (std::uint32_t tag : {256u, 257u}) {
        append_le16(tiff, tag);
        append_le16(tiff, 4);  // LONG
        append_le32(tiff, 1);
        append_le32(tiff, 100000);
    }
    // A next-IFD offset of 0 ends the chain.
    append_le32(tiff, 0);
    return tiff;
}

Bytes hostile_dds()
{
    Bytes dds = bytes_of("DDS ");
    append_le32(dds, 124);
    append_le32(dds, 0x1007);  // caps, height, width, pixel format
    append_le32(dds, 100000);  // height
    append_le32(dds, 100000);  // width
    // The resize zero-fills the rest of the 4-byte magic and 124-byte header, so only the fields
    // above are set.
    dds.resize(128);
    return dds;
}

TEST_F(ImagePreview, HugeDeclaredSizesAreRefusedBeforeDecoding)
{
    struct HostileCase {
        const char* label;
        Bytes image;
        ImageFormat format;
        std::uint32_t width, height;
    };
    const HostileCase cases[] = {
        {"png", hostile_png(), ImageFormat::png, 100000, 100000},
        {"bmp", hostile_bmp(), ImageFormat::bmp, 100000, 100000},
        {"gif frame", hostile_gif(), ImageFormat::gif, 65535, 65535},
        {"jpeg", hostile_jpeg(), ImageFormat::jpeg, 65535, 65535},
        {"tiff", hostile_tiff(), ImageFormat::tiff, 100000, 100000},
        {"dds", hostile_dds(), ImageFormat::dds, 100000, 100000},
    };
    for (const HostileCase& c : cases) {
        SCOPED_TRACE(c.label);
        // declared_image_size reads the size from the header alone. Every header here is whole, so
        // it must succeed.
        const DeclaredSize declared = declared_image_size(c.image, c.format);
        ASSERT_TRUE(declared.read) << narrow(declared.why);
        EXPECT_EQ(declared.width, c.width);
        EXPECT_EQ(declared.height, c.height);
        // The refusal is checked on its own and then through make_preview, which must refuse the
        // same size before decoding and fall back on hex with no bitmap.
        EXPECT_FALSE(image_size_refusal(declared.width, declared.height, declared.pixels).empty());

        PreviewContent preview = make_preview(c.image, c.image.size(), L"hostile", 1252, SIZE{100, 100});
        EXPECT_EQ(preview.detected.image, c.format);
        EXPECT_EQ(preview.kind, PreviewKind::hex);
        EXPECT_FALSE(preview.bitmap);
        const std::wstring size_text = std::to_wstring(c.width) + L" x " + std::to_wstring(c.height);
        // The note names the declared size as "W x H", for example "65535 x 65535" for the JPEG.
        EXPECT_NE(preview.note.find(size_text), std::wstring::npos) << narrow(preview.note);
    }
}

TEST_F(ImagePreview, AcceptedSizesPassTheLimits)
{
    // 8192 x 8192 is 67,108,864 pixels and passes, while 10000 x 10000, which is 100,000,000, does
    // not (below), so the pixel limit lies between them.
    EXPECT_TRUE(image_size_refusal(8192, 8192, 8192ull * 8192).empty());
    EXPECT_TRUE(image_size_refusal(longest_image_side, 16, 16ull * longest_image_side).empty());
    // One past the longest side is refused even with a single row, so the side limit holds on its
    // own.
    EXPECT_FALSE(image_size_refusal(longest_image_side + 1, 1, longest_image_side + 1).empty());
    EXPECT_FALSE(image_size_refusal(10000, 10000, 100'000'000).empty()) << "past the pixels in all";
    // A zero side is refused too.
    EXPECT_FALSE(image_size_refusal(0, 10, 0).empty());
}

TEST_F(ImagePreview, DamagedImagesFallBackOnHexWithAReason)
{
    struct DamagedCase {
        const char* label;
        Bytes image;
    };
    Bytes cut_png = encoded_png(8, 8, 0xFF000000u);
    // Halving cuts the PNG's data but keeps a valid header, so the size check passes and the
    // decoder must fail.
    cut_png.resize(cut_png.size() / 2);
    Bytes garbage_png = hostile_png();
    // Offset 16 holds IHDR's width and height. 16 x 16 passes the limits, so the failure comes
    // from the body that follows.
    std::copy_n(bytes_of({0, 0, 0, 16, 0, 0, 0, 16}).begin(), 8, garbage_png.begin() + 16);  // 16 x 16
    append(garbage_png, viewer_tests::varied(300, 4));
    const DamagedCase cases[] = {
        {"png cut in half", cut_png},
        {"png with a garbage body", garbage_png},
        {"png signature alone", bytes_of({0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A})},
        {"jpeg without a frame", bytes_of({0xFF, 0xD8, 0xFF, 0xD9})},
        {"gif with no frame", bytes_of({'G', 'I', 'F', '8', '9', 'a', 10, 0, 10, 0, 0, 0, 0, 0x3B})},
        {"tiff whose IFD is past the end", bytes_of({'I', 'I', 0x2A, 0, 0xFF, 0xFF, 0, 0})},
    };
    for (const DamagedCase& c : cases) {
        SCOPED_TRACE(c.label);
        PreviewContent preview = make_preview(c.image, c.image.size(), L"bad", 1252, SIZE{100, 100});
        // Each one still detects as an image though it does not decode; the fallback puts a hex
        // dump in text and a reason in the note.
        EXPECT_EQ(preview.detected.content, ContentClass::image);
        EXPECT_EQ(preview.kind, PreviewKind::hex);
        EXPECT_TRUE(preview.note.starts_with(L"This ")) << narrow(preview.note);
        EXPECT_FALSE(preview.text.empty());
    }
}

TEST_F(ImagePreview, PrefixOfAnImageIsNotDecoded)
{
    const Bytes png = encoded_png(8, 8, 0xFF000000u);
    // A file size 100 bytes past the bytes given marks them as a prefix. The preview then stays in
    // hex, and its note must say "only its first".
    PreviewContent preview = make_preview(png, png.size() + 100, L"p.png", 1252, SIZE{100, 100});
    EXPECT_EQ(preview.kind, PreviewKind::hex);
    EXPECT_NE(preview.note.find(L"only its first"), std::wstring::npos) << narrow(preview.note);
}

// A 4 x 4 DDS of one DXT1 block: the system decodes it where it has a DDS codec (Windows 8 and
// later, Wine); elsewhere it must fall back on hex with a reason.
TEST_F(ImagePreview, DdsDecodesOrFallsBackCleanly)
{
    Bytes dds = bytes_of("DDS ");
    append_le32(dds, 124);      // header size
    // 0x81007 is hostile_dds's 0x1007 plus the linear-size flag.
    append_le32(dds, 0x81007);  // caps, height, width, pixel format, linear size
    append_le32(dds, 4);        // height
    append_le32(dds, 4);        // width
    append_le32(dds, 8);        // linear size: one block
    append_le32(dds, 0);        // depth
    append_le32(dds, 1);        // mipmaps
    // 4 bytes of magic and 28 bytes of fields plus 11 reserved words of 4 come to 76, where the
    // pixel format begins; the reserved words are zero.
    dds.resize(4 + 72);         // 11 reserved words
    append_le32(dds, 32);       // pixel format: size
    append_le32(dds, 4);        // DDPF_FOURCC
    append(dds, bytes_of("DXT1"));
    // The pixel format's size, flags and FourCC take 12 of its 32 bytes. Resizing to 108
    // zero-fills the other 20, so the caps come at 108.
    dds.resize(4 + 124 - 20);   // bit count and masks unused with a FourCC
    append_le32(dds, 0x1000);   // caps: texture
    // The rest of the 128-byte header is zero-filled, and the single block follows it.
    dds.resize(128);
    append(dds, bytes_of({0x00, 0xF8, 0x00, 0xF8, 0, 0, 0, 0}));  // both endpoints red, every index 0
    PreviewContent preview = make_preview(dds, dds.size(), L"t.dds", 1252, SIZE{100, 100});
    ASSERT_EQ(preview.detected.image, ImageFormat::dds);
    // Either outcome passes, since which one happens depends on the codecs the system has.
    if (preview.kind == PreviewKind::image) {
        EXPECT_EQ(preview.bitmap_size.cx, 4);
        // Red as the codec widens five bits: alpha and red full (or nearly), no green or blue.
        const std::uint32_t pixel = pixel_at(preview, 2, 2);
        // The mask drops red: alpha must be 0xFF, and green and blue 0.
        EXPECT_EQ(pixel & 0xFF00FFFFu, 0xFF000000u) << std::hex << pixel;
        // Red may come out 0xF8 or 0xFF depending on how five bits are widened, and 0xF0 admits
        // either.
        EXPECT_GE((pixel >> 16) & 0xFF, 0xF0u) << std::hex << pixel;
    } else {
        EXPECT_EQ(preview.kind, PreviewKind::hex);
        EXPECT_TRUE(preview.note.starts_with(L"This DDS image is not shown")) << narrow(preview.note);
    }
}

// A GIF of a small screen with `frames` frames of `side` x `side`, each with a token of data: a
// decoder that decodes every frame on opening (Wine's does) sets aside memory for all of them.
Bytes gif_of_many_frames(std::uint32_t frames, std::uint32_t side)
{
    Bytes gif = bytes_of("GIF89a");
    append_le16(gif, 10);
    append_le16(gif, 10);
    append(gif, bytes_of({0x00, 0, 0}));
    // Each frame carries a graphic control extension with a delay, a descriptor at 0,0 of side x
    // side, and a token of image data.
    for (std::uint32_t i = 0; i < frames; ++i) {
        append(gif, bytes_of({0x21, 0xF9, 4, 0, 1, 0, 0, 0}));  // graphic control: a delay
        append(gif, bytes_of({0x2C}));
        // One 32-bit zero writes left and top as two 16-bit zeros.
        append_le32(gif, 0);  // left, top
        append_le16(gif, side);
        append_le16(gif, side);
        append(gif, bytes_of({0x00, 2, 1, 0x44, 0}));
    }
    append(gif, bytes_of({0x3B}));
    return gif;
}

// A TIFF whose IFD gives its width twice: the decoder may take either.
Bytes tiff_with_two_widths(std::uint32_t first, std::uint32_t second)
{
    // "MM" marks big-endian, so every field after this uses the big-endian appends.
    Bytes tiff = bytes_of({'M', 'M', 0, 0x2A});
    append_be32(tiff, 8);
    append_be16(tiff, 3);
    // Three entries, as the count above declares: width twice, then height 16.
    const std::uint32_t tags[][2] = {{256, first}, {256, second}, {257, 16}};
    for (const auto& [tag, value] : tags) {
        append_be16(tiff, tag);
        append_be16(tiff, 4);  // LONG
        append_be32(tiff, 1);
        append_be32(tiff, value);
    }
    append_be32(tiff, 0);
    return tiff;
}

// Sizes a header may hide from a check that reads only the first frame or the last tag.
TEST_F(ImagePreview, EveryFrameAndEveryRepeatedTagCounts)
{
    struct HiddenCase {
        const char* label;
        Bytes image;
        ImageFormat format;
        std::uint32_t width, height;
        std::uint64_t pixels;
        bool refused;
    };
    // Pixels are summed over frames. 20 x 4096 x 4096 = 335,544,320 is past 8192 x 8192 =
    // 67,108,864, though one frame alone holds 16,777,216. 3 x 1024 x 1024 = 3,145,728 passes.
    const HiddenCase cases[] = {
        {"gif of 20 frames of 4096 x 4096", gif_of_many_frames(20, 4096), ImageFormat::gif, 4096, 4096,
         20ull * 4096 * 4096, true},
        {"gif of 3 frames of 1024 x 1024", gif_of_many_frames(3, 1024), ImageFormat::gif, 1024, 1024,
         3ull * 1024 * 1024, false},
        {"tiff giving a huge width first", tiff_with_two_widths(100000, 16), ImageFormat::tiff, 100000, 16,
         100000ull * 16, true},
        {"tiff giving a huge width last", tiff_with_two_widths(16, 100000), ImageFormat::tiff, 100000, 16,
         100000ull * 16, true},
    };
    for (const HiddenCase& c : cases) {
        SCOPED_TRACE(c.label);
        const DeclaredSize declared = declared_image_size(c.image, c.format);
        ASSERT_TRUE(declared.read) << narrow(declared.why);
        EXPECT_EQ(declared.width, c.width);
        EXPECT_EQ(declared.height, c.height);
        EXPECT_EQ(declared.pixels, c.pixels);
        EXPECT_EQ(image_size_refusal(declared.width, declared.height, declared.pixels).empty(), !c.refused);
        // Only refused cases go through make_preview, whose note must say the size is more than
        // the preview decodes.
        if (c.refused) {
            PreviewContent preview = make_preview(c.image, c.image.size(), L"hidden", 1252, SIZE{100, 100});
            EXPECT_EQ(preview.kind, PreviewKind::hex);
            EXPECT_NE(preview.note.find(L"more than the preview decodes"), std::wstring::npos) << narrow(preview.note);
        }
    }
}

// Images a hostile entry may be, through the whole preview: a sliver decodes fitted to the box,
// every other one falls back on hex with a reason, none faults.
TEST_F(ImagePreview, SliversCutHeadersAndOddOffsets)
{
    Bytes zero_png = hostile_png();
    // Zeroing offsets 16 to 23 declares 0 x 0, which the limits refuse.
    std::fill_n(zero_png.begin() + 16, 8, std::byte{0});
    Bytes tall_png = hostile_png();
    // 1 x 100000 is only 100,000 pixels, so it is refused for its side. With 1 x 30000 decoding
    // below, the longest side allowed is at least 30000 and under 100000.
    std::copy_n(bytes_of({0, 0, 0, 1, 0, 1, 0x86, 0xA0}).begin(), 8, tall_png.begin() + 16);  // 1 x 100000
    Bytes tiff_odd_ifd = bytes_of({'I', 'I', 0x2A, 0});
    // The IFD offset is 9, odd, and one padding byte puts the IFD there.
    append_le32(tiff_odd_ifd, 9);
    tiff_odd_ifd.push_back(std::byte{0});
    append_le16(tiff_odd_ifd, 1);
    // One entry, tag 256 as a SHORT of 4, with no height tag, then a next-IFD offset of 0.
    append_le16(tiff_odd_ifd, 256);
    append_le16(tiff_odd_ifd, 3);
    append_le32(tiff_odd_ifd, 1);
    append_le32(tiff_odd_ifd, 4);
    append_le32(tiff_odd_ifd, 0);
    // An IFD offset of 0xFFFFFFF0 points far past this 8-byte file.
    Bytes tiff_endless_ifd = bytes_of({'M', 'M', 0, 0x2A, 0xFF, 0xFF, 0xFF, 0xF0});
    // The IFD at 8 claims 65535 entries, and the file ends right after the count.
    Bytes tiff_many_entries = bytes_of({'I', 'I', 0x2A, 0, 8, 0, 0, 0, 0xFF, 0xFF});
    Bytes jpeg_cut_in_frame = hostile_jpeg();
    // 26 bytes end one byte into the height: 20 bytes of start marker and JFIF segment, then 2 of
    // frame marker, 2 of length and 1 of precision.
    jpeg_cut_in_frame.resize(26);
    Bytes gif_cut_in_frame = hostile_gif();
    // 17 bytes: 13 of signature, screen size and flags, then the descriptor's 0x2C, its left, and
    // one byte of its top.
    gif_cut_in_frame.resize(17);
    Bytes bmp_cut = two_by_two_bmp();
    // 20 bytes: the 14-byte file header, the info header's size, and half the width.
    bmp_cut.resize(20);
    Bytes dds_cut = hostile_dds();
    // 14 bytes: magic, header size, flags, and half the height.
    dds_cut.resize(14);
    struct SliverCase {
        const char* label;
        Bytes image;
        PreviewKind kind;
        SIZE shown;
    };
    // 1 x 30000 into 100 x 100 scales by 1/300, so the width stays at 1 and the height becomes
    // 100.
    const SliverCase cases[] = {
        {"png of 1 x 30000", encoded_png(1, 30000, 0xFF00FF00u), PreviewKind::image, SIZE{1, 100}},
        {"png of 0 x 0", zero_png, PreviewKind::hex, {}},
        {"png of 1 x 100000", tall_png, PreviewKind::hex, {}},
        {"tiff with its IFD at an odd offset, no height", tiff_odd_ifd, PreviewKind::hex, {}},
        {"tiff with its IFD past the end", tiff_endless_ifd, PreviewKind::hex, {}},
        {"tiff with 65535 entries and none there", tiff_many_entries, PreviewKind::hex, {}},
        {"jpeg cut in its frame header", jpeg_cut_in_frame, PreviewKind::hex, {}},
        {"gif cut in its image descriptor", gif_cut_in_frame, PreviewKind::hex, {}},
        {"bmp cut in its info header", bmp_cut, PreviewKind::hex, {}},
        {"dds cut in its header", dds_cut, PreviewKind::hex, {}},
    };
    for (const SliverCase& c : cases) {
        SCOPED_TRACE(c.label);
        PreviewContent preview = make_preview(c.image, c.image.size(), L"sliver", 1252, SIZE{100, 100});
        EXPECT_EQ(preview.detected.content, ContentClass::image);
        // ASSERT, so that a wrong kind stops before the checks for that kind.
        ASSERT_EQ(preview.kind, c.kind) << narrow(preview.note);
        if (c.kind == PreviewKind::image) {
            EXPECT_EQ(preview.bitmap_size.cx, c.shown.cx);
            EXPECT_EQ(preview.bitmap_size.cy, c.shown.cy);
        } else {
            EXPECT_TRUE(preview.note.starts_with(L"This ")) << narrow(preview.note);
            EXPECT_FALSE(preview.bitmap);
        }
    }
}

}  // namespace
