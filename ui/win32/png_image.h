#pragma once

#include <memory>

#include "platform/win32/windows_api.h"
#include "ui/dialog.h"

namespace ui::win32 {

// A picture of the program's resources of type "PNG", decoded by GDI+ (part of Windows since
// XP) into a GDI bitmap that buttons can show. Transparent parts take the button face colour.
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

 private:
  PngImage(HBITMAP bitmap, int width, int height)
      : bitmap_(bitmap), width_(width), height_(height) {}

  HBITMAP bitmap_;
  int width_;
  int height_;
};

}  // namespace ui::win32
