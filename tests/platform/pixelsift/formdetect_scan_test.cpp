// The form detector on pages scanned as a cheap scanner does it: 200 dpi grey, turned by a fraction
// of a degree either way, softened, noisy and saved as JPEG, then seen at 300 dpi as the identify
// run renders it. Every element must be found where the turned page has it, at its own size.
#include "com/object.h"
#include "psf_module.h"
#include "support/hr_matchers.h"

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <sstream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace vl::test {
namespace {

constexpr int kDpi = 300;
constexpr double kTolerance = 2.0 * kDpi / 72.0;  // 2 points in pixels

struct Expected {
  const char* what;
  INT kind;
  INT flags;
  cv::Rect2d box;  // unturned; for a fill-in line the stroke, whose top edge is where the field ends
};

std::string Describe(const PSF_FORM_RECORD& r) {
  std::ostringstream s;
  s << "{kind " << r.kind << ", flags " << r.flags << ", left " << r.left << ", top " << r.top << ", width " << r.width
    << ", height " << r.height << "}";
  return s.str();
}

// A page at 300 dpi: a section frame with two rows of fill-in lines, the lower one close above the
// frame's bottom stroke, and a line drawn as a light hairline. Captions as text.
cv::Mat FormPage(std::vector<Expected>& expected) {
  cv::Mat g(1650, 1275, CV_8U, cv::Scalar(255));
  const cv::Scalar ink(0);
  auto text = [&](const char* t, cv::Point at) {
    cv::putText(g, t, at, cv::FONT_HERSHEY_SIMPLEX, 1.0, ink, 2, cv::LINE_AA);
  };
  cv::rectangle(g, cv::Rect(100, 200, 1075, 500), ink, 3);
  text("Section 4: the addresses of the children", {130, 260});
  for (int y : {450, 679}) {
    text("CHILD", {130, y - 4});
    cv::line(g, {300, y}, {1100, y}, ink, 2);
    expected.push_back({"fill-in line in a frame", PSF_FORM_TEXT_FIELD, PSF_FORM_FILL_LINE, {300, y - 1.0, 801, 2}});
  }
  text("My address is:", {130, 896});
  cv::line(g, {400, 900}, {1100, 900}, cv::Scalar(150), 2);
  expected.push_back({"light hairline", PSF_FORM_TEXT_FIELD, PSF_FORM_FILL_LINE, {400, 899, 701, 2}});
  // A very light line with bold captions set half a point under it, where a scan merges the
  // captions' tops with the line.
  cv::line(g, {300, 1200}, {1000, 1200}, cv::Scalar(205), 2);
  for (auto [caption, x] : {std::pair{"Division", 300}, std::pair{"Court", 870}})
    cv::putText(g, caption, {x, 1230}, cv::FONT_HERSHEY_SIMPLEX, 1.25, ink, 4, cv::LINE_AA);
  expected.push_back({"line over captions close under it", PSF_FORM_TEXT_FIELD, PSF_FORM_FILL_LINE,
                      {300, 1199, 701, 2}});
  return g;
}

// Even noise of up to `amplitude` grey levels either way, the same for a seed from run to run.
void AddNoise(cv::Mat& grey, int amplitude, uint32_t seed) {
  for (int y = 0; y < grey.rows; ++y) {
    uchar* row = grey.ptr<uchar>(y);
    for (int x = 0; x < grey.cols; ++x) {
      seed = seed * 1664525u + 1013904223u;
      row[x] = cv::saturate_cast<uchar>(row[x] + static_cast<int>((seed >> 24) % (2 * amplitude + 1)) - amplitude);
    }
  }
}

// The scanner's copy of a 300 dpi page, as seen again at 300 dpi.
cv::Mat Scan(const cv::Mat& page, double degrees, uint32_t seed) {
  cv::Mat low, turned;
  cv::resize(page, low, cv::Size(), 2.0 / 3, 2.0 / 3, cv::INTER_AREA);
  const cv::Point2f middle(low.cols / 2.0f, low.rows / 2.0f);
  cv::warpAffine(low, turned, cv::getRotationMatrix2D(middle, degrees, 1.0), low.size(), cv::INTER_LINEAR,
                 cv::BORDER_CONSTANT, cv::Scalar(255));
  cv::GaussianBlur(turned, low, cv::Size(3, 3), 0.8);
  AddNoise(low, 16, seed);
  std::vector<uchar> jpeg;
  cv::imencode(".jpg", low, jpeg, {cv::IMWRITE_JPEG_QUALITY, 70});
  cv::Mat seen;
  cv::resize(cv::imdecode(jpeg, cv::IMREAD_GRAYSCALE), seen, page.size(), 0, 0, cv::INTER_LINEAR);
  return seen;
}

// Where an element of the unturned page lies on the turned one: its middle turned, its size kept.
cv::Rect2d Turned(const cv::Rect2d& box, double degrees, cv::Size page) {
  const cv::Mat m = cv::getRotationMatrix2D(cv::Point2f(page.width / 2.0f, page.height / 2.0f), degrees, 1.0);
  const double cx = box.x + box.width / 2, cy = box.y + box.height / 2;
  const double x = m.at<double>(0, 0) * cx + m.at<double>(0, 1) * cy + m.at<double>(0, 2);
  const double y = m.at<double>(1, 0) * cx + m.at<double>(1, 1) * cy + m.at<double>(1, 2);
  return {x - box.width / 2, y - box.height / 2, box.width, box.height};
}

bool Near(double a, double b) { return std::abs(a - b) <= kTolerance; }

bool Matches(const Expected& e, const cv::Rect2d& box, const PSF_FORM_RECORD& r) {
  if (r.kind != e.kind || r.flags != e.flags) return false;
  if (!Near(r.left, box.x) || !Near(r.left + r.width, box.x + box.width)) return false;
  // The field of a fill-in line is the room above its stroke, tall enough to write in.
  if (e.flags & PSF_FORM_FILL_LINE) return Near(r.top + r.height, box.y) && r.height > 9.0 * kDpi / 72.0;
  return Near(r.top, box.y) && Near(r.top + r.height, box.y + box.height);
}

class ScannedFormTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(root_);
    ASSERT_EQ(root_->GetFormDetector(detector_.put()), S_OK);
  }

  std::vector<PSF_FORM_RECORD> Detect(cv::Mat& grey) {
    ComPtr<IPixelSiftImage> image;
    EXPECT_EQ(root_->WrapImageBuffer(grey.data, grey.cols, grey.rows, static_cast<INT>(grey.step[0]), PSF_FORMAT_GREY8,
                                     image.put()),
              S_OK);
    EXPECT_EQ(image->SetResolution(kDpi), S_OK);
    return DetectRecords(detector_.get(), image.get(), 0);
  }

  // Each expected line is found on the page scanned at each turn, and nothing but fill-in lines.
  void ExpectJustTheseFillInLines(const cv::Mat& page, const std::vector<Expected>& expected,
                                  std::initializer_list<double> turns) {
    for (double degrees : turns) {
      SCOPED_TRACE("turned by " + std::to_string(degrees) + " degrees");
      cv::Mat scan = Scan(page, degrees, 20261217u);
      const std::vector<PSF_FORM_RECORD> found = Detect(scan);
      for (const Expected& e : expected) {
        const cv::Rect2d box = Turned(e.box, degrees, page.size());
        EXPECT_TRUE(std::any_of(found.begin(), found.end(), [&](const PSF_FORM_RECORD& r) { return Matches(e, box, r); }))
            << "not found: " << e.what << " at " << box;
      }
      for (const PSF_FORM_RECORD& r : found)
        EXPECT_TRUE(r.flags & PSF_FORM_FILL_LINE) << "found more: " << Describe(r);
    }
  }

  // Each drawn box is found as a check box on the page scanned at each turn, and no other.
  void ExpectJustTheseCheckBoxes(const cv::Mat& page, const std::vector<cv::Rect>& boxes, const char* what,
                                 std::initializer_list<double> turns) {
    for (double degrees : turns) {
      SCOPED_TRACE("turned by " + std::to_string(degrees) + " degrees");
      cv::Mat scan = Scan(page, degrees, 20261217u);
      const std::vector<PSF_FORM_RECORD> found = Detect(scan);
      for (const cv::Rect& drawn : boxes) {
        const Expected e{what, PSF_FORM_CHECK_BOX, 0, cv::Rect2d(drawn)};
        const cv::Rect2d box = Turned(e.box, degrees, page.size());
        EXPECT_TRUE(std::any_of(found.begin(), found.end(), [&](const PSF_FORM_RECORD& r) { return Matches(e, box, r); }))
            << "not found: " << box;
      }
      const auto isBox = [](const PSF_FORM_RECORD& r) { return r.kind == PSF_FORM_CHECK_BOX; };
      EXPECT_EQ(std::count_if(found.begin(), found.end(), isBox), static_cast<std::ptrdiff_t>(boxes.size()));
    }
  }

  PsfModule module_;
  ComPtr<IPixelSiftInstance> root_ = module_.Root();
  ComPtr<IFormDetector> detector_;
};

// The fill-in lines, and no other.
TEST_F(ScannedFormTest, FindsTheFillInLinesOfAPageScannedTurnedEitherWay) {
  std::vector<Expected> expected;
  const cv::Mat page = FormPage(expected);
  for (double degrees : {-0.6, -0.3, 0.0, 0.25, 0.6}) {
    SCOPED_TRACE("turned by " + std::to_string(degrees) + " degrees");
    cv::Mat scan = Scan(page, degrees, 20261217u);
    const std::vector<PSF_FORM_RECORD> found = Detect(scan);
    std::vector<bool> used(found.size());
    for (const Expected& e : expected) {
      const cv::Rect2d box = Turned(e.box, degrees, page.size());
      size_t hit = found.size();
      for (size_t i = 0; i < found.size() && hit == found.size(); ++i)
        if (!used[i] && Matches(e, box, found[i])) hit = i;
      if (hit == found.size()) {
        ADD_FAILURE() << "not found: " << e.what << " at " << box;
        continue;
      }
      used[hit] = true;
    }
    for (size_t i = 0; i < found.size(); ++i)
      if (!used[i] && (found[i].flags & PSF_FORM_FILL_LINE)) ADD_FAILURE() << "found more: " << Describe(found[i]);
  }
}

// Check boxes drawn with a shadow (dark top and left sides, light grey bottom and right ones), drawn
// here as a scan gives them back: soft dark sides, and light sides only a little darker than the
// paper, which its ink leaves out and which fade near the corners where the dark sides cross them.
TEST_F(ScannedFormTest, FindsShadowedCheckBoxes) {
  cv::Mat page(600, 1275, CV_8U, cv::Scalar(250));
  const uchar dark[] = {200, 160, 110, 100, 110, 150, 205}, light[] = {240, 230, 222, 228, 240};
  std::vector<cv::Rect> boxes;
  for (int k = 0; k < 3; ++k) {
    const cv::Rect box(150 + 380 * k, 200 + 100 * k, 46, 46);  // 11 points, outer edges
    for (int i = 0; i < 7; ++i) {
      page(cv::Rect(box.x, box.y + i, box.width - 3, 1)) = cv::Scalar(dark[i]);
      page(cv::Rect(box.x + i, box.y, 1, box.height - 3)) = cv::Scalar(dark[i]);
    }
    for (int i = 0; i < 5; ++i) {
      page(cv::Rect(box.x + 7, box.y + box.height - 5 + i, box.width - 7, 1)) = cv::Scalar(light[i]);
      page(cv::Rect(box.x + box.width - 5 + i, box.y + 7, 1, box.height - 7)) = cv::Scalar(light[i]);
    }
    cv::putText(page, "Yes", {box.x + 70, box.y + 38}, cv::FONT_HERSHEY_SIMPLEX, 1.0, cv::Scalar(30), 2, cv::LINE_AA);
    boxes.push_back(box);
  }
  AddNoise(page, 6, 20261217u);
  const std::vector<PSF_FORM_RECORD> found = Detect(page);
  for (const cv::Rect& box : boxes) {
    const Expected e{"shadowed check box", PSF_FORM_CHECK_BOX, 0, cv::Rect2d(box)};
    EXPECT_TRUE(std::any_of(found.begin(), found.end(), [&](const PSF_FORM_RECORD& r) { return Matches(e, box, r); }))
        << "not found: " << box;
  }
  const auto isBox = [](const PSF_FORM_RECORD& r) { return r.kind == PSF_FORM_CHECK_BOX; };
  EXPECT_EQ(std::count_if(found.begin(), found.end(), isBox), 3);
}

// Fill-in lines with the captions of their parts set right under them ("(First Name)  (Middle
// Name)"): the scan merges the tops of the capitals with the line, closing slits between them. The
// lines are fill-in lines still, and the slits no boxes.
TEST_F(ScannedFormTest, FindsFillInLinesWhoseCaptionsTouchThemFromBelow) {
  cv::Mat page(700, 1275, CV_8U, cv::Scalar(255));
  std::vector<Expected> expected;
  const int y = 300;
  for (auto [caption, x0, x1] : {std::tuple{"(First Name)", 150, 700}, std::tuple{"(Middle Name)", 750, 1100}}) {
    cv::line(page, {x0, y}, {x1, y}, cv::Scalar(0), 3);
    int baseline = 0;
    const cv::Size size = cv::getTextSize(caption, cv::FONT_HERSHEY_SIMPLEX, 1.2, 2, &baseline);
    // The capitals' tops one pixel into the stroke's lower edge.
    cv::putText(page, caption, {x0 + 10, y + 1 + size.height}, cv::FONT_HERSHEY_SIMPLEX, 1.2, cv::Scalar(0), 2,
                cv::LINE_AA);
    expected.push_back({caption, PSF_FORM_TEXT_FIELD, PSF_FORM_FILL_LINE, {double(x0), y - 1.0, x1 - x0 + 1.0, 3}});
  }
  ExpectJustTheseFillInLines(page, expected, {-0.5, 0.0, 0.3});
}

// Inset check boxes as a flattened form draws its widgets (mid grey outside and dark inside along
// the top and left, light grey along the bottom and right), then scanned: the light sides end up a
// few levels below paper. A dark corner mark of the same size without light sides is no box.
TEST_F(ScannedFormTest, FindsInsetCheckBoxesWhoseLightSidesTheScanAlmostLost) {
  cv::Mat page(900, 1275, CV_8U, cv::Scalar(255));
  std::vector<cv::Rect> boxes;
  for (int k = 0; k < 3; ++k) {
    const cv::Rect box(150 + 300 * k, 200 + 150 * k, 42, 42);  // 10 points
    page(cv::Rect(box.x, box.y, box.width, 2)) = cv::Scalar(128);
    page(cv::Rect(box.x, box.y, 2, box.height)) = cv::Scalar(128);
    page(cv::Rect(box.x + 2, box.y + 2, box.width - 6, 2)) = cv::Scalar(64);
    page(cv::Rect(box.x + 2, box.y + 2, 2, box.height - 6)) = cv::Scalar(64);
    page(cv::Rect(box.x + 2, box.y + box.height - 4, box.width - 2, 4)) = cv::Scalar(211);
    page(cv::Rect(box.x + box.width - 4, box.y + 2, 4, box.height - 2)) = cv::Scalar(211);
    cv::putText(page, "Yes", {box.x + 70, box.y + 36}, cv::FONT_HERSHEY_SIMPLEX, 1.0, cv::Scalar(0), 2, cv::LINE_AA);
    boxes.push_back(box);
  }
  const cv::Rect mark(1000, 700, 42, 42);
  page(cv::Rect(mark.x, mark.y, mark.width, 4)) = cv::Scalar(64);
  page(cv::Rect(mark.x, mark.y, 4, mark.height)) = cv::Scalar(64);
  ExpectJustTheseCheckBoxes(page, boxes, "inset check box", {-0.6, 0.0, 0.4});
}

// A comb whose ticks are drawn light grey under its black frame ("A-Number: nine boxes"): a scan
// loses some of them, which joins their cells into wider ones. It is still one comb of nine.
TEST_F(ScannedFormTest, FindsACombWhoseScanLostSomeOfItsLightTicks) {
  cv::Mat page(600, 1275, CV_8U, cv::Scalar(255));
  const cv::Rect frame(300, 250, 9 * 60, 80);
  cv::rectangle(page, frame, cv::Scalar(0), 3);
  for (int k = 1; k < 9; ++k) {
    // Ticks 1-3 and 7 so light that the scan leaves them too faint for strokes.
    const bool lost = k <= 3 || k == 7;
    const int x = frame.x + 60 * k;
    cv::line(page, {x, frame.y}, {x, frame.y + frame.height}, cv::Scalar(lost ? 232 : 170), 2);
  }
  cv::putText(page, "A-", {frame.x - 60, frame.y + 55}, cv::FONT_HERSHEY_SIMPLEX, 1.1, cv::Scalar(0), 2, cv::LINE_AA);
  // Beside it, boxes for a date (MM, DD, YYYY) whose widths happen to divide evenly: three fields
  // with nothing between their parts, no comb.
  const cv::Rect date(300, 420, 8 * 60, 80);
  cv::rectangle(page, date, cv::Scalar(0), 3);
  for (int k : {2, 4})
    cv::line(page, {date.x + 60 * k, date.y}, {date.x + 60 * k, date.y + date.height}, cv::Scalar(170), 2);
  for (double degrees : {-0.6, 0.0, 0.3}) {
    SCOPED_TRACE("turned by " + std::to_string(degrees) + " degrees");
    cv::Mat scan = Scan(page, degrees, 20261217u);
    const std::vector<PSF_FORM_RECORD> found = Detect(scan);
    const cv::Rect2d drawn(frame.x - 1.0, frame.y - 1.0, frame.width + 3.0, frame.height + 3.0);
    const Expected e{"comb", PSF_FORM_TEXT_FIELD, PSF_FORM_COMB, drawn};
    const cv::Rect2d box = Turned(e.box, degrees, page.size());
    const auto comb =
        std::find_if(found.begin(), found.end(), [&](const PSF_FORM_RECORD& r) { return Matches(e, box, r); });
    ASSERT_NE(comb, found.end()) << "no comb at " << box << "; found " << found.size() << " elements, the first "
                                 << (found.empty() ? std::string("none") : Describe(found.front()));
    EXPECT_EQ(comb->combCells, 9);
    const auto isComb = [](const PSF_FORM_RECORD& r) { return (r.flags & PSF_FORM_COMB) != 0; };
    EXPECT_EQ(std::count_if(found.begin(), found.end(), isComb), 1);
  }
}

// On a scan, bold capitals standing on a rule merge with it, and the counters of letters such as
// D and O close into small boxes beside the table's cells; two rules drawn close together enclose a
// strip. No one writes in a box lower than type, or in one a short word wide and barely higher.
TEST_F(ScannedFormTest, BoxesTooSmallToWriteInAreNoFields) {
  cv::Mat page(700, 1275, CV_8U, cv::Scalar(255));
  const cv::Scalar ink(0);
  // Two rows of a table; in the upper one a caption of bold capitals with squarish counters (7 points
  // high, 5-pixel stems) stands on the rule between the rows.
  const int xs[] = {100, 560, 1175}, ys[] = {150, 260, 400};
  for (int y : ys) cv::line(page, {xs[0], y}, {xs[2], y}, ink, 3);
  for (int x : xs) cv::line(page, {x, ys[0]}, {x, ys[2]}, ink, 3);
  int x = 120;
  for (int width : {22, 40, 30, 48}) {  // unequal, as letters are: no comb
    const cv::Rect letter(x, ys[1] - 29, width, 28);
    cv::rectangle(page, letter, ink, cv::FILLED);
    cv::rectangle(page, cv::Rect(letter.x + 5, letter.y + 5, letter.width - 10, letter.height - 10), cv::Scalar(255),
                  cv::FILLED);
    x += width + 8;
  }
  // A box ruled twice at its top, the rules 3 points apart.
  cv::rectangle(page, cv::Rect(100, 470, 1075, 180), ink, 3);
  cv::line(page, {100, 482}, {1175, 482}, ink, 3);
  const double pt = kDpi / 72.0;
  for (double degrees : {-0.4, 0.0, 0.3}) {
    SCOPED_TRACE("turned by " + std::to_string(degrees) + " degrees");
    cv::Mat scan = Scan(page, degrees, 20261217u);
    size_t boxes = 0;
    for (const PSF_FORM_RECORD& r : Detect(scan)) {
      if (r.kind != PSF_FORM_TEXT_FIELD || (r.flags & PSF_FORM_FILL_LINE)) continue;
      EXPECT_GE(r.height, 6 * pt) << "a strip: " << Describe(r);
      EXPECT_FALSE(r.height < 9 * pt && r.width < 30 * pt) << "a letter's counter: " << Describe(r);
      boxes += r.width > 100 * pt;
    }
    EXPECT_GE(boxes, 4u) << "the table's cells and the box";
  }
}

// Check boxes as a flattened form draws its widgets in a dark frame with a grey bevel inside: the
// scan merges the two into one thick outline. Stacked with their captions beside them, they are
// check boxes; the same square closed by the stems of bold letters between others is none.
TEST_F(ScannedFormTest, FindsCheckBoxesInAThickFrame) {
  cv::Mat page(900, 1275, CV_8U, cv::Scalar(255));
  auto widget = [&](const cv::Rect& box) {
    cv::rectangle(page, box, cv::Scalar(0), 3);
    const cv::Rect in(box.x + 3, box.y + 3, box.width - 6, box.height - 6);
    page(cv::Rect(in.x, in.y, in.width, 4)) = cv::Scalar(128);
    page(cv::Rect(in.x, in.y, 4, in.height)) = cv::Scalar(128);
    page(cv::Rect(in.x, in.y + in.height - 3, in.width, 3)) = cv::Scalar(192);
    page(cv::Rect(in.x + in.width - 3, in.y, 3, in.height)) = cv::Scalar(192);
  };
  std::vector<cv::Rect> boxes;
  for (int k = 0; k < 4; ++k) {
    const cv::Rect box(300, 200 + 48 * k, 42, 42);  // 10 points, 1.5 points apart
    widget(box);
    cv::putText(page, "Court", {box.x + 80, box.y + 34}, cv::FONT_HERSHEY_SIMPLEX, 1.0, cv::Scalar(0), 2, cv::LINE_AA);
    boxes.push_back(box);
  }
  // A bold heading: stems and bars 10 px thick, the letters 4 px apart, one pair closing a square.
  for (int x : {640, 686, 700, 746, 792, 838}) cv::rectangle(page, cv::Rect(x, 600, 10, 42), cv::Scalar(0), cv::FILLED);
  cv::rectangle(page, cv::Rect(700, 600, 42, 10), cv::Scalar(0), cv::FILLED);
  cv::rectangle(page, cv::Rect(700, 632, 42, 10), cv::Scalar(0), cv::FILLED);
  cv::rectangle(page, cv::Rect(732, 600, 10, 42), cv::Scalar(0), cv::FILLED);
  ExpectJustTheseCheckBoxes(page, boxes, "check box in a thick frame", {-0.5, 0.0, 0.3});
}

// Check boxes stacked a hair apart, each between its number and its caption set tight beside it
// ("0 [] First Party" over "3 [] Other"): the scan merges the bottom of one with the top of the
// next into one thick stroke. Their sides are thin: they are check boxes, as on a clean page.
TEST_F(ScannedFormTest, FindsCheckBoxesStackedCloseBetweenTheirNumbersAndCaptions) {
  cv::Mat page(900, 1275, CV_8U, cv::Scalar(255));
  std::vector<cv::Rect> boxes;
  for (int x : {300, 800})
    for (int k = 0; k < 2; ++k) {
      const cv::Rect box(x, 300 + 41 * k, 38, 38);  // 9 points, 3 pixels apart
      cv::rectangle(page, box, cv::Scalar(0), 2);
      cv::putText(page, k == 0 ? "0" : "3", {box.x - 30, box.y + 34}, cv::FONT_HERSHEY_SIMPLEX, 1.1, cv::Scalar(0), 2,
                  cv::LINE_AA);
      cv::putText(page, k == 0 ? "First Party" : "Other", {box.x + 46, box.y + 34}, cv::FONT_HERSHEY_SIMPLEX, 1.1,
                  cv::Scalar(0), 2, cv::LINE_AA);
      boxes.push_back(box);
    }
  ExpectJustTheseCheckBoxes(page, boxes, "stacked check box", {-0.5, 0.0, 0.3});
}

// Check boxes over their captions set so close under them that the ascenders of the letters ("f",
// "t", "h", "/") end a pixel under the box: the scan merges them with its bottom stroke, which then
// looks as thick as a bold letter's. The boxes are check boxes still, at their own size.
TEST_F(ScannedFormTest, FindsCheckBoxesWhoseCaptionsTouchThemFromBelow) {
  cv::Mat page(900, 1275, CV_8U, cv::Scalar(255));
  std::vector<cv::Rect> boxes;
  for (int k = 0; k < 3; ++k) {
    const cv::Rect box(300 + 250 * k, 300 + 120 * k, 46, 46);  // 11 points
    cv::rectangle(page, box, cv::Scalar(0), 2);
    // The ascenders' tops a pixel or two under the box's stroke.
    int baseline = 0;
    const cv::Size size = cv::getTextSize("/father", cv::FONT_HERSHEY_SIMPLEX, 1.1, 2, &baseline);
    cv::putText(page, "/father", {box.x - 40, box.y + box.height + 4 + size.height}, cv::FONT_HERSHEY_SIMPLEX, 1.1,
                cv::Scalar(0), 2, cv::LINE_AA);
    boxes.push_back(box);
  }
  ExpectJustTheseCheckBoxes(page, boxes, "check box over its caption", {-0.5, 0.0, 0.3});
}

// A frame around a section's fill-in lines holds their captions: the lines are the fields, the
// frame none of its own (the label search would give it the captions the lines need).
TEST_F(ScannedFormTest, AFrameAroundFillInLinesIsNoField) {
  std::vector<Expected> expected;
  const cv::Mat page = FormPage(expected);
  for (double degrees : {-0.4, 0.0, 0.3}) {
    SCOPED_TRACE("turned by " + std::to_string(degrees) + " degrees");
    cv::Mat scan = Scan(page, degrees, 20261217u);
    const std::vector<PSF_FORM_RECORD> found = Detect(scan);
    std::vector<cv::Rect> lines;
    for (const PSF_FORM_RECORD& r : found)
      if (r.flags & PSF_FORM_FILL_LINE) lines.emplace_back(r.left, r.top, r.width, r.height);
    EXPECT_GE(lines.size(), 2u);
    for (const PSF_FORM_RECORD& r : found) {
      if (r.flags & PSF_FORM_FILL_LINE) continue;
      const cv::Rect box(r.left, r.top, r.width, r.height);
      for (const cv::Rect& line : lines)
        EXPECT_NE(box & line, line) << "a frame around the line at " << line << ": " << Describe(r);
    }
  }
}

// A ruled table whose outer sides are left undrawn, each cell captioned in capitals set right
// under the rule above it: on a scan the tops of the capitals merge into a stroke of their own
// under the rule. Every row's cells are found all the same.
TEST_F(ScannedFormTest, FindsTheCellsOfAnOpenTableWithCaptionsUnderItsRules) {
  cv::Mat page(1200, 2550, CV_8U, cv::Scalar(255));
  const cv::Scalar ink(0);
  const int ys[] = {300, 520, 740, 960}, x0 = 300, split = 1200, x1 = 2250;
  for (int y : ys) cv::line(page, {x0, y}, {x1, y}, ink, 4);
  cv::line(page, {split, ys[0]}, {split, ys[3]}, ink, 3);
  // Capitals set tight ("TITLE TEXT"), 18 px high, whose tops the scan runs into one stroke: drawn
  // so here, a bar 10 px under the rule with the letters' stems hanging from it.
  for (int k = 0; k < 3; ++k)
    for (int x : {x0, split + 4}) {
      const int top = ys[k] + 12;
      cv::rectangle(page, cv::Rect(x, top, 300, 4), ink, cv::FILLED);
      for (int stem = x + 10; stem < x + 300; stem += 24) cv::rectangle(page, cv::Rect(stem, top, 4, 18), ink, cv::FILLED);
    }
  const double pt = kDpi / 72.0;
  for (double degrees : {-0.3, 0.0, 0.3}) {
    SCOPED_TRACE("turned by " + std::to_string(degrees) + " degrees");
    cv::Mat scan = Scan(page, degrees, 20261217u);
    const std::vector<PSF_FORM_RECORD> found = Detect(scan);
    for (int k = 0; k < 3; ++k)
      for (auto [left, right] : {std::pair{x0, split}, std::pair{split, x1}}) {
        const cv::Rect2d box = Turned(cv::Rect2d(left, ys[k], right - left, ys[k + 1] - ys[k]), degrees, page.size());
        const bool cell = std::any_of(found.begin(), found.end(), [&](const PSF_FORM_RECORD& r) {
          return r.kind == PSF_FORM_TEXT_FIELD && Near(r.left, box.x) && Near(r.left + r.width, box.x + box.width) &&
                 r.top > box.y - kTolerance && r.top < box.y + 12 * pt && Near(r.top + r.height, box.y + box.height);
        });
        EXPECT_TRUE(cell) << "no cell under the caption in " << box;
      }
  }
}

// A signature line over a line for the signer's printed name, both the same length, each with its
// caption in brackets set tight under it: on a scan the brackets reach down from the line as a
// table's dividers would. The lines stay two fill-in lines, with no box between them.
TEST_F(ScannedFormTest, StackedLinesWithCaptionsUnderThemAreNoTableRow) {
  cv::Mat page(1000, 2550, CV_8U, cv::Scalar(255));
  std::vector<Expected> expected;
  for (int x0 : {240, 1440})
    for (int y : {400, 560}) {
      cv::line(page, {x0, y}, {x0 + 950, y}, cv::Scalar(0), 3);
      cv::putText(page, "(Signature of attorney or petitioner, if pro se)", {x0 + 150, y + 34},
                  cv::FONT_HERSHEY_SIMPLEX, 0.9, cv::Scalar(0), 2, cv::LINE_AA);
      expected.push_back({"stacked line", PSF_FORM_TEXT_FIELD, PSF_FORM_FILL_LINE, {double(x0), y - 1.0, 951, 3}});
    }
  ExpectJustTheseFillInLines(page, expected, {-0.4, 0.0, 0.3});
}

// Short fill-in lines for a letter or a number after a caption ("CHILD ____", "First Party ____"),
// stacked a line of type apart: each a fill-in line, as on a clean page. An underlined word, the
// underline as long as such a line, is no line to write on.
TEST_F(ScannedFormTest, FindsShortFillInLinesAfterTheirCaptions) {
  cv::Mat page(900, 1275, CV_8U, cv::Scalar(255));
  std::vector<Expected> expected;
  for (int k = 0; k < 3; ++k) {
    const int y = 300 + 52 * k;  // 12.5 points apart
    cv::putText(page, "CHILD", {150, y - 6}, cv::FONT_HERSHEY_SIMPLEX, 1.1, cv::Scalar(0), 2, cv::LINE_AA);
    cv::line(page, {320, y}, {416, y}, cv::Scalar(0), 2);  // 23 points
    expected.push_back({"short line", PSF_FORM_TEXT_FIELD, PSF_FORM_FILL_LINE, {320, y - 1.0, 97, 2}});
  }
  cv::putText(page, "NOTICE", {700, 600}, cv::FONT_HERSHEY_SIMPLEX, 1.1, cv::Scalar(0), 2, cv::LINE_AA);
  cv::line(page, {700, 606}, {830, 606}, cv::Scalar(0), 2);
  ExpectJustTheseFillInLines(page, expected, {-0.5, 0.0, 0.3});
}

// The detector softens a noisy page for itself; the caller's pixels stay as they were (the page
// goes on to text recognition).
TEST_F(ScannedFormTest, LeavesTheCallersPageAsItWas) {
  std::vector<Expected> expected;
  cv::Mat scan = Scan(FormPage(expected), 0.3, 7u);
  const cv::Mat before = scan.clone();
  EXPECT_FALSE(Detect(scan).empty());
  EXPECT_EQ(cv::countNonZero(scan != before), 0);
}

}  // namespace
}  // namespace vl::test
