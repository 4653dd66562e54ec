#pragma once

#include <memory>

#include "platform/win32/windows_api.h"
#include "ui/dialog.h"

namespace ui::win32 {

// GDI bitmaps of a picture at one size, which a bitmap button can show: the picture itself and a
// muted one (grey and lightened) for a disabled button. Transparent parts take the button face
// colour. Either may be null when it could not be made.
class PictureBitmaps {
 public:
  PictureBitmaps(HBITMAP picture, HBITMAP muted) : picture_(picture), muted_(muted) {}
  ~PictureBitmaps();
  PictureBitmaps(const PictureBitmaps&) = delete;
  PictureBitmaps& operator=(const PictureBitmaps&) = delete;

  HBITMAP picture() const { return picture_; }
  HBITMAP muted() const { return muted_; }

 private:
  HBITMAP picture_;
  HBITMAP muted_;
};

// A picture of the program's resources of type "PNG", decoded by GDI+ (part of Windows since
// XP). Its larger editions for screens of higher scale are the resources resourceId + 100
// (1.5 times), + 200 (2 times) and + 300 (3 times); the ones that exist are used.
class PngImage : public Image {
 public:
  // The resource ids of a picture's editions above its own, with their scale in percent.
  static constexpr int kEditionCount = 3;
  static constexpr int kEditionIdStep = 100;
  static constexpr int kEditionPercent[kEditionCount] = {150, 200, 300};

  // Null when the resource is missing or cannot be decoded.
  static std::unique_ptr<PngImage> load(int resourceId);

  int width() const override { return width_; }
  int height() const override { return height_; }

  // The picture at the largest size that fits in width x height with its proportions kept,
  // drawn from the smallest edition at least that large (scaled down smoothly where it is
  // larger, scaled up only when no edition is large enough). Null when nothing could be made.
  std::unique_ptr<PictureBitmaps> fitted(int width, int height) const;

 private:
  PngImage(int resourceId, int width, int height)
      : resourceId_(resourceId), width_(width), height_(height) {}

  int resourceId_;
  int width_;
  int height_;
};

}  // namespace ui::win32
