// Matrix and rectangle helpers of FieldScout.
#include "core/geometry.h"

#include <algorithm>
#include <cmath>

namespace fieldscout {

// Affine matrices and rectangles as plain doubles, with no shared state. The matrix functions
// write through their first or last pointer, while the rectangle functions return new values.
// Overlap tests and combinations order the corners first, so callers may pass a rectangle with its
// corners swapped.
void MakeAffineMatrix(AffineMatrix* out, double a, double b, double c, double d, double e, double f) {
  *out = {a, b, c, d, e, f};
}

void CopyAffineMatrix(AffineMatrix* out, const AffineMatrix* in) { *out = *in; }

void SetIdentityMatrix(AffineMatrix* out) { *out = {1, 0, 0, 1, 0, 0}; }

// All six entries are computed before the assignment, so n may point to m itself.
void MultiplyMatrix(AffineMatrix* m, const AffineMatrix* n) {
  const AffineMatrix o = *m;
  *m = {n->a * o.a + n->b * o.c,       n->a * o.b + n->b * o.d,       n->c * o.a + n->d * o.c,
        n->c * o.b + n->d * o.d,       n->e * o.a + n->f * o.c + o.e, n->e * o.b + n->f * o.d + o.f};
}

bool InvertMatrix(const AffineMatrix* in, AffineMatrix* out) {
  const double det = in->a * in->d - in->b * in->c;
  // A NaN determinant passes the comparison with 0 and is caught by isfinite, as is an overflowed
  // one.
  if (det == 0 || !std::isfinite(det)) return false;
  *out = {in->d / det,  -in->b / det, -in->c / det, in->a / det, (in->c * in->f - in->d * in->e) / det,
          (in->b * in->e - in->a * in->f) / det};
  return true;
}

namespace {

// std::min with a NaN depends on argument order; here NaN results only when both are NaN.
double MinLosingNan(double x, double y) { return std::isnan(x) ? y : std::isnan(y) ? x : std::min(x, y); }
double MaxLosingNan(double x, double y) { return std::isnan(x) ? y : std::isnan(y) ? x : std::max(x, y); }

}  // namespace

// A quarter turn {0, 1, -1, 0, 0, 0} takes 0, 0, 2, 1 to -1, 0, 0, 2. The corners are copied
// first, so out may be r.
void TransformRectBounds(const AffineMatrix* m, const double* r, double* out) {
  const double xs[4] = {r[0], r[0], r[2], r[2]}, ys[4] = {r[1], r[3], r[1], r[3]};
  auto mapX = [&](int i) { return m->a * xs[i] + m->c * ys[i] + m->e; };
  auto mapY = [&](int i) { return m->b * xs[i] + m->d * ys[i] + m->f; };
  double x0 = mapX(0), y0 = mapY(0), x1 = x0, y1 = y0;
  for (int i = 1; i < 4; ++i) {
    const double x = mapX(i), y = mapY(i);
    x0 = MinLosingNan(x0, x);
    y0 = MinLosingNan(y0, y);
    x1 = MaxLosingNan(x1, x);
    y1 = MaxLosingNan(y1, y);
  }
  out[0] = x0, out[1] = y0, out[2] = x1, out[3] = y1;
}

Rect TransformRectBounds(const AffineMatrix& m, const Rect& r) {
  const double in[4] = {r.x0, r.y0, r.x1, r.y1};
  double out[4];
  TransformRectBounds(&m, in, out);
  return {out[0], out[1], out[2], out[3]};
}

Rect Normalize(const Rect& r) {
  return {std::min(r.x0, r.x1), std::min(r.y0, r.y1), std::max(r.x0, r.x1), std::max(r.y0, r.y1)};
}

double Area(const Rect& r) { return std::fabs(r.x1 - r.x0) * std::fabs(r.y1 - r.y0); }

bool Intersects(const Rect& a, const Rect& b) {
  const Rect p = Normalize(a), q = Normalize(b);
  return std::min(p.x1, q.x1) > std::max(p.x0, q.x0) && std::min(p.y1, q.y1) > std::max(p.y0, q.y0);
}

Rect Intersect(const Rect& a, const Rect& b) {
  const Rect p = Normalize(a), q = Normalize(b);
  Rect r{std::max(p.x0, q.x0), std::max(p.y0, q.y0), std::min(p.x1, q.x1), std::min(p.y1, q.y1)};
  // Disjoint input gives all zeros, but touching rectangles keep their shared edge as a zero-area
  // result.
  if (r.x1 < r.x0 || r.y1 < r.y0) return {};
  return r;
}

// An all-zero rectangle is not skipped: it stretches the result to the origin.
Rect Union(const Rect& a, const Rect& b) {
  const Rect p = Normalize(a), q = Normalize(b);
  return {std::min(p.x0, q.x0), std::min(p.y0, q.y0), std::max(p.x1, q.x1), std::max(p.y1, q.y1)};
}

}  // namespace fieldscout
