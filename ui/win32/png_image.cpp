#include "ui/win32/png_image.h"

#include <objidl.h>
// After <windows.h> and <objidl.h>, which it needs:
#include <gdiplus.h>

#include <cstring>

namespace ui::win32 {
namespace {

using namespace Gdiplus::DllExports;

// Each owner releases its resource on every way out of load().
struct GdiplusSession {
  ULONG_PTR token = 0;
  bool started = false;
  GdiplusSession() {
    Gdiplus::GdiplusStartupInput input;
    started = Gdiplus::GdiplusStartup(&token, &input, nullptr) == Gdiplus::Ok;
  }
  ~GdiplusSession() {
    if (started) Gdiplus::GdiplusShutdown(token);
  }
};

struct StreamRef {
  IStream* stream = nullptr;
  ~StreamRef() {
    if (stream) stream->Release();
  }
};

struct GdiplusBitmap {
  Gdiplus::GpBitmap* bitmap = nullptr;
  ~GdiplusBitmap() {
    if (bitmap) GdipDisposeImage(bitmap);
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

}  // namespace

std::unique_ptr<PngImage> PngImage::load(int resourceId) {
  StreamRef stream;
  if (!openResourceStream(resourceId, stream)) return nullptr;
  GdiplusSession session;
  if (!session.started) return nullptr;
  GdiplusBitmap decoded;
  if (GdipCreateBitmapFromStream(stream.stream, &decoded.bitmap) != Gdiplus::Ok) return nullptr;
  UINT width = 0;
  UINT height = 0;
  GdipGetImageWidth(decoded.bitmap, &width);
  GdipGetImageHeight(decoded.bitmap, &height);
  const COLORREF face = GetSysColor(COLOR_BTNFACE);
  const Gdiplus::ARGB background =
      0xFF000000u | (GetRValue(face) << 16) | (GetGValue(face) << 8) | GetBValue(face);
  HBITMAP bitmap = nullptr;
  if (GdipCreateHBITMAPFromBitmap(decoded.bitmap, &bitmap, background) != Gdiplus::Ok) {
    return nullptr;
  }
  // The GDI bitmap stands on its own: GDI+ and the stream are released as we return.
  return std::unique_ptr<PngImage>(
      new PngImage(bitmap, static_cast<int>(width), static_cast<int>(height)));
}

PngImage::~PngImage() { DeleteObject(bitmap_); }

}  // namespace ui::win32
