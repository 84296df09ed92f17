// Pictures of a sheet photographed on a background, made by code with the sheet's corners known:
// the page warped onto the background, then uneven light, a soft shadow, blur, sensor noise and
// JPEG, as a phone camera gives them. Also textured backgrounds drawn by code, and the Jaccard
// index of a found outline measured in the sheet's own frame.
#pragma once

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <random>
#include <vector>

namespace vl::test {

using SheetCorners = std::array<cv::Point2f, 4>;  // top left, top right, bottom right, bottom left

struct SceneLook {
  double lightLow = 1.0, lightHigh = 1.0;  // light factor across the picture, from one side to the other
  double lightAngle = 0;                   // direction of that change, radians
  double paperTone = 0.95;                 // the white of the paper under the light
  double shadow = 0;                       // darkening of the background beside the sheet, 0..1
  double blur = 0;                         // Gaussian sigma, pixels
  double noise = 0;                        // sensor noise sigma, grey levels
  int jpegQuality = 0;                     // 0: no JPEG
};

// A look drawn at random within what a handheld photograph shows.
inline SceneLook RandomLook(std::mt19937& rng) {
  std::uniform_real_distribution<double> u(0, 1);
  SceneLook l;
  l.lightLow = 0.65 + 0.25 * u(rng);
  l.lightHigh = 1.0 + 0.1 * u(rng);
  l.lightAngle = 2 * CV_PI * u(rng);
  l.paperTone = 0.85 + 0.12 * u(rng);
  l.shadow = 0.35 * u(rng);
  l.blur = 0.4 + 1.1 * u(rng);
  l.noise = 1.5 + 4.5 * u(rng);
  l.jpegQuality = 40 + static_cast<int>(45 * u(rng));
  return l;
}

// Corners of a sheet of the given aspect (width / height) placed in a picture of `size`: turned by
// up to maxTurn degrees either way, each corner pushed up to `perspective` of the sheet's size as
// a camera held at an angle does, and kept `margin` pixels inside the picture.
inline SheetCorners PlaceSheet(cv::Size size, double aspect, double maxTurn, double perspective, std::mt19937& rng,
                               int margin = 10) {
  std::uniform_real_distribution<double> u(0, 1);
  for (int attempt = 0;; ++attempt) {
    const double fill = 0.55 + 0.35 * u(rng);  // share of the largest upright sheet that fits
    const double turn = (2 * u(rng) - 1) * maxTurn * CV_PI / 180;
    double h = fill * std::min(size.width / aspect, static_cast<double>(size.height));
    double w = h * aspect;
    const double c = std::cos(turn), s = std::sin(turn);
    const cv::Point2d centre(size.width * (0.45 + 0.1 * u(rng)), size.height * (0.45 + 0.1 * u(rng)));
    const cv::Point2d local[4] = {{-w / 2, -h / 2}, {w / 2, -h / 2}, {w / 2, h / 2}, {-w / 2, h / 2}};
    SheetCorners q;
    bool fits = true;
    for (int k = 0; k < 4; ++k) {
      const double jx = (2 * u(rng) - 1) * perspective * w, jy = (2 * u(rng) - 1) * perspective * h;
      const double x = local[k].x + jx, y = local[k].y + jy;
      const cv::Point2d p = centre + cv::Point2d(x * c - y * s, x * s + y * c);
      q[static_cast<size_t>(k)] = cv::Point2f(p);
      if (p.x < margin || p.y < margin || p.x > size.width - 1 - margin || p.y > size.height - 1 - margin) fits = false;
    }
    if (fits || attempt > 200) return q;
  }
}

// The background scaled to cover `size` and cut out of it at random, as grey.
inline cv::Mat CoverWith(const cv::Mat& photo, cv::Size size, std::mt19937& rng) {
  cv::Mat grey;
  if (photo.channels() == 3)
    cv::cvtColor(photo, grey, cv::COLOR_BGR2GRAY);
  else if (photo.channels() == 4)
    cv::cvtColor(photo, grey, cv::COLOR_BGRA2GRAY);
  else
    grey = photo;
  std::uniform_real_distribution<double> u(0, 1);
  const double cover = std::max(static_cast<double>(size.width) / grey.cols, static_cast<double>(size.height) / grey.rows);
  const double scale = cover * (1.0 + 0.4 * u(rng));
  cv::Mat scaled;
  cv::resize(grey, scaled, cv::Size(), scale, scale, scale < 1 ? cv::INTER_AREA : cv::INTER_CUBIC);
  const int x = static_cast<int>(u(rng) * std::max(0, scaled.cols - size.width));
  const int y = static_cast<int>(u(rng) * std::max(0, scaled.rows - size.height));
  return scaled(cv::Rect(x, y, std::min(size.width, scaled.cols), std::min(size.height, scaled.rows))).clone();
}

// Light, blur, noise and JPEG over a grey picture.
inline cv::Mat Degrade(const cv::Mat& scene, const SceneLook& look, std::mt19937& rng) {
  cv::Mat f;
  scene.convertTo(f, CV_32F);
  if (look.lightLow != 1.0 || look.lightHigh != 1.0) {
    const float dx = static_cast<float>(std::cos(look.lightAngle)), dy = static_cast<float>(std::sin(look.lightAngle));
    const float half = 0.5f * std::hypot(static_cast<float>(f.cols), static_cast<float>(f.rows));
    for (int y = 0; y < f.rows; ++y) {
      float* row = f.ptr<float>(y);
      for (int x = 0; x < f.cols; ++x) {
        const float t = ((x - f.cols / 2.0f) * dx + (y - f.rows / 2.0f) * dy) / half * 0.5f + 0.5f;
        row[x] *= static_cast<float>(look.lightLow + (look.lightHigh - look.lightLow) * std::clamp(t, 0.0f, 1.0f));
      }
    }
  }
  if (look.blur > 0) cv::GaussianBlur(f, f, cv::Size(), look.blur);
  if (look.noise > 0) {
    cv::Mat n(f.size(), CV_32F);
    cv::RNG(rng()).fill(n, cv::RNG::NORMAL, 0, look.noise);
    f += n;
  }
  cv::Mat out;
  f.convertTo(out, CV_8U);
  if (look.jpegQuality > 0) {
    std::vector<uchar> bytes;
    cv::imencode(".jpg", out, bytes, {cv::IMWRITE_JPEG_QUALITY, look.jpegQuality});
    out = cv::imdecode(bytes, cv::IMREAD_GRAYSCALE);
  }
  return out;
}

// The grey page warped onto the grey background with the given corners, with a soft shadow of
// the sheet on the background beside it, then degraded as `look` says.
inline cv::Mat ComposeScene(const cv::Mat& page, const cv::Mat& background, const SheetCorners& corners,
                            const SceneLook& look, std::mt19937& rng) {
  // Corners count pixel i as covering [i, i + 1); OpenCV warps pixel centres.
  const float w = static_cast<float>(page.cols), hh = static_cast<float>(page.rows);
  const cv::Point2f src[4] = {{-0.5f, -0.5f}, {w - 0.5f, -0.5f}, {w - 0.5f, hh - 0.5f}, {-0.5f, hh - 0.5f}};
  cv::Point2f dst[4];
  for (size_t k = 0; k < 4; ++k) dst[k] = corners[k] - cv::Point2f(0.5f, 0.5f);
  const cv::Mat h = cv::getPerspectiveTransform(src, dst);
  cv::Mat paper, mask;
  cv::Mat pageF;
  page.convertTo(pageF, CV_32F, look.paperTone);
  cv::warpPerspective(pageF, paper, h, background.size(), cv::INTER_LINEAR, cv::BORDER_CONSTANT);
  cv::Mat ones(page.size(), CV_32F, cv::Scalar(1));
  cv::warpPerspective(ones, mask, h, background.size(), cv::INTER_LINEAR, cv::BORDER_CONSTANT);
  cv::Mat bg;
  background.convertTo(bg, CV_32F);
  if (look.shadow > 0) {
    cv::Mat shade;
    const cv::Mat shift = (cv::Mat_<double>(2, 3) << 1, 0, 3, 0, 1, 4);
    cv::warpAffine(mask, shade, shift, mask.size());
    cv::GaussianBlur(shade, shade, cv::Size(), 4);
    bg = bg.mul(1.0 - shade * look.shadow);
  }
  cv::Mat composed = paper + bg.mul(1.0 - mask);  // paper is already weighted by the mask's coverage
  cv::Mat out;
  composed.convertTo(out, CV_8U);
  return Degrade(out, look, rng);
}

// A background drawn by code: 0 wood grain, 1 woven cloth, 2 gravel, 3 a light, finely mottled
// table top, 4 a dark stone floor with tiles.
inline cv::Mat DrawnBackground(int kind, cv::Size size, std::mt19937& rng) {
  cv::Mat out(size, CV_32F);
  cv::Mat n(size, CV_32F);
  std::uniform_real_distribution<float> u(0, 1);
  cv::RNG cvRng(rng());  // OpenCV's own generator is shared by the process: not repeatable
  auto randu = [&](cv::Mat& m, double lo, double hi) { cvRng.fill(m, cv::RNG::UNIFORM, lo, hi); };
  auto randn = [&](cv::Mat& m, double mean, double sigma) { cvRng.fill(m, cv::RNG::NORMAL, mean, sigma); };
  switch (kind) {
    case 0: {  // wood: bands along x bent by low-frequency noise
      cv::Mat low(size.height / 16 + 2, size.width / 16 + 2, CV_32F);
      randu(low, 0, 1);
      cv::resize(low, low, size, 0, 0, cv::INTER_CUBIC);
      const float period = 9 + 6 * u(rng);
      for (int y = 0; y < size.height; ++y)
        for (int x = 0; x < size.width; ++x) {
          const float v = std::sin((y + 25 * low.at<float>(y, x)) / period * 2 * static_cast<float>(CV_PI));
          out.at<float>(y, x) = 120 + 35 * v;
        }
      randn(n, 0, 8);
      break;
    }
    case 1: {  // cloth: a fine weave
      for (int y = 0; y < size.height; ++y)
        for (int x = 0; x < size.width; ++x)
          out.at<float>(y, x) = 150 + 25 * std::sin(x * 1.7f) * std::sin(y * 1.7f);
      randn(n, 0, 10);
      break;
    }
    case 2: {  // gravel: blobs of many greys
      out.setTo(110);
      for (int i = 0; i < size.area() / 40; ++i) {
        const cv::Point c(static_cast<int>(u(rng) * size.width), static_cast<int>(u(rng) * size.height));
        cv::circle(out, c, 2 + static_cast<int>(u(rng) * 5), cv::Scalar(40 + 170 * u(rng)), cv::FILLED);
      }
      randn(n, 0, 6);
      break;
    }
    case 3: {  // a light table top, nearly as light as paper, mottled
      cv::Mat low(size.height / 8 + 2, size.width / 8 + 2, CV_32F);
      randn(low, 0, 1);
      cv::resize(low, low, size, 0, 0, cv::INTER_CUBIC);
      out = 200 + 12 * low;
      randn(n, 0, 7);
      break;
    }
    default: {  // dark tiles with lighter joints
      out.setTo(70);
      const int tile = 60 + static_cast<int>(u(rng) * 40);
      for (int y = 0; y < size.height; y += tile) cv::line(out, {0, y}, {size.width, y}, cv::Scalar(150), 3);
      for (int x = 0; x < size.width; x += tile) cv::line(out, {x, 0}, {x, size.height}, cv::Scalar(150), 3);
      randn(n, 0, 12);
      break;
    }
  }
  out += n;
  cv::Mat grey;
  out.convertTo(grey, CV_8U);
  return grey;
}

inline double PolygonArea(const std::vector<cv::Point2f>& p) { return std::abs(cv::contourArea(p)); }

// The Jaccard index of a found outline against the true one, both taken into the frame of the
// sheet itself (width × height), where the true outline is the whole rectangle.
inline double DocumentJaccard(const SheetCorners& truth, const SheetCorners& found, cv::Size2f sheet) {
  const cv::Point2f frame[4] = {{0, 0}, {sheet.width, 0}, {sheet.width, sheet.height}, {0, sheet.height}};
  const cv::Mat h = cv::getPerspectiveTransform(truth.data(), frame);
  std::vector<cv::Point2f> mapped;
  for (const auto& p : found) {
    const double* m = h.ptr<double>(0);
    const double w = m[6] * p.x + m[7] * p.y + m[8];
    if (w <= 1e-9) return 0;  // behind the camera: nothing in common
    mapped.emplace_back(static_cast<float>((m[0] * p.x + m[1] * p.y + m[2]) / w),
                        static_cast<float>((m[3] * p.x + m[4] * p.y + m[5]) / w));
  }
  std::vector<cv::Point2f> hull;
  cv::convexHull(mapped, hull);
  const std::vector<cv::Point2f> rect(frame, frame + 4);
  std::vector<cv::Point2f> common;
  const double inter = cv::intersectConvexConvex(rect, hull, common);
  const double uni = PolygonArea(rect) + PolygonArea(hull) - inter;
  return uni > 0 ? inter / uni : 0;
}

}  // namespace vl::test
