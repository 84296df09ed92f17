// Rectangle and matrix helpers of the field finder.
#include "formfinder/geometry.h"

#include <algorithm>
#include <cmath>

namespace fieldscout::formfinder {

// Stateless arithmetic on rectangles held as two corners: the overlap, intersection and union
// helpers sort the corners through Normalize first, so flipped input gives the same answer as
// upright input.
Rect Normalize(const Rect& r) {
  return {std::min(r.x0, r.x1), std::min(r.y0, r.y1), std::max(r.x0, r.x1), std::max(r.y0, r.y1)};
}

double Area(const Rect& r) { return std::fabs(r.x1 - r.x0) * std::fabs(r.y1 - r.y0); }

bool Intersects(const Rect& a, const Rect& b) {
  const Rect p = Normalize(a), q = Normalize(b);
  // Strict comparisons: rectangles that share just an edge do not intersect.
  return std::min(p.x1, q.x1) > std::max(p.x0, q.x0) && std::min(p.y1, q.y1) > std::max(p.y0, q.y0);
}

Rect Intersect(const Rect& a, const Rect& b) {
  const Rect p = Normalize(a), q = Normalize(b);
  Rect r{std::max(p.x0, q.x0), std::max(p.y0, q.y0), std::min(p.x1, q.x1), std::min(p.y1, q.y1)};
  // Touching rectangles pass: {0,0,1,1} and {1,0,2,1} give the zero-width {1,0,1,1}.
  if (r.x1 < r.x0 || r.y1 < r.y0) return {};
  return r;
}

Rect Union(const Rect& a, const Rect& b) {
  const Rect p = Normalize(a), q = Normalize(b);
  return {std::min(p.x0, q.x0), std::min(p.y0, q.y0), std::max(p.x1, q.x1), std::max(p.y1, q.y1)};
}

Rect TransformRectBounds(const Rect& r, const Matrix& m) {
  // All four corners are mapped because a turn changes which are extreme: {0,0,2,1} under b=1,
  // c=-1 and zeros elsewhere becomes {-1,0,0,2}.
  const double xs[4] = {r.x0, r.x1, r.x0, r.x1}, ys[4] = {r.y0, r.y0, r.y1, r.y1};
  Rect out{};
  for (int i = 0; i < 4; ++i) {
    const double x = m.a * xs[i] + m.c * ys[i] + m.e, y = m.b * xs[i] + m.d * ys[i] + m.f;
    if (i == 0) {
      out = {x, y, x, y};
    } else {
      out = {std::min(out.x0, x), std::min(out.y0, y), std::max(out.x1, x), std::max(out.y1, y)};
    }
  }
  return out;
}

bool InvertMatrix(const Matrix& m, Matrix* out) {
  const double det = m.a * m.d - m.b * m.c;
  // On failure *out stays untouched.
  if (det == 0 || !std::isfinite(det)) return false;
  Matrix r;
  r.a = m.d / det;
  r.b = -m.b / det;
  r.c = -m.c / det;
  r.d = m.a / det;
  // Needs the inverted a to d from above: scale 2 with e=10 gives e=-5.
  r.e = -(r.a * m.e + r.c * m.f);
  r.f = -(r.b * m.e + r.d * m.f);
  *out = r;
  return true;
}

}  // namespace fieldscout::formfinder
