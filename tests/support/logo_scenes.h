// Printed-logo scenes for the logo finder's tests and benchmark: logo pictures cut from images that
// Debian packages ship, pasted into rendered pages scaled, turned and blurred, with the noise of a
// print run through a scanner, and the outline each pasted logo really has.
#pragma once

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <cmath>
#include <random>
#include <string>
#include <vector>

namespace vl::test {

// A logo picture as the logo engine trims it: the bounds of what is darker than the paper.
inline cv::Mat TrimToInk(const cv::Mat& bgr) {
  cv::Mat grey;
  cv::cvtColor(bgr, grey, cv::COLOR_BGR2GRAY);
  std::vector<cv::Point> ink;
  cv::findNonZero(grey < 245, ink);
  return ink.empty() ? bgr.clone() : bgr(cv::boundingRect(ink)).clone();
}

// 8-bit colour over white from an image file (alpha composed onto white); empty when unreadable.
inline cv::Mat ReadPicture(const std::string& file) {
  cv::Mat m = cv::imread(file, cv::IMREAD_UNCHANGED);
  if (m.empty()) return m;
  if (m.channels() == 1) cv::cvtColor(m, m, cv::COLOR_GRAY2BGR);
  if (m.channels() == 4) {
    cv::Mat out(m.size(), CV_8UC3);
    for (int y = 0; y < m.rows; ++y)
      for (int x = 0; x < m.cols; ++x) {
        const cv::Vec4b p = m.at<cv::Vec4b>(y, x);
        const double a = p[3] / 255.0;
        for (int c = 0; c < 3; ++c) out.at<cv::Vec3b>(y, x)[c] = cv::saturate_cast<uchar>(p[c] * a + 255 * (1 - a));
      }
    m = out;
  }
  return m;
}

// count logo pictures: the libpng test image at twice its size, then tiles of the leptonica sample
// photographs cut side by side (no two share pixels), then the same tiles mirrored. Empty when the
// images are not installed.
inline std::vector<cv::Mat> DebianLogoPictures(size_t count) {
  std::vector<cv::Mat> logos;
  cv::Mat png = ReadPicture("/usr/share/doc/libpng-dev/examples/pngtest.png");
  cv::Mat dave = ReadPicture("/usr/share/doc/libleptonica-dev/dave-orig.png");
  cv::Mat vessels = ReadPicture("/usr/share/doc/libleptonica-dev/aneurisms8.jpg");
  if (png.empty() || dave.empty()) return logos;
  cv::Mat big;
  cv::resize(png, big, cv::Size(), 2.0, 2.0, cv::INTER_CUBIC);
  logos.push_back(TrimToInk(big));
  std::vector<cv::Mat> tiles;
  auto cut = [&](const cv::Mat& whole, cv::Rect area, cv::Size size) {
    const cv::Mat src = whole(area & cv::Rect(0, 0, whole.cols, whole.rows));
    for (int y = 0; y + size.height <= src.rows; y += size.height)
      for (int x = 0; x + size.width <= src.cols; x += size.width) {
        cv::Mat tile = src(cv::Rect(x, y, size.width, size.height)).clone();
        cv::Mat grey;
        cv::cvtColor(tile, grey, cv::COLOR_BGR2GRAY);
        cv::Scalar mean, dev;
        cv::meanStdDev(grey, mean, dev);
        if (dev[0] >= 25) tiles.push_back(TrimToInk(tile));  // a flat tile is no logo
      }
  };
  // Large tiles first: the first logos are the ones that still show details at half size.
  cut(dave, {0, 0, dave.cols, 600}, {150, 120});
  if (!vessels.empty()) cut(vessels, {0, 0, vessels.cols, vessels.rows}, {85, 85});
  cut(dave, {0, 600, dave.cols, dave.rows - 600}, {100, 90});
  const size_t unmirrored = tiles.size();
  for (size_t i = 0; i < unmirrored; ++i) {
    cv::Mat mirrored;
    cv::flip(tiles[i], mirrored, 1);
    tiles.push_back(mirrored);
  }
  for (size_t i = 0; logos.size() < count && i < tiles.size(); ++i) logos.push_back(tiles[i]);
  return logos;
}

struct PlacedLogo {
  int logo = -1;
  cv::Point2f corners[4];  // top left, top right, bottom right, bottom left, in page pixels
};

struct LogoPlacement {
  int logo;
  double scale;    // 0.5 to 2
  double degrees;  // turned, counter-clockwise
  cv::Point2f centre;
};

// The logo pasted into the page (8-bit colour) as printed: the ink darkens the paper.
inline PlacedLogo PasteLogo(cv::Mat& page, const cv::Mat& logo, const LogoPlacement& p) {
  const cv::Point2f centre(logo.cols / 2.0f, logo.rows / 2.0f);
  cv::Mat m = cv::getRotationMatrix2D(centre, p.degrees, p.scale);
  m.at<double>(0, 2) += p.centre.x - centre.x;
  m.at<double>(1, 2) += p.centre.y - centre.y;
  cv::Mat warped(page.size(), CV_8UC3, cv::Scalar(255, 255, 255));
  cv::warpAffine(logo, warped, m, page.size(), cv::INTER_LINEAR, cv::BORDER_CONSTANT, cv::Scalar(255, 255, 255));
  cv::Mat mask(logo.size(), CV_8U, cv::Scalar(255)), warpedMask;
  cv::warpAffine(mask, warpedMask, m, page.size(), cv::INTER_LINEAR, cv::BORDER_CONSTANT, cv::Scalar(0));
  warped.copyTo(page, warpedMask > 127);
  PlacedLogo placed;
  placed.logo = p.logo;
  const cv::Point2f source[4] = {{0, 0},
                                 {static_cast<float>(logo.cols), 0},
                                 {static_cast<float>(logo.cols), static_cast<float>(logo.rows)},
                                 {0, static_cast<float>(logo.rows)}};
  for (int i = 0; i < 4; ++i) {
    placed.corners[i].x = static_cast<float>(m.at<double>(0, 0) * source[i].x + m.at<double>(0, 1) * source[i].y +
                                             m.at<double>(0, 2));
    placed.corners[i].y = static_cast<float>(m.at<double>(1, 0) * source[i].x + m.at<double>(1, 1) * source[i].y +
                                             m.at<double>(1, 2));
  }
  return placed;
}

// A print run through a scanner: a little blur, a paper tint, uneven exposure and sensor noise.
inline void PrintAndScan(cv::Mat& page, unsigned seed) {
  std::mt19937 random(seed);
  cv::GaussianBlur(page, page, cv::Size(3, 3), 0.7);
  cv::Mat f;
  page.convertTo(f, CV_32FC3);
  std::uniform_real_distribution<double> contrast(0.85, 1.0), tint(0, 12);
  const double c = contrast(random), t = tint(random);
  f = f * c + cv::Scalar(t, t * 0.8, t * 0.5);
  // The noise from a generator of the scene's own: the thread's would make the page depend on
  // whatever drew from it before.
  cv::Mat noise(page.size(), CV_32FC3);
  cv::RNG(seed).fill(noise, cv::RNG::NORMAL, cv::Scalar::all(0), cv::Scalar::all(6));
  f += noise;
  f.convertTo(page, CV_8UC3);
}

// A harsher scan: PrintAndScan, then the scanner's own blur, grey if asked, and the artefacts of
// JPEG at quality 70.
inline void ScanHarshly(cv::Mat& page, unsigned seed, double blur, bool grey) {
  PrintAndScan(page, seed);
  cv::GaussianBlur(page, page, cv::Size(0, 0), blur);
  if (grey) {
    cv::Mat g;
    cv::cvtColor(page, g, cv::COLOR_BGR2GRAY);
    cv::cvtColor(g, page, cv::COLOR_GRAY2BGR);
  }
  std::vector<uchar> jpeg;
  cv::imencode(".jpg", page, jpeg, {cv::IMWRITE_JPEG_QUALITY, 70});
  page = cv::imdecode(jpeg, cv::IMREAD_COLOR);
}

// Intersection over union of two convex outlines.
inline double OutlineIoU(const cv::Point2f a[4], const cv::Point2f b[4]) {
  std::vector<cv::Point2f> pa(a, a + 4), pb(b, b + 4), both;
  const double inter = cv::intersectConvexConvex(pa, pb, both, true);
  const double uni = cv::contourArea(pa) + cv::contourArea(pb) - inter;
  return uni > 0 ? inter / uni : 0.0;
}

}  // namespace vl::test
