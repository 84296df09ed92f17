// The crop frame's geometry.
#include "logos/crop_frame.h"

#include <algorithm>
#include <cmath>

namespace fieldscout {

CropHandleMetrics CropHandleMetricsAt(int dpi) {
  const double d = std::max(dpi, 96);
  return {static_cast<int>(std::lround(d * 9 / 96)), static_cast<int>(std::lround(d * 3 / 96))};
}

int HitTestCropFrame(bool shown, const CropRect& frame, const PageToScreen& toScreen, int dpi, ScreenPoint point) {
  if (!shown || !toScreen) return kCropNothing;
  const int handle = CropHandleMetricsAt(dpi).handle;
  const struct {
    int code;
    float x, y;
  } corners[] = {{kCropTopLeft, frame.x0, frame.y1},
                 {kCropBottomLeft, frame.x0, frame.y0},
                 {kCropTopRight, frame.x1, frame.y1},
                 {kCropBottomRight, frame.x1, frame.y0}};
  float left = 1e30f, top = 1e30f, right = -1e30f, bottom = -1e30f;
  for (const auto& c : corners) {
    const ScreenPoint s = toScreen(c.x, c.y);
    const int sl = static_cast<int>(std::floor(s.x)) - handle / 2, st = static_cast<int>(std::floor(s.y)) - handle / 2;
    if (point.x >= sl && point.x < sl + handle && point.y >= st && point.y < st + handle) return c.code;
    left = std::min(left, s.x), right = std::max(right, s.x);
    top = std::min(top, s.y), bottom = std::max(bottom, s.y);
  }
  if (point.x >= left && point.x < right && point.y >= top && point.y < bottom) return kCropInside;
  return kCropNothing;
}

CropRect DragCropFrame(const CropRect& start, int code, float dx, float dy, const CropRect& bounds) {
  CropRect r = start;
  switch (code) {
    case kCropTopLeft: r.x0 += dx, r.y1 += dy; break;
    case kCropTopRight: r.x1 += dx, r.y1 += dy; break;
    case kCropBottomRight: r.x1 += dx, r.y0 += dy; break;
    case kCropBottomLeft: r.x0 += dx, r.y0 += dy; break;
    case kCropInside: r.x0 += dx, r.x1 += dx, r.y0 += dy, r.y1 += dy; break;
    default: return start;
  }
  if (r.x0 > r.x1) std::swap(r.x0, r.x1);
  if (r.y0 > r.y1) std::swap(r.y0, r.y1);
  const float width = r.x1 - r.x0, height = r.y1 - r.y0;
  r.x0 = std::min(bounds.x1 - width, std::max(r.x0, bounds.x0));
  r.y0 = std::min(bounds.y1 - height, std::max(r.y0, bounds.y0));
  r.x1 = r.x0 + width;
  r.y1 = r.y0 + height;
  // A frame larger than the bounds is cut to them.
  r.x0 = std::max(r.x0, bounds.x0), r.y0 = std::max(r.y0, bounds.y0);
  r.x1 = std::min(r.x1, bounds.x1), r.y1 = std::min(r.y1, bounds.y1);
  return r;
}

int CropFrameCursor(int code) {
  switch (code) {
    case kCropTopLeft:
    case kCropBottomRight: return -6;
    case kCropTopRight:
    case kCropBottomLeft: return -7;
    case kCropInside: return -10;
    default: return -1;
  }
}

}  // namespace fieldscout
