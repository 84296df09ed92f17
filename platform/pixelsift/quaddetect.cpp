// The geometry engine: the outline of a scanned or photographed sheet on its background, and the
// perspective rectification of such an outline into an upright picture.
#include "pixelsift/pixelsift_internal.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <array>
#include <cmath>

namespace vl::psf {
namespace {

using Quad = std::array<cv::Point2f, 4>;

// A sheet must cover this share of the image, and fill its outline this densely: text blocks and
// pictures on a plain page are neither large nor solid enough to pass for one.
constexpr double kMinAreaShare = 0.10;
constexpr double kMinFill = 0.80;
constexpr double kMinSolidity = 0.90;
// Grey levels between the sheet and its background below which there is nothing to tell apart.
constexpr double kMinContrast = 20.0;

// The background's grey: the median of the outermost ring of pixels.
double BorderMedian(const cv::Mat& grey) {
  std::vector<uchar> ring;
  const int w = grey.cols, h = grey.rows;
  ring.reserve(static_cast<size_t>(2 * (w + h)));
  for (int x = 0; x < w; ++x) {
    ring.push_back(grey.at<uchar>(0, x));
    ring.push_back(grey.at<uchar>(h - 1, x));
  }
  for (int y = 1; y + 1 < h; ++y) {
    ring.push_back(grey.at<uchar>(y, 0));
    ring.push_back(grey.at<uchar>(y, w - 1));
  }
  auto mid = ring.begin() + static_cast<std::ptrdiff_t>(ring.size() / 2);
  std::nth_element(ring.begin(), mid, ring.end());
  return *mid;
}

// Top left, top right, bottom right, bottom left in y-down pixels.
Quad OrderCorners(const std::vector<cv::Point2f>& p) {
  Quad q;
  auto bySum = [](const cv::Point2f& a, const cv::Point2f& b) { return a.x + a.y < b.x + b.y; };
  auto byDiff = [](const cv::Point2f& a, const cv::Point2f& b) { return a.x - a.y < b.x - b.y; };
  q[0] = *std::min_element(p.begin(), p.end(), bySum);
  q[2] = *std::max_element(p.begin(), p.end(), bySum);
  q[1] = *std::max_element(p.begin(), p.end(), byDiff);
  q[3] = *std::min_element(p.begin(), p.end(), byDiff);
  return q;
}

// Four corners of the outline's convex hull: the polygon approximation when it gives four,
// the smallest enclosing rotated rectangle otherwise.
std::vector<cv::Point2f> HullCorners(const std::vector<cv::Point>& hull) {
  const double perimeter = cv::arcLength(hull, true);
  for (double share = 0.01; share <= 0.10; share += 0.01) {
    std::vector<cv::Point> approx;
    cv::approxPolyDP(hull, approx, share * perimeter, true);
    if (approx.size() == 4) return {approx.begin(), approx.end()};
    if (approx.size() < 4) break;
  }
  cv::Point2f box[4];
  cv::minAreaRect(hull).points(box);
  return {box, box + 4};
}

// Moves each corner onto the intersection of the lines fitted through the outline's points along
// its two sides, which gives the corners to a fraction of a pixel.
Quad RefineCorners(const Quad& q, const std::vector<cv::Point>& contour) {
  std::array<cv::Vec4f, 4> lines;
  for (int side = 0; side < 4; ++side) {
    const cv::Point2f a = q[side], b = q[(side + 1) % 4];
    const cv::Point2f d = b - a;
    const float length = std::hypot(d.x, d.y);
    if (length < 8.0f) return q;
    std::vector<cv::Point2f> near;
    for (const cv::Point& c : contour) {
      const cv::Point2f p(static_cast<float>(c.x), static_cast<float>(c.y));
      const float t = ((p - a).dot(d)) / (length * length);
      const float dist = std::abs(d.x * (p.y - a.y) - d.y * (p.x - a.x)) / length;
      // The middle of the side, away from rounded or torn corners.
      if (t > 0.1f && t < 0.9f && dist < 3.0f) near.push_back(p);
    }
    if (near.size() < 5) return q;
    cv::fitLine(near, lines[static_cast<size_t>(side)], cv::DIST_HUBER, 0, 0.01, 0.01);
  }
  Quad refined = q;
  for (int k = 0; k < 4; ++k) {
    const cv::Vec4f& l1 = lines[static_cast<size_t>((k + 3) % 4)];  // the side ending at corner k
    const cv::Vec4f& l2 = lines[static_cast<size_t>(k)];            // the side starting there
    const float det = l1[0] * l2[1] - l1[1] * l2[0];
    if (std::abs(det) < 1e-3f) return q;
    const float t = ((l2[2] - l1[2]) * l2[1] - (l2[3] - l1[3]) * l2[0]) / det;
    const cv::Point2f p(l1[2] + t * l1[0], l1[3] + t * l1[1]);
    if (std::hypot(p.x - q[k].x, p.y - q[k].y) > 6.0f) return q;  // a fit gone astray
    refined[static_cast<size_t>(k)] = p;
  }
  return refined;
}

}  // namespace

bool DetectSheetQuad(const cv::Mat& grey, PSF_POINTF corners[4]) {
  if (grey.cols < 16 || grey.rows < 16) return false;
  cv::Mat smooth;
  cv::GaussianBlur(grey, smooth, cv::Size(5, 5), 0);
  const double background = BorderMedian(smooth);

  // Otsu splits the page into two grey classes; the sheet is the class the border is not in.
  cv::Mat mask;
  const double level = cv::threshold(smooth, mask, 0, 255, cv::THRESH_BINARY | cv::THRESH_OTSU);
  if (background > level) cv::bitwise_not(mask, mask);
  const double sheetMean = cv::mean(smooth, mask)[0];
  cv::Mat backgroundMask;
  cv::bitwise_not(mask, backgroundMask);
  if (cv::countNonZero(mask) == 0 || cv::countNonZero(backgroundMask) == 0) return false;
  if (std::abs(sheetMean - cv::mean(smooth, backgroundMask)[0]) < kMinContrast) return false;

  const cv::Mat kernel = cv::getStructuringElement(cv::MORPH_RECT, cv::Size(3, 3));
  cv::morphologyEx(mask, mask, cv::MORPH_OPEN, kernel);

  std::vector<std::vector<cv::Point>> contours;
  cv::findContours(mask, contours, cv::RETR_EXTERNAL, cv::CHAIN_APPROX_NONE);
  const std::vector<cv::Point>* largest = nullptr;
  double largestArea = 0;
  for (const auto& c : contours) {
    const double area = cv::contourArea(c);
    if (area > largestArea) largestArea = area, largest = &c;
  }
  const double imageArea = static_cast<double>(grey.cols) * grey.rows;
  if (!largest || largestArea < kMinAreaShare * imageArea) return false;

  std::vector<cv::Point> hull;
  cv::convexHull(*largest, hull);
  const double hullArea = cv::contourArea(hull);
  if (hullArea <= 0 || largestArea / hullArea < kMinSolidity) return false;

  Quad q = RefineCorners(OrderCorners(HullCorners(hull)), *largest);

  // The sheet's own pixels must fill the outline found for it.
  std::vector<cv::Point> polygon;
  for (const cv::Point2f& p : q) polygon.emplace_back(cvRound(p.x), cvRound(p.y));
  cv::Mat inside = cv::Mat::zeros(mask.size(), CV_8U);
  cv::fillConvexPoly(inside, polygon, cv::Scalar(255));
  const double insideCount = cv::countNonZero(inside);
  cv::Mat both;
  cv::bitwise_and(inside, mask, both);
  if (insideCount < kMinAreaShare * imageArea || cv::countNonZero(both) < kMinFill * insideCount) return false;

  for (int k = 0; k < 4; ++k) {
    const cv::Point2f& p = q[static_cast<size_t>(k)];
    corners[k] = {std::clamp(p.x, 0.0f, static_cast<float>(grey.cols - 1)),
                  std::clamp(p.y, 0.0f, static_cast<float>(grey.rows - 1))};
  }
  return true;
}

namespace {

bool FiniteQuad(const float* quad) {
  for (int i = 0; i < 8; ++i)
    if (!std::isfinite(quad[i])) return false;
  return true;
}

float Distance(const float* quad, int i, int j) {
  return std::hypot(quad[2 * j] - quad[2 * i], quad[2 * j + 1] - quad[2 * i + 1]);
}

// The largest upright picture that is warped in one piece.
constexpr float kMaxRectifiedSide = 30000.0f;

class GeometryEngine final : public ComObject<IGeometryEngine> {
 public:
  HRESULT STDMETHODCALLTYPE DetectQuad(IPixelSiftImage* image, PSF_POINTF corners[4]) override {
    if (!image || !corners) return E_POINTER;
    Image* own = Image::Find(image);
    if (!own) return E_INVALIDARG;
    return Guard([&] { return DetectSheetQuad(own->grey(), corners) ? S_OK : S_FALSE; });
  }

  // The upright picture is as wide as the longer of the top and bottom sides and as high as the
  // longer of the left and right ones.
  HRESULT STDMETHODCALLTYPE GetRectifiedSize(const float quad[8], INT, float size[4]) override {
    if (!quad || !size) return E_POINTER;
    if (!FiniteQuad(quad)) return E_INVALIDARG;
    const float width = std::max(Distance(quad, 0, 1), Distance(quad, 3, 2));
    const float height = std::max(Distance(quad, 0, 3), Distance(quad, 1, 2));
    if (width < 1.0f || height < 1.0f) return E_INVALIDARG;
    size[0] = 0;
    size[1] = 0;
    size[2] = width;
    size[3] = height;
    return S_OK;
  }

  // Whole pixels, at least one and at most kMaxRectifiedSide on each side.
  HRESULT STDMETHODCALLTYPE AdjustRectifiedSize(const float size[4], float targetQuad[8]) override {
    if (!size || !targetQuad) return E_POINTER;
    if (!std::isfinite(size[2]) || !std::isfinite(size[3])) return E_INVALIDARG;
    const float w = std::clamp(std::round(size[2]), 1.0f, kMaxRectifiedSide);
    const float h = std::clamp(std::round(size[3]), 1.0f, kMaxRectifiedSide);
    const float quad[8] = {0, 0, w, 0, w, h, 0, h};
    std::copy(quad, quad + 8, targetQuad);
    return S_OK;
  }

  // The target quad's bounding box gives the result's size; the result has the source's format.
  HRESULT STDMETHODCALLTYPE WarpPerspective(IPixelSiftImage* image, const float sourceQuad[8],
                                            const float targetQuad[8], INT, INT,
                                            IPixelSiftImage** result) override {
    if (!result) return E_POINTER;
    *result = nullptr;
    if (!image || !sourceQuad || !targetQuad) return E_POINTER;
    Image* own = Image::Find(image);
    if (!own) return E_INVALIDARG;
    if (!FiniteQuad(sourceQuad) || !FiniteQuad(targetQuad)) return E_INVALIDARG;
    return Guard([&]() -> HRESULT {
      cv::Point2f src[4], dst[4];
      float maxX = 0, maxY = 0;
      for (int k = 0; k < 4; ++k) {
        src[k] = {sourceQuad[2 * k], sourceQuad[2 * k + 1]};
        dst[k] = {targetQuad[2 * k], targetQuad[2 * k + 1]};
        maxX = std::max(maxX, dst[k].x);
        maxY = std::max(maxY, dst[k].y);
      }
      if (maxX < 1.0f || maxY < 1.0f || maxX > kMaxRectifiedSide || maxY > kMaxRectifiedSide) return E_INVALIDARG;
      const cv::Mat h = cv::getPerspectiveTransform(src, dst);
      const int width = static_cast<int>(std::ceil(maxX)), height = static_cast<int>(std::ceil(maxY));
      const int bpp = BytesPerPixel(own->format());
      const INT stride = static_cast<INT>((static_cast<int64_t>(width) * bpp + 3) / 4 * 4);
      std::vector<BYTE> storage(static_cast<size_t>(stride) * static_cast<size_t>(height));
      ComPtr<Image> out = MakeCom<Image>(nullptr, width, height, stride, own->format(), std::move(storage));
      if (!out) return E_OUTOFMEMORY;
      cv::Mat target = out->mat();
      cv::warpPerspective(own->mat(), target, h, target.size(), cv::INTER_LINEAR, cv::BORDER_REPLICATE);
      if (own->dpi() > 0) out->SetResolution(own->dpi());
      *result = out.detach();
      return S_OK;
    });
  }

  HRESULT STDMETHODCALLTYPE Reserved1() override { return E_NOTIMPL; }
};

}  // namespace

ComPtr<IGeometryEngine> NewGeometryEngine() { return MakeCom<GeometryEngine>(); }

}  // namespace vl::psf
