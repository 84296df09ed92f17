// The outline of a photographed or scanned sheet on its background.
//
// Several cues propose quadrilaterals: grey-level classes at a sweep of thresholds in both
// polarities (again with the light's fall across the picture taken out), regions enclosed by
// edges at three edge strengths, and the outlines of the edge map.
// Each proposal is judged on its own: every one of its four sides must show a step in grey along
// nearly its whole length with paper just inside it, and either its inside (a sheet with its print
// smoothed away) or the ring around it (a scanner lid, the paper around a picture) must be free of
// texture. A proposal that kept two or three good sides has its lost ones rebuilt from straight
// edge lines, and a side between two good ones is searched for afresh along their lines (a
// background as light as the paper in places, a proposal stopped by a band of print). The failed
// outlines with the longest steps along their sides are moved onto those steps and judged again.
// The best few that pass are moved onto the grey steps along their sides to a fraction of a
// pixel; a winner that is only a piece of another (cut off by a rule across the page) gives way
// to the whole, or grows out to where its neighbouring sides stop.
#include "pixelsift/pixelsift_internal.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <mutex>
#include <set>
#include <vector>

namespace vl::psf {
namespace {

using Quad = std::array<cv::Point2f, 4>;

// The longest side analysed; larger pictures are scaled down first.
constexpr int kWorkSide = 900;
// A sheet covers at least this share of the picture (and not all of it).
constexpr double kMinAreaShare = 0.08;
constexpr double kMaxAreaShare = 0.985;
constexpr float kMaxAspect = 3.0f;
// A sheet cut off by the picture's edge fills at least this share of it.
constexpr double kMinBorderShare = 0.5;
// Grey step across a side, between strips 2 to 5 pixels in and out, that counts as an edge.
constexpr float kMinStep = 10.0f;
// Share of a side's length that must show that step, on every side and on the four together
// (a side may be hidden in part, or run along something as light as the paper).
constexpr double kMinSideShare = 0.60;
constexpr double kMinMeanSideShare = 0.85;
constexpr double kMinSideShareRebuilt = 0.90;
// Share of those steps that go the same way (sheet lighter, or sheet darker).
constexpr double kMinOneWay = 0.80;
// A pixel is free of texture below this gradient (grey levels per pixel, on the smoothed image).
constexpr float kSmoothGradient = 5.0f;
// Share of texture-free pixels that makes the inside or the surrounding ring plain.
constexpr double kMinPlainShare = 0.60;
constexpr double kMinPlainShareFlawless = 0.45;
constexpr double kMinPlainShareOneWay = 0.50;
// Least share of each side with a step for an outline stepping one way all round.
constexpr double kMinSideShareOneWay = 0.75;
constexpr double kMinPlainShareCut = 0.85;
// Share of a side's length with no texture just inside it.
constexpr double kMinPlainInsideSide = 0.5;

struct Analysis {
  cv::Mat raw;     // CV_8U: the picture lightly blurred
  cv::Mat clean;   // CV_8U: print removed, lightly blurred
  cv::Mat gx, gy;  // CV_32F gradients of clean
  cv::Mat plain;   // CV_8U 0/255: pixels without texture
};

Analysis Analyse(const cv::Mat& grey) {
  Analysis a;
  // Closing then opening with a 5-pixel square wipes out print (dark or light strokes a few
  // pixels wide) but keeps the straight steps of a sheet's edge in place.
  const cv::Mat kernel = cv::getStructuringElement(cv::MORPH_RECT, cv::Size(5, 5));
  cv::Mat closed;
  cv::morphologyEx(grey, closed, cv::MORPH_CLOSE, kernel);
  cv::morphologyEx(closed, closed, cv::MORPH_OPEN, kernel);
  cv::GaussianBlur(closed, a.clean, cv::Size(5, 5), 1.2);
  cv::GaussianBlur(grey, a.raw, cv::Size(3, 3), 0.8);
  cv::Sobel(a.clean, a.gx, CV_32F, 1, 0, 3, 0.125);
  cv::Sobel(a.clean, a.gy, CV_32F, 0, 1, 3, 0.125);
  cv::Mat magnitude;
  cv::magnitude(a.gx, a.gy, magnitude);
  cv::compare(magnitude, kSmoothGradient, a.plain, cv::CMP_LT);
  return a;
}

cv::Mat Stretched(const cv::Mat& grey) {
  int histogram[256] = {};
  for (int y = 0; y < grey.rows; ++y) {
    const uchar* row = grey.ptr<uchar>(y);
    for (int x = 0; x < grey.cols; ++x) ++histogram[row[x]];
  }
  // The darkest and lightest half percent are noise, print and highlights.
  const double cut = 0.005 * static_cast<double>(grey.total());
  int lo = 0, hi = 255;
  for (double seen = 0; lo < 255 && (seen += histogram[lo]) < cut;) ++lo;
  for (double seen = 0; hi > 0 && (seen += histogram[hi]) < cut;) --hi;
  if (hi - lo >= 200 || hi - lo < 16) return grey;
  cv::Mat out;
  grey.convertTo(out, CV_8U, 255.0 / (hi - lo), -255.0 * lo / (hi - lo));
  return out;
}

float Cross(const cv::Point2f& a, const cv::Point2f& b) { return a.x * b.y - a.y * b.x; }

double QuadArea(const Quad& q) {
  double s = 0;
  for (int k = 0; k < 4; ++k) s += Cross(q[static_cast<size_t>(k)], q[static_cast<size_t>((k + 1) % 4)]);
  return std::abs(s) / 2;
}

// Clockwise on screen (y downward), starting at the corner nearest the picture's top left.
Quad OrderCorners(Quad q) {
  cv::Point2f c(0, 0);
  for (const auto& p : q) c += p * 0.25f;
  std::sort(q.begin(), q.end(), [&](const cv::Point2f& a, const cv::Point2f& b) {
    return std::atan2(a.y - c.y, a.x - c.x) < std::atan2(b.y - c.y, b.x - c.x);
  });
  size_t first = 0;
  for (size_t k = 1; k < 4; ++k)
    if (q[k].x + q[k].y < q[first].x + q[first].y) first = k;
  std::rotate(q.begin(), q.begin() + static_cast<std::ptrdiff_t>(first), q.end());
  return q;
}

bool Intersect(const cv::Point2f& p1, const cv::Point2f& d1, const cv::Point2f& p2, const cv::Point2f& d2,
               cv::Point2f& out) {
  const float det = Cross(d1, d2);
  if (std::abs(det) < 1e-6f) return false;
  const float t = Cross(p2 - p1, d2) / det;
  out = p1 + d1 * t;
  return true;
}

// A convex hull cut down to four corners: each step replaces the side whose removal (extending
// its two neighbours to their meeting point) adds the least area. Cut-off or rounded corners are
// restored this way, where a polygon approximation would keep them.
bool ReduceHull(std::vector<cv::Point2f> h, Quad& out) {
  while (h.size() > 4) {
    const size_t n = h.size();
    double best = 1e300;
    size_t bestI = n;
    cv::Point2f bestP;
    for (size_t i = 0; i < n; ++i) {
      const cv::Point2f& a = h[(i + n - 1) % n];
      const cv::Point2f& b = h[i];
      const cv::Point2f& c = h[(i + 1) % n];
      const cv::Point2f& d = h[(i + 2) % n];
      cv::Point2f x;
      if (!Intersect(a, b - a, d, c - d, x)) continue;
      // The meeting point must lie beyond b and c, outside the side.
      if ((x - b).dot(b - a) < 0 || (x - c).dot(c - d) < 0) continue;
      const double added = std::abs(Cross(c - b, x - b)) / 2;
      if (added < best) best = added, bestI = i, bestP = x;
    }
    if (bestI == n) return false;
    h[bestI] = bestP;
    h.erase(h.begin() + static_cast<std::ptrdiff_t>((bestI + 1) % n));
  }
  if (h.size() != 4) return false;
  std::copy(h.begin(), h.end(), out.begin());
  return true;
}

void AddHullQuads(const std::vector<cv::Point>& contour, std::vector<Quad>& out) {
  std::vector<cv::Point> hull;
  cv::convexHull(contour, hull);
  if (hull.size() < 4) return;
  const double perimeter = cv::arcLength(hull, true);
  for (double share = 0.01; share <= 0.08; share += 0.01) {
    std::vector<cv::Point> approx;
    cv::approxPolyDP(hull, approx, share * perimeter, true);
    if (approx.size() == 4) {
      Quad q;
      for (size_t k = 0; k < 4; ++k) q[k] = cv::Point2f(approx[k]);
      out.push_back(q);
      break;
    }
    if (approx.size() < 4) break;
  }
  // Simplified first: the reduction is quadratic in the number of hull points.
  std::vector<cv::Point> simple;
  cv::approxPolyDP(hull, simple, 0.004 * perimeter, true);
  if (simple.size() < 4) return;
  Quad q;
  if (ReduceHull(std::vector<cv::Point2f>(simple.begin(), simple.end()), q)) out.push_back(q);
}

void AddRegionQuads(const cv::Mat& mask, int mode, double minArea, std::vector<Quad>& out) {
  std::vector<std::vector<cv::Point>> contours;
  cv::findContours(mask, contours, mode, cv::CHAIN_APPROX_SIMPLE);
  for (const auto& c : contours) {
    const cv::Rect box = cv::boundingRect(c);
    if (static_cast<double>(box.area()) < minArea) continue;
    if (cv::contourArea(c) < minArea * 0.5) continue;
    AddHullQuads(c, out);
  }
}

// The picture less the plane that fits its grey levels best, around its mean grey; false when
// the picture is nearly level already.
bool Levelled(const cv::Mat& grey, cv::Mat& out) {
  // Least squares over a coarse grid: g = c0 + c1 x + c2 y, with x and y centred.
  cv::Matx33d m = cv::Matx33d::zeros();
  cv::Vec3d r(0, 0, 0);
  const double cx = grey.cols / 2.0, cy = grey.rows / 2.0;
  for (int y = 0; y < grey.rows; y += 4)
    for (int x = 0; x < grey.cols; x += 4) {
      const cv::Vec3d v(1, x - cx, y - cy);
      m += v * v.t();
      r += v * static_cast<double>(grey.at<uchar>(y, x));
    }
  cv::Vec3d c;
  if (!cv::solve(m, r, c, cv::DECOMP_CHOLESKY)) return false;
  // Less than 20 grey levels from one side of the picture to the other is no tilt worth removing.
  if (std::abs(c[1]) * grey.cols + std::abs(c[2]) * grey.rows < 20) return false;
  cv::Mat tilt(grey.size(), CV_32F);
  for (int y = 0; y < grey.rows; ++y) {
    float* row = tilt.ptr<float>(y);
    for (int x = 0; x < grey.cols; ++x) row[x] = static_cast<float>(c[1] * (x - cx) + c[2] * (y - cy));
  }
  cv::Mat g;
  grey.convertTo(g, CV_32F);
  cv::Mat(g - tilt).convertTo(out, CV_8U);
  return true;
}

struct EdgeLine;
void AddLineQuads(const std::vector<EdgeLine>& lines, const cv::Mat& clean, std::vector<Quad>& out);

std::vector<Quad> Proposals(const Analysis& a, const std::vector<EdgeLine>& lines) {
  std::vector<Quad> out;
  const cv::Mat& clean = a.clean;
  const double minArea = kMinAreaShare * clean.total();
  const cv::Mat small = cv::getStructuringElement(cv::MORPH_RECT, cv::Size(3, 3));

  // Grey-level classes: Otsu's threshold and a sweep through the histogram, either side up.
  auto addClasses = [&](const cv::Mat& grey) {
    int histogram[256] = {};
    for (int y = 0; y < grey.rows; ++y) {
      const uchar* row = grey.ptr<uchar>(y);
      for (int x = 0; x < grey.cols; ++x) ++histogram[row[x]];
    }
    std::vector<double> levels;
    cv::Mat unused;
    levels.push_back(cv::threshold(grey, unused, 0, 255, cv::THRESH_BINARY | cv::THRESH_OTSU));
    const double total = static_cast<double>(grey.total());
    double seen = 0;
    double nextShare = 0.1;
    for (int v = 0; v < 256 && nextShare < 0.95; ++v) {
      seen += histogram[v];
      while (nextShare < 0.95 && seen >= nextShare * total) {
        levels.push_back(v);
        nextShare += 0.1;
      }
    }
    std::sort(levels.begin(), levels.end());
    levels.erase(std::unique(levels.begin(), levels.end(), [](double x, double y) { return std::abs(x - y) < 4; }),
                 levels.end());
    // Each class is opened to break thin bridges to the background. Opening commutes with a
    // threshold: the class above a level, opened, is the opened picture above it, and the class
    // at or below it, opened, is the closed picture at or below it; two morphologies serve all.
    cv::Mat opened, closed;
    cv::morphologyEx(grey, opened, cv::MORPH_OPEN, small);
    cv::morphologyEx(grey, closed, cv::MORPH_CLOSE, small);
    for (double level : levels) {
      cv::Mat mask;
      cv::threshold(opened, mask, level, 255, cv::THRESH_BINARY);
      AddRegionQuads(mask, cv::RETR_EXTERNAL, minArea, out);
      cv::threshold(closed, mask, level, 255, cv::THRESH_BINARY_INV);
      AddRegionQuads(mask, cv::RETR_EXTERNAL, minArea, out);
    }
  };
  addClasses(clean);
  // Light falling across the picture (a lamp to one side, haze thicker at one end) makes the
  // background at one end as light as the paper at the other: the picture's tilt in grey, a
  // plane fitted to it, is taken out and the classes are drawn again.
  cv::Mat level;
  if (Levelled(clean, level)) addClasses(level);

  // Edges at three strengths: their outlines, and the regions they enclose.
  const double strengths[][2] = {{8, 24}, {16, 48}, {32, 96}};
  cv::Mat dx, dy;  // the gradients Canny would take, once for all three
  cv::Sobel(clean, dx, CV_16S, 1, 0, 3, 1, 0, cv::BORDER_REPLICATE);
  cv::Sobel(clean, dy, CV_16S, 0, 1, 3, 1, 0, cv::BORDER_REPLICATE);
  for (const auto& s : strengths) {
    cv::Mat edges;
    cv::Canny(dx, dy, edges, s[0], s[1], true);
    cv::dilate(edges, edges, small);
    AddRegionQuads(edges, cv::RETR_EXTERNAL, minArea, out);
    cv::Mat regions;
    cv::bitwise_not(edges, regions);
    AddRegionQuads(regions, cv::RETR_LIST, minArea, out);
  }
  AddLineQuads(lines, clean, out);
  return out;
}

// A straight edge put together from collinear line segments.
struct EdgeLine {
  cv::Point2f point, dir;  // a point on it and its unit direction (angle in [0, pi))
  double support = 0;      // total length of its segments
};

double LineAngle(const cv::Point2f& d) {
  double a = std::atan2(d.y, d.x);
  if (a < 0) a += CV_PI;
  if (a >= CV_PI) a -= CV_PI;
  return a;
}

double AngleBetween(const EdgeLine& a, const EdgeLine& b) {
  const double d = std::abs(LineAngle(a.dir) - LineAngle(b.dir));
  return std::min(d, CV_PI - d);
}

// The segment detector fills buffers the size of the picture: one made afresh for every picture
// spends as long faulting them in as finding the segments. The last one used is kept for the next
// picture, lent to one caller at a time.
std::mutex gSegmentFinderLock;
cv::Ptr<cv::LineSegmentDetector> gSegmentFinder;

std::vector<cv::Vec4f> Segments(const cv::Mat& clean) {
  // Swapped, not moved: OpenCV's pointer has no move assignment, and a move would copy it.
  cv::Ptr<cv::LineSegmentDetector> finder;
  {
    const std::lock_guard<std::mutex> hold(gSegmentFinderLock);
    finder.swap(gSegmentFinder);
  }
  if (!finder) finder = cv::createLineSegmentDetector(cv::LSD_REFINE_STD);
  std::vector<cv::Vec4f> segments;
  finder->detect(clean, segments);
  const std::lock_guard<std::mutex> hold(gSegmentFinderLock);
  if (!gSegmentFinder) gSegmentFinder.swap(finder);
  return segments;
}

std::vector<EdgeLine> EdgeLines(const cv::Mat& clean) {
  const std::vector<cv::Vec4f> segments = Segments(clean);
  const float minLength = 0.05f * static_cast<float>(std::min(clean.cols, clean.rows));
  std::vector<std::pair<float, cv::Vec4f>> bySize;
  for (const cv::Vec4f& s : segments) {
    const float len = std::hypot(s[2] - s[0], s[3] - s[1]);
    if (len >= minLength) bySize.emplace_back(len, s);
  }
  std::sort(bySize.begin(), bySize.end(), [](const auto& x, const auto& y) { return x.first > y.first; });
  std::vector<EdgeLine> lines;
  for (const auto& [len, s] : bySize) {
    const cv::Point2f a(s[0], s[1]), b(s[2], s[3]);
    const cv::Point2f dir = (b - a) / len;
    bool joined = false;
    for (EdgeLine& l : lines) {
      const double d = std::abs(LineAngle(dir) - LineAngle(l.dir));
      if (std::min(d, CV_PI - d) > 0.15) continue;
      const float da = std::abs(Cross(l.dir, a - l.point)), db = std::abs(Cross(l.dir, b - l.point));
      if (da > 3.0f || db > 3.0f) continue;
      l.support += len;
      joined = true;
      break;
    }
    if (!joined) lines.push_back({(a + b) * 0.5f, dir, len});
  }
  std::sort(lines.begin(), lines.end(), [](const EdgeLine& x, const EdgeLine& y) { return x.support > y.support; });
  return lines;
}

// The strongest lines, but only so many of nearly one direction: the joints of a brick wall or
// the grain of wood would otherwise crowd out the sheet's edges. Print smoothed into bars (its
// rows, the edges of its columns) runs between a sheet's sides and can fill a direction too, with
// longer lines than a side in haze: with `beyondAll`, a direction that is full still takes one line
// beyond all of its own, where the sheet's side lies.
std::vector<EdgeLine> StrongestLines(const std::vector<EdgeLine>& lines, size_t count, size_t perDirection,
                                     bool beyondAll = false) {
  std::vector<EdgeLine> out;
  for (const EdgeLine& l : lines) {
    if (out.size() >= count) break;
    size_t alike = 0, before = 0, beyond = 0;
    for (const EdgeLine& o : out) {
      if (AngleBetween(l, o) >= 0.14) continue;
      ++alike;
      const float offset = Cross(l.dir, o.point - l.point);
      before += offset > 3, beyond += offset < -3;
    }
    const bool outermost = beyondAll && alike == perDirection && (before == alike || beyond == alike);
    if (alike < perDirection || outermost) out.push_back(l);
  }
  return out;
}

// Quadrilaterals bounded by two pairs of the edge lines: the lines of a pair within 35 degrees
// of each other, the pairs at least 45 degrees apart.
void AddLineQuads(const std::vector<EdgeLine>& all, const cv::Mat& clean, std::vector<Quad>& out) {
  const std::vector<EdgeLine> lines = StrongestLines(all, 18, 5, true);
  const size_t n = lines.size();
  const double minArea = kMinAreaShare * clean.total();
  auto meet = [](const EdgeLine& a, const EdgeLine& b, cv::Point2f& p) { return Intersect(a.point, a.dir, b.point, b.dir, p); };
  for (size_t i = 0; i < n; ++i)
    for (size_t j = i + 1; j < n; ++j) {
      if (AngleBetween(lines[i], lines[j]) > 0.61) continue;
      for (size_t k = i + 1; k < n; ++k) {
        if (k == j) continue;
        for (size_t m = k + 1; m < n; ++m) {
          if (m == j) continue;
          if (AngleBetween(lines[k], lines[m]) > 0.61) continue;
          if (AngleBetween(lines[i], lines[k]) < 0.78 || AngleBetween(lines[j], lines[m]) < 0.78) continue;
          Quad q;
          if (!meet(lines[i], lines[k], q[0]) || !meet(lines[k], lines[j], q[1]) || !meet(lines[j], lines[m], q[2]) ||
              !meet(lines[m], lines[i], q[3]))
            continue;
          if (QuadArea(q) < minArea) continue;
          bool inside = true;
          for (const auto& p : q)
            if (p.x < -2 || p.y < -2 || p.x > clean.cols + 1 || p.y > clean.rows + 1) inside = false;
          if (inside) out.push_back(q);
        }
      }
    }
}

// The nearest pixel of an 8-bit (T = uchar) or float picture; the frame's pixel beyond it.
template <class T>
float Sample(const cv::Mat& m, cv::Point2f p) {
  const int x = std::clamp(cvRound(p.x), 0, m.cols - 1), y = std::clamp(cvRound(p.y), 0, m.rows - 1);
  return m.ptr<T>(y)[x];
}

// The gradient (gx, gy: float pictures of one size) across n at p, interpolated between pixels;
// the weights and rows are found once for both.
float GradientAcross(const cv::Mat& gx, const cv::Mat& gy, cv::Point2f p, cv::Point2f n) {
  const float fx = std::clamp(p.x, 0.0f, static_cast<float>(gx.cols - 1.001));
  const float fy = std::clamp(p.y, 0.0f, static_cast<float>(gx.rows - 1.001));
  const int x = static_cast<int>(fx), y = static_cast<int>(fy);
  const float ax = fx - x, ay = fy - y;
  auto at = [&](const cv::Mat& m) {
    const float* r0 = m.ptr<float>(y);
    const float* r1 = m.ptr<float>(y + 1);
    return (r0[x] * (1 - ax) + r0[x + 1] * ax) * (1 - ay) + (r1[x] * (1 - ax) + r1[x + 1] * ax) * ay;
  };
  return at(gx) * n.x + at(gy) * n.y;
}

bool Inside(const cv::Mat& m, cv::Point2f p) { return p.x >= 0 && p.y >= 0 && p.x <= m.cols - 1 && p.y <= m.rows - 1; }

// The inward normal of side k of a clockwise (on screen) quad.
cv::Point2f InwardNormal(const Quad& q, int k) {
  const cv::Point2f d = q[static_cast<size_t>((k + 1) % 4)] - q[static_cast<size_t>(k)];
  const float len = std::hypot(d.x, d.y);
  return {-d.y / len, d.x / len};
}

// Whether the line from a to b runs along one edge of the picture, within a few pixels: a sheet
// that fills the frame is cut off there, and that side shows no step.
// How close to the frame a sheet's side runs when the frame cuts it.
constexpr float kBorderNear = 6;

bool AlongBorder(const cv::Size& size, cv::Point2f a, cv::Point2f b) {
  constexpr float kNear = kBorderNear;
  const float w = static_cast<float>(size.width - 1), h = static_cast<float>(size.height - 1);
  return (a.x < kNear && b.x < kNear) || (a.y < kNear && b.y < kNear) || (a.x > w - kNear && b.x > w - kNear) ||
         (a.y > h - kNear && b.y > h - kNear);
}

struct SideStep {
  bool border = false;     // the side runs along the picture's edge
  double share = 0;        // share of the side with a step
  float sign = 0;          // +1 when the inside is lighter
  int lighter = 0, darker = 0;  // samples with a step either way
  double plainInside = 0;       // share of the side with no texture just inside
  double plainOutside = 0;      // and just outside
};

// The step across a side at p with inward normal n: the mean grey 2-5 pixels inside less the
// mean 2-5 pixels outside, on the picture itself.
float StepAcross(const cv::Mat& raw, cv::Point2f p, cv::Point2f n) {
  float in = 0, outside = 0;
  for (int o = 2; o <= 5; ++o) {
    in += Sample<uchar>(raw, p + n * static_cast<float>(o));
    outside += Sample<uchar>(raw, p - n * static_cast<float>(o));
  }
  return (in - outside) / 4;
}

// What one pass across a side at a point reads, for the step and for the pattern beside it.
struct Across {
  float step = 0;                   // the step across, as StepAcross measures it
  float cleanIn = 0, cleanOut = 0;  // print removed, 4 pixels either side
  float stray = 0;                  // how far the picture 4 pixels outside strays from its smoothed grey
  int plainIn = 0, plainOut = 0;    // texture-free points 3-9 pixels either side, of 4
};

Across SampleAcross(const Analysis& an, cv::Point2f p, cv::Point2f n) {
  Across s;
  float in = 0, outside = 0, rawOut4 = 0;
  for (int o = 2; o <= 5; ++o) {
    in += Sample<uchar>(an.raw, p + n * static_cast<float>(o));
    const float out = Sample<uchar>(an.raw, p - n * static_cast<float>(o));
    if (o == 4) rawOut4 = out;
    outside += out;
  }
  s.step = (in - outside) / 4;
  s.cleanIn = Sample<uchar>(an.clean, p + n * 4.0f);
  s.cleanOut = Sample<uchar>(an.clean, p - n * 4.0f);
  s.stray = std::abs(rawOut4 - s.cleanOut);
  for (int o = 3; o <= 9; o += 2) {
    s.plainIn += Sample<uchar>(an.plain, p + n * static_cast<float>(o)) > 0;
    s.plainOut += Sample<uchar>(an.plain, p - n * static_cast<float>(o)) > 0;
  }
  return s;
}

// The grey steps along the line from a to b, whose inside lies towards the normal n.
SideStep MeasureLine(const Analysis& an, cv::Point2f a, cv::Point2f b, cv::Point2f n) {
  const cv::Mat& clean = an.clean;
  const float len = std::hypot(b.x - a.x, b.y - a.y);
  constexpr int kMaxPoints = 200;
  const int count = std::clamp(static_cast<int>(len / 3), 16, kMaxPoints);
  int steps = 0, lighter = 0, textured = 0, plainInside = 0, plainOutside = 0, measured = 0;
  // Grey just inside and just outside each point (and how far the picture there strays from its
  // smoothed grey: print), and whether the point is still open (no step, no texture to tell), for
  // the pattern test below.
  std::array<std::array<float, 3>, kMaxPoints> greys;
  std::array<char, kMaxPoints> open;
  for (int i = 0; i < count; ++i) {
    const float t = 0.04f + 0.92f * (static_cast<float>(i) + 0.5f) / static_cast<float>(count);
    const cv::Point2f p = a + (b - a) * t;
    if (!Inside(clean, p - n * 5.0f) || !Inside(clean, p + n * 5.0f)) continue;  // cut by the border
    const Across s = SampleAcross(an, p, n);
    const size_t at = static_cast<size_t>(measured++);
    greys[at] = {s.cleanIn, s.cleanOut, s.stray};
    open[at] = 0;
    plainInside += s.plainIn >= 3;
    plainOutside += s.plainOut >= 3;
    // Measured on the picture itself, not the one with its print removed: the ragged edge of a
    // block of print does not give a step all along.
    if (std::abs(s.step) >= kMinStep) {
      ++steps;
      if (s.step > 0) ++lighter;
      continue;
    }
    // No step in grey, but plain on one side and textured on the other: paper against a pattern
    // that is, here and there, as light as the paper.
    if ((s.plainIn == 4 && s.plainOut <= 1) || (s.plainOut == 4 && s.plainIn <= 1)) {
      ++textured;
      continue;
    }
    open[at] = s.plainIn >= 3 && s.plainOut >= 3;
  }
  // A smooth pattern (ridges, soft stripes) as light as the paper here and there: where it meets
  // the side without a step, its grey comes and goes along the side just outside while the paper
  // just inside stays of one grey, no darker than the pattern's lightest.
  constexpr int kReach = 4;            // points either way, about a ridge's width
  constexpr float kPatternRange = 12;  // grey levels the pattern spans there
  constexpr float kPaperRange = 5;     // and the paper at most
  constexpr float kPatternAbovePaper = 12;
  constexpr float kMaxStray = 40;
  const int seenPoints = measured;
  for (int i = 0; i < seenPoints; ++i) {
    if (!open[static_cast<size_t>(i)]) continue;
    float inLo = 255, inHi = 0, outLo = 255, outHi = 0, stray = 0;
    const int first = std::max(0, i - kReach), last = std::min(seenPoints - 1, i + kReach);
    for (int j = first; j <= last; ++j) {
      const auto& g = greys[static_cast<size_t>(j)];
      inLo = std::min(inLo, g[0]), inHi = std::max(inHi, g[0]);
      outLo = std::min(outLo, g[1]), outHi = std::max(outHi, g[1]);
      stray = std::max(stray, g[2]);
    }
    // Smooth, not print: rows of text smoothed into bars come and go as well, but their strokes
    // stand out of the smoothed picture.
    if (outHi - outLo >= kPatternRange && inHi - inLo <= kPaperRange && inLo >= outHi - kPatternAbovePaper &&
        stray <= kMaxStray)
      ++textured;
  }
  SideStep s;
  if (measured < count / 2 && AlongBorder(clean.size(), a, b)) {
    s.border = true;
    s.share = 1;
    s.plainInside = 1;
    return s;
  }
  // Texture alone does not make an edge: it only fills in where a step was lost.
  // Where the picture's border comes within a few pixels of the side (a sheet filling the frame),
  // the side is judged on what can be seen of it, if that is most of it.
  const int seen = measured >= count / 2 ? measured : count;
  s.share = static_cast<double>(steps + std::min(textured, steps)) / seen;
  s.sign = 2 * lighter >= steps ? 1.0f : -1.0f;
  s.lighter = lighter;
  s.plainInside = static_cast<double>(plainInside) / seen;
  s.plainOutside = static_cast<double>(plainOutside) / seen;
  s.darker = steps - lighter;
  return s;
}

SideStep MeasureSide(const Analysis& an, const Quad& q, int k) {
  return MeasureLine(an, q[static_cast<size_t>(k)], q[static_cast<size_t>((k + 1) % 4)], InwardNormal(q, k));
}

bool WellShaped(const Quad& q, const cv::Size& size) {
  const float minSide = 0.08f * static_cast<float>(std::min(size.width, size.height));
  std::array<float, 4> sides{};
  for (int k = 0; k < 4; ++k) {
    const cv::Point2f& p = q[static_cast<size_t>(k)];
    if (p.x < -2 || p.y < -2 || p.x > size.width + 1 || p.y > size.height + 1) return false;
    const cv::Point2f d1 = q[static_cast<size_t>((k + 1) % 4)] - p;
    const cv::Point2f d0 = q[static_cast<size_t>((k + 3) % 4)] - p;
    const float l1 = std::hypot(d1.x, d1.y), l0 = std::hypot(d0.x, d0.y);
    if (l1 < minSide) return false;
    // Clockwise with interior angles between 35 and 145 degrees.
    if (Cross(d1, d0) <= 0) return false;
    const float cosine = d1.dot(d0) / (l1 * l0);
    if (std::abs(cosine) > 0.82f) return false;
    sides[static_cast<size_t>(k)] = l1;
  }
  // No sheet of paper is more than three times as long as it is wide; a strip of a wall can be.
  const float across = sides[0] + sides[2], along = sides[1] + sides[3];
  if (std::max(across, along) > kMaxAspect * std::min(across, along)) return false;
  const double share = QuadArea(q) / (static_cast<double>(size.width) * size.height);
  return share >= kMinAreaShare && share <= kMaxAreaShare;
}

Quad Scaled(const Quad& q, float factor) {
  cv::Point2f c(0, 0);
  for (const auto& p : q) c += p * 0.25f;
  Quad s;
  for (size_t k = 0; k < 4; ++k) s[k] = c + (q[k] - c) * factor;
  return s;
}

// The farthest any corner of one quad lies from the same corner of the other.
float Apart(const Quad& x, const Quad& y) {
  float far = 0;
  for (size_t k = 0; k < 4; ++k) far = std::max(far, std::hypot(x[k].x - y[k].x, x[k].y - y[k].y));
  return far;
}

double PlainShare(const cv::Mat& plain, const cv::Mat& region) {
  const double count = cv::countNonZero(region);
  if (count < 50) return 0;
  cv::Mat both;
  cv::bitwise_and(plain, region, both);
  return cv::countNonZero(both) / count;
}

std::vector<cv::Point> Polygon(const Quad& q) {
  std::vector<cv::Point> p;
  for (const auto& c : q) p.emplace_back(cvRound(c.x), cvRound(c.y));
  return p;
}

// The grey histogram of the region's pixels, `count` of them.
std::array<int, 256> RegionHistogram(const cv::Mat& clean, const cv::Mat& region, int& count) {
  std::array<int, 256> histogram{};
  count = 0;
  for (int y = 0; y < clean.rows; ++y) {
    const uchar* row = clean.ptr<uchar>(y);
    const uchar* in = region.ptr<uchar>(y);
    for (int x = 0; x < clean.cols; ++x)
      if (in[x]) ++histogram[row[x]], ++count;
  }
  return histogram;
}

// The grey that `share` of the histogram's `count` pixels lie below (0.5: the median).
int Quantile(const std::array<int, 256>& histogram, int count, double share) {
  int v = 0;
  for (int seen = 0; v < 255 && (seen += histogram[static_cast<size_t>(v)]) < share * count;) ++v;
  return v;
}

// Whether nearly all of the region is within a few grey levels of its median.
bool OneGrey(const cv::Mat& clean, const cv::Mat& region) {
  int count = 0;
  const std::array<int, 256> histogram = RegionHistogram(clean, region, count);
  if (!count) return false;
  const int median = Quantile(histogram, count, 0.5);
  int near = 0;
  for (int v = std::max(0, median - 25); v <= std::min(255, median + 25); ++v) near += histogram[static_cast<size_t>(v)];
  return near >= 0.85 * count;
}

// A quadrilateral's mask over the part of a picture of `size` that holds it: only that part is
// looked at, not the whole picture.
struct QuadMask {
  cv::Rect box;
  cv::Mat mask;  // over box
  QuadMask(const cv::Size& size, const Quad& q) {
    const std::vector<cv::Point> corners = Polygon(q);
    box = cv::boundingRect(corners) & cv::Rect(0, 0, size.width, size.height);
    mask = cv::Mat::zeros(box.size(), CV_8U);
    if (!box.empty())
      cv::fillPoly(mask, std::vector<std::vector<cv::Point>>{corners}, cv::Scalar(255), cv::LINE_8, 0, -box.tl());
  }
  double Mean(const cv::Mat& m) const { return box.empty() ? 0 : cv::mean(m(box), mask)[0]; }
  double Plain(const Analysis& a) const { return box.empty() ? 0 : PlainShare(a.plain(box), mask); }
};

struct Judgement {
  bool pass = false;
  double minShare = 0, meanShare = 0;
  std::array<float, 4> signs{};
  int borders = 0;  // sides cut by the picture's edge
};

using SideSteps = std::array<SideStep, 4>;

// Share of the band just outside side k of q (a dozen pixels deep) that is print: strokes a few
// pixels wide, darker than what the smoothing left of them.
constexpr double kMaxPrintBeyond = 0.03;
double PrintBeyond(const Analysis& a, const Quad& q, int k) {
  const cv::Point2f pa = q[static_cast<size_t>(k)], pb = q[static_cast<size_t>((k + 1) % 4)];
  const cv::Point2f out = -InwardNormal(q, k) * 12.0f;
  const QuadMask band(a.clean.size(), {pa, pb, pb + out, pa + out});
  if (band.box.empty()) return 0;
  cv::Mat print;
  cv::subtract(a.clean(band.box), a.raw(band.box), print);
  cv::compare(print, 30, print, cv::CMP_GT);
  cv::bitwise_and(print, band.mask, print);
  const int count = cv::countNonZero(band.mask);
  return count ? static_cast<double>(cv::countNonZero(print)) / count : 0;
}

// `rebuilt`: the outline was put together from edge lines where a proposal had lost sides; it
// was not found whole, so it has to be flawless along every side and plain inside. `measured`:
// its sides' steps when the caller has them already. `oneFaint`: the side with the least step is
// let off (one side against something as light as the paper) and only ranks the outline.
Judgement Judge(const Analysis& a, const Quad& q, bool rebuilt = false, const SideSteps* measured = nullptr,
                bool oneFaint = false) {
  Judgement j;
  if (!WellShaped(q, a.clean.size())) return j;
  // Without the faint side to pick, a side is measured only when the ones before it held: most
  // outlines fail on their first or second side.
  SideSteps sides;
  const bool lazy = !measured && !oneFaint;
  for (int k = 0; k < 4 && !lazy; ++k)
    sides[static_cast<size_t>(k)] = measured ? (*measured)[static_cast<size_t>(k)] : MeasureSide(a, q, k);
  int faint = -1;
  if (oneFaint)
    for (int k = 0; k < 4; ++k)
      if (!sides[static_cast<size_t>(k)].border &&
          (faint < 0 || sides[static_cast<size_t>(k)].share < sides[static_cast<size_t>(faint)].share))
        faint = k;
  j.minShare = 1;
  double sum = 0;
  int lighter = 0, darker = 0, borders = 0;
  for (int k = 0; k < 4; ++k) {
    if (k == faint) continue;
    if (lazy) sides[static_cast<size_t>(k)] = MeasureSide(a, q, k);
    const SideStep& s = sides[static_cast<size_t>(k)];
    // The frame may cut a sheet on two sides (top and bottom of a close-up), never on more.
    if (s.border && (j.borders = ++borders) > 2) return j;
    lighter += s.lighter;
    darker += s.darker;
    if (!s.border) sum += s.share;
    // Paper lies just inside a sheet's side along most of it; texture there is the far edge of
    // something lying on the sheet, a picture's edge or background taken in.
    if (!s.border && s.plainInside < kMinPlainInsideSide) return j;
    j.minShare = std::min(j.minShare, s.share);
    j.signs[static_cast<size_t>(k)] = s.sign;
    if (j.minShare < (rebuilt ? kMinSideShareRebuilt : kMinSideShare)) break;
  }
  const int counted = 4 - borders - (faint >= 0);
  j.meanShare = sum / counted;
  if (j.minShare < (rebuilt ? kMinSideShareRebuilt : kMinSideShare) || j.meanShare < kMinMeanSideShare) return j;
  if (faint >= 0) {
    // The faint side runs along something plain (a wall, the light patches of a cloth): one that
    // crosses grass, print or a photograph is not a sheet's side.
    if (sides[static_cast<size_t>(faint)].plainOutside < kMinPlainShare) return j;
    // Nor does it cut through print: beyond a sheet's side lies no more of its text. Measured
    // against the least beyond the other sides, where noise in haze or dim light looks the same.
    double least = 1;
    for (int k = 0; k < 4; ++k)
      if (k != faint && !sides[static_cast<size_t>(k)].border) least = std::min(least, PrintBeyond(a, q, k));
    if (PrintBeyond(a, q, faint) > least + kMaxPrintBeyond) return j;
    // Ranked with what the faint side shows: below an outline that shows all four.
    j.meanShare = (sum + sides[static_cast<size_t>(faint)].share) / (counted + 1);
    j.signs[static_cast<size_t>(faint)] = j.signs[static_cast<size_t>((faint + 2) % 4)];
  }
  // Only a close-up of a light sheet reaches the frame: a background region running from a
  // sheet's side out to the frame must not pass for one.
  if (borders && (lighter <= darker || QuadArea(q) < kMinBorderShare * static_cast<double>(a.clean.total()))) return j;
  // A sheet is lighter than what lies around it all round, or darker all round; an outline that
  // takes in some of the background is both.
  if (std::max(lighter, darker) < kMinOneWay * (lighter + darker)) return j;
  // The inside and the ring are drawn within the ring's bounding box only: many proposals are
  // judged, and whole-picture masks would cost more than the rest of the judgement.
  const std::vector<cv::Point> outer = Polygon(Scaled(q, 1.12f));
  const cv::Rect box = cv::boundingRect(outer) & cv::Rect(0, 0, a.clean.cols, a.clean.rows);
  if (box.empty()) return j;
  auto fill = [&](cv::Mat& mask, const Quad& shape, int value) {
    cv::fillPoly(mask, std::vector<std::vector<cv::Point>>{Polygon(shape)}, cv::Scalar(value), cv::LINE_8, 0, -box.tl());
  };
  cv::Mat inner = cv::Mat::zeros(box.size(), CV_8U);
  fill(inner, Scaled(q, 0.92f), 255);
  const cv::Mat plain = a.plain(box);
  const double in = PlainShare(plain, inner);
  cv::Mat ring = cv::Mat::zeros(box.size(), CV_8U);
  fill(ring, Scaled(q, 1.12f), 255);
  fill(ring, Scaled(q, 1.03f), 0);
  const double out = PlainShare(plain, ring);
  // An outline stepping one way all round asks less of the inside, and a flawless one (a step
  // nearly all along every side) less again: a sheet densely printed, in rows a little apart or in
  // large type, keeps some of its print through the smoothing.
  const bool oneWay = std::max(lighter, darker) >= 0.97 * (lighter + darker);
  const bool flawless = oneWay && j.minShare >= 0.95;
  const double needed = flawless                                      ? kMinPlainShareFlawless
                        : oneWay && j.minShare >= kMinSideShareOneWay ? kMinPlainShareOneWay
                                                                      : kMinPlainShare;
  // Paper is plain once its print is smoothed away: a textured inside on a plain surround is a
  // picture printed on a page, not a sheet. A sheet darker than what lies around it lies on a
  // light scanner lid, which is plain as well, and is of one grey all over: a photograph printed
  // on a white page is plain in places but of many greys.
  // A close-up cut by the frame is mostly paper: plain nearly all over, unless every side it does
  // show steps one way all along (dense print on a page that fills the frame).
  j.pass = in >= (borders && !flawless ? kMinPlainShareCut : needed);
  if (j.pass && darker > lighter) j.pass = out >= needed && OneGrey(a.clean(box), inner);
  return j;
}

// A proposal that found most of a sheet's outline but lost a side or two to the background (a
// region that ran out along a joint of the wall, a corner cut off by something as light as the
// paper): the sides that show a step are kept and each lost one is replaced in turn by the edge
// lines running roughly its way.
void AddRepairs(const Analysis& a, const Quad& q, const SideSteps* measured, const std::vector<EdgeLine>& pool,
                std::vector<Quad>& out) {
  constexpr double kGood = 0.85;
  constexpr size_t kPerSide = 16;
  std::array<std::vector<EdgeLine>, 4> choices;
  int good = 0;
  for (int k = 0; k < 4; ++k) {
    const cv::Point2f pa = q[static_cast<size_t>(k)], pb = q[static_cast<size_t>((k + 1) % 4)];
    const float len = std::hypot(pb.x - pa.x, pb.y - pa.y);
    const EdgeLine side{(pa + pb) * 0.5f, (pb - pa) / len, len};
    auto& c = choices[static_cast<size_t>(k)];
    if ((measured ? (*measured)[static_cast<size_t>(k)] : MeasureSide(a, q, k)).share >= kGood) {
      c.push_back(side), ++good;
      continue;
    }
    for (const EdgeLine& l : pool) {
      if (c.size() >= kPerSide) break;
      if (AngleBetween(l, side) < 0.5) c.push_back(l);
    }
  }
  if (good < 2 || good == 4) return;
  auto meet = [](const EdgeLine& x, const EdgeLine& y, cv::Point2f& p) { return Intersect(x.point, x.dir, y.point, y.dir, p); };
  for (const EdgeLine& l0 : choices[0])
    for (const EdgeLine& l1 : choices[1])
      for (const EdgeLine& l2 : choices[2])
        for (const EdgeLine& l3 : choices[3]) {
          Quad r;
          if (meet(l3, l0, r[0]) && meet(l0, l1, r[1]) && meet(l1, l2, r[2]) && meet(l2, l3, r[3]) &&
              WellShaped(r, a.clean.size()))
            out.push_back(r);
        }
}

// Evidence for a side from p to q: the share of points along it with a grey gradient across it
// within a pixel, on the picture with its print removed; 0 as soon as it cannot reach `wanted`.
// Cheap enough to try many positions.
double LineEvidence(const Analysis& a, cv::Point2f p, cv::Point2f q, double wanted) {
  const cv::Point2f d = q - p;
  const float len = std::hypot(d.x, d.y);
  if (len < 1) return 0;
  const cv::Point2f n(-d.y / len, d.x / len);
  constexpr int kCount = 24;
  int seen = 0, hits = 0;
  for (int i = 0; i < kCount; ++i) {
    const cv::Point2f s = p + d * (0.05f + 0.9f * (static_cast<float>(i) + 0.5f) / kCount);
    if (!Inside(a.clean, s - n * 2.0f) || !Inside(a.clean, s + n * 2.0f)) continue;
    ++seen;
    // A hit on the side itself settles it; only a miss there looks a pixel either way.
    bool hit = false;
    for (const float o : {0.0f, -1.0f, 1.0f}) {
      const cv::Point2f t = s + n * o;
      if ((hit = std::abs(Sample<float>(a.gx, t) * n.x + Sample<float>(a.gy, t) * n.y) >= kMinStep / 4)) break;
    }
    hits += hit;
    if (seen - hits > (1 - wanted) * kCount) return 0;
  }
  return seen >= kCount / 2 ? static_cast<double>(hits) / seen : 0;
}

// Side k of q searched for afresh along its two neighbours, which show their steps: its corners
// slide along the lines of those sides, inward and out to the frame, and the positions with the
// most evidence replace it. This finds a side that the proposals lost to a background as light
// as the paper in places, and the far side of a sheet whose proposal stopped at a rule or a band
// of print across it. A side that shows its step already is only moved outward: inward, the
// bands of print would cut the sheet into pieces with four clean sides.
// `toFrame`: also the side moved out to where both neighbours meet the frame, when it runs along
// the frame there (a close-up cut by the frame beyond a band of print shows no step at the frame).
void AddRailQuads(const Analysis& a, const Quad& q, int k, bool outwardOnly, std::vector<Quad>& out,
                  bool toFrame = false) {
  auto at = [&](int i) { return q[static_cast<size_t>((i + 4) % 4)]; };
  const cv::Point2f a0 = at(k), b0 = at(k + 1);
  cv::Point2f u1 = a0 - at(k - 1), u2 = b0 - at(k + 2);
  const float l1 = std::hypot(u1.x, u1.y), l2 = std::hypot(u2.x, u2.y);
  u1 /= l1, u2 /= l2;
  const float reach = static_cast<float>(std::hypot(a.clean.cols, a.clean.rows));
  auto range = [&](cv::Point2f from, cv::Point2f u, float len, float& lo, float& hi) {
    lo = outwardOnly ? 6 : -0.6f * len, hi = 0;
    while (hi < reach && Inside(a.clean, from + u * (hi + 4))) hi += 4;
    hi = std::max(hi, lo);
  };
  float lo1, hi1, lo2, hi2;
  range(a0, u1, l1, lo1, hi1);
  range(b0, u2, l2, lo2, hi2);
  const float step1 = std::max(3.0f, (hi1 - lo1) / 40), step2 = std::max(3.0f, (hi2 - lo2) / 40);
  struct Candidate {
    double evidence;
    cv::Point2f p, r;
  };
  std::vector<Candidate> found;
  for (float t1 = lo1; t1 <= hi1; t1 += step1)
    for (float t2 = lo2; t2 <= hi2; t2 += step2) {
      const cv::Point2f p = a0 + u1 * t1, r = b0 + u2 * t2;
      const cv::Point2f d = r - p;
      const float len = std::hypot(d.x, d.y);
      if (len < 8) continue;
      // Roughly square to both neighbours, as a sheet's side is even in perspective.
      if (std::abs(d.dot(u1)) > 0.6f * len || std::abs(d.dot(u2)) > 0.6f * len) continue;
      const double e = LineEvidence(a, p, r, kMinSideShare);
      if (e >= kMinSideShare) found.push_back({e, p, r});
    }
  std::sort(found.begin(), found.end(), [](const Candidate& x, const Candidate& y) { return x.evidence > y.evidence; });
  std::vector<Candidate> kept;
  for (const Candidate& c : found) {
    if (kept.size() >= 3) break;
    bool near = false;
    for (const Candidate& o : kept)
      near = near || std::max(std::hypot(c.p.x - o.p.x, c.p.y - o.p.y), std::hypot(c.r.x - o.r.x, c.r.y - o.r.y)) < 12;
    if (near) continue;
    kept.push_back(c);
    Quad r = q;
    r[static_cast<size_t>(k)] = c.p;
    r[static_cast<size_t>((k + 1) % 4)] = c.r;
    out.push_back(r);
  }
  if (!toFrame || hi1 <= lo1 || hi2 <= lo2) return;
  auto end = [&](cv::Point2f from, cv::Point2f u, float t) {
    while (Inside(a.clean, from + u * (t + 0.5f))) t += 0.5f;
    return from + u * t;
  };
  Quad r = q;
  r[static_cast<size_t>(k)] = end(a0, u1, hi1);
  r[static_cast<size_t>((k + 1) % 4)] = end(b0, u2, hi2);
  if (!AlongBorder(a.clean.size(), r[static_cast<size_t>(k)], r[static_cast<size_t>((k + 1) % 4)]) ||
      QuadArea(r) < kMinBorderShare * static_cast<double>(a.clean.total()))
    return;
  // What the side crosses on its way out is more of the same paper, not the background between a
  // sheet's edge and the frame: plain, and no darker than the printed inside (a margin is lighter),
  // over the whole way and over its last few pixels before the frame (a sheet edge closer to the
  // frame than that counts as cut by it).
  const cv::Point2f ra = r[static_cast<size_t>(k)], rb = r[static_cast<size_t>((k + 1) % 4)];
  const cv::Point2f qa = q[static_cast<size_t>(k)], qb = q[static_cast<size_t>((k + 1) % 4)];
  const double paper = QuadMask(a.clean.size(), Scaled(q, 0.92f)).Mean(a.clean);
  constexpr double kSamePaper = 12;  // grey levels
  constexpr float kNear = kBorderNear, kLast = 8;  // pixels from the frame
  auto paperAll = [&](const Quad& band) {
    const QuadMask strip(a.clean.size(), band);
    return strip.Plain(a) >= kMinPlainShareCut && strip.Mean(a.clean) >= paper - kSamePaper;
  };
  if (paperAll({qa, qb, rb, ra}) &&
      paperAll({ra - u1 * (kNear + kLast), rb - u2 * (kNear + kLast), rb - u2 * kNear, ra - u1 * kNear}))
    out.push_back(r);
}

// How far along u from `from` a side with inward normal n goes on showing its step, the inside
// lighter, through stretches where it shows none (grass or a light patch beside it): the last
// step, up to the frame, with steps along most of the way there and in most of the few pixels
// before it.
float StepReachThrough(const Analysis& a, cv::Point2f from, cv::Point2f u, cv::Point2f n) {
  constexpr float kStride = 2;
  constexpr int kWindow = 12;  // strides
  std::vector<char> step;
  for (float t = kStride;; t += kStride) {
    const cv::Point2f p = from + u * t;
    if (!Inside(a.clean, p + n * 5.0f) || !Inside(a.clean, p - n * 5.0f)) break;
    step.push_back(StepAcross(a.raw, p, n) >= kMinStep);
  }
  float last = 0;
  int total = 0, recent = 0;
  for (size_t i = 0; i < step.size(); ++i) {
    total += step[i];
    recent += step[i] - (i >= kWindow ? step[i - kWindow] : 0);
    if (step[i] && total >= kMinSideShare * static_cast<double>(i + 1) &&
        2 * recent >= std::min<int>(kWindow, static_cast<int>(i + 1)))
      last = kStride * static_cast<float>(i + 1);
  }
  return last;
}

// Outlines of three edge lines and where their steps end: a base line and two lines across it,
// each followed from its corner on the base for as long as it shows a step the same way; the
// fourth side joins where those steps end. The side of a sheet against something as light as its
// paper (a pale wall, the light parts of a patterned cloth) shows too little step for any proposal
// to follow it, while the other three show theirs up to its corners.
void AddThreeLineQuads(const Analysis& a, const std::vector<EdgeLine>& all, std::vector<Quad>& out) {
  const std::vector<EdgeLine> lines = StrongestLines(all, 18, 5);
  const size_t n = lines.size();
  const float minSide = 0.08f * static_cast<float>(std::min(a.clean.cols, a.clean.rows));
  auto inFrame = [&](cv::Point2f p) {
    return p.x >= -2 && p.y >= -2 && p.x <= a.clean.cols + 1 && p.y <= a.clean.rows + 1;
  };
  for (size_t b = 0; b < n; ++b) {
    const EdgeLine& base = lines[b];
    for (size_t i = 0; i < n; ++i) {
      if (i == b || AngleBetween(lines[i], base) < 0.78) continue;
      for (size_t j = i + 1; j < n; ++j) {
        if (j == b || AngleBetween(lines[j], base) < 0.78 || AngleBetween(lines[i], lines[j]) > 0.61) continue;
        cv::Point2f pi, pj;
        if (!Intersect(base.point, base.dir, lines[i].point, lines[i].dir, pi) ||
            !Intersect(base.point, base.dir, lines[j].point, lines[j].dir, pj) || !inFrame(pi) || !inFrame(pj))
          continue;
        const cv::Point2f across = pj - pi;
        if (std::hypot(across.x, across.y) < minSide) continue;
        // Each line is followed away from the base on the side where its segments lie.
        const cv::Point2f baseNormal(-base.dir.y, base.dir.x);
        auto away = [&](const EdgeLine& l, cv::Point2f corner) {
          cv::Point2f u = l.dir;
          if ((l.point - corner).dot(u) < 0) u = -u;
          return u;
        };
        const cv::Point2f ui = away(lines[i], pi), uj = away(lines[j], pj);
        if (ui.dot(baseNormal) * uj.dot(baseNormal) <= 0) continue;
        // Inward: towards the other line.
        cv::Point2f ni(-ui.y, ui.x), nj(-uj.y, uj.x);
        if (ni.dot(across) < 0) ni = -ni;
        if (nj.dot(across) > 0) nj = -nj;
        // Paper lighter than what lies around it: only then can one side run along something
        // as light as the paper while the others show their steps.
        const float ti = StepReachThrough(a, pi, ui, ni), tj = StepReachThrough(a, pj, uj, nj);
        if (std::min(ti, tj) >= minSide) out.push_back({pi, pi + ui * ti, pj + uj * tj, pj});
      }
    }
  }
}

// Side k of q moved out to where the steps of its two neighbouring sides end: the far side of a
// sheet against something as light as the paper (a pale wall or sky) shows hardly a step, while
// its neighbours show theirs up to its corners. Kept only when what the side crosses on its way
// out is more of the paper.
void AddStepEndQuad(const Analysis& a, const Quad& q, int k, std::vector<Quad>& out) {
  auto at = [&](int i) { return q[static_cast<size_t>((i + 4) % 4)]; };
  // How far along u from `from` the step across the side with inward normal n still goes its way.
  auto reach = [&](cv::Point2f from, cv::Point2f u, cv::Point2f n, float sign) {
    constexpr float kStride = 2;
    constexpr int kMaxGap = 4;  // strides without a step that end it
    float last = 0;
    for (float t = kStride, gap = 0; gap <= kMaxGap; t += kStride) {
      const cv::Point2f p = from + u * t;
      if (!Inside(a.clean, p + n * 5.0f) || !Inside(a.clean, p - n * 5.0f)) break;
      if (sign * StepAcross(a.raw, p, n) >= kMinStep)
        last = t, gap = 0;
      else
        ++gap;
    }
    return last;
  };
  const int before = (k + 3) % 4, after = (k + 1) % 4;
  const SideStep sb = MeasureSide(a, q, before), sa = MeasureSide(a, q, after);
  if (sb.border || sa.border || std::min(sb.share, sa.share) < 0.85) return;
  const cv::Point2f a0 = at(k), b0 = at(k + 1);
  cv::Point2f u1 = a0 - at(k - 1), u2 = b0 - at(k + 2);
  u1 /= std::hypot(u1.x, u1.y), u2 /= std::hypot(u2.x, u2.y);
  const float t1 = reach(a0, u1, InwardNormal(q, before), sb.sign), t2 = reach(b0, u2, InwardNormal(q, after), sa.sign);
  constexpr float kMinMove = 6;
  if (std::min(t1, t2) < kMinMove) return;
  Quad r = q;
  r[static_cast<size_t>(k)] = a0 + u1 * t1;
  r[static_cast<size_t>(after)] = b0 + u2 * t2;
  const cv::Point2f d = r[static_cast<size_t>(after)] - r[static_cast<size_t>(k)];
  const float len = std::hypot(d.x, d.y);
  if (std::abs(d.dot(u1)) > 0.6f * len || std::abs(d.dot(u2)) > 0.6f * len) return;
  // What the side crosses is plain in the main and as light as the paper just inside it (the same
  // depth in: the light may fall off across the sheet). The lighter part of each is compared, not
  // their means: a heading in large type survives the smoothing.
  const cv::Point2f ra = r[static_cast<size_t>(k)], rb = r[static_cast<size_t>(after)];
  auto lightPart = [&](const QuadMask& band) {
    if (band.box.empty()) return -1;
    int count = 0;
    const std::array<int, 256> histogram = RegionHistogram(a.clean(band.box), band.mask, count);
    return count ? Quantile(histogram, count, 0.75) : -1;
  };
  constexpr int kSamePaper = 12;  // grey levels
  const QuadMask crossed(a.clean.size(), {a0, b0, rb, ra});
  if (crossed.Plain(a) < kMinPlainShare ||
      lightPart(crossed) < lightPart(QuadMask(a.clean.size(), {a0 - u1 * t1, b0 - u2 * t2, b0, a0})) - kSamePaper)
    return;
  out.push_back(OrderCorners(r));
}

// The line through the points, the few far off it (print, a shadow, a second edge) counting for
// less: least squares reweighted with Huber's weights, started from the plain fit and from lines
// through pairs of points far apart; of all lines met on the way, the one nearest the points in sum.
// (OpenCV's robust fit does this from twenty random subsets of ten points, which costs more than
// the rest of the refinement.) As (direction, point), like cv::fitLine.
cv::Vec4f FitLineRobust(const std::vector<cv::Point2f>& points) {
  constexpr double kHuber = 1.345;  // residual in pixels beyond which a point's weight falls
  const size_t n = points.size();
  struct Line {
    double ux, uy, x, y;
  };
  std::vector<double> weight(n, 1.0), residual(n);
  auto distances = [&](const Line& l) {
    double sum = 0;
    for (size_t i = 0; i < n; ++i) sum += residual[i] = std::abs(l.ux * (points[i].y - l.y) - l.uy * (points[i].x - l.x));
    return sum;
  };
  auto weighted = [&] {
    double sw = 0, sx = 0, sy = 0;
    for (size_t i = 0; i < n; ++i) sw += weight[i], sx += weight[i] * points[i].x, sy += weight[i] * points[i].y;
    const double cx = sx / sw, cy = sy / sw;
    double xx = 0, xy = 0, yy = 0;
    for (size_t i = 0; i < n; ++i) {
      const double dx = points[i].x - cx, dy = points[i].y - cy;
      xx += weight[i] * dx * dx, xy += weight[i] * dx * dy, yy += weight[i] * dy * dy;
    }
    const double angle = 0.5 * std::atan2(2 * xy, xx - yy);
    return Line{std::cos(angle), std::sin(angle), cx, cy};
  };
  std::vector<Line> starts{weighted()};
  constexpr size_t kPairs = 8;
  for (size_t k = 0; k < kPairs && n >= 4; ++k) {
    const cv::Point2f& p = points[k * (n / 2) / kPairs];
    const cv::Point2f& q = points[n / 2 + k * (n / 2) / kPairs];
    const double len = std::hypot(q.x - p.x, q.y - p.y);
    if (len >= 1) starts.push_back({(q.x - p.x) / len, (q.y - p.y) / len, p.x, p.y});
  }
  Line best = starts.front();
  double least = 1e300;
  for (Line line : starts)
    for (int iteration = 0; iteration < 30; ++iteration) {
      const double sum = distances(line);
      if (sum < least) least = sum, best = line;
      for (size_t i = 0; i < n; ++i) weight[i] = residual[i] < kHuber ? 1.0 : kHuber / residual[i];
      const Line next = weighted();
      const double turn = std::abs(next.ux * line.uy - next.uy * line.ux);
      const bool settled = turn < 1e-3 && std::max(std::abs(next.x - line.x), std::abs(next.y - line.y)) < 1e-2;
      line = next;
      if (settled) {
        const double last = distances(line);
        if (last < least) least = last, best = line;
        break;
      }
    }
  return {static_cast<float>(best.ux), static_cast<float>(best.uy), static_cast<float>(best.x),
          static_cast<float>(best.y)};
}

// Moves every side onto the strongest grey step near it (searched along the side's normal,
// interpolated between pixels) and intersects the lines fitted through those steps.
bool Refine(const Analysis& a, const Quad& q, const std::array<float, 4>& signs, float radius, Quad& out) {
  std::array<cv::Vec4f, 4> lines;
  for (int k = 0; k < 4; ++k) {
    const cv::Point2f pa = q[static_cast<size_t>(k)], pb = q[static_cast<size_t>((k + 1) % 4)];
    const cv::Point2f n = InwardNormal(q, k);
    const float sign = signs[static_cast<size_t>(k)];
    const float len = std::hypot(pb.x - pa.x, pb.y - pa.y);
    const int count = std::clamp(static_cast<int>(len / 2), 16, 400);
    std::vector<cv::Point2f> found;
    found.reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
      const float t = 0.08f + 0.84f * (static_cast<float>(i) + 0.5f) / static_cast<float>(count);
      const cv::Point2f p = pa + (pb - pa) * t;
      float best = 0, bestO = 0, before = 0, after = 0;
      float previous = 0;
      bool havePrevious = false, pendingAfter = false;
      for (float o = -radius; o <= radius + 1e-3f; o += 0.5f) {
        const cv::Point2f s = p + n * o;
        if (!Inside(a.clean, s)) {
          havePrevious = false;
          continue;
        }
        const float g = sign * GradientAcross(a.gx, a.gy, s, n);
        if (pendingAfter) after = g, pendingAfter = false;
        if (g > best) {
          best = g, bestO = o, before = havePrevious ? previous : g;
          pendingAfter = true;
          after = g;
        }
        previous = g, havePrevious = true;
      }
      if (best < kMinStep / 4) continue;
      // A parabola through the peak and its neighbours places it between samples.
      const float denom = before - 2 * best + after;
      float shift = denom < 0 ? 0.5f * (before - after) / denom * 0.5f : 0;
      shift = std::clamp(shift, -0.5f, 0.5f);
      found.push_back(p + n * (bestO + shift));
    }
    if (found.size() < 8) {
      if (!AlongBorder(a.clean.size(), pa, pb)) return false;
      const cv::Point2f d = (pb - pa) / len;
      lines[static_cast<size_t>(k)] = cv::Vec4f(d.x, d.y, pa.x, pa.y);  // cut by the frame: stays
      continue;
    }
    cv::Vec4f line = FitLineRobust(found);
    // Drop what lies off the fitted line (print, a shadow) and fit again.
    std::vector<cv::Point2f> kept;
    for (const auto& f : found) {
      const float dist = std::abs(Cross(cv::Point2f(line[0], line[1]), f - cv::Point2f(line[2], line[3])));
      if (dist < 1.5f) kept.push_back(f);
    }
    if (kept.size() >= std::max<size_t>(8, found.size() / 2)) line = FitLineRobust(kept);
    lines[static_cast<size_t>(k)] = line;
  }
  for (int k = 0; k < 4; ++k) {
    const cv::Vec4f& l1 = lines[static_cast<size_t>((k + 3) % 4)];
    const cv::Vec4f& l2 = lines[static_cast<size_t>(k)];
    cv::Point2f p;
    if (!Intersect({l1[2], l1[3]}, {l1[0], l1[1]}, {l2[2], l2[3]}, {l2[0], l2[1]}, p)) return false;
    if (std::hypot(p.x - q[static_cast<size_t>(k)].x, p.y - q[static_cast<size_t>(k)].y) > 3 * radius + 2) return false;
    out[static_cast<size_t>(k)] = p;
  }
  return true;
}

// Whether the band between side d of `part` and the same side of `whole` (d from InnerSide) is
// more of the paper inside `part`: no darker than the paper just inside the part's side.
bool BandIsPaper(const Analysis& a, const Quad& part, const Quad& whole, int d) {
  auto at = [](const Quad& q, int k) { return q[static_cast<size_t>((k + 4) % 4)]; };
  const cv::Point2f pa = at(part, d), pb = at(part, d + 1), wa = at(whole, d), wb = at(whole, d + 1);
  // Strips of one depth either side of the part's side, no deeper than the band: the light may
  // fall off across the sheet.
  constexpr float kDepth = 24;
  const float depth = std::min({kDepth, std::hypot(wa.x - pa.x, wa.y - pa.y), std::hypot(wb.x - pb.x, wb.y - pb.y)});
  const cv::Point2f n = InwardNormal(part, d) * depth;
  const QuadMask band(a.clean.size(), {pa, pb, pb - n, pa - n}), inside(a.clean.size(), {pa + n, pb + n, pb, pa});
  // The light part of each, on the picture itself: paper between the strokes of its print.
  auto light = [&](const QuadMask& m) {
    int count = 0;
    const std::array<int, 256> h = RegionHistogram(a.raw(m.box), m.mask, count);
    return Quantile(h, count, 0.9);
  };
  constexpr int kOtherGrey = 20;
  return light(band) >= light(inside) - kOtherGrey;
}

// The one side in which `part`, lying inside `whole`, differs from it, moved inward by a few
// pixels at least at both ends; -1 when they differ otherwise.
int InnerSide(const Quad& part, const Quad& whole) {
  auto at = [](const Quad& q, int k) { return q[static_cast<size_t>((k + 4) % 4)]; };
  int d = -1;
  for (int k = 0; k < 4; ++k) {
    const cv::Point2f wa = at(whole, k), wb = at(whole, k + 1);
    const cv::Point2f dir = (wb - wa) / std::hypot(wb.x - wa.x, wb.y - wa.y);
    if (std::abs(Cross(dir, at(part, k) - wa)) < 3 && std::abs(Cross(dir, at(part, k + 1) - wa)) < 3) continue;
    if (d >= 0) return -1;
    d = k;
  }
  if (d < 0) return -1;
  const cv::Point2f n = InwardNormal(whole, d);
  constexpr float kMinStretch = 6;
  if ((at(part, d) - at(whole, d)).dot(n) < kMinStretch || (at(part, d + 1) - at(whole, d + 1)).dot(n) < kMinStretch)
    return -1;
  return d;
}

// Whether the two sides of `whole` beside its side d (from InnerSide) go on showing their steps,
// the same way, beyond the corners of `part`. With `silentOk`, one of them may instead run on
// plain on both sides of it while the other shows its step nearly all along.
bool SidesGoOn(const Analysis& a, const Quad& part, const Quad& whole, int d, bool silentOk = false) {
  auto at = [](const Quad& q, int k) { return q[static_cast<size_t>((k + 4) % 4)]; };
  constexpr double kMinStretchShare = 0.80;
  constexpr double kMinStretchPlain = 0.90;
  constexpr double kOneGoesOn = 0.95;
  // The share of the stretch with a step the side's way, or 0 where it goes either way; `silent`:
  // the stretch is plain on both sides of it.
  auto continues = [&](int side, cv::Point2f from, cv::Point2f to, bool& silent) {
    silent = false;
    const SideStep all = MeasureSide(a, whole, side);
    if (all.border) return 1.0;  // along the frame of a close-up: nothing to see, nothing against
    const SideStep s = MeasureLine(a, from, to, InwardNormal(whole, side));
    const int same = all.sign > 0 ? s.lighter : s.darker;
    silent = s.plainInside >= kMinStretchPlain && s.plainOutside >= kMinStretchPlain;
    // Paper inside: a band of grass or gravel beside the sheet has steps of its own.
    return s.plainInside >= kMinStretchPlain && same >= kMinOneWay * (s.lighter + s.darker) ? s.share : 0.0;
  };
  bool silentBefore = false, silentAfter = false;
  const double before = continues((d + 3) % 4, at(part, d), at(whole, d), silentBefore);
  const double after = continues((d + 1) % 4, at(whole, d + 1), at(part, d + 1), silentAfter);
  if (std::min(before, after) >= kMinSideShare && before + after >= 2 * kMinStretchShare) return true;
  // A close-up's side may run on against a plain background as light as its paper, showing no
  // step there, while the other side goes on all along.
  return silentOk && ((before >= kOneGoesOn && silentAfter) || (after >= kOneGoesOn && silentBefore));
}

// Whether `part`, found inside `whole` and differing from it in one side only, is a piece of the
// same sheet (a band of print or a rule across the page, where the sheet's own edge runs against
// something nearly as light as the paper): the whole's sides beside that one go on beyond it.
bool PartOf(const Analysis& a, const Quad& part, const Quad& whole, bool silentOk = false) {
  const int d = InnerSide(part, whole);
  return d >= 0 && SidesGoOn(a, part, whole, d, silentOk);
}

// Whether the winner is one of a row of alike quadrilaterals (the windows of a building, tiles):
// two or more others of nearly its size passed, each clear of it and of one another. A photograph
// may hold two sheets side by side, hardly three.
template <class Passed>
bool OneOfAPattern(const std::vector<Passed>& passed, const Quad& best) {
  auto centre = [](const Quad& q) { return (q[0] + q[1] + q[2] + q[3]) * 0.25f; };
  const double area = QuadArea(best);
  const float reach = 0.5f * std::hypot(best[2].x - best[0].x, best[2].y - best[0].y);
  std::vector<cv::Point2f> apart{centre(best)};
  for (const auto& p : passed) {
    const double ratio = QuadArea(p.quad) / area;
    if (ratio < 0.6 || ratio > 1.6) continue;
    const cv::Point2f c = centre(p.quad);
    bool clear = true;
    for (const cv::Point2f& o : apart) clear = clear && std::hypot(c.x - o.x, c.y - o.y) > reach;
    if (clear) apart.push_back(c);
  }
  return apart.size() >= 3;
}

}  // namespace

bool DetectSheetQuad(const cv::Mat& grey, PSF_POINTF corners[4]) {
  if (grey.cols < 16 || grey.rows < 16) return false;
  const double scale = std::min(1.0, static_cast<double>(kWorkSide) / std::max(grey.cols, grey.rows));
  cv::Mat work;
  if (scale < 1.0)
    cv::resize(grey, work, cv::Size(), scale, scale, cv::INTER_AREA);
  else
    work = grey;
  // Haze and dim light squeeze the grey levels together: stretched back over the full range, the
  // steps at a sheet's edge are measured against the same threshold as in a clear picture.
  work = Stretched(work);
  const Analysis a = Analyse(work);
  const std::vector<EdgeLine> lines = EdgeLines(a.clean);

  // Every distinct proposal that passes, with its worth: clean sides matter most, size breaks
  // near ties (a sheet outweighs a picture printed on it).
  std::set<std::array<int, 8>> tried;  // corners on a 4-pixel grid: near-copies are judged once
  struct Passed {
    double worth;
    Quad quad;
    bool rebuilt;
  };
  std::vector<Passed> passed, cut, faint;
  const double imageArea = static_cast<double>(a.clean.total());
  auto worth = [&](const Judgement& j, const Quad& q) { return std::pow(j.meanShare, 4) * std::pow(QuadArea(q) / imageArea, 0.25); };
  std::vector<Quad> repairs;
  const std::vector<EdgeLine> pool = StrongestLines(lines, 60, 12);
  // Sides worth searching for afresh: those whose two neighbours show their steps nearly all
  // along, the longest steps first. A side along the frame counts for nothing: background regions
  // running out to the frame have such sides, and would crowd out the sheet's outline.
  struct RailSeed {
    double score;
    Quad quad;
    int side;
    bool good;  // the side shows its step already
  };
  std::vector<RailSeed> seeds;
  // Proposals and side searches that failed, worth the length of step their sides show (a side
  // along the frame shows none): one may lie a few pixels off a true outline (a grey class blurred
  // by haze, a side search on a neighbour's slightly turned line) that passes once moved onto them.
  struct NearMiss {
    double score;
    Quad quad;
    std::array<float, 4> signs;
  };
  std::vector<NearMiss> nearMisses;
  enum class Source { kProposal, kRepair, kRail, kSnap, kStepEnd };
  auto judgeAll = [&](const std::vector<Quad>& quads, Source source) {
    for (const Quad& raw : quads) {
      const Quad q = OrderCorners(raw);
      std::array<int, 8> key;
      for (size_t k = 0; k < 4; ++k) key[2 * k] = cvRound(q[k].x / 4), key[2 * k + 1] = cvRound(q[k].y / 4);
      if (!tried.insert(key).second) continue;
      const bool rebuilt = source == Source::kRepair;
      // The sides of a proposal or side-search result are measured once, for the judgement, the
      // repairs and the ranks below.
      const bool ranked = (source == Source::kProposal || source == Source::kRail) && WellShaped(q, a.clean.size());
      SideSteps sides{};
      if (ranked)
        for (int k = 0; k < 4; ++k) sides[static_cast<size_t>(k)] = MeasureSide(a, q, k);
      const Judgement j = Judge(a, q, rebuilt, ranked ? &sides : nullptr, source == Source::kStepEnd);
      if (j.pass && source == Source::kStepEnd)
        // Of the outlines with one side let off, the one whose other three are the cleanest: a
        // line through grass or print beside the sheet takes in more area but shows its step less.
        faint.push_back({std::pow(j.minShare, 4) * std::pow(QuadArea(q) / imageArea, 0.25), q, rebuilt});
      else if (j.pass)
        (j.borders ? cut : passed).push_back({worth(j, q), q, rebuilt});
      else if (source == Source::kProposal)
        AddRepairs(a, q, ranked ? &sides : nullptr, pool, repairs);
      if (!ranked) continue;
      std::array<double, 4> share{};
      std::array<float, 4> length{};
      NearMiss miss{0, q, {}};
      for (int k = 0; k < 4; ++k) {
        const SideStep& s = sides[static_cast<size_t>(k)];
        const cv::Point2f d = q[static_cast<size_t>((k + 1) % 4)] - q[static_cast<size_t>(k)];
        // A side along the frame shows nothing either way.
        length[static_cast<size_t>(k)] = s.border ? 0.0f : std::hypot(d.x, d.y);
        share[static_cast<size_t>(k)] = s.share;
        miss.signs[static_cast<size_t>(k)] = s.sign;
        miss.score += s.share * length[static_cast<size_t>(k)];
      }
      if (!j.pass) nearMisses.push_back(miss);
      if (source != Source::kProposal) continue;
      for (int k = 0; k < 4; ++k) {
        const size_t before = static_cast<size_t>((k + 3) % 4), after = static_cast<size_t>((k + 1) % 4);
        if (std::min(share[before], share[after]) >= 0.85)
          seeds.push_back({share[before] * length[before] + share[after] * length[after], q, k,
                           share[static_cast<size_t>(k)] >= 0.85});
      }
    }
  };
  judgeAll(Proposals(a, lines), Source::kProposal);
  judgeAll(repairs, Source::kRepair);
  constexpr size_t kMaxSeeds = 16;
  std::sort(seeds.begin(), seeds.end(), [](const RailSeed& x, const RailSeed& y) { return x.score > y.score; });
  // Where one side is as light as what lies beyond it (a pale wall), no proposal passes: their
  // fourth side lies along the print. Their neighbours' steps show where that side is (`ends`).
  std::vector<Quad> rails, ends;
  for (size_t i = 0; i < std::min(seeds.size(), kMaxSeeds); ++i) {
    AddRailQuads(a, seeds[i].quad, seeds[i].side, seeds[i].good, rails);
    AddStepEndQuad(a, seeds[i].quad, seeds[i].side, ends);
  }
  judgeAll(rails, Source::kRail);
  AddThreeLineQuads(a, lines, ends);
  judgeAll(ends, Source::kStepEnd);
  // The failed outlines with the most step along their sides, moved onto the steps near them.
  constexpr size_t kMaxSnaps = 8;
  std::sort(nearMisses.begin(), nearMisses.end(),
            [](const NearMiss& x, const NearMiss& y) { return x.score > y.score; });
  std::vector<Quad> snapped, snappedFrom;
  for (const NearMiss& m : nearMisses) {
    if (snappedFrom.size() >= kMaxSnaps) break;
    if (std::any_of(snappedFrom.begin(), snappedFrom.end(), [&](const Quad& f) { return Apart(f, m.quad) < 8; }))
      continue;
    snappedFrom.push_back(m.quad);
    Quad moved = m.quad;
    bool ok = true;
    for (float radius : {6.0f, 3.0f, 1.5f}) {
      Quad next;
      if (!(ok = Refine(a, moved, m.signs, radius, next))) break;
      moved = OrderCorners(next);
    }
    if (ok) snapped.push_back(moved);
  }
  judgeAll(snapped, Source::kSnap);
  // A sheet cut by the frame is the answer only when no whole one is found: the wall or table
  // beside a sheet outlines such shapes too.
  if (passed.empty()) passed.swap(cut);
  if (passed.empty()) passed = faint;
  std::sort(passed.begin(), passed.end(), [](const Passed& x, const Passed& y) { return x.worth > y.worth; });
  // Near-copies (one proposal rebuilt from several line pairs) take one place among the best.
  std::vector<Passed> distinct;
  for (const Passed& p : passed) {
    if (distinct.size() >= 6) break;
    bool copy = false;
    for (const Passed& d : distinct) {
      float far = 0;
      for (size_t k = 0; k < 4; ++k) far = std::max(far, std::hypot(p.quad[k].x - d.quad[k].x, p.quad[k].y - d.quad[k].y));
      copy = copy || far < 8;
    }
    if (!copy) distinct.push_back(p);
  }
  // The best few are moved onto their edges and judged again there.
  bool found = false;
  double bestWorth = 0;
  Quad best{};
  std::vector<Quad> finalists;
  // The quad moved onto its edges, with its worth there; unmoved when it no longer passes there.
  auto refine = [&](const Passed& p, double& value) {
    const Judgement j = Judge(a, p.quad, p.rebuilt);
    Quad refined = p.quad;
    for (float radius : {6.0f, 3.0f, 1.5f}) {
      Quad next;
      if (!Refine(a, refined, j.signs, radius, next)) break;
      refined = OrderCorners(next);
    }
    const Judgement after = Judge(a, refined, p.rebuilt);
    value = after.pass ? worth(after, refined) : p.worth;
    return after.pass ? refined : p.quad;
  };
  for (const Passed& p : distinct) {
    double value = 0;
    const Quad refined = refine(p, value);
    finalists.push_back(refined);
    if (!found || value > bestWorth) found = true, bestWorth = value, best = refined;
  }
  if (!found) return false;
  // A winner that takes in a band beside a finalist inside it gives way to that finalist when the
  // band is darker than the paper and the winner's sides beside it show no step along it: a light
  // stripe or ridge of the cloth beside the sheet, whose edge outshone the sheet's own side where
  // a hand or leaves hide part of it.
  for (bool shrunk = true; shrunk;) {
    shrunk = false;
    for (const Quad& f : finalists) {
      const int d = InnerSide(f, best);
      if (d >= 0 && !BandIsPaper(a, f, best, d) && !SidesGoOn(a, f, best, d)) {
        best = f, shrunk = true;
        break;
      }
    }
  }
  if (OneOfAPattern(passed, best)) return false;
  // A winner that is a piece of a larger passing quad gives way to it; one side partly hidden
  // may have left the whole below the best few.
  for (bool grown = true; grown;) {
    grown = false;
    for (const Quad& f : finalists)
      if (QuadArea(f) > QuadArea(best) && PartOf(a, best, f)) {
        best = f, grown = true;
        break;
      }
    if (grown) continue;
    // Nor is it a whole sheet when it is a piece of a close-up cut by the frame: a band of print
    // near the frame outlines a whole-looking piece of it.
    for (const std::vector<Passed>* among : {&passed, &cut}) {
      for (const Passed& p : *among)
        if (QuadArea(p.quad) > QuadArea(best) && PartOf(a, best, p.quad)) {
          double unused = 0;
          best = refine(p, unused), grown = true;
          break;
        }
      if (grown) break;
    }
  }
  // A winner whose far side stops at a band of print or a rule, where the sheet's own edge is
  // too faint to pass (haze, a background nearly as light as the paper): its neighbouring sides
  // go on showing their steps beyond its corners, with paper inside, up to a line with a step of
  // its own, or to the frame that cuts a close-up. Grown there, one side at a time.
  for (int grownSides = 0; grownSides < 4;) {
    bool grown = false;
    for (int k = 0; k < 4 && !grown; ++k) {
      std::vector<Quad> wider;
      AddRailQuads(a, best, k, true, wider, true);
      AddStepEndQuad(a, best, k, wider);
      for (const Quad& w : wider) {
        // Out to a line with a step of its own, one neighbour may go on silently (against a
        // background as light as the paper, a few pixels from the frame of a close-up).
        const bool onLine =
            !AlongBorder(a.clean.size(), w[static_cast<size_t>(k)], w[static_cast<size_t>((k + 1) % 4)]);
        if (QuadArea(w) <= QuadArea(best) || !WellShaped(OrderCorners(w), a.clean.size()) ||
            !PartOf(a, best, w, onLine))
          continue;
        best = OrderCorners(w), grown = true;
        break;
      }
    }
    if (!grown) break;
    ++grownSides;
  }
  // Reported with pixel i covering [i, i + 1): a sheet whose edge falls between pixels 146 and 147
  // starts at 147, as the page coordinates the picture was rendered from say.
  for (size_t k = 0; k < 4; ++k) {
    const float x = static_cast<float>((best[k].x + 0.5) / scale);
    const float y = static_cast<float>((best[k].y + 0.5) / scale);
    corners[k] = {std::clamp(x, 0.0f, static_cast<float>(grey.cols)), std::clamp(y, 0.0f, static_cast<float>(grey.rows))};
  }
  return true;
}

}  // namespace vl::psf
