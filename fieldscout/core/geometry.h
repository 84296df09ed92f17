// FieldScout's geometry in PDF user space (y upward): the affine matrix of the page code and the
// rectangles of the field finder, with one rule for NaN throughout.
#pragma once

namespace fieldscout {

// x' = a*x + c*y + e, y' = b*x + d*y + f. The identity unless given.
struct AffineMatrix {
  double a = 1, b = 0, c = 0, d = 1, e = 0, f = 0;
};

// x0, y0, x1, y1: the layout of the four doubles the matrix functions take as a rectangle.
struct Rect {
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

void MakeAffineMatrix(AffineMatrix* out, double a, double b, double c, double d, double e, double f);
void CopyAffineMatrix(AffineMatrix* out, const AffineMatrix* in);
void SetIdentityMatrix(AffineMatrix* out);
// m := n followed by m, as a content stream puts a new matrix in front of the current one.
void MultiplyMatrix(AffineMatrix* m, const AffineMatrix* n);
// False, and out unchanged, when the determinant is 0 or not finite (a matrix with a NaN or an
// infinite entry has no usable inverse).
bool InvertMatrix(const AffineMatrix* in, AffineMatrix* out);
// The axis-aligned bounds of the rectangle's four transformed corners; a NaN loses to a number,
// whichever corner it comes from.
void TransformRectBounds(const AffineMatrix* m, const double* rect, double* out);
Rect TransformRectBounds(const AffineMatrix& m, const Rect& r);

Rect Normalize(const Rect& r);
double Area(const Rect& r);
// Overlap with positive area; rectangles that only touch do not intersect.
bool Intersects(const Rect& a, const Rect& b);
Rect Intersect(const Rect& a, const Rect& b);
Rect Union(const Rect& a, const Rect& b);

}  // namespace fieldscout
