// Painting is done per pixel with one sample's coverage estimate from signed distances, which is
// plenty for overlays and keeps the code small; colours blend source-over with the opacity given.
#include "editor/host/views/draw_context.h"

#include "com/object.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace vl::editor {
namespace {

// Paints lines, rectangles, polygons and pictures into a 32-bit pixel surface owned by the caller.
// A drawing call turns the IUnknown pen or brush back into the class here, walks the pixels of the
// shape's bounds inside the clip, works out how much of a pixel is covered, and ends in Blend, the
// one place that writes to the surface. A pen or brush of a foreign class counts as none, so that
// part of the shape is not drawn. Polygon and PixelBuffer are plain containers, and the New
// functions at the end check sizes and create the objects.
class Pen final : public ComObject<IPen> {
 public:
  // Both colours start equal, which StrokeSegment takes as gaps left unpainted; a different second
  // colour from SetColours fills the gaps of a dashed line.
  Pen(uint32_t argb, float width) { info_.first = info_.second = argb, info_.width = width; }
  HRESULT STDMETHODCALLTYPE SetWidth(float width) override {
    // Written as a negated test so that NaN is refused as well as negative widths. Zero is
    // allowed: lines then come out one pixel wide, while rectangles get no outline.
    if (!(width >= 0)) return E_INVALIDARG;
    info_.width = width;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetWidth(float* width) override {
    if (!width) return E_POINTER;
    *width = info_.width;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetColours(ULONG first, ULONG second) override {
    info_.first = first;
    info_.second = second;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetDashStyle(LONG style) override {
    // InDash uses the style as an index into its pattern table, so a value out of range must not
    // get past here.
    if (style < kPenSolid || style > kPenDashDot) return E_INVALIDARG;
    info_.dash = style;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetCapStyle(LONG style) override {
    if (style < kPenCapFlat || style > kPenCapRound) return E_INVALIDARG;
    info_.cap = style;
    return S_OK;
  }
  const PenInfo& info() const { return info_; }

 private:
  PenInfo info_;
};

class Brush final : public ComObject<IGradientBrush> {
 public:
  explicit Brush(uint32_t argb) : colour_(argb), end_(argb) {}
  // The constructor's colour stays the one at start, argb is the one at end. The points are in the
  // same coordinates as the shapes drawn. Once set, a gradient can be replaced but not removed.
  HRESULT STDMETHODCALLTYPE SetGradient(const UiPointF* start, const UiPointF* end, ULONG argb) override {
    if (!start || !end) return E_POINTER;
    start_ = *start;
    stop_ = *end;
    end_ = argb;
    gradient_ = true;
    return S_OK;
  }
  // The colour at a point: along the gradient's axis, clamped at its ends.
  uint32_t At(float x, float y) const {
    if (!gradient_) return colour_;
    float dx = stop_.x - start_.x, dy = stop_.y - start_.y;
    float len2 = dx * dx + dy * dy;
    // Projects the point on the axis: from (0,0) to (10,0), x = 5 gives t = 0.5 whatever y is. If
    // both points are the same there is no axis, and t = 0 gives the start colour without a
    // division by zero.
    float t = len2 > 0 ? ((x - start_.x) * dx + (y - start_.y) * dy) / len2 : 0.f;
    t = std::clamp(t, 0.f, 1.f);
    uint32_t out = 0;
    // The four bytes, alpha included, are mixed one by one; halfway from 0 to 255 is 127.5, which
    // rounds to 128.
    for (int shift = 0; shift < 32; shift += 8) {
      float a = float((colour_ >> shift) & 0xFF), b = float((end_ >> shift) & 0xFF);
      out |= uint32_t(std::lround(a + (b - a) * t)) << shift;
    }
    return out;
  }

 private:
  uint32_t colour_, end_;
  UiPointF start_{0, 0}, stop_{0, 0};
  bool gradient_ = false;
};

// The result is borrowed: the local reference ends on return, so the caller's object must outlive
// its use. The dynamic_cast gives null for another implementation of IPen, whose settings could
// not be read through PenInfo.
Pen* AsPen(IUnknown* object) {
  if (!object) return nullptr;
  ComPtr<IPen> pen;
  if (FAILED(object->QueryInterface(IID_PPV_ARGS(pen.put()))) || !pen) return nullptr;
  return dynamic_cast<Pen*>(pen.get());
}

Brush* AsBrush(IUnknown* object) {
  if (!object) return nullptr;
  ComPtr<IGradientBrush> brush;
  if (FAILED(object->QueryInterface(IID_PPV_ARGS(brush.put()))) || !brush) return nullptr;
  return dynamic_cast<Brush*>(brush.get());
}

struct Point {
  float x, y;
};

// Plug-ins hand any float: coordinates far off every surface are pinned well outside it before they
// become pixel indexes (a bare cast of 1e30 is undefined and in practice turns a rectangle over the
// whole surface into one that covers nothing); one that is no number covers nothing.
constexpr float kFar = float(1 << 24);
// Infinities are clamped too, so 1e30 and infinity both become 16777216. Floor and ceil widen the
// bounds of a loop, rounding picks the nearest pixel edge.
int FloorPixel(float v) { return std::isnan(v) ? 0 : int(std::floor(std::clamp(v, -kFar, kFar))); }
int CeilPixel(float v) { return std::isnan(v) ? 0 : int(std::ceil(std::clamp(v, -kFar, kFar))); }
int RoundPixel(float v) { return std::isnan(v) ? 0 : int(std::lround(std::clamp(v, -kFar, kFar))); }

// The part of the segment a-b inside box (x0, y0, x1, y1), with how far along a-b it starts; false
// when it misses the box or an end is no finite number. An end cut off at a side of the box is put
// on that side exactly, so that a level or upright line keeps its place however far its ends were.
bool ClipSegment(Point& a, Point& b, const double* box, double& alongStart) {
  if (!std::isfinite(a.x) || !std::isfinite(a.y) || !std::isfinite(b.x) || !std::isfinite(b.y)) return false;
  // Doubles, because the difference of two large floats can overflow a float.
  const double ax = a.x, ay = a.y, dx = double(b.x) - ax, dy = double(b.y) - ay;
  // Sides in the order left, right, top, bottom. p is negative where the line enters across a side
  // and positive where it leaves; q is how far a lies inside that side. With box (0,0,10,10) and a
  // line from (-10,5) to (10,5), the left side has p = -20 and q = -10, so the line enters at t =
  // 0.5, is cut to (0,5), and alongStart is 0.5 * 20 = 10.
  const double p[4] = {-dx, dx, -dy, dy};
  const double q[4] = {ax - box[0], box[2] - ax, ay - box[1], box[3] - ay};
  double t0 = 0, t1 = 1;
  int side0 = -1, side1 = -1;
  for (int i = 0; i < 4; ++i) {
    // Parallel to this side: wholly outside it, or not limited by it. Skipping it also avoids
    // dividing by zero.
    if (p[i] == 0) {
      if (q[i] < 0) return false;
      continue;
    }
    const double r = q[i] / p[i];
    if (p[i] < 0 && r > t0) t0 = r, side0 = i;
    else if (p[i] > 0 && r < t1) t1 = r, side1 = i;
  }
  // The line leaves by one side before it enters by another, so it passes the box by.
  if (t0 > t1) return false;
  auto at = [&](int side, Point end) {
    // An end that was not cut is returned as it came, with no rounding.
    if (side < 0) return end;
    const double bound = box[side == 0 ? 0 : side == 1 ? 2 : side == 2 ? 1 : 3];
    if (side < 2) return Point{float(bound), float(ay + (bound - ax) * (dy / dx))};
    return Point{float(ax + (bound - ay) * (dx / dy)), float(bound)};
  };
  alongStart = t0 * std::hypot(dx, dy);
  const Point from = at(side0, a), to = at(side1, b);
  a = from, b = to;
  return true;
}

float SegmentDistance(Point p, Point a, Point b, float* along) {
  float dx = b.x - a.x, dy = b.y - a.y;
  float len2 = dx * dx + dy * dy;
  // Clamping t to 0..1 makes points past an end measure to that end, which gives round ends. A
  // segment of no length measures to a.
  float t = len2 > 0 ? std::clamp(((p.x - a.x) * dx + (p.y - a.y) * dy) / len2, 0.f, 1.f) : 0.f;
  if (along) *along = t * std::sqrt(len2);
  return std::hypot(p.x - (a.x + t * dx), p.y - (a.y + t * dy));
}

// The distance of p from the stroke of a segment with the given cap, measured so that the stroke
// is where it is at most half the pen's width: past an end a square cap reaches out half a width,
// a flat one not at all.
float CappedDistance(Point p, Point a, Point b, LONG cap, float half, float* along) {
  const float d = SegmentDistance(p, a, b, along);
  const float dx = b.x - a.x, dy = b.y - a.y;
  const float len = std::hypot(dx, dy);
  // A segment of no length has no direction to cap: flat draws nothing, as infinity is never
  // within the pen, and the other caps give a round dot.
  if (cap == kPenCapRound || !(len > 0)) return cap == kPenCapFlat && !(len > 0) ? INFINITY : d;
  const float u = ((p.x - a.x) * dx + (p.y - a.y) * dy) / len;  // along the axis, unclamped
  const float across = std::fabs((p.x - a.x) * dy - (p.y - a.y) * dx) / len;
  // Zero beside the segment, otherwise how far beyond the nearer end: with length 10, u = 12 gives
  // 2 and u = -3 gives 3.
  const float past = std::max({0.f, -u, u - len});
  if (past <= 0) return across;
  // With half = 2 and a point 1 past the end on the axis, a square cap gives 1, inside the stroke,
  // and a flat one gives 3, outside it.
  return std::max(across, cap == kPenCapSquare ? past : past + half);
}

// Dash and gap lengths in multiples of the pen width.
bool InDash(LONG style, float along, float width) {
  if (style == kPenSolid) return true;
  // At least 1, as the stroke itself is, so a pen of width 0 still has a period above zero for
  // fmod.
  const float w = std::max(width, 1.f);
  static const float kPatterns[][4] = {{3, 1, 3, 1}, {3, 1, 3, 1}, {1, 1, 1, 1}, {3, 1, 1, 1}};
  const float* pattern = kPatterns[style];
  float period = (pattern[0] + pattern[1] + pattern[2] + pattern[3]) * w;
  float at = std::fmod(along, period);
  float on = 0;
  // Even entries are dashes, odd ones gaps. For {3, 1, 3, 1} and width 2 the period is 16; at 7
  // the first dash has ended at 6 and the gap runs to 8, so the answer is false.
  for (int i = 0; i < 4; ++i) {
    float len = pattern[i] * w;
    if (at < on + len) return i % 2 == 0;
    on += len;
  }
  return true;
}

class PixelDrawContext final : public ComObject<IDrawContext> {
 public:
  PixelDrawContext(const PixelSurface& surface, const int* clip, Strokes* strokes = nullptr)
      : surface_(surface), strokes_(strokes) {
    // The clip is cut down to the surface, so a pixel inside clip_ is also inside the surface. A
    // clip that misses the surface leaves an empty range, and the loops do not run.
    clip_[0] = 0, clip_[1] = 0, clip_[2] = surface.width, clip_[3] = surface.height;
    if (clip) {
      clip_[0] = std::max(clip_[0], clip[0]);
      clip_[1] = std::max(clip_[1], clip[1]);
      clip_[2] = std::min(clip_[2], clip[2]);
      clip_[3] = std::min(clip_[3], clip[3]);
    }
  }

  HRESULT STDMETHODCALLTYPE DrawLine(const UiPointF* from, const UiPointF* to, IUnknown* pen,
                                     double opacity) override {
    if (!from || !to) return E_POINTER;
    // Recorded as handed in, before clipping and whether or not there is a pen to draw with.
    if (strokes_) strokes_->push_back({*from, *to});
    StrokeSegment({from->x, from->y}, {to->x, to->y}, AsPen(pen), opacity, 0.f);
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE DrawRect(const float* rect, IUnknown* brush, IUnknown* pen, LONG, LONG, float rx,
                                     float ry, double opacity) override {
    if (!rect) return E_POINTER;
    // The corners may come in any order; the distance below needs half sides that are not
    // negative.
    const float left = std::min(rect[0], rect[2]), right = std::max(rect[0], rect[2]);
    const float top = std::min(rect[1], rect[3]), bottom = std::max(rect[1], rect[3]);
    const float cx = (left + right) / 2, cy = (top + bottom) / 2;
    const float hw = (right - left) / 2, hh = (bottom - top) / 2;
    // Elliptic corners become round ones of the smaller radius; the radius never exceeds a half side.
    const float r = std::clamp(std::min(rx, ry), 0.f, std::min(hw, hh));
    Brush* fill = AsBrush(brush);
    Pen* stroke = AsPen(pen);
    const float half = stroke ? stroke->info().width / 2 : 0.f;
    // Signed distance to the rounded rectangle's outline, negative inside.
    auto distance = [&](float x, float y) {
      // Folds the four quarters into one and measures from the centre of the corner arc. For a
      // square-cornered rectangle 0..10 the pixel centre (0.5, 5) gives qx = -0.5 and qy = -5, so
      // the distance is -0.5 and the pixel is fully covered.
      float qx = std::fabs(x - cx) - (hw - r), qy = std::fabs(y - cy) - (hh - r);
      float outside = std::hypot(std::max(qx, 0.f), std::max(qy, 0.f));
      return outside + std::min(std::max(qx, qy), 0.f) - r;
    };
    // One pixel more than the outline on each side, so the partly covered edge pixels are visited.
    const int x0 = FloorPixel(left - half - 1), x1 = CeilPixel(right + half + 1);
    const int y0 = FloorPixel(top - half - 1), y1 = CeilPixel(bottom + half + 1);
    for (int y = std::max(y0, clip_[1]); y < std::min(y1, clip_[3]); ++y) {
      for (int x = std::max(x0, clip_[0]); x < std::min(x1, clip_[2]); ++x) {
        const float px = x + 0.5f, py = y + 0.5f;
        const float d = distance(px, py);
        // Fill first, then outline, so the outline lies on top of the half of its width that
        // reaches inwards.
        if (fill) Blend(x, y, fill->At(px, py), Coverage(d) * opacity);
        // The distance without its sign makes a band around the edge, half inside and half
        // outside. Rectangles use the pen's first colour and width; dashes and caps play no part.
        if (stroke && half > 0) Blend(x, y, stroke->info().first, Coverage(std::fabs(d) - half) * opacity);
      }
    }
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE DrawPolygon(const UiPointF* points, LONG count, IUnknown* pen, LONG,
                                        double opacity) override {
    if (!points && count > 0) return E_POINTER;
    if (count < 2) return count < 0 ? E_INVALIDARG : S_OK;
    Pen* stroke = AsPen(pen);
    if (strokes_) strokes_->emplace_back(points, points + count);
    // Two points are one line, not a ring: going back over it would blend the same pixels twice
    // and darken a translucent stroke. From three points on, the last is joined to the first.
    const LONG edges = count == 2 ? 1 : count;
    float along = 0;
    for (LONG i = 0; i < edges; ++i) {
      Point a{points[i].x, points[i].y}, b{points[(i + 1) % count].x, points[(i + 1) % count].y};
      StrokeSegment(a, b, stroke, opacity, along);
      // Carries the dash pattern round the corners instead of starting it anew: edges of length 3,
      // 4 and 5 start at 0, 3 and 7.
      along += std::hypot(b.x - a.x, b.y - a.y);
    }
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE FillPolygon(const UiPointF* points, LONG count, IUnknown* brush,
                                        double opacity) override {
    if (!points && count > 0) return E_POINTER;
    if (count < 3) return count < 0 ? E_INVALIDARG : S_OK;
    Brush* fill = AsBrush(brush);
    if (!fill) return S_OK;
    float top = points[0].y, bottom = points[0].y;
    for (LONG i = 1; i < count; ++i) top = std::min(top, points[i].y), bottom = std::max(bottom, points[i].y);
    std::vector<float> crossings;
    // Scan lines through the pixel centres with the even-odd rule. Edges are not smoothed: a pixel
    // is filled with the full opacity or left alone.
    for (int y = std::max(FloorPixel(top), clip_[1]); y < std::min(CeilPixel(bottom) + 1, clip_[3]); ++y) {
      const float py = y + 0.5f;
      crossings.clear();
      for (LONG i = 0; i < count; ++i) {
        const UiPointF& a = points[i];
        const UiPointF& b = points[(i + 1) % count];
        // An edge counts when its ends lie on different sides of the line. A corner exactly on the
        // line is thus not counted twice, the number of crossings stays even, and level edges drop
        // out before the division below.
        if ((a.y <= py) == (b.y <= py)) continue;
        crossings.push_back(a.x + (py - a.y) / (b.y - a.y) * (b.x - a.x));
      }
      std::sort(crossings.begin(), crossings.end());
      for (size_t k = 0; k + 1 < crossings.size(); k += 2) {
        // From the first rounded crossing up to but not including the second. Crossings at 2 and 6
        // fill pixels 2 to 5, and a neighbour starting at 6 neither overlaps nor leaves a gap.
        const int from = std::max(RoundPixel(crossings[k]), clip_[0]);
        const int to = std::min(RoundPixel(crossings[k + 1]), clip_[2]);
        for (int x = from; x < to; ++x) Blend(x, y, fill->At(x + 0.5f, py), opacity);
      }
    }
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE GetDpi(LONG* dpi) override {
    if (!dpi) return E_POINTER;
    *dpi = surface_.dpi;
    return S_OK;
  }

  // Nearest sample of the picture for each pixel centre of the target rectangle.
  HRESULT STDMETHODCALLTYPE DrawPixelBuffer(IUnknown* image, const float* rect, LONG, IUnknown*, LONG, LONG, LONG,
                                            LONG, double opacity) override {
    if (!image || !rect) return E_POINTER;
    ComPtr<IPixelBuffer> buffer;
    if (FAILED(image->QueryInterface(IID_PPV_ARGS(buffer.put()))) || !buffer) return E_INVALIDARG;
    LONG w = 0, h = 0, stride = 0;
    BYTE* pixels = nullptr;
    // A foreign buffer whose rows are shorter than its width would be read past its end.
    if (FAILED(buffer->GetSize(&w, &h)) || FAILED(buffer->GetPixels(&pixels, &stride)) || !pixels || w <= 0 ||
        h <= 0 || w > kMaxDisplaySide || stride < w * 4)
      return E_INVALIDARG;
    const float left = std::min(rect[0], rect[2]), right = std::max(rect[0], rect[2]);
    const float top = std::min(rect[1], rect[3]), bottom = std::max(rect[1], rect[3]);
    // An empty target is no error, and it would make the divisions below divide by zero.
    if (right - left <= 0 || bottom - top <= 0) return S_OK;
    for (int y = std::max(FloorPixel(top), clip_[1]); y < std::min(CeilPixel(bottom), clip_[3]); ++y) {
      const float v = (y + 0.5f - top) / (bottom - top);
      // The bounds were widened to whole pixels, so a centre may still lie outside the target.
      if (v < 0 || v >= 1) continue;
      // v is below 1, but v * h can round up to h in floats; the minimum keeps the last row from
      // being passed.
      const BYTE* row = pixels + size_t(std::min<LONG>(LONG(v * h), h - 1)) * size_t(stride);
      for (int x = std::max(FloorPixel(left), clip_[0]); x < std::min(CeilPixel(right), clip_[2]); ++x) {
        const float u = (x + 0.5f - left) / (right - left);
        if (u < 0 || u >= 1) continue;
        // A picture 2 wide on a target 4 wide has u = 0.125, 0.375, 0.625 and 0.875, which takes
        // columns 0, 0, 1 and 1.
        const BYTE* px = row + size_t(std::min<LONG>(LONG(u * w), w - 1)) * 4;
        // Bytes lie in the order blue, green, red. The picture's fourth byte is ignored and it is
        // drawn as opaque, apart from the opacity given.
        Blend(x, y, 0xFF000000u | (uint32_t(px[2]) << 16) | (uint32_t(px[1]) << 8) | px[0], opacity);
      }
    }
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE StrokePolygon(IPolygon* polygon, LONG, IUnknown* pen, LONG, LONG, double opacity,
                                          LONG) override {
    if (!polygon) return E_POINTER;
    LONG count = 0;
    if (FAILED(polygon->GetCount(&count))) return E_INVALIDARG;
    // A negative count makes an empty list here and is refused by DrawPolygon. All points are
    // fetched before drawing, so a failing GetPoint leaves the surface untouched.
    std::vector<UiPointF> points(static_cast<size_t>(std::max<LONG>(count, 0)));
    for (LONG i = 0; i < count; ++i)
      if (FAILED(polygon->GetPoint(i, &points[size_t(i)]))) return E_INVALIDARG;
    return DrawPolygon(points.data(), count, pen, 0, opacity);
  }

 private:
  // Takes the edge as straight across the pixel: a centre on the edge is half covered, one 0.5
  // inside fully, one 0.5 outside not at all; -0.2 gives 0.7.
  static double Coverage(float distance) { return std::clamp(0.5 - double(distance), 0.0, 1.0); }

  void StrokeSegment(Point a, Point b, Pen* pen, double opacity, float alongStart) {
    if (!pen) return;
    const PenInfo& info = pen->info();
    const float half = std::max(info.width, 1.f) / 2;
    // Only the part near the clip is stroked: the distances of far-off ends overflow floats.
    const double margin = double(half) + 2;
    // The box is wider than the clip by half the stroke and 2 pixels, so the cap at a cut end
    // stays out of sight.
    const double box[4] = {clip_[0] - margin, clip_[1] - margin, clip_[2] + margin, clip_[3] + margin};
    double skipped = 0;
    if (!ClipSegment(a, b, box, skipped)) return;
    // Without the part cut off, the dashes would shift whenever the clip moves.
    alongStart += float(skipped);
    const bool gaps = info.dash != kPenSolid && info.second != info.first;
    const int x0 = FloorPixel(std::min(a.x, b.x) - half - 1), x1 = CeilPixel(std::max(a.x, b.x) + half + 1);
    const int y0 = FloorPixel(std::min(a.y, b.y) - half - 1), y1 = CeilPixel(std::max(a.y, b.y) + half + 1);
    for (int y = std::max(y0, clip_[1]); y < std::min(y1, clip_[3]); ++y) {
      for (int x = std::max(x0, clip_[0]); x < std::min(x1, clip_[2]); ++x) {
        float along = 0;
        const float d = CappedDistance({x + 0.5f, y + 0.5f}, a, b, info.cap, half, &along);
        const double cover = Coverage(d - half);
        // Left early, which spares the dash test for pixels the stroke does not reach.
        if (cover <= 0) continue;
        if (InDash(info.dash, alongStart + along, info.width)) Blend(x, y, info.first, cover * opacity);
        else if (gaps) Blend(x, y, info.second, cover * opacity);
      }
    }
  }

  void Blend(int x, int y, uint32_t argb, double weight) {
    // The negated test also drops a NaN opacity. The bounds are checked again here, so a caller's
    // rounding cannot write outside the surface.
    if (!(weight > 0) || x < clip_[0] || y < clip_[1] || x >= clip_[2] || y >= clip_[3]) return;
    const double alpha = double(argb >> 24) / 255.0 * std::min(weight, 1.0);
    if (alpha <= 0) return;
    uint8_t* px = surface_.pixels + size_t(y) * size_t(surface_.stride) + size_t(x) * 4;
    const uint8_t source[3] = {uint8_t(argb & 0xFF), uint8_t((argb >> 8) & 0xFF), uint8_t((argb >> 16) & 0xFF)};
    // Moves a byte towards the source by alpha: from 100 to 200 with 0.5 gives 150.
    for (int c = 0; c < 3; ++c) px[c] = uint8_t(std::lround(px[c] + (source[c] - px[c]) * alpha));
    // The surface's own alpha moves towards 255, so painting never makes a pixel more transparent:
    // 0 with alpha 0.5 becomes 128.
    px[3] = uint8_t(std::lround(px[3] + (255 - px[3]) * alpha));
  }

  PixelSurface surface_;
  Strokes* strokes_;
  int clip_[4];
};

class Polygon final : public ComObject<IPolygon> {
 public:
  HRESULT STDMETHODCALLTYPE GetCount(LONG* count) override {
    if (!count) return E_POINTER;
    *count = static_cast<LONG>(points_.size());
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetPoint(LONG index, UiPointF* point) override {
    if (!point) return E_POINTER;
    if (index < 0 || static_cast<size_t>(index) >= points_.size()) return E_INVALIDARG;
    *point = points_[static_cast<size_t>(index)];
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Clear() override {
    points_.clear();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE AddPoint(const UiPointF* point, LONG count, LONG position) override {
    if (!point) return E_POINTER;
    // Position -1 appends, as does the current size; other positions insert before that point. Two
    // points added at 1 to a list of two end up between them.
    if (count < 0 || position < -1 || position > static_cast<LONG>(points_.size())) return E_INVALIDARG;
    auto at = position < 0 ? points_.end() : points_.begin() + position;
    points_.insert(at, point, point + count);
    return S_OK;
  }

 private:
  std::vector<UiPointF> points_;
};

// Pixels start as zero. The storage keeps its size for life, so the pointer from GetPixels stays
// good as long as the buffer does. Callers must step by the stride, which may be more than width *
// 4.
class PixelBuffer final : public ComObject<IPixelBuffer> {
 public:
  PixelBuffer(LONG width, LONG height, LONG stride)
      : width_(width), height_(height), stride_(stride), rows_(size_t(stride) * size_t(height), 0) {}
  HRESULT STDMETHODCALLTYPE GetSize(LONG* width, LONG* height) override {
    if (!width || !height) return E_POINTER;
    *width = width_;
    *height = height_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetPixels(BYTE** pixels, LONG* stride) override {
    if (!pixels || !stride) return E_POINTER;
    *pixels = rows_.data();
    *stride = stride_;
    return S_OK;
  }

 private:
  LONG width_, height_, stride_;
  std::vector<BYTE> rows_;
};

}  // namespace

ComPtr<IPolygon> NewPolygon() {
  auto made = MakeCom<Polygon>();
  return ComPtr<IPolygon>(made.get());
}

ComPtr<IPixelBuffer> NewPixelBuffer(LONG width, LONG height) {
  // Sizes out of range give null rather than an error code, so callers have to test the result.
  if (width <= 0 || height <= 0 || width > kMaxDisplaySide || height > kMaxDisplaySide) return nullptr;
  // Rows padded to 16 bytes, as display surfaces are.
  const LONG stride = (width * 4 + 15) / 16 * 16;
  // A width of 5 needs 20 bytes and gets a stride of 32; a width of 4 fits 16 exactly.
  auto made = MakeCom<PixelBuffer>(width, height, stride);
  return ComPtr<IPixelBuffer>(made.get());
}

// The context copies the surface's description and the clip, not the pixels, so these must stay
// valid while it is used. Rows shorter than four bytes per pixel are refused, because Blend relies
// on that layout.
ComPtr<IDrawContext> NewPixelDrawContext(const PixelSurface& surface, const int* clip) {
  if (!surface.pixels || surface.width <= 0 || surface.height <= 0 || surface.stride < surface.width * 4)
    return nullptr;
  auto made = MakeCom<PixelDrawContext>(surface, clip);
  return ComPtr<IDrawContext>(made.get());
}

// Paints as usual and also adds the points of lines and polygon outlines to strokes, which must
// outlive the context. Rectangles, fills and pictures are not recorded.
ComPtr<IDrawContext> NewRecordingDrawContext(const PixelSurface& surface, Strokes* strokes) {
  if (!surface.pixels || surface.width <= 0 || surface.height <= 0 || surface.stride < surface.width * 4)
    return nullptr;
  auto made = MakeCom<PixelDrawContext>(surface, nullptr, strokes);
  return ComPtr<IDrawContext>(made.get());
}

// Negative widths become 0. The pen is handed out as IUnknown, the form the drawing calls take,
// and AsPen finds the class again from it.
ComPtr<IUnknown> NewPen(uint32_t argb, double width) {
  auto made = MakeCom<Pen>(argb, float(std::max(width, 0.0)));
  return made ? ComPtr<IUnknown>(made->Identity()) : nullptr;
}

ComPtr<IUnknown> NewBrush(uint32_t argb) {
  auto made = MakeCom<Brush>(argb);
  return made ? ComPtr<IUnknown>(made->Identity()) : nullptr;
}

// For a null or foreign pen the result is false and info keeps what it held.
bool DescribePen(IUnknown* pen, PenInfo& info) {
  Pen* own = AsPen(pen);
  if (!own) return false;
  info = own->info();
  return true;
}

}  // namespace vl::editor
