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
  double shadowAngle = 0.9273;             // the way the shadow falls, radians (down and right)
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
  l.shadowAngle = l.lightAngle + CV_PI;  // away from the side the light comes from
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
// the sheet on the background beside it, not yet degraded.
inline cv::Mat ComposeSheet(const cv::Mat& page, const cv::Mat& background, const SheetCorners& corners,
                            const SceneLook& look) {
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
    const cv::Mat shift = (cv::Mat_<double>(2, 3) << 1, 0, 5 * std::cos(look.shadowAngle), 0, 1,
                           5 * std::sin(look.shadowAngle));
    cv::warpAffine(mask, shade, shift, mask.size());
    cv::GaussianBlur(shade, shade, cv::Size(), 4);
    bg = bg.mul(1.0 - shade * look.shadow);
  }
  cv::Mat composed = paper + bg.mul(1.0 - mask);  // paper is already weighted by the mask's coverage
  cv::Mat out;
  composed.convertTo(out, CV_8U);
  return out;
}

// The sheet composed as above, then degraded as `look` says.
inline cv::Mat ComposeScene(const cv::Mat& page, const cv::Mat& background, const SheetCorners& corners,
                            const SceneLook& look, std::mt19937& rng) {
  return Degrade(ComposeSheet(page, background, corners, look), look, rng);
}

// A sheet that fills `fill` of the picture's area (0.8 to 0.95 in a close-up) and comes within a
// few pixels of the picture's edges: each side set in by its own margin, each corner moved a
// little, at least one of them onto the border itself.
inline SheetCorners PlaceFilling(cv::Size size, double fill, std::mt19937& rng) {
  std::uniform_real_distribution<double> u(0, 1);
  const double w = size.width, h = size.height;
  // Margins on the four sides that together leave `fill` of the area.
  const double keep = std::sqrt(fill);
  const double mx = (1 - keep) * w, my = (1 - keep) * h;
  const double left = mx * u(rng), top = my * u(rng);
  const double xs[2] = {left, w - (mx - left)}, ys[2] = {top, h - (my - top)};
  SheetCorners q = {cv::Point2f(static_cast<float>(xs[0]), static_cast<float>(ys[0])),
                    cv::Point2f(static_cast<float>(xs[1]), static_cast<float>(ys[0])),
                    cv::Point2f(static_cast<float>(xs[1]), static_cast<float>(ys[1])),
                    cv::Point2f(static_cast<float>(xs[0]), static_cast<float>(ys[1]))};
  for (auto& p : q) {
    p.x = std::clamp(p.x + static_cast<float>((2 * u(rng) - 1) * 0.02 * w), 0.0f, static_cast<float>(w));
    p.y = std::clamp(p.y + static_cast<float>((2 * u(rng) - 1) * 0.02 * h), 0.0f, static_cast<float>(h));
  }
  // The corner nearest the border is put on it.
  size_t nearest = 0;
  double gap = 1e9;
  for (size_t k = 0; k < 4; ++k) {
    const double g = std::min({static_cast<double>(q[k].x), static_cast<double>(q[k].y), w - q[k].x, h - q[k].y});
    if (g < gap) gap = g, nearest = k;
  }
  cv::Point2f& p = q[nearest];
  const double toX = std::min<double>(p.x, w - p.x), toY = std::min<double>(p.y, h - p.y);
  if (toX < toY)
    p.x = p.x < w / 2 ? 0.0f : static_cast<float>(w);
  else
    p.y = p.y < h / 2 ? 0.0f : static_cast<float>(h);
  return q;
}

// Haze: the picture blended towards a light grey by `amount` (0..1), which lowers its contrast
// by as much.
inline void Haze(cv::Mat& grey, double amount, double level) {
  grey.convertTo(grey, CV_8U, 1 - amount, amount * level);
}

// A background brought close to the paper's brightness: its pattern kept, its grey levels mapped
// to a mean of `mean` with a spread of `spread`.
inline cv::Mat Lighten(const cv::Mat& grey, double mean, double spread) {
  cv::Scalar m, sd;
  cv::meanStdDev(grey, m, sd);
  const double gain = spread / std::max(1.0, sd[0]);
  cv::Mat out;
  grey.convertTo(out, CV_8U, gain, mean - gain * m[0]);
  return out;
}

enum class Occluder { kLeaves, kHand, kPen };

// Something lying across the sheet's outline: a few leaves (textured with `texture`), a hand
// reaching in from outside, or a pen; across one side, or across a corner and so two sides.
inline void Occlude(cv::Mat& scene, const SheetCorners& q, Occluder kind, bool twoSides, const cv::Mat& texture,
                    std::mt19937& rng) {
  std::uniform_real_distribution<double> u(0, 1);
  const size_t k = static_cast<size_t>(u(rng) * 4) % 4;
  const cv::Point2f a = q[k], b = q[(k + 1) % 4];
  const float side = std::hypot(b.x - a.x, b.y - a.y);
  const cv::Point2f along = (b - a) / side;
  cv::Point2f inward(-along.y, along.x);
  cv::Point2f centre(0, 0);
  for (const auto& p : q) centre += p * 0.25f;
  if (inward.dot(centre - a) < 0) inward = -inward;
  const cv::Point2f at = twoSides ? b : a + (b - a) * static_cast<float>(0.25 + 0.5 * u(rng));
  const float size = 0.5f * std::min(side, std::hypot(q[(k + 2) % 4].x - b.x, q[(k + 2) % 4].y - b.y));
  cv::Mat mask = cv::Mat::zeros(scene.size(), CV_8U);
  cv::Mat paint(scene.size(), CV_8U, cv::Scalar(0));
  auto capsule = [&](cv::Point2f from, cv::Point2f to, float width, double grey) {
    cv::line(mask, from, to, cv::Scalar(255), std::max(1, cvRound(width)), cv::LINE_AA);
    cv::line(paint, from, to, cv::Scalar(grey), std::max(1, cvRound(width)), cv::LINE_AA);
  };
  switch (kind) {
    case Occluder::kLeaves: {
      cv::Mat tex;
      cv::resize(texture, tex, scene.size(), 0, 0, cv::INTER_AREA);
      const int leaves = 2 + static_cast<int>(u(rng) * 3);
      for (int i = 0; i < leaves; ++i) {
        const double angle = 2 * CV_PI * u(rng);
        const float length = size * static_cast<float>(0.45 + 0.45 * u(rng));
        const cv::Point2f dir(static_cast<float>(std::cos(angle)), static_cast<float>(std::sin(angle)));
        const cv::Point2f normal(-dir.y, dir.x);
        const cv::Point2f base = at + inward * static_cast<float>((u(rng) - 0.5) * 0.3 * size);
        std::vector<cv::Point> leaf;
        for (int s = 0; s <= 16; ++s) {
          const float t = static_cast<float>(s) / 16;
          const float half = 0.22f * length * std::sin(t * static_cast<float>(CV_PI));
          leaf.emplace_back(base + dir * (t * length) + normal * half);
        }
        for (int s = 15; s > 0; --s) {
          const float t = static_cast<float>(s) / 16;
          const float half = 0.22f * length * std::sin(t * static_cast<float>(CV_PI));
          leaf.emplace_back(base + dir * (t * length) - normal * half);
        }
        cv::Mat one = cv::Mat::zeros(scene.size(), CV_8U);
        cv::fillPoly(one, std::vector<std::vector<cv::Point>>{leaf}, cv::Scalar(255), cv::LINE_AA);
        cv::Mat shaded;
        tex.convertTo(shaded, CV_8U, 0.6 + 0.5 * u(rng), 10 * u(rng));
        shaded.copyTo(paint, one);
        mask |= one;
        cv::line(paint, base, base + dir * length, cv::Scalar(40 + 60 * u(rng)), 1, cv::LINE_AA);  // the midrib
      }
      break;
    }
    case Occluder::kHand: {
      const double skin = 120 + 70 * u(rng);
      const cv::Point2f palm = at - inward * (0.35f * size);
      cv::ellipse(mask, palm, cv::Size(cvRound(0.3f * size), cvRound(0.22f * size)),
                  std::atan2(inward.y, inward.x) * 180 / CV_PI, 0, 360, cv::Scalar(255), cv::FILLED, cv::LINE_AA);
      cv::ellipse(paint, palm, cv::Size(cvRound(0.3f * size), cvRound(0.22f * size)),
                  std::atan2(inward.y, inward.x) * 180 / CV_PI, 0, 360, cv::Scalar(skin), cv::FILLED, cv::LINE_AA);
      const cv::Point2f across(-inward.y, inward.x);
      for (int f = 0; f < 4; ++f) {
        const float off = (static_cast<float>(f) - 1.5f) * 0.1f * size;
        const float reach = size * (0.45f + 0.12f * static_cast<float>(f == 1 || f == 2));
        capsule(palm + across * off, palm + across * off + inward * reach, 0.085f * size, skin - 8 * f);
      }
      capsule(palm - across * (0.22f * size), palm - across * (0.32f * size) + inward * (0.25f * size), 0.09f * size,
              skin - 12);  // the thumb
      cv::GaussianBlur(paint, paint, cv::Size(), 2);  // rounded, softly lit
      break;
    }
    case Occluder::kPen: {
      const double angle = std::atan2(inward.y, inward.x) + (u(rng) - 0.5) * 1.6;
      const cv::Point2f dir(static_cast<float>(std::cos(angle)), static_cast<float>(std::sin(angle)));
      const float length = size * static_cast<float>(0.8 + 0.6 * u(rng));
      const cv::Point2f from = at - dir * (length * 0.45f), to = at + dir * (length * 0.55f);
      const double body = u(rng) < 0.5 ? 25 + 40 * u(rng) : 150 + 60 * u(rng);
      capsule(from, to, 5 + 4 * static_cast<float>(u(rng)), body);
      cv::line(paint, from, to, cv::Scalar(std::min(255.0, body + 60)), 1, cv::LINE_AA);  // its gloss
      break;
    }
  }
  cv::Mat soft;
  cv::GaussianBlur(mask, soft, cv::Size(), 0.8);
  // A soft shadow beside it, then the occluder itself.
  cv::Mat shadow;
  const cv::Mat shift = (cv::Mat_<double>(2, 3) << 1, 0, 4, 0, 1, 5);
  cv::warpAffine(soft, shadow, shift, soft.size());
  cv::GaussianBlur(shadow, shadow, cv::Size(), 4);
  cv::Mat f, s, m, p;
  scene.convertTo(f, CV_32F);
  shadow.convertTo(s, CV_32F, 0.35 / 255);
  soft.convertTo(m, CV_32F, 1.0 / 255);
  paint.convertTo(p, CV_32F);
  f = f.mul(1.0 - s);
  f = f.mul(1.0 - m) + p.mul(m);
  f.convertTo(scene, CV_8U);
}

// The front of a building: a wall of the given texture with rows of windows (dark panes in light
// frames, crossed by glazing bars), seen at a slant.
inline cv::Mat DrawFacade(const cv::Mat& wall, cv::Size size, std::mt19937& rng) {
  std::uniform_real_distribution<double> u(0, 1);
  cv::Mat front = Lighten(wall, 110 + 60 * u(rng), 20);
  const int cols = 2 + static_cast<int>(u(rng) * 4), rows = 2 + static_cast<int>(u(rng) * 4);
  const double cw = static_cast<double>(size.width) / cols, ch = static_cast<double>(size.height) / rows;
  const double pane = 40 + 60 * u(rng), frame = 190 + 50 * u(rng);
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < cols; ++c) {
      const cv::Rect w(cvRound(c * cw + 0.2 * cw), cvRound(r * ch + 0.15 * ch), cvRound(0.6 * cw), cvRound(0.65 * ch));
      cv::rectangle(front, w, cv::Scalar(frame), cv::FILLED);
      const cv::Rect glass(w.x + 5, w.y + 5, w.width - 10, w.height - 10);
      cv::rectangle(front, glass, cv::Scalar(pane + 30 * u(rng)), cv::FILLED);
      cv::line(front, {glass.x + glass.width / 2, glass.y}, {glass.x + glass.width / 2, glass.y + glass.height},
               cv::Scalar(frame), 3);
      cv::line(front, {glass.x, glass.y + glass.height / 3}, {glass.x + glass.width, glass.y + glass.height / 3},
               cv::Scalar(frame), 3);
    }
  const float w = static_cast<float>(size.width), h = static_cast<float>(size.height);
  const cv::Point2f src[4] = {{0, 0}, {w, 0}, {w, h}, {0, h}};
  cv::Point2f dst[4];
  for (int k = 0; k < 4; ++k)
    dst[k] = src[k] + cv::Point2f(static_cast<float>((u(rng) - 0.5) * 0.15 * w), static_cast<float>((u(rng) - 0.5) * 0.1 * h));
  cv::Mat out;
  cv::warpPerspective(front, out, cv::getPerspectiveTransform(src, dst), size, cv::INTER_LINEAR, cv::BORDER_REFLECT);
  return out;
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
    case 5: {  // a printed cloth of large rounded patches in two greys
      cv::Mat low(size.height / 48 + 2, size.width / 48 + 2, CV_32F);
      randn(low, 0, 1);
      cv::resize(low, low, size, 0, 0, cv::INTER_CUBIC);
      cv::threshold(low, out, 0, 1, cv::THRESH_BINARY);
      cv::GaussianBlur(out, out, cv::Size(), 1.5);
      out = 120 + 60 * out;
      randn(n, 0, 5);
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
