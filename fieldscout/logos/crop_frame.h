// The logo-from-file dialog's crop frame without its painting: the handle metrics, the hit test of a
// screen point, the frame a drag gives, and the cursor of each hit.
#pragma once

#include <functional>

namespace fieldscout {

// Page units, y upward; x0 <= x1 and y0 <= y1 once normalised.
struct CropRect {
  float x0, y0, x1, y1;
};
struct ScreenPoint {
  float x, y;
};

// Hit codes.
enum : int {
  kCropTopLeft = -12,      // x0, y1
  kCropTopRight = -10,     // x1, y1
  kCropBottomRight = -8,   // x1, y0
  kCropBottomLeft = -6,    // x0, y0
  kCropInside = -3,
  kCropNothing = 0,
};

struct CropHandleMetrics {
  int handle;  // side of a handle square, pixels
  int radius;  // its corner radius
};
// 9 and 3 pixels at 96 dpi, scaled with the dpi (at least 96).
CropHandleMetrics CropHandleMetricsAt(int dpi);

using PageToScreen = std::function<ScreenPoint(float x, float y)>;
// The handles in the order -12, -6, -10, -8 (a square holds left <= x < right, top <= y < bottom),
// then the frame's screen bounds (-3); 0 when the frame is not shown or nothing is hit.
int HitTestCropFrame(bool shown, const CropRect& frame, const PageToScreen& toScreen, int dpi, ScreenPoint point);
// The frame after moving the edges the code names by (dx, dy) from the frame at drag start: corners
// put in order, the size kept and the frame shifted inside the bounds, then cut to them.
CropRect DragCropFrame(const CropRect& start, int code, float dx, float dy, const CropRect& bounds);
// The editor cursor for a hit: -6 for -12 and -8, -7 for -10 and -6, -10 inside, -1 for nothing.
int CropFrameCursor(int code);

}  // namespace fieldscout
