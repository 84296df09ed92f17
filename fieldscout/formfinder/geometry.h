// Rectangles and affine matrices in PDF user space (y upward), as the field finder uses them.
#pragma once

namespace fieldscout::formfinder {

struct Rect {
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

// (a b c d e f): x' = a·x + c·y + e, y' = b·x + d·y + f.
struct Matrix {
  double a = 1, b = 0, c = 0, d = 1, e = 0, f = 0;
};

Rect Normalize(const Rect& r);
double Area(const Rect& r);
// Overlap with positive area; rectangles that only touch do not intersect.
bool Intersects(const Rect& a, const Rect& b);
Rect Intersect(const Rect& a, const Rect& b);
Rect Union(const Rect& a, const Rect& b);
// Bounding rectangle of the mapped corners.
Rect TransformRectBounds(const Rect& r, const Matrix& m);
// False for a singular matrix (out left unchanged).
bool InvertMatrix(const Matrix& m, Matrix* out);

}  // namespace fieldscout::formfinder
