// The geometry engine through the built PixelSift.dll: sheet outlines on drawn page images, pages
// without a sheet, and rectification of an outline into an upright picture.
#include "psf_module.h"
#include "sheet_scenes.h"
#include "support/hr_matchers.h"
#include "support/test_paths.h"

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

using vl::test::HrIs;

struct Corner {
  float x, y;
};

// A page image at 72 dpi: background grey, a sheet of another grey with the four corners given
// (top left, top right, bottom right, bottom left), a few dark text lines on the sheet.
cv::Mat DrawSheet(int width, int height, int background, int sheet, const Corner (&c)[4], bool text = true) {
  cv::Mat page(height, width, CV_8UC1, cv::Scalar(background));
  std::vector<cv::Point> poly;
  for (const Corner& k : c) poly.emplace_back(cvRound(k.x), cvRound(k.y));
  cv::fillConvexPoly(page, poly, cv::Scalar(sheet), cv::LINE_AA);
  if (text) {
    const cv::Point2f tl(c[0].x, c[0].y), tr(c[1].x, c[1].y), bl(c[3].x, c[3].y);
    for (int line = 1; line <= 12; ++line) {
      const float t = static_cast<float>(line) / 14.0f;
      const cv::Point2f start = tl + (bl - tl) * t + (tr - tl) * 0.12f;
      const cv::Point2f end = start + (tr - tl) * 0.7f;
      cv::line(page, start, end, cv::Scalar(sheet > 128 ? 30 : 250), 2, cv::LINE_AA);
    }
  }
  return page;
}

// The look of a page scanned or photographed in even light: a little blur, noise and JPEG.
vl::test::SceneLook ScannedLook(double noise = 3) {
  vl::test::SceneLook look;
  look.paperTone = 0.92;
  look.blur = 0.8;
  look.noise = noise;
  look.jpegQuality = 75;
  return look;
}

class QuadDetect : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = module_.Root();
    ASSERT_TRUE(root_);
    ASSERT_THAT(root_->GetGeometryEngine(engine_.put()), HrIs(S_OK));
    ASSERT_TRUE(engine_);
  }

  HRESULT Detect(cv::Mat& grey, PSF_POINTF (&corners)[4]) {
    vl::ComPtr<IPixelSiftImage> image;
    HRESULT hr = root_->WrapImageBuffer(grey.data, grey.cols, grey.rows, static_cast<INT>(grey.step),
                                        PSF_FORMAT_GREY8, image.put());
    if (FAILED(hr)) return hr;
    image->SetResolution(72);
    for (auto& c : corners) c = {-1000.0f, -1000.0f};
    return engine_->DetectQuad(image.get(), corners);
  }

  // A sheet is found in `scene`, and it is the one at `truth`: a Jaccard index of at least 0.95
  // in the frame of the page it shows.
  void ExpectFound(cv::Mat& scene, const vl::test::SheetCorners& truth, const cv::Mat& page) {
    PSF_POINTF found[4];
    ASSERT_THAT(Detect(scene, found), HrIs(S_OK));
    vl::test::SheetCorners got;
    for (size_t k = 0; k < 4; ++k) got[k] = {found[k].x, found[k].y};
    EXPECT_GE(
        vl::test::DocumentJaccard(truth, got, cv::Size2f(static_cast<float>(page.cols), static_cast<float>(page.rows))),
        0.95);
  }

  vl::test::PsfModule module_;
  vl::ComPtr<IPixelSiftInstance> root_;
  vl::ComPtr<IGeometryEngine> engine_;
};

TEST_F(QuadDetect, FindsTheSheetCornersInOrder) {
  struct Row {
    const char* name;
    int background, sheet;
    Corner corners[4];
  };
  const Row rows[] = {
      {"upright light sheet on dark", 40, 235, {{60, 50}, {552, 50}, {552, 740}, {60, 740}}},
      {"rotated 4 degrees", 35, 225, {{98, 40}, {560, 72}, {512, 760}, {50, 728}}},
      {"rotated the other way", 50, 230, {{60, 80}, {520, 48}, {568, 700}, {108, 732}}},
      {"perspective (photographed)", 60, 215, {{120, 60}, {500, 80}, {580, 760}, {40, 740}}},
      {"dark sheet on a light lid", 235, 70, {{70, 60}, {540, 64}, {536, 730}, {66, 726}}},
      {"sheet nearly filling the scan", 20, 240, {{12, 10}, {600, 14}, {598, 780}, {10, 778}}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    cv::Mat page = DrawSheet(612, 792, row.background, row.sheet, row.corners);
    PSF_POINTF found[4];
    ASSERT_THAT(Detect(page, found), HrIs(S_OK));
    for (int k = 0; k < 4; ++k) {
      SCOPED_TRACE(k);
      EXPECT_NEAR(found[k].x, row.corners[k].x, 2.5);
      EXPECT_NEAR(found[k].y, row.corners[k].y, 2.5);
    }
  }
}

TEST_F(QuadDetect, ReportsNothingWithoutASheet) {
  struct Row {
    const char* name;
    cv::Mat page;
  };
  cv::Mat noisy(792, 612, CV_8UC1);
  cv::randn(noisy, 128, 30);
  cv::Mat textPage(792, 612, CV_8UC1, cv::Scalar(255));
  for (int y = 60; y < 740; y += 18) cv::line(textPage, {60, y}, {550, y}, cv::Scalar(0), 3);
  cv::Mat smallBlob(792, 612, CV_8UC1, cv::Scalar(255));
  cv::rectangle(smallBlob, {250, 300}, {330, 380}, cv::Scalar(0), cv::FILLED);
  Row rows[] = {
      {"blank white", cv::Mat(792, 612, CV_8UC1, cv::Scalar(255))},
      {"blank black", cv::Mat(792, 612, CV_8UC1, cv::Scalar(0))},
      {"noise", noisy},
      {"a page of text lines", textPage},
      {"a small dark square", smallBlob},
      {"too small to look at", cv::Mat(8, 8, CV_8UC1, cv::Scalar(0))},
  };
  for (Row& row : rows) {
    SCOPED_TRACE(row.name);
    PSF_POINTF found[4];
    EXPECT_THAT(Detect(row.page, found), HrIs(S_FALSE));
  }
}

// A real scanned page of text without a visible sheet edge: nothing to report.
TEST_F(QuadDetect, ReportsNothingOnAScannedTextPage) {
  cv::Mat page = cv::imread(vl::test::SamplesDir() + "/ocr/phototest-rotated-R.png", cv::IMREAD_GRAYSCALE);
  ASSERT_FALSE(page.empty());
  PSF_POINTF found[4];
  EXPECT_THAT(Detect(page, found), HrIs(S_FALSE));
}

// The same scanned page laid on a dark scanner lid, turned a little: its outline is found.
TEST_F(QuadDetect, FindsAScannedPageOnADarkLid) {
  cv::Mat scan = cv::imread(vl::test::SamplesDir() + "/ocr/phototest-rotated-R.png", cv::IMREAD_GRAYSCALE);
  ASSERT_FALSE(scan.empty());
  cv::Mat page(scan.rows + 160, scan.cols + 160, CV_8UC1, cv::Scalar(30));
  const cv::Point2f src[4] = {{0, 0}, {float(scan.cols), 0}, {float(scan.cols), float(scan.rows)}, {0, float(scan.rows)}};
  const cv::Point2f dst[4] = {{90, 70}, {90.0f + scan.cols, 90}, {70.0f + scan.cols, 90.0f + scan.rows},
                              {70, 70.0f + scan.rows}};
  cv::warpPerspective(scan, page, cv::getPerspectiveTransform(src, dst), page.size(), cv::INTER_LINEAR,
                      cv::BORDER_TRANSPARENT);
  PSF_POINTF found[4];
  ASSERT_THAT(Detect(page, found), HrIs(S_OK));
  for (int k = 0; k < 4; ++k) {
    SCOPED_TRACE(k);
    EXPECT_NEAR(found[k].x, dst[k].x, 3.0);
    EXPECT_NEAR(found[k].y, dst[k].y, 3.0);
  }
}

// Scanned pages photographed on drawn backgrounds, turned up to 30 degrees with perspective,
// uneven light, shadow, blur, noise and JPEG, at the operation's 72 dpi. On wood, cloth and gravel
// every sheet is found; a light table nearly as light as the paper and a floor of tiles (whose
// joints outline quadrilaterals of their own) are harder, and count in the mean only.
TEST_F(QuadDetect, FindsPhotographedSheetsOnTexturedBackgrounds) {
  const char* const scans[] = {"/ocr/phototest.tif", "/ocr/eurotext.tif"};
  const char* const backgrounds[] = {"wood", "cloth", "gravel", "light table", "tiles"};
  constexpr int kOrdinary = 3;
  std::mt19937 rng(4242);
  double sum = 0;
  int cases = 0;
  for (const char* scan : scans) {
    const cv::Mat page = cv::imread(vl::test::SamplesDir() + scan, cv::IMREAD_GRAYSCALE);
    ASSERT_FALSE(page.empty()) << scan;
    for (int kind = 0; kind < 5; ++kind) {
      for (int pose = 0; pose < 2; ++pose) {
        const cv::Size size = pose ? cv::Size(792, 612) : cv::Size(612, 792);
        SCOPED_TRACE(std::string(scan) + " on " + backgrounds[kind] + ", pose " + std::to_string(pose));
        const auto truth = vl::test::PlaceSheet(size, static_cast<double>(page.cols) / page.rows, 30, 0.08, rng);
        const auto look = vl::test::RandomLook(rng);
        cv::Mat scene = vl::test::ComposeScene(page, vl::test::DrawnBackground(kind, size, rng), truth, look, rng);
        PSF_POINTF found[4];
        const HRESULT hr = Detect(scene, found);
        double j = 0;
        if (hr == S_OK) {
          vl::test::SheetCorners got;
          for (size_t k = 0; k < 4; ++k) got[k] = {found[k].x, found[k].y};
          j = vl::test::DocumentJaccard(truth, got, cv::Size2f(static_cast<float>(page.cols), static_cast<float>(page.rows)));
        }
        if (kind < kOrdinary) {
          EXPECT_THAT(hr, HrIs(S_OK));
          EXPECT_GE(j, 0.90);
        }
        sum += j, ++cases;
      }
    }
  }
  EXPECT_GE(sum / cases, 0.85);
}

// Pictures with no sheet in them: scanned text pages filling the frame, drawn backgrounds alone,
// a born-digital page of text and rules, all with the camera's blur, noise and JPEG.
TEST_F(QuadDetect, ReportsNothingOnPicturesWithoutASheet) {
  std::mt19937 rng(99);
  std::vector<std::pair<std::string, cv::Mat>> pictures;
  for (const char* scan : {"/ocr/phototest.tif", "/ocr/eurotext.tif"}) {
    cv::Mat page = cv::imread(vl::test::SamplesDir() + scan, cv::IMREAD_GRAYSCALE);
    ASSERT_FALSE(page.empty()) << scan;
    cv::resize(page, page, cv::Size(612, 792), 0, 0, cv::INTER_AREA);
    pictures.emplace_back(scan, page);
  }
  // Wood, cloth, gravel and a light table (a floor of tiles outlines sheet-like quadrilaterals).
  for (int kind = 0; kind < 4; ++kind)
    pictures.emplace_back("background " + std::to_string(kind), vl::test::DrawnBackground(kind, cv::Size(792, 612), rng));
  cv::Mat digital(792, 612, CV_8UC1, cv::Scalar(255));
  cv::putText(digital, "Chapter One", {72, 110}, cv::FONT_HERSHEY_DUPLEX, 1.4, cv::Scalar(0), 2, cv::LINE_AA);
  for (int y = 150; y < 700; y += 14)
    cv::putText(digital, "the quick brown fox jumps over the lazy dog, again and again", {72, y},
                cv::FONT_HERSHEY_SIMPLEX, 0.45, cv::Scalar(0), 1, cv::LINE_AA);
  cv::line(digital, {72, 125}, {540, 125}, cv::Scalar(0), 1);
  pictures.emplace_back("born-digital page", digital);
  for (auto& [name, picture] : pictures) {
    SCOPED_TRACE(name);
    cv::Mat seen = vl::test::Degrade(picture, vl::test::RandomLook(rng), rng);
    PSF_POINTF found[4];
    EXPECT_THAT(Detect(seen, found), HrIs(S_FALSE));
  }
}

// Sheets that stand out by little: on a light cloth close to the paper's brightness, in haze
// (blended towards grey), filling the picture up to its border, and with a pen or a hand across
// one side. Each is found whole.
TEST_F(QuadDetect, FindsSheetsThatStandOutByLittle) {
  const cv::Mat page = cv::imread(vl::test::SamplesDir() + "/ocr/phototest.tif", cv::IMREAD_GRAYSCALE);
  ASSERT_FALSE(page.empty());
  const double aspect = static_cast<double>(page.cols) / page.rows;
  const cv::Size size(612, 792);
  enum Kind { kLightCloth, kHaze, kFilling, kPen, kHand };
  const char* const names[] = {"light cloth", "haze", "filling the frame", "a pen across a side", "a hand across a side"};
  std::mt19937 rng(7);
  for (int kind = kLightCloth; kind <= kHand; ++kind) {
    SCOPED_TRACE(names[kind]);
    const vl::test::SceneLook look = ScannedLook();
    const cv::Mat background = kind == kLightCloth
                                   ? vl::test::Lighten(vl::test::DrawnBackground(1, size, rng), 205, 14)
                                   : vl::test::DrawnBackground(0, size, rng);
    const auto truth = kind == kFilling ? vl::test::PlaceFilling(size, 0.9, rng)
                                        : vl::test::PlaceSheet(size, aspect, 15, 0.05, rng, 40);
    cv::Mat scene = vl::test::ComposeSheet(page, background, truth, look);
    if (kind == kHaze || kind == kFilling) vl::test::Haze(scene, 0.55, 180);
    if (kind == kPen || kind == kHand)
      vl::test::Occlude(scene, truth, kind == kPen ? vl::test::Occluder::kPen : vl::test::Occluder::kHand, false,
                        background, rng);
    scene = vl::test::Degrade(scene, look, rng);
    ExpectFound(scene, truth, page);
  }
}

// A page printed densely all over, in large type: smoothing leaves much of its print.
cv::Mat DensePage() {
  cv::Mat page(792, 612, CV_8UC1, cv::Scalar(255));
  cv::putText(page, "Chapter Two", {50, 80}, cv::FONT_HERSHEY_DUPLEX, 1.6, cv::Scalar(0), 3, cv::LINE_AA);
  for (int y = 120; y < 760; y += 20)
    cv::putText(page, "Dense print all over the page, line after line", {40, y}, cv::FONT_HERSHEY_SIMPLEX, 0.75,
                cv::Scalar(0), 2, cv::LINE_AA);
  return page;
}

// A densely printed close-up that fills the frame: its inside is not plain once smoothed, and
// its sides along the frame show no step; the sides it does show step one way all along.
TEST_F(QuadDetect, FindsADenselyPrintedSheetFillingTheFrame) {
  const cv::Mat page = DensePage();
  const cv::Size size(612, 792);
  for (unsigned seed : {1u, 2u, 3u}) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 rng(seed);
    vl::test::SceneLook look = ScannedLook(2);
    look.lightLow = 0.9;
    look.lightAngle = 1;
    const auto truth = vl::test::PlaceFilling(size, 0.9, rng);
    cv::Mat scene = vl::test::ComposeScene(page, vl::test::DrawnBackground(0, size, rng), truth, look, rng);
    ExpectFound(scene, truth, page);
  }
}

// A sheet on a grey floor in haze, with a patch as light as the paper lying against a third of
// one side: there that side shows no step, and regions of the paper's grey run out into the
// patch. The whole sheet is found, not the piece of it below a line of its print.
TEST_F(QuadDetect, FindsASideThatALightPatchHidesInPart) {
  const cv::Mat page = cv::imread(vl::test::SamplesDir() + "/ocr/phototest.tif", cv::IMREAD_GRAYSCALE);
  ASSERT_FALSE(page.empty());
  const cv::Size size(612, 792);
  for (int side = 0; side < 4; ++side) {
    SCOPED_TRACE("patch at side " + std::to_string(side));
    std::mt19937 rng(static_cast<unsigned>(side + 1));
    const vl::test::SceneLook look = ScannedLook(2);
    const auto truth = vl::test::PlaceSheet(size, static_cast<double>(page.cols) / page.rows, 15, 0.05, rng, 60);
    cv::Mat background(size, CV_8UC1, cv::Scalar(255 * look.paperTone - 40));
    const cv::Point2f a = truth[static_cast<size_t>(side)], b = truth[static_cast<size_t>((side + 1) % 4)];
    const float length = std::hypot(b.x - a.x, b.y - a.y);
    cv::circle(background, (a + b) * 0.5f, cvRound(0.15f * length), cv::Scalar(255 * look.paperTone), cv::FILLED, cv::LINE_AA);
    cv::Mat scene = vl::test::ComposeSheet(page, background, truth, look);
    vl::test::Haze(scene, 0.4, 180);
    scene = vl::test::Degrade(scene, look, rng);
    ExpectFound(scene, truth, page);
  }
}

// Rectangles that are not sheets: a photograph printed on a white page (plain in places, of many
// greys, its corners as clean as a sheet's), and the windows of a building (dark panes in light
// frames, in rows). Paper is plain and a sheet has no like beside it.
TEST_F(QuadDetect, ReportsNoSheetForRectanglesThatAreNotPaper) {
  std::mt19937 rng(5);
  cv::Mat page(842, 596, CV_8UC1, cv::Scalar(255));
  const cv::Rect photo(147, 229, 301, 200);
  cv::Mat picture = vl::test::DrawnBackground(2, photo.size(), rng);
  // The picture's lower right is nearly white, as a sunlit patch of a photograph is.
  cv::rectangle(picture, cv::Rect(200, 130, 101, 70), cv::Scalar(235), cv::FILLED);
  picture.copyTo(page(photo));
  // A smooth photograph: a dark sky brightening to the horizon.
  cv::Mat smooth(842, 596, CV_8UC1, cv::Scalar(255));
  for (int y = 0; y < 400; ++y) smooth(cv::Rect(120, 200 + y, 360, 1)).setTo(cv::Scalar(40 + y * 0.4));
  cv::Mat facade = vl::test::DrawFacade(vl::test::DrawnBackground(2, cv::Size(792, 612), rng), cv::Size(792, 612), rng);
  struct Row {
    const char* name;
    cv::Mat picture;
  } rows[] = {{"a textured photograph on a page", page},
              {"a smooth photograph on a page", smooth},
              {"building windows", vl::test::Degrade(facade, vl::test::RandomLook(rng), rng)}};
  for (Row& row : rows) {
    SCOPED_TRACE(row.name);
    PSF_POINTF found[4];
    EXPECT_THAT(Detect(row.picture, found), HrIs(S_FALSE));
  }
}

// Pictures examined at once on several threads, and one after another on each: every outline is
// the one the picture gives alone (the detector keeps working buffers from one picture to the
// next, lent to one caller at a time).
TEST_F(QuadDetect, GivesEachPictureItsOwnOutlineOnManyThreads) {
  std::mt19937 rng(21);
  const Corner tilted[4] = {{98, 40}, {560, 72}, {512, 760}, {50, 728}};
  const Corner upright[4] = {{60, 50}, {552, 50}, {552, 740}, {60, 740}};
  const cv::Mat pictures[] = {vl::test::Degrade(DrawSheet(612, 792, 35, 225, tilted), ScannedLook(), rng),
                              vl::test::Degrade(DrawSheet(792, 612, 60, 215, upright), ScannedLook(), rng)};
  std::array<PSF_POINTF, 4> alone[2];
  for (size_t p = 0; p < 2; ++p) {
    cv::Mat copy = pictures[p].clone();
    PSF_POINTF found[4];
    ASSERT_THAT(Detect(copy, found), HrIs(S_OK));
    std::copy(found, found + 4, alone[p].begin());
  }
  constexpr int kThreads = 4, kRounds = 3;
  std::vector<std::array<PSF_POINTF, 4>> got(kThreads * kRounds);
  std::vector<HRESULT> results(kThreads * kRounds, E_FAIL);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      for (int r = 0; r < kRounds; ++r) {
        cv::Mat copy = pictures[(t + r) % 2].clone();
        PSF_POINTF found[4];
        const size_t i = static_cast<size_t>(t * kRounds + r);
        results[i] = Detect(copy, found);
        std::copy(found, found + 4, got[i].begin());
      }
    });
  for (std::thread& t : threads) t.join();
  for (int t = 0; t < kThreads; ++t)
    for (int r = 0; r < kRounds; ++r) {
      SCOPED_TRACE("thread " + std::to_string(t) + ", round " + std::to_string(r));
      const size_t i = static_cast<size_t>(t * kRounds + r);
      EXPECT_THAT(results[i], HrIs(S_OK));
      for (size_t k = 0; k < 4; ++k) {
        EXPECT_EQ(got[i][k].x, alone[(t + r) % 2][k].x);
        EXPECT_EQ(got[i][k].y, alone[(t + r) % 2][k].y);
      }
    }
}

TEST_F(QuadDetect, ChecksItsArguments) {
  PSF_POINTF corners[4];
  EXPECT_THAT(engine_->DetectQuad(nullptr, corners), HrIs(E_POINTER));
  float size[4];
  const float quad[8] = {0, 0, 10, 0, 10, 10, 0, 10};
  EXPECT_THAT(engine_->GetRectifiedSize(nullptr, -1, size), HrIs(E_POINTER));
  const float flat[8] = {5, 5, 5, 5, 5, 5, 5, 5};
  EXPECT_THAT(engine_->GetRectifiedSize(flat, -1, size), HrIs(E_INVALIDARG));
  IPixelSiftImage* out = reinterpret_cast<IPixelSiftImage*>(0xdeadbeef);
  EXPECT_THAT(engine_->WarpPerspective(nullptr, quad, quad, 0, 1, &out), HrIs(E_POINTER));
  EXPECT_EQ(out, nullptr);
  EXPECT_THAT(engine_->Reserved1(), HrIs(E_NOTIMPL));
}

// Rectifying the sheet of a drawn page gives an upright picture of the sheet's size that holds
// the sheet alone: no background left at its edges.
TEST_F(QuadDetect, RectifiesADetectedSheet) {
  const Corner corners[4] = {{98, 40}, {560, 72}, {512, 760}, {50, 728}};
  cv::Mat page = DrawSheet(612, 792, 35, 225, corners, false);
  PSF_POINTF found[4];
  ASSERT_THAT(Detect(page, found), HrIs(S_OK));
  float quad[8];
  for (int k = 0; k < 4; ++k) quad[2 * k] = found[k].x, quad[2 * k + 1] = found[k].y;
  float size[4], target[8];
  ASSERT_THAT(engine_->GetRectifiedSize(quad, -1, size), HrIs(S_OK));
  const float expectedWidth = std::hypot(560.0f - 98.0f, 72.0f - 40.0f);
  const float expectedHeight = std::hypot(512.0f - 560.0f, 760.0f - 72.0f);
  EXPECT_NEAR(size[2], expectedWidth, 3.0);
  EXPECT_NEAR(size[3], expectedHeight, 3.0);
  ASSERT_THAT(engine_->AdjustRectifiedSize(size, target), HrIs(S_OK));
  EXPECT_EQ(target[0], 0.0f);
  EXPECT_EQ(target[2], std::round(size[2]));
  EXPECT_EQ(target[5], std::round(size[3]));

  vl::ComPtr<IPixelSiftImage> image, rectified;
  ASSERT_THAT(root_->WrapImageBuffer(page.data, page.cols, page.rows, static_cast<INT>(page.step), PSF_FORMAT_GREY8,
                                     image.put()),
              HrIs(S_OK));
  ASSERT_THAT(engine_->WarpPerspective(image.get(), quad, target, 0, 1, rectified.put()), HrIs(S_OK));
  INT w = 0, h = 0, stride = 0;
  BYTE* pixels = nullptr;
  rectified->GetWidth(&w);
  rectified->GetHeight(&h);
  rectified->GetStride(&stride);
  rectified->GetBuffer(&pixels);
  EXPECT_EQ(w, static_cast<INT>(target[2]));
  EXPECT_EQ(h, static_cast<INT>(target[5]));
  ASSERT_GE(stride, w);
  cv::Mat out(h, w, CV_8UC1, pixels, static_cast<size_t>(stride));
  // Two pixels in from each edge the picture is the sheet's grey.
  cv::Mat inner = out(cv::Rect(2, 2, w - 4, h - 4));
  double lo = 0, hi = 0;
  cv::minMaxLoc(inner, &lo, &hi);
  EXPECT_GT(lo, 200.0);
}

}  // namespace

namespace {

// A page headed by a thick rule across it, its title above the rule and lines of print below.
cv::Mat RuledPage() {
  cv::Mat page(792, 612, CV_8UC1, cv::Scalar(255));
  cv::putText(page, "Reference Manual", {60, 70}, cv::FONT_HERSHEY_DUPLEX, 1.4, cv::Scalar(0), 2, cv::LINE_AA);
  cv::rectangle(page, cv::Rect(40, 100, 532, 10), cv::Scalar(0), cv::FILLED);
  for (int y = 150; y < 740; y += 22)
    cv::putText(page, "The library reads and writes its data in one pass", {50, y}, cv::FONT_HERSHEY_SIMPLEX, 0.6,
                cv::Scalar(40), 1, cv::LINE_AA);
  return page;
}

// A photograph of `page` on a drawn desk `desk` grey levels darker than the paper, everything beyond
// the sheet's side `wallSide` (from that corner to the next; none when negative) a wall as light as
// the paper, blended towards grey by `haze`. The sheet's corners go to `truth`.
cv::Mat SheetAgainstAWall(const cv::Mat& page, unsigned seed, int desk, int wallSide, double haze,
                          vl::test::SheetCorners& truth) {
  const cv::Size size(612, 792);
  std::mt19937 rng(seed);
  vl::test::SceneLook look = ScannedLook();
  look.shadow = 0;  // a shadow cast on the wall would show the edge
  truth = vl::test::PlaceSheet(size, static_cast<double>(page.cols) / page.rows, 15, 0.03, rng, 30);
  const double paper = 255 * look.paperTone;
  cv::Mat background = vl::test::Lighten(vl::test::DrawnBackground(0, size, rng), paper - desk, 12);
  if (wallSide >= 0) {
    const cv::Point2f from = truth[static_cast<size_t>(wallSide)], to = truth[static_cast<size_t>((wallSide + 1) % 4)];
    const cv::Point2f along = to - from;
    const cv::Point2f far = cv::Point2f(along.y, -along.x) * (2000 / std::hypot(along.x, along.y));
    const cv::Point2f a = from - along * 4.0f, b = to + along * 4.0f;
    const std::vector<cv::Point> wall{a, b, b + far, a + far};
    cv::fillConvexPoly(background, wall, cv::Scalar(paper), cv::LINE_AA);
  }
  cv::Mat scene = vl::test::ComposeSheet(page, background, truth, look);
  if (haze > 0) vl::test::Haze(scene, haze, 190);
  return vl::test::Degrade(scene, look, rng);
}

}  // namespace

// A sheet in haze on light gravel, headed by a thick rule: its own top edge is faint beside the
// rule's, so proposals stop at the rule. The sides go on past it with paper inside, and the sheet
// is found whole, not the piece below the rule.
TEST_F(QuadDetect, FindsTheWholeSheetBeyondARuleAcrossIt) {
  const cv::Mat page = RuledPage();
  const cv::Size size(612, 792);
  std::mt19937 rng(4 * 7 + 2);
  const vl::test::SceneLook look = ScannedLook();
  const auto truth = vl::test::PlaceSheet(size, static_cast<double>(page.cols) / page.rows, 20, 0.05, rng, 30);
  const cv::Mat gravel = vl::test::Lighten(vl::test::DrawnBackground(2, size, rng), 255 * look.paperTone - 24, 12);
  cv::Mat scene = vl::test::ComposeSheet(page, gravel, truth, look);
  vl::test::Haze(scene, 0.5, 190);
  scene = vl::test::Degrade(scene, look, rng);
  ExpectFound(scene, truth, page);
}

// A sheet pushed against a pale wall on a darker desk, headed by a thick rule: the wall is as light
// as the paper, so the sheet's top edge shows no step, and proposals stop at the rule. Its two
// sides show their steps against the desk up to the top corners, and the top edge is put there.
// With the desk showing above the top edge too, that edge is the sheet's.
TEST_F(QuadDetect, FindsASheetsTopEdgeAgainstAWallAsLightAsThePaper) {
  const cv::Mat page = RuledPage();
  const struct {
    unsigned seed;
    bool wall;  // false: the desk above the sheet as well
    int desk;   // the desk's mean below the paper's grey
  } cases[] = {{1, true, 40}, {2, true, 30}, {3, true, 50}, {1, false, 40}};
  for (const auto& c : cases) {
    SCOPED_TRACE("seed " + std::to_string(c.seed) + (c.wall ? ", wall" : ", desk"));
    vl::test::SheetCorners truth;
    cv::Mat scene = SheetAgainstAWall(page, c.seed, c.desk, c.wall ? 0 : -1, 0, truth);
    ExpectFound(scene, truth, page);
  }
}

// A sheet of plain text against a pale wall on a darker desk, any side towards the wall, in clear
// air or haze: that side shows no step, and with no rule across the sheet no outline passes, the
// proposals' fourth side lying along the print. The two sides beside it show their steps against
// the desk up to its corners, and the sheet is found whole with that side where they end.
TEST_F(QuadDetect, FindsASheetWithOneSideAgainstAWallAsLightAsThePaper) {
  cv::Mat page(792, 612, CV_8UC1, cv::Scalar(255));
  cv::putText(page, "2.2. The source files", {60, 70}, cv::FONT_HERSHEY_DUPLEX, 0.9, cv::Scalar(40), 1, cv::LINE_AA);
  for (int y = 120; y < 740; y += 22)
    if (y % 110 != 10)  // a blank line between paragraphs
      cv::putText(page, "The library reads and writes its data in one pass", {50, y}, cv::FONT_HERSHEY_SIMPLEX, 0.6,
                  cv::Scalar(40), 1, cv::LINE_AA);
  const struct {
    int side;  // towards the wall: 0 top, 1 right, 2 bottom, 3 left
    unsigned seed;
    int desk;     // the desk's mean below the paper's grey
    double haze;  // blend towards grey
  } cases[] = {{0, 1, 45, 0}, {1, 4, 30, 0}, {2, 3, 30, 0}, {3, 4, 30, 0}, {1, 4, 45, 0.45}, {2, 1, 45, 0.45}};
  for (const auto& c : cases) {
    SCOPED_TRACE("side " + std::to_string(c.side) + ", seed " + std::to_string(c.seed) + (c.haze > 0 ? ", haze" : ""));
    vl::test::SheetCorners truth;
    cv::Mat scene = SheetAgainstAWall(page, c.seed, c.desk, c.side, c.haze, truth);
    ExpectFound(scene, truth, page);
  }
}

// A close-up headed by a thick rule whose top runs along the frame: proposals stop at the rule,
// and no step beyond it shows where the sheet goes out of the picture. The sides go on past the
// rule with paper inside up to the frame, and the sheet is found whole. With the background
// showing above its top edge, that edge is the sheet's.
TEST_F(QuadDetect, FindsACloseUpBeyondARuleOutToTheFrame) {
  const cv::Mat page = RuledPage();
  const cv::Size size(612, 792);
  const struct {
    unsigned seed;
    float top;  // the sheet's top edge, pixels below the frame
  } cases[] = {{2, 0}, {4, 0}, {5, 0}, {7, 0}, {8, 0}, {2, 15}, {3, 15}};
  for (const auto& c : cases) {
    SCOPED_TRACE("seed " + std::to_string(c.seed) + ", top " + std::to_string(c.top));
    std::mt19937 rng(c.seed);
    const vl::test::SceneLook look = ScannedLook();
    auto truth = vl::test::PlaceFilling(size, 0.8, rng);
    truth[0].y = c.top, truth[1].y = c.top;
    cv::Mat scene = vl::test::ComposeScene(page, vl::test::DrawnBackground(4, size, rng), truth, look, rng);
    ExpectFound(scene, truth, page);
  }
}

// A close-up with a thick rule across its middle, one side coming to within a few pixels of the
// frame at its top, where a wall as light as the paper lies beyond it: above the rule that side
// shows no step, so the whole fails and the piece below the rule passes. The other side goes on
// showing its step up to the sheet's top edge, which has a step of its own against the desk, and
// the sheet is found whole.
TEST_F(QuadDetect, FindsACloseUpBeyondARuleWhereOneSideRunsSilentlyBesideAWall) {
  cv::Mat page(792, 612, CV_8UC1, cv::Scalar(255));
  for (int y = 60; y < 740; y += 22)
    if (std::abs(y - 345) > 20)
      cv::putText(page, "The library reads and writes its data in one pass", {50, y}, cv::FONT_HERSHEY_SIMPLEX, 0.6,
                  cv::Scalar(40), 1, cv::LINE_AA);
  cv::rectangle(page, cv::Rect(40, 340, 532, 10), cv::Scalar(0), cv::FILLED);
  const float w = 612, h = 792;
  const struct {
    unsigned seed;
    bool wallLeft;  // false: the wall beyond the right side
  } cases[] = {{1, true}, {2, false}, {3, true}, {4, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE("seed " + std::to_string(c.seed) + (c.wallLeft ? ", wall left" : ", wall right"));
    std::mt19937 rng(c.seed);
    vl::test::SceneLook look = ScannedLook();
    look.shadow = 0;  // a shadow cast on the wall would show the edge
    std::uniform_real_distribution<float> u(0, 1);
    // The side by the wall leans from a few pixels off the frame at the top to some 20 at the bottom.
    const float near = 3 + 3 * u(rng), far = 18 + 10 * u(rng), other = 15 + 15 * u(rng);
    const float top = 25 + 20 * u(rng), bottom = h - 20 - 20 * u(rng);
    const vl::test::SheetCorners truth =
        c.wallLeft ? vl::test::SheetCorners{cv::Point2f(near, top), cv::Point2f(w - other, top + 4 * u(rng)),
                                            cv::Point2f(w - other - 4 * u(rng), bottom), cv::Point2f(far, bottom)}
                   : vl::test::SheetCorners{cv::Point2f(other, top), cv::Point2f(w - near, top + 4 * u(rng)),
                                            cv::Point2f(w - far, bottom), cv::Point2f(other + 4 * u(rng), bottom)};
    const double paper = 255 * look.paperTone;
    cv::Mat background = vl::test::Lighten(vl::test::DrawnBackground(0, cv::Size(612, 792), rng), paper - 35, 12);
    const int wallTo = static_cast<int>((top + bottom) / 2);
    cv::rectangle(background, cv::Rect(c.wallLeft ? 0 : 572, 0, 40, wallTo), cv::Scalar(paper), cv::FILLED);
    cv::Mat scene = vl::test::Degrade(vl::test::ComposeSheet(page, background, truth, look), look, rng);
    ExpectFound(scene, truth, page);
  }
}

// Light falling across a tiled floor from one side, in haze: the lit tiles at one end are as
// light as the paper at the other, so no one grey level separates the sheet; with the fall of
// the light taken out, one does.
TEST_F(QuadDetect, FindsASheetInLightFallingAcrossThePicture) {
  const cv::Mat page = cv::imread(vl::test::SamplesDir() + "/ocr/phototest.tif", cv::IMREAD_GRAYSCALE);
  ASSERT_FALSE(page.empty());
  const cv::Size size(612, 792);
  for (unsigned seed : {4u, 6u}) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 rng(seed * 7 + 4);
    vl::test::SceneLook look = ScannedLook();
    look.lightLow = 0.3 + 0.03 * seed;
    look.lightAngle = CV_PI / 2 + 0.3 * seed;
    look.shadow = 0.3;
    const auto truth = vl::test::PlaceSheet(size, static_cast<double>(page.cols) / page.rows, 20, 0.05, rng, 30);
    const cv::Mat tiles = vl::test::Lighten(vl::test::DrawnBackground(4, size, rng), 200, 20);
    cv::Mat scene = vl::test::ComposeSheet(page, tiles, truth, look);
    vl::test::Haze(scene, 0.5, 190);
    scene = vl::test::Degrade(scene, look, rng);
    ExpectFound(scene, truth, page);
  }
}

// A sheet in haze on a printed cloth of large rounded patches a little darker than the paper:
// haze blurs the grey classes' outlines a few pixels off the sheet's sides, and regions of the
// cloth running out to the frame outline more step than the sheet does. The sheet's outline is
// found from the proposals that come closest and moved onto its steps.
TEST_F(QuadDetect, FindsASheetInHazeOnAPatchedCloth) {
  const cv::Mat page = cv::imread(vl::test::SamplesDir() + "/ocr/phototest.tif", cv::IMREAD_GRAYSCALE);
  ASSERT_FALSE(page.empty());
  const cv::Size size(612, 792);
  const struct {
    unsigned seed;
    int darker;  // the cloth's mean below the paper's grey
  } cases[] = {{11, 26}, {3, 30}};
  for (const auto& c : cases) {
    SCOPED_TRACE("seed " + std::to_string(c.seed));
    std::mt19937 rng(c.seed);
    const vl::test::SceneLook look = ScannedLook();
    const auto truth = vl::test::PlaceSheet(size, static_cast<double>(page.cols) / page.rows, 20, 0.05, rng, 30);
    const cv::Mat cloth =
        vl::test::Lighten(vl::test::DrawnBackground(5, size, rng), 255 * look.paperTone - c.darker, 18);
    cv::Mat scene = vl::test::ComposeSheet(page, cloth, truth, look);
    vl::test::Haze(scene, 0.5, 190);
    scene = vl::test::Degrade(scene, look, rng);
    ExpectFound(scene, truth, page);
  }
}

// A picture pasted into a born-digital page: a plain light sky at its top, a plain dark figure
// standing in it, textured ground around the figure. Outlines through the picture have texture
// just inside some of their sides, which no sheet's side has.
TEST_F(QuadDetect, ReportsNoSheetOnAPicturePastedIntoAPage) {
  for (unsigned seed : {9u, 15u}) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> u(0, 1);
    cv::Mat page(792, 612, CV_8UC1, cv::Scalar(255));
    for (int y = 560; y < 760; y += 22)
      cv::putText(page, "Some lines of text below a figure", {60, y}, cv::FONT_HERSHEY_SIMPLEX, 0.7, cv::Scalar(0), 2,
                  cv::LINE_AA);
    const int w = 300 + static_cast<int>(u(rng) * 150), h = 260 + static_cast<int>(u(rng) * 120);
    const cv::Rect box(30 + static_cast<int>(u(rng) * 100), 80 + static_cast<int>(u(rng) * 60), w, h);
    const double mean = 90 + 80 * u(rng);
    const cv::Mat ground = vl::test::DrawnBackground(static_cast<int>(seed % 3), box.size(), rng);
    cv::Mat picture = vl::test::Lighten(ground, mean, 30);
    cv::rectangle(picture, cv::Rect(0, 0, w, h / 3), cv::Scalar(200 + 30 * u(rng)), cv::FILLED);
    cv::ellipse(picture, cv::Point(w / 4, h * 2 / 3), cv::Size(w / 5, h / 2), 0, 0, 360, cv::Scalar(20), cv::FILLED);
    picture.copyTo(page(box));
    PSF_POINTF found[4];
    EXPECT_THAT(Detect(page, found), HrIs(S_FALSE));
  }
}

// A sheet on a darker plain cloth printed with round patches as light as its paper, three of
// them over one side (most of its length, no shadow there): the side shows its step only between
// them, and the paper's grey runs out into each. The two sides beside it show their steps against
// the cloth up to its corners, and the sheet is found whole with that side where their steps end.
TEST_F(QuadDetect, FindsASheetWhoseSideRunsMostlyAlongPatchesAsLightAsThePaper) {
  cv::Mat page(792, 612, CV_8UC1, cv::Scalar(255));
  for (int y = 90; y < 740; y += 22)
    cv::putText(page, "The library reads and writes its data in one pass", {50, y}, cv::FONT_HERSHEY_SIMPLEX, 0.6,
                cv::Scalar(40), 1, cv::LINE_AA);
  const cv::Size size(612, 792);
  const struct {
    int side;  // under the patches: 0 top, 1 right, 2 bottom, 3 left
    unsigned seed;
    double haze;
  } cases[] = {{1, 2, 0}, {3, 4, 0}, {0, 5, 0.4}};
  for (const auto& c : cases) {
    SCOPED_TRACE("side " + std::to_string(c.side) + ", seed " + std::to_string(c.seed));
    std::mt19937 rng(c.seed);
    vl::test::SceneLook look = ScannedLook(2);
    look.shadow = 0;
    const auto truth = vl::test::PlaceSheet(size, static_cast<double>(page.cols) / page.rows, 15, 0.04, rng, 40);
    const double paper = 255 * look.paperTone;
    cv::Mat cloth(size, CV_8UC1, cv::Scalar(paper - 45));
    const cv::Point2f a = truth[static_cast<size_t>(c.side)], b = truth[static_cast<size_t>((c.side + 1) % 4)];
    const float length = std::hypot(b.x - a.x, b.y - a.y);
    for (const auto& [t, r] : {std::pair{0.2f, 0.12f}, {0.5f, 0.09f}, {0.8f, 0.11f}})
      cv::circle(cloth, a + (b - a) * t, cvRound(r * length), cv::Scalar(paper), cv::FILLED, cv::LINE_AA);
    cv::Mat scene = vl::test::ComposeSheet(page, cloth, truth, look);
    if (c.haze > 0) vl::test::Haze(scene, c.haze, 190);
    scene = vl::test::Degrade(scene, look, rng);
    ExpectFound(scene, truth, page);
  }
}

// A born-digital form: a dark photograph across its top, two thick rules running down from it and
// stopping in the middle of a block of text. The photograph's edge and the rules make three sides
// of a light shape, but where the rules stop there is only more text: no side of a sheet cuts
// through print.
TEST_F(QuadDetect, ReportsNoSheetWhereRulesStopInAFormsText) {
  for (unsigned seed : {3u, 8u}) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> u(0, 1);
    cv::Mat page(792, 612, CV_8UC1, cv::Scalar(255));
    const int photoBottom = 220 + static_cast<int>(60 * u(rng));
    const cv::Size photoSize(532, photoBottom - 40);
    const cv::Mat photo =
        vl::test::Lighten(vl::test::DrawnBackground(static_cast<int>(seed % 3), photoSize, rng), 110, 30);
    photo.copyTo(page(cv::Rect(40, 40, 532, photoBottom - 40)));
    const int ruleEnd = 520 + static_cast<int>(80 * u(rng));
    for (int x : {60, 548})
      cv::rectangle(page, cv::Rect(x, photoBottom, 5, ruleEnd - photoBottom), cv::Scalar(0), cv::FILLED);
    for (int y = photoBottom + 30; y < 760; y += 20)
      cv::putText(page, "Name of the applicant and address", {80, y}, cv::FONT_HERSHEY_SIMPLEX, 0.55, cv::Scalar(0), 1,
                  cv::LINE_AA);
    PSF_POINTF found[4];
    EXPECT_THAT(Detect(page, found), HrIs(S_FALSE));
  }
}

// A densely printed page (rows 17 pixels apart, the words in aligned columns) on a cloth of
// large patches nearly as light as its paper, in haze.
namespace {
cv::Mat DenselyPrintedSheetInHaze(unsigned seed, cv::Mat& page, vl::test::SheetCorners& truth) {
  page = cv::Mat(792, 612, CV_8UC1, cv::Scalar(255));
  for (int y = 60; y < 750; y += 17)
    cv::putText(page, "The library reads and writes its data in one pass", {50, y}, cv::FONT_HERSHEY_SIMPLEX, 0.55,
                cv::Scalar(40), 1, cv::LINE_AA);
  const cv::Size size(792, 612);
  std::mt19937 rng(seed);
  const vl::test::SceneLook look = ScannedLook();
  truth = vl::test::PlaceSheet(size, static_cast<double>(page.cols) / page.rows, 30, 0.05, rng, 30);
  const cv::Mat cloth = vl::test::Lighten(vl::test::DrawnBackground(5, size, rng), 255 * look.paperTone - 20, 15);
  cv::Mat scene = vl::test::ComposeSheet(page, cloth, truth, look);
  vl::test::Haze(scene, 0.5, 180);
  return vl::test::Degrade(scene, look, rng);
}
}  // namespace

// The rows of print, smoothed into bars, and the edges of its columns give longer straight lines
// than the sheet's sides, whose steps come and go along the patches. Those sides are still among
// the lines an outline is built from, beyond all the print.
TEST_F(QuadDetect, FindsADenselyPrintedSheetWhosePrintOutshinesItsSides) {
  for (unsigned seed : {11u, 14u}) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    cv::Mat page;
    vl::test::SheetCorners truth;
    cv::Mat scene = DenselyPrintedSheetInHaze(seed, page, truth);
    ExpectFound(scene, truth, page);
  }
}

// Rows that close are not all smoothed away: nearly half of the sheet's inside keeps texture.
// Its sides step the same way all round, as no picture on a page and no patch of the cloth does.
TEST_F(QuadDetect, FindsASheetWhosePrintKeepsNearlyHalfItsInsideTextured) {
  for (unsigned seed : {1u, 13u, 19u, 35u}) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    cv::Mat page;
    vl::test::SheetCorners truth;
    cv::Mat scene = DenselyPrintedSheetInHaze(seed, page, truth);
    ExpectFound(scene, truth, page);
  }
}

namespace {

// A page of a heading and rows of small print.
cv::Mat ManualPage() {
  cv::Mat page(792, 612, CV_8UC1, cv::Scalar(255));
  cv::putText(page, "Reference Manual", {60, 80}, cv::FONT_HERSHEY_DUPLEX, 1.0, cv::Scalar(0), 2, cv::LINE_AA);
  for (int y = 130; y < 700; y += 24)
    cv::putText(page, "The library reads and writes its data in one pass", {60, y}, cv::FONT_HERSHEY_SIMPLEX, 0.55,
                cv::Scalar(40), 1, cv::LINE_AA);
  return page;
}

// A cloth of soft upright ridges with narrow grooves between them.
cv::Mat Ridges(cv::Size size, std::mt19937& rng) {
  std::uniform_real_distribution<double> u(0, 1);
  const double period = 18 + 12 * u(rng), phase = 2 * CV_PI * u(rng);
  cv::Mat row(1, size.width, CV_8UC1);
  for (int x = 0; x < size.width; ++x)
    row.at<uchar>(0, x) =
        cv::saturate_cast<uchar>(128 + 100 * std::pow(std::abs(std::sin(CV_PI * x / period + phase)), 0.7));
  cv::Mat out;
  cv::repeat(row, size.height, 1, out);
  return out;
}

// How near the paper's grey a cloth is brought: its mean grey darker by `darker` levels plus up
// to `darkerMore`, its spread `spread` plus up to `spreadMore`.
struct ClothTone {
  double darker, darkerMore, spread, spreadMore;
};

// A photograph of a sheet turned on a ridged cloth brought near the paper's grey, leaves or a
// hand across one side or a corner.
cv::Mat SheetOnRidges(unsigned seed, const ClothTone& tone, const cv::Mat& page, vl::test::SheetCorners& truth) {
  const cv::Size size(792, 612);
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> u(0, 1);
  const vl::test::SceneLook look = vl::test::RandomLook(rng);
  truth = vl::test::PlaceSheet(size, static_cast<double>(page.cols) / page.rows, 30, 0.08, rng);
  const double spread = tone.spread + tone.spreadMore * u(rng);
  const double mean = 255 * look.paperTone - tone.darker - tone.darkerMore * u(rng);
  const cv::Mat cloth = vl::test::Lighten(Ridges(size, rng), mean, spread);
  cv::Mat scene = vl::test::ComposeSheet(page, cloth, truth, look);
  vl::test::Occlude(scene, truth, seed % 2 ? vl::test::Occluder::kHand : vl::test::Occluder::kLeaves, seed % 4 < 2,
                    vl::test::DrawnBackground(0, size, rng), rng);
  return vl::test::Degrade(scene, look, rng);
}

}  // namespace

// Where the ridges come up to the paper's grey a side shows no step, and it is hidden in part
// besides: there the ridges' grey comes and goes along the side just outside it while the paper
// inside stays of one grey, and that counts for the side.
TEST_F(QuadDetect, FindsASheetOnRidgesAsLightAsThePaperWithSomethingAcrossIt) {
  const cv::Mat page = ManualPage();
  for (unsigned seed : {4u, 11u, 24u}) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    vl::test::SheetCorners truth;
    cv::Mat scene = SheetOnRidges(seed, {20, 10, 15, 5}, page, truth);
    ExpectFound(scene, truth, page);
  }
}

// Leaves or a hand over one side, and beside the sheet a light ridge of the cloth whose edge
// shows a cleaner step than that side: the sheet with the ridge outranks the sheet. The ridge is
// darker than the paper, and the sheet's sides beside it show no step along it, so it is not
// more of the sheet: the sheet is found without it.
TEST_F(QuadDetect, FindsASheetWithoutTheRidgeBesideIt) {
  const cv::Mat page = ManualPage();
  const ClothTone tones[] = {{10, 30, 10, 15}, {15, 20, 10, 10}};
  for (const ClothTone& tone : tones) {
    SCOPED_TRACE("cloth darker by " + std::to_string(tone.darker));
    vl::test::SheetCorners truth;
    cv::Mat scene = SheetOnRidges(3, tone, page, truth);
    ExpectFound(scene, truth, page);
  }
}
