// The crop frame's geometry.
#include "logos/crop_frame.h"

#include <algorithm>
#include <cmath>

namespace fieldscout {

// Sizes round to the nearest pixel with halves going up: 120 dpi gives a side of 11 (11.25) and a
// radius of 4 (3.75), 144 dpi gives 14 and 5. A dpi below 96, zero included, counts as 96, so a
// handle is at least 9 pixels wide.
CropHandleMetrics CropHandleMetricsAt(int dpi) {
  const double d = std::max(dpi, 96);
  return {static_cast<int>(std::lround(d * 9 / 96)), static_cast<int>(std::lround(d * 3 / 96))};
}

// On a small frame the handle squares can overlap each other and the inside, so the order of tests
// decides: the first matching corner in the table wins, and the inside is tried only after all
// four have missed.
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
  // The inverted start values let the first corner replace them. Taking the extremes of all four
  // corners keeps the inside test right when toScreen flips or turns the page.
  float left = 1e30f, top = 1e30f, right = -1e30f, bottom = -1e30f;
  for (const auto& c : corners) {
    const ScreenPoint s = toScreen(c.x, c.y);
    // A side of 9 is halved to 4, so a corner at 100.6 owns pixels 96 to 104. DrawCropFrame uses
    // the same floor and halving; change both together or the visible square and the clickable one
    // drift apart.
    const int sl = static_cast<int>(std::floor(s.x)) - handle / 2, st = static_cast<int>(std::floor(s.y)) - handle / 2;
    if (point.x >= sl && point.x < sl + handle && point.y >= st && point.y < st + handle) return c.code;
    left = std::min(left, s.x), right = std::max(right, s.x);
    top = std::min(top, s.y), bottom = std::max(bottom, s.y);
  }
  if (point.x >= left && point.x < right && point.y >= top && point.y < bottom) return kCropInside;
  return kCropNothing;
}

// The frame is worked out from the one at drag start, so dx and dy are the whole movement so far,
// not the last step.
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
  // A corner dragged past its opposite turns the frame over: 10..50 with the left edge moved by 60
  // becomes 70..50, put in order as 50..70. The width and height below need this order to be
  // positive.
  if (r.x0 > r.x1) std::swap(r.x0, r.x1);
  if (r.y0 > r.y1) std::swap(r.y0, r.y1);
  const float width = r.x1 - r.x0, height = r.y1 - r.y0;
  // The whole frame shifts, so the edge that was not dragged can move too: 40..120 in bounds
  // 0..100 becomes 20..100. The upper bound is applied last: a width of 120 gives -20..100, which
  // the cut below makes 0..100.
  r.x0 = std::min(bounds.x1 - width, std::max(r.x0, bounds.x0));
  r.y0 = std::min(bounds.y1 - height, std::max(r.y0, bounds.y0));
  r.x1 = r.x0 + width;
  r.y1 = r.y0 + height;
  // A frame larger than the bounds is cut to them.
  r.x0 = std::max(r.x0, bounds.x0), r.y0 = std::max(r.y0, bounds.y0);
  r.x1 = std::min(r.x1, bounds.x1), r.y1 = std::min(r.y1, bounds.y1);
  return r;
}

// On a failure the objects made so far stay in the style, so it is complete only after a success.
HRESULT MakeCropFrameStyle(IInteractionServices* interaction, CropFrameStyle& style) {
  if (!interaction) return E_POINTER;
  ULONG highlight = 0xFF3399FF;  // the theme's selection colour, when the theme cannot say
  vl::ComPtr<IThemeColors> theme;
  ULONG themed = 0;
  if (SUCCEEDED(interaction->GetThemeColors(theme.put())) && theme &&
      SUCCEEDED(theme->GetSystemColor(kThemeHighlight, &themed)))
    highlight = themed;
  if (HRESULT hr = interaction->CreatePen(0x7D000000, 1.0, style.outlinePen.put()); FAILED(hr)) return hr;
  // A pen without IPen stays as it was created; that does not fail the style.
  if (auto pen = style.outlinePen.query<IPen>()) {
    pen->SetDashStyle(kPenDash);
    pen->SetColours(0x7D000000, 0x7D000000);  // clear gaps
  }
  // The theme's own alpha is masked off before the translucent one is set: 0xFF3399FF becomes
  // 0x503399FF.
  if (HRESULT hr = interaction->CreateBrush((highlight & 0xFFFFFF) | 0x50000000, style.fillBrush.put()); FAILED(hr))
    return hr;
  if (HRESULT hr = interaction->CreatePen(0xFF000000, 1.0, style.handlePen.put()); FAILED(hr)) return hr;
  return interaction->CreateBrush(0xFFFFFFFF, style.handleBrush.put());
}

HRESULT DrawCropFrame(IDrawContext* dc, const CropFrameStyle& style, bool shown, const CropRect& frame,
                      const PageToScreen& toScreen) {
  if (!dc) return E_POINTER;
  if (!shown || !toScreen) return S_FALSE;
  // Stays 96 if GetDpi writes nothing; only the low 16 bits of the answer are used below.
  LONG dpi = 96;
  dc->GetDpi(&dpi);
  const CropHandleMetrics m = CropHandleMetricsAt(static_cast<int>(dpi & 0xFFFF));
  const struct {
    float x, y;
  } corners[] = {{frame.x0, frame.y1}, {frame.x1, frame.y1}, {frame.x0, frame.y0}, {frame.x1, frame.y0}};
  float bounds[4] = {1e30f, 1e30f, -1e30f, -1e30f};
  ScreenPoint screen[4];
  for (int i = 0; i < 4; ++i) {
    screen[i] = toScreen(corners[i].x, corners[i].y);
    bounds[0] = std::min(bounds[0], screen[i].x), bounds[1] = std::min(bounds[1], screen[i].y);
    bounds[2] = std::max(bounds[2], screen[i].x), bounds[3] = std::max(bounds[3], screen[i].y);
  }
  if (HRESULT hr = dc->DrawRect(bounds, style.fillBrush.get(), style.outlinePen.get(), 0, 0, 0, 0, 1.0); FAILED(hr))
    return hr;
  auto gradient = style.handleBrush ? style.handleBrush.query<IGradientBrush>() : nullptr;
  for (const ScreenPoint& s : screen) {
    // The squares the hit test uses.
    const float left = static_cast<float>(static_cast<int>(std::floor(s.x)) - m.handle / 2);
    const float top = static_cast<float>(static_cast<int>(std::floor(s.y)) - m.handle / 2);
    const float square[4] = {left, top, left + m.handle, top + m.handle};
    // The gradient's points are screen positions, so the shared brush is set anew for each square
    // just before it is drawn.
    if (gradient) {
      const UiPointF from{left + m.radius, top + m.radius}, to{left, square[3]};
      gradient->SetGradient(&from, &to, 0xFF56CDF9);
    }
    const auto r = static_cast<float>(m.radius);
    if (HRESULT hr = dc->DrawRect(square, style.handleBrush.get(), style.handlePen.get(), 0, 0, r, r, 1.0); FAILED(hr))
      return hr;
  }
  return S_OK;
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
