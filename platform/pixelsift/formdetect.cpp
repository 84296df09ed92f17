// IFormDetector: form elements of a page rendering (boxes, check boxes, radio circles, combs, table
// cells, fill-in lines), found from straight ink strokes and closed outlines so that text, noise and
// a slight skew of a scanned page do not matter.
#include "pixelsift/pixelsift_internal.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <array>
#include <climits>
#include <cstdint>
#include <functional>
#include <cmath>
#include <numeric>

namespace vl::psf {
namespace {

// Sizes in pixels for one resolution; the values are in points.
struct Scale {
  explicit Scale(int dpi) : perPt(dpi / 72.0) {}
  int px(double pt) const { return std::max(1, static_cast<int>(std::lround(pt * perPt))); }
  double perPt;
};

// A box one writes in is at least a line of type high, and one no wider than a short word has
// room around its entry (points).
constexpr double kMinEntryPt = 6, kRoomyEntryPt = 9, kShortWordPt = 30;

struct Cell {
  cv::Rect hole;   // the empty inside of the outline
  cv::Rect outer;  // the outline's outer edge
  int border = 0;  // the outline's thickest side
  int upright = 0;  // the thicker of its left and right sides
  bool dropped = false;
};

// Paper is the median brightness of the light pixels; the spread of its darker side is the noise
// (the brighter side is clipped at white on a scan).
void PaperLevel(const cv::Mat& grey, int* paper, int* spread) {
  int64_t histogram[256] = {};
  for (int y = 0; y < grey.rows; ++y) {
    const uchar* row = grey.ptr<uchar>(y);
    for (int x = 0; x < grey.cols; ++x) ++histogram[row[x]];
  }
  int64_t light = 0;
  for (int v = 128; v < 256; ++v) light += histogram[v];
  auto percentile = [&](double q) {
    int64_t seen = 0;
    for (int v = 255; v >= 128; --v) {
      seen += histogram[v];
      if (seen >= (1.0 - q) * light) return v;
    }
    return 128;
  };
  *paper = light > 0 ? percentile(0.5) : 255;
  *spread = light > 0 ? static_cast<int>(std::ceil((*paper - percentile(0.1)) / 1.28)) : 0;
}

// A clean render puts its light pixels on a few exact levels (paper, the tints of fields and
// panels, whatever their share of the page); a scanner's noise spreads paper over many.
bool FewLightLevels(const cv::Mat& grey) {
  std::array<int64_t, 128> histogram{};
  for (int y = 0; y < grey.rows; ++y) {
    const uchar* row = grey.ptr<uchar>(y);
    for (int x = 0; x < grey.cols; ++x)
      if (row[x] >= 128) ++histogram[row[x] - 128];
  }
  const int64_t light = std::accumulate(histogram.begin(), histogram.end(), int64_t{0});
  std::sort(histogram.begin(), histogram.end(), std::greater<>());
  return std::accumulate(histogram.begin(), histogram.begin() + 6, int64_t{0}) >= 0.99 * static_cast<double>(light);
}

// Anything clearly darker than paper is ink, the light grey frames of vector forms included.
// `seen`: the grey levels the ink was cut from (softened on a scan).
cv::Mat Binarise(const cv::Mat& grey, bool* noisy, cv::Mat* seen) {
  int paper = 255, spread = 0;
  PaperLevel(grey, &paper, &spread);
  if (spread > 2 && FewLightLevels(grey)) spread = 0;
  *noisy = spread > 2;
  // A header of its own: sharing the caller's pixels, the blur would write into the page itself.
  cv::Mat source = grey;
  if (spread > 2) {
    // Scanner noise: a light blur halves it; clean renderings keep their hairlines sharp.
    source = cv::Mat();
    cv::GaussianBlur(grey, source, cv::Size(3, 3), 0);
    PaperLevel(source, &paper, &spread);
  }
  const int cut = paper - std::max(25, 4 * spread);
  cv::Mat ink;
  cv::threshold(source, ink, cut, 255, cv::THRESH_BINARY_INV);
  *seen = source;
  return ink;
}

// Fill-in lines drawn dashed or dotted: rows of at least six short thin marks (each at most 8 points
// long and 1.5 points thick) a gap of at most 4 points apart on one row, over at least half an
// inch. The components of such rows in `runs`, each run's box returned.
std::vector<cv::Rect> DashedRows(const cv::Mat& stats, const Scale& s, std::vector<int>& runs) {
  struct Mark {
    int k, x0, x1, y0, y1;
  };
  std::vector<Mark> marks;
  for (int k = 1; k < stats.rows; ++k) {
    const int w = stats.at<int>(k, cv::CC_STAT_WIDTH), h = stats.at<int>(k, cv::CC_STAT_HEIGHT);
    if (w > s.px(8) || h > s.px(1.5)) continue;
    const int x = stats.at<int>(k, cv::CC_STAT_LEFT), y = stats.at<int>(k, cv::CC_STAT_TOP);
    marks.push_back({k, x, x + w, y, y + h});
  }
  std::sort(marks.begin(), marks.end(), [](const Mark& a, const Mark& b) { return a.x0 < b.x0; });
  std::vector<cv::Rect> rows;
  std::vector<bool> used(marks.size(), false);
  const int gap = s.px(4), minRun = s.px(36);
  for (size_t i = 0; i < marks.size(); ++i) {
    if (used[i]) continue;
    std::vector<size_t> run{i};
    // The next mark along the row: the next one right of the last with its middle within a pixel.
    for (size_t j = i + 1; j < marks.size(); ++j) {
      const Mark& last = marks[run.back()];
      const Mark& m = marks[j];
      if (m.x0 - last.x1 > gap) break;
      if (used[j] || m.x0 < last.x1 || std::abs(m.y0 + m.y1 - (last.y0 + last.y1)) > 2) continue;
      run.push_back(j);
    }
    const Mark &a = marks[run.front()], &b = marks[run.back()];
    if (run.size() < 6 || b.x1 - a.x0 < minRun) continue;
    int y0 = a.y0, y1 = a.y1;
    for (size_t r : run) {
      used[r] = true;
      runs.push_back(marks[r].k);
      y0 = std::min(y0, marks[r].y0), y1 = std::max(y1, marks[r].y1);
    }
    rows.emplace_back(a.x0, y0, b.x1 - a.x0, y1 - y0);
  }
  return rows;
}

// Dots of dirt or noise, far smaller than any stroke of a form, would only break up outlines. With
// `dashes` (clean renders, which leave the text out: on a scan a row of letters' feet would pass)
// the marks of dashed and dotted lines are kept and joined into one stroke.
// `labels`: the page-size label image the passes share (a fresh one costs a page of faults each time).
void RemoveSpecks(cv::Mat& ink, const Scale& s, cv::Mat& labels, bool dashes) {
  cv::Mat stats, centroids;
  const int n = cv::connectedComponentsWithStats(ink, labels, stats, centroids, 8, CV_32S);
  const int side = s.px(1.5), area = s.px(1) * s.px(1);
  std::vector<uchar> speck(static_cast<size_t>(n), 0);
  for (int k = 1; k < n; ++k)
    speck[k] = stats.at<int>(k, cv::CC_STAT_AREA) <= area && stats.at<int>(k, cv::CC_STAT_WIDTH) <= side &&
               stats.at<int>(k, cv::CC_STAT_HEIGHT) <= side;
  std::vector<int> marks;
  const std::vector<cv::Rect> rows = dashes ? DashedRows(stats, s, marks) : std::vector<cv::Rect>{};
  for (int k : marks) speck[k] = 0;
  for (int y = 0; y < ink.rows; ++y) {
    const int* l = labels.ptr<int>(y);
    uchar* row = ink.ptr<uchar>(y);
    for (int x = 0; x < ink.cols; ++x)
      if (speck[l[x]]) row[x] = 0;
  }
  for (const cv::Rect& r : rows) cv::rectangle(ink, r, 255, cv::FILLED);
}

// The light levels of a tint: lighter than a grey stroke, darker than paper.
cv::Mat Tinted(const cv::Mat& grey) {
  cv::Mat tint;
  cv::inRange(grey, cv::Scalar(150), cv::Scalar(249), tint);
  return tint;
}

// Fields drawn as a light tint with no outline (the background a form gives its fields): even
// light rectangles, at least 24 points wide and 10 to 150 points high, over less than 40 % of the
// page, with paper round them. Dark fills (banners) are no fields. Only on clean renders, which
// leave the text out: a tinted banner's title is the finder's to see. Looked for on a copy a
// quarter the size, each found in full where that copy shows one.
std::vector<cv::Rect> TintedFields(const cv::Mat& grey, const Scale& s) {
  constexpr int kShrink = 4;
  cv::Mat small;
  cv::resize(grey, small, cv::Size(), 1.0 / kShrink, 1.0 / kShrink, cv::INTER_AREA);
  cv::Mat labels, stats, centroids;
  const int n = cv::connectedComponentsWithStats(Tinted(small), labels, stats, centroids, 4, CV_32S);
  std::vector<cv::Rect> fields;
  const cv::Rect whole(0, 0, grey.cols, grey.rows);
  const double page = static_cast<double>(grey.cols) * grey.rows;
  for (int k = 1; k < n; ++k) {
    const cv::Rect seen(stats.at<int>(k, cv::CC_STAT_LEFT) * kShrink, stats.at<int>(k, cv::CC_STAT_TOP) * kShrink,
                        stats.at<int>(k, cv::CC_STAT_WIDTH) * kShrink, stats.at<int>(k, cv::CC_STAT_HEIGHT) * kShrink);
    if (seen.width < s.px(20) || seen.height < s.px(8)) continue;
    // In full: the largest tint of the area the copy showed.
    const cv::Rect area = cv::Rect(seen.x - 2 * kShrink, seen.y - 2 * kShrink, seen.width + 4 * kShrink,
                                   seen.height + 4 * kShrink) & whole;
    cv::Mat own, ownStats, ownCentroids;
    const int m = cv::connectedComponentsWithStats(Tinted(grey(area)), own, ownStats, ownCentroids, 4, CV_32S);
    int best = 0;
    for (int j = 1; j < m; ++j)
      if (!best || ownStats.at<int>(j, cv::CC_STAT_AREA) > ownStats.at<int>(best, cv::CC_STAT_AREA)) best = j;
    if (!best) continue;
    const cv::Rect inArea(ownStats.at<int>(best, cv::CC_STAT_LEFT), ownStats.at<int>(best, cv::CC_STAT_TOP),
                          ownStats.at<int>(best, cv::CC_STAT_WIDTH), ownStats.at<int>(best, cv::CC_STAT_HEIGHT));
    const cv::Rect r = inArea + area.tl();
    if (r.width < s.px(24) || r.height < s.px(10) || r.height > s.px(150) || r.area() > 0.4 * page) continue;
    if (ownStats.at<int>(best, cv::CC_STAT_AREA) < 0.97 * r.area()) continue;
    // One even shade: its edges may be a pixel of blend.
    cv::Scalar mean, deviation;
    const cv::Mat mask = own(inArea) == best;
    cv::meanStdDev(grey(r), mean, deviation, mask);
    if (deviation[0] > 8) continue;
    // Paper all round it: a tint inside an outline (a button's face, a box's inside) is that
    // element's.
    const cv::Rect ring = cv::Rect(r.x - 2, r.y - 2, r.width + 4, r.height + 4) & whole;
    const double paper = cv::countNonZero(grey(ring) >= 250);
    if (paper < 0.8 * (ring.area() - r.area())) continue;
    if (std::find(fields.begin(), fields.end(), r) == fields.end()) fields.push_back(r);
  }
  return fields;
}

// Nearly all of `hole` a light tint, none of it paper.
bool TintedFace(const cv::Mat& grey, const cv::Rect& hole) {
  const cv::Rect r = hole & cv::Rect(0, 0, grey.cols, grey.rows);
  if (r.empty()) return false;
  return cv::countNonZero(Tinted(grey(r))) >= 0.9 * r.area();
}

cv::Mat Open(const cv::Mat& ink, cv::Size kernel) {
  cv::Mat out;
  cv::morphologyEx(ink, out, cv::MORPH_OPEN, cv::getStructuringElement(cv::MORPH_RECT, kernel));
  return out;
}

// A light fill at least 4 points across both ways (the tint a form gives its entry boxes, a shaded
// heading row): where a clean render's light levels cover that much, the ink mask has the fill's
// area, not strokes. The light frames of vector forms are thinner.
cv::Mat LightFills(const cv::Mat& grey, const Scale& s) {
  return Open(Tinted(grey), cv::Size(s.px(4), s.px(4)));
}

// Ink run length from `start` in direction (dx, dy) inside `mask`, at most `limit`.
int RunLength(const cv::Mat& mask, cv::Point start, int dx, int dy, int limit) {
  int n = 0;
  cv::Point p = start;
  while (n < limit && p.x >= 0 && p.y >= 0 && p.x < mask.cols && p.y < mask.rows && mask.at<uchar>(p)) {
    ++n;
    p.x += dx;
    p.y += dy;
  }
  return n;
}

bool Contains(const cv::Rect& outer, const cv::Rect& inner) { return (outer & inner) == inner; }

int Overlap(int a0, int a1, int b0, int b1) { return std::min(a1, b1) - std::max(a0, b0); }

// Strokes too faint for the ink mask on a noisy scan: darkness averaged along a row (or a column)
// stands out from the noise, and a thin ridge of it across the other direction is a line, not text.
// Sums of k darkness values are compared with k times the thresholds, a few rows at a time: pages
// of floats (the darkness, its average) cost more than the rest of the detector.
cv::Mat FaintLines(const cv::Mat& grey, const Scale& s, bool vertical) {
  int paper = 255, spread = 0;
  PaperLevel(grey, &paper, &spread);
  const int k = s.px(3), d = s.px(1.5);
  const float t = std::max(20.0f, 5.0f * spread / std::sqrt(static_cast<float>(k)));
  // sum > k t and sum - other > k t / 2, in whole numbers: the least sums that pass.
  const int over = static_cast<int>(std::floor(t * k)) + 1, rise = static_cast<int>(std::floor(t * k / 2)) + 1;
  const int rows = grey.rows, cols = grey.cols;
  std::vector<uint8_t> darkness(256);
  for (int v = 0; v < 256; ++v) darkness[static_cast<size_t>(v)] = static_cast<uint8_t>(std::max(0, paper - v));
  // The averaging window of a position, as a box filter places it, the page mirrored at its edges
  // (without repeating the edge pixel).
  const int before = k / 2, after = k - 1 - k / 2;
  auto mirror = [](int i, int n) {
    if (n == 1) return 0;
    while (i < 0 || i >= n) i = i < 0 ? -i : 2 * n - 2 - i;
    return i;
  };
  cv::Mat ridge(grey.size(), CV_8U);
  if (vertical) {
    // Column sums over the window of each row, moved down one row at a time.
    std::vector<int> sum(static_cast<size_t>(cols), 0);
    for (int i = -before; i <= after; ++i) {
      const uchar* row = grey.ptr<uchar>(mirror(i, rows));
      for (int x = 0; x < cols; ++x) sum[static_cast<size_t>(x)] += darkness[row[x]];
    }
    for (int y = 0; y < rows; ++y) {
      if (y > 0) {
        const uchar* gone = grey.ptr<uchar>(mirror(y - 1 - before, rows));
        const uchar* come = grey.ptr<uchar>(mirror(y + after, rows));
        for (int x = 0; x < cols; ++x) sum[static_cast<size_t>(x)] += darkness[come[x]] - darkness[gone[x]];
      }
      uchar* out = ridge.ptr<uchar>(y);
      for (int x = 0; x < cols; ++x) {
        const int v = sum[static_cast<size_t>(x)];
        const int a = sum[static_cast<size_t>(std::max(0, x - d))], b = sum[static_cast<size_t>(std::min(cols - 1, x + d))];
        out[x] = v >= over && v - a >= rise && v - b >= rise ? 255 : 0;
      }
    }
  } else {
    // Row sums of the rows d above to d below, kept in a ring; the page's edge rows repeat beyond it.
    const int ring = 2 * d + 1;
    std::vector<int> sums(static_cast<size_t>(ring) * static_cast<size_t>(cols));
    auto rowSums = [&](int y) {
      int* out = &sums[static_cast<size_t>(y % ring) * static_cast<size_t>(cols)];
      const uchar* row = grey.ptr<uchar>(y);
      int sum = 0;
      for (int i = -before; i <= after; ++i) sum += darkness[row[mirror(i, cols)]];
      for (int x = 0; x < cols; ++x) {
        out[x] = sum;
        sum += darkness[row[mirror(x + 1 + after, cols)]] - darkness[row[mirror(x - before, cols)]];
      }
    };
    auto sumsOf = [&](int y) { return &sums[static_cast<size_t>(y % ring) * static_cast<size_t>(cols)]; };
    for (int y = 0; y < std::min(rows, d + 1); ++y) rowSums(y);
    for (int y = 0; y < rows; ++y) {
      if (y + d < rows && y + d >= d + 1) rowSums(y + d);
      const int* row = sumsOf(y);
      const int* above = sumsOf(std::max(0, y - d));
      const int* below = sumsOf(std::min(rows - 1, y + d));
      uchar* out = ridge.ptr<uchar>(y);
      for (int x = 0; x < cols; ++x) {
        const int v = row[x];
        out[x] = v >= over && v - above[x] >= rise && v - below[x] >= rise ? 255 : 0;
      }
    }
  }
  return Open(ridge, vertical ? cv::Size(1, k) : cv::Size(k, 1));
}

// A faint stroke's ridge fades within a window of a darker stroke crossing its end (the window
// there holds that stroke too), so the light sides of a shadowed box (dark top and left, light
// bottom and right) stop short of its corners. The faint strokes the ink mask does not hold are
// drawn on to a stroke of the other direction that lies within a window past their ends. Returns
// those strokes, bridges included: ink of outlines too light for the ink mask.
cv::Mat BridgeFaintEnds(const cv::Mat& faint, const cv::Mat& ink, const cv::Mat& other, cv::Mat& own, bool vertical,
                        const Scale& s, cv::Mat& labels) {
  cv::Mat stats, centroids;
  const int n = cv::connectedComponentsWithStats(faint, labels, stats, centroids, 8, CV_32S);
  std::vector<int> inked(static_cast<size_t>(n), 0);
  for (int y = 0; y < faint.rows; ++y) {
    const int* l = labels.ptr<int>(y);
    const uchar* dark = ink.ptr<uchar>(y);
    for (int x = 0; x < faint.cols; ++x)
      if (l[x] && dark[x]) ++inked[static_cast<size_t>(l[x])];
  }
  std::vector<uchar> light(static_cast<size_t>(n), 0);
  for (int k = 1; k < n; ++k) {
    // A stroke: thin across, up to the slant of a skewed page.
    const int along = stats.at<int>(k, vertical ? cv::CC_STAT_HEIGHT : cv::CC_STAT_WIDTH);
    const int thick = stats.at<int>(k, vertical ? cv::CC_STAT_WIDTH : cv::CC_STAT_HEIGHT);
    // Noise leaves ridges as long as the window; the side of the smallest box is longer.
    light[k] = inked[k] < stats.at<int>(k, cv::CC_STAT_AREA) / 2 && along >= s.px(5) && thick <= s.px(2) + along / 30;
  }
  cv::Mat strokes = cv::Mat::zeros(faint.size(), CV_8U);
  for (int y = 0; y < faint.rows; ++y) {
    const int* l = labels.ptr<int>(y);
    uchar* out = strokes.ptr<uchar>(y);
    for (int x = 0; x < faint.cols; ++x) out[x] = light[static_cast<size_t>(l[x])] ? 255 : 0;
  }
  const int reach = s.px(3), side = s.px(6);
  const cv::Rect page(0, 0, faint.cols, faint.rows);
  for (int k = 1; k < n; ++k) {
    if (!light[k]) continue;
    const cv::Rect r(stats.at<int>(k, cv::CC_STAT_LEFT), stats.at<int>(k, cv::CC_STAT_TOP),
                     stats.at<int>(k, cv::CC_STAT_WIDTH), stats.at<int>(k, cv::CC_STAT_HEIGHT));
    for (int dir : {-1, 1}) {
      // Out from the end a row (or a column) at a time, each as wide as the stroke and a window
      // either side: where two faint strokes meet, each stops short of the other.
      for (int step = 1; step <= reach; ++step) {
        cv::Rect probe =
            vertical ? cv::Rect(r.x - reach, dir < 0 ? r.y - step : r.y + r.height - 1 + step, r.width + 2 * reach, 1)
                     : cv::Rect(dir < 0 ? r.x - step : r.x + r.width - 1 + step, r.y - reach, 1, r.height + 2 * reach);
        probe &= page;
        if (probe.empty()) break;
        // Only a stroke of the other direction as long as a small box's side (noise leaves short
        // ones) closes a corner.
        bool meets = false;
        for (int y = probe.y; y < probe.y + probe.height && !meets; ++y)
          for (int x = probe.x; x < probe.x + probe.width && !meets; ++x) {
            if (!other.at<uchar>(y, x)) continue;
            const int dx = vertical ? 1 : 0, dy = vertical ? 0 : 1;
            meets = RunLength(other, {x, y}, dx, dy, side) + RunLength(other, {x, y}, -dx, -dy, side) > side;
          }
        if (!meets) continue;
        const cv::Rect bridge = vertical ? cv::Rect(r.x, dir < 0 ? probe.y : r.y + r.height, r.width, step)
                                         : cv::Rect(dir < 0 ? probe.x : r.x + r.width, r.y, step, r.height);
        own(bridge & page) = 255;
        strokes(bridge & page) = 255;
        break;
      }
    }
  }
  return strokes;
}

// Closed, nearly axis-parallel rectangular outlines: the holes of the straight-stroke mask.
// Ink along the inside of a hole's outline: none for a drawn box, the rounded corners of a letter's
// loop (which the straight-stroke mask squares off) otherwise.
bool CleanInside(const cv::Mat& ink, const std::vector<cv::Point>& hole, const cv::Rect& r) {
  const cv::Rect roi = cv::Rect(r.x - 1, r.y - 1, r.width + 2, r.height + 2) & cv::Rect(0, 0, ink.cols, ink.rows);
  cv::Mat inside = cv::Mat::zeros(roi.size(), CV_8U);
  cv::drawContours(inside, std::vector<std::vector<cv::Point>>{hole}, 0, 255, cv::FILLED, cv::LINE_8, cv::noArray(),
                   INT_MAX, -roi.tl());
  const cv::Mat square = cv::getStructuringElement(cv::MORPH_RECT, cv::Size(3, 3));
  cv::Mat outerEdge, innerEdge;
  cv::erode(inside, outerEdge, square, cv::Point(-1, -1), 2);
  cv::erode(outerEdge, innerEdge, square, cv::Point(-1, -1), 2);
  const cv::Mat band = outerEdge & ~innerEdge;
  const int total = cv::countNonZero(band);
  if (total == 0) return false;
  // A scan's blur and specks leave some ink there in a real box too.
  return cv::countNonZero(band & ink(roi)) <= 0.1 * total;
}

// `scanned`: a scan, whose text is part of the picture.
std::vector<Cell> FindCells(const cv::Mat& lines, const cv::Mat& ink, const Scale& s, bool scanned) {
  std::vector<std::vector<cv::Point>> contours;
  std::vector<cv::Vec4i> hierarchy;
  cv::findContours(lines.clone(), contours, hierarchy, cv::RETR_CCOMP, cv::CHAIN_APPROX_SIMPLE);
  std::vector<Cell> cells;
  const int maxBorder = s.px(4);
  for (size_t i = 0; i < contours.size(); ++i) {
    if (hierarchy[i][3] < 0) continue;  // outer outlines; the holes are what matters
    const cv::Rect r = cv::boundingRect(contours[i]);
    if (r.width < s.px(3) || r.height < s.px(1.2)) continue;
    const cv::RotatedRect mr = cv::minAreaRect(contours[i]);
    const double area = cv::contourArea(contours[i]);
    // Small holes may be the loops of letters (B, D, a, d): those have rounded corners.
    const bool small = r.width < s.px(8) && r.height < s.px(8);
    // Text touching a frame's inside (on scans) cuts notches into the hole; its hull stays a rectangle.
    std::vector<cv::Point> hull;
    cv::convexHull(contours[i], hull);
    const double hullArea = cv::contourArea(hull);
    if (mr.size.area() <= 0 || hullArea <= 0) continue;
    if (small ? area / mr.size.area() < 0.95 : (hullArea / mr.size.area() < 0.9 || area / hullArea < 0.7)) continue;
    // A hole in a skewed page is rotated by a degree or two; anything tilted more is not a box.
    float angle = std::fmod(std::abs(mr.angle), 90.0f);
    angle = std::min(angle, 90.0f - angle);
    if (angle > 4.0f) continue;
    if (!CleanInside(ink, contours[i], r)) continue;
    // The hole's outline runs over the ink next to it: the inside is one pixel in from it.
    Cell c;
    c.hole = cv::Rect(r.x + 1, r.y + 1, r.width - 2, r.height - 2);
    const cv::Rect& in = c.hole;
    // Each side measured across its middle; on a scan, whose captions keep their letters, the
    // least of the measures at a quarter, a half and three quarters of its length: the letters of
    // a caption set close to the side (ascenders under a box, descenders over it) merge with it.
    auto side = [&](cv::Point start, cv::Point step, int dx, int dy) {
      int run = RunLength(lines, start + 2 * step, dx, dy, maxBorder);
      if (scanned)
        for (int k : {1, 3}) run = std::min(run, RunLength(lines, start + k * step, dx, dy, maxBorder));
      return run;
    };
    const cv::Point across(in.width / 4, 0), down(0, in.height / 4);
    const int top = side({in.x + in.width / 2 - 2 * across.x, in.y - 1}, across, 0, -1);
    const int bottom = side({in.x + in.width / 2 - 2 * across.x, in.y + in.height}, across, 0, 1);
    const int left = side({in.x - 1, in.y + in.height / 2 - 2 * down.y}, down, -1, 0);
    const int right = side({in.x + in.width, in.y + in.height / 2 - 2 * down.y}, down, 1, 0);
    c.outer = cv::Rect(in.x - left, in.y - top, in.width + left + right, in.height + top + bottom);
    c.border = std::max({top, bottom, left, right});
    c.upright = std::max(left, right);
    // Smaller outlines are the loops of letters or marks, too small to write in or to tick.
    if (c.outer.width < s.px(5) || c.outer.height < s.px(3)) continue;
    cells.push_back(c);
  }
  return cells;
}

// Evenly spaced ticks rising from the bottom (or hanging from the top) of a box: its cell count, or 0.
int CombCells(const cv::Mat& ink, const Cell& c, const Scale& s) {
  const cv::Rect& r = c.hole;
  if (r.height < s.px(4)) return 0;
  const int minRun = std::max(s.px(1.5), r.height / 5);
  for (int fromTop = 0; fromTop < 2; ++fromTop) {
    const int y = fromTop ? r.y : r.y + r.height - 1;
    const int dy = fromTop ? 1 : -1;
    std::vector<double> ticks;
    int runStart = -1;
    for (int x = r.x; x <= r.x + r.width; ++x) {
      const bool tick = x < r.x + r.width && RunLength(ink, {x, y}, 0, dy, r.height) >= minRun;
      if (tick && runStart < 0) runStart = x;
      if (!tick && runStart >= 0) {
        if (x - runStart <= s.px(2.5) && runStart > r.x + 1 && x < r.x + r.width - 1)
          ticks.push_back((runStart + x - 1) / 2.0);
        runStart = -1;
      }
    }
    if (ticks.size() < 2) continue;
    std::vector<double> edges{static_cast<double>(r.x)};
    edges.insert(edges.end(), ticks.begin(), ticks.end());
    edges.push_back(r.x + r.width);
    const double mean = static_cast<double>(r.width) / (edges.size() - 1);
    bool even = true;
    for (size_t k = 1; k < edges.size(); ++k) even = even && std::abs(edges[k] - edges[k - 1] - mean) < 0.2 * mean;
    if (even) return static_cast<int>(edges.size() - 1);
  }
  return 0;
}

// Share of an outline's points whose distance from the centre strays more than 10% from the mean:
// near 0 for a circle, even with a speck on it; about half for a square.
double OffRound(const std::vector<cv::Point>& contour) {
  const cv::Moments m = cv::moments(contour);
  if (m.m00 <= 0 || contour.empty()) return 1.0;
  const cv::Point2d centre(m.m10 / m.m00, m.m01 / m.m00);
  std::vector<double> d;
  for (const cv::Point& p : contour) d.push_back(std::hypot(p.x - centre.x, p.y - centre.y));
  const double mean = std::accumulate(d.begin(), d.end(), 0.0) / d.size();
  if (mean <= 0) return 1.0;
  const auto off = std::count_if(d.begin(), d.end(), [&](double v) { return std::abs(v - mean) > 0.1 * mean; });
  return static_cast<double>(off) / d.size();
}

// Thin circular outlines of button size.
std::vector<cv::Rect> FindCircles(const cv::Mat& ink, const Scale& s) {
  std::vector<std::vector<cv::Point>> contours;
  std::vector<cv::Vec4i> hierarchy;
  cv::findContours(ink.clone(), contours, hierarchy, cv::RETR_CCOMP, cv::CHAIN_APPROX_NONE);
  std::vector<cv::Rect> found;
  for (size_t i = 0; i < contours.size(); ++i) {
    if (hierarchy[i][3] >= 0) continue;
    const cv::Rect r = cv::boundingRect(contours[i]);
    if (r.width < s.px(6) || r.width > s.px(24) || r.height < s.px(6) || r.height > s.px(24)) continue;
    const double aspect = static_cast<double>(r.width) / r.height;
    if (aspect < 0.85 || aspect > 1.18) continue;
    if (OffRound(contours[i]) > 0.1) continue;
    // The largest hole must be round too and leave a thin ring.
    double holeArea = 0;
    int hole = -1;
    for (int h = hierarchy[i][2]; h >= 0; h = hierarchy[h][0]) {
      const double a = cv::contourArea(contours[h]);
      if (a > holeArea) holeArea = a, hole = h;
    }
    if (hole < 0 || holeArea < 0.4 * cv::contourArea(contours[i])) continue;
    if (OffRound(contours[hole]) > 0.15) continue;
    // An O inside a word has its neighbouring letters close by; a button stands apart.
    const int margin = std::max(2, r.width / 4);
    const cv::Rect page(0, 0, ink.cols, ink.rows);
    const cv::Rect sides[] = {cv::Rect(r.x - margin, r.y, margin, r.height) & page,
                              cv::Rect(r.x + r.width, r.y, margin, r.height) & page};
    bool apart = true;
    for (const cv::Rect& side : sides)
      apart = apart && (side.area() == 0 || cv::countNonZero(ink(side)) <= 0.02 * side.area());
    if (apart) found.push_back(r);
  }
  return found;
}

struct FillLine {
  cv::Rect box;    // the stroke's bounding box
  int bottom;      // the top edge of the stroke: where writing sits
  int freeAbove;   // empty rows above it, over its whole length
};

// A light scanned stroke continued past the ends its masks give it (`box`, stroke `k` of `labels`):
// where captions are set tight under a line, a scan merges their tops with it, and the averaged
// darkness there has no paper under the stroke, so both masks lose it. The stroke goes on while its
// row stays darker than paper with paper above it (room to write); text on the line's own row stops
// it, having ink above the row. Gaps of noise up to a point and a pixel's step of skew are followed.
// `paper` and `spread` as PaperLevel gives them for `grey`.
void ContinueFaintStroke(const cv::Mat& grey, int paper, int spread, const cv::Mat& labels, int k, cv::Rect& box,
                         const Scale& s) {
  const int w = s.px(1), above = s.px(3), d = s.px(1.5), gapLimit = s.px(1.5);
  const float t = std::max(20.0f, 5.0f * spread / std::sqrt(static_cast<float>(s.px(3))));
  auto darkness = [&](int x, int y) { return static_cast<float>(paper - grey.at<uchar>(y, x)); };
  for (int dir : {-1, 1}) {
    const int end = dir < 0 ? box.x : box.x + box.width - 1;
    int row = -1;
    for (int y = box.y; y < box.y + box.height && row < 0; ++y)
      if (labels.at<int>(y, end) == k) row = y;
    if (row < 0) continue;
    // Captions under the stroke are darker than it: the row may only follow a skew of up to two
    // degrees, as a line's own box may have.
    const int first = row;
    int reached = end, gap = 0;
    for (int x = end + dir; x - w >= 0 && x + w < grey.cols && gap <= gapLimit; x += dir) {
      const int drift = s.px(0.5) + static_cast<int>(std::abs(x - end) * 0.035);
      // The top edge of the ink at the stroke's row or a neighbour, averaged over a point of
      // columns: a caption touching the line from below is darker than the line itself.
      float best = 0;
      int bestRow = row;
      for (int y = std::max({d + 2, row - 1, first - drift}); y <= std::min({grey.rows - 1, row + 1, first + drift});
           ++y) {
        float sum = 0;
        for (int i = -w / 2; i < w - w / 2; ++i) sum += darkness(x + i, y);
        if (sum / w > t) {
          best = sum / w, bestRow = y;
          break;
        }
      }
      float over = 0;
      int n = 0;
      for (int y = bestRow - d - 2; y <= bestRow - d; ++y)
        for (int i = -above / 2; i < above - above / 2; ++i)
          if (x + i >= 0 && x + i < grey.cols) over += darkness(x + i, y), ++n;
      over = n ? over / n : 0;
      if (best > t && best - over > t / 2 && over < t / 2) {
        reached = x, gap = 0, row = bestRow;
      } else {
        ++gap;
      }
    }
    if (dir < 0) {
      box.width += box.x - reached;
      box.x = reached;
    } else {
      box.width = reached - box.x + 1;
    }
  }
}

// On a scan, a caption set tight under a line merges with it, and the tops of its letters close
// slits under the stroke (between the line and the bar of an F or the arms of an N). Such a hole,
// hanging from the stroke and lower than a line of type, is no box the stroke would be a side of.
bool ClosedByCaptionUnder(const Cell& c, const cv::Rect& stroke, const Scale& s) {
  return c.hole.height < s.px(kMinEntryPt) && c.outer.y >= stroke.y - s.px(1) && c.outer.width < stroke.width / 2;
}

// `noisy`: a scan, whose strokes are skewed and whose text is part of the picture; `faint` holds
// the horizontal strokes too light for its ink mask (empty on a clean rendering); `grey` the grey
// levels the ink was cut from.
std::vector<FillLine> FindFillLines(const cv::Mat& ink, const cv::Mat& faint, const cv::Mat& grey,
                                    const std::vector<Cell>& cells, const std::vector<cv::Rect>& circles,
                                    const Scale& s, bool noisy, cv::Mat& labels) {
  // Long enough to ignore text strokes, short enough to follow a skewed hairline row by row.
  cv::Mat strokes = ink;
  if (!faint.empty()) {
    // Only long faint strokes (along a line of serif text the feet of the letters average into
    // one), less the half run of the average that smears past their ends.
    cv::Mat along;
    cv::erode(Open(faint, cv::Size(s.px(45), 1)), along,
              cv::getStructuringElement(cv::MORPH_RECT, cv::Size(s.px(3), 1)));
    strokes = ink | along;
  }
  strokes = Open(strokes, cv::Size(s.px(9), 1));
  cv::morphologyEx(strokes, strokes, cv::MORPH_CLOSE, cv::getStructuringElement(cv::MORPH_RECT, cv::Size(5, 1)));
  cv::Mat stats, centroids;
  const int n = cv::connectedComponentsWithStats(strokes, labels, stats, centroids, 8, CV_32S);
  std::vector<FillLine> lines;
  // Short lines for a few letters or digits ("Letter of child", the parts of a date) count, on a
  // scan too: a short stroke of its text (an underline, a letter's bar) has ink right over it.
  int paper = 255, spread = 0;
  if (noisy) PaperLevel(grey, &paper, &spread);
  const int minLength = s.px(15);
  const int cap = s.px(16);
  for (int k = 1; k < n; ++k) {
    const cv::Rect masked(stats.at<int>(k, cv::CC_STAT_LEFT), stats.at<int>(k, cv::CC_STAT_TOP),
                          stats.at<int>(k, cv::CC_STAT_WIDTH), stats.at<int>(k, cv::CC_STAT_HEIGHT));
    if (masked.width < minLength) continue;
    // On a scan a short line is a stroke of ink (the tint's edge of a shaded band, the feet of a line
    // of serif text average into faint pieces), and only a longer one is continued: a short piece of
    // text would run on along the tops (or the feet) of its letters.
    const bool shortLine = masked.width < s.px(30);
    if (noisy && shortLine &&
        cv::countNonZero(ink(masked) & (labels(masked) == k)) < stats.at<int>(k, cv::CC_STAT_AREA) / 2)
      continue;
    cv::Rect box = masked;
    if (noisy && !shortLine) ContinueFaintStroke(grey, paper, spread, labels, k, box, s);
    const double thickness = static_cast<double>(stats.at<int>(k, cv::CC_STAT_AREA)) / masked.width;
    if (thickness > s.px(3)) continue;
    // Up to two degrees of skew.
    if (box.height > s.px(3) + box.width * 0.035) continue;
    // Strokes of an outline (a box, a table, a frame) are not fill-in lines; lines inside a frame are.
    bool edge = false;
    for (const Cell& c : cells) {
      if (noisy && ClosedByCaptionUnder(c, masked, s)) continue;
      // The hole's bounding box takes in a skewed outline's strokes; what lies well inside is not one.
      const int inset = s.px(2) + static_cast<int>(c.hole.width * 0.02);
      const cv::Rect inside(c.hole.x + s.px(2), c.hole.y + inset, c.hole.width - 2 * s.px(2), c.hole.height - 2 * inset);
      // Unskewed, the frame's own strokes run from side to side: a stroke that stops clear of both
      // sides is a line inside, however near the top or bottom (the last row of lines in a section).
      const cv::Rect between(c.hole.x + s.px(2), c.hole.y + 1, c.hole.width - 2 * s.px(2), c.hole.height - 2);
      const bool within = (inside.width > 0 && inside.height > 0 && Contains(inside, masked)) ||
                          (between.width > 0 && between.height > 0 && Contains(between, masked));
      // The continued ends pass under captions, whose letters' loops are outlines too.
      edge = edge || ((masked & c.outer).area() > 0 && !within);
    }
    for (const cv::Rect& r : circles) edge = edge || (r & masked).area() > 0;
    if (edge) continue;
    // Per column: where the stroke starts.
    std::vector<cv::Point> tops;
    for (int x = box.x + box.width / 20; x < box.x + box.width - box.width / 20; x += 2) {
      int y = box.y;
      while (y < box.y + box.height && labels.at<int>(y, x) != k) ++y;
      if (y < box.y + box.height) tops.emplace_back(x, y);
    }
    if (tops.empty()) continue;
    // The top edge of a shaded shape (a push button, a filled band) has ink right under it all along;
    // a line to write on has paper there, or a caption under part of it.
    size_t solidUnder = 0;
    for (const cv::Point& t : tops) {
      int y = t.y;
      while (y < ink.rows && labels.at<int>(y, t.x) == k) ++y;
      bool under = false;
      for (int d = 0; d < s.px(2) && y + d < ink.rows && !under; ++d) under = ink.at<uchar>(y + d, t.x) != 0;
      solidUnder += under;
    }
    if (solidUnder > 0.9 * tops.size()) continue;
    // On a scan the tops of a word's small letters can merge into a short stroke, their stems going
    // down from it: under a short line to write on, ink stops within its soft lower edge.
    if (noisy && shortLine) {
      size_t stems = 0;
      for (const cv::Point& t : tops) {
        int y = t.y;
        while (y < ink.rows && labels.at<int>(y, t.x) == k) ++y;
        stems += RunLength(ink, {t.x, y}, 0, 1, s.px(3)) >= s.px(3);
      }
      if (stems > 0.2 * tops.size()) continue;
    }
    // A scanned stroke's edge is a blurred, noisy fringe that the straight-stroke mask leaves out:
    // the line starts where the ink over it does.
    if (noisy)
      for (cv::Point& t : tops)
        for (int d = 0; d < s.px(1) && t.y > 0 && ink.at<uchar>(t.y - 1, t.x); ++d) --t.y;
    // Paper above the stroke, up to the first row that something (a line, text) crosses; specks of
    // dirt cover too few columns to count.
    int freeAbove = 0;
    for (; freeAbove < cap; ++freeAbove) {
      size_t blocked = 0;
      for (const cv::Point& t : tops) blocked += t.y - 1 - freeAbove < 0 || ink.at<uchar>(t.y - 1 - freeAbove, t.x);
      if (blocked > 0.15 * tops.size()) break;
    }
    // A short stroke with ink right over it is part of a drawing or of outlined text; a short line
    // to write on has room above it.
    if (shortLine && freeAbove < s.px(9)) continue;
    double topSum = 0;
    for (const cv::Point& t : tops) topSum += t.y;
    FillLine line;
    line.box = box;
    line.bottom = static_cast<int>(std::lround(topSum / tops.size()));
    line.freeAbove = freeAbove;
    lines.push_back(line);
  }
  // Pieces of one scanned stroke that a caption broke apart meet again once continued.
  for (size_t i = 0; noisy && i < lines.size(); ++i)
    for (size_t j = i + 1; j < lines.size(); ++j) {
      FillLine& a = lines[i];
      const FillLine& b = lines[j];
      if (Overlap(a.box.x, a.box.x + a.box.width, b.box.x, b.box.x + b.box.width) <= 0 ||
          std::abs(a.bottom - b.bottom) > s.px(2))
        continue;
      a.bottom = (a.bottom * a.box.width + b.bottom * b.box.width) / (a.box.width + b.box.width);
      a.freeAbove = std::min(a.freeAbove, b.freeAbove);
      a.box |= b.box;
      lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(j));
      j = i;
    }
  return lines;
}

// Vertical dashed rules divide cells as drawn strokes do: short thin dashes, close one under the
// other, in a column at least a cell high. The strokes they stand for, as a mask.
cv::Mat DashedRules(const cv::Mat& ink, const Scale& s) {
  const cv::Mat marks = Open(ink, cv::Size(1, s.px(1.2)));
  cv::Mat labels, stats, centroids;
  const int n = cv::connectedComponentsWithStats(marks, labels, stats, centroids, 8, CV_32S);
  std::vector<uchar> dash(static_cast<size_t>(n), 0);
  for (int k = 1; k < n; ++k)
    dash[k] = stats.at<int>(k, cv::CC_STAT_WIDTH) <= s.px(1.2) && stats.at<int>(k, cv::CC_STAT_HEIGHT) <= s.px(4);
  cv::Mat dashes = cv::Mat::zeros(ink.size(), CV_8U);
  for (int y = 0; y < ink.rows; ++y) {
    const int* l = labels.ptr<int>(y);
    uchar* row = dashes.ptr<uchar>(y);
    for (int x = 0; x < ink.cols; ++x)
      if (dash[l[x]]) row[x] = 255;
  }
  cv::morphologyEx(dashes, dashes, cv::MORPH_CLOSE, cv::getStructuringElement(cv::MORPH_RECT, cv::Size(1, s.px(3))));
  cv::Mat rules = Open(dashes, cv::Size(1, s.px(24)));
  // The end dashes may merge with the strokes they meet (and so not count as dashes), or stop a gap
  // short of them: a rule is carried on to ink a dash and a gap away.
  const int n2 = cv::connectedComponentsWithStats(rules, labels, stats, centroids, 8, CV_32S);
  const int reach = s.px(8);
  for (int k = 1; k < n2; ++k) {
    const int x = stats.at<int>(k, cv::CC_STAT_LEFT), w = stats.at<int>(k, cv::CC_STAT_WIDTH);
    const int top = stats.at<int>(k, cv::CC_STAT_TOP), bottom = top + stats.at<int>(k, cv::CC_STAT_HEIGHT);
    const int mid = x + w / 2;
    auto inked = [&](int y) { return y >= 0 && y < ink.rows && ink.at<uchar>(y, mid) != 0; };
    for (int dir : {-1, 1}) {
      // Past the end dash's own ink, across the paper, to the next ink.
      const int end = dir < 0 ? top - 1 : bottom;
      int from = end;
      while (inked(from)) from += dir;
      for (int d = 0; d < reach; ++d) {
        const int y = from + dir * d;
        if (y < 0 || y >= ink.rows) break;
        if (inked(y)) {
          const int y0 = std::min(end, y), y1 = std::max(end, y);
          cv::rectangle(rules, cv::Rect(x, y0, w, y1 - y0 + 1), 255, cv::FILLED);
          break;
        }
      }
    }
  }
  return rules;
}

// A horizontal rule: a long straight stroke of the across mask.
struct Rule {
  int x0, x1, y0, y1;  // x1 and y1 one past the last pixel
  bool ruled;          // vertical strokes meet it: a rule of a grid, not a lone fill-in line
  bool strokesUnder;   // some of them go down from it
  bool strokesAbove;   // some of them come down to it
};

std::vector<Rule> HorizontalRules(const cv::Mat& across, const cv::Mat& down, const Scale& s, cv::Mat& labels) {
  cv::Mat stats, centroids;
  const int n = cv::connectedComponentsWithStats(across, labels, stats, centroids, 8, CV_32S);
  std::vector<Rule> rules;
  for (int k = 1; k < n; ++k) {
    const int w = stats.at<int>(k, cv::CC_STAT_WIDTH), h = stats.at<int>(k, cv::CC_STAT_HEIGHT);
    if (w < s.px(18) || h > s.px(3) + w * 0.035) continue;
    const int x = stats.at<int>(k, cv::CC_STAT_LEFT), y = stats.at<int>(k, cv::CC_STAT_TOP);
    const int reach = s.px(1);
    const cv::Rect page(0, 0, down.cols, down.rows);
    const cv::Rect above = cv::Rect(x, y - reach, w, reach) & page, under = cv::Rect(x, y + h, w, reach) & page;
    const bool strokesAbove = above.area() > 0 && cv::countNonZero(down(above)) > 0;
    const bool strokesUnder = under.area() > 0 && cv::countNonZero(down(under)) > 0;
    rules.push_back({x, x + w, y, y + h, strokesAbove || strokesUnder, strokesUnder, strokesAbove});
  }
  return rules;
}

// Ruled forms often leave the outer sides of their grid undrawn: rows of cells between rules that
// end at the same column. Where the nearest rule below a grid rule's end ends in the same column, a
// stroke between the two closes the cell. Stacked fill-in lines meet no vertical stroke and stay lines.
// `scanned`: the page keeps its text, whose captions may stand on the rules.
void CloseRuledCells(cv::Mat& lines, const std::vector<Rule>& rules, const Scale& s, bool scanned) {
  // Rules closer than a line of writing are the sides of two boxes stacked one over the other.
  const int tol = s.px(3), maxGap = s.px(60), minGap = s.px(12), stroke = std::max(2, s.px(0.5));
  // On a scan the tops of capitals set under a rule merge into a stroke of their own (their stems
  // may even reach down from it): a stroke closer under a clearly longer rule than a line of
  // writing, and within its length, is a caption's, no rule of the grid.
  auto caption = [&](const Rule& b) {
    return scanned && std::any_of(rules.begin(), rules.end(), [&](const Rule& r) {
             return &r != &b && r.x1 - r.x0 > b.x1 - b.x0 + 2 * tol && r.x0 <= b.x0 + tol && r.x1 >= b.x1 - tol &&
                    b.y0 >= r.y0 && b.y0 - r.y1 < minGap;
           });
  };
  std::vector<bool> captions;
  for (const Rule& r : rules) captions.push_back(caption(r));
  for (size_t i = 0; i < rules.size(); ++i) {
    const Rule& a = rules[i];
    if (!a.ruled || captions[i]) continue;
    for (int side = 0; side < 2; ++side) {
      const int end = side == 0 ? a.x0 : a.x1 - 1;
      const Rule* below = nullptr;
      for (size_t j = 0; j < rules.size(); ++j) {
        const Rule& b = rules[j];
        if (j == i || captions[j] || b.y0 < a.y1 || b.y0 - a.y1 > maxGap) continue;
        if (end < b.x0 - tol || end > b.x1 - 1 + tol) continue;
        if (!below || b.y0 < below->y0) below = &b;
      }
      // The rule below must belong to the grid as well: a lone rule under it (a footer's, a
      // section's) closes no row with it.
      if (!below || !below->ruled || below->y0 < a.y1 + minGap) continue;
      // The bottom of one box over the top of the next, no stroke of either reaching into the gap:
      // two boxes stacked apart, the gap between them no row. On a scan the letters of a caption
      // set under a fill-in line reach down from it too: a row's dividers meet both its rules.
      if (scanned ? !(a.strokesUnder && below->strokesAbove) : !a.strokesUnder && !below->strokesAbove) continue;
      const int other = side == 0 ? below->x0 : below->x1 - 1;
      if (std::abs(other - end) > tol) continue;
      // Inside both rules, so that the stroke meets them.
      const int x = side == 0 ? std::max(end, other) : std::min(end, other) - stroke + 1;
      cv::rectangle(lines, cv::Rect(x, a.y0, stroke, below->y1 - a.y0), 255, cv::FILLED);
    }
  }
}

// Where a cell holds ink of its own (a scanned page keeps its captions): the empty part under a
// caption at its top, an empty rectangle when that leaves no room to write, else the whole hole.
cv::Rect EmptyPart(const cv::Mat& ink, const cv::Mat& lines, const cv::Rect& hole, const Scale& s) {
  // Clear of the outline, also where a skewed page moves its strokes into the bounding rectangle.
  const int insetX = std::max(s.px(0.7), 2 + hole.height / 50), insetY = std::max(s.px(0.7), 2 + hole.width / 50);
  const cv::Rect in(hole.x + insetX, hole.y + insetY, hole.width - 2 * insetX, hole.height - 2 * insetY);
  if (in.width <= 0 || in.height <= 0) return hole;
  cv::Mat own = ink(in).clone();
  // Specks, noise and the slivers of a skewed outline are no caption: only marks as tall as a
  // letter count.
  cv::Mat labels, stats, centroids;
  const int n = cv::connectedComponentsWithStats(own, labels, stats, centroids, 8, CV_32S);
  std::vector<uchar> keep(static_cast<size_t>(n), 0);
  for (int k = 1; k < n; ++k) keep[k] = stats.at<int>(k, cv::CC_STAT_HEIGHT) >= s.px(2.5);
  for (int y = 0; y < own.rows; ++y) {
    const int* l = labels.ptr<int>(y);
    uchar* row = own.ptr<uchar>(y);
    for (int x = 0; x < own.cols; ++x)
      if (!keep[l[x]]) row[x] = 0;
  }
  cv::Mat rows;
  cv::reduce(own, rows, 1, cv::REDUCE_MAX);
  if (cv::countNonZero(rows) == 0) return hole;
  // Rows of the top block of ink (a caption of one or more lines).
  int first = 0;
  while (!rows.at<uchar>(first, 0)) ++first;
  int last = first;
  for (int y = first, gap = 0; y < in.height; ++y) {
    if (rows.at<uchar>(y, 0)) {
      last = y;
      gap = 0;
    } else if (++gap > s.px(4)) {
      break;
    }
  }
  bool inkBelow = false;
  for (int y = last + s.px(4); y < in.height; ++y) inkBelow = inkBelow || rows.at<uchar>(y, 0);
  // A caption at the top starts in the upper third and ends well above the bottom (one at the left
  // straddles the middle).
  if (first < in.height / 3 && last < 0.65 * in.height && !inkBelow) {
    const int top = in.y + last + s.px(1.5);
    const int bottom = hole.y + hole.height;
    return bottom - top >= s.px(9) ? cv::Rect(hole.x, top, hole.width, bottom - top) : cv::Rect();
  }
  // Ink elsewhere (a value written in, a caption at the left) is left to the text of the page.
  return hole;
}

PSF_FORM_RECORD Record(INT kind, INT flags, const cv::Rect& r, INT combCells = 0, INT rowId = -1) {
  return PSF_FORM_RECORD{kind, flags, combCells, r.x, r.y, r.width, r.height, rowId};
}

// Reading order: rows from the top, then from the left. Rows are gathered first: a comparison with
// a tolerance would not be a strict order for std::sort.
void SortReadingOrder(std::vector<PSF_FORM_RECORD>& records) {
  auto middle = [](const PSF_FORM_RECORD& r) { return r.top + r.height / 2; };
  std::sort(records.begin(), records.end(),
            [&](const PSF_FORM_RECORD& a, const PSF_FORM_RECORD& b) { return middle(a) < middle(b); });
  auto rowStart = records.begin();
  for (auto it = records.begin(); it != records.end(); ++it) {
    if (std::abs(middle(*it) - middle(*rowStart)) > std::min(it->height, rowStart->height) / 2) {
      std::stable_sort(rowStart, it, [](const PSF_FORM_RECORD& a, const PSF_FORM_RECORD& b) { return a.left < b.left; });
      rowStart = it;
    }
  }
  std::stable_sort(rowStart, records.end(), [](const PSF_FORM_RECORD& a, const PSF_FORM_RECORD& b) { return a.left < b.left; });
}

class UnionFind {
 public:
  explicit UnionFind(size_t n) : parent_(n) { std::iota(parent_.begin(), parent_.end(), 0); }
  size_t Find(size_t i) { return parent_[i] == i ? i : parent_[i] = Find(parent_[i]); }
  void Join(size_t a, size_t b) { parent_[Find(a)] = Find(b); }

 private:
  std::vector<size_t> parent_;
};

// Cells that share an outline stroke with a neighbour.
bool Adjacent(const Cell& a, const Cell& b, const Scale& s) {
  // Letters of a word on a scan can run into a row of small closed shapes; cells of combs and
  // tables are taller than that.
  if (a.outer.height < s.px(8) || b.outer.height < s.px(8)) return false;
  const cv::Rect &p = a.hole, &q = b.hole;
  const int gap = s.px(4);
  const int hGap = std::max(q.x - (p.x + p.width), p.x - (q.x + q.width));
  const int vGap = std::max(q.y - (p.y + p.height), p.y - (q.y + q.height));
  const int vOverlap = Overlap(p.y, p.y + p.height, q.y, q.y + q.height);
  const int hOverlap = Overlap(p.x, p.x + p.width, q.x, q.x + q.width);
  if (hGap >= 0 && hGap <= gap && vOverlap > 0.6 * std::min(p.height, q.height)) return true;
  if (vGap >= 0 && vGap <= gap && hOverlap > 0.6 * std::min(p.width, q.width)) return true;
  return false;
}

// A drawn box has ink in its four outer corners; the loop of a letter (O, P, D) is rounded there.
// Only small boxes are asked: on a skewed page a wide box's corners leave its bounding rectangle.
bool SquareCorners(const cv::Mat& ink, const cv::Rect& outer) {
  const cv::Point corners[] = {outer.tl(), {outer.x + outer.width - 1, outer.y}, outer.br() - cv::Point(1, 1),
                               {outer.x, outer.y + outer.height - 1}};
  for (const cv::Point& p : corners) {
    const cv::Rect window = cv::Rect(p.x - 2, p.y - 2, 5, 5) & cv::Rect(0, 0, ink.cols, ink.rows);
    if (window.area() == 0 || cv::countNonZero(ink(window)) == 0) return false;
  }
  return true;
}

bool CheckBoxSized(const Cell& c, const Scale& s) {
  const double w = c.outer.width, h = c.outer.height;
  // Some forms draw their check boxes a little taller (or wider) than square.
  return w >= s.px(5) && w <= s.px(26) && h >= s.px(5) && h <= s.px(26) && w / h > 0.6 && w / h < 1.67;
}

// How much lighter than a side's darkest pixel a pixel of its outline may be.
constexpr int kOutlineContrast = 48;

// A filled form's bevelled check box (its widgets' inset look) has a ring of grey inside its dark
// outline, which the ink mask takes for a thick side, as it does the stems of bold letters closing
// a square. Such a side, lighter for a while from the inside before it turns dark, is as thick as
// its dark run; a letter's stem is dark throughout, up to the softened pixel at each edge.
void NarrowBevelledBorders(std::vector<Cell>& cells, const cv::Mat& grey, const Scale& s) {
  const int ring = std::max(2, s.px(0.5));
  for (Cell& c : cells) {
    if (!CheckBoxSized(c, s)) continue;
    const cv::Rect &in = c.hole, &out = c.outer;
    const cv::Point mid(in.x + in.width / 2, in.y + in.height / 2);
    const struct {
      cv::Point from;
      int dx, dy, length;
    } sides[] = {{{mid.x, in.y - 1}, 0, -1, in.y - out.y},
                 {{mid.x, in.y + in.height}, 0, 1, out.y + out.height - in.y - in.height},
                 {{in.x - 1, mid.y}, -1, 0, in.x - out.x},
                 {{in.x + in.width, mid.y}, 1, 0, out.x + out.width - in.x - in.width}};
    int widest = 0;
    for (const auto& side : sides) {
      std::vector<int> levels;
      for (int k = 0; k < side.length; ++k) {
        const cv::Point p(side.from.x + k * side.dx, side.from.y + k * side.dy);
        if (p.x >= 0 && p.y >= 0 && p.x < grey.cols && p.y < grey.rows) levels.push_back(grey.at<uchar>(p));
      }
      if (levels.empty()) continue;
      const int darkest = *std::min_element(levels.begin(), levels.end());
      auto dark = [&](int v) { return v <= darkest + kOutlineContrast; };
      const auto outline = std::find_if(levels.begin(), levels.end(), dark);
      if (outline - levels.begin() < ring) {
        widest = c.border;
        break;
      }
      widest = std::max(widest, static_cast<int>(std::count_if(outline, levels.end(), dark)));
    }
    c.border = std::min(c.border, widest);
  }
}

// No ink within a quarter of its width left and right of `r` (from `off` pixels away): a box stands
// apart from its caption, the loop of a letter (O, D, 0) has its neighbours close on both sides.
bool StandsApart(const cv::Mat& ink, const cv::Rect& r, int off = 0) {
  const int margin = std::max(2, r.width / 4);
  const cv::Rect page(0, 0, ink.cols, ink.rows);
  for (const cv::Rect& side : {cv::Rect(r.x - off - margin, r.y, margin, r.height) & page,
                               cv::Rect(r.x + r.width + off, r.y, margin, r.height) & page})
    if (side.area() > 0 && cv::countNonZero(ink(side)) > 0.02 * side.area()) return false;
  return true;
}

int Thin(const Cell& c, const Scale& s) {
  return std::max(s.px(2), static_cast<int>(0.12 * std::min(c.outer.width, c.outer.height)));
}

// A check box framed thick (a widget's dark frame and grey bevel, which a scan merges into one
// outline) that stands apart from its caption. Boxes stacked close together merge their tops and
// bottoms too: only the sides tell the frame's width, and on a turned page their softened edges
// may step a pixel further out than where the frame was measured.
bool ThickFramedCheckBox(const Cell& c, const cv::Mat& ink, const Scale& s, bool scanned) {
  return scanned && c.upright <= s.px(3.5) && StandsApart(ink, c.outer, s.px(0.5));
}

// A cell that stands for an element of its own: a check box with square corners or a box wide
// enough to write in.
// `outlines`: the ink of outlines, light strokes of a scan included. `scanned`: a scan, which
// softens the inner bevel of a widget's frame into its outline.
// `stacked`: another box of its column shares its top or bottom stroke, which a scan merges into
// one thick stroke; its sides tell how it is drawn.
bool Credible(const Cell& c, const cv::Mat& ink, const cv::Mat& outlines, const Scale& s, bool scanned,
              bool stacked = false) {
  if (!CheckBoxSized(c, s)) return c.outer.width >= s.px(12);
  if (!SquareCorners(outlines, c.outer)) return false;
  // Between two letters of a bold heading their stems and serifs can close a square: thick sides.
  const bool thinSides = scanned && stacked && c.upright <= Thin(c, s);
  if (c.border > Thin(c, s) && !thinSides && !ThickFramedCheckBox(c, ink, s, scanned)) return false;
  if (c.outer.width >= s.px(7) && c.outer.height >= s.px(7)) return true;
  // A box smaller than a capital letter stands apart from its caption.
  return StandsApart(ink, c.outer);
}

void ClassifySingle(const Cell& c, const cv::Mat& ink, const cv::Mat& outlines, const cv::Mat& lines, const Scale& s,
                    bool scanned, bool stacked, std::vector<PSF_FORM_RECORD>& out) {
  if (!Credible(c, ink, outlines, s, scanned, stacked)) return;
  if (CheckBoxSized(c, s)) {
    // A box drawn smaller than 8 points is hard to click and its mark hard to see: the element is
    // the square around it.
    const int side = s.px(8);
    cv::Rect r = c.outer;
    // A thick frame measured across to its stacked neighbours: as wide all round as at its sides.
    if (c.border > Thin(c, s)) r = cv::Rect(c.hole.x - c.upright, c.hole.y - c.upright, c.hole.width + 2 * c.upright,
                                            c.hole.height + 2 * c.upright);
    if (r.width < side) r.x -= (side - r.width) / 2, r.width = side;
    if (r.height < side) r.y -= (side - r.height) / 2, r.height = side;
    r &= cv::Rect(0, 0, ink.cols, ink.rows);
    out.push_back(Record(PSF_FORM_CHECK_BOX, 0, r));
  } else if (const int comb = CombCells(ink, c, s); comb > 0) {
    out.push_back(Record(PSF_FORM_TEXT_FIELD, PSF_FORM_COMB, c.outer, comb));
  } else if (const cv::Rect part = EmptyPart(ink, lines, c.hole, s); !part.empty()) {
    out.push_back(Record(PSF_FORM_TEXT_FIELD, 0, part == c.hole ? c.outer : part));
  }
}

// The mean of the darkest grey across a horizontal stroke between rows y0 and y1 (exclusive), over
// the middle of the columns x0 to x1.
double StrokeDarkness(const cv::Mat& grey, int x0, int x1, int y0, int y1) {
  const int margin = (x1 - x0) / 10;
  double sum = 0;
  int n = 0;
  for (int x = x0 + margin; x < x1 - margin; ++x) {
    int darkest = 255;
    for (int y = std::max(0, y0); y < std::min(grey.rows, y1); ++y) darkest = std::min<int>(darkest, grey.at<uchar>(y, x));
    sum += darkest;
    ++n;
  }
  return n ? sum / n : 255;
}

// A box ruled inside with light lines to write on (a space for a longer answer) holds a column of
// equal cells whose shared strokes are far lighter than its frame: it is one field, not a table.
bool RuledForWriting(const std::vector<Cell>& cells, const std::vector<std::vector<size_t>>& rows,
                     const cv::Mat& grey, const Scale& s) {
  if (rows.size() < 3) return false;
  const cv::Rect& first = cells[rows.front().front()].hole;
  for (const std::vector<size_t>& row : rows) {
    if (row.size() != 1) return false;
    const cv::Rect& h = cells[row[0]].hole;
    if (std::abs(h.x - first.x) > s.px(2) || std::abs(h.width - first.width) > s.px(2)) return false;
  }
  const Cell& top = cells[rows.front().front()];
  const double frame = StrokeDarkness(grey, first.x, first.x + first.width, top.outer.y, top.hole.y);
  double inner = 0;
  for (size_t k = 0; k + 1 < rows.size(); ++k) {
    const cv::Rect &a = cells[rows[k][0]].hole, &b = cells[rows[k + 1][0]].hole;
    inner += StrokeDarkness(grey, first.x, first.x + first.width, a.y + a.height, b.y);
  }
  return inner / (rows.size() - 1) > frame + 60;
}

// Whether a light tick runs down the middle rows of [y0, y1) at column x: those rows' mean grey
// there is darker than a third of a cell either side.
bool FaintTick(const cv::Mat& grey, double x, int y0, int y1, double unit) {
  auto mean = [&](int column) {
    column = std::clamp(column, 0, grey.cols - 1);
    double sum = 0;
    for (int y = y0; y < y1; ++y) sum += grey.at<uchar>(y, column);
    return sum / std::max(1, y1 - y0);
  };
  const int at = static_cast<int>(std::lround(x));
  const double tick = std::min({mean(at - 2), mean(at - 1), mean(at), mean(at + 1), mean(at + 2)});
  const int aside = static_cast<int>(std::lround(unit / 3));
  return std::min(mean(at - aside), mean(at + aside)) - tick >= 3;
}

// The number of equal parts, at least five and each at most a little wider than tall, that a row
// spanning `edges` (its cells' edges from left to right) divides into with every edge on a division
// and a light tick on every other division: a comb some of whose light ticks a scan left too faint
// for its strokes, joining their cells. 0 when there is none.
int EvenDivision(const std::vector<double>& edges, int top, int height, const cv::Mat& grey) {
  const size_t cells = edges.size() - 1;
  const double total = edges.back() - edges.front();
  for (size_t n = cells; n <= 3 * cells; ++n) {
    const double unit = total / static_cast<double>(n);
    if (unit < 0.5 * height) break;
    bool fits = true;
    for (size_t k = 1; k < edges.size() && fits; ++k) {
      const double at = (edges[k] - edges.front()) / unit;
      fits = std::abs(at - std::round(at)) < 0.2;
    }
    if (!fits) continue;
    if (n < 5 || unit > 1.2 * height) return 0;
    for (size_t k = 0; k + 1 < edges.size(); ++k) {
      const int parts = static_cast<int>(std::lround((edges[k + 1] - edges[k]) / unit));
      for (int p = 1; p < parts; ++p)
        if (!FaintTick(grey, edges[k] + p * (edges[k + 1] - edges[k]) / parts, top + height / 4, top + 3 * height / 4,
                       unit))
          return 0;
    }
    return static_cast<int>(n);
  }
  return 0;
}

// One row of three or more equal cells no wider than about their height, as in a box for one
// character each: a comb, recorded over the whole row. `scanned`: cells may be joined where a
// scan lost a light tick between them.
bool CombRow(const std::vector<Cell>& cells, const std::vector<size_t>& row, const cv::Mat& grey, const Scale& s,
             bool scanned, std::vector<PSF_FORM_RECORD>& out) {
  if (row.size() < 3) return false;
  std::vector<size_t> order(row);
  std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return cells[a].hole.x < cells[b].hole.x; });
  std::vector<int> widths;
  int height = 0;
  cv::Rect all = cells[row[0]].outer;
  std::vector<double> edges{static_cast<double>(cells[order.front()].hole.x)};
  for (size_t k = 0; k < order.size(); ++k) {
    const cv::Rect& h = cells[order[k]].hole;
    widths.push_back(h.width);
    height = std::max(height, h.height);
    all |= cells[order[k]].outer;
    edges.push_back(k + 1 < order.size() ? (h.x + h.width + cells[order[k + 1]].hole.x) / 2.0 : h.x + h.width);
  }
  if (height > s.px(40)) return false;
  if (scanned) {
    if (const int n = EvenDivision(edges, cells[order.front()].hole.y, height, grey); n > 0) {
      out.push_back(Record(PSF_FORM_TEXT_FIELD, PSF_FORM_COMB, all, n));
      return true;
    }
  }
  // The end cells may differ somewhat (a prefix printed in the first one, a frame's thicker side).
  const int first = widths.front(), last = widths.back();
  std::vector<int> inner(widths.begin() + (widths.size() > 3), widths.end() - (widths.size() > 3));
  std::sort(inner.begin(), inner.end());
  const double median = inner[inner.size() / 2];
  const bool even = inner.front() > 0.8 * median && inner.back() < 1.2 * median &&
                    std::min(first, last) > 0.6 * median && std::max(first, last) < 1.4 * median;
  if (!even || median > 1.6 * height) return false;
  out.push_back(Record(PSF_FORM_TEXT_FIELD, PSF_FORM_COMB, all, static_cast<INT>(row.size())));
  return true;
}

// Runs of four or more cells side by side in a table row, equal and no wider than tall (a number
// entered one character a cell among the row's wider cells): [first, last) in `order` (the row from
// the left) for each run. A prefix printed in a cell before them ("A-") is set off by its width.
std::vector<std::pair<size_t, size_t>> CombRuns(const std::vector<Cell>& cells, const std::vector<size_t>& order,
                                                const Scale& s) {
  std::vector<int> narrow;
  for (size_t i : order)
    if (cells[i].hole.width <= cells[i].hole.height) narrow.push_back(cells[i].hole.width);
  std::vector<std::pair<size_t, size_t>> runs;
  if (narrow.size() < 4) return runs;
  std::nth_element(narrow.begin(), narrow.begin() + static_cast<std::ptrdiff_t>(narrow.size() / 2), narrow.end());
  const int width = narrow[narrow.size() / 2];
  auto even = [&](size_t k) {
    const cv::Rect& h = cells[order[k]].hole;
    return h.width <= h.height && std::abs(h.width - width) <= 0.15 * width;
  };
  for (size_t first = 0; first < order.size();) {
    size_t last = first;
    if (even(first))
      while (last + 1 < order.size() && even(last + 1) &&
             cells[order[last + 1]].hole.x - cells[order[last]].hole.br().x <= s.px(4))
        ++last;
    if (last + 1 - first >= 4) runs.emplace_back(first, last + 1);
    first = last + 1;
  }
  return runs;
}

// Cells sharing strokes form tables (a row of several cells) or combs (one row of equal, narrow
// cells); a cell alone in its row is a box of its own.
void ClassifyCells(const std::vector<Cell>& cells, const cv::Mat& grey, const cv::Mat& ink, const cv::Mat& outlines,
                   const cv::Mat& lines, const Scale& s, bool scanned, int& nextRow,
                   std::vector<PSF_FORM_RECORD>& out) {
  UnionFind groups(cells.size());
  for (size_t i = 0; i < cells.size(); ++i)
    for (size_t j = i + 1; j < cells.size(); ++j)
      if (!cells[i].dropped && !cells[j].dropped && Adjacent(cells[i], cells[j], s)) groups.Join(i, j);
  std::vector<std::vector<size_t>> members(cells.size());
  for (size_t i = 0; i < cells.size(); ++i)
    if (!cells[i].dropped) members[groups.Find(i)].push_back(i);

  for (std::vector<size_t>& group : members) {
    if (group.empty()) continue;
    // Rows of the group: cells whose middles lie within half a cell height of each other.
    std::sort(group.begin(), group.end(), [&](size_t a, size_t b) {
      return cells[a].hole.y + cells[a].hole.height / 2 < cells[b].hole.y + cells[b].hole.height / 2;
    });
    std::vector<std::vector<size_t>> rows;
    for (size_t i : group) {
      const cv::Rect& h = cells[i].hole;
      if (!rows.empty()) {
        const cv::Rect& first = cells[rows.back().front()].hole;
        if (std::abs((h.y + h.height / 2) - (first.y + first.height / 2)) < std::min(h.height, first.height) / 2) {
          rows.back().push_back(i);
          continue;
        }
      }
      rows.push_back({i});
    }
    if (rows.size() == 1 && CombRow(cells, rows[0], grey, s, scanned, out)) continue;
    if (RuledForWriting(cells, rows, grey, s)) {
      cv::Rect all = cells[group[0]].outer;
      for (size_t i : group) all |= cells[i].outer;
      out.push_back(Record(PSF_FORM_TEXT_FIELD, 0, all));
      continue;
    }
    for (const std::vector<size_t>& row : rows) {
      if (row.size() == 1) {
        // Over or under a box of about its width, joined to it.
        const Cell& c = cells[row[0]];
        const bool stacked = std::any_of(group.begin(), group.end(), [&](size_t j) {
          const Cell& d = cells[j];
          return &d != &c && std::abs(d.outer.width - c.outer.width) <= s.px(2) &&
                 Overlap(c.hole.x, c.hole.x + c.hole.width, d.hole.x, d.hole.x + d.hole.width) > c.hole.width / 2;
        });
        ClassifySingle(c, ink, outlines, lines, s, scanned, stacked, out);
        continue;
      }
      // A comb within a larger grid (an entry box of an office-use block).
      if (CombRow(cells, row, grey, s, scanned, out)) continue;
      const INT id = nextRow++;
      std::vector<size_t> order(row);
      std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return cells[a].hole.x < cells[b].hole.x; });
      const std::vector<std::pair<size_t, size_t>> runs = CombRuns(cells, order, s);
      auto run = runs.begin();
      for (size_t k = 0; k < order.size(); ++k) {
        if (run != runs.end() && k == run->first) {
          cv::Rect all = cells[order[k]].outer;
          for (size_t j = k; j < run->second; ++j) all |= cells[order[j]].outer;
          out.push_back(Record(PSF_FORM_TEXT_FIELD, PSF_FORM_COMB | PSF_FORM_TABLE_ROW, all,
                               static_cast<INT>(run->second - k), id));
          k = run->second - 1;
          ++run;
          continue;
        }
        const size_t i = order[k];
        const cv::Rect part = EmptyPart(ink, lines, cells[i].hole, s);
        if (part.empty()) continue;
        out.push_back(Record(PSF_FORM_TEXT_FIELD, PSF_FORM_TABLE_ROW, part == cells[i].hole ? cells[i].outer : part, 0, id));
      }
    }
  }
}

// On a scan, capitals standing on a rule merge with it, and the counters of their letters (D, O,
// A, R) close into boxes beside the table's cells; two rules drawn close together enclose a strip.
// Such a box is lower than a line of type, or no wider than a short word and lower than type with
// room around it: no one writes in it. Combs and fill-in lines are judged by their own rules.
void DropBoxesTooSmallToWriteIn(std::vector<PSF_FORM_RECORD>& records, const Scale& s) {
  const auto tooSmall = [&](const PSF_FORM_RECORD& r) {
    if (r.kind != PSF_FORM_TEXT_FIELD || (r.flags & (PSF_FORM_COMB | PSF_FORM_FILL_LINE))) return false;
    return r.height < s.px(kMinEntryPt) || (r.height < s.px(kRoomyEntryPt) && r.width < s.px(kShortWordPt));
  };
  records.erase(std::remove_if(records.begin(), records.end(), tooSmall), records.end());
}

// The mean grey of the pixels of `r` outside `ink`, or -1 where there are none.
double PaperMean(const cv::Mat& grey, const cv::Mat& ink, cv::Rect r) {
  r &= cv::Rect(0, 0, grey.cols, grey.rows);
  double sum = 0;
  int n = 0;
  for (int y = r.y; y < r.y + r.height; ++y)
    for (int x = r.x; x < r.x + r.width; ++x)
      if (!ink.at<uchar>(y, x)) sum += grey.at<uchar>(y, x), ++n;
  return n ? sum / n : -1;
}

// The boxes made of the slits a caption closes under a fill-in line it touches are no fields.
void DropSlitsUnderLines(std::vector<PSF_FORM_RECORD>& records, const std::vector<Cell>& cells,
                         const std::vector<FillLine>& lines, const Scale& s) {
  std::vector<cv::Rect> slits;
  for (const Cell& c : cells)
    for (const FillLine& line : lines)
      if ((c.outer & line.box).area() > 0 && ClosedByCaptionUnder(c, line.box, s)) slits.push_back(c.outer);
  const auto slit = [&](const PSF_FORM_RECORD& r) {
    if (r.kind != PSF_FORM_TEXT_FIELD || (r.flags & (PSF_FORM_COMB | PSF_FORM_FILL_LINE))) return false;
    const cv::Rect box(r.left, r.top, r.width, r.height);
    return std::any_of(slits.begin(), slits.end(), [&](const cv::Rect& o) { return Contains(o, box); });
  };
  records.erase(std::remove_if(records.begin(), records.end(), slit), records.end());
}

// A frame around fill-in lines sets off a section of the form: the lines are its fields, and the
// frame no field of its own. On a scan it holds their captions, and coming before them in reading
// order it would take those as its own text. Only lines with room to write on count: the tops of
// a caption's capitals run into a stroke too.
void DropFramesAroundLines(std::vector<PSF_FORM_RECORD>& records, const std::vector<FillLine>& lines,
                           const Scale& s) {
  const auto frame = [&](const PSF_FORM_RECORD& r) {
    if (r.kind != PSF_FORM_TEXT_FIELD || (r.flags & (PSF_FORM_COMB | PSF_FORM_FILL_LINE))) return false;
    const cv::Rect box(r.left, r.top, r.width, r.height);
    return std::any_of(lines.begin(), lines.end(), [&](const FillLine& l) {
      return l.freeAbove >= s.px(kMinEntryPt) && Contains(box, l.box);
    });
  };
  records.erase(std::remove_if(records.begin(), records.end(), frame), records.end());
}

// An inset check box (a form widget's sunken look) is drawn dark along its top and left sides and
// light grey along its bottom and right ones. A scan keeps only the dark corner in its ink and
// leaves the light sides a few grey levels below paper, too short for the faint-stroke masks. Such
// a box is an ink corner of check box size with nothing else in its square, whose bottom and right
// sides are rows (columns) darker than both the square's inside and the paper past them.
// `labels`: the label image the passes share.
std::vector<cv::Rect> InsetCheckBoxes(const cv::Mat& ink, const cv::Mat& grey, const Scale& s, cv::Mat& labels) {
  cv::Mat stats, centroids;
  const int n = cv::connectedComponentsWithStats(ink, labels, stats, centroids, 8, CV_32S);
  const int arm = s.px(2.5), side = s.px(1.5), gap = s.px(1);
  constexpr double kSideContrast = 6;  // grey levels; paper's noise averages out along a side
  std::vector<cv::Rect> boxes;
  for (int k = 1; k < n; ++k) {
    const cv::Rect b(stats.at<int>(k, cv::CC_STAT_LEFT), stats.at<int>(k, cv::CC_STAT_TOP),
                     stats.at<int>(k, cv::CC_STAT_WIDTH), stats.at<int>(k, cv::CC_STAT_HEIGHT));
    if (b.width < s.px(8) || b.width > s.px(24) || b.height < s.px(8) || b.height > s.px(24)) continue;
    if (b.width > 1.5 * b.height || b.height > 1.5 * b.width) continue;
    if (b.x < side || b.y < side || b.br().x + 2 * arm >= ink.cols || b.br().y + 2 * arm >= ink.rows) continue;
    if (stats.at<int>(k, cv::CC_STAT_AREA) > (b.width + b.height) * arm) continue;
    // The corner: ink across the whole top and down the whole left side, none of it elsewhere.
    int top = 0, left = 0;
    for (int x = b.x; x < b.br().x; ++x)
      for (int y = b.y; y < b.y + arm; ++y)
        if (labels.at<int>(y, x) == k) {
          ++top;
          break;
        }
    for (int y = b.y; y < b.br().y; ++y)
      for (int x = b.x; x < b.x + arm; ++x)
        if (labels.at<int>(y, x) == k) {
          ++left;
          break;
        }
    // The light sides' darker pixels may be ink too.
    const cv::Rect inside(b.x + arm, b.y + arm, b.width - arm - side, b.height - arm - side);
    if (inside.width <= 0 || inside.height <= 0) continue;
    const int rest = cv::countNonZero(ink(inside));
    if (top < 0.9 * b.width || left < 0.9 * b.height || rest > 0.02 * inside.area()) continue;
    // The light sides: the darkest row (column) near the corner's far edges, darker along most of
    // its length than the square's inside and the paper past it (the fringe of a letter's stroke
    // darkens only a few of its pixels).
    const int margin = b.width / 6;
    auto sideAt = [&](int v, bool rows) {
      return rows ? cv::Rect(b.x + arm + margin, v, b.width - arm - 2 * margin, 1)
                  : cv::Rect(v, b.y + arm + margin, 1, b.height - arm - 2 * margin);
    };
    auto darkest = [&](int from, int to, bool rows, double* level) {
      int at = from;
      *level = 256;
      for (int v = from; v <= to; ++v)
        if (const double m = cv::mean(grey(sideAt(v, rows)))[0]; m < *level) *level = m, at = v;
      return at;
    };
    double bottomLevel = 256, rightLevel = 256;
    const int bottom = darkest(b.br().y - side, b.br().y + side, true, &bottomLevel);
    const int right = darkest(b.br().x - side, b.br().x + side, false, &rightLevel);
    const cv::Rect hollow(b.x + arm + gap, b.y + arm + gap, right - b.x - arm - 2 * gap, bottom - b.y - arm - 2 * gap);
    if (hollow.width <= 0 || hollow.height <= 0) continue;
    const double in = PaperMean(grey, ink, hollow);
    const double below = PaperMean(grey, ink, cv::Rect(b.x + arm, bottom + 2 * gap, b.width - arm, gap));
    const double beside = PaperMean(grey, ink, cv::Rect(right + 2 * gap, b.y + arm, gap, b.height - arm));
    if (in < 0 || below < 0 || beside < 0) continue;
    if (std::min(in, below) - bottomLevel < kSideContrast || std::min(in, beside) - rightLevel < kSideContrast) continue;
    auto even = [&](const cv::Rect& line) {
      const cv::Mat darker = grey(line) < in - kSideContrast / 2;
      return cv::countNonZero(darker) >= 0.6 * line.area();
    };
    if (!even(sideAt(bottom, true)) || !even(sideAt(right, false))) continue;
    boxes.emplace_back(b.x, b.y, right - b.x + 1 + gap / 2, bottom - b.y + 1 + gap / 2);
  }
  return boxes;
}

}  // namespace

// The share of the page's width and height a frame around the page takes, at least.
constexpr double kPageFrameShare = 0.8;

std::vector<PSF_FORM_RECORD> DetectFormElements(const cv::Mat& page, int dpi, bool radioButtons) {
  const Scale s(dpi > 0 ? dpi : 300);
  bool noisy = false;
  cv::Mat grey;
  cv::Mat ink = Binarise(page, &noisy, &grey);
  // A tinted box's outline then holds paper, as an untinted one does.
  if (!noisy) ink &= ~LightFills(grey, s);
  cv::Mat labels(ink.size(), CV_32S);
  RemoveSpecks(ink, s, labels, !noisy);

  // Straight strokes in both directions make up the outlines of boxes; text curves drop out.
  const int k = s.px(3);
  cv::Mat across = Open(ink, cv::Size(k, 1)), down = Open(ink, cv::Size(1, k));
  cv::Mat faintAcross;
  // What outlines are drawn with: the ink, and on a scan the strokes too light for it.
  cv::Mat outlineInk;
  if (noisy) {
    faintAcross = FaintLines(grey, s, false);
    const cv::Mat faintDown = FaintLines(grey, s, true);
    // Scans: faint strokes come from the grey levels, and the gaps noise leaves in them are bridged
    // along each stroke (and a pixel sideways, where a skewed stroke steps), so that text near a frame
    // does not join it.
    const int gap = s.px(1.2);
    cv::morphologyEx(across | faintAcross, across, cv::MORPH_CLOSE,
                     cv::getStructuringElement(cv::MORPH_RECT, cv::Size(gap, 3)));
    cv::morphologyEx(down | faintDown, down, cv::MORPH_CLOSE,
                     cv::getStructuringElement(cv::MORPH_RECT, cv::Size(3, gap)));
    const cv::Mat lightAcross = BridgeFaintEnds(faintAcross, ink, down, across, false, s, labels);
    const cv::Mat lightDown = BridgeFaintEnds(faintDown, ink, across, down, true, s, labels);
    outlineInk = ink | lightAcross | lightDown;
  } else {
    down |= DashedRules(ink, s);
    outlineInk = ink;
  }
  cv::Mat lines = across | down;
  cv::morphologyEx(lines, lines, cv::MORPH_CLOSE, cv::getStructuringElement(cv::MORPH_RECT, cv::Size(3, 3)));
  // Grid rules meet long vertical strokes; noise and text do not make those.
  CloseRuledCells(lines, HorizontalRules(across, Open(ink, cv::Size(1, s.px(6))), s, labels), s, noisy);
  std::vector<Cell> cells = FindCells(lines, ink, s, noisy);
  // A scan softens the bevel into its outline.
  if (!noisy) NarrowBevelledBorders(cells, grey, s);

  // A frame around other elements, or around most of the page, is layout, not a field. On a clean
  // page, a large box that leaves a good part of the page's height (or width) out of it is a space
  // to write in; on a scan, where the faint contents of a panel or a page frame drawn well inside
  // the margins are easily lost, every box over most of the page stays layout.
  const double pageArea = static_cast<double>(grey.cols) * grey.rows;
  for (Cell& c : cells) {
    const bool pageFrame =
        noisy || (c.hole.width > kPageFrameShare * grey.cols && c.hole.height > kPageFrameShare * grey.rows);
    if (c.hole.area() > 0.4 * pageArea && pageFrame) c.dropped = true;
    for (const Cell& d : cells)
      if (&d != &c && Contains(c.hole, d.outer) && Credible(d, ink, outlineInk, s, noisy)) c.dropped = true;
  }

  // A push button's face: tinted all over, inside an outline thicker than a box's (its side's run
  // takes in the pixel either side of the stroke: a 1 point stroke measures 1.5 points).
  for (Cell& c : cells)
    if (!noisy && c.border > s.px(1.5) && TintedFace(grey, c.hole)) c.dropped = true;

  std::vector<cv::Rect> circles = FindCircles(ink, s);
  std::vector<PSF_FORM_RECORD> records;
  int nextRow = 0;
  ClassifyCells(cells, grey, ink, outlineInk, lines, s, noisy, nextRow, records);
  if (noisy) DropBoxesTooSmallToWriteIn(records, s);
  if (noisy) {
    for (const cv::Rect& r : InsetCheckBoxes(ink, grey, s, labels)) {
      const bool taken = std::any_of(records.begin(), records.end(), [&](const PSF_FORM_RECORD& e) {
        return (cv::Rect(e.left, e.top, e.width, e.height) & r).area() > 0;
      });
      if (!taken) records.push_back(Record(PSF_FORM_CHECK_BOX, 0, r));
    }
  }
  for (const cv::Rect& r : circles)
    records.push_back(Record(radioButtons ? PSF_FORM_RADIO_BUTTON : PSF_FORM_CHECK_BOX, 0, r));
  if (!noisy) {
    // A tint inside an outline is the box's own; one under a found element belongs to it.
    for (const cv::Rect& r : TintedFields(grey, s)) {
      const bool taken =
          std::any_of(cells.begin(), cells.end(), [&](const Cell& c) { return (c.outer & r).area() > 0; }) ||
          std::any_of(records.begin(), records.end(), [&](const PSF_FORM_RECORD& e) {
            return (cv::Rect(e.left, e.top, e.width, e.height) & r).area() > 0;
          });
      if (!taken) records.push_back(Record(PSF_FORM_TEXT_FIELD, 0, r));
    }
  }
  const std::vector<FillLine> fillLines = FindFillLines(ink, faintAcross, grey, cells, circles, s, noisy, labels);
  if (noisy) DropSlitsUnderLines(records, cells, fillLines, s);
  if (noisy) DropFramesAroundLines(records, fillLines, s);
  for (const FillLine& line : fillLines) {
    // A rule across the foot of the page sets off its footer; nothing is written on it. One inside
    // a frame round the form's content (its footer outside) is a line of the form, as an address or
    // signature line at the foot of a framed page is.
    const bool framed = std::any_of(cells.begin(), cells.end(), [&](const Cell& c) {
      return c.hole.y + c.hole.height > line.box.y + line.box.height + s.px(4) && Contains(c.hole, line.box);
    });
    if (line.bottom > grey.rows - s.px(72) && line.box.width > grey.cols / 2 && !framed) continue;
    const cv::Rect field(line.box.x, line.bottom - line.freeAbove, line.box.width, line.freeAbove);
    records.push_back(Record(PSF_FORM_TEXT_FIELD, PSF_FORM_FILL_LINE, field));
  }
  SortReadingOrder(records);
  return records;
}

namespace {

class FormDetectionResult final : public ComObject<IFormDetectionResult> {
 public:
  explicit FormDetectionResult(std::vector<PSF_FORM_RECORD> records) : records_(std::move(records)) {}

  HRESULT STDMETHODCALLTYPE GetItem(INT index, PSF_FORM_RECORD* record) override {
    if (!record) return E_POINTER;
    if (index < 0 || static_cast<size_t>(index) >= records_.size()) return E_INVALIDARG;
    *record = records_[static_cast<size_t>(index)];
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE GetCount(INT* count) override {
    if (!count) return E_POINTER;
    *count = static_cast<INT>(records_.size());
    return S_OK;
  }

 private:
  std::vector<PSF_FORM_RECORD> records_;
};

class FormDetector final : public ComObject<IFormDetector> {
 public:
  HRESULT STDMETHODCALLTYPE Detect(IPixelSiftImage* image, BYTE flags, IFormDetectionResult** result) override {
    if (!result) return E_POINTER;
    *result = nullptr;
    if (!image) return E_POINTER;
    Image* own = Image::Find(image);
    if (!own) return E_INVALIDARG;
    return Guard([&] {
      std::vector<PSF_FORM_RECORD> records =
          DetectFormElements(own->grey(), own->dpi(), (flags & PSF_DETECT_RADIO_BUTTONS) != 0);
      ComPtr<FormDetectionResult> r = MakeCom<FormDetectionResult>(std::move(records));
      if (!r) return E_OUTOFMEMORY;
      *result = r.detach();
      return S_OK;
    });
  }
};

}  // namespace

ComPtr<IFormDetector> NewFormDetector() { return MakeCom<FormDetector>(); }

}  // namespace vl::psf
