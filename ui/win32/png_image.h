#pragma once

#include <memory>

#include "platform/win32/windows_api.h"
#include "ui/dialog.h"

namespace ui::win32 {

// A picture of the program's resources of type "PNG", decoded by GDI+ (part of Windows since
// XP) into GDI bitmaps that buttons can show: the picture itself, and a muted one (grey and
// lightened) for a disabled button. Transparent parts take the button face colour.
class PngImage : public Image {
 public:
  // Null when the resource is missing or cannot be decoded.
  static std::unique_ptr<PngImage> load(int resourceId);
  ~PngImage() override;
  PngImage(const PngImage&) = delete;
  PngImage& operator=(const PngImage&) = delete;

  int width() const override { return width_; }
  int height() const override { return height_; }
  HBITMAP bitmap() const { return bitmap_; }
  HBITMAP mutedBitmap() const { return mutedBitmap_; }  // null when it could not be made

 private:
  PngImage(HBITMAP bitmap, HBITMAP mutedBitmap, int width, int height)
      : bitmap_(bitmap), mutedBitmap_(mutedBitmap), width_(width), height_(height) {}

  HBITMAP bitmap_;
  HBITMAP mutedBitmap_;
  int width_;
  int height_;
};

}  // namespace ui::win32
