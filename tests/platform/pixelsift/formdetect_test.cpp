// The form detector on pages drawn here (clean, and scanned-looking: noise and a 1 degree skew), on
// plain text, and its argument checks. Every element must be found within 2 points at 300 dpi.
#include "psf_module.h"
#include "support/hr_matchers.h"
#include "com/object.h"

#include <opencv2/imgproc.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace vl::test {
namespace {

constexpr int kDpi = 300;
constexpr double kTolerance = 2.0 * kDpi / 72.0;  // 2 points in pixels

std::string Describe(const PSF_FORM_RECORD& r) {
  std::ostringstream s;
  s << "{kind " << r.kind << ", flags " << r.flags << ", cells " << r.combCells << ", left " << r.left << ", top "
    << r.top << ", width " << r.width << ", height " << r.height << ", row " << r.rowId << "}";
  return s.str();
}

// What a page holds, in page pixels before any skew.
struct Expected {
  const char* what;
  INT kind;
  INT flags;
  INT combCells;
  cv::Rect2d box;  // for a fill-in line: the stroke's extent; its top edge is where the field ends
  int row = -1;    // table cells of one row share a number here
};

struct Page {
  cv::Mat grey;
  std::vector<Expected> expected;
};

Page FormPage() {
  Page p;
  p.grey = cv::Mat(1650, 1275, CV_8U, cv::Scalar(255));  // 4.25 x 5.5 inches
  cv::Mat& g = p.grey;
  const cv::Scalar ink(0);
  auto frame = [&](cv::Rect r) { cv::rectangle(g, r, ink, 3); };
  auto outer = [](cv::Rect r) { return cv::Rect2d(r.x - 1, r.y - 1, r.width + 2, r.height + 2); };

  cv::line(g, {150, 200}, {1000, 200}, ink, 3);
  p.expected.push_back({"fill-in line", PSF_FORM_TEXT_FIELD, PSF_FORM_FILL_LINE, 0, {150, 199, 850, 3}});

  const cv::Rect text(150, 300, 850, 80);
  frame(text);
  p.expected.push_back({"text box", PSF_FORM_TEXT_FIELD, 0, 0, outer(text)});

  const cv::Rect check(150, 460, 46, 46);
  frame(check);
  p.expected.push_back({"check box", PSF_FORM_CHECK_BOX, 0, 0, outer(check)});

  cv::circle(g, {420, 483}, 23, ink, 3);
  p.expected.push_back({"radio button", PSF_FORM_RADIO_BUTTON, 0, 0, {395, 458, 50, 50}});

  const cv::Rect comb(150, 600, 600, 70);
  frame(comb);
  for (int k = 1; k < 10; ++k) cv::line(g, {150 + 60 * k, 600}, {150 + 60 * k, 670}, ink, 3);
  p.expected.push_back({"comb, ticks of full height", PSF_FORM_TEXT_FIELD, PSF_FORM_COMB, 10, outer(comb)});

  const cv::Rect shortComb(150, 760, 480, 70);
  frame(shortComb);
  for (int k = 1; k < 8; ++k) cv::line(g, {150 + 60 * k, 830}, {150 + 60 * k, 805}, ink, 3);
  p.expected.push_back({"comb, short ticks", PSF_FORM_TEXT_FIELD, PSF_FORM_COMB, 8, outer(shortComb)});

  // A table of two rows of three cells sharing their strokes.
  const int xs[] = {150, 450, 700, 1000}, ys[] = {950, 1030, 1110};
  for (int y : ys) cv::line(g, {150, y}, {1000, y}, ink, 3);
  for (int x : xs) cv::line(g, {x, 950}, {x, 1110}, ink, 3);
  for (int r = 0; r < 2; ++r)
    for (int c = 0; c < 3; ++c)
      p.expected.push_back({"table cell", PSF_FORM_TEXT_FIELD, PSF_FORM_TABLE_ROW, 0,
                            cv::Rect2d(xs[c] - 1, ys[r] - 1, xs[c + 1] - xs[c] + 3, ys[r + 1] - ys[r] + 3), r});

  // A check box and a radio button as small as forms use them (8 points).
  const cv::Rect small(700, 1300, 33, 33);
  cv::rectangle(g, small, ink, 2);
  p.expected.push_back({"small check box", PSF_FORM_CHECK_BOX, 0, 0, {699, 1299, 35, 35}});
  cv::circle(g, {900, 1316}, 16, ink, 2);
  p.expected.push_back({"small radio button", PSF_FORM_RADIO_BUTTON, 0, 0, {883, 1299, 35, 35}});
  return p;
}

Page TextPage() {
  Page p;
  p.grey = cv::Mat(1650, 1275, CV_8U, cv::Scalar(255));
  struct Line {
    const char* text;
    int font;
    double scale;
    int thickness;
  };
  const Line lines[] = {
      {"APPLICATION FORM", cv::FONT_HERSHEY_TRIPLEX, 2.2, 3},
      {"The quick brown fox jumps over", cv::FONT_HERSHEY_SIMPLEX, 1.2, 2},
      {"the lazy dog 0123456789 (O.K.)", cv::FONT_HERSHEY_SIMPLEX, 1.2, 2},
      {"BOLD HEADLINE: DOB, ORDER No. 8", cv::FONT_HERSHEY_DUPLEX, 1.3, 3},
      {"Please return the form before", cv::FONT_HERSHEY_COMPLEX, 1.1, 2},
      {"30 October; ask Bob or Dora.", cv::FONT_HERSHEY_COMPLEX, 1.1, 2},
      {"Quod erat demonstrandum, QED", cv::FONT_HERSHEY_PLAIN, 2.5, 2},
  };
  int y = 150;
  for (const Line& l : lines) {
    cv::putText(p.grey, l.text, {100, y}, l.font, l.scale, cv::Scalar(0), l.thickness, cv::LINE_AA);
    y += 150;
  }
  return p;
}

// What a scanner adds to a page: a degree of skew, the blur of its optics, grey noise and specks.
// Returns the skew as a matrix over the page's pixels.
cv::Mat ScanInPlace(cv::Mat& grey) {
  const cv::Point2f centre(grey.cols / 2.0f, grey.rows / 2.0f);
  const cv::Mat m = cv::getRotationMatrix2D(centre, 1.0, 1.0);
  cv::Mat skewed;
  cv::warpAffine(grey, skewed, m, grey.size(), cv::INTER_LINEAR, cv::BORDER_CONSTANT, cv::Scalar(255));
  cv::GaussianBlur(skewed, skewed, cv::Size(3, 3), 0);
  cv::RNG rng(20261216);
  cv::Mat noise(skewed.size(), CV_16S);
  rng.fill(noise, cv::RNG::NORMAL, 0, 14);
  cv::Mat wide;
  skewed.convertTo(wide, CV_16S);
  wide += noise;
  wide.convertTo(grey, CV_8U);
  const int specks = grey.cols * grey.rows / 700;
  for (int i = 0; i < specks; ++i)
    cv::circle(grey, {rng.uniform(0, grey.cols), rng.uniform(0, grey.rows)}, 1, cv::Scalar(rng.uniform(0, 90)),
               cv::FILLED);
  return m;
}

cv::Rect2d MovedBox(const cv::Rect2d& box, const cv::Mat& m) {
  std::vector<cv::Point2d> corners{box.tl(), {box.x + box.width, box.y}, box.br(), {box.x, box.y + box.height}}, moved;
  cv::transform(corners, moved, m);
  return cv::boundingRect(std::vector<cv::Point2f>(moved.begin(), moved.end()));
}

Page Scanned(const Page& clean) {
  Page p;
  p.grey = clean.grey.clone();
  const cv::Mat m = ScanInPlace(p.grey);
  for (Expected e : clean.expected) {
    if (e.flags & PSF_FORM_FILL_LINE) {
      // A skewed stroke's top edge is its middle's, not its bounding box's.
      const cv::Rect2d moved = MovedBox(e.box, m);
      e.box = cv::Rect2d(moved.x, moved.y + moved.height / 2 - e.box.height / 2, moved.width, e.box.height);
    } else {
      e.box = MovedBox(e.box, m);
    }
    p.expected.push_back(e);
  }
  return p;
}

class FormDetectorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(root_);
    ASSERT_EQ(root_->GetFormDetector(detector_.put()), S_OK);
  }

  std::vector<PSF_FORM_RECORD> Detect(cv::Mat& grey, BYTE flags) {
    ComPtr<IPixelSiftImage> image;
    EXPECT_EQ(root_->WrapImageBuffer(grey.data, grey.cols, grey.rows, static_cast<INT>(grey.step[0]),
                                     PSF_FORMAT_GREY8, image.put()),
              S_OK);
    EXPECT_EQ(image->SetResolution(kDpi), S_OK);
    return DetectRecords(detector_.get(), image.get(), flags);
  }

  PsfModule module_;
  ComPtr<IPixelSiftInstance> root_ = module_.Root();
  ComPtr<IFormDetector> detector_;
};

bool Near(double a, double b) { return std::abs(a - b) <= kTolerance; }

bool Matches(const Expected& e, const PSF_FORM_RECORD& r) {
  if (r.kind != e.kind || r.flags != e.flags || r.combCells != e.combCells) return false;
  if (!Near(r.left, e.box.x) || !Near(r.left + r.width, e.box.x + e.box.width)) return false;
  if (e.flags & PSF_FORM_FILL_LINE) {
    // The field is the space above the stroke: it ends on the stroke and is tall enough to write in.
    return Near(r.top + r.height, e.box.y) && r.height > 9.0 * kDpi / 72.0;
  }
  return Near(r.top, e.box.y) && Near(r.top + r.height, e.box.y + e.box.height);
}

// Every expected element found once, nothing else found, table rows told apart.
void ExpectFound(const std::vector<Expected>& expected, const std::vector<PSF_FORM_RECORD>& found) {
  std::vector<bool> used(found.size());
  std::vector<std::pair<int, INT>> rows;  // expected row, reported row id
  for (const Expected& e : expected) {
    size_t hit = found.size();
    for (size_t i = 0; i < found.size() && hit == found.size(); ++i)
      if (!used[i] && Matches(e, found[i])) hit = i;
    if (hit == found.size()) {
      ADD_FAILURE() << "not found: " << e.what << " at " << e.box;
      continue;
    }
    used[hit] = true;
    if (e.row >= 0) rows.emplace_back(e.row, found[hit].rowId);
  }
  for (size_t i = 0; i < found.size(); ++i)
    if (!used[i]) ADD_FAILURE() << "found more: " << Describe(found[i]);
  for (const auto& [row, id] : rows) {
    EXPECT_GE(id, 0);
    for (const auto& [other, otherId] : rows) EXPECT_EQ(row == other, id == otherId) << "rows " << row << ", " << other;
  }
}

TEST_F(FormDetectorTest, FindsEveryElementOfCleanAndScannedPages) {
  const Page clean = FormPage();
  const Page pages[] = {clean, Scanned(clean)};
  const char* names[] = {"clean", "scanned"};
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(names[i]);
    Page page = pages[i];
    ExpectFound(page.expected, Detect(page.grey, PSF_DETECT_RADIO_BUTTONS));
  }
}

// A frame drawn well inside a page's margins (three quarters of its width): on a clean page an
// empty box that size is room to write in; on a scan, where what a frame holds is not always found,
// it stays layout.
TEST_F(FormDetectorTest, AFrameOverMostOfAScannedPageIsNoField) {
  Page clean;
  clean.grey = cv::Mat(1100, 850, CV_8U, cv::Scalar(255));
  const cv::Rect frame(100, 100, 650, 900);
  cv::rectangle(clean.grey, frame, cv::Scalar(0), 3);
  clean.expected.push_back({"room to write in", PSF_FORM_TEXT_FIELD, 0, 0,
                            cv::Rect2d(frame.x, frame.y, frame.width + 3, frame.height + 3)});
  ExpectFound(clean.expected, Detect(clean.grey, PSF_DETECT_RADIO_BUTTONS));
  Page scanned = Scanned(clean);
  scanned.expected.clear();
  ExpectFound(scanned.expected, Detect(scanned.grey, PSF_DETECT_RADIO_BUTTONS));
}

// Fill-in lines drawn dashed or dotted, in several patterns and weights, are fill-in lines of a
// clean page; a few marks in a row, or marks further apart than a dash's gap, are not.
TEST_F(FormDetectorTest, FindsDashedAndDottedFillInLines) {
  Page page;
  page.grey = cv::Mat(1100, 1275, CV_8U, cv::Scalar(255));
  // A row of marks `length` long and `thick` thick, `gap` apart, from x0 on while they fit before x1.
  auto marks = [&](int x0, int x1, int y, int length, int gap, int thick) {
    int last = x0;
    for (int x = x0; x + length <= x1; x += length + gap) {
      cv::rectangle(page.grey, cv::Rect(x, y, length, thick), cv::Scalar(0), cv::FILLED);
      last = x + length;
    }
    return cv::Rect2d(x0, y, last - x0, thick);
  };
  struct Row {
    const char* what;
    int length, gap, thick, x1;
    bool line;
  } rows[] = {
      {"dashes 3 points long, 2 apart", 12, 8, 3, 1000, true},
      {"dots", 4, 8, 3, 700, true},
      {"long thin dashes", 25, 12, 2, 1100, true},
      {"five dashes", 12, 8, 3, 100 + 5 * 20, false},
      {"marks 6 points apart", 12, 25, 3, 1000, false},
  };
  int y = 150;
  for (const Row& row : rows) {
    const cv::Rect2d stroke = marks(100, row.x1, y, row.length, row.gap, row.thick);
    if (row.line) page.expected.push_back({row.what, PSF_FORM_TEXT_FIELD, PSF_FORM_FILL_LINE, 0, stroke});
    y += 180;
  }
  ExpectFound(page.expected, Detect(page.grey, PSF_DETECT_RADIO_BUTTONS));
}

// Fields drawn as a light tint with no outline, lighter and darker than what counts as ink, are
// text fields of a clean page; a dark banner, a tinted small square and the tint inside a box or a
// button are not. A box tinted inside, lighter or darker than ink, is a box; a button's thicker
// outline round its tinted face is none.
TEST_F(FormDetectorTest, FindsFieldsDrawnAsALightTint) {
  Page page;
  // The tints a quarter of the page: still a clean page, however much of it they cover.
  page.grey = cv::Mat(1650, 1275, CV_8U, cv::Scalar(255));
  cv::Mat& g = page.grey;
  auto fill = [&](cv::Rect r, int level) { cv::rectangle(g, r, cv::Scalar(level), cv::FILLED); };
  const cv::Rect line(100, 100, 1040, 75), lighter(100, 250, 500, 75), area(100, 400, 1040, 300);
  fill(line, 224);
  fill(lighter, 237);
  fill(area, 232);
  for (const cv::Rect& r : {line, lighter, area})
    page.expected.push_back({"tinted field", PSF_FORM_TEXT_FIELD, 0, 0, cv::Rect2d(r)});
  fill({100, 800, 1040, 80}, 80);     // a dark banner
  fill({700, 250, 40, 40}, 224);      // a tinted square, the size of a check box
  const cv::Rect box(100, 1000, 1040, 100);
  fill(box, 240);
  cv::rectangle(g, box, cv::Scalar(0), 3);
  page.expected.push_back({"tinted box", PSF_FORM_TEXT_FIELD, 0, 0,
                           cv::Rect2d(box.x - 1, box.y - 1, box.width + 2, box.height + 2)});
  const cv::Rect darker(700, 1200, 440, 70);
  fill(darker, 200);
  cv::rectangle(g, darker, cv::Scalar(0), 3);
  page.expected.push_back({"box tinted darker than ink", PSF_FORM_TEXT_FIELD, 0, 0,
                           cv::Rect2d(darker.x - 1, darker.y - 1, darker.width + 2, darker.height + 2)});
  const cv::Rect button(100, 1200, 250, 70);
  fill(button, 228);
  cv::rectangle(g, button, cv::Scalar(0), 6);
  ExpectFound(page.expected, Detect(page.grey, PSF_DETECT_RADIO_BUTTONS));
}

TEST_F(FormDetectorTest, CirclesAreCheckBoxesWhenRadioButtonsAreNotAskedFor) {
  Page page = FormPage();
  for (Expected& e : page.expected)
    if (e.kind == PSF_FORM_RADIO_BUTTON) e.kind = PSF_FORM_CHECK_BOX;
  ExpectFound(page.expected, Detect(page.grey, 0));
}

TEST_F(FormDetectorTest, RecordsComeInReadingOrder) {
  Page page = FormPage();
  const std::vector<PSF_FORM_RECORD> found = Detect(page.grey, PSF_DETECT_RADIO_BUTTONS);
  for (size_t i = 1; i < found.size(); ++i) {
    const PSF_FORM_RECORD &a = found[i - 1], &b = found[i];
    const bool sameRow = std::abs((a.top + a.height / 2) - (b.top + b.height / 2)) < std::min(a.height, b.height) / 2;
    EXPECT_TRUE(sameRow ? a.left < b.left : a.top < b.top) << Describe(a) << " before " << Describe(b);
  }
}

TEST_F(FormDetectorTest, PagesWithoutFormElementsGiveAnEmptyResult) {
  const Page text = TextPage();
  Page blank;
  blank.grey = cv::Mat(1650, 1275, CV_8U, cv::Scalar(255));
  struct Row {
    const char* name;
    Page page;
  } rows[] = {{"blank", blank}, {"text", text}, {"scanned text", Scanned(text)}, {"scanned blank", Scanned(blank)}};
  for (Row& row : rows) {
    SCOPED_TRACE(row.name);
    for (const PSF_FORM_RECORD& r : Detect(row.page.grey, PSF_DETECT_RADIO_BUTTONS))
      ADD_FAILURE() << "found " << Describe(r);
  }
}

// Check boxes and radio buttons as forms draw them, each on a page of its own with its caption to
// the right: one record of the element's kind, on a clean page and on its scan.
TEST_F(FormDetectorTest, FindsButtonsOfTheSizesAndStrokesFormsUse) {
  struct Row {
    const char* what;
    INT kind;
    cv::Size size;  // pixels at 300 dpi: a box's side, or a circle's diameter
    int stroke;
    int shade;
    int bevel = 0;  // a filled form's inset look: a grey ring this wide inside the outline
  } rows[] = {
      {"check box 11 pt, 1 pt stroke", PSF_FORM_CHECK_BOX, {46, 46}, 4, 0},
      {"check box 8 pt, hairline", PSF_FORM_CHECK_BOX, {33, 33}, 2, 0},
      {"check box 14 pt, grey", PSF_FORM_CHECK_BOX, {58, 58}, 3, 110},
      {"check box 11.5 x 18 pt (taller than wide)", PSF_FORM_CHECK_BOX, {48, 75}, 3, 0},
      {"check box 18 x 11.5 pt (wider than tall)", PSF_FORM_CHECK_BOX, {75, 48}, 3, 0},
      {"radio button 11 pt, 1 pt stroke", PSF_FORM_RADIO_BUTTON, {46, 46}, 4, 0},
      {"radio button 8 pt, hairline", PSF_FORM_RADIO_BUTTON, {33, 33}, 2, 0},
      {"radio button 14 pt, grey", PSF_FORM_RADIO_BUTTON, {58, 58}, 3, 110},
      {"check box 9.4 pt, a 1 pt bevel inside its 1 pt outline", PSF_FORM_CHECK_BOX, {39, 39}, 4, 0, 5},
      {"check box 12 pt, a 1.5 pt bevel", PSF_FORM_CHECK_BOX, {50, 50}, 4, 0, 7},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    Page clean;
    clean.grey = cv::Mat(600, 900, CV_8U, cv::Scalar(255));
    const cv::Point at(200, 250);
    const int half = row.stroke / 2;
    const cv::Scalar ink(row.shade);
    if (row.bevel > 0) {
      // Dark grey along the top and left, light grey along the bottom and right.
      const int w = row.bevel;
      const cv::Rect ring(at.x + half, at.y + half, row.size.width - 2 * half, row.size.height - 2 * half);
      clean.grey(ring) = cv::Scalar(192);
      clean.grey(cv::Rect(ring.x, ring.y, ring.width - w, ring.height - w)) = cv::Scalar(128);
      clean.grey(cv::Rect(ring.x + w, ring.y + w, ring.width - 2 * w, ring.height - 2 * w)) = cv::Scalar(255);
      cv::rectangle(clean.grey, cv::Rect(at, row.size), ink, row.stroke);
    } else if (row.kind == PSF_FORM_CHECK_BOX) {
      cv::rectangle(clean.grey, cv::Rect(at, row.size), ink, row.stroke);
    } else {
      cv::circle(clean.grey, at + cv::Point(row.size.width / 2, row.size.height / 2), row.size.width / 2, ink,
                 row.stroke, cv::LINE_AA);
    }
    const cv::Rect2d drawn(at.x - half, at.y - half, row.size.width + 2 * half + 1, row.size.height + 2 * half + 1);
    clean.expected.push_back({row.what, row.kind, 0, 0, drawn});
    cv::putText(clean.grey, "Agree to the terms", {at.x + row.size.width + 25, at.y + row.size.height / 2 + 12},
                cv::FONT_HERSHEY_SIMPLEX, 1.1, cv::Scalar(0), 2, cv::LINE_AA);
    Page scanned = Scanned(clean);
    for (Page* page : {&clean, &scanned}) {
      // The bevel is the look of a flattened born-digital form's widgets.
      if (row.bevel > 0 && page == &scanned) continue;
      SCOPED_TRACE(page == &clean ? "clean" : "scanned");
      ExpectFound(page->expected, Detect(page->grey, PSF_DETECT_RADIO_BUTTONS));
    }
  }
}

// The layouts of ruled government forms, each on a page of its own, with their captions left out
// (the identify run renders pages without their text) and drawn in (a scan keeps them): where a
// caption sits in a cell, the field is the cell's empty part.
TEST_F(FormDetectorTest, FindsTheFieldsOfRuledLayouts) {
  const cv::Scalar ink(0);
  constexpr int kFont = cv::FONT_HERSHEY_SIMPLEX;
  constexpr double kScale = 1.1;
  // The caption's lowest ink row when written with its baseline at y (capitals: no descenders).
  auto caption = [&](cv::Mat& g, const char* text, cv::Point at) {
    cv::putText(g, text, at, kFont, kScale, ink, 2, cv::LINE_AA);
    int base = 0;
    const cv::Size size = cv::getTextSize(text, kFont, kScale, 2, &base);
    return cv::Rect(at.x, at.y - size.height, size.width, size.height);
  };
  auto cellBox = [](int x0, int y0, int x1, int y1) { return cv::Rect2d(x0 - 1, y0 - 1, x1 - x0 + 3, y1 - y0 + 3); };
  // Under a caption: from a little below it to the cell's inner bottom.
  auto below = [](const cv::Rect& text, int x0, int x1, int y1) {
    return cv::Rect2d(x0 + 2, text.y + text.height + 7, x1 - x0 - 3, y1 - 1 - (text.y + text.height + 7));
  };

  struct Layout {
    const char* name;
    std::function<void(cv::Mat&, bool captions, std::vector<Expected>&)> draw;
  } layouts[] = {
      {"captioned grid cells, the grid's right side undrawn",
       [&](cv::Mat& g, bool captions, std::vector<Expected>& e) {
         const int ys[] = {100, 260, 420}, xs[] = {100, 600, 1150};
         for (int y : ys) cv::line(g, {100, y}, {1150, y}, ink, 3);
         for (int x : {100, 600}) cv::line(g, {x, 100}, {x, 420}, ink, 3);
         const char* names[2][2] = {{"1. NAME", "2. COUNTY"}, {"3. CASE NO.", "4. DATE"}};
         for (int r = 0; r < 2; ++r)
           for (int c = 0; c < 2; ++c) {
             if (!captions) {
               e.push_back({names[r][c], PSF_FORM_TEXT_FIELD, PSF_FORM_TABLE_ROW, 0,
                            cellBox(xs[c], ys[r], xs[c + 1], ys[r + 1]), r});
               continue;
             }
             const cv::Rect text = caption(g, names[r][c], {xs[c] + 12, ys[r] + 40});
             e.push_back({names[r][c], PSF_FORM_TEXT_FIELD, PSF_FORM_TABLE_ROW, 0,
                          below(text, xs[c], xs[c + 1], ys[r + 1]), r});
           }
       }},
      {"a box that holds its caption at its left",
       [&](cv::Mat& g, bool captions, std::vector<Expected>& e) {
         cv::rectangle(g, cv::Rect(100, 100, 1000, 120), ink, 3);
         // Ink at the left may be a caption or a value written in: the page's text tells them apart.
         if (captions) caption(g, "NAME", {115, 175});
         e.push_back({"box", PSF_FORM_TEXT_FIELD, 0, 0, cellBox(100, 100, 1100, 220)});
       }},
      {"a blank between two rules under a caption",
       [&](cv::Mat& g, bool captions, std::vector<Expected>& e) {
         cv::line(g, {100, 100}, {1100, 100}, ink, 3);
         cv::line(g, {100, 260}, {1100, 260}, ink, 3);
         if (captions) caption(g, "Court address", {105, 140});
         // Bare rules close no cell: each is a line to write on.
         e.push_back({"upper rule", PSF_FORM_TEXT_FIELD, PSF_FORM_FILL_LINE, 0, {100, 99, 1000, 3}});
         e.push_back({"lower rule", PSF_FORM_TEXT_FIELD, PSF_FORM_FILL_LINE, 0, {100, 259, 1000, 3}});
       }},
      {"a table under a row of column headings",
       [&](cv::Mat& g, bool captions, std::vector<Expected>& e) {
         const int xs[] = {100, 500, 900}, ys[] = {100, 180, 310, 440};
         for (int y : ys) cv::line(g, {100, y}, {900, y}, ink, 3);
         for (int x : xs) cv::line(g, {x, 100}, {x, 440}, ink, 3);
         if (captions) {
           caption(g, "NAME", {115, 140});
           caption(g, "DATE", {515, 140});
         }
         // A heading cell leaves no room to write when its heading is seen.
         for (int r = captions ? 1 : 0; r < 3; ++r)
           for (int c = 0; c < 2; ++c)
             e.push_back({"table cell", PSF_FORM_TEXT_FIELD, PSF_FORM_TABLE_ROW, 0,
                          cellBox(xs[c], ys[r], xs[c + 1], ys[r + 1]), r});
       }},
      {"a box ruled with light lines to write on",
       [&](cv::Mat& g, bool, std::vector<Expected>& e) {
         cv::rectangle(g, cv::Rect(100, 100, 1000, 400), ink, 3);
         for (int y = 180; y < 500; y += 80) cv::line(g, {101, y}, {1099, y}, cv::Scalar(215), 2);
         e.push_back({"one field", PSF_FORM_TEXT_FIELD, 0, 0, cellBox(100, 100, 1100, 500)});
       }},
      {"a large box to write in, most of the page wide and tall, room left under it",
       [&](cv::Mat& g, bool, std::vector<Expected>& e) {
         cv::rectangle(g, cv::Rect(100, 40, 1075, 420), ink, 3);
         e.push_back({"free-text box", PSF_FORM_TEXT_FIELD, 0, 0, cellBox(100, 40, 1175, 460)});
       }},
      {"a frame round the whole page: no field",
       [&](cv::Mat& g, bool, std::vector<Expected>&) { cv::rectangle(g, cv::Rect(30, 20, 1215, 560), ink, 3); }},
      // The page is two inches tall: its lower half is the last inch, where a footer's rule stands.
      {"a rule across the foot of the page: the footer's, no field",
       [&](cv::Mat& g, bool, std::vector<Expected>&) { cv::line(g, {100, 500}, {1100, 500}, ink, 3); }},
      {"a line across the foot of a framed page: the form's own",
       [&](cv::Mat& g, bool, std::vector<Expected>& e) {
         cv::rectangle(g, cv::Rect(30, 20, 1215, 560), ink, 3);
         cv::line(g, {100, 500}, {1100, 500}, ink, 3);
         e.push_back({"address line", PSF_FORM_TEXT_FIELD, PSF_FORM_FILL_LINE, 0, {100, 499, 1000, 3}});
       }},
      {"a shaded push button: no field, not even above its top edge",
       [&](cv::Mat& g, bool captions, std::vector<Expected>&) {
         cv::rectangle(g, cv::Rect(400, 200, 250, 70), cv::Scalar(228), cv::FILLED);
         cv::rectangle(g, cv::Rect(400, 200, 250, 70), ink, 6);
         if (captions) caption(g, "SAVE", {480, 250});
       }},
      {"check boxes of 6.5 points, a column of them close together",
       [&](cv::Mat& g, bool captions, std::vector<Expected>& e) {
         for (int k = 0; k < 4; ++k) {
           const cv::Rect box(200, 100 + 38 * k, 27, 27);
           cv::rectangle(g, box, ink, 2);
           if (captions) caption(g, "WHITE", {box.x + 40, box.y + 25});
           // Made 8 points a side, about the drawn box.
           e.push_back({"small check box", PSF_FORM_CHECK_BOX, 0, 0, {box.x - 3.0, box.y - 3.0, 33, 33}});
         }
       }},
      {"boxes stacked a caption's height apart: no field between them",
       [&](cv::Mat& g, bool, std::vector<Expected>& e) {
         for (int y : {100, 230, 360}) {
           cv::rectangle(g, cv::Rect(300, y, 800, 100), ink, 3);
           e.push_back({"box", PSF_FORM_TEXT_FIELD, 0, 0, cellBox(300, y, 1100, y + 100)});
         }
       }},
      {"boxes stacked 20 and 40 points apart: no field between them",
       [&](cv::Mat& g, bool, std::vector<Expected>& e) {
         for (int y : {30, 214, 481}) {  // gaps of 84 and 167 pixels at 300 dpi
           cv::rectangle(g, cv::Rect(300, y, 800, 100), ink, 3);
           e.push_back({"box", PSF_FORM_TEXT_FIELD, 0, 0, cellBox(300, y, 1100, y + 100)});
         }
       }},
      {"rows of lines in a section's frame, the last close over its bottom, short ones beside",
       [&](cv::Mat& g, bool, std::vector<Expected>& e) {
         cv::rectangle(g, cv::Rect(100, 150, 700, 400), ink, 3);
         e.push_back({"frame", PSF_FORM_TEXT_FIELD, 0, 0, cellBox(100, 150, 800, 550)});
         for (int y : {300, 420, 530}) {  // the last 5 points over the frame's bottom
           cv::line(g, {300, y}, {700, y}, ink, 3);
           e.push_back({"line", PSF_FORM_TEXT_FIELD, PSF_FORM_FILL_LINE, 0, {300, y - 1.0, 400, 3}});
           // For a letter or two (22 points).
           cv::line(g, {150, y}, {240, y}, ink, 3);
           e.push_back({"short line", PSF_FORM_TEXT_FIELD, PSF_FORM_FILL_LINE, 0, {150, y - 1.0, 90, 3}});
         }
       }},
      {"a table whose rows enter a number one character a cell, after a prefix cell",
       [&](cv::Mat& g, bool, std::vector<Expected>& e) {
         // Name, prefix, nine cells of 35 pixels, date, count.
         std::vector<int> xs{100, 400, 460};
         for (int k = 1; k <= 9; ++k) xs.push_back(460 + 35 * k);
         xs.push_back(1000);
         xs.push_back(1175);
         const int ys[] = {100, 180, 260};
         for (int y : ys) cv::line(g, {100, y}, {1175, y}, ink, 3);
         for (int x : xs) cv::line(g, {x, 100}, {x, 260}, ink, 3);
         for (int r = 0; r < 2; ++r) {
           for (int c : {0, 1, 11, 12})
             e.push_back({"table cell", PSF_FORM_TEXT_FIELD, PSF_FORM_TABLE_ROW, 0,
                          cellBox(xs[c], ys[r], xs[c + 1], ys[r + 1]), r});
           e.push_back({"comb in the row", PSF_FORM_TEXT_FIELD, PSF_FORM_COMB | PSF_FORM_TABLE_ROW, 9,
                        cellBox(460, ys[r], 775, ys[r + 1]), r});
         }
       }},
      {"cells divided by a dashed rule",
       [&](cv::Mat& g, bool, std::vector<Expected>& e) {
         cv::rectangle(g, cv::Rect(100, 100, 1000, 200), ink, 3);
         for (int y = 102; y < 300; y += 17) cv::line(g, {600, y}, {600, std::min(y + 8, 299)}, ink, 3);
         e.push_back({"left cell", PSF_FORM_TEXT_FIELD, PSF_FORM_TABLE_ROW, 0, cellBox(100, 100, 600, 300), 0});
         e.push_back({"right cell", PSF_FORM_TEXT_FIELD, PSF_FORM_TABLE_ROW, 0, cellBox(600, 100, 1100, 300), 0});
       }},
  };
  for (const Layout& layout : layouts) {
    SCOPED_TRACE(layout.name);
    for (bool captions : {false, true}) {
      SCOPED_TRACE(captions ? "captions drawn" : "captions left out");
      Page page;
      page.grey = cv::Mat(600, 1275, CV_8U, cv::Scalar(255));
      layout.draw(page.grey, captions, page.expected);
      ExpectFound(page.expected, Detect(page.grey, PSF_DETECT_RADIO_BUTTONS));
    }
  }
}

// An image of someone else's making: the detector cannot see its pixel format or resolution.
class ForeignImage final : public ComObject<IPixelSiftImage> {
 public:
  HRESULT STDMETHODCALLTYPE GetBuffer(BYTE** pixels) override { return Unexpected(); }
  HRESULT STDMETHODCALLTYPE GetStride(INT*) override { return Unexpected(); }
  HRESULT STDMETHODCALLTYPE GetWidth(INT*) override { return Unexpected(); }
  HRESULT STDMETHODCALLTYPE GetHeight(INT*) override { return Unexpected(); }
  HRESULT STDMETHODCALLTYPE Reserved1() override { return Unexpected(); }
  HRESULT STDMETHODCALLTYPE Reserved2() override { return Unexpected(); }
  HRESULT STDMETHODCALLTYPE SetResolution(INT) override { return Unexpected(); }

 private:
  static HRESULT Unexpected() {
    ADD_FAILURE() << "unexpected call";
    return E_NOTIMPL;
  }
};

TEST_F(FormDetectorTest, ArgumentsAreCheckedBeforeAnyWork) {
  BYTE pixels[64 * 64];
  std::fill(std::begin(pixels), std::end(pixels), BYTE{255});
  ComPtr<IPixelSiftImage> image;
  ASSERT_EQ(root_->WrapImageBuffer(pixels, 64, 64, 64, PSF_FORMAT_GREY8, image.put()), S_OK);
  ComPtr<ForeignImage> foreign = MakeCom<ForeignImage>();
  IFormDetectionResult* const poison = reinterpret_cast<IFormDetectionResult*>(0xdeadbeef);

  struct Row {
    const char* name;
    IPixelSiftImage* image;
    HRESULT expected;
  } rows[] = {
      {"no image", nullptr, E_POINTER},
      {"an image of another library", foreign.get(), E_INVALIDARG},
      {"a blank page without resolution", image.get(), S_OK},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    IFormDetectionResult* result = poison;
    EXPECT_THAT(detector_->Detect(row.image, PSF_DETECT_RADIO_BUTTONS, &result), HrIs(row.expected));
    if (row.expected != S_OK) {
      EXPECT_EQ(result, nullptr);
      continue;
    }
    ASSERT_NE(result, nullptr);
    INT count = -1;
    EXPECT_EQ(result->GetCount(&count), S_OK);
    EXPECT_EQ(count, 0);
    PSF_FORM_RECORD record{};
    EXPECT_THAT(result->GetItem(0, &record), HrIs(E_INVALIDARG));
    EXPECT_THAT(result->GetItem(-1, &record), HrIs(E_INVALIDARG));
    EXPECT_THAT(result->GetItem(0, nullptr), HrIs(E_POINTER));
    EXPECT_THAT(result->GetCount(nullptr), HrIs(E_POINTER));
    EXPECT_EQ(result->Release(), 0u);
  }
  EXPECT_THAT(detector_->Detect(image.get(), 0, nullptr), HrIs(E_POINTER));
}

}  // namespace
}  // namespace vl::test
