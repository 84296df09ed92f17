// The quad model's geometry: corner order, edge handles, hit tests and constrained drags.
#include "edges/quad_model.h"

#include "com/comptr.h"

#include <algorithm>
#include <cmath>

namespace fieldscout {
namespace {

// Keeps a four-corner outline usable while it is hit-tested, dragged and painted. Edge i runs from
// corner i to corner (i + 1) % 4, and the handles are derived from the corners, so code that
// changes corners has to call RebuildEdgeHandles afterwards. Hit tests with update set search
// afresh and store the selected corner or edge; without it they answer from that stored selection.
// Corner and edge drags write the new position first, then put the old one back if the quad stops
// being convex or corners come too close. Whole-quad drags are measured from dragAnchor, which the
// updating hit tests zero, so it has to be set after them.
float Cross(QuadPointF u, QuadPointF v) { return u.x * v.y - u.y * v.x; }
QuadPointF Sub(QuadPointF a, QuadPointF b) { return {a.x - b.x, a.y - b.y}; }
float Distance(QuadPointF a, QuadPointF b) { return std::hypot(b.x - a.x, b.y - a.y); }
QuadPointF ToFloat(QuadPoint p) { return {static_cast<float>(p.x), static_cast<float>(p.y)}; }

// Zooms outside this range are taken as 1: the radius is then not scaled.
double GuardZoom(double zoom) { return (zoom > 64 || zoom < 1e-6) ? 1.0 : zoom; }

// Holds for negative numbers too: -3 % 2 is -1, not 0, so -3 counts as odd.
bool Even(int n) { return n % 2 == 0; }

// Distance from p to the segment a→b, the projection clamped onto the segment.
float SegmentDistance(QuadPointF p, QuadPointF a, QuadPointF b) {
  const QuadPointF d = Sub(b, a);
  const float length2 = d.x * d.x + d.y * d.y;
  float t = 0;
  // A segment of no length keeps t at 0, which avoids the division and measures to a. With a =
  // (0,0), b = (10,0) and p = (14,3), t is 1.4 before the clamp and 1 after it, so the distance is
  // 5, measured to b.
  if (length2 > 0) t = std::clamp(((p.x - a.x) * d.x + (p.y - a.y) * d.y) / length2, 0.0f, 1.0f);
  return Distance(p, {a.x + t * d.x, a.y + t * d.y});
}

}  // namespace

QuadModel::QuadModel() : corners(4), handles(4) {}

QuadModel::QuadModel(const std::vector<QuadPointF>& c, const QuadBounds& b) : corners(c), handles(4), bounds(b) {
  // Missing corners are filled in as (0,0) and extra ones cut off, since the geometry below works
  // on exactly four.
  corners.resize(4);
  // The radius is still 0 here, so each handle's start and end fall on its midpoint. They get
  // their length only from a rebuild after radius is set.
  RebuildEdgeHandles();
}

QuadModel::QuadModel(QuadModel&& other) noexcept { *this = std::move(other); }

QuadModel& QuadModel::operator=(QuadModel&& other) noexcept {
  // Without this check a self-move would reach the clear() calls below and empty its own vectors.
  if (this == &other) return *this;
  corners = std::move(other.corners);
  handles = std::move(other.handles);
  // A moved-from vector has an unspecified size; clearing it makes the size checks in the other
  // methods reject the emptied model.
  other.corners.clear();
  other.handles.clear();
  bounds = other.bounds;
  radius = other.radius;
  selectedCorner = other.selectedCorner;
  selectedEdge = other.selectedEdge;
  dragAnchor = other.dragAnchor;
  return *this;
}

void QuadModel::ResetQuad(IPolygon* polygon, IWindow* window, int r) {
  if (!window) return;
  radius = r;
  UiRect client{};
  window->GetClientRect(&client);
  // A client area of 800 by 600 with r = 10 gives bounds 10, 10, 790, 590, so a circle of that
  // radius round a corner on the bounds still fits in the window.
  bounds = {client.left + r, client.top + r, client.right - r, client.bottom - r};
  corners.assign(4, QuadPointF{});
  handles.resize(4);
  LONG count = 0;
  if (polygon && SUCCEEDED(polygon->GetCount(&count)) && count == 4) {
    for (LONG i = 0; i < 4; ++i) {
      UiPointF p{};
      polygon->GetPoint(i, &p);
      corners[static_cast<size_t>(i)] = {p.x, p.y};
    }
  } else {
    const float l = static_cast<float>(bounds.left), t = static_cast<float>(bounds.top);
    const float rt = static_cast<float>(bounds.right), b = static_cast<float>(bounds.bottom);
    corners = {{l, b}, {l, t}, {rt, t}, {rt, b}};
  }
  QuadPointF centroid{};
  for (const QuadPointF& c : corners) centroid.x += c.x, centroid.y += c.y;
  centroid.x *= 0.25f;
  centroid.y *= 0.25f;
  // Has to come before the rebuild: handle i is built from corners i and i + 1, so unsorted
  // corners would put handles on diagonals.
  SortQuadCorners(centroid);
  RebuildEdgeHandles();
}

// Corners above the centroid come first, left to right, then those below it, right to left. With y
// growing downwards that is top-left, top-right, bottom-right, bottom-left: (10,90), (10,10),
// (90,10), (90,90) round (50,50) becomes (10,10), (90,10), (90,90), (10,90).
void QuadModel::SortQuadCorners(QuadPointF centroid) {
  auto less = [&](QuadPointF a, QuadPointF b) {
    const float da = a.y - centroid.y, db = b.y - centroid.y;
    if (da < 0 && db < 0) return a.x < b.x;
    if (da > 0 && db > 0) return a.x > b.x;
    return da < db;
  };
  // Insertion sort: stable, and safe with a relation that is not a strict weak order for points
  // level with the centroid.
  for (size_t i = 1; i < corners.size(); ++i)
    for (size_t j = i; j > 0 && less(corners[j], corners[j - 1]); --j) std::swap(corners[j], corners[j - 1]);
}

void QuadModel::RebuildEdgeHandles() {
  if (corners.size() != 4) return;
  handles.resize(4);
  for (size_t i = 0; i < 4; ++i) {
    const QuadPointF a = corners[i], b = corners[(i + 1) % 4];
    QuadEdgeHandle& h = handles[i];
    h.mid = {(a.x + b.x) * 0.5f, (a.y + b.y) * 0.5f};
    const float length = std::hypot(b.x - a.x, b.y - a.y);
    // Coinciding corners give no direction to divide by; only mid is updated and start and end
    // keep their earlier values.
    if (length == 0) continue;
    // A handle is three radii long whatever the edge's length: radius 10 puts its ends 15 to
    // either side of the midpoint.
    const float half = static_cast<float>(radius * 3) * 0.5f;
    const QuadPointF u{(b.x - a.x) / length * half, (b.y - a.y) / length * half};
    h.start = {h.mid.x - u.x, h.mid.y - u.y};
    h.end = {h.mid.x + u.x, h.mid.y + u.y};
  }
}

std::pair<bool, int> QuadModel::HitQuadCorner(QuadPoint point, bool update, double zoom) {
  if (!update) return {selectedCorner != -1, selectedCorner};
  // Cleared before the search so that a miss doesn't leave the previous corner selected.
  selectedCorner = -1;
  zoom = GuardZoom(zoom);
  const QuadPointF p = ToFloat(point);
  for (int k = 0; k < static_cast<int>(corners.size()); ++k) {
    // Dividing by the zoom shrinks the reach in model units as the view grows: radius 10 at zoom 2
    // reaches 5 units. Where two corners are both in reach, the lower index wins.
    if (Distance(p, corners[static_cast<size_t>(k)]) <= radius / zoom) {
      selectedCorner = k;
      return {true, k};
    }
  }
  return {false, -1};
}

std::pair<bool, int> QuadModel::HitQuadEdgeSegment(QuadPoint point, bool update, float penWidth) {
  if (!update) return {selectedEdge != -1, selectedEdge};
  selectedEdge = -1;
  const QuadPointF p = ToFloat(point);
  for (int j = 0; j < static_cast<int>(handles.size()); ++j) {
    const QuadEdgeHandle& h = handles[static_cast<size_t>(j)];
    const float d = SegmentDistance(p, h.start, h.end);
    // The second test keeps a wide pen from giving a very short handle a large target: with pen
    // width 8 the reach is 4, but only 2 for a handle 2 long.
    if (d <= penWidth * 0.5f && d <= Distance(h.start, h.end)) {
      selectedEdge = j;
      return {true, j};
    }
  }
  return {false, -1};
}

int QuadModel::HitTestQuad(const QuadControlStyle& control, QuadPoint point, bool update) {
  if (update) {
    // Both are cleared here because a corner hit returns before the edge test, which would
    // otherwise leave an old edge selected beside the new corner.
    selectedCorner = selectedEdge = -1;
    dragAnchor = {};
  }
  if (auto [found, k] = HitQuadCorner(point, update, 1.0); found)
    return Even(k) ? kQuadCursorEvenCorner : kQuadCursorOddCorner;
  if (auto [found, j] = HitQuadEdgeSegment(point, update, control.handlePenWidth); found)
    return Even(j) ? kQuadCursorEvenEdge : kQuadCursorOddEdge;
  return Contains(ToFloat(point)) ? kQuadCursorInside : kQuadCursorNone;
}

std::pair<bool, int> QuadModel::HitTestPageQuad(QuadPoint point, bool update, int rotationSteps, double zoom) {
  // In a quad collapsed to one point, as a default-constructed one is, all cross products are 0
  // and Contains would accept any point.
  if (corners.size() != 4 || Distance(corners[0], corners[1]) < 1) return {false, kQuadCursorNone};
  if (update) {
    selectedCorner = selectedEdge = -1;
    dragAnchor = {};
  }
  if (auto [found, k] = HitQuadCorner(point, update, zoom); found)
    return {true, Even(rotationSteps + k) ? kQuadCursorEvenCorner : kQuadCursorOddCorner};
  // Each quarter turn swaps the even and odd cursors: edge 0 takes the even one at 0 steps and the
  // odd one at 1.
  auto edgeCode = [&](int j) { return Even(rotationSteps + j) ? kQuadCursorEvenEdge : kQuadCursorOddEdge; };
  if (update) {
    selectedEdge = -1;
    const double z = GuardZoom(zoom);
    const QuadPointF p = ToFloat(point);
    for (int j = 0; j < static_cast<int>(handles.size()); ++j) {
      // The target here is a circle round the handle's midpoint, not the handle's whole segment as
      // in HitTestQuad.
      if (Distance(p, handles[static_cast<size_t>(j)].mid) <= radius / z) {
        selectedEdge = j;
        return {true, edgeCode(j)};
      }
    }
  } else if (selectedEdge != -1) {
    return {true, edgeCode(selectedEdge)};
  }
  if (Contains(ToFloat(point))) return {true, kQuadCursorInside};
  return {false, kQuadCursorNone};
}

// The point is inside when it lies on the same side of all four edges. Accepting either sign makes
// the winding irrelevant, but the test holds only for a convex quad.
bool QuadModel::Contains(QuadPointF p) const {
  if (corners.size() != 4) return false;
  bool allNonNegative = true, allNonPositive = true;
  for (size_t i = 0; i < 4; ++i) {
    const QuadPointF a = corners[i], b = corners[(i + 1) % 4];
    const float c = Cross(Sub(b, a), Sub(p, a));
    allNonNegative = allNonNegative && c >= 0;
    allNonPositive = allNonPositive && c <= 0;
  }
  return allNonNegative || allNonPositive;
}

bool QuadModel::InBounds(QuadPointF p) const {
  return p.x >= bounds.left && p.x <= bounds.right && p.y >= bounds.top && p.y <= bounds.bottom;
}

// All four turns must go the same way. The comparisons are strict, so three corners in a line
// (cross product 0) fail, as does an outline that crosses itself.
bool QuadModel::IsQuadConvex() const {
  if (corners.size() != 4) return false;
  bool positive = true, negative = true;
  for (size_t i = 0; i < 4; ++i) {
    const QuadPointF a = corners[i], b = corners[(i + 1) % 4], c = corners[(i + 2) % 4];
    const float cross = Cross(Sub(b, a), Sub(c, b));
    positive = positive && cross > 0;
    negative = negative && cross < 0;
  }
  return positive || negative;
}

bool QuadModel::CornersTooClose(int k) const {
  if (k < 0 || k >= static_cast<int>(corners.size())) return false;
  for (int i = 0; i < static_cast<int>(corners.size()); ++i)
    if (i != k && Distance(corners[static_cast<size_t>(i)], corners[static_cast<size_t>(k)]) <=
                      static_cast<float>(2 * radius))
      return true;
  return false;
}

bool QuadModel::MoveQuadCorner(int k, QuadPoint point) {
  if (corners.size() != 4 || k < 0 || k > 3) return false;
  const QuadPointF p = ToFloat(point);
  // A position outside the bounds is refused, not clamped, so the corner stays at its last
  // accepted place.
  if (!InBounds(p)) return false;
  const QuadPointF old = corners[static_cast<size_t>(k)];
  // Written in place because the two checks below read corners; the handles are rebuilt only on
  // success and need no restoring.
  corners[static_cast<size_t>(k)] = p;
  if (IsQuadConvex() && !CornersTooClose(k)) {
    RebuildEdgeHandles();
    return true;
  }
  corners[static_cast<size_t>(k)] = old;
  return false;
}

// Moves an edge by sliding its two corners along the lines of the neighbouring edges, which keep
// their directions unless a corner is clamped. In sorted order the even edges are top and bottom
// and move vertically, the odd ones are right and left and move horizontally.
bool QuadModel::DragQuadEdge(int j, QuadPoint point) {
  if (corners.size() != 4 || handles.size() != 4 || j < 0 || j > 3) return false;
  const size_t ia = static_cast<size_t>(j), ib = static_cast<size_t>((j + 1) % 4);
  const QuadPointF a = corners[ia], b = corners[ib];
  const QuadPointF beforeA = corners[static_cast<size_t>((j + 3) % 4)], afterB = corners[static_cast<size_t>((j + 2) % 4)];
  const QuadPointF mid = handles[ia].mid;
  float dx = 0, dy = 0;
  if (!Even(j)) {
    dx = static_cast<float>(point.x) - mid.x;
  } else {
    dy = static_cast<float>(point.y) - mid.y;
  }
  // A nearly vertical line gets slope 0 instead of a huge quotient; the vertical drag below reads
  // 0 as "keep x".
  auto slopeOf = [](QuadPointF from, QuadPointF to) {
    const float run = to.x - from.x;
    return std::abs(run) > 0.001f ? (to.y - from.y) / run : 0.0f;
  };
  const float slopeA = slopeOf(a, beforeA), slopeB = slopeOf(b, afterB);
  const float interceptA = a.y - a.x * slopeA, interceptB = b.y - b.x * slopeB;
  QuadPointF na = a, nb = b;
  if (dx != 0) {
    na = {a.x + dx, (a.x + dx) * slopeA + interceptA};
    nb = {b.x + dx, (b.x + dx) * slopeB + interceptB};
  } else if (dy != 0) {
    na.y = a.y + dy;
    // For a = (10,10) with its neighbour at (20,110), the slope is 10 and the intercept -90;
    // moving down by 20 gives y = 30 and x = (30 + 90) / 10 = 12.
    na.x = slopeA != 0 ? (na.y - interceptA) / slopeA : a.x;
    nb.y = b.y + dy;
    nb.x = slopeB != 0 ? (nb.y - interceptB) / slopeB : b.x;
  }
  auto clampIn = [&](QuadPointF& p) {
    if (InBounds(p)) return;
    p.x = std::clamp(p.x, static_cast<float>(bounds.left), static_cast<float>(bounds.right));
    p.y = std::clamp(p.y, static_cast<float>(bounds.top), static_cast<float>(bounds.bottom));
  };
  clampIn(na);
  clampIn(nb);
  corners[ia] = na;
  corners[ib] = nb;
  if (IsQuadConvex() && !CornersTooClose(j)) {
    RebuildEdgeHandles();
    return true;
  }
  corners[ia] = a;
  corners[ib] = b;
  return false;
}

bool QuadModel::MoveQuadWhole(QuadPointF point) {
  QuadPointF shift{point.x - dragAnchor.x, point.y - dragAnchor.y};
  for (const QuadPointF& c : corners) {
    const float x = std::clamp(c.x + shift.x, static_cast<float>(bounds.left), static_cast<float>(bounds.right));
    const float y = std::clamp(c.y + shift.y, static_cast<float>(bounds.top), static_cast<float>(bounds.bottom));
    // Each corner can only cut the shift down as long as the quad starts within its bounds, so the
    // final shift suits all four and the shape is kept. With a right bound of 100, corners at x =
    // 10 and 60 and a wanted shift of 50, the second corner cuts it to 40.
    shift = {x - c.x, y - c.y};
  }
  if (shift.x == 0 && shift.y == 0) return false;
  for (QuadPointF& c : corners) c.x += shift.x, c.y += shift.y;
  // The anchor advances by the shift applied, not the one asked for, so after the quad stops at a
  // bound it doesn't move back until the pointer has returned over the excess.
  dragAnchor.x += shift.x;
  dragAnchor.y += shift.y;
  RebuildEdgeHandles();
  return true;
}

void QuadModel::PaintQuadCorner(const QuadControlStyle& control, IDrawContext* dc, int i, int j) const {
  if (!dc || i < 0 || j < 0 || i >= static_cast<int>(corners.size()) || j >= static_cast<int>(corners.size()) ||
      i >= static_cast<int>(handles.size()))
    return;
  const QuadPointF ci = corners[static_cast<size_t>(i)], cj = corners[static_cast<size_t>(j)];
  const UiPointF from{ci.x, ci.y}, to{cj.x, cj.y};
  dc->DrawLine(&from, &to, control.edgePen, 1.0);
  const QuadEdgeHandle& h = handles[static_cast<size_t>(i)];
  const UiPointF hs{h.start.x, h.start.y}, he{h.end.x, h.end.y};
  dc->DrawLine(&hs, &he, control.handlePen, 1.0);
  // Adding 0.5 before the cast rounds non-negative coordinates to the nearest integer: 12.6
  // becomes 13.
  const int x = static_cast<int>(ci.x + 0.5f), y = static_cast<int>(ci.y + 0.5f), r = control.handleRadius;
  const float square[4] = {static_cast<float>(x - r), static_cast<float>(y - r), static_cast<float>(x + r),
                           static_cast<float>(y + r)};
  if (control.cornerBrush) {
    vl::ComPtr<IGradientBrush> gradient;
    if (SUCCEEDED(control.cornerBrush->QueryInterface(__uuidof(IGradientBrush), gradient.put_void())) && gradient) {
      const UiPointF start{square[0], square[1]}, end{square[2], square[3]};
      // The gradient runs between this corner's own square's opposite points, so it has to be set
      // again before each corner is drawn with the shared brush.
      gradient->SetGradient(&start, &end, control.cornerBrushEndColour);
    }
  }
  dc->DrawRect(square, control.cornerBrush, control.edgePen, 0, 0, static_cast<float>(r), static_cast<float>(r), 1.0);
}

}  // namespace fieldscout
