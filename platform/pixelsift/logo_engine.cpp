// The logo engine: a logo picture's key points (ORB corners and binary descriptors), a set of logos,
// and the search that finds each logo of a set in a page image by its matched key points, a
// similarity and then a homography fitted with RANSAC, and a check of the page's pixels under the
// fitted outline.
#include "pixelsift/pixelsift_internal.h"

#include "com/stream.h"

#include <opencv2/calib3d.hpp>
#include <opencv2/features2d.hpp>
#include <opencv2/flann.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace vl::psf {
namespace {

// The stored form of a logo's key points, little-endian: this header, `count` key points of six
// 32-bit fields (x, y, size, angle, response as floats, octave as an integer), then the
// descriptors, `descriptorBytes` per key point. Coordinates are pixels of the picture.
struct KeyPointHeader {
  char magic[4];  // "PSKP"
  uint32_t version;
  int32_t width, height;
  int32_t count;
  int32_t descriptorBytes;
};
constexpr char kKeyPointMagic[4] = {'P', 'S', 'K', 'P'};
constexpr uint32_t kKeyPointVersion = 1;
constexpr size_t kKeyPointRecord = 6 * 4;

// Small logos are looked at larger, so that ORB's 31-pixel patches have room on them.
constexpr int kLogoFeatureSide = 100;
// Larger logos are kept and looked at this size (their longer side, in pixels): the matching needs
// no more, and a picture as large as a whole page would cost memory and time on every search.
constexpr int kMaxLogoSide = 512;
constexpr int kLogoFeatures = 1000;
// Page key points are found tile by tile (see PageFeatures).
constexpr int kPageTile = 64;
constexpr int kPageTileFeatures = 60;
constexpr int kPageLevels = 5;  // 1.2^4: a little more than the factor 2 between page sizes
constexpr int kOrbLevels = 8;
constexpr float kOrbScale = 1.2f;
constexpr int kBorder = 32;  // margin around a page tile
// White margin around a logo while its key points are found: ORB keeps 31 pixels off the edges of
// every pyramid level, so the margin covers that at the coarsest level.
constexpr int kLogoBorder = 112;

constexpr float kRatio = 0.8f;
constexpr int kMinInliers = 12;
constexpr double kRansacPixels = 4.0;
constexpr double kMinCorrelation = 0.45;
constexpr int kMaxInstances = 8;  // of one logo in one page

struct Features {
  int width = 0, height = 0;
  std::vector<cv::KeyPoint> points;
  cv::Mat descriptors;  // CV_8U, one row per point
};

cv::Ptr<cv::ORB> MakeOrb(int features) {
  return cv::ORB::create(features, kOrbScale, kOrbLevels, 31, 0, 2, cv::ORB::HARRIS_SCORE, 31, 12);
}

Features ExtractLogo(const cv::Mat& grey) {
  Features f;
  f.width = grey.cols;
  f.height = grey.rows;
  const double side = std::max(grey.cols, grey.rows);
  const double scale = side > kMaxLogoSide ? kMaxLogoSide / side : std::max(1.0, kLogoFeatureSide / side);
  cv::Mat work;
  if (scale != 1.0)
    cv::resize(grey, work, cv::Size(), scale, scale, scale > 1.0 ? cv::INTER_CUBIC : cv::INTER_AREA);
  else
    work = grey;
  cv::Mat padded;
  cv::copyMakeBorder(work, padded, kLogoBorder, kLogoBorder, kLogoBorder, kLogoBorder, cv::BORDER_CONSTANT,
                     cv::Scalar(255));
  std::vector<cv::KeyPoint> points;
  cv::Mat descriptors;
  MakeOrb(kLogoFeatures)->detectAndCompute(padded, cv::noArray(), points, descriptors);
  for (size_t i = 0; i < points.size(); ++i) {
    cv::KeyPoint p = points[i];
    p.pt.x = static_cast<float>((p.pt.x - kLogoBorder) / scale);
    p.pt.y = static_cast<float>((p.pt.y - kLogoBorder) / scale);
    p.size = static_cast<float>(p.size / scale);
    f.points.push_back(p);
  }
  f.descriptors = descriptors;
  return f;
}

std::vector<BYTE> Serialize(const Features& f) {
  KeyPointHeader h{};
  std::memcpy(h.magic, kKeyPointMagic, 4);
  h.version = kKeyPointVersion;
  h.width = f.width;
  h.height = f.height;
  h.count = static_cast<int32_t>(f.points.size());
  h.descriptorBytes = f.descriptors.empty() ? 0 : f.descriptors.cols;
  std::vector<BYTE> out(sizeof h + f.points.size() * (kKeyPointRecord + static_cast<size_t>(h.descriptorBytes)));
  BYTE* at = out.data();
  std::memcpy(at, &h, sizeof h);
  at += sizeof h;
  for (const cv::KeyPoint& p : f.points) {
    const float floats[5] = {p.pt.x, p.pt.y, p.size, p.angle, p.response};
    const int32_t octave = p.octave;
    std::memcpy(at, floats, sizeof floats);
    std::memcpy(at + sizeof floats, &octave, 4);
    at += kKeyPointRecord;
  }
  for (int r = 0; r < f.descriptors.rows; ++r) {
    std::memcpy(at, f.descriptors.ptr(r), static_cast<size_t>(h.descriptorBytes));
    at += h.descriptorBytes;
  }
  return out;
}

// False for bytes that are not key points of this form, or that do not fit the picture's size.
bool Deserialize(const BYTE* bytes, size_t length, Features& f) {
  KeyPointHeader h{};
  if (!bytes || length < sizeof h) return false;
  std::memcpy(&h, bytes, sizeof h);
  if (std::memcmp(h.magic, kKeyPointMagic, 4) != 0 || h.version != kKeyPointVersion) return false;
  if (h.count < 0 || h.descriptorBytes < 0 || h.descriptorBytes > 256 || h.width <= 0 || h.height <= 0) return false;
  if (h.count > 0 && h.descriptorBytes == 0) return false;
  const size_t need = sizeof h + static_cast<size_t>(h.count) * (kKeyPointRecord + static_cast<size_t>(h.descriptorBytes));
  if (length != need) return false;
  f.width = h.width;
  f.height = h.height;
  const BYTE* at = bytes + sizeof h;
  f.points.resize(static_cast<size_t>(h.count));
  for (cv::KeyPoint& p : f.points) {
    float floats[5];
    int32_t octave = 0;
    std::memcpy(floats, at, sizeof floats);
    std::memcpy(&octave, at + sizeof floats, 4);
    for (float v : floats)
      if (!std::isfinite(v)) return false;
    p = cv::KeyPoint(floats[0], floats[1], floats[2], floats[3], floats[4], octave);
    at += kKeyPointRecord;
  }
  f.descriptors = cv::Mat(h.count, h.descriptorBytes, CV_8U);
  for (int r = 0; r < h.count; ++r) {
    std::memcpy(f.descriptors.ptr(r), at, static_cast<size_t>(h.descriptorBytes));
    at += h.descriptorBytes;
  }
  return true;
}

// The picture's pixels as grey on white: transparent parts of a picture with alpha count as white.
cv::Mat GreyOnWhite(const Image& image) {
  cv::Mat m = image.mat();
  if (m.channels() == 4 && image.format() == PSF_FORMAT_BGRA32) {
    cv::Mat grey;
    cv::cvtColor(m, grey, cv::COLOR_BGRA2GRAY);
    std::vector<cv::Mat> planes;
    cv::split(m, planes);
    cv::Mat alpha;
    planes[3].convertTo(alpha, CV_32F, 1.0 / 255);
    cv::Mat g;
    grey.convertTo(g, CV_32F);
    cv::Mat out = g.mul(alpha) + (1.0 - alpha) * 255.0;
    out.convertTo(grey, CV_8U);
    // A picture whose alpha is all zero has no transparency that means anything.
    if (cv::countNonZero(planes[3]) == 0) return image.grey().clone();
    return grey;
  }
  return image.grey().clone();
}

// Only our own images are read; others could be any layout.
Image* Own(IPixelSiftImage* image) { return image ? Image::Find(image) : nullptr; }

class ByteStream final : public ComObject<IStream> {
 public:
  explicit ByteStream(std::vector<BYTE> bytes) : bytes_(std::move(bytes)) {}

  HRESULT STDMETHODCALLTYPE Read(void* pv, ULONG cb, ULONG* read) override {
    if (!pv && cb) return E_POINTER;
    const size_t n = std::min<size_t>(cb, at_ < bytes_.size() ? bytes_.size() - at_ : 0);
    if (n) std::memcpy(pv, bytes_.data() + at_, n);
    at_ += n;
    if (read) *read = static_cast<ULONG>(n);
    return n == cb ? S_OK : S_FALSE;
  }
  HRESULT STDMETHODCALLTYPE Write(const void* pv, ULONG cb, ULONG* written) override {
    if (!pv && cb) return E_POINTER;
    return Guard([&] {
      if (at_ + cb > bytes_.size()) bytes_.resize(at_ + cb);
      if (cb) std::memcpy(bytes_.data() + at_, pv, cb);
      at_ += cb;
      if (written) *written = cb;
      return S_OK;
    });
  }
  HRESULT STDMETHODCALLTYPE Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* position) override {
    long long base = origin == STREAM_SEEK_SET ? 0
                     : origin == STREAM_SEEK_CUR ? static_cast<long long>(at_)
                     : origin == STREAM_SEEK_END ? static_cast<long long>(bytes_.size())
                                                 : -1;
    if (base < 0) return STG_E_INVALIDFUNCTION;
    const long long to = base + move.QuadPart;
    if (to < 0) return STG_E_INVALIDFUNCTION;
    at_ = static_cast<size_t>(to);
    if (position) position->QuadPart = at_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetSize(ULARGE_INTEGER size) override {
    return Guard([&] {
      bytes_.resize(static_cast<size_t>(size.QuadPart));
      return S_OK;
    });
  }
  HRESULT STDMETHODCALLTYPE CopyTo(IStream*, ULARGE_INTEGER, ULARGE_INTEGER*, ULARGE_INTEGER*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE Commit(DWORD) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE Revert() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Stat(STATSTG* stat, DWORD) override {
    if (!stat) return E_POINTER;
    std::memset(stat, 0, sizeof *stat);
    stat->type = STGTY_STREAM;
    stat->cbSize.QuadPart = bytes_.size();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Clone(IStream**) override { return E_NOTIMPL; }

 private:
  std::vector<BYTE> bytes_;
  size_t at_ = 0;
};

class LogoRegions final : public ComObject<ILogoRegions> {
 public:
  explicit LogoRegions(std::vector<PSF_LOGO_REGION> regions) : regions_(std::move(regions)) {}
  HRESULT STDMETHODCALLTYPE GetCount(INT* count) override {
    if (!count) return E_POINTER;
    *count = static_cast<INT>(regions_.size());
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetRegion(INT index, PSF_LOGO_REGION* region) override {
    if (!region) return E_POINTER;
    if (index < 0 || static_cast<size_t>(index) >= regions_.size()) return E_INVALIDARG;
    *region = regions_[static_cast<size_t>(index)];
    return S_OK;
  }

 private:
  std::vector<PSF_LOGO_REGION> regions_;
};

// The picture at most kMaxLogoSide pixels a side, its proportions kept.
cv::Size BoundedSize(int width, int height) {
  const int side = std::max(width, height);
  if (side <= kMaxLogoSide) return {width, height};
  const double f = kMaxLogoSide / static_cast<double>(side);
  return {std::max(1, static_cast<int>(std::lround(width * f))), std::max(1, static_cast<int>(std::lround(height * f)))};
}

cv::Mat Bounded(const cv::Mat& picture) {
  const cv::Size size = BoundedSize(picture.cols, picture.rows);
  if (size == picture.size()) return picture;
  cv::Mat smaller;
  cv::resize(picture, smaller, size, 0, 0, cv::INTER_AREA);
  return smaller;
}

struct Logo {
  Features features;
  cv::Mat grey;  // the picture, for the check under a fitted outline
};

class LogoSet final : public ComObject<ILogoSet> {
 public:
  HRESULT STDMETHODCALLTYPE AddLogo(IPixelSiftImage* image, const BYTE* keyPoints, UINT length) override {
    Image* own = Own(image);
    if (!own) return E_INVALIDARG;
    return Guard([&] {
      Logo logo;
      logo.grey = Bounded(GreyOnWhite(*own));
      if (logo.grey.empty()) return E_INVALIDARG;
      // Stored key points belong to this picture only when they were made for its size; otherwise
      // (none stored, another form, another picture) they are found again.
      if (!Deserialize(keyPoints, length, logo.features) || logo.features.width != logo.grey.cols ||
          logo.features.height != logo.grey.rows)
        logo.features = ExtractLogo(logo.grey);
      logos_.push_back(std::move(logo));
      return S_OK;
    });
  }

  const std::vector<Logo>& logos() const { return logos_; }

 private:
  void* QueryExtra(REFIID riid) override {
    return IsEqualIID(riid, IID_LogoSetSelf) ? this : nullptr;
  }

 public:
  static const IID IID_LogoSetSelf;

 private:
  std::vector<Logo> logos_;
};

// Only for recognising our own sets behind an ILogoSet pointer.
const IID LogoSet::IID_LogoSetSelf = {0x4f1c2a77, 0x8e0d, 0x4b52, {0x9b, 0x6e, 0x13, 0x2d, 0x7f, 0x40, 0xa8, 0x5c}};

LogoSet* FindSet(ILogoSet* set) {
  if (!set) return nullptr;
  void* own = nullptr;
  if (FAILED(set->QueryInterface(LogoSet::IID_LogoSetSelf, &own)) || !own) return nullptr;
  set->Release();  // the answer was the object itself, with a reference the caller holds already
  return static_cast<LogoSet*>(own);
}

double Cross(const cv::Point2f& o, const cv::Point2f& a, const cv::Point2f& b) {
  return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x);
}

// A fitted outline a printed or scanned logo can have: convex, of a plausible size, and without
// more than a gentle perspective.
bool PlausibleOutline(const std::vector<cv::Point2f>& q, const cv::Mat& homography, const Logo& logo) {
  bool positive = true, negative = true;
  for (int i = 0; i < 4; ++i) {
    const double c = Cross(q[static_cast<size_t>(i)], q[static_cast<size_t>((i + 1) % 4)],
                           q[static_cast<size_t>((i + 2) % 4)]);
    positive = positive && c > 0;
    negative = negative && c < 0;
  }
  if (!positive) return false;  // the picture's corners keep their turning direction (no mirror)
  const double area = std::fabs(cv::contourArea(q));
  const double logoArea = static_cast<double>(logo.grey.cols) * logo.grey.rows;
  const double scale = std::sqrt(area / logoArea);
  if (!(scale > 0.2 && scale < 5.0)) return false;
  const double* h = homography.ptr<double>();
  const double perspective = std::fabs(h[6]) * logo.grey.cols + std::fabs(h[7]) * logo.grey.rows;
  if (perspective > 0.25) return false;
  // The sides keep their proportions within what a slight skew allows.
  auto side = [&](int a, int b) { return cv::norm(q[static_cast<size_t>(a)] - q[static_cast<size_t>(b)]); };
  const double top = side(0, 1), bottom = side(3, 2), left = side(0, 3), right = side(1, 2);
  if (std::min(top, bottom) < 0.6 * std::max(top, bottom)) return false;
  if (std::min(left, right) < 0.6 * std::max(left, right)) return false;
  const double aspect = (top + bottom) / std::max(1e-6, left + right);
  const double logoAspect = logo.grey.cols / static_cast<double>(logo.grey.rows);
  return aspect > 0.6 * logoAspect && aspect < logoAspect / 0.6;
}

// The page under the outline, drawn back into the picture's frame, against the picture itself.
double Correlation(const cv::Mat& page, const cv::Mat& homography, const Logo& logo) {
  cv::Mat back;
  cv::warpPerspective(page, back, homography, logo.grey.size(), cv::INTER_LINEAR | cv::WARP_INVERSE_MAP,
                      cv::BORDER_CONSTANT, cv::Scalar(255));
  cv::Mat a, b;
  cv::GaussianBlur(back, a, cv::Size(5, 5), 1.2);
  cv::GaussianBlur(logo.grey, b, cv::Size(5, 5), 1.2);
  cv::Mat result;
  cv::matchTemplate(a, b, result, cv::TM_CCOEFF_NORMED);
  const double r = result.at<float>(0, 0);
  return std::isfinite(r) ? r : 0.0;
}

// Key points of the page in tiles, on the page and on its half and quarter size: tiles keep text
// from taking every place, and the smaller pages give the coarse levels that tiles are too small for.
void PageFeatures(const cv::Mat& page, std::vector<cv::KeyPoint>& points, cv::Mat& descriptors) {
  cv::Ptr<cv::ORB> orb =
      cv::ORB::create(kPageTileFeatures, kOrbScale, kPageLevels, 31, 0, 2, cv::ORB::HARRIS_SCORE, 31, 12);
  std::vector<cv::Mat> parts;
  for (double factor : {1.0, 0.5, 0.25}) {
    cv::Mat level;
    if (factor == 1.0)
      level = page;
    else
      cv::resize(page, level, cv::Size(), factor, factor, cv::INTER_AREA);
    std::vector<cv::KeyPoint> found;
    for (int y = 0; y < level.rows; y += kPageTile) {
      for (int x = 0; x < level.cols; x += kPageTile) {
        const cv::Rect core(x, y, std::min(kPageTile, level.cols - x), std::min(kPageTile, level.rows - y));
        const cv::Rect around = cv::Rect(x - kBorder, y - kBorder, core.width + 2 * kBorder, core.height + 2 * kBorder) &
                                cv::Rect(0, 0, level.cols, level.rows);
        std::vector<cv::KeyPoint> tile;
        orb->detect(level(around), tile);
        for (cv::KeyPoint p : tile) {
          p.pt.x += static_cast<float>(around.x);
          p.pt.y += static_cast<float>(around.y);
          if (core.contains(cv::Point(static_cast<int>(p.pt.x), static_cast<int>(p.pt.y)))) found.push_back(p);
        }
      }
    }
    cv::Mat d;
    orb->compute(level, found, d);
    if (d.empty()) continue;
    for (cv::KeyPoint p : found) {
      p.pt.x = static_cast<float>(p.pt.x / factor);
      p.pt.y = static_cast<float>(p.pt.y / factor);
      p.size = static_cast<float>(p.size / factor);
      points.push_back(p);
    }
    parts.push_back(d);
  }
  if (!parts.empty()) cv::vconcat(parts, descriptors);
}

std::vector<PSF_LOGO_REGION> SearchPage(const cv::Mat& page, const std::vector<Logo>& logos) {
  std::vector<PSF_LOGO_REGION> found;
  std::vector<cv::KeyPoint> pagePoints;
  cv::Mat pageDescriptors;
  PageFeatures(page, pagePoints, pageDescriptors);
  if (pageDescriptors.empty()) return found;
  // One hashed index of the page's descriptors serves every logo of the set.
  cv::FlannBasedMatcher matcher(cv::makePtr<cv::flann::LshIndexParams>(12, 20, 2),
                                cv::makePtr<cv::flann::SearchParams>(64));
  matcher.add(std::vector<cv::Mat>{pageDescriptors});
  matcher.train();
  for (size_t index = 0; index < logos.size(); ++index) {
    const Logo& logo = logos[index];
    const Features& f = logo.features;
    if (f.descriptors.rows < kMinInliers || f.descriptors.cols != pageDescriptors.cols) continue;
    std::vector<std::vector<cv::DMatch>> knn;
    matcher.knnMatch(f.descriptors, knn, 2);
    std::vector<cv::Point2f> from, to;
    for (const auto& m : knn) {
      if (m.size() < 2 || m[0].distance >= kRatio * m[1].distance) continue;
      from.push_back(f.points[static_cast<size_t>(m[0].queryIdx)].pt);
      to.push_back(pagePoints[static_cast<size_t>(m[0].trainIdx)].pt);
    }
    const int matched = static_cast<int>(from.size());
    // Each instance found takes its matches away, and the rest may show the logo again.
    for (int instance = 0; instance < kMaxInstances && static_cast<int>(from.size()) >= kMinInliers; ++instance) {
      // A print keeps a logo's shape: a similarity fitted with RANSAC picks the agreeing matches
      // robustly even when they are few, and the homography through those matches refines it.
      std::vector<unsigned char> mask;
      cv::Mat similarity = cv::estimateAffinePartial2D(from, to, mask, cv::RANSAC, kRansacPixels, 2000, 0.995);
      if (similarity.empty()) break;
      const int inliers = cv::countNonZero(mask);
      if (inliers < kMinInliers) break;
      cv::Mat h = cv::Mat::eye(3, 3, CV_64F);
      similarity.copyTo(h(cv::Rect(0, 0, 3, 2)));
      {
        std::vector<cv::Point2f> inFrom, inTo;
        for (size_t i = 0; i < from.size(); ++i)
          if (mask[i]) inFrom.push_back(from[i]), inTo.push_back(to[i]);
        std::vector<unsigned char> refineMask;
        cv::Mat refined = cv::findHomography(inFrom, inTo, cv::RANSAC, kRansacPixels, refineMask, 2000, 0.995);
        if (!refined.empty() && cv::countNonZero(refineMask) >= kMinInliers) {
          std::vector<cv::Point2f> corners = {{0.f, 0.f},
                                              {static_cast<float>(f.width), 0.f},
                                              {static_cast<float>(f.width), static_cast<float>(f.height)},
                                              {0.f, static_cast<float>(f.height)}};
          std::vector<cv::Point2f> outline;
          cv::perspectiveTransform(corners, outline, refined);
          if (PlausibleOutline(outline, refined, logo)) h = refined;
        }
      }
      const std::vector<cv::Point2f> corners = {{0.f, 0.f},
                                                {static_cast<float>(f.width), 0.f},
                                                {static_cast<float>(f.width), static_cast<float>(f.height)},
                                                {0.f, static_cast<float>(f.height)}};
      std::vector<cv::Point2f> outline;
      cv::perspectiveTransform(corners, outline, h);
      bool accepted = PlausibleOutline(outline, h, logo) && Correlation(page, h, logo) >= kMinCorrelation;
      // The rest of an instance's matches can fit it once more; one place gives one region.
      for (const PSF_LOGO_REGION& earlier : found) {
        if (!accepted || earlier.logo != static_cast<INT>(index)) continue;
        std::vector<cv::Point2f> before, both;
        for (const PSF_POINTF& c : earlier.corners) before.push_back({c.x, c.y});
        if (cv::intersectConvexConvex(before, outline, both, true) > 0.3 * std::fabs(cv::contourArea(outline)))
          accepted = false;
      }
      if (accepted) {
        PSF_LOGO_REGION region{};
        region.logo = static_cast<INT>(index);
        region.score = matched ? static_cast<float>(inliers) / static_cast<float>(matched) : 0.f;
        for (int i = 0; i < 4; ++i) region.corners[i] = {outline[static_cast<size_t>(i)].x, outline[static_cast<size_t>(i)].y};
        found.push_back(region);
      }
      // The inliers go either way: an accepted instance is done, a refused fit is not a logo.
      std::vector<cv::Point2f> restFrom, restTo;
      for (size_t i = 0; i < from.size(); ++i) {
        if (mask[i]) continue;
        if (accepted && cv::pointPolygonTest(outline, to[i], false) >= 0) continue;
        restFrom.push_back(from[i]);
        restTo.push_back(to[i]);
      }
      from.swap(restFrom);
      to.swap(restTo);
    }
  }
  return found;
}

// Rows without ink at the picture's edges: the bounds of what is darker than the paper (or opaque).
cv::Rect DrawnBounds(const cv::Mat& greyOnWhite) {
  cv::Mat ink = greyOnWhite < 245;
  std::vector<cv::Point> points;
  cv::findNonZero(ink, points);
  if (points.empty()) return {};
  return cv::boundingRect(points);
}

class LogoMatcher final : public ComObject<ILogoMatcher> {
 public:
  HRESULT STDMETHODCALLTYPE PreparePicture(IPixelSiftImage* image, IPixelSiftImage** prepared) override {
    if (!prepared) return E_POINTER;
    *prepared = nullptr;
    Image* own = Own(image);
    if (!own) return E_INVALIDARG;
    return Guard([&] {
      const cv::Rect drawn = DrawnBounds(GreyOnWhite(*own));
      // A blank picture has nothing to trim to: the caller keeps it as it is.
      if (drawn.area() == 0) return S_FALSE;
      const int bpp = BytesPerPixel(own->format());
      const cv::Size size = BoundedSize(drawn.width, drawn.height);
      const INT stride = size.width * bpp;
      std::vector<BYTE> storage(static_cast<size_t>(stride) * static_cast<size_t>(size.height));
      ComPtr<Image> out = MakeCom<Image>(nullptr, size.width, size.height, stride, own->format(), std::move(storage));
      if (!out) return E_OUTOFMEMORY;
      cv::Mat target = out->mat();
      if (size == drawn.size())
        own->mat()(drawn).copyTo(target);
      else
        cv::resize(own->mat()(drawn), target, size, 0, 0, cv::INTER_AREA);
      if (own->dpi()) out->SetResolution(own->dpi());
      *prepared = out.detach();
      return S_OK;
    });
  }

  HRESULT STDMETHODCALLTYPE ComputeKeyPoints(IPixelSiftImage* image, IStream** keyPoints) override {
    if (!keyPoints) return E_POINTER;
    *keyPoints = nullptr;
    Image* own = Own(image);
    if (!own) return E_INVALIDARG;
    return Guard([&] {
      const cv::Mat grey = GreyOnWhite(*own);
      ComPtr<ByteStream> stream = MakeCom<ByteStream>(Serialize(ExtractLogo(grey)));
      if (!stream) return E_OUTOFMEMORY;
      *keyPoints = stream.detach();
      return S_OK;
    });
  }

  HRESULT STDMETHODCALLTYPE CreateLogoSet(ILogoSet** set) override {
    if (!set) return E_POINTER;
    *set = nullptr;
    return Guard([&] {
      ComPtr<LogoSet> made = MakeCom<LogoSet>();
      if (!made) return E_OUTOFMEMORY;
      *set = made.detach();
      return S_OK;
    });
  }

  HRESULT STDMETHODCALLTYPE Search(IPixelSiftImage* page, INT, ILogoSet* set, INT, IUnknown** regions) override {
    if (!regions) return E_POINTER;
    *regions = nullptr;
    Image* own = Own(page);
    LogoSet* logos = FindSet(set);
    if (!own || !logos) return E_INVALIDARG;
    return Guard([&] {
      const cv::Mat grey = GreyOnWhite(*own);
      std::vector<PSF_LOGO_REGION> found = SearchPage(grey, logos->logos());
      const HRESULT hr = found.empty() ? S_FALSE : S_OK;
      ComPtr<LogoRegions> made = MakeCom<LogoRegions>(std::move(found));
      if (!made) return E_OUTOFMEMORY;
      *regions = static_cast<ILogoRegions*>(made.detach());
      return hr;
    });
  }
};

}  // namespace

ComPtr<ILogoMatcher> NewLogoMatcher() { return MakeCom<LogoMatcher>(); }

}  // namespace vl::psf
