// The logo matcher's prepared pictures: trimmed to their drawn part and kept at a bounded size; and
// its search over a scanned-looking page for logos drawn from a packaged font, among many others.
#include "psf_module.h"
#include "support/hr_matchers.h"
#include "support/logo_scenes.h"

#include <opencv2/freetype.hpp>
#include <opencv2/imgcodecs.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace vl::test {
namespace {

// A white BGRA picture with a black frame of `ink` x `inkHeight` pixels drawn from (left, top).
ComPtr<IPixelSiftImage> Picture(IPixelSiftInstance* root, INT width, INT height, INT left, INT top, INT ink,
                                INT inkHeight) {
  ComPtr<IPixelSiftImage> image;
  EXPECT_THAT(root->CreateImage(width, height, width * 4, PSF_FORMAT_BGRA32, image.put()), HrIs(S_OK));
  if (!image) return image;
  BYTE* pixels = nullptr;
  INT stride = 0;
  image->GetBuffer(&pixels);
  image->GetStride(&stride);
  for (INT y = 0; y < height; ++y) std::memset(pixels + static_cast<size_t>(y) * stride, 0xFF, static_cast<size_t>(width) * 4);
  for (INT y = top; y < top + inkHeight; ++y)
    for (INT x = left; x < left + ink; ++x) {
      const bool edge = y < top + 3 || y >= top + inkHeight - 3 || x < left + 3 || x >= left + ink - 3;
      if (edge) std::memset(pixels + static_cast<size_t>(y) * stride + static_cast<size_t>(x) * 4, 0, 3);
    }
  return image;
}

// The loaded module, its root and its logo matcher.
class PixelSiftLogoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = module_.Root();
    ASSERT_TRUE(root_);
    ASSERT_THAT(root_->GetLogoMatcher(matcher_.put()), HrIs(S_OK));
  }
  PsfModule module_;
  ComPtr<IPixelSiftInstance> root_;
  ComPtr<ILogoMatcher> matcher_;
};

TEST_F(PixelSiftLogoTest, PreparedPicturesAreTrimmedAndNoLargerThanTheMatcherNeeds) {
  struct Row {
    const char* name;
    INT width, height, left, top, ink, inkHeight;
    INT expectedWidth, expectedHeight;
  } rows[] = {
      {"small: trimmed only", 120, 80, 10, 20, 60, 30, 60, 30},
      {"at the bound", 600, 600, 40, 50, 512, 256, 512, 256},
      {"a whole page", 2000, 1500, 100, 200, 1800, 900, 512, 256},
      {"tall", 450, 1500, 0, 0, 150, 1500, 51, 512},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ComPtr<IPixelSiftImage> picture =
        Picture(root_.get(), row.width, row.height, row.left, row.top, row.ink, row.inkHeight);
    ASSERT_TRUE(picture);
    ComPtr<IPixelSiftImage> prepared;
    ASSERT_THAT(matcher_->PreparePicture(picture.get(), prepared.put()), HrIs(S_OK));
    INT w = 0, h = 0;
    prepared->GetWidth(&w);
    prepared->GetHeight(&h);
    EXPECT_EQ(w, row.expectedWidth);
    EXPECT_EQ(h, row.expectedHeight);
  }
}

constexpr char kFonts[] = "/usr/share/fonts/truetype/dejavu/";

// Text of the font at the given height, dark on white and trimmed to its ink.
cv::Mat Lettering(const std::string& font, const std::string& text, int height) {
  auto ft = cv::freetype::createFreeType2();
  ft->loadFontData(kFonts + font, 0);
  int baseline = 0;
  const cv::Size size = ft->getTextSize(text, height, -1, &baseline);
  cv::Mat m(size.height + baseline + 20, size.width + 20, CV_8UC3, cv::Scalar(255, 255, 255));
  ft->putText(m, text, {10, 10}, height, cv::Scalar(40, 40, 40), -1, cv::LINE_AA, false);
  return TrimToInk(m);
}

// Dark-on-white lettering printed in an ink of the given colour instead.
cv::Mat Inked(cv::Mat picture, cv::Scalar colour) {
  picture.forEach<cv::Vec3b>([&](cv::Vec3b& p, const int*) {
    const double ink = (255.0 - p[0]) / 255.0;
    for (int c = 0; c < 3; ++c) p[c] = cv::saturate_cast<uchar>(255 - ink * (255 - colour[c]));
  });
  return picture;
}

ComPtr<IPixelSiftImage> ImageOf(IPixelSiftInstance* root, const cv::Mat& bgr) {
  cv::Mat bgra;
  cv::cvtColor(bgr, bgra, cv::COLOR_BGR2BGRA);
  ComPtr<IPixelSiftImage> image;
  EXPECT_THAT(root->CreateImage(bgra.cols, bgra.rows, bgra.cols * 4, PSF_FORMAT_BGRA32, image.put()), HrIs(S_OK));
  BYTE* pixels = nullptr;
  if (image) image->GetBuffer(&pixels);
  for (int y = 0; pixels && y < bgra.rows; ++y)
    std::memcpy(pixels + static_cast<size_t>(y) * bgra.cols * 4, bgra.ptr(y), bgra.cols * 4);
  return image;
}

// A new set of the logos, in their order.
ComPtr<ILogoSet> SetOf(IPixelSiftInstance* root, ILogoMatcher* matcher, const std::vector<const cv::Mat*>& logos) {
  ComPtr<ILogoSet> set;
  EXPECT_THAT(matcher->CreateLogoSet(set.put()), HrIs(S_OK));
  if (!set) return set;
  for (const cv::Mat* logo : logos) {
    EXPECT_THAT(set->AddLogo(ImageOf(root, *logo).get(), nullptr, 0), HrIs(S_OK));
  }
  return set;
}

// A new set of the logos, then the fillers that only make the set larger, in their order.
ComPtr<ILogoSet> SetWithFillers(IPixelSiftInstance* root, ILogoMatcher* matcher, const std::vector<cv::Mat>& logos,
                                const std::vector<cv::Mat>& fillers) {
  std::vector<const cv::Mat*> set;
  for (const cv::Mat& logo : logos) set.push_back(&logo);
  for (const cv::Mat& filler : fillers) set.push_back(&filler);
  return SetOf(root, matcher, set);
}

// Every region a search of the page with the set finds.
std::vector<PSF_LOGO_REGION> Regions(ILogoMatcher* matcher, IPixelSiftImage* page, ILogoSet* set) {
  ComPtr<IUnknown> found;
  EXPECT_TRUE(SUCCEEDED(matcher->Search(page, 1, set, 0, found.put())));
  auto list = found.query<ILogoRegions>();
  EXPECT_TRUE(list) << "no region list";
  std::vector<PSF_LOGO_REGION> regions;
  INT n = 0;
  if (list) list->GetCount(&n);
  for (INT i = 0; i < n; ++i) {
    PSF_LOGO_REGION region{};
    list->GetRegion(i, &region);
    regions.push_back(region);
  }
  return regions;
}

// How much of the print a region covers (intersection over union of the two outlines).
double OverlapWithPrint(const PSF_LOGO_REGION& region, const PlacedLogo& placed) {
  cv::Point2f corners[4];
  for (int c = 0; c < 4; ++c) corners[c] = {region.corners[c].x, region.corners[c].y};
  return OutlineIoU(corners, placed.corners);
}

// A 120 dpi page of body text in lines, as a manual's page, with the area `free` left blank.
cv::Mat TextPage(const cv::Rect& free) {
  cv::Mat page(1320, 1020, CV_8UC3, cv::Scalar(255, 255, 255));
  auto ft = cv::freetype::createFreeType2();
  ft->loadFontData(std::string(kFonts) + "DejaVuSerif.ttf", 0);
  const char* const words[] = {"the", "printer", "manual", "settings", "of", "paper", "tray", "and", "cover", "open"};
  for (int line = 0, y = 80; y < 1240; ++line, y += 24)
    for (int x = 90, w = line; x < 900; ++w) {
      const std::string word = words[w % 10];
      int baseline = 0;
      const cv::Size size = ft->getTextSize(word, 15, -1, &baseline);
      if ((cv::Rect(x, y - size.height, size.width, size.height + baseline) & free).empty())
        ft->putText(page, word, {x, y}, 15, cv::Scalar(20, 20, 20), -1, cv::LINE_AA, true);
      x += size.width + 6;
    }
  return page;
}

// One print of a scanned-page row: logo -1 is a page of text only.
struct Print {
  int logo;
  double inches;  // the logo's longer side at 120 dpi
  double degrees;
  bool grey;
};

// The logo printed on the page at `centre`, the page scanned and searched with the set: one region
// that names the logo over its print (at least `overlap` of it), or none on a page without it.
void ExpectFoundAsPrinted(IPixelSiftInstance* root, ILogoMatcher* matcher, ILogoSet* set,
                          const std::vector<cv::Mat>& logos, const Print& row, cv::Mat page, cv::Point2f centre,
                          unsigned seed, double blur, double overlap = 0.5) {
  SCOPED_TRACE(testing::Message() << "logo " << row.logo << " at " << row.inches << " inch, seed " << seed);
  PlacedLogo placed;
  if (row.logo >= 0) {
    const cv::Mat& picture = logos[static_cast<size_t>(row.logo)];
    placed = PasteLogo(page, picture,
                       {row.logo, row.inches * 120 / std::max(picture.cols, picture.rows), row.degrees, centre});
  }
  ScanHarshly(page, seed, blur, row.grey);
  const std::vector<PSF_LOGO_REGION> regions = Regions(matcher, ImageOf(root, page).get(), set);
  ASSERT_EQ(regions.size(), row.logo >= 0 ? 1u : 0u);
  if (row.logo < 0) return;
  EXPECT_EQ(regions[0].logo, row.logo);
  EXPECT_GE(OverlapWithPrint(regions[0], placed), overlap);
}

// A print and the seed of its scan and blur.
struct SeededPrint {
  Print print;
  unsigned seed;
};

// Each print found as printed in the blank spot `blank` of a page of text.
void ExpectFoundInTextBlank(IPixelSiftInstance* root, ILogoMatcher* matcher, ILogoSet* set,
                            const std::vector<cv::Mat>& logos, std::initializer_list<SeededPrint> rows, cv::Rect blank) {
  for (const SeededPrint& row : rows)
    ExpectFoundAsPrinted(root, matcher, set, logos, row.print, TextPage(blank), {560.f, 644.f}, row.seed,
                         0.4 + 0.06 * ((row.seed * 7) % 10));
}

std::vector<cv::Mat> Letterings(const char* font, std::initializer_list<const char*> texts) {
  std::vector<cv::Mat> out;
  for (const char* text : texts) out.push_back(Lettering(font, text, 90));
  return out;
}

TEST_F(PixelSiftLogoTest, FindsLogosWithFewCornersAndSmallPrintsAmongManyWithoutFalseHits) {
  // Shapes with few corners: a ring, a flat heart, and thin lettering; the rest only fill the set.
  const std::vector<cv::Mat> logos = {Lettering("DejaVuSans.ttf", "\u25EF", 200),
                                      Lettering("DejaVuSans.ttf", "\u2665", 200),
                                      Lettering("DejaVuSans-ExtraLight.ttf", "Lanterna", 90)};
  ComPtr<ILogoSet> set;
  ASSERT_THAT(matcher_->CreateLogoSet(set.put()), HrIs(S_OK));
  for (const cv::Mat& logo : logos) ASSERT_THAT(set->AddLogo(ImageOf(root_.get(), logo).get(), nullptr, 0), HrIs(S_OK));
  const char* const fillers[] = {"Meridian", "ORBIT", "koala", "Halvard", "NORDIC", "quince", "\u2691", "\u263C"};
  for (const char* text : fillers)
    ASSERT_THAT(set->AddLogo(ImageOf(root_.get(), Lettering("DejaVuSans-Bold.ttf", text, 90)).get(), nullptr, 0),
                HrIs(S_OK));

  struct Row {
    const char* name;
    int logo;       // -1: a page without a logo
    double inches;  // the logo's longer side at 120 dpi
    double degrees;
  } rows[] = {
      {"ring, half an inch", 0, 0.5, 6},          {"ring, an inch and a half", 0, 1.5, -4},
      {"heart, half an inch", 1, 0.5, -7},        {"heart, two inches", 1, 2.0, 3},
      {"thin lettering, 1.8 inches", 2, 1.8, -8}, {"no logo", -1, 0, 0},
  };
  unsigned seed = 7;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // The mark stands in a blank area of the text, as a manual's maker's mark does.
    const cv::Point2f centre(760.f, 600.f);
    const float half = static_cast<float>(row.inches * 120 * 0.75 + 12);
    cv::Mat page = TextPage(cv::Rect(cv::Point(cvRound(centre.x - half), cvRound(centre.y - half)),
                                     cv::Point(cvRound(centre.x + half), cvRound(centre.y + half))));
    PlacedLogo placed;
    if (row.logo >= 0) {
      const cv::Mat& picture = logos[static_cast<size_t>(row.logo)];
      const double scale = row.inches * 120 / std::max(picture.cols, picture.rows);
      placed = PasteLogo(page, picture, {row.logo, scale, row.degrees, centre});
    }
    PrintAndScan(page, seed++);
    cv::GaussianBlur(page, page, cv::Size(0, 0), 0.7);
    std::vector<uchar> jpeg;
    cv::imencode(".jpg", page, jpeg, {cv::IMWRITE_JPEG_QUALITY, 70});
    page = cv::imdecode(jpeg, cv::IMREAD_GRAYSCALE);
    cv::cvtColor(page, page, cv::COLOR_GRAY2BGR);

    const std::vector<PSF_LOGO_REGION> regions = Regions(matcher_.get(), ImageOf(root_.get(), page).get(), set.get());
    ASSERT_EQ(regions.size(), row.logo >= 0 ? 1u : 0u);
    if (row.logo < 0) continue;
    EXPECT_EQ(regions[0].logo, row.logo);
    EXPECT_GE(OverlapWithPrint(regions[0], placed), 0.5);
  }
}

// Callers build a new set for every page; what the engine keeps from earlier sets must follow the
// pictures and their order, never the positions or sizes alone.
TEST_F(PixelSiftLogoTest, ALaterSetIsSearchedWithItsOwnPicturesInItsOwnOrder) {
  const cv::Mat printed = Lettering("DejaVuSans-Bold.ttf", "Meridian", 90);
  cv::Mat other = Lettering("DejaVuSerif.ttf", "quince", 90);
  cv::resize(other, other, printed.size(), 0, 0, cv::INTER_AREA);  // the same size, other pixels
  const cv::Point2f centre(500.f, 600.f);
  cv::Mat page = TextPage(cv::Rect(250, 450, 500, 300));
  const double scale = 1.5 * 120 / std::max(printed.cols, printed.rows);
  const PlacedLogo placed = PasteLogo(page, printed, {0, scale, 4, centre});
  PrintAndScan(page, 3);
  const ComPtr<IPixelSiftImage> pageImage = ImageOf(root_.get(), page);

  // The logos found, by their index in the set, where the print is.
  auto search = [&](const std::vector<const cv::Mat*>& logos) {
    const ComPtr<ILogoSet> set = SetOf(root_.get(), matcher_.get(), logos);
    std::vector<int> found;
    for (const PSF_LOGO_REGION& region : Regions(matcher_.get(), pageImage.get(), set.get()))
      if (OverlapWithPrint(region, placed) >= 0.5) found.push_back(region.logo);
    return found;
  };
  struct Row {
    const char* name;
    std::vector<const cv::Mat*> logos;
    std::vector<int> expected;
  } rows[] = {
      {"the printed logo", {&printed}, {0}},
      {"another picture of its size", {&other}, {}},
      {"the printed logo second", {&other, &printed}, {1}},
      {"the printed logo again", {&printed}, {0}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(search(row.logos), row.expected);
  }
}

// The tree of clusters over a set's key points draws its centres from a generator of its own: the
// caller's generators (the C library's, and OpenCV's of the thread) go on as if no search had run,
// and the same logos give the same finds wherever the caller's generator stood.
TEST_F(PixelSiftLogoTest, ASearchLeavesTheCallersGeneratorsAloneAndFindsTheSameWhereverTheyStood) {
  const cv::Mat printed = Lettering("DejaVuSans-Bold.ttf", "Halcyon", 90);
  cv::Mat page = TextPage(cv::Rect(200, 400, 600, 300));
  PasteLogo(page, printed, {0, 1.5 * 120 / std::max(printed.cols, printed.rows), -3, cv::Point2f(480.f, 560.f)});
  PrintAndScan(page, 5);
  const ComPtr<IPixelSiftImage> pageImage = ImageOf(root_.get(), page);
  // Every corner of every region found.
  auto search = [&](const cv::Mat& logo) {
    const ComPtr<ILogoSet> set = SetOf(root_.get(), matcher_.get(), {&logo});
    std::vector<float> corners;
    for (const PSF_LOGO_REGION& region : Regions(matcher_.get(), pageImage.get(), set.get()))
      for (const auto& c : region.corners) corners.insert(corners.end(), {c.x, c.y});
    return corners;
  };
  // Sets of other logos in between push the printed logo's tree out of the engine's keeping, so
  // that each search of it builds its tree anew.
  std::vector<cv::Mat> others;
  for (const char* word : {"ember", "fjord", "gusto", "haven"}) others.push_back(Lettering("DejaVuSerif.ttf", word, 90));
  std::srand(77);
  const int first = std::rand();
  std::vector<std::vector<float>> finds;
  for (const uint64_t state : {uint64_t{1}, uint64_t{987654321}}) {
    SCOPED_TRACE(state);
    cv::theRNG() = cv::RNG(state);
    std::srand(77);
    finds.push_back(search(printed));
    EXPECT_EQ(cv::theRNG().state, state);
    EXPECT_EQ(std::rand(), first);
    for (const cv::Mat& other : others) search(other);
  }
  EXPECT_FALSE(finds[0].empty());
  EXPECT_EQ(finds[0], finds[1]);
}

// Two logos of one shape, one black and one red (an emblem and the coloured picture it was drawn
// from): the print is named by its ink's colour where the page shows colour and by its ink's tone
// on a grey page, whichever the set holds first.
TEST_F(PixelSiftLogoTest, AlikeLogosAreToldApartByTheirInksColourOrTone) {
  const cv::Mat black = Lettering("DejaVuSans-Bold.ttf", "Corvina", 90);
  cv::Mat red = black.clone();
  red.forEach<cv::Vec3b>([](cv::Vec3b& p, const int*) { p[2] = static_cast<uchar>(255 - (255 - p[2]) / 4); });
  struct Row {
    const char* name;
    const cv::Mat* printed;
    bool colourPage;
    std::vector<const cv::Mat*> set;
    int expected;  // the set's index of the logo named at the print
  } rows[] = {
      {"red on a colour page", &red, true, {&black, &red}, 1},
      {"red on a colour page, the red logo first", &red, true, {&red, &black}, 0},
      {"black on a colour page", &black, true, {&red, &black}, 1},
      {"black on a colour page, the black logo first", &black, true, {&black, &red}, 0},
      {"red on a grey page", &red, false, {&black, &red}, 1},
      {"red on a grey page, the red logo first", &red, false, {&red, &black}, 0},
      {"black on a grey page", &black, false, {&red, &black}, 1},
      {"black on a grey page, the black logo first", &black, false, {&black, &red}, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    cv::Mat page = TextPage(cv::Rect(200, 400, 600, 300));
    // A coloured heading: the page shows colour whatever the logo's ink.
    cv::rectangle(page, cv::Rect(90, 20, 420, 28), cv::Scalar(170, 110, 30), cv::FILLED);
    const PlacedLogo placed =
        PasteLogo(page, *row.printed, {0, 1.2 * 120 / std::max(black.cols, black.rows), 3, cv::Point2f(500.f, 550.f)});
    PrintAndScan(page, 9);
    if (!row.colourPage) {
      cv::Mat grey;
      cv::cvtColor(page, grey, cv::COLOR_BGR2GRAY);
      cv::cvtColor(grey, page, cv::COLOR_GRAY2BGR);
    }
    const ComPtr<ILogoSet> set = SetOf(root_.get(), matcher_.get(), row.set);
    ASSERT_TRUE(set);
    std::vector<int> named;
    for (const PSF_LOGO_REGION& region : Regions(matcher_.get(), ImageOf(root_.get(), page).get(), set.get())) {
      EXPECT_GE(OverlapWithPrint(region, placed), 0.5) << "a region away from the print";
      named.push_back(region.logo);
    }
    ASSERT_EQ(named.size(), 1u);
    EXPECT_EQ(named[0], row.expected);
  }
}

// Wordmarks printed under an inch long, their letters a few pixels high at 120 dpi, turned, blurred,
// grey or in colour and stored as JPEG, in a page of text whose words have the same outline: each is
// found and named, and the text alone gives nothing.
TEST_F(PixelSiftLogoTest, WordmarksPrintedUnderAnInchAmongTextAreFoundAndNamed) {
  const std::vector<cv::Mat> logos = {Lettering("DejaVuSans-Bold.ttf", "Meridian", 90),
                                      Lettering("DejaVuSans-ExtraLight.ttf", "koala", 90),
                                      Lettering("DejaVuSerif.ttf", "ORBIT", 90),
                                      Lettering("DejaVuSansCondensed.ttf", "Lanterna", 90)};
  std::vector<cv::Mat> fillers;
  for (const char* text : {"Halvard", "NORDIC", "quince", "ember", "fjord", "gusto"})
    fillers.push_back(Lettering("DejaVuSans.ttf", text, 90));
  const ComPtr<ILogoSet> logoSet = SetWithFillers(root_.get(), matcher_.get(), logos, fillers);
  const Print rows[] = {
      {0, 0.62, 5, true}, {0, 0.55, -3, false}, {1, 0.67, -6, true}, {1, 0.5, 2, false}, {2, 0.7, -2, false},
      {3, 0.55, -4, true}, {3, 0.76, 6, false}, {-1, 0, 0, true},     {-1, 0, 0, false},
  };
  unsigned seed = 31;
  for (const Print& row : rows) {
    ExpectFoundAsPrinted(root_.get(), matcher_.get(), logoSet.get(), logos, row, TextPage(cv::Rect(400, 560, 320, 160)),
                         {560.f, 640.f}, seed, 0.4 + 0.06 * ((seed * 7) % 10));
    ++seed;
  }
}

// A flat logo of broad ink printed where the text runs up to it: the letters touching its edges
// join its ink, and the piece of ink they make has no logo's shape.
TEST_F(PixelSiftLogoTest, BroadLogosPrintedAgainstTheTextAreFound) {
  cv::Mat printer(200, 240, CV_8UC3, cv::Scalar(255, 255, 255));
  cv::rectangle(printer, cv::Rect(60, 0, 120, 36), cv::Scalar(20, 20, 20), cv::FILLED);
  cv::rectangle(printer, cv::Rect(0, 52, 240, 148), cv::Scalar(20, 20, 20), cv::FILLED);
  cv::rectangle(printer, cv::Rect(50, 130, 140, 40), cv::Scalar(255, 255, 255), cv::FILLED);
  const std::vector<cv::Mat> logos = {printer, Lettering("DejaVuSans.ttf", "\u2665", 200)};
  std::vector<cv::Mat> fillers;
  for (const char* text : {"\u2691", "\u263C", "\u25B2", "\u2663", "Halvard", "NORDIC"})
    fillers.push_back(Lettering("DejaVuSans-Bold.ttf", text, 160));
  const ComPtr<ILogoSet> logoSet = SetWithFillers(root_.get(), matcher_.get(), logos, fillers);
  const Print rows[] = {
      {0, 1.6, 3, true}, {0, 1.2, -5, false}, {1, 1.4, 4, true}, {1, 1.0, -2, false}, {-1, 0, 0, true},
  };
  unsigned seed = 57;
  for (const Print& row : rows)
    ExpectFoundAsPrinted(root_.get(), matcher_.get(), logoSet.get(), logos, row, TextPage(cv::Rect()), {520.f, 660.f},
                         seed++, 0.6);
}

// A logo that looks the same turned by an eighth (a sun of eight rays, a star) fits its print at
// either turn; the outline reported is the print's own, upright as a scan leaves it.
TEST_F(PixelSiftLogoTest, SymmetricLogosAreOutlinedAsPrintedNotTurnedByTheirSymmetry) {
  cv::Mat sun(240, 240, CV_8UC3, cv::Scalar(255, 255, 255));
  const cv::Scalar ink(20, 20, 20);
  cv::circle(sun, {120, 120}, 52, ink, cv::FILLED, cv::LINE_AA);
  for (int ray = 0; ray < 8; ++ray) {
    const double a = ray * CV_PI / 4;
    cv::line(sun, cv::Point(cvRound(120 + 78 * std::cos(a)), cvRound(120 + 78 * std::sin(a))),
             cv::Point(cvRound(120 + 104 * std::cos(a)), cvRound(120 + 104 * std::sin(a))), ink, 26, cv::LINE_AA);
  }
  const std::vector<cv::Mat> logos = {TrimToInk(sun), Lettering("DejaVuSans-Bold.ttf", "\u2605", 200)};
  const ComPtr<ILogoSet> logoSet = SetWithFillers(root_.get(), matcher_.get(), logos, {});
  const Print rows[] = {{0, 1.6, 3, true}, {0, 1.0, -5, false}, {1, 1.4, 2, true}, {1, 0.9, -6, false}};
  unsigned seed = 71;
  for (const Print& row : rows)
    ExpectFoundAsPrinted(root_.get(), matcher_.get(), logoSet.get(), logos, row, TextPage(cv::Rect(380, 520, 280, 280)),
                         {520.f, 660.f}, seed++, 0.6, 0.85);
}

// Round and symmetric icons printed small over text: a sun whose rays stand apart from its disc, a
// disc with a sign cut out of it and a plain disc in one set. Printing leaves a round shape's
// elongation at noise, which tells nothing; a print that fits the disc with the sign also fits the
// plain disc, and is named by the closer of the two.
TEST_F(PixelSiftLogoTest, RoundLogosPrintedSmallAreFoundAndToldFromOtherRoundLogos) {
  const cv::Scalar ink(20, 20, 20), paper(255, 255, 255);
  cv::Mat sun(256, 256, CV_8UC3, paper);
  cv::circle(sun, {128, 128}, 62, ink, cv::FILLED, cv::LINE_AA);
  for (int ray = 0; ray < 8; ++ray) {
    const double a = ray * CV_PI / 4;
    cv::line(sun, cv::Point(cvRound(128 + 95 * std::cos(a)), cvRound(128 + 95 * std::sin(a))),
             cv::Point(cvRound(128 + 116 * std::cos(a)), cvRound(128 + 116 * std::sin(a))), ink, 24, cv::LINE_AA);
  }
  cv::Mat sign(256, 256, CV_8UC3, paper);
  cv::circle(sign, {128, 128}, 124, ink, cv::FILLED, cv::LINE_AA);
  cv::rectangle(sign, cv::Rect(114, 44, 28, 108), paper, cv::FILLED);
  cv::circle(sign, {128, 190}, 16, paper, cv::FILLED, cv::LINE_AA);
  cv::Mat disc(256, 256, CV_8UC3, paper);
  cv::circle(disc, {128, 128}, 124, ink, cv::FILLED, cv::LINE_AA);
  const std::vector<cv::Mat> logos = {TrimToInk(sun), TrimToInk(sign), TrimToInk(disc)};
  std::vector<cv::Mat> fillers;
  for (const char* text : {"\u2691", "\u25B2", "\u2663", "\u2605", "Halvard", "NORDIC"})
    fillers.push_back(Lettering("DejaVuSans-Bold.ttf", text, 160));
  const ComPtr<ILogoSet> logoSet = SetWithFillers(root_.get(), matcher_.get(), logos, fillers);
  const Print rows[] = {
      {1, 0.68, -3, false}, {1, 0.55, 5, false}, {1, 1.3, 2, true},  {0, 0.72, 3, true}, {0, 0.85, -5, false},
      {0, 1.1, 6, true},    {2, 0.6, 4, true},   {2, 1.0, -6, false}, {-1, 0, 0, true},
  };
  unsigned seed = 87;
  for (const Print& row : rows) {
    ExpectFoundAsPrinted(root_.get(), matcher_.get(), logoSet.get(), logos, row, TextPage(cv::Rect()), {520.f, 660.f},
                         seed, 0.4 + 0.06 * ((seed * 7) % 10));
    ++seed;
  }
}

// A thin wordmark printed on a white ground of its own over a photograph: its strokes are lighter
// than much of the photograph, so they are no ink of the page, but its ground stands out of it.
// The photograph takes most of the page or a part of it; a blank white label on it is no logo.
TEST_F(PixelSiftLogoTest, ThinLogosPrintedOnTheirOwnGroundOverAPhotographAreFound) {
  const std::vector<cv::Mat> logos = {Lettering("DejaVuSans-ExtraLight.ttf", "koala", 90),
                                      Lettering("DejaVuSans-ExtraLight.ttf", "Lanterna", 90)};
  std::vector<cv::Mat> fillers;
  for (const char* text : {"Halvard", "NORDIC", "quince", "ember", "\u2691", "\u25B2"})
    fillers.push_back(Lettering("DejaVuSans.ttf", text, 90));
  const ComPtr<ILogoSet> logoSet = SetWithFillers(root_.get(), matcher_.get(), logos, fillers);
  // A photograph's soft shapes of every tone, as a scan of a picture has them.
  auto photographed = [](cv::Rect area, unsigned seed) {
    cv::Mat page = TextPage(area);
    cv::Mat coarse(area.height / 10, area.width / 10, CV_8UC3), photo;
    cv::RNG(seed).fill(coarse, cv::RNG::UNIFORM, cv::Scalar::all(20), cv::Scalar::all(200));
    cv::resize(coarse, photo, area.size(), 0, 0, cv::INTER_CUBIC);
    photo.copyTo(page(area));
    return page;
  };
  struct Row {
    Print print;
    cv::Rect photo;
    bool label;  // a blank white label on the photograph instead of the logo
  } rows[] = {
      {{0, 1.3, 6, false}, {60, 60, 900, 1200}, false}, {{0, 1.0, -4, true}, {60, 60, 900, 1200}, false},
      {{1, 1.6, 3, true}, {200, 400, 640, 500}, false}, {{0, 0.9, -7, false}, {200, 400, 640, 500}, false},
      {{-1, 0, 0, true}, {60, 60, 900, 1200}, true},    {{-1, 0, 0, false}, {200, 400, 640, 500}, true},
  };
  unsigned seed = 101;
  for (const Row& row : rows) {
    cv::Mat page = photographed(row.photo, seed);
    if (row.label) cv::rectangle(page, cv::Rect(400, 600, 160, 48), cv::Scalar::all(255), cv::FILLED);
    ExpectFoundAsPrinted(root_.get(), matcher_.get(), logoSet.get(), logos, row.print, page, {520.f, 660.f}, seed,
                         0.4 + 0.06 * ((seed * 7) % 10));
    ++seed;
  }
}

// Logos printed in a light ink (an orange ring, a sky-blue wordmark, a pale grey heart): after the
// print and the scan their ink is little darker than the paper, less than the page's text is.
TEST_F(PixelSiftLogoTest, LogosInALightInkAreFound) {
  const std::vector<cv::Mat> logos = {Inked(Lettering("DejaVuSans.ttf", "\u25EF", 200), {80, 220, 250}),
                                      Inked(Lettering("DejaVuSans-Bold.ttf", "Meridian", 90), {240, 210, 150}),
                                      Inked(Lettering("DejaVuSans.ttf", "\u2665", 200), {205, 205, 205})};
  std::vector<cv::Mat> fillers;
  for (const char* text : {"Halvard", "NORDIC", "quince", "\u2691", "\u25B2", "\u2663"})
    fillers.push_back(Lettering("DejaVuSans-Bold.ttf", text, 90));
  const ComPtr<ILogoSet> logoSet = SetWithFillers(root_.get(), matcher_.get(), logos, fillers);
  const Print rows[] = {
      {0, 0.6, 4, true}, {0, 1.4, -5, false}, {1, 0.9, 3, true},  {1, 1.6, -2, false},
      {2, 0.7, -6, true}, {2, 1.5, 5, false},  {-1, 0, 0, true}, {-1, 0, 0, false},
  };
  unsigned seed = 131;
  for (const Print& row : rows) {
    ExpectFoundAsPrinted(root_.get(), matcher_.get(), logoSet.get(), logos, row, TextPage(cv::Rect(380, 540, 280, 240)),
                         {520.f, 660.f}, seed, 0.4 + 0.06 * ((seed * 7) % 10));
    ++seed;
  }
}

// Wordmarks in a colour of their own set in the run of black text, no margin kept around them: the
// lines above and below and the words beside touch the wordmark's letters, so its ink is one piece
// with theirs, and only its colour sets it apart. The smallest prints are at the least print size.
TEST_F(PixelSiftLogoTest, ColouredWordmarksSetInTheRunOfTheTextAreFound) {
  const std::vector<cv::Mat> logos = {Inked(Lettering("DejaVuSans-Bold.ttf", "ember", 90), {40, 30, 200}),
                                      Inked(Lettering("DejaVuSans.ttf", "koala", 90), {60, 140, 30})};
  std::vector<cv::Mat> fillers;
  for (const char* text : {"Halvard", "NORDIC", "quince", "fjord", "gusto", "Meridian"})
    fillers.push_back(Lettering("DejaVuSans.ttf", text, 90));
  const ComPtr<ILogoSet> logoSet = SetWithFillers(root_.get(), matcher_.get(), logos, fillers);
  const Print rows[] = {
      {0, 0.41, 2, false}, {0, 0.6, -4, false}, {1, 0.5, -5, false},
      {1, 0.8, 4, false},  {-1, 0, 0, true},    {-1, 0, 0, false},
  };
  unsigned seed = 171;
  for (const Print& row : rows) {
    ExpectFoundAsPrinted(root_.get(), matcher_.get(), logoSet.get(), logos, row, TextPage(cv::Rect()), {560.f, 644.f},
                         seed, 0.4 + 0.06 * ((seed * 7) % 10));
    ++seed;
  }
}

// Wordmarks under half an inch long in a blank spot of the text, their capitals a few pixels high:
// the piece of ink a print leaves is the blurred letters' (longer, thicker or a little turned), so
// the first fit from its rectangle lies a little off the letters, and only a fit moved onto them
// agrees with the print as the picture does.
TEST_F(PixelSiftLogoTest, SmallWordmarksFitFromTheirBlurredPieceAreFound) {
  const std::vector<cv::Mat> logos = {Inked(Lettering("DejaVuSerif.ttf", "ORBIT", 90), {40, 30, 200}),
                                      Inked(Lettering("DejaVuSerif.ttf", "VESTA", 90), {150, 70, 20}),
                                      Lettering("DejaVuSerif.ttf", "CORMAN", 90)};
  const std::vector<cv::Mat> fillers =
      Letterings("DejaVuSans.ttf", {"Halvard", "NORDIC", "quince", "fjord", "gusto", "Meridian"});
  const ComPtr<ILogoSet> logoSet = SetWithFillers(root_.get(), matcher_.get(), logos, fillers);
  ExpectFoundInTextBlank(root_.get(), matcher_.get(), logoSet.get(), logos, {
      {{0, 0.43, 7, true}, 213},  {{0, 0.45, 2, false}, 223}, {{1, 0.49, -1, true}, 214}, {{2, 0.44, 0, true}, 215},
      {{2, 0.46, 4, true}, 228},  {{2, 0.52, 3, false}, 229}, {{2, 0.46, 8, false}, 233}, {{2, 0.53, 6, true}, 230},
      {{-1, 0, 0, true}, 240},
  }, cv::Rect(515, 625, 90, 38));
}

// Wordmarks of hairline strokes a little over half an inch long in a blank spot of the text: the
// blur of printer and scanner spreads each stroke over the few pixels between them, so the ink
// fills the piece's rectangle much more than it fills the picture's at any blur.
TEST_F(PixelSiftLogoTest, HairlineWordmarksBlurredIntoSolidPiecesAreFound) {
  const std::vector<cv::Mat> logos = {Lettering("DejaVuSans-ExtraLight.ttf", "Lumen", 90),
                                      Lettering("DejaVuSansCondensed.ttf", "Tessaly", 90)};
  const std::vector<cv::Mat> fillers =
      Letterings("DejaVuSans.ttf", {"Halvard", "NORDIC", "quince", "fjord", "gusto", "Meridian"});
  const ComPtr<ILogoSet> logoSet = SetWithFillers(root_.get(), matcher_.get(), logos, fillers);
  ExpectFoundInTextBlank(root_.get(), matcher_.get(), logoSet.get(), logos, {
      {{0, 0.62, -8, false}, 236}, {{0, 0.58, -3, false}, 238}, {{0, 0.44, -6, false}, 240},
      {{0, 0.63, -2, true}, 241},  {{0, 0.64, -8, true}, 246},  {{0, 0.62, -2, false}, 247},
      {{0, 0.55, -2, false}, 249}, {{0, 0.51, -6, true}, 250},  {{1, 0.56, 0, true}, 235},
      {{1, 0.45, -1, true}, 239},  {{-1, 0, 0, true}, 251},     {{-1, 0, 0, false}, 252},
  }, cv::Rect(510, 620, 100, 48));
}

// A small print among many logos of lettering, on a page of text: the text's words look more like
// some of those logos than the print looks like its own, and more of them than the search can align;
// the print is still aligned, as the piece its logo looks most like on the page.
TEST_F(PixelSiftLogoTest, ASmallPrintIsAlignedBeforeTheWordsThatLookLikeOtherLogos) {
  const std::vector<cv::Mat> logos = {Lettering("DejaVuSans-ExtraLight.ttf", "Lumen", 90)};
  const std::vector<cv::Mat> fillers =
      Letterings("DejaVuSerif.ttf", {"ORBIT", "VESTA", "CORMAN", "Tessaly", "Halvard", "NORDIC", "quince", "fjord",
                                     "gusto", "Meridian", "Corvina", "Halcyon", "ember", "haven"});
  const ComPtr<ILogoSet> logoSet = SetWithFillers(root_.get(), matcher_.get(), logos, fillers);
  ExpectFoundInTextBlank(root_.get(), matcher_.get(), logoSet.get(), logos, {
      {{0, 0.62, -7, false}, 244}, {{0, 0.6, 4, true}, 245}, {{0, 0.66, -3, false}, 246}, {{0, 0.58, 6, false}, 252},
      {{0, 0.64, -5, false}, 249}, {{0, 0.61, 2, true}, 250}, {{-1, 0, 0, false}, 247},
  }, cv::Rect(510, 620, 100, 48));
}

// A page of text under headings set larger than the text, as a manual's chapter starts: each
// heading takes the place of three whole lines.
cv::Mat HeadedTextPage() {
  cv::Mat page = TextPage(cv::Rect());
  struct Heading {
    const char* font;
    const char* text;
    int height, line;
  } headings[] = {{"DejaVuSans-Bold.ttf", "Printer settings", 30, 0},
                  {"DejaVuSerif.ttf", "OPEN THE COVER", 26, 14},
                  {"DejaVuSansCondensed-Bold.ttf", "Paper and trays", 34, 28},
                  {"DejaVuSans.ttf", "Cleaning the rollers", 24, 42}};
  for (const Heading& h : headings) {
    const int top = 80 + 24 * h.line - 14;  // TextPage's lines: a baseline every 24 pixels from 80
    cv::rectangle(page, cv::Rect(80, top, 860, 68), cv::Scalar::all(255), cv::FILLED);
    auto ft = cv::freetype::createFreeType2();
    ft->loadFontData(std::string(kFonts) + h.font, 0);
    ft->putText(page, h.text, {90, top + 10}, h.height, cv::Scalar(20, 20, 20), -1, cv::LINE_AA, false);
  }
  return page;
}

// Wordmarks printed over the text with no margin of their own, their letters taller than the
// text's: the words around run into the outer letters across every gap, so no piece of the page's
// ink has the wordmark's outline, but its row of letters of their own height reads as the
// wordmark. Headings larger than the text are rows of such letters too, and give nothing.
TEST_F(PixelSiftLogoTest, WordmarksPrintedOverTheTextAreFoundAlongTheirRowOfLetters) {
  const std::vector<cv::Mat> logos = {Lettering("DejaVuSerif.ttf", "TALBOT", 90),
                                      Inked(Lettering("DejaVuSansCondensed-Bold.ttf", "VIREO", 90), {90, 90, 90}),
                                      Lettering("DejaVuSans.ttf", "glimmer", 90),
                                      Inked(Lettering("DejaVuSerifCondensed-Bold.ttf", "Ostara", 90), {150, 60, 20}),
                                      Inked(Lettering("DejaVuSans-ExtraLight.ttf", "wrenfield", 90), {110, 110, 110}),
                                      Lettering("DejaVuSerif-Italic.ttf", "Amberley", 90)};
  std::vector<cv::Mat> fillers = Letterings("DejaVuSans-Bold.ttf", {"Halvard", "NORDIC", "quince", "fjord", "gusto",
                                                                     "Meridian", "Corvina", "ORBIT", "Lumen", "koala"});
  for (cv::Mat& f : Letterings("DejaVuSerif.ttf", {"Norwell", "BASTION", "lupine", "TRELLIS"})) fillers.push_back(f);
  const ComPtr<ILogoSet> logoSet = SetWithFillers(root_.get(), matcher_.get(), logos, fillers);
  const struct Row {
    Print print;
    cv::Point2f centre;
    unsigned seed;
  } rows[] = {
      {{0, 1.4, -6.3, false}, {504.f, 320.f}, 540}, {{0, 1.15, 3, true}, {380.f, 700.f}, 541},
      {{1, 1.75, -1.2, false}, {610.f, 905.f}, 546}, {{1, 1.3, 5, true}, {450.f, 470.f}, 542},
      {{2, 1.36, -5.5, true}, {675.f, 385.f}, 547}, {{2, 1.8, 2, false}, {520.f, 1010.f}, 543},
      {{3, 1.25, -4, false}, {430.f, 590.f}, 544}, {{3, 1.6, 7, true}, {560.f, 830.f}, 545},
      // Capitals and ascenders standing apart, lower letters of the text's height between them.
      {{4, 1.74, -4.9, true}, {486.f, 787.f}, 537},  {{5, 1.1, -3.4, true}, {392.f, 677.f}, 541},
  };
  for (const Row& row : rows)
    ExpectFoundAsPrinted(root_.get(), matcher_.get(), logoSet.get(), logos, row.print, TextPage(cv::Rect()), row.centre,
                         row.seed, 0.4 + 0.06 * ((row.seed * 7) % 10));
  for (const bool grey : {false, true})
    for (unsigned seed : {560u, 561u})
      ExpectFoundAsPrinted(root_.get(), matcher_.get(), logoSet.get(), logos, {-1, 0, 0, grey}, HeadedTextPage(), {},
                           seed, 0.4 + 0.3 * (seed % 2));
}

// The inches of the picture's longer side when its letters print `pixels` high at 120 dpi.
double InchesAtHeight(const cv::Mat& picture, double pixels) {
  return pixels * std::max(picture.cols, picture.rows) / picture.rows / 120.0;
}

// Bold wordmarks printed over the text at the text's own height: their letters are of the text's
// height band, and the words around run into the outer letters, so their ink is one piece with a
// whole line of text; only their strokes, heavier than the text's, set them apart. Pages scanned in
// colour or grey; pages of text alone, and of text under bold headings, give nothing.
TEST_F(PixelSiftLogoTest, BoldWordmarksAtTheTextsHeightPrintedOverTheTextAreFound) {
  const std::vector<cv::Mat> logos = {Lettering("DejaVuSans-Bold.ttf", "Corvina", 90),
                                      Lettering("DejaVuSerif-Bold.ttf", "HALYARD", 90),
                                      Lettering("DejaVuSansCondensed-Bold.ttf", "Osprey", 90)};
  std::vector<cv::Mat> fillers = Letterings("DejaVuSans-Bold.ttf", {"Halvard", "NORDIC", "quince", "fjord", "gusto",
                                                                     "Meridian", "ORBIT", "Lumen", "koala"});
  for (cv::Mat& f : Letterings("DejaVuSerif.ttf", {"Norwell", "BASTION", "lupine", "TRELLIS"})) fillers.push_back(f);
  const ComPtr<ILogoSet> logoSet = SetWithFillers(root_.get(), matcher_.get(), logos, fillers);
  const struct Row {
    int logo;
    double pixels;  // the letters' height
    double degrees;
    bool grey;
    cv::Point2f centre;
    unsigned seed;
  } rows[] = {
      {0, 14, -5, false, {504.f, 320.f}, 600}, {0, 12, 3, true, {380.f, 700.f}, 601},
      {1, 11, -2, false, {610.f, 905.f}, 602}, {1, 13, 6, true, {450.f, 470.f}, 603},
      {2, 15, -7, true, {675.f, 385.f}, 604},  {2, 16, 1, false, {520.f, 1010.f}, 605},
  };
  for (const Row& row : rows) {
    const cv::Mat& picture = logos[static_cast<size_t>(row.logo)];
    ExpectFoundAsPrinted(root_.get(), matcher_.get(), logoSet.get(), logos,
                         {row.logo, InchesAtHeight(picture, row.pixels), row.degrees, row.grey}, TextPage(cv::Rect()),
                         row.centre, row.seed, 0.4 + 0.06 * ((row.seed * 7) % 10));
  }
  for (const bool grey : {false, true})
    for (unsigned seed : {610u, 611u}) {
      ExpectFoundAsPrinted(root_.get(), matcher_.get(), logoSet.get(), logos, {-1, 0, 0, grey}, TextPage(cv::Rect()), {},
                           seed, 0.4 + 0.3 * (seed % 2));
      ExpectFoundAsPrinted(root_.get(), matcher_.get(), logoSet.get(), logos, {-1, 0, 0, grey}, HeadedTextPage(), {},
                           seed, 0.4 + 0.3 * (seed % 2));
    }
}

// A page of text that white boxes cut across (pasted labels, blanked-out fields): the lines stop at
// a box's edges with their letters cut through, and a row of cut letters is a strip of light grey
// ink with straight edges, the outline of a plain bar. Neither the boxes nor what they leave of the
// text are logos, whatever the set holds.
TEST_F(PixelSiftLogoTest, TextCutAcrossByWhiteBoxesGivesNoLogo) {
  std::vector<cv::Mat> logos = DebianLogoPictures(6);
  for (cv::Mat& l : Letterings("DejaVuSans-Bold.ttf", {"Halvard", "NORDIC", "Meridian", "\u25A0", "\u2691"}))
    logos.push_back(l);
  for (cv::Mat& l : Letterings("DejaVuSerif.ttf", {"ORBIT", "\u25AD", "\u2630"})) logos.push_back(l);
  for (const char* icon : {"actions/list-remove-symbolic.symbolic.png", "actions/list-add-symbolic.symbolic.png",
                           "emblems/emblem-ok-symbolic.symbolic.png", "devices/printer-symbolic.symbolic.png",
                           "mimetypes/text-x-generic-symbolic.symbolic.png"}) {
    cv::Mat m = ReadPicture(std::string("/usr/share/icons/Adwaita/64x64/") + icon);
    ASSERT_FALSE(m.empty()) << icon;
    cv::resize(m, m, cv::Size(), 4.0, 4.0, cv::INTER_CUBIC);
    logos.push_back(TrimToInk(m));
  }
  const ComPtr<ILogoSet> logoSet = SetWithFillers(root_.get(), matcher_.get(), logos, {});
  const struct Row {
    cv::Rect boxes[3];
    unsigned seed;
    bool grey;
  } rows[] = {
      {{{509, 796, 354, 84}, {436, 614, 40, 185}, {238, 253, 394, 47}}, 707, true},
      {{{496, 623, 258, 74}, {585, 821, 312, 59}, {367, 832, 118, 242}}, 728, false},
      {{{300, 400, 260, 90}, {620, 800, 120, 160}, {150, 250, 500, 50}}, 620, false},
      {{{400, 700, 200, 200}, {500, 300, 90, 300}, {200, 900, 330, 70}}, 621, true},
  };
  for (const Row& row : rows) {
    cv::Mat page = TextPage(cv::Rect());
    for (const cv::Rect& box : row.boxes) cv::rectangle(page, box, cv::Scalar::all(255), cv::FILLED);
    ExpectFoundAsPrinted(root_.get(), matcher_.get(), logoSet.get(), logos, {-1, 0, 0, row.grey}, page, {}, row.seed,
                         0.4 + 0.06 * ((row.seed * 7) % 10));
  }
}

// Two logos drawn alike to the last pixels (one icon shipped under two names, a picture saved again
// with other antialiasing): a print agrees with both as well as the scan can tell, and is named by
// the earlier entry of the set, whichever of them its search happened to fit more closely.
TEST_F(PixelSiftLogoTest, LogosDrawnAlikeAreNamedByTheEarlierEntry) {
  // Two icons of one theme drawn the same, one among the set's first entries, the other among the
  // many icons of the theme after them.
  const std::string theme = "/usr/share/icons/Adwaita/64x64/";
  auto icon = [&](const std::string& file) {
    cv::Mat m = ReadPicture(file);
    if (!m.empty()) cv::resize(m, m, cv::Size(), 4.0, 4.0, cv::INTER_CUBIC);
    return m.empty() ? m : TrimToInk(m);
  };
  std::vector<cv::Mat> logos = {icon(theme + "places/user-home-symbolic.symbolic.png")};
  ASSERT_FALSE(logos[0].empty());
  ASSERT_TRUE(std::filesystem::exists(theme + "actions/go-home-symbolic.symbolic.png"));
  for (const cv::Mat& photo : DebianLogoPictures(3)) logos.push_back(photo);
  std::vector<std::filesystem::path> files;
  for (const char* folder : {"actions", "status", "devices"})
    for (const auto& e : std::filesystem::directory_iterator(theme + folder)) files.push_back(e.path());
  std::sort(files.begin(), files.end());
  std::vector<cv::Mat> fillers;
  for (const auto& file : files)
    if (cv::Mat m = icon(file.string()); !m.empty() && fillers.size() < 160) fillers.push_back(m);
  const ComPtr<ILogoSet> logoSet = SetWithFillers(root_.get(), matcher_.get(), logos, fillers);
  const Print rows[] = {{0, 0.7, 3, true},  {0, 1.5, -5, false}, {0, 0.5, 6, false}, {0, 1.1, -2, true},
                        {1, 1.2, 4, false}, {2, 0.8, -3, true}};
  unsigned seed = 650;
  for (const Print& row : rows) {
    ExpectFoundAsPrinted(root_.get(), matcher_.get(), logoSet.get(), logos, row, TextPage(cv::Rect(380, 520, 300, 260)),
                         {530.f, 650.f}, seed, 0.4 + 0.06 * ((seed * 7) % 10));
    ++seed;
  }
}

}  // namespace
}  // namespace vl::test
