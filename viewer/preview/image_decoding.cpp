// The WIC pipeline: memory stream, decoder, first frame, format converter, scaler, DIB section.
// Every step's failure ends in one reason; nothing here throws or keeps an object alive past it.
#include "preview/image_decoding.h"

#include <objbase.h>
#include <shlwapi.h>
#include <wincodec.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <iterator>

#include "com/com_ref.h"
#include "preview/image_header.h"

namespace vondview {
namespace {

// COM for the length of one decode, on a thread that has not started it; a thread that has (in
// either apartment) keeps its own.
class ComForThisCall {
public:
    // CoInitializeEx's result is kept so that the destructor knows whether this call owes a
    // CoUninitialize.
    ComForThisCall() : result_(CoInitializeEx(nullptr, COINIT_MULTITHREADED)) {}
    ~ComForThisCall()
    {
        // S_FALSE, returned when the thread was already in the multithreaded apartment, counts as
        // success and still needs its CoUninitialize. RPC_E_CHANGED_MODE is a failure and needs
        // none.
        if (SUCCEEDED(result_))
            CoUninitialize();
    }
    // Copying is barred so that one CoInitializeEx is matched by at most one CoUninitialize.
    ComForThisCall(const ComForThisCall&) = delete;
    ComForThisCall& operator=(const ComForThisCall&) = delete;
    // RPC_E_CHANGED_MODE means the thread already runs a single-threaded apartment, so COM objects
    // can still be created there.
    bool usable() const { return SUCCEEDED(result_) || result_ == RPC_E_CHANGED_MODE; }

private:
    HRESULT result_;
};

// Two results get plain reasons; any other names the step and prints the HRESULT as eight hex
// digits, which with "0x" and the terminator fit the 16-wide buffer.
std::wstring step_failed(const wchar_t* step, HRESULT result)
{
    if (result == WINCODEC_ERR_COMPONENTNOTFOUND)
        return L"this system has no decoder for it";
    if (result == E_OUTOFMEMORY)
        return L"there is not enough memory to decode it";
    wchar_t code[16];
    std::swprintf(code, std::size(code), L"0x%08lX", static_cast<unsigned long>(result));
    return std::wstring(L"it does not decode: ") + step + L" failed (" + code + L")";
}

// Only `failure` is set, so the bitmap stays empty and both sizes stay zero.
DecodedImage failed(std::wstring why)
{
    DecodedImage image;
    image.failure = std::move(why);
    return image;
}

}  // namespace

// A zero or negative box side is taken as 1, so the scale below is always positive.
SIZE fitted_size(std::uint32_t width, std::uint32_t height, SIZE box)
{
    const LONG box_width = std::max<LONG>(box.cx, 1);
    const LONG box_height = std::max<LONG>(box.cy, 1);
    if (width <= static_cast<std::uint32_t>(box_width) && height <= static_cast<std::uint32_t>(box_height))
        return SIZE{static_cast<LONG>(width), static_cast<LONG>(height)};
    // The smaller ratio keeps the aspect: for 4000 x 3000 in 800 x 800, min(0.2, 0.2667) = 0.2
    // gives 800 x 600.
    const double scale = std::min(static_cast<double>(box_width) / width, static_cast<double>(box_height) / height);
    // Clamping keeps a side that rounds to 0 at 1 pixel, and keeps it within the box: 10000 x 1 in
    // 100 x 100 gives 100 x 1.
    const auto scaled = [scale](std::uint32_t side, LONG most) {
        return std::clamp<LONG>(static_cast<LONG>(std::lround(side * scale)), 1, most);
    };
    return SIZE{scaled(width, box_width), scaled(height, box_height)};
}

DecodedImage decode_image(std::span<const std::byte> image, ImageFormat format, SIZE box)
{
    // The header check runs before COM or any decoder, so a refused image costs no allocation by a
    // codec.
    const DeclaredSize declared = declared_image_size(image, format);
    if (!declared.read)
        return failed(declared.why);
    if (std::wstring refusal = image_size_refusal(declared.width, declared.height, declared.pixels); !refusal.empty())
        return failed(std::move(refusal));
    // SHCreateMemStream takes its size as a UINT, so a larger span would be cut short.
    if (image.size() > UINT_MAX)
        return failed(L"it is too large to decode");

    // It is declared before every COM object, so they are all released (destroyed in reverse
    // order) before CoUninitialize runs.
    ComForThisCall com;
    if (!com.usable())
        return failed(L"COM could not be started on this thread");
    ComRef<IWICImagingFactory> factory;
    HRESULT result = CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, __uuidof(IWICImagingFactory),
                                      reinterpret_cast<void**>(factory.put()));
    if (FAILED(result))
        return failed(step_failed(L"starting the imaging component", result));
    // SHCreateMemStream copies the bytes: the stream does not depend on the caller's buffer.
    ComRef<IStream> stream(SHCreateMemStream(reinterpret_cast<const BYTE*>(image.data()),
                                             static_cast<UINT>(image.size())));
    if (!stream)
        return failed(L"there is not enough memory to decode it");
    ComRef<IWICBitmapDecoder> decoder;
    result = factory->CreateDecoderFromStream(stream.get(), nullptr, WICDecodeMetadataCacheOnDemand, decoder.put());
    if (FAILED(result))
        return failed(step_failed(L"opening the image", result));
    ComRef<IWICBitmapFrameDecode> frame;
    result = decoder->GetFrame(0, frame.put());
    if (FAILED(result))
        return failed(step_failed(L"reading its first frame", result));
    UINT width = 0;
    UINT height = 0;
    result = frame->GetSize(&width, &height);
    if (FAILED(result))
        return failed(step_failed(L"reading its size", result));
    // The decoder's own word on the size, in case it reads another header than the one checked.
    if (std::wstring refusal = image_size_refusal(width, height, std::uint64_t{width} * height); !refusal.empty())
        return failed(std::move(refusal));

    ComRef<IWICBitmapSource> converted;
    // Converting to premultiplied BGRA gives the exact byte layout of the 32-bit DIB below, so
    // pixels copy straight in.
    result = WICConvertBitmapSource(GUID_WICPixelFormat32bppPBGRA, frame.get(), converted.put());
    if (FAILED(result))
        return failed(step_failed(L"converting its pixels", result));
    const SIZE shown = fitted_size(width, height, box);
    // The converter is used as it stands when the image already fits the box; otherwise the scaler
    // wrapping it takes its place.
    ComRef<IWICBitmapSource> source = converted;
    if (static_cast<UINT>(shown.cx) != width || static_cast<UINT>(shown.cy) != height) {
        ComRef<IWICBitmapScaler> scaler;
        result = factory->CreateBitmapScaler(scaler.put());
        if (SUCCEEDED(result))
            result = scaler->Initialize(converted.get(), static_cast<UINT>(shown.cx), static_cast<UINT>(shown.cy),
                                        WICBitmapInterpolationModeFant);
        if (FAILED(result))
            return failed(step_failed(L"scaling it", result));
        source = ComRef<IWICBitmapSource>(scaler.detach());
    }

    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = shown.cx;
    info.bmiHeader.biHeight = -shown.cy;  // top-down, as WIC writes rows
    info.bmiHeader.biPlanes = 1;
    // At 32 bits a row is a whole number of DWORDs, so a DIB row needs no padding and the stride
    // below is exact.
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    OwnedBitmap bitmap(CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0));
    if (!bitmap || bits == nullptr)
        return failed(L"there is not enough memory to show it");
    // Shown sides never exceed the frame's, which is held to 64 Mi pixels, so stride times rows
    // fits a UINT: 800 x 600 gives 3200 and 1,920,000.
    const UINT stride = static_cast<UINT>(shown.cx) * 4;
    // GDI may batch drawing on the section; flushing first keeps it from touching the bits while
    // WIC writes them.
    GdiFlush();
    // A null rectangle asks for every pixel of the source.
    result = source->CopyPixels(nullptr, stride, stride * static_cast<UINT>(shown.cy), static_cast<BYTE*>(bits));
    if (FAILED(result))
        return failed(step_failed(L"decoding its pixels", result));

    DecodedImage decoded;
    decoded.bitmap = std::move(bitmap);
    decoded.shown_size = shown;
    decoded.image_size = SIZE{static_cast<LONG>(width), static_cast<LONG>(height)};
    return decoded;
}

}  // namespace vondview
