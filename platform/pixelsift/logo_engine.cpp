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
#include <opencv2/video/tracking.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <unordered_map>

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
constexpr int kDescriptorBytes = 32;  // ORB's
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
constexpr int kNeighbours = 4;  // logo points looked at per page key point
constexpr int kLookUpChecks = 128;  // rows compared per look-up
constexpr int kMinInliers = 12;
// A small print has few key points: fewer agreeing matches do, when the pixels agree more strongly.
constexpr int kFewInliers = 8;
constexpr double kFewInliersCorrelation = 0.6;
constexpr double kRansacPixels = 4.0;
constexpr double kMinCorrelation = 0.45;
constexpr int kMaxInstances = 8;  // of one logo in one page
// The shortest print's longer side, in pixels: 0.4 inch at 120 dpi.
constexpr double kSmallestPrint = 48;
constexpr double kSmallestPrintSlack = 0.9;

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

// A picture's alpha as weights for blending it over white; empty where blending changes nothing:
// every pixel opaque (as a page's are, where it would cost several page-size float images) or an
// alpha of all zero (no transparency that means anything).
cv::Mat WeightsOverWhite(const cv::Mat& bgra) {
  cv::Mat alpha, weights;
  cv::extractChannel(bgra, alpha, 3);
  double least = 0, most = 0;
  cv::minMaxLoc(alpha, &least, &most);
  if (most == 0 || least >= 255) return weights;
  alpha.convertTo(weights, CV_32F, 1.0 / 255);
  return weights;
}

// The picture's pixels as grey on white: transparent parts of a picture with alpha count as white.
cv::Mat GreyOnWhite(const Image& image) {
  const cv::Mat m = image.mat();
  cv::Mat grey = image.grey();
  if (m.channels() == 1) return grey.clone();  // grey() shares a grey picture's pixels
  if (m.channels() != 4 || image.format() != PSF_FORMAT_BGRA32) return grey;
  const cv::Mat a = WeightsOverWhite(m);
  if (a.empty()) return grey;
  cv::Mat g;
  grey.convertTo(g, CV_32F);
  cv::Mat out = g.mul(a) + (1.0 - a) * 255.0;
  out.convertTo(grey, CV_8U);
  return grey;
}

// The picture's pixels in colour on white, as GreyOnWhite has them in grey.
cv::Mat ColourOnWhite(const Image& image) {
  cv::Mat m = image.mat(), out;
  switch (m.channels()) {
    case 1: cv::cvtColor(m, out, cv::COLOR_GRAY2BGR); return out;
    case 3: return m.clone();
    default: break;
  }
  cv::cvtColor(m, out, cv::COLOR_BGRA2BGR);
  if (image.format() != PSF_FORMAT_BGRA32) return out;
  const cv::Mat alpha = WeightsOverWhite(m);
  if (alpha.empty()) return out;
  cv::Mat alpha3, colour;
  cv::cvtColor(alpha, alpha3, cv::COLOR_GRAY2BGR);
  out.convertTo(colour, CV_32FC3);
  cv::Mat white(colour.size(), CV_32FC3, cv::Scalar::all(255.0));
  cv::Mat blended = colour.mul(alpha3) + white.mul(cv::Scalar::all(1.0) - alpha3);
  blended.convertTo(out, CV_8UC3);
  return out;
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

// The second cue, for logos with few corners (flat areas, rings, thin lettering) and small prints,
// where key points are too few: the ink of the page in connected pieces, each compared with the
// logos' ink by its least rectangle and moments, and a close one aligned and checked by its pixels.
constexpr int kInkContrast = 40;   // ink is this much darker than the paper
constexpr int kLightInkContrast = 20;  // and a light ink's print this much, above the scan's noise
constexpr int kInkChroma = 16;  // Lab's |a| + |b| off the paper's: a coloured ink, not JPEG's fringes on black
constexpr int kMinShapeSide = 40;  // pixels: smaller pieces are letters
constexpr int kMinShapePixels = 60;
constexpr double kShapeCorrelation = 0.7;
constexpr double kShapeFirstLook = 0.4;  // before the alignment
constexpr double kShapeInkAgreement = 0.6;
// Of ToneDisagreement: a print's ink this far from its picture's in tone is other ink (letters cut
// through by the edge of a white box are a light grey strip, no black bar).
constexpr double kShapeToneApart = 0.9;
constexpr int kShapeLogosPerPiece = 3;
constexpr double kShapeLookAlike = 0.4;  // pieces that look less like a logo inside their rectangle are not fitted
// A piece bolder than the text is no word of it, and few are: one as blurred as a small print's is
// fitted when it looks less alike.
constexpr double kHeavyLookAlike = 0.3;
// A print this few pixels across (lettering under an inch): its strokes are about as wide as the blur.
constexpr int kThinPrint = 24;
// Pixels: a piece this few across is a small print's line of letters, whose hairlines the blur may
// spread over the gaps between them.
constexpr float kSmallPrintStroke = 14;
// Of a piece's rectangle: how much more of it a print's ink may fill than the logo's, and a small
// print's.
constexpr double kMoreInk = 0.4, kMoreInkOfSmallPrint = 0.6;
constexpr double kShapeSkew = 15;  // degrees from upright or a quarter turn
constexpr int kTextStroke = 5;  // pixels: strokes of text, bold included, are thinner
constexpr int kBlurredTextStroke = 7;  // the same after a scan that blurs much
constexpr int kShapeFits = 96;  // pieces aligned to a logo per page, the closest first
// Least letter heights, in pixels, of the bands a wordmark's letters are gathered from; each band
// reaches kLetterBandSpan times higher (a lowercase word's letters with and without ascenders, and
// a letter that text runs into), and its letters are joined across gaps of kLetterGap of that
// height (where a word's capitals and ascenders stand apart, a letter or two between them).
constexpr int kLetterBands[] = {10, 14, 20, 28, 40, 56};
constexpr double kLetterBandSpan = 2.4;
constexpr double kLetterGap = 1.6;
constexpr double kRowAspect = 2.0;  // a logo this much longer than high may be a wordmark, read along its row
constexpr double kRowAlike = 0.6;  // RowProfile()s correlating this well are aligned
constexpr int kRowFits = 24;  // wordmarks aligned to rows per page, the closest first
// A row is aligned to every wordmark whose letters it reads like, a heading's words among them, not
// only to those whose outline its ink has: the print there must agree as closely as a print does.
constexpr double kRowCorrelation = 0.85;
// The wordmark's length along a row, of what the row's height gives: text running into its
// letters makes the row higher, never lower.
constexpr double kRowLengths[] = {0.6, 0.65, 0.7, 0.75, 0.8, 0.85, 0.9, 0.95, 1.0, 1.05, 1.1};
constexpr double kRound = 0.05;  // of the first moment invariant: a mass this little elongated is round
constexpr double kSamePlace = 0.5;  // of the smaller outline inside the other: two logos at one place
constexpr double kNested = 0.7;  // of the larger outline's area: a smaller one at its place lies inside it
// Of KeepTheBestAtEachPlace's agreement: two logos that a print agrees with this closely are alike
// past what a scan tells apart.
constexpr double kAsAlike = 0.02;
// A shape fit that agrees too little is tried this much larger and smaller and turned either way.
constexpr double kNearbyScales[2] = {0.93, 1.07};
constexpr double kNearbyTurn = 2.5;  // degrees

struct InkShape {
  bool valid = false;
  cv::RotatedRect rect;   // the ink's least rectangle
  double aspect = 0;      // its long side over its short side
  double fill = 0;        // ink pixels over the rectangle's area
  double hu[2] = {0, 0};  // the first two moment invariants, as logarithms
  std::vector<cv::Mat> looks;  // Signature()s: a page piece's one, a logo's in each turn its rectangle allows
  // A page piece that is a row of letters of one height band: the page's ink, read along the row.
  std::shared_ptr<const cv::Mat> letters;
  bool heavy = false;  // a piece of ink bolder than the page's text (HeavierThanTheText)
};

// The direction of the rectangle's long side, in degrees.
double LongSideAngle(const cv::RotatedRect& r) { return r.size.width >= r.size.height ? r.angle : r.angle + 90.0; }

// The grey under a rectangle drawn into a small grid of the rectangle's own frame, its x along the
// long side turned by `turn` degrees, ink positive, of zero mean and unit length: how the ink lies
// inside the shape (a word's letters and their heights, an emblem's parts), where the rectangle and
// the moments see only its outline and mass. A small wordmark's rectangle and moments are those of
// any word of the text around it; its letters are not.
constexpr int kLookLong = 32, kLookShort = 12;
cv::Mat Signature(const cv::Mat& grey, const cv::RotatedRect& rect, double turn) {
  const bool across = std::fmod(std::fabs(turn), 180.0) == 90.0;
  const double longSide = std::max(rect.size.width, rect.size.height),
               shortSide = std::min(rect.size.width, rect.size.height);
  const int w = std::max(2, static_cast<int>(std::lround(across ? shortSide : longSide)));
  const int h = std::max(2, static_cast<int>(std::lround(across ? longSide : shortSide)));
  const double a = (LongSideAngle(rect) + turn) * CV_PI / 180.0, c = std::cos(a), s = std::sin(a);
  const cv::Mat toPage = (cv::Mat_<double>(2, 3) << c, -s, rect.center.x - (c * w - s * h) / 2, s, c,
                          rect.center.y - (s * w + c * h) / 2);
  cv::Mat patch, grid;
  cv::warpAffine(grey, patch, toPage, cv::Size(w, h), cv::INTER_LINEAR | cv::WARP_INVERSE_MAP, cv::BORDER_CONSTANT,
                 cv::Scalar(255));
  cv::resize(patch, grid, cv::Size(kLookLong, kLookShort), 0, 0, cv::INTER_AREA);
  cv::Mat look;
  grid.convertTo(look, CV_32F, -1.0, 255.0);
  look -= cv::mean(look)[0];
  const double length = cv::norm(look);
  if (length > 0) look /= length;
  return look;
}

// How alike two signatures are, -1 to 1.
double LookAlike(const cv::Mat& a, const cv::Mat& b) { return a.dot(b); }

// A row of letters read along its length: the share of ink in each column of an upright strip of
// it, in `samples` steps. Where a wordmark's outer letters run into the text, the row's rectangle
// and moments are lost; the letters and gaps along the row are still the wordmark's own.
constexpr int kProfileSamples = 48;
std::vector<float> RowProfile(const cv::Mat& inkStrip, int samples) {
  cv::Mat columns, sampled;
  cv::reduce(inkStrip, columns, 0, cv::REDUCE_AVG, CV_32F);
  cv::resize(columns, sampled, cv::Size(samples, 1), 0, 0, cv::INTER_AREA);
  return std::vector<float>(sampled.begin<float>(), sampled.end<float>());
}

// The mask under a rotated rectangle, upright in the rectangle's own frame (x along `degrees`).
cv::Mat UprightStrip(const cv::Mat& mask, cv::Point2f centre, double degrees, int w, int h, uchar beyond = 0) {
  const double a = degrees * CV_PI / 180.0, c = std::cos(a), s = std::sin(a);
  const cv::Mat toPage = (cv::Mat_<double>(2, 3) << c, -s, centre.x - (c * w - s * h) / 2, s, c,
                          centre.y - (s * w + c * h) / 2);
  cv::Mat strip;
  cv::warpAffine(mask, strip, toPage, cv::Size(w, h), cv::INTER_LINEAR | cv::WARP_INVERSE_MAP, cv::BORDER_CONSTANT,
                 cv::Scalar(beyond));
  return strip;
}

// The Pearson correlation of two equally long runs of values.
double Pearson(const float* a, const float* b, int n) {
  double sa = 0, sb = 0, saa = 0, sbb = 0, sab = 0;
  for (int i = 0; i < n; ++i) sa += a[i], sb += b[i], saa += a[i] * a[i], sbb += b[i] * b[i], sab += a[i] * b[i];
  const double va = saa - sa * sa / n, vb = sbb - sb * sb / n;
  return va > 1e-9 && vb > 1e-9 ? (sab - sa * sb / n) / std::sqrt(va * vb) : 0.0;
}

InkShape InkShapeOf(const cv::Mat& mask, cv::Point offset) {
  InkShape shape;
  std::vector<cv::Point> points;
  cv::findNonZero(mask, points);
  if (points.size() < static_cast<size_t>(kMinShapePixels)) return shape;
  shape.rect = cv::minAreaRect(points);
  shape.rect.center += cv::Point2f(offset);
  const double longSide = std::max(shape.rect.size.width, shape.rect.size.height);
  const double shortSide = std::max(1.0f, std::min(shape.rect.size.width, shape.rect.size.height));
  shape.aspect = longSide / shortSide;
  shape.fill = static_cast<double>(points.size()) / std::max(1.0, longSide * shortSide);
  double hu[7];
  cv::HuMoments(cv::moments(mask, true), hu);
  // The second invariant is the square of how elongated the ink's mass is (relative to the first).
  // A round or symmetric shape's is near zero, and the logarithm of what printing leaves of it is
  // noise: elongations under kRound count as kRound.
  const double round = kRound * hu[0];
  shape.hu[0] = hu[0] > 0 ? std::log10(hu[0]) : -30.0;
  shape.hu[1] = hu[0] > 0 ? std::log10(std::max(hu[1], round * round)) : -30.0;
  shape.valid = true;
  return shape;
}

// The logo's ink as it prints at several sizes: a small print's strokes are blurred thicker and its
// gaps closed, so each size has its own shape. The rectangles are in the picture's pixels.
std::vector<InkShape> LogoInkShapes(const cv::Mat& grey) {
  std::vector<InkShape> shapes;
  const int side = std::max(grey.cols, grey.rows);
  // A logo in a light ink (yellow, a pale grey) is ink where it is darker than halfway to white.
  double darkest = 0;
  {
    cv::Mat smooth;
    cv::GaussianBlur(grey, smooth, cv::Size(0, 0), 1.5);
    cv::minMaxLoc(smooth, &darkest);
  }
  const double inkBelow = std::max(255.0 - kInkContrast, (darkest + 255.0) / 2);
  for (int printed : {48, 80, 140, 256, side}) {
    if (printed > side || (printed < side && printed * 5 / 4 > side)) continue;
    const double f = printed / static_cast<double>(side);
    cv::Mat small = grey;
    if (printed < side) cv::resize(grey, small, cv::Size(), f, f, cv::INTER_AREA);
    // Prints are blurred by the printer and the scanner, a little or much.
    for (double blur : {0.8, 1.5}) {
      cv::Mat blurred;
      cv::GaussianBlur(small, blurred, cv::Size(0, 0), blur);
      InkShape shape = InkShapeOf(blurred < inkBelow, {});
      if (!shape.valid) continue;
      for (double turn : {0.0, 180.0}) shape.looks.push_back(Signature(blurred, shape.rect, turn));
      if (shape.aspect < 1.2)
        for (double turn : {90.0, 270.0}) shape.looks.push_back(Signature(blurred, shape.rect, turn));
      shape.rect.center = shape.rect.center * static_cast<float>(1 / f);
      shape.rect.size =
          cv::Size2f(shape.rect.size.width / static_cast<float>(f), shape.rect.size.height / static_cast<float>(f));
      shapes.push_back(shape);
    }
  }
  // A logo printed on a ground of its own (a white box over a photograph or a dark band): the
  // ground's piece has the picture's rectangle, and the picture's look inside.
  cv::Mat blurred;
  cv::GaussianBlur(grey, blurred, cv::Size(0, 0), 0.8);
  InkShape ground = InkShapeOf(cv::Mat(grey.size(), CV_8U, cv::Scalar(255)), {});
  if (ground.valid) {
    for (double turn : {0.0, 180.0}) ground.looks.push_back(Signature(blurred, ground.rect, turn));
    if (ground.aspect < 1.2)
      for (double turn : {90.0, 270.0}) ground.looks.push_back(Signature(blurred, ground.rect, turn));
    shapes.push_back(ground);
  }
  return shapes;
}

// The corners of a picture of `size`, clockwise from the top left.
std::vector<cv::Point2f> CornersOf(cv::Size size) {
  const float w = static_cast<float>(size.width), h = static_cast<float>(size.height);
  return {{0.f, 0.f}, {w, 0.f}, {w, h}, {0.f, h}};
}

// Where homography h places the corners of a picture of `size`.
std::vector<cv::Point2f> OutlineOf(cv::Size size, const cv::Mat& h) {
  std::vector<cv::Point2f> outline;
  cv::perspectiveTransform(CornersOf(size), outline, h);
  return outline;
}

// The count of each grey level of an 8-bit picture (a view into a larger one counts only itself).
struct GreyLevels {
  explicit GreyLevels(const cv::Mat& grey) {
    for (int y = 0; y < grey.rows; ++y)
      for (const uchar *p = grey.ptr(y), *end = p + grey.cols; p != end; ++p) ++counts[*p];
    total = static_cast<long>(grey.total());
  }
  // The darkest level at or below which `part` pixels lie, or 255 when none is.
  int FromDark(long part) const {
    for (long below = 0, v = 0; v < 256; ++v)
      if ((below += counts[static_cast<size_t>(v)]) >= part) return static_cast<int>(v);
    return 255;
  }
  // The lightest level at or above which `part` pixels lie, or -1 when none is.
  int FromLight(long part) const {
    for (long above = 0, v = 255; v >= 0; --v)
      if ((above += counts[static_cast<size_t>(v)]) >= part) return static_cast<int>(v);
    return -1;
  }
  std::array<long, 256> counts{};
  long total = 0;
};

struct Logo {
  Features features;
  cv::Mat grey;                 // the picture, for the check under a fitted outline
  cv::Mat colour;               // the same in colour (blue, green, red on white), to tell alike logos apart
  std::vector<cv::Mat> halves;  // the picture at half, a quarter, ... of its size, down to 32 pixels a side
  std::vector<InkShape> shapes;  // its ink at several print sizes
  std::vector<float> profile;    // a wordmark's ink along its row (RowProfile), empty for other logos
};

// The picture at `size`, taken from the smallest of its halves that is still larger: a search draws
// each logo at many print sizes, and resizing the whole picture each time would cost most of it.
cv::Mat PictureAt(const Logo& logo, cv::Size size) {
  const cv::Mat* from = &logo.grey;
  for (const cv::Mat& half : logo.halves)
    if (half.cols >= size.width && half.rows >= size.height) from = &half;
  if (from->size() == size) return *from;
  cv::Mat out;
  cv::resize(*from, out, size, 0, 0, cv::INTER_AREA);
  return out;
}

// One hashed index over the descriptors of every logo of a set, each row tagged with its logo and
// key point: a page's descriptors are looked up once against all logos, so a search costs about the
// same for one logo as for hundreds.
// The tree's centres are drawn from OpenCV's generator of the calling thread (not the C library's).
// The build gets a generator of its own, in the state a thread's generator starts in, so that the
// same logos give the same tree and the same finds; the caller's generator is put back as it was, so
// that its later draws do not depend on a search having run.
std::shared_ptr<cv::flann::Index> BuildClusterTree(const cv::Mat& descriptors) {
  struct OwnGenerator {
    cv::RNG saved = cv::theRNG();
    OwnGenerator() { cv::theRNG() = cv::RNG(); }
    ~OwnGenerator() { cv::theRNG() = saved; }
  } own;
  // One tree: each look-up descends every tree before it spends its checks, and further trees cost
  // more than the neighbours they add are worth to the fits.
  return std::make_shared<cv::flann::Index>(
      descriptors, cv::flann::HierarchicalClusteringIndexParams(32, cvflann::FLANN_CENTERS_RANDOM, 1, 100),
      cvflann::FLANN_DIST_HAMMING);
}

struct LogoIndex {
  cv::Mat descriptors;
  std::vector<int> logo, point;  // per row
  std::shared_ptr<cv::flann::Index> tree;  // over the rows, by Hamming distance
};

// A caller builds a new set from its database for every page it searches, and the database seldom
// changes between pages: pictures already prepared, and the index over a run of them, are taken
// from here by their content, so a page costs about the same however many logos the set holds.
class PreparedLogos {
 public:
  // The picture's pixels and the key points given with it; equal keys mean equal logos.
  static uint64_t Key(const cv::Mat& picture, INT format, const BYTE* keyPoints, UINT length) {
    uint64_t hash = 0x9E3779B97F4A7C15ull;
    auto mix = [&](uint64_t v) {
      hash ^= v + 0x9E3779B97F4A7C15ull + (hash << 6) + (hash >> 2);
      hash *= 0xFF51AFD7ED558CCDull;
    };
    // Four lanes mixed side by side and then into the hash: every search hashes every logo's
    // pixels, and one chain of multiplications would cost a page of 200 logos tens of milliseconds.
    auto bytes = [&](const BYTE* at, size_t n) {
      mix(n);
      uint64_t lanes[4] = {0x243F6A8885A308D3ull, 0x13198A2E03707344ull, 0xA4093822299F31D0ull, 0x082EFA98EC4E6C89ull};
      for (; n >= 32; at += 32, n -= 32)
        for (int l = 0; l < 4; ++l) {
          uint64_t word;
          std::memcpy(&word, at + 8 * l, 8);
          lanes[l] = (lanes[l] ^ word) * 0xFF51AFD7ED558CCDull;
          lanes[l] ^= lanes[l] >> 29;
        }
      for (uint64_t lane : lanes) mix(lane);
      for (; n >= 8; at += 8, n -= 8) {
        uint64_t word;
        std::memcpy(&word, at, 8);
        mix(word);
      }
      uint64_t tail = 0;
      std::memcpy(&tail, at, n);
      mix(tail);
    };
    mix(static_cast<uint64_t>(picture.cols));
    mix(static_cast<uint64_t>(picture.rows));
    mix(static_cast<uint64_t>(format));
    const size_t row = static_cast<size_t>(picture.cols) * picture.elemSize();
    for (int y = 0; y < picture.rows; ++y) bytes(picture.ptr(y), row);
    bytes(keyPoints ? keyPoints : reinterpret_cast<const BYTE*>(""), keyPoints ? length : 0);
    return hash;
  }

  static std::shared_ptr<const Logo> FindLogo(uint64_t key) {
    std::lock_guard<std::mutex> hold(Lock());
    auto& logos = Logos();
    auto it = logos.find(key);
    return it == logos.end() ? nullptr : it->second;
  }

  static void KeepLogo(uint64_t key, const std::shared_ptr<const Logo>& logo) {
    std::lock_guard<std::mutex> hold(Lock());
    auto& logos = Logos();
    // A bound for a process that sees many databases; sets in use keep their logos.
    if (logos.size() >= kMaxLogos) logos.clear();
    logos.emplace(key, logo);
  }

  static std::shared_ptr<const LogoIndex> FindIndex(const std::vector<uint64_t>& keys) {
    std::lock_guard<std::mutex> hold(Lock());
    for (const auto& [k, index] : Indexes())
      if (k == keys) return index;
    return nullptr;
  }

  static void KeepIndex(const std::vector<uint64_t>& keys, const std::shared_ptr<const LogoIndex>& index) {
    std::lock_guard<std::mutex> hold(Lock());
    auto& indexes = Indexes();
    if (indexes.size() >= kMaxIndexes) indexes.erase(indexes.begin());
    indexes.emplace_back(keys, index);
  }

 private:
  static constexpr size_t kMaxLogos = 512;
  static constexpr size_t kMaxIndexes = 4;
  static std::mutex& Lock() {
    static std::mutex lock;
    return lock;
  }
  static std::unordered_map<uint64_t, std::shared_ptr<const Logo>>& Logos() {
    static std::unordered_map<uint64_t, std::shared_ptr<const Logo>> logos;
    return logos;
  }
  static std::vector<std::pair<std::vector<uint64_t>, std::shared_ptr<const LogoIndex>>>& Indexes() {
    static std::vector<std::pair<std::vector<uint64_t>, std::shared_ptr<const LogoIndex>>> indexes;
    return indexes;
  }
};

class LogoSet final : public ComObject<ILogoSet> {
 public:
  HRESULT STDMETHODCALLTYPE AddLogo(IPixelSiftImage* image, const BYTE* keyPoints, UINT length) override {
    Image* own = Own(image);
    if (!own) return E_INVALIDARG;
    return Guard([&] {
      const cv::Mat pixels = own->mat();
      if (pixels.empty()) return E_INVALIDARG;
      const uint64_t key = PreparedLogos::Key(pixels, own->format(), keyPoints, length);
      std::shared_ptr<const Logo> logo = PreparedLogos::FindLogo(key);
      if (!logo) {
        auto made = std::make_shared<Logo>();
        made->grey = Bounded(GreyOnWhite(*own));
        if (made->grey.empty()) return E_INVALIDARG;
        made->colour = Bounded(ColourOnWhite(*own));
        // Stored key points belong to this picture only when they were made for its size; otherwise
        // (none stored, another form, another picture) they are found again.
        if (!Deserialize(keyPoints, length, made->features) || made->features.width != made->grey.cols ||
            made->features.height != made->grey.rows)
          made->features = ExtractLogo(made->grey);
        for (cv::Mat half = made->grey; std::min(half.cols, half.rows) >= 64;) {
          cv::Mat next;
          cv::pyrDown(half, next);
          made->halves.push_back(next);
          half = next;
        }
        made->shapes = LogoInkShapes(made->grey);
        if (made->grey.cols >= kRowAspect * made->grey.rows) {
          const double f = kProfileSamples * 4.0 / made->grey.cols;
          cv::Mat small, blurred;
          cv::resize(made->grey, small, cv::Size(), f, f, cv::INTER_AREA);
          cv::GaussianBlur(small, blurred, cv::Size(3, 3), 0.8);
          cv::Mat ink;
          cv::Mat(blurred < std::max(0.0, 255.0 - kInkContrast)).convertTo(ink, CV_32F, 1.0 / 255);
          made->profile = RowProfile(ink, kProfileSamples);
        }
        logo = made;
        PreparedLogos::KeepLogo(key, logo);
      }
      std::lock_guard<std::mutex> hold(lock_);
      logos_.push_back(std::move(logo));
      keys_.push_back(key);
      index_.reset();
      return S_OK;
    });
  }

  const std::vector<std::shared_ptr<const Logo>>& logos() const { return logos_; }

  // Built at the first search after a change, then shared by every page searched with the set
  // and by later sets of the same logos.
  std::shared_ptr<const LogoIndex> Index(int descriptorBytes, int minPoints) {
    std::lock_guard<std::mutex> hold(lock_);
    if (index_) return index_;
    if ((index_ = PreparedLogos::FindIndex(keys_))) return index_;
    auto index = std::make_shared<LogoIndex>();
    std::vector<cv::Mat> parts;
    for (size_t l = 0; l < logos_.size(); ++l) {
      const Features& f = logos_[l]->features;
      if (f.descriptors.rows < minPoints || f.descriptors.cols != descriptorBytes) continue;
      parts.push_back(f.descriptors);
      for (int r = 0; r < f.descriptors.rows; ++r) {
        index->logo.push_back(static_cast<int>(l));
        index->point.push_back(r);
      }
    }
    if (!parts.empty()) {
      cv::vconcat(parts, index->descriptors);
      // A tree of clusters: a look-up visits a fixed number of rows however many logos there are.
      index->tree = BuildClusterTree(index->descriptors);
    }
    index_ = index;
    PreparedLogos::KeepIndex(keys_, index_);
    return index_;
  }

 private:
  void* QueryExtra(REFIID riid) override {
    return IsEqualIID(riid, IID_LogoSetSelf) ? this : nullptr;
  }

 public:
  static const IID IID_LogoSetSelf;

 private:
  std::vector<std::shared_ptr<const Logo>> logos_;
  std::vector<uint64_t> keys_;  // per logo, its content's
  std::mutex lock_;
  std::shared_ptr<const LogoIndex> index_;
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
  // Down to a fifth of the picture, and to the smallest print for a picture larger than five of it;
  // a print that small comes out a few pixels shorter or longer (the driver's scaling, the scan's
  // dpi), and a fit to its blurred ink may fall a pixel or two inside it.
  const double smallest =
      std::min(0.2, kSmallestPrintSlack * kSmallestPrint / std::max(logo.grey.cols, logo.grey.rows));
  if (!(scale > smallest && scale < 5.0)) return false;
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

// The instances of one logo that its matches show: similarity fits with RANSAC, refined to a
// homography, each accepted only with a plausible outline and the picture's pixels under it.
void FitInstances(const cv::Mat& page, const Logo& logo, int index, std::vector<cv::Point2f> from,
                  std::vector<cv::Point2f> to, std::vector<PSF_LOGO_REGION>& found) {
  const Features& f = logo.features;
  const int matched = static_cast<int>(from.size());
  // Each instance found takes its matches away, and the rest may show the logo again.
  for (int instance = 0; instance < kMaxInstances && static_cast<int>(from.size()) >= kMinInliers; ++instance) {
    // A print keeps a logo's shape: a similarity fitted with RANSAC picks the agreeing matches
    // robustly even when they are few, and the homography through those matches refines it.
    std::vector<unsigned char> mask;
    cv::Mat similarity = cv::estimateAffinePartial2D(from, to, mask, cv::RANSAC, kRansacPixels, 2000, 0.995);
    if (similarity.empty()) break;
    const int inliers = cv::countNonZero(mask);
    if (inliers < kFewInliers) break;
    cv::Mat h = cv::Mat::eye(3, 3, CV_64F);
    similarity.copyTo(h(cv::Rect(0, 0, 3, 2)));
    {
      std::vector<cv::Point2f> inFrom, inTo;
      for (size_t i = 0; i < from.size(); ++i)
        if (mask[i]) inFrom.push_back(from[i]), inTo.push_back(to[i]);
      std::vector<unsigned char> refineMask;
      cv::Mat refined = cv::findHomography(inFrom, inTo, cv::RANSAC, kRansacPixels, refineMask, 2000, 0.995);
      if (!refined.empty() && cv::countNonZero(refineMask) >= kMinInliers) {
        if (PlausibleOutline(OutlineOf(cv::Size(f.width, f.height), refined), refined, logo)) h = refined;
      }
    }
    const std::vector<cv::Point2f> outline = OutlineOf(cv::Size(f.width, f.height), h);
    bool accepted = PlausibleOutline(outline, h, logo) &&
                    Correlation(page, h, logo) >= (inliers >= kMinInliers ? kMinCorrelation : kFewInliersCorrelation);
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
      for (int i = 0; i < 4; ++i)
        region.corners[i] = {outline[static_cast<size_t>(i)].x, outline[static_cast<size_t>(i)].y};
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

// How far a page piece's shape is from a logo's, 1 at the edge of what a print allows: blur and
// dark printing thicken strokes, so a piece may hold much more ink than the logo (`moreInk` of its
// rectangle), not much less.
double ShapeDistance(const InkShape& piece, const InkShape& logo, double moreInk = kMoreInk) {
  const double aspect = std::fabs(std::log(piece.aspect / logo.aspect)) / 0.25;
  const double more = piece.fill - logo.fill;
  const double fill = more >= 0 ? more / moreInk : -more / 0.15;
  const double hu0 = std::fabs(piece.hu[0] - logo.hu[0]) / 0.45;
  const double hu1 = std::fabs(piece.hu[1] - logo.hu[1]) / 1.0;
  return std::max({aspect, fill, hu0, hu1});
}

// A wordmark printed at the text's own height in strokes bolder than the text's runs into the text
// as one piece of ink, but its strokes keep a darker core through the blur than the text's letters:
// the ink around such cores is the wordmark alone. Empty where the page has too few letters to tell
// its text's darkest, or no ink darker than that.
constexpr int kTextLetters = 200;
constexpr double kDarkestTextLetters = 0.02;  // of the letters: the text's own bold words and blots
constexpr int kDarkerThanText = 12;
constexpr int kHeavyStrokeReach = 3;  // pixels: a dark core's ink, a bold stroke's blurred edges
cv::Mat HeavierThanTheText(const cv::Mat& grey, const cv::Mat& ink) {
  // Smoothed over the scan's noise, which darkens single pixels of any stroke, and over the width
  // of a thin stroke, which a bold one is wider than.
  cv::Mat page;
  cv::GaussianBlur(grey, page, cv::Size(0, 0), 1.0);
  cv::Mat labels, stats, centroids;
  const int n = cv::connectedComponentsWithStats(ink, labels, stats, centroids, 8, CV_32S);
  std::vector<int> darkest(static_cast<size_t>(n), 255);
  for (int y = 0; y < page.rows; ++y) {
    const int* l = labels.ptr<int>(y);
    const uchar* p = page.ptr(y);
    for (int x = 0; x < page.cols; ++x)
      if (l[x]) darkest[static_cast<size_t>(l[x])] = std::min<int>(darkest[static_cast<size_t>(l[x])], p[x]);
  }
  std::vector<int> letters;
  for (int i = 1; i < n; ++i) {
    const int w = stats.at<int>(i, cv::CC_STAT_WIDTH), h = stats.at<int>(i, cv::CC_STAT_HEIGHT);
    if (h >= 4 && h <= 40 && w <= 3 * h) letters.push_back(darkest[static_cast<size_t>(i)]);
  }
  cv::Mat heavy = cv::Mat::zeros(page.size(), CV_8U);
  if (letters.size() < static_cast<size_t>(kTextLetters)) return heavy;
  auto at = letters.begin() + static_cast<long>(letters.size() * kDarkestTextLetters);
  std::nth_element(letters.begin(), at, letters.end());
  const cv::Mat cores = page < *at - kDarkerThanText;
  if (cv::countNonZero(cores) == 0) return heavy;
  cv::dilate(cores, heavy, cv::getStructuringElement(cv::MORPH_ELLIPSE, {kHeavyStrokeReach, kHeavyStrokeReach}));
  return heavy & ink;
}

// The page's ink pieces: its connected ink, and the same after closing gaps of growing width, so
// that lettering and logos of several parts come as one piece at some width.
std::vector<InkShape> PageInkShapes(const cv::Mat& page, const cv::Mat& colourPage) {
  std::vector<InkShape> shapes;
  const GreyLevels levels(page);
  const int paper = levels.FromDark(levels.total / 2);
  const cv::Mat ink = page < std::max(0, paper - kInkContrast);
  // A light ink (yellow, a pale grey) prints little darker than the paper, less than text does.
  const cv::Mat light = page < std::max(0, paper - kLightInkContrast);
  // The page's lightest paper (where most of it is a photograph or a band, its median is no paper),
  // and what is as light: a logo's own ground stands out of a darker area as a piece of it.
  const int lightest = std::max(paper, levels.FromLight(levels.total / 10));
  // It is closed over thin strokes, as a letter reaching both edges of the ground would cut it.
  const cv::Mat ground = page > std::max(0, lightest - kInkContrast);
  // A logo of broad ink printed against text or rules joins their ink into one piece of no shape
  // of its own; without the strokes thinner than text's boldest the logo stands alone again.
  cv::Mat broad;
  cv::morphologyEx(ink, broad, cv::MORPH_OPEN, cv::getStructuringElement(cv::MORPH_RECT, {kTextStroke, kTextStroke}));
  // A heavy blur thickens the text's strokes past that, and a small print's broad ink meets the
  // text's wherever they come near: without what is thinner than such strokes, the print stands
  // alone as it is (closing would join it to the bold remains of the text again).
  cv::Mat broader;
  cv::morphologyEx(ink, broader, cv::MORPH_OPEN,
                   cv::getStructuringElement(cv::MORPH_RECT, {kBlurredTextStroke, kBlurredTextStroke}));
  // A wordmark in a colour of its own run into black text joins the text's ink; what differs in
  // colour from the paper is the wordmark alone (a grey page has none of it).
  cv::Mat coloured = cv::Mat::zeros(page.size(), CV_8U);
  if (!colourPage.empty()) {
    cv::Mat lab;
    cv::GaussianBlur(colourPage, lab, cv::Size(3, 3), 0);
    cv::cvtColor(lab, lab, cv::COLOR_BGR2Lab);
    const cv::Scalar paperColour = cv::mean(lab, ~ink);
    for (int y = 0; y < lab.rows; ++y) {
      const cv::Vec3b* row = lab.ptr<cv::Vec3b>(y);
      uchar* out = coloured.ptr(y);
      for (int x = 0; x < lab.cols; ++x)
        out[x] = std::abs(row[x][1] - paperColour[1]) + std::abs(row[x][2] - paperColour[2]) >= kInkChroma ? 255 : 0;
    }
  }
  const auto heavy = std::make_shared<const cv::Mat>(HeavierThanTheText(page, ink));
  std::vector<cv::Rect> seen;
  std::vector<int> seenShape;  // per box seen, its shape's index, or -1
  const int maxSide = std::min(page.cols, page.rows) * 3 / 4;
  // Each connected piece of `closed` as a shape of the ink of `base` inside it.
  auto addPieces = [&](const cv::Mat& base, const cv::Mat& closed, std::shared_ptr<const cv::Mat> letters = nullptr,
                       bool heavyInk = false) {
    cv::Mat labels, stats, centroids;
    const int n = cv::connectedComponentsWithStats(closed, labels, stats, centroids, 8, CV_32S);
    for (int i = 1; i < n; ++i) {
      const cv::Rect box(stats.at<int>(i, cv::CC_STAT_LEFT), stats.at<int>(i, cv::CC_STAT_TOP),
                         stats.at<int>(i, cv::CC_STAT_WIDTH), stats.at<int>(i, cv::CC_STAT_HEIGHT));
      if (std::max(box.width, box.height) < kMinShapeSide || std::max(box.width, box.height) > maxSide) continue;
      bool again = false;
      for (size_t k = 0; k < seen.size(); ++k) {
        const cv::Rect& r = seen[k];
        const bool same = std::abs(r.x - box.x) <= 1 && std::abs(r.y - box.y) <= 1 &&
                          std::abs(r.br().x - box.br().x) <= 1 && std::abs(r.br().y - box.br().y) <= 1;
        // A piece of other ink seen before at the place of a bold one is that one.
        if (same && heavyInk && seenShape[k] >= 0) shapes[static_cast<size_t>(seenShape[k])].heavy = true;
        again = again || same;
      }
      if (again) continue;
      seen.push_back(box);
      seenShape.push_back(-1);
      const cv::Mat piece = (labels(box) == i) & base(box);
      InkShape shape = InkShapeOf(piece, box.tl());
      if (!shape.valid) continue;
      shape.looks.push_back(Signature(page, shape.rect, 0.0));
      shape.letters = letters;
      shape.heavy = heavyInk;
      seenShape.back() = static_cast<int>(shapes.size());
      shapes.push_back(shape);
    }
  };
  for (const auto& [base, width] : {std::pair{&ink, 0}, {&ink, 3}, {&ink, 7}, {&ink, 13}, {&broad, 13}, {&broader, 0},
                                    {&ground, 7}, {&light, 0}, {&light, 3}, {&coloured, 0}, {&coloured, 5},
                                    {&coloured, 11}}) {
    cv::Mat closed = *base;
    if (width)
      cv::morphologyEx(*base, closed, cv::MORPH_CLOSE, cv::getStructuringElement(cv::MORPH_RECT, {width, width}));
    addPieces(*base, closed);
  }
  // A bold wordmark's letters, and its row read as one.
  for (const cv::Size gap : {cv::Size(0, 0), cv::Size(7, 7), cv::Size(13, 13), cv::Size(21, 5)}) {
    cv::Mat closed = *heavy;
    if (gap.width) cv::morphologyEx(*heavy, closed, cv::MORPH_CLOSE, cv::getStructuringElement(cv::MORPH_RECT, gap));
    addPieces(*heavy, closed, nullptr, true);
  }
  // A wordmark is a row of letters, and where it is printed against the text, the text's ink runs
  // into its outer letters at every closing. Its tall letters are of a height of their own: the ink
  // pieces of one height band, joined along the row across the lower letters between them, make
  // one piece without the text of another height around them.
  {
    const auto allInk = std::make_shared<cv::Mat>(page < std::max(0, paper - kInkContrast));
    const cv::Mat& letters = *allInk;
    cv::Mat labels, stats, centroids;
    const int n = cv::connectedComponentsWithStats(letters, labels, stats, centroids, 8, CV_32S);
    // The body text's letters, ascenders and descenders included, are at most this high: rows of
    // them are words of the text, which the checks of a print that small cannot tell from a
    // wordmark's letters well enough.
    std::vector<int> heights;
    for (int i = 1; i < n; ++i) {
      const int w = stats.at<int>(i, cv::CC_STAT_WIDTH), h = stats.at<int>(i, cv::CC_STAT_HEIGHT);
      if (h >= 4 && h <= 40 && w <= 3 * h) heights.push_back(h);
    }
    int text = 0;
    if (!heights.empty()) {
      auto at = heights.begin() + static_cast<long>(heights.size() * 9 / 10);
      std::nth_element(heights.begin(), at, heights.end());
      text = *at;
    }
    for (int low : kLetterBands) {
      if (low <= text) continue;
      std::vector<uchar> keep(static_cast<size_t>(n), 0);
      int kept = 0;
      for (int i = 1; i < n; ++i) {
        const int w = stats.at<int>(i, cv::CC_STAT_WIDTH), h = stats.at<int>(i, cv::CC_STAT_HEIGHT);
        if (h >= low && h < kLetterBandSpan * low && w <= 3 * h) keep[static_cast<size_t>(i)] = 255, ++kept;
      }
      if (kept < 2) continue;
      cv::Mat band(letters.size(), CV_8U);
      for (int y = 0; y < letters.rows; ++y) {
        const int* l = labels.ptr<int>(y);
        uchar* out = band.ptr(y);
        for (int x = 0; x < letters.cols; ++x) out[x] = keep[static_cast<size_t>(l[x])];
      }
      const int gap = std::max(3, static_cast<int>(std::lround(kLetterGap * low)));
      cv::Mat row;
      cv::morphologyEx(band, row, cv::MORPH_CLOSE, cv::getStructuringElement(cv::MORPH_RECT, {gap, 3}));
      addPieces(band, row, allInk);
    }
  }
  return shapes;
}

// The page under the logo's outline against the picture drawn at the print's own size, so that a
// small print is compared with a picture as blurred as it is.
double PrintCorrelation(const cv::Mat& page, const cv::Mat& homography, const Logo& logo, cv::Mat* templ = nullptr,
                        cv::Mat* toPrint = nullptr) {
  const double* h = homography.ptr<double>();
  const double scale = std::min(1.0, std::sqrt(std::fabs(h[0] * h[4] - h[1] * h[3])));
  const cv::Size size(std::max(8, static_cast<int>(std::lround(logo.grey.cols * scale))),
                      std::max(8, static_cast<int>(std::lround(logo.grey.rows * scale))));
  const double sx = size.width / static_cast<double>(logo.grey.cols),
               sy = size.height / static_cast<double>(logo.grey.rows);
  const cv::Mat small = PictureAt(logo, size);
  const cv::Mat unscale = (cv::Mat_<double>(3, 3) << 1 / sx, 0, 0, 0, 1 / sy, 0, 0, 0, 1);
  const cv::Mat printed = homography * unscale;  // small picture → page
  cv::Mat back;
  cv::warpPerspective(page, back, printed, size, cv::INTER_LINEAR | cv::WARP_INVERSE_MAP, cv::BORDER_CONSTANT,
                      cv::Scalar(255));
  cv::Mat a, b;
  cv::GaussianBlur(back, a, cv::Size(3, 3), 0.8);
  cv::GaussianBlur(small, b, cv::Size(3, 3), 0.8);
  cv::Mat result;
  cv::matchTemplate(a, b, result, cv::TM_CCOEFF_NORMED);
  if (templ) *templ = small;
  if (toPrint) *toPrint = unscale.inv();
  const double r = result.at<float>(0, 0);
  return std::isfinite(r) ? r : 0.0;
}

// The logo's picture at the print's size (`small`), and the map from that picture's pixels to the
// page's, for pages warped back under it with PageUnderPrint.
cv::Mat PrintFrame(const cv::Mat& page, const cv::Mat& homography, const Logo& logo, cv::Mat& small) {
  cv::Mat toPrint;
  PrintCorrelation(page, homography, logo, &small, &toPrint);
  return homography * toPrint.inv();
}

// A page's pixels under the print, in the frame of its picture at print size; paper beyond the page.
cv::Mat PageUnderPrint(const cv::Mat& page, const cv::Mat& toSmall, cv::Size size) {
  cv::Mat back;
  cv::warpPerspective(page, back, toSmall, size, cv::INTER_LINEAR | cv::WARP_INVERSE_MAP, cv::BORDER_CONSTANT,
                      cv::Scalar::all(255));
  return back;
}

// Ink as the grey's own levels divide it from its paper (Otsu): each side has its own contrast.
cv::Mat InkOf(const cv::Mat& grey) {
  cv::Mat mask;
  cv::threshold(grey, mask, 0, 255, cv::THRESH_BINARY_INV | cv::THRESH_OTSU);
  return mask;
}

// The share of ink that page and picture have in common under the outline, at the print's size
// (their intersection over their union): a shape with few corners correlates well with any blob of
// its outline, but only the logo's own ink covers it.
double InkAgreement(const cv::Mat& page, const cv::Mat& homography, const Logo& logo) {
  cv::Mat small;
  const cv::Mat toSmall = PrintFrame(page, homography, logo, small);
  const cv::Mat back = PageUnderPrint(page, toSmall, small.size());
  // Each side's own paper and ink levels: the page is tinted and of lower contrast than the picture.
  auto ink = [](const cv::Mat& m, double blur) {
    cv::Mat blurred;
    cv::GaussianBlur(m, blurred, blur > 0.8 ? cv::Size(0, 0) : cv::Size(3, 3), blur);
    return InkOf(blurred);
  };
  const cv::Mat a = ink(back, 0.8);
  double best = 0.0;
  // A thin print's strokes are about as wide as the blur of printer and scanner, which is not known:
  // its picture's ink is taken as blurred a little and as blurred much, and the closer one counts.
  for (double blur : {0.8, 1.5}) {
    if (blur > 0.8 && std::min(small.cols, small.rows) >= kThinPrint) break;
    const cv::Mat b = ink(small, blur);
    const double both = cv::countNonZero(a & b), either = cv::countNonZero(a | b);
    if (either > 0) best = std::max(best, both / either);
  }
  return best;
}

// A grey page's paper: its median.
double PaperOf(const cv::Mat& page) {
  const GreyLevels levels(page);
  return static_cast<double>(levels.FromDark(levels.total / 2));
}

// How far the print's ink tone is from the picture's, 0 to 1: a black emblem and the coloured logo
// it was drawn from print in one shape, but the coloured one as a mid grey. The print's ink is
// measured against its own paper (a tinted or faded print keeps its tone nearly), the picture's
// against white; only the ink's core counts, as the blur lightens every stroke's edges.
double ToneDisagreement(const cv::Mat& page, const cv::Mat& homography, const Logo& logo, double paper) {
  if (!(paper > kInkContrast)) return 0.0;
  cv::Mat small;
  const cv::Mat toSmall = PrintFrame(page, homography, logo, small);
  const cv::Mat grey = PageUnderPrint(page, toSmall, small.size());
  cv::Mat both = InkOf(grey) & InkOf(small), core;
  cv::erode(both, core, cv::Mat());
  if (cv::countNonZero(core) >= 12) both = core;
  if (cv::countNonZero(both) < 12) return 0.0;
  const double printed = std::clamp((paper - cv::mean(grey, both)[0]) / paper, 0.0, 1.0);
  const double drawn = std::clamp((255.0 - cv::mean(small, both)[0]) / 255.0, 0.0, 1.0);
  return std::min(1.0, 2.0 * std::fabs(printed - drawn));
}

// The paper around a print: the light end of the page over the print's outline and a margin around
// it (a logo trimmed to its ink may have no paper inside its outline; a logo printed on a ground
// of its own has that ground around it, whatever the page's paper is elsewhere).
double PaperAround(const cv::Mat& page, const cv::Mat& homography, const Logo& logo) {
  const cv::Rect box = cv::boundingRect(OutlineOf(logo.grey.size(), homography));
  const int margin = std::max(4, std::min(box.width, box.height) / 4);
  const cv::Rect area =
      (box + cv::Size(2 * margin, 2 * margin) - cv::Point(margin, margin)) & cv::Rect(0, 0, page.cols, page.rows);
  if (area.width < 2 || area.height < 2) return 255.0;
  const GreyLevels levels(page(area));
  const int light = levels.FromLight(levels.total / 20 + 1);
  return light < 0 ? 255.0 : static_cast<double>(light);
}

std::vector<cv::Point2f> Outline(const PSF_LOGO_REGION& r) {
  std::vector<cv::Point2f> q;
  for (const PSF_POINTF& c : r.corners) q.push_back({c.x, c.y});
  return q;
}

bool Covered(const std::vector<PSF_LOGO_REGION>& found, int logo, cv::Point2f at) {
  for (const PSF_LOGO_REGION& r : found)
    if (r.logo == logo && cv::pointPolygonTest(Outline(r), at, false) >= 0) return true;
  return false;
}

// A print on a scanned page stands as it was printed, skewed a little, or turned with the page by
// quarter turns. A shape fit turned further has matched the outline of other ink (two bold letters
// have a plain arrow's outline at some turn); key points still find a logo at any turn.
bool Upright(double degrees) { return std::fabs(degrees - 90.0 * std::round(degrees / 90.0)) <= kShapeSkew; }
bool Upright(const cv::Mat& homography) {
  const double* h = homography.ptr<double>();
  return Upright(std::atan2(h[3], h[0]) * 180.0 / CV_PI);
}

// A fit a little off the print's letters (from the rectangle of a small print's blurred ink, longer,
// thicker or turned a little from theirs, or of a colour that JPEG keeps only in blocks) moved,
// scaled and turned a little to where the picture's pixels agree best: each scale and turn is warped
// once with a margin, and every shift within the margin is compared at once.
cv::Mat NearbyBestFit(const cv::Mat& page, const cv::Mat& homography, const Logo& logo) {
  cv::Mat small, toPrint;
  const double before = PrintCorrelation(page, homography, logo, &small, &toPrint);
  // A fit that agrees already is kept, and one that agrees too little is no print nearby.
  if (before >= kShapeCorrelation || before < kShapeFirstLook) return homography;
  const cv::Mat toSmall = homography * toPrint.inv();  // print-size picture → page
  const int margin = std::clamp(std::max(small.cols, small.rows) / 16, 2, 6);
  cv::Mat templ;
  cv::GaussianBlur(small, templ, cv::Size(3, 3), 0.8);
  const cv::Point2d centre(small.cols / 2.0, small.rows / 2.0);
  double best = before;
  cv::Mat bestH = homography;
  // The print's size at its turn first, then its turn at the best size.
  auto tryPose = [&](double scale, double degrees) {
    const double r = degrees * CV_PI / 180.0, c = std::cos(r) * scale, s = std::sin(r) * scale;
    // About the print's centre, then the margin: frame pixels are the picture's moved by it.
    const cv::Mat about = (cv::Mat_<double>(3, 3) << c, -s, centre.x - (c * centre.x - s * centre.y) - margin, s, c,
                           centre.y - (s * centre.x + c * centre.y) - margin, 0, 0, 1);
    const cv::Mat toFrame = toSmall * about;
    cv::Mat frame, blurred, result;
    cv::warpPerspective(page, frame, toFrame, cv::Size(small.cols + 2 * margin, small.rows + 2 * margin),
                        cv::INTER_LINEAR | cv::WARP_INVERSE_MAP, cv::BORDER_CONSTANT, cv::Scalar(255));
    cv::GaussianBlur(frame, blurred, cv::Size(3, 3), 0.8);
    cv::matchTemplate(blurred, templ, result, cv::TM_CCOEFF_NORMED);
    double most = 0;
    cv::Point at;
    cv::minMaxLoc(result, nullptr, &most, nullptr, &at);
    if (!(most > best + 1e-6)) return false;
    best = most;
    const cv::Mat moved = (cv::Mat_<double>(3, 3) << 1, 0, at.x, 0, 1, at.y, 0, 0, 1);
    bestH = toFrame * moved * toPrint;
    return true;
  };
  double size = 1.0;
  for (double scale : {1.0, kNearbyScales[0], kNearbyScales[1]})
    if (tryPose(scale, 0.0)) size = scale;
  for (double degrees : {-kNearbyTurn, kNearbyTurn}) tryPose(size, degrees);
  return bestH;
}

// One logo aligned to one ink piece: the rectangles give the first pose (in each of the turns the
// rectangle allows), an image alignment refines it, and the pixels decide.
bool FitShape(const cv::Mat& page, const Logo& logo, const InkShape& logoShape, const InkShape& pieceShape,
              cv::Mat& fitted, double firstLook = kShapeFirstLook) {
  const double scale = std::max(pieceShape.rect.size.width, pieceShape.rect.size.height) /
                       std::max(logoShape.rect.size.width, logoShape.rect.size.height);
  const double turn = LongSideAngle(pieceShape.rect) - LongSideAngle(logoShape.rect);
  std::vector<double> turns;
  for (double t : {turn, turn + 180.0, turn + 90.0, turn - 90.0})
    if (Upright(t) && (turns.size() < 2 || logoShape.aspect < 1.2)) turns.push_back(t);
  // A square piece's rectangle may lie at any turn (a disc's, a star's): the alignment starts upright.
  if (logoShape.aspect < 1.2 && turns.empty()) turns = {0.0, 90.0, 180.0, 270.0};
  double best = -1;
  cv::Mat bestH;
  for (double degrees : turns) {
    const double r = degrees * CV_PI / 180.0, c = std::cos(r) * scale, s = std::sin(r) * scale;
    const cv::Point2f from = logoShape.rect.center, to = pieceShape.rect.center;
    cv::Mat h = (cv::Mat_<double>(3, 3) << c, -s, to.x - (c * from.x - s * from.y), s, c,
                 to.y - (s * from.x + c * from.y), 0, 0, 1);
    const double first = PrintCorrelation(page, h, logo);
    if (first > best) best = first, bestH = h;
  }
  if (best < firstLook) return false;
  // Refined where the print's pixels are: the small picture aligned to the page.
  cv::Mat templ, toPrint;
  PrintCorrelation(page, bestH, logo, &templ, &toPrint);
  // Only the page around the print takes part, in its own frame.
  const cv::Mat start = bestH * toPrint.inv();
  std::vector<cv::Point2f> box = {{0.f, 0.f},
                                  {static_cast<float>(templ.cols), 0.f},
                                  {static_cast<float>(templ.cols), static_cast<float>(templ.rows)},
                                  {0.f, static_cast<float>(templ.rows)}};
  cv::perspectiveTransform(box, box, start);
  const int margin = std::max(8, std::max(templ.cols, templ.rows) / 4);
  const cv::Rect around = (cv::boundingRect(box) + cv::Size(2 * margin, 2 * margin) - cv::Point(margin, margin)) &
                          cv::Rect(0, 0, page.cols, page.rows);
  if (around.width < 8 || around.height < 8) return false;
  const cv::Mat shift = (cv::Mat_<double>(3, 3) << 1, 0, around.x, 0, 1, around.y, 0, 0, 1);
  cv::Mat warp = cv::Mat(shift.inv() * start)(cv::Rect(0, 0, 3, 2)).clone();
  warp.convertTo(warp, CV_32F);
  try {
    cv::Mat t;
    cv::GaussianBlur(templ, t, cv::Size(3, 3), 0.8);
    cv::findTransformECC(t, page(around), warp, cv::MOTION_AFFINE,
                         cv::TermCriteria(cv::TermCriteria::COUNT + cv::TermCriteria::EPS, 40, 1e-4), cv::noArray(), 3);
  } catch (const cv::Exception&) {
    return false;
  }
  // A print keeps the logo's shape: the alignment may turn, move and scale it, not shear or stretch it.
  // A thin print has too few rows to fix a stretch across them: its alignment is taken as the
  // similarity nearest to it, about the print's centre, and the pixels decide.
  {
    const cv::Matx22d a(warp.at<float>(0, 0), warp.at<float>(0, 1), warp.at<float>(1, 0), warp.at<float>(1, 1));
    cv::Matx21d singular;
    cv::Matx22d u, vt;
    cv::SVD::compute(a, singular, u, vt);
    if (!(singular(1) > 0) || cv::determinant(a) <= 0) return false;
    if (singular(0) / singular(1) > 1.1) {
      if (std::min(templ.cols, templ.rows) >= kThinPrint) return false;
      const cv::Matx22d nearest = u * vt * ((singular(0) + singular(1)) / 2);
      const cv::Vec2d centre(templ.cols / 2.0, templ.rows / 2.0);
      const cv::Vec2d moved = a * centre - nearest * centre;
      for (int r = 0; r < 2; ++r) {
        for (int c = 0; c < 2; ++c) warp.at<float>(r, c) = static_cast<float>(nearest(r, c));
        warp.at<float>(r, 2) += static_cast<float>(moved[r]);
      }
    }
  }
  cv::Mat h = cv::Mat::eye(3, 3, CV_64F);
  warp.convertTo(h(cv::Rect(0, 0, 3, 2)), CV_64F);
  h = shift * h * toPrint;
  // A thin print can lead the alignment astray: the first pose stays when it agrees better.
  if (std::min(templ.cols, templ.rows) < kThinPrint &&
      PrintCorrelation(page, bestH, logo) > PrintCorrelation(page, h, logo))
    h = bestH;
  h = NearbyBestFit(page, h, logo);
  const std::vector<cv::Point2f> outline = OutlineOf(logo.grey.size(), h);
  if (!PlausibleOutline(outline, h, logo) || !Upright(h) || PrintCorrelation(page, h, logo) < kShapeCorrelation)
    return false;
  if (InkAgreement(page, h, logo) < kShapeInkAgreement) return false;
  if (ToneDisagreement(page, h, logo, PaperAround(page, h, logo)) >= kShapeToneApart) return false;
  fitted = h;
  return true;
}

// A wordmark's rectangle along a row moved and scaled to where its picture at that size agrees
// best with the page around it: the row's ink places it only roughly, above all across the row.
cv::RotatedRect BestPlaceOnRow(const cv::Mat& page, const Logo& logo, const cv::RotatedRect& at) {
  cv::RotatedRect best = at;
  double most = -1;
  const double a = at.angle * CV_PI / 180.0;
  for (double scale : {0.92, 1.0, 1.08}) {
    const int w = static_cast<int>(std::lround(at.size.width * scale));
    const int h = std::max(4, static_cast<int>(std::lround(w * static_cast<double>(logo.grey.rows) / logo.grey.cols)));
    const int mx = std::max(4, w / 8), my = std::max(4, h / 3);
    cv::Mat templ, frame, result;
    cv::GaussianBlur(PictureAt(logo, cv::Size(w, h)), templ, cv::Size(3, 3), 0.8);
    cv::GaussianBlur(UprightStrip(page, at.center, at.angle, w + 2 * mx, h + 2 * my, 255), frame, cv::Size(3, 3), 0.8);
    cv::matchTemplate(frame, templ, result, cv::TM_CCOEFF_NORMED);
    double peak = 0;
    cv::Point loc;
    cv::minMaxLoc(result, nullptr, &peak, nullptr, &loc);
    if (!(peak > most)) continue;
    most = peak;
    const double dx = loc.x - mx, dy = loc.y - my;
    best = cv::RotatedRect(cv::Point2f(at.center.x + static_cast<float>(std::cos(a) * dx - std::sin(a) * dy),
                                       at.center.y + static_cast<float>(std::sin(a) * dx + std::cos(a) * dy)),
                           cv::Size2f(static_cast<float>(w), static_cast<float>(h)), at.angle);
  }
  return best;
}

// The region on the page of logo `index`, placed there by homography h.
PSF_LOGO_REGION PlacedRegion(const Logo& logo, size_t index, const cv::Mat& h, double score) {
  const std::vector<cv::Point2f> outline = OutlineOf(logo.grey.size(), h);
  PSF_LOGO_REGION region{};
  region.logo = static_cast<INT>(index);
  region.score = static_cast<float>(score);
  for (int i = 0; i < 4; ++i) region.corners[i] = {outline[static_cast<size_t>(i)].x, outline[static_cast<size_t>(i)].y};
  return region;
}

// Wordmarks read along the rows of letters of one height: the row's height gives the print's size,
// its ink column by column where along the row the wordmark lies, and the fit from there is checked
// by the picture's pixels as any shape fit is.
void SearchRows(const cv::Mat& page, const std::vector<InkShape>& pieces,
                const std::vector<std::shared_ptr<const Logo>>& logos, std::vector<PSF_LOGO_REGION>& found) {
  struct Place {
    double alike;
    size_t logo;
    cv::RotatedRect at;  // the wordmark's rectangle on the page
    bool operator<(const Place& o) const { return alike > o.alike; }
  };
  std::vector<Place> places;
  for (size_t p = 0; p < pieces.size(); ++p) {
    const InkShape& piece = pieces[p];
    if (!piece.letters) continue;
    double degrees = LongSideAngle(piece.rect);
    degrees -= 180.0 * std::round(degrees / 180.0);
    if (std::fabs(degrees) > kShapeSkew) continue;
    const int length = static_cast<int>(std::lround(std::max(piece.rect.size.width, piece.rect.size.height)));
    const int height = static_cast<int>(std::lround(std::min(piece.rect.size.width, piece.rect.size.height)));
    if (height < 4) continue;
    cv::Mat strip;
    UprightStrip(*piece.letters, piece.rect.center, degrees, length, height).convertTo(strip, CV_32F, 1.0 / 255);
    cv::Mat columns;
    cv::reduce(strip, columns, 0, cv::REDUCE_AVG, CV_32F);
    std::vector<double> sums(static_cast<size_t>(length) + 1, 0.0);
    for (int x = 0; x < length; ++x)
      sums[static_cast<size_t>(x) + 1] = sums[static_cast<size_t>(x)] + columns.at<float>(0, x);
    for (size_t l = 0; l < logos.size(); ++l) {
      const Logo& logo = *logos[l];
      if (logo.profile.empty()) continue;
      // The row's height gives the wordmark's length roughly; the ink along the row tells it closer.
      const double fromHeight = height * static_cast<double>(logo.grey.cols) / logo.grey.rows;
      double best = -1, wordmark = 0, along = 0;
      for (double factor : kRowLengths) {
        const double printed = fromHeight * factor;
        if (printed < kSmallestPrintSlack * kSmallestPrint || length < 0.4 * printed || length > 3.0 * printed) continue;
        // The row in steps of the wordmark's samples, a quarter of the wordmark beyond either end.
        const double step = printed / kProfileSamples;
        const int margin = kProfileSamples / 4;
        const int count = static_cast<int>(length / step) + 2 * margin;
        std::vector<float> row(static_cast<size_t>(count), 0.f);
        for (int k = 0; k < count; ++k) {
          const double from = (k - margin) * step, to = from + step;
          const int a = std::clamp(static_cast<int>(from), 0, length), b = std::clamp(static_cast<int>(to), 0, length);
          row[static_cast<size_t>(k)] =
              b > a ? static_cast<float>((sums[static_cast<size_t>(b)] - sums[static_cast<size_t>(a)]) / (b - a)) : 0.f;
        }
        for (int shift = 0; shift + kProfileSamples <= count; ++shift) {
          const double r = Pearson(row.data() + shift, logo.profile.data(), kProfileSamples);
          if (r > best) best = r, wordmark = printed, along = (shift - margin) * step + printed / 2 - length / 2.0;
        }
      }
      if (best < kRowAlike) continue;
      const double a = degrees * CV_PI / 180.0;
      const cv::Point2f centre(piece.rect.center.x + static_cast<float>(std::cos(a) * along),
                               piece.rect.center.y + static_cast<float>(std::sin(a) * along));
      places.push_back({best, l,
                        cv::RotatedRect(centre, cv::Size2f(static_cast<float>(wordmark), static_cast<float>(height)),
                                        static_cast<float>(degrees))});
    }
  }
  std::stable_sort(places.begin(), places.end());
  int fits = 0;
  for (const Place& place : places) {
    if (fits >= kRowFits) break;
    const Logo& logo = *logos[place.logo];
    if (Covered(found, static_cast<int>(place.logo), place.at.center)) continue;
    ++fits;
    InkShape logoShape, pieceShape;
    // The picture is trimmed to its ink: its rectangle is the wordmark's.
    logoShape.rect = cv::RotatedRect(cv::Point2f(logo.grey.cols / 2.0f, logo.grey.rows / 2.0f),
                                     cv::Size2f(static_cast<float>(logo.grey.cols), static_cast<float>(logo.grey.rows)),
                                     0.f);
    logoShape.aspect = logo.grey.cols / static_cast<double>(logo.grey.rows);
    pieceShape.rect = BestPlaceOnRow(page, logo, place.at);
    cv::Mat h;
    if (!FitShape(page, logo, logoShape, pieceShape, h)) continue;
    const double agreement = PrintCorrelation(page, h, logo);
    if (agreement < kRowCorrelation) continue;
    found.push_back(PlacedRegion(logo, place.logo, h, agreement));
  }
}

// `colourPage` is the page in colour, or empty for a page that has none.
void SearchShapes(const cv::Mat& page, const cv::Mat& colourPage,
                  const std::vector<std::shared_ptr<const Logo>>& logos, std::vector<PSF_LOGO_REGION>& found) {
  const std::vector<InkShape> pieces = PageInkShapes(page, colourPage);
  // The pairs of a piece and a logo of close shape that look most alike over the whole page are
  // fitted first, and only so many of them: the fits are the costly part, and their number would
  // otherwise grow with the set. Words of the text have a small wordmark's outline, not its look.
  struct Near {
    double look;  // how alike the piece and the logo look inside their rectangles
    size_t piece, logo, shape;
    bool operator<(const Near& o) const { return look > o.look; }
  };
  std::vector<Near> near;
  for (size_t p = 0; p < pieces.size(); ++p) {
    std::vector<Near> mine;
    for (size_t l = 0; l < logos.size(); ++l) {
      Near best{-1.0, p, l, 0};
      // A small print's hairlines may be blurred into a piece that its ink fills much more than any
      // of the logo's shapes: it is compared so only when no shape of the logo is close without it,
      // so that a close shape still gives the pose.
      const bool small = std::min(pieces[p].rect.size.width, pieces[p].rect.size.height) <= kSmallPrintStroke;
      bool close = false;
      for (double moreInk : {kMoreInk, kMoreInkOfSmallPrint}) {
        if (moreInk != kMoreInk && (close || !small)) break;
        for (size_t k = 0; k < logos[l]->shapes.size(); ++k) {
          const InkShape& shape = logos[l]->shapes[k];
          if (ShapeDistance(pieces[p], shape, moreInk) > 1.0) continue;
          close = true;
          for (const cv::Mat& look : shape.looks)
            best = std::min(best, Near{LookAlike(pieces[p].looks[0], look), p, l, k});
        }
      }
      if (best.look >= (pieces[p].heavy ? kHeavyLookAlike : kShapeLookAlike)) mine.push_back(best);
    }
    std::sort(mine.begin(), mine.end());
    if (mine.size() > static_cast<size_t>(kShapeLogosPerPiece)) mine.resize(kShapeLogosPerPiece);
    near.insert(near.end(), mine.begin(), mine.end());
  }
  std::stable_sort(near.begin(), near.end());
  // Each logo's closest piece comes first: the words of a page's text may look more like some
  // logos than a small print looks like its own, and be more than the fits allowed; a page seldom
  // shows one logo twice.
  {
    std::vector<bool> first(logos.size(), true);
    std::vector<Near> firsts, rest;
    for (const Near& n : near) {
      // Pieces bolder than the text are no words of it, and few: they come with the firsts.
      (first[n.logo] || pieces[n.piece].heavy ? firsts : rest).push_back(n);
      first[n.logo] = false;
    }
    near = std::move(firsts);
    near.insert(near.end(), rest.begin(), rest.end());
  }
  // A piece may pass as more than one logo of a set (a disc, and a disc with a sign cut out of it):
  // each is kept, and the one that agrees best with the print is chosen after.
  int fits = 0;
  for (const Near& candidate : near) {
    if (fits >= kShapeFits) break;
    const InkShape& piece = pieces[candidate.piece];
    const size_t l = candidate.logo;
    if (Covered(found, static_cast<int>(l), piece.rect.center)) continue;
    ++fits;
    cv::Mat h;
    const Logo& logo = *logos[l];
    if (!FitShape(page, logo, logo.shapes[candidate.shape], piece, h,
                  piece.heavy ? kHeavyLookAlike : kShapeFirstLook))
      continue;
    found.push_back(PlacedRegion(logo, l, h, PrintCorrelation(page, h, logo)));
  }
  SearchRows(page, pieces, logos, found);
}

// The outline's area that lies inside another outline, over the smaller of the two areas.
double SharedArea(const PSF_LOGO_REGION& a, const PSF_LOGO_REGION& b) {
  const std::vector<cv::Point2f> qa = Outline(a), qb = Outline(b);
  std::vector<cv::Point2f> both;
  const double smaller = std::min(std::fabs(cv::contourArea(qa)), std::fabs(cv::contourArea(qb)));
  if (!(smaller > 0)) return 0.0;
  return cv::intersectConvexConvex(qa, qb, both, true) / smaller;
}

double Area(const PSF_LOGO_REGION& r) { return std::fabs(cv::contourArea(Outline(r))); }
cv::Rect Bounds(const PSF_LOGO_REGION& r) { return cv::boundingRect(Outline(r)); }

// InkAgreement over a page area that the print lies in: the page's ink there against the picture's
// ink drawn at the print's place (nothing of the picture beyond its outline).
double InkAgreementOver(const cv::Mat& page, cv::Rect area, const cv::Mat& homography, const Logo& logo) {
  area &= cv::Rect(0, 0, page.cols, page.rows);
  if (area.width < 2 || area.height < 2) return 0.0;
  cv::Mat small;
  const cv::Mat toSmall = PrintFrame(page, homography, logo, small);
  cv::Mat blurred, drawn, pageInk;
  cv::GaussianBlur(small, blurred, cv::Size(3, 3), 0.8);
  const cv::Mat shift = (cv::Mat_<double>(3, 3) << 1, 0, -area.x, 0, 1, -area.y, 0, 0, 1);
  cv::warpPerspective(InkOf(blurred), drawn, shift * toSmall, area.size(), cv::INTER_NEAREST, cv::BORDER_CONSTANT,
                      cv::Scalar(0));
  cv::GaussianBlur(page(area), blurred, cv::Size(3, 3), 0.8);
  pageInk = InkOf(blurred);
  const double both = cv::countNonZero(pageInk & drawn), either = cv::countNonZero(pageInk | drawn);
  return either > 0 ? both / either : 0.0;
}

// A page shows colour when some of it, smoothed over JPEG's and the scanner's speckle, is clearly
// coloured; a grey page (or one printed in black only) tells nothing by colour.
constexpr int kColourChroma = 16;  // Lab's |a| + |b| of clearly coloured pixels
constexpr int kColourPixels = 24;  // at half size
bool ShowsColour(const cv::Mat& bgr) {
  if (bgr.empty() || bgr.channels() != 3) return false;
  cv::Mat half, lab;
  cv::resize(bgr, half, cv::Size((bgr.cols + 1) / 2, (bgr.rows + 1) / 2), 0, 0, cv::INTER_AREA);
  cv::GaussianBlur(half, half, cv::Size(3, 3), 0);
  cv::cvtColor(half, lab, cv::COLOR_BGR2Lab);
  int coloured = 0;
  for (int y = 0; y < lab.rows && coloured < kColourPixels; ++y) {
    const cv::Vec3b* row = lab.ptr<cv::Vec3b>(y);
    for (int x = 0; x < lab.cols; ++x)
      if (std::abs(row[x][1] - 128) + std::abs(row[x][2] - 128) >= kColourChroma) ++coloured;
  }
  return coloured >= kColourPixels;
}

// How far the ink's colour under the outline is from the picture's ink, 0 to 1, on a page that
// shows colour: both neutral or of one hue is 0, coloured against neutral or of opposite hues 1.
// The print's ink is measured against its own paper (a tinted page is no coloured ink), and only
// how coloured and of which hue counts, not how strongly: printing and scanning fade colours.
double ColourDisagreement(const cv::Mat& page, const cv::Mat& colourPage, const cv::Mat& homography, const Logo& logo) {
  if (logo.colour.empty()) return 0.0;
  cv::Mat small;
  const cv::Mat toSmall = PrintFrame(page, homography, logo, small);
  const cv::Mat back = PageUnderPrint(colourPage, toSmall, small.size()),
                grey = PageUnderPrint(page, toSmall, small.size());
  cv::Mat picture;
  cv::resize(logo.colour, picture, small.size(), 0, 0, cv::INTER_AREA);
  const cv::Mat pageInk = InkOf(grey), logoInk = InkOf(small), both = pageInk & logoInk;
  if (cv::countNonZero(both) < 12) return 0.0;
  cv::Mat paperMask;
  cv::dilate(pageInk | logoInk, paperMask, cv::Mat(), cv::Point(-1, -1), 2);
  paperMask = ~paperMask;
  cv::Mat pageLab, logoLab;
  cv::cvtColor(back, pageLab, cv::COLOR_BGR2Lab);
  cv::cvtColor(picture, logoLab, cv::COLOR_BGR2Lab);
  const cv::Scalar paper = cv::countNonZero(paperMask) > 0 ? cv::mean(pageLab, paperMask) : cv::Scalar(0, 128, 128);
  const cv::Scalar printed = cv::mean(pageLab, both), drawn = cv::mean(logoLab, both);
  const double pa = printed[1] - paper[1], pb = printed[2] - paper[2], la = drawn[1] - 128, lb = drawn[2] - 128;
  const double pc = std::hypot(pa, pb), lc = std::hypot(la, lb);
  // How coloured each side's ink is, 0 (neutral) to almost 1: the page's fades, so it is judged on
  // a smaller scale than the picture's.
  const double sp = pc / (pc + 6.0), sl = lc / (lc + 12.0);
  const double hue = pc > 0 && lc > 0 ? (1.0 - (pa * la + pb * lb) / (pc * lc)) / 2 : 0.0;
  return std::min(1.0, std::fabs(sp - sl) + sp * sl * hue);
}

// Alike logos (a flat emblem and the coloured picture it was drawn from, a disc and a sun around
// one) can each pass the checks at one place: the print there is the one whose picture agrees
// best with the page's pixels, ink and the ink's colour where the page shows colour, its tone where
// the page is grey; the others are dropped.
void KeepTheBestAtEachPlace(const cv::Mat& page, const Image& pageImage,
                            const std::vector<std::shared_ptr<const Logo>>& logos, std::vector<PSF_LOGO_REGION>& found) {
  if (found.size() < 2) return;
  bool alike = false;  // two logos at one place: only then are colour and tone looked at
  for (size_t i = 0; i < found.size() && !alike; ++i)
    for (size_t k = i + 1; k < found.size() && !alike; ++k)
      alike = found[k].logo != found[i].logo && SharedArea(found[k], found[i]) >= kSamePlace;
  if (!alike) return;
  cv::Mat colourPage = pageImage.mat().channels() >= 3 ? ColourOnWhite(pageImage) : cv::Mat();
  if (!ShowsColour(colourPage)) colourPage.release();
  const double paper = colourPage.empty() ? PaperOf(page) : 255.0;
  std::vector<double> agreement(found.size(), 0.0);
  for (size_t i = 0; i < found.size(); ++i) {
    const Logo& logo = *logos[static_cast<size_t>(found[i].logo)];
    const std::vector<cv::Point2f> from = CornersOf(logo.grey.size());
    cv::Point2f to[4];
    for (int c = 0; c < 4; ++c) to[c] = {found[i].corners[c].x, found[i].corners[c].y};
    const cv::Mat h = cv::getPerspectiveTransform(from.data(), to);
    // An outline inside a larger one at its place (a disc, where a sun's disc and rays are printed)
    // is judged on the larger one's area: the ink there that its picture leaves out counts against it.
    const PSF_LOGO_REGION* around = nullptr;
    for (const PSF_LOGO_REGION& other : found)
      if (other.logo != found[i].logo && SharedArea(other, found[i]) >= kSamePlace &&
          Area(other) * kNested > Area(found[i]) && (!around || Area(other) > Area(*around)))
        around = &other;
    agreement[i] = PrintCorrelation(page, h, logo) +
                   (around ? InkAgreementOver(page, Bounds(*around), h, logo) : InkAgreement(page, h, logo));
    if (!colourPage.empty())
      agreement[i] -= ColourDisagreement(page, colourPage, h, logo);
    else
      agreement[i] -= ToneDisagreement(page, h, logo, paper);
  }
  std::vector<size_t> order(found.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return agreement[a] > agreement[b]; });
  std::vector<bool> keep(found.size(), false);
  for (size_t i : order) {
    bool taken = false;
    for (size_t k = 0; k < found.size() && !taken; ++k)
      taken = keep[k] && found[k].logo != found[i].logo && SharedArea(found[k], found[i]) >= kSamePlace;
    keep[i] = !taken;
  }
  // Logos drawn alike to the last pixels (one icon in two themes, a picture saved again) agree with
  // a print as well as each other, up to the scan's noise: the print is named by the earlier entry.
  for (size_t i = 0; i < found.size(); ++i) {
    if (!keep[i]) continue;
    size_t earliest = i;
    for (size_t k = 0; k < found.size(); ++k)
      if (!keep[k] && found[k].logo < found[earliest].logo && agreement[k] >= agreement[i] - kAsAlike &&
          SharedArea(found[k], found[i]) >= kSamePlace)
        earliest = k;
    keep[i] = earliest == i;
    keep[earliest] = true;
  }
  std::vector<PSF_LOGO_REGION> kept;
  for (size_t i = 0; i < found.size(); ++i)
    if (keep[i]) kept.push_back(found[i]);
  found.swap(kept);
}

std::vector<PSF_LOGO_REGION> SearchPage(const cv::Mat& page, const Image& pageImage, LogoSet& set) {
  std::vector<PSF_LOGO_REGION> found;
  std::vector<cv::KeyPoint> pagePoints;
  cv::Mat pageDescriptors;
  PageFeatures(page, pagePoints, pageDescriptors);
  const std::shared_ptr<const LogoIndex> index = set.Index(kDescriptorBytes, kMinInliers);
  const std::vector<std::shared_ptr<const Logo>>& logos = set.logos();
  if (index->tree && pageDescriptors.cols == kDescriptorBytes) {
    // A page key point matches a logo among its nearest logo points when that logo's nearest point
    // is clearly nearer than the logo's next one: each logo is judged on its own, as if it were
    // searched alone, so that similar logos in one set do not hide each other.
    std::vector<std::vector<cv::DMatch>> knn;
    {
      const int k = std::min(kNeighbours, index->descriptors.rows);
      cv::Mat rows, distances;
      index->tree->knnSearch(pageDescriptors, rows, distances, k, cv::flann::SearchParams(kLookUpChecks));
      distances.convertTo(distances, CV_32F);
      knn.resize(static_cast<size_t>(pageDescriptors.rows));
      for (int q = 0; q < rows.rows; ++q)
        for (int j = 0; j < k; ++j) {
          const int row = rows.at<int>(q, j);
          if (row < 0 || row >= index->descriptors.rows) break;
          knn[static_cast<size_t>(q)].emplace_back(q, row, distances.at<float>(q, j));
        }
    }
    std::vector<std::vector<cv::Point2f>> from(logos.size()), to(logos.size());
    for (const auto& m : knn) {
      if (m.size() < 2) continue;
      for (size_t first = 0; first < m.size(); ++first) {
        const int logo = index->logo[static_cast<size_t>(m[first].trainIdx)];
        bool earlier = false;
        for (size_t j = 0; j < first; ++j) earlier = earlier || index->logo[static_cast<size_t>(m[j].trainIdx)] == logo;
        if (earlier) continue;
        // The logo's next point, or past the last neighbour when none of them is the logo's.
        float next = m.back().distance;
        for (size_t j = first + 1; j < m.size(); ++j)
          if (index->logo[static_cast<size_t>(m[j].trainIdx)] == logo) {
            next = m[j].distance;
            break;
          }
        if (m[first].distance >= kRatio * next) continue;
        const size_t row = static_cast<size_t>(m[first].trainIdx);
        from[static_cast<size_t>(logo)].push_back(
            logos[static_cast<size_t>(logo)]->features.points[static_cast<size_t>(index->point[row])].pt);
        to[static_cast<size_t>(logo)].push_back(pagePoints[static_cast<size_t>(m[first].queryIdx)].pt);
      }
    }
    for (size_t logo = 0; logo < logos.size(); ++logo)
      if (static_cast<int>(from[logo].size()) >= kMinInliers)
        FitInstances(page, *logos[logo], static_cast<int>(logo), std::move(from[logo]), std::move(to[logo]), found);
  }
  SearchShapes(page, pageImage.mat().channels() >= 3 ? ColourOnWhite(pageImage) : cv::Mat(), logos, found);
  KeepTheBestAtEachPlace(page, pageImage, logos, found);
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
      std::vector<PSF_LOGO_REGION> found = SearchPage(grey, *own, *logos);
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
