#include "ui/win32/png_image.h"

#include <objidl.h>
// After <windows.h> and <objidl.h>, which it needs:
#include <gdiplus.h>

#include <cstdint>
#include <cstring>
#include <utility>

#include "platform/win32/dll_search.h"

namespace ui::win32 {
namespace {

// GDI+ is not one of the DLLs Windows always loads from its own folder, so it is not imported
// by name (a gdiplus.dll beside the program would be loaded before any of it runs): it is
// loaded from the system at run time, with the functions the pictures need.
struct GdiplusFunctions {
  decltype(&Gdiplus::GdiplusStartup) GdiplusStartup;
  decltype(&Gdiplus::GdiplusShutdown) GdiplusShutdown;
  decltype(&Gdiplus::DllExports::GdipBitmapLockBits) GdipBitmapLockBits;
  decltype(&Gdiplus::DllExports::GdipBitmapUnlockBits) GdipBitmapUnlockBits;
  decltype(&Gdiplus::DllExports::GdipCreateBitmapFromScan0) GdipCreateBitmapFromScan0;
  decltype(&Gdiplus::DllExports::GdipCreateBitmapFromStream) GdipCreateBitmapFromStream;
  decltype(&Gdiplus::DllExports::GdipCreateHBITMAPFromBitmap) GdipCreateHBITMAPFromBitmap;
  decltype(&Gdiplus::DllExports::GdipCreateImageAttributes) GdipCreateImageAttributes;
  decltype(&Gdiplus::DllExports::GdipDeleteGraphics) GdipDeleteGraphics;
  decltype(&Gdiplus::DllExports::GdipDisposeImage) GdipDisposeImage;
  decltype(&Gdiplus::DllExports::GdipDisposeImageAttributes) GdipDisposeImageAttributes;
  decltype(&Gdiplus::DllExports::GdipDrawImageRectRectI) GdipDrawImageRectRectI;
  decltype(&Gdiplus::DllExports::GdipGetImageGraphicsContext) GdipGetImageGraphicsContext;
  decltype(&Gdiplus::DllExports::GdipGetImageHeight) GdipGetImageHeight;
  decltype(&Gdiplus::DllExports::GdipGetImageWidth) GdipGetImageWidth;
  decltype(&Gdiplus::DllExports::GdipSetImageAttributesWrapMode) GdipSetImageAttributesWrapMode;
  decltype(&Gdiplus::DllExports::GdipSetInterpolationMode) GdipSetInterpolationMode;
  decltype(&Gdiplus::DllExports::GdipSetPixelOffsetMode) GdipSetPixelOffsetMode;
};
GdiplusFunctions gdip;

template <typename Function>
bool lookUp(HMODULE module, const char* name, Function* function) {
  *function = reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(module, name)));
  return *function != nullptr;
}

// Whether GDI+ and every function above were found; looked for once.
bool gdiplusLoaded() {
  static const bool loaded = [] {
    HMODULE module = platform::win32::loadSystemLibrary(L"gdiplus.dll");
    return module != nullptr && lookUp(module, "GdiplusStartup", &gdip.GdiplusStartup) &&
           lookUp(module, "GdiplusShutdown", &gdip.GdiplusShutdown) &&
           lookUp(module, "GdipBitmapLockBits", &gdip.GdipBitmapLockBits) &&
           lookUp(module, "GdipBitmapUnlockBits", &gdip.GdipBitmapUnlockBits) &&
           lookUp(module, "GdipCreateBitmapFromScan0", &gdip.GdipCreateBitmapFromScan0) &&
           lookUp(module, "GdipCreateBitmapFromStream", &gdip.GdipCreateBitmapFromStream) &&
           lookUp(module, "GdipCreateHBITMAPFromBitmap", &gdip.GdipCreateHBITMAPFromBitmap) &&
           lookUp(module, "GdipCreateImageAttributes", &gdip.GdipCreateImageAttributes) &&
           lookUp(module, "GdipDeleteGraphics", &gdip.GdipDeleteGraphics) &&
           lookUp(module, "GdipDisposeImage", &gdip.GdipDisposeImage) &&
           lookUp(module, "GdipDisposeImageAttributes", &gdip.GdipDisposeImageAttributes) &&
           lookUp(module, "GdipDrawImageRectRectI", &gdip.GdipDrawImageRectRectI) &&
           lookUp(module, "GdipGetImageGraphicsContext", &gdip.GdipGetImageGraphicsContext) &&
           lookUp(module, "GdipGetImageHeight", &gdip.GdipGetImageHeight) &&
           lookUp(module, "GdipGetImageWidth", &gdip.GdipGetImageWidth) &&
           lookUp(module, "GdipSetImageAttributesWrapMode", &gdip.GdipSetImageAttributesWrapMode) &&
           lookUp(module, "GdipSetInterpolationMode", &gdip.GdipSetInterpolationMode) &&
           lookUp(module, "GdipSetPixelOffsetMode", &gdip.GdipSetPixelOffsetMode);
  }();
  return loaded;
}

// Each owner releases its resource on every way out of load().
struct GdiplusSession {
  ULONG_PTR token = 0;
  bool started = false;
  GdiplusSession() {
    Gdiplus::GdiplusStartupInput input;
    started = gdiplusLoaded() && gdip.GdiplusStartup(&token, &input, nullptr) == Gdiplus::Ok;
  }
  ~GdiplusSession() {
    if (started) gdip.GdiplusShutdown(token);
  }
};

struct StreamRef {
  IStream* stream = nullptr;
  ~StreamRef() {
    if (stream) stream->Release();
  }
};

// A bitmap decoded from a stream needs the stream as long as it lives: disposed first.
struct GdiplusBitmap {
  StreamRef source;
  Gdiplus::GpBitmap* bitmap = nullptr;
  ~GdiplusBitmap() {
    if (bitmap) gdip.GdipDisposeImage(bitmap);
  }
};

// A stream over a movable copy of the resource bytes, which the stream frees when released.
bool openResourceStream(int resourceId, StreamRef& out) {
  HMODULE module = GetModuleHandleW(nullptr);
  HRSRC resource = FindResourceW(module, MAKEINTRESOURCEW(resourceId), L"PNG");
  if (resource == nullptr) return false;
  const DWORD size = SizeofResource(module, resource);
  HGLOBAL loaded = LoadResource(module, resource);
  const void* bytes = loaded ? LockResource(loaded) : nullptr;
  if (bytes == nullptr || size == 0) return false;
  HGLOBAL copy = GlobalAlloc(GMEM_MOVEABLE, size);
  if (copy == nullptr) return false;
  void* target = GlobalLock(copy);
  if (target == nullptr) {
    GlobalFree(copy);
    return false;
  }
  std::memcpy(target, bytes, size);
  GlobalUnlock(copy);
  if (FAILED(CreateStreamOnHGlobal(copy, TRUE, &out.stream))) {
    GlobalFree(copy);
    return false;
  }
  return true;
}

// How much of the picture's contrast the muted picture keeps, in percent: the rest is
// lightened away toward white.
constexpr int kMutedContrast = 50;

// The picture as a disabled button shows it: each pixel over the button face, then grey by its
// luminance, then lightened. It reads as unavailable and stays recognisable. A top-down DIB.
HBITMAP makeMutedBitmap(Gdiplus::GpBitmap* picture, UINT width, UINT height, COLORREF face) {
  const Gdiplus::Rect all(0, 0, static_cast<INT>(width), static_cast<INT>(height));
  Gdiplus::BitmapData pixels;
  if (gdip.GdipBitmapLockBits(picture, &all, Gdiplus::ImageLockModeRead, PixelFormat32bppARGB,
                         &pixels) != Gdiplus::Ok) {
    return nullptr;
  }
  BITMAPINFO info = {};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = static_cast<LONG>(width);
  info.bmiHeader.biHeight = -static_cast<LONG>(height);
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HBITMAP muted = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (muted != nullptr) {
    const unsigned faceRgb[3] = {GetRValue(face), GetGValue(face), GetBValue(face)};
    for (UINT y = 0; y < height; ++y) {
      const auto* from = reinterpret_cast<const uint32_t*>(static_cast<const BYTE*>(pixels.Scan0) +
                                                           static_cast<INT_PTR>(y) * pixels.Stride);
      uint32_t* to = static_cast<uint32_t*>(bits) + static_cast<size_t>(y) * width;
      for (UINT x = 0; x < width; ++x) {
        const uint32_t argb = from[x];
        const unsigned alpha = argb >> 24;
        unsigned rgb[3] = {(argb >> 16) & 0xFF, (argb >> 8) & 0xFF, argb & 0xFF};
        for (int c = 0; c < 3; ++c) rgb[c] = (rgb[c] * alpha + faceRgb[c] * (255 - alpha)) / 255;
        const unsigned grey = (rgb[0] * 77 + rgb[1] * 150 + rgb[2] * 29) >> 8;
        const unsigned light = 255 - (255 - grey) * kMutedContrast / 100;
        to[x] = (light << 16) | (light << 8) | light;
      }
    }
  }
  gdip.GdipBitmapUnlockBits(picture, &pixels);
  return muted;
}

// A decoded picture of the program's resources; null when missing or undecodable. The session
// must outlive it.
bool decode(int resourceId, GdiplusBitmap& out) {
  if (!openResourceStream(resourceId, out.source)) return false;
  return gdip.GdipCreateBitmapFromStream(out.source.stream, &out.bitmap) == Gdiplus::Ok;
}

bool sizeOf(Gdiplus::GpBitmap* bitmap, UINT& width, UINT& height) {
  return gdip.GdipGetImageWidth(bitmap, &width) == Gdiplus::Ok &&
         gdip.GdipGetImageHeight(bitmap, &height) == Gdiplus::Ok;
}

// The picture drawn at width x height, smoothly; its edge pixels are repeated outward so the
// border does not fade into transparency.
bool scaled(Gdiplus::GpBitmap* picture, UINT width, UINT height, GdiplusBitmap& out) {
  UINT fromWidth = 0;
  UINT fromHeight = 0;
  if (!sizeOf(picture, fromWidth, fromHeight)) return false;
  if (gdip.GdipCreateBitmapFromScan0(static_cast<INT>(width), static_cast<INT>(height), 0,
                                PixelFormat32bppARGB, nullptr, &out.bitmap) != Gdiplus::Ok) {
    return false;
  }
  Gdiplus::GpGraphics* graphics = nullptr;
  if (gdip.GdipGetImageGraphicsContext(out.bitmap, &graphics) != Gdiplus::Ok) return false;
  Gdiplus::GpImageAttributes* attributes = nullptr;
  gdip.GdipCreateImageAttributes(&attributes);
  if (attributes != nullptr) {
    gdip.GdipSetImageAttributesWrapMode(attributes, Gdiplus::WrapModeTileFlipXY, 0, FALSE);
  }
  gdip.GdipSetInterpolationMode(graphics, Gdiplus::InterpolationModeHighQualityBicubic);
  gdip.GdipSetPixelOffsetMode(graphics, Gdiplus::PixelOffsetModeHalf);
  const bool drawn =
      gdip.GdipDrawImageRectRectI(graphics, picture, 0, 0, static_cast<INT>(width),
                             static_cast<INT>(height), 0, 0, static_cast<INT>(fromWidth),
                             static_cast<INT>(fromHeight), Gdiplus::UnitPixel, attributes,
                             nullptr, nullptr) == Gdiplus::Ok;
  if (attributes != nullptr) gdip.GdipDisposeImageAttributes(attributes);
  gdip.GdipDeleteGraphics(graphics);
  return drawn;
}

}  // namespace

PictureBitmaps::~PictureBitmaps() {
  if (picture_ != nullptr) DeleteObject(picture_);
  if (muted_ != nullptr) DeleteObject(muted_);
}

std::unique_ptr<PngImage> PngImage::load(int resourceId) {
  GdiplusSession session;
  if (!session.started) return nullptr;
  GdiplusBitmap decoded;
  if (!decode(resourceId, decoded)) return nullptr;
  UINT width = 0;
  UINT height = 0;
  if (!sizeOf(decoded.bitmap, width, height) || width == 0 || height == 0) return nullptr;
  return std::unique_ptr<PngImage>(
      new PngImage(resourceId, static_cast<int>(width), static_cast<int>(height)));
}

std::unique_ptr<PictureBitmaps> PngImage::fitted(int width, int height) const {
  if (width <= 0 || height <= 0) return nullptr;
  // The largest size of the picture's proportions within width x height.
  UINT targetWidth = static_cast<UINT>(width);
  UINT targetHeight = static_cast<UINT>(static_cast<long long>(height_) * width / width_);
  if (targetHeight > static_cast<UINT>(height)) {
    targetHeight = static_cast<UINT>(height);
    targetWidth = static_cast<UINT>(static_cast<long long>(width_) * height / height_);
  }
  if (targetWidth == 0 || targetHeight == 0) return nullptr;

  GdiplusSession session;
  if (!session.started) return nullptr;
  GdiplusBitmap source;
  if (!decode(resourceId_, source)) return nullptr;
  // The smallest edition that is at least as wide; the largest there is when none is.
  for (int k = 0; k < kEditionCount; ++k) {
    UINT sourceWidth = 0;
    UINT sourceHeight = 0;
    if (!sizeOf(source.bitmap, sourceWidth, sourceHeight) || sourceWidth >= targetWidth) break;
    GdiplusBitmap larger;
    if (!decode(resourceId_ + kEditionIdStep * (k + 1), larger)) break;
    std::swap(source.source.stream, larger.source.stream);
    std::swap(source.bitmap, larger.bitmap);
  }
  UINT sourceWidth = 0;
  UINT sourceHeight = 0;
  if (!sizeOf(source.bitmap, sourceWidth, sourceHeight)) return nullptr;
  GdiplusBitmap resized;
  Gdiplus::GpBitmap* picture = source.bitmap;
  if (sourceWidth != targetWidth || sourceHeight != targetHeight) {
    if (!scaled(source.bitmap, targetWidth, targetHeight, resized)) return nullptr;
    picture = resized.bitmap;
  }
  const COLORREF face = GetSysColor(COLOR_BTNFACE);
  const Gdiplus::ARGB background =
      0xFF000000u | (GetRValue(face) << 16) | (GetGValue(face) << 8) | GetBValue(face);
  HBITMAP bitmap = nullptr;
  if (gdip.GdipCreateHBITMAPFromBitmap(picture, &bitmap, background) != Gdiplus::Ok) return nullptr;
  HBITMAP muted = makeMutedBitmap(picture, targetWidth, targetHeight, face);
  // The GDI bitmaps stand on their own: GDI+ and the streams are released as we return.
  return std::make_unique<PictureBitmaps>(bitmap, muted);
}

}  // namespace ui::win32
