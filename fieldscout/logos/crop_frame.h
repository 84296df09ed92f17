// The logo-from-file dialog's crop frame: the handle metrics, the hit test of a screen point, the
// frame a drag gives, the cursor of each hit, and its painting over the preview.
#pragma once

#include "com/comptr.h"
#include "editor/sdk/sdk.h"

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

// The frame's drawing objects, made by the editor's interaction services.
struct CropFrameStyle {
  vl::ComPtr<IUnknown> outlinePen;   // dashed, translucent black
  vl::ComPtr<IUnknown> fillBrush;    // translucent highlight
  vl::ComPtr<IUnknown> handlePen;    // black
  vl::ComPtr<IUnknown> handleBrush;  // white into light blue
};
HRESULT MakeCropFrameStyle(IInteractionServices* interaction, CropFrameStyle& style);
// The frame's screen bounds filled and outlined, then its four corner handles (-12, -10, -6, -8) as
// rounded squares of the context's DPI; nothing while the frame is not shown.
HRESULT DrawCropFrame(IDrawContext* dc, const CropFrameStyle& style, bool shown, const CropRect& frame,
                      const PageToScreen& toScreen);

}  // namespace fieldscout
