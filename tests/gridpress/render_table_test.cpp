// The page loop of the table renderer against a recording writer and a recording document.
#include "gridpress/render_table.h"

#include "editor/sdk/utility.h"
#include "gridpress/table_settings.h"
#include "recording_writer.h"
#include "settings_holder.h"
#include "support/hr_matchers.h"
#include "support/recording_progress.h"

#include <gtest/gtest.h>

#include <numeric>
#include <set>
#include <string>

namespace gridpress {
namespace {

using test::Line;
using test::RecordedContent;
using test::RecordingWriter;
using test::SettingsHolder;
using vl::test::HrIs;

// One page as the renderer asked for it, with the finished contents in the order in which
// AddContent received them.
struct Page {
  ContentBox box;
  std::vector<vl::ComPtr<RecordedContent>> contents;
};

// Keeps what the renderer produces in memory. The renderer draws into the shared writer, Finish
// detaches a RecordedContent, AddContent files it under the current page, and Texts and Lines read
// it back page by page.
class RecordingDocument final : public TableDocument {
 public:
  HRESULT GetPaperSize(uint32_t index, double* w, double* h) override {
    // The size is the same for every index; the index is only remembered, so a test can check
    // which paper was asked for.
    paperIndex = index;
    *w = 595.2755905511812;
    *h = 841.8897637795276;
    return S_OK;
  }
  // Drops all pages recorded so far, which is how a test can tell a fresh start from appending.
  HRESULT StartOnFirstPage(const ContentBox& box) override {
    ++starts;
    pages.assign(1, Page{box, {}});
    current = 0;
    return S_OK;
  }
  HRESULT AppendPage(const ContentBox& box) override {
    pages.push_back(Page{box, {}});
    current = pages.size() - 1;
    return S_OK;
  }
  HRESULT AddContent(IPageContent* content) override {
    // Needs a page from StartOnFirstPage or AppendPage first, as current would otherwise index an
    // empty vector. The cast holds because RecordingWriter::Finish hands out nothing but
    // RecordedContent.
    pages[current].contents.emplace_back(static_cast<RecordedContent*>(content));
    return S_OK;
  }
  // Hands out the same writer each time, so its font size and its count of draws run on across all
  // pages, and a test can set failDrawAt before the render begins.
  HRESULT NewContentWriter(IContentWriter** w) override { return writer.copy_to(reinterpret_cast<RecordingWriter**>(w)); }
  HRESULT CreateFont(LPCWSTR, IPdfFont** font) override {
    *font = vl::MakeCom<test::FakeFont>("regular").detach();
    return S_OK;
  }
  // The weight is turned into the font's name, which the writer stores with each drawn text. That
  // lets a test see that a cell was drawn with weight 700 by looking for "bold".
  HRESULT CreateFontEx(LPCWSTR, LONG, LONG weight, IPdfFont** font) override {
    *font = vl::MakeCom<test::FakeFont>(weight == 700 ? "bold" : "other").detach();
    return S_OK;
  }
  // Success with a null pointer: a render that was given no progress object has to manage without
  // one.
  HRESULT GetDefaultProgress(IProgress** p) override {
    *p = nullptr;
    return S_OK;
  }
  HRESULT NewTextOptions(ITextOptions** o) override {
    *o = nullptr;
    return S_OK;
  }

  // Every text drawn on a page, in order.
  std::vector<test::DrawnText> Texts(size_t page) const {
    std::vector<test::DrawnText> all;
    for (const auto& c : pages[page].contents) all.insert(all.end(), c->texts.begin(), c->texts.end());
    return all;
  }
  // Keeps the drawing order, which EmptyTextIsOneRuledEmptyCell compares exactly.
  std::vector<Line> Lines(size_t page) const {
    std::vector<Line> all;
    for (const auto& c : pages[page].contents) all.insert(all.end(), c->lines.begin(), c->lines.end());
    return all;
  }

  vl::ComPtr<RecordingWriter> writer = vl::MakeCom<RecordingWriter>();
  std::vector<Page> pages;
  size_t current = 0;
  int starts = 0;
  // Starts at a number no test expects, so finding 4 shows that the renderer asked for that paper.
  uint32_t paperIndex = 99;
};


// These must stay the same literals as in GetPaperSize, because several tests compare page sizes
// and positions for exact equality.
constexpr double kW = 595.2755905511812;
constexpr double kH = 841.8897637795276;

// Holds one set of settings and one document for tests that render once. Tests that loop over
// cases make their own of both, because a render writes column widths, the available width and the
// first row back into the settings.
class RenderTableTest : public ::testing::Test {
 protected:
  HRESULT Render(const std::u16string& text, IProgress* p = nullptr, bool append = false) {
    return RenderTable(*s, text.data(), static_cast<int32_t>(text.size()), &doc, p, append);
  }
  std::vector<double> Widths() const {
    std::vector<double> w;
    for (size_t i = 0; i < s->ColumnWidthCount(); ++i) w.push_back(s->GetColumnWidth(i));
    return w;
  }
  // Builds a header of 8 code units and then rows of equal length, so a text position can be
  // computed from a row number. Digits are filled in from the right: 42 becomes "r042,x". Three
  // digits limit the count to 1000 distinct rows.
  static std::u16string NumberedRows(int count) {
    std::u16string t = u"head,er\n";
    for (int i = 0; i < count; ++i) {
      std::u16string n = u"000";
      for (int k = 2, v = i; k >= 0; --k, v /= 10) n[static_cast<size_t>(k)] = static_cast<char16_t>(u'0' + v % 10);
      t += u"r" + n + u",x\n";  // 7 code units a row
    }
    return t;
  }

  SettingsHolder s;
  RecordingDocument doc;
};

TEST_F(RenderTableTest, NullDocumentIsRefused) {
  EXPECT_THAT(RenderTable(*s, u"a", 1, nullptr, nullptr), HrIs(E_INVALIDARG));
}

TEST_F(RenderTableTest, EmptyTextIsOneRuledEmptyCell) {
  EXPECT_THAT(Render(u""), HrIs(S_OK));
  ASSERT_EQ(doc.pages.size(), 1u);
  EXPECT_EQ(doc.paperIndex, 4u);
  const auto texts = doc.Texts(0);
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_EQ(texts[0].text, u"");
  // Coordinates grow upwards, so the table starts 40 below the page's top edge and its bottom is
  // found by subtracting the row height.
  const double top = kH - 40;
  const double bottom = top - kEmptyRowHeight;
  const double right = kW - 20;
  // Order and direction both count in this comparison: the horizontal lines come first, bottom
  // before top and drawn left to right, then the left and right verticals drawn downwards.
  const std::vector<Line> expected = {
      {20, bottom, right, bottom}, {20, top, right, top}, {20, top, 20, bottom}, {right, top, right, bottom}};
  EXPECT_EQ(doc.Lines(0), expected);
  EXPECT_EQ(s->firstRow, std::vector<std::u16string>{u""});
}

TEST_F(RenderTableTest, FirstRowRepeatsOnEveryPage) {
  s->flags = kFlagBoldFirstRow | kFlagRepeatFirstRow;
  auto progress = vl::MakeCom<vl::test::RecordingProgress>();
  const std::u16string text = NumberedRows(500);
  EXPECT_THAT(Render(text, progress.get()), HrIs(S_OK));
  ASSERT_GT(doc.pages.size(), 5u);
  EXPECT_EQ(progress->positions.size(), doc.pages.size());  // 0, then one per page break
  EXPECT_EQ(progress->flags, std::vector<LONG>{32});
  EXPECT_EQ(progress->total, static_cast<double>(text.size()));
  EXPECT_EQ(progress->begins, 1);
  EXPECT_EQ(progress->ends, 1);
  for (size_t p = 0; p < doc.pages.size(); ++p) {
    SCOPED_TRACE(p);
    const auto texts = doc.Texts(p);
    // Two header cells and at least one body row of two cells, which makes texts[2] the first body
    // cell of the page.
    ASSERT_GE(texts.size(), 4u);
    EXPECT_EQ(texts[0].text, u"head");
    EXPECT_EQ(texts[0].font, "bold");
    EXPECT_EQ(texts[2].font, "regular");
    EXPECT_FALSE(doc.Lines(p).empty());
    if (p == 0) continue;
    // The break came after reading the row that now opens this page.
    const int first = std::stoi(std::string(texts[2].text.begin() + 1, texts[2].text.end()));
    // If a page opens with "r050", the reported position is 8 + 7 * 51 = 365, the end of that row.
    // The row had to be read before it was known not to fit on the page before.
    EXPECT_EQ(progress->positions[p], 8.0 + 7.0 * (first + 1));
  }
  // The last row's second cell closes the document, so the rows at the end were not lost at a page
  // break.
  EXPECT_EQ(doc.Texts(doc.pages.size() - 1).back().text, u"x");
}

TEST_F(RenderTableTest, PreviewStopsAfterThePage) {
  s->previewMode = true;
  EXPECT_THAT(Render(NumberedRows(500)), HrIs(S_OK));
  // FirstRowRepeatsOnEveryPage needs more than five pages for the same 500 rows, so a single page
  // here is due to the preview stop. The grid is still drawn, so the stop comes after the page has
  // been completed.
  EXPECT_EQ(doc.pages.size(), 1u);
  EXPECT_FALSE(doc.Lines(0).empty());
  EXPECT_TRUE(s->renderProgress->Stopped());  // ended like every render that used it
}

TEST_F(RenderTableTest, GridOffDrawsNoLinesButKeepsTheContent) {
  s->flags = kFlagNoGrid;
  // Set to a value other than zero so that padding applied by mistake would shift the exact box
  // positions checked below.
  s->cellPadding = 6;
  EXPECT_THAT(Render(u"a,b\nc,d\n"), HrIs(S_OK));
  ASSERT_EQ(doc.pages.size(), 1u);
  EXPECT_TRUE(doc.Lines(0).empty());
  const auto texts = doc.Texts(0);
  ASSERT_EQ(texts.size(), 4u);
  EXPECT_EQ(texts[0].box.left, 20 + kLeftInset);  // no padding without a grid
  EXPECT_EQ(texts[0].box.top, kH - 40);
}

TEST_F(RenderTableTest, CancellationLeavesTheCurrentPageEmpty) {
  auto progress = vl::MakeCom<vl::test::RecordingProgress>();
  progress->cancelAfter = 3;
  EXPECT_THAT(Render(u"a\nb\nc\nd\ne\n", progress.get()), HrIs(HRESULT_CANCELLED));
  ASSERT_EQ(doc.pages.size(), 1u);
  // Contents reach a page only when the writer's work is finished and added. Cancelling before
  // that leaves the rows already drawn inside the writer, while the page itself stays, with
  // nothing on it.
  EXPECT_TRUE(doc.pages[0].contents.empty());
  // The progress object is ended once even though the render was cancelled.
  EXPECT_EQ(progress->ends, 1);
}

// The room is the page width less the two side margins of 20 and the padding of 4 for each of two
// columns: 595.28 - 40 - 8 = 547.28. Equal columns therefore get about 273.64 each.
TEST_F(RenderTableTest, WidthsFillTheRoomBetweenTheMargins) {
  struct Case {
    const char* name;
    uint32_t flags;
    std::vector<double> stored;
    std::vector<double> expected;  // empty: natural widths stretched to the room
  } cases[] = {
      {"measured", 0, {}, {}},
      {"fixed widths of the right count stay", kFlagFixedWidths, {100, 200}, {100, 200}},
      {"fixed widths of the wrong count become equal", kFlagFixedWidths, {100, 200, 50},
       {(kW - 40 - 2 * 4) / 2, (kW - 40 - 2 * 4) / 2}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SettingsHolder fresh;
    fresh->flags = c.flags;
    fresh->cellPadding = 4;
    for (double w : c.stored) fresh->AddColumnWidth(w);
    const std::u16string text = u"aaaa,bb\n";
    RecordingDocument d;
    EXPECT_THAT(RenderTable(*fresh, text.data(), static_cast<int32_t>(text.size()), &d, nullptr), HrIs(S_OK));
    std::vector<double> w;
    for (size_t i = 0; i < fresh->ColumnWidthCount(); ++i) w.push_back(fresh->GetColumnWidth(i));
    if (c.expected.empty()) {
      ASSERT_EQ(w.size(), 2u);
      // Only the sum is fixed for measured columns, and stretching them may round, hence the
      // tolerance; the other two cases are compared exactly.
      EXPECT_NEAR(w[0] + w[1], kW - 40 - 2 * 4, 1e-9);
    } else {
      EXPECT_EQ(w, c.expected);
    }
    // The room is recorded in every case, even where the fixed widths of 100 and 200 do not fill
    // it.
    EXPECT_EQ(fresh->availableWidth, kW - 40 - 2 * 4);
  }
}

TEST_F(RenderTableTest, PageSizeFollowsOrientation) {
  struct Case {
    const char* name;
    // Mode 1 takes the size from the document's paper and swaps it for landscape; mode 2 uses the
    // width and height given here as they are.
    int32_t sizeMode;
    BOOL landscape;
    double w, h;
    double expectW, expectH;
  } cases[] = {
      {"portrait paper", 1, FALSE, 0, 0, kW, kH},
      {"landscape paper is swapped", 1, TRUE, 0, 0, kH, kW},
      {"custom size is never swapped", 2, TRUE, 300, 500, 300, 500},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SettingsHolder fresh;
    fresh->pageFormat.sizeMode = c.sizeMode;
    fresh->pageFormat.landscape = c.landscape;
    fresh->pageFormat.width = c.w;
    fresh->pageFormat.height = c.h;
    RecordingDocument d;
    EXPECT_THAT(RenderTable(*fresh, u"a", 1, &d, nullptr), HrIs(S_OK));
    ASSERT_EQ(d.pages.size(), 1u);
    EXPECT_EQ(d.pages[0].box.right, c.expectW);
    EXPECT_EQ(d.pages[0].box.top, c.expectH);
  }
}

TEST_F(RenderTableTest, RowsTallerThanAPageAreDrawn) {
  std::u16string tall;
  for (int i = 0; i < 80; ++i) tall += u"line\n";
  // With kFlagRepeatFirstRow the tall row is also the header that each page would repeat, which
  // could leave no room for anything below it. The render must still come to an end and reach the
  // later rows.
  for (uint32_t flags : {0u, kFlagRepeatFirstRow}) {
    SCOPED_TRACE(flags);
    SettingsHolder fresh;
    fresh->flags = flags;
    fresh->delimiter = u',';
    RecordingDocument d;
    // The tall cell opens the table once and comes again after a short row.
    const std::u16string text = u"\"" + tall + u"\",h\nshort,s\n\"" + tall + u"\",t\nafter,a\n";
    EXPECT_THAT(RenderTable(*fresh, text.data(), static_cast<int32_t>(text.size()), &d, nullptr), HrIs(S_OK));
    std::vector<std::u16string> drawn;
    for (size_t p = 0; p < d.pages.size(); ++p)
      for (const auto& t : d.Texts(p)) drawn.push_back(t.text);
    // Only the short cells are looked for, since a tall cell may be drawn in several pieces that
    // do not equal its full text.
    for (const char16_t* cell : {u"h", u"short", u"t", u"after", u"a"})
      EXPECT_NE(std::find(drawn.begin(), drawn.end(), std::u16string(cell)), drawn.end()) << "missing a cell";
  }
}

// Every drawn text of the document, and whether all of it lies between the page's margins.
struct OnPaper {
  std::vector<std::vector<test::DrawnText>> pages;
  bool withinMargins = true;
};
// Tests the bounds of the laid-out text instead of the box passed to the writer, because text with
// too many lines runs out below its box. The 1e-9 only absorbs rounding.
OnPaper Collect(const RecordingDocument& d, double w, double h) {
  OnPaper out;
  for (size_t p = 0; p < d.pages.size(); ++p) {
    out.pages.push_back(d.Texts(p));
    for (const auto& t : out.pages.back())
      if (t.bounds.bottom < 40 - 1e-9 || t.bounds.top > h - 40 + 1e-9 || t.bounds.left < 20 - 1e-9 ||
          t.bounds.right > w - 20 + 1e-9)
        out.withinMargins = false;
  }
  return out;
}

std::u16string Number(int i) {
  const std::string n = std::to_string(i);
  return std::u16string(n.begin(), n.end());
}

std::u16string WithoutSpaces(std::u16string t) {
  // Spaces and line breaks may be dropped where a cell is split between pages, so both sides are
  // compared without them.
  std::erase_if(t, [](char16_t c) { return c == u' ' || c == u'\n'; });
  return t;
}

TEST_F(RenderTableTest, RowTallerThanAPageContinuesOnTheNextPages) {
  // Both long cells have 10000 characters, but only the first offers spaces to split at; the
  // second has to be divided inside a word.
  std::u16string words, word(10000, u'w');
  for (int i = 0; i < 2000; ++i) words += u"word ";
  const struct {
    const char* name;
    std::u16string cell;
    uint32_t flags;
  } cases[] = {
      {"words", words, 0},
      {"words below a repeated header", words, kFlagRepeatFirstRow | kFlagBoldFirstRow},
      {"one word without spaces", word, kFlagRepeatFirstRow},
      {"lines", std::u16string(300, u'\n') + u"end", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SettingsHolder fresh;
    fresh->flags = c.flags;
    fresh->delimiter = u',';
    RecordingDocument d;
    const std::u16string text = u"head,er\nbefore,b\n\"" + c.cell + u"\",x\nafter,a\n";
    EXPECT_THAT(RenderTable(*fresh, text.data(), static_cast<int32_t>(text.size()), &d, nullptr), HrIs(S_OK));
    const OnPaper drawn = Collect(d, kW, kH);
    EXPECT_TRUE(drawn.withinMargins);
    ASSERT_GT(drawn.pages.size(), 2u);
    std::u16string pieces;
    for (size_t p = 0; p < drawn.pages.size(); ++p) {
      const auto& texts = drawn.pages[p];
      ASSERT_FALSE(texts.empty());
      // Continuation pages count too: the header has to stand above each further piece of the tall
      // row.
      if (c.flags & kFlagRepeatFirstRow) {
        EXPECT_EQ(texts[0].text, u"head") << "page " << p;
      }
      // Picks out the pieces of the tall cell: a left edge below 100 singles out the first column,
      // and the three names are the other cells in that column.
      for (size_t i = 0; i < texts.size(); ++i)
        if (texts[i].box.left < 100 && texts[i].text != u"head" && texts[i].text != u"before" &&
            texts[i].text != u"after")
          pieces += texts[i].text;
    }
    // Joined in page order, the pieces must give the whole cell again, so text that is lost, drawn
    // twice or out of order shows up here.
    EXPECT_EQ(WithoutSpaces(pieces), WithoutSpaces(c.cell));
    // The row after the tall one must be complete and come last, so drawing resumed normally once
    // the split cell was done.
    EXPECT_EQ(drawn.pages.back().back().text, u"a");
  }
}

TEST_F(RenderTableTest, ColumnsWiderThanThePageContinueOnFurtherPages) {
  std::u16string header, values;
  for (int i = 0; i < 500; ++i) {
    header += (i ? u"," : u"") + std::u16string(u"c") + Number(i);
    values += (i ? u"," : u"") + std::u16string(u"v") + Number(i);
  }
  const std::u16string text = header + u"\n" + values + u"\n" + values + u"\n";
  // Between the margins 500 equal columns would get at most 555.28 / 500, about 1.1 each. The
  // table has to go on to further pages with the fixed widths flag as well.
  for (uint32_t flags : {0u, kFlagFixedWidths}) {
    SCOPED_TRACE(flags);
    SettingsHolder fresh;
    fresh->flags = flags;
    RecordingDocument d;
    EXPECT_THAT(RenderTable(*fresh, text.data(), static_cast<int32_t>(text.size()), &d, nullptr), HrIs(S_OK));
    ASSERT_GT(d.pages.size(), 1u);
    // A multiset, because the number of times a cell is drawn matters: each header once and each
    // value twice, for its two rows. The value rows are identical, so the first column does not
    // identify them and is not repeated; otherwise c0 would be counted once per band.
    std::multiset<std::u16string> seen;
    for (size_t p = 0; p < d.pages.size(); ++p) {
      for (const auto& t : d.Texts(p)) {
        seen.insert(t.text);
        EXPECT_LE(t.box.right, kW - 20 + 1e-6) << "page " << p;
      }
      // Each band is ruled up to its own last column, inside the page.
      for (const auto& l : d.Lines(p)) EXPECT_LE(std::max(l.x0, l.x1), kW - 20 + 1e-6);
    }
    for (int i = 0; i < 500; ++i) {
      EXPECT_EQ(seen.count(u"c" + Number(i)), 1u) << i;
      EXPECT_EQ(seen.count(u"v" + Number(i)), 2u) << i;
    }
  }
}

TEST_F(RenderTableTest, AFailedRowDoesNotJoinTheNext) {
  s->delimiter = u',';
  // The writer counts only calls that draw, not those that measure: a is 1, b is 2 and c is 3.
  // After that failure the rest of the row, d, is given up, the next row is drawn and the render
  // still reports success.
  doc.writer->failDrawAt = 3;  // the first cell of the second row
  EXPECT_THAT(Render(u"a,b\nc,d\ne,f\n"), HrIs(S_OK));
  const auto texts = doc.Texts(0);
  std::vector<std::u16string> drawn;
  for (const auto& t : texts) drawn.push_back(t.text);
  EXPECT_EQ(drawn, (std::vector<std::u16string>{u"a", u"b", u"e", u"f"}));
  // The horizontal position must go back to the first column after the abandoned row; otherwise e
  // would continue where c stopped.
  EXPECT_EQ(texts[2].box.left, texts[0].box.left);  // e sits in the first column
}

TEST_F(RenderTableTest, AppendingKeepsThePagesOfAnEarlierText) {
  EXPECT_THAT(Render(u"first\n"), HrIs(S_OK));
  EXPECT_THAT(Render(u"second\n", nullptr, true), HrIs(S_OK));
  ASSERT_EQ(doc.pages.size(), 2u);
  // Only the first render starts the document. A second StartOnFirstPage would have reduced the
  // pages to one and lost the earlier text.
  EXPECT_EQ(doc.starts, 1);
  EXPECT_EQ(doc.Texts(0).front().text, u"first");
  EXPECT_EQ(doc.Texts(1).front().text, u"second");
}

// The words of a text, split where the writer may break a line.
std::vector<std::u16string> Words(const std::u16string& text) {
  std::vector<std::u16string> words;
  std::u16string word;
  // The added space ends the last word, which would otherwise never be stored.
  for (char16_t c : text + u" ") {
    if (c == u' ' || c == u'\n' || c == u'\r' || c == u'\t') {
      // Separators in a row, or at the start, leave the word empty and must not add an entry.
      if (!word.empty()) words.push_back(word);
      word.clear();
    } else {
      word += c;
    }
  }
  return words;
}

// Quotes only the cells that contain a comma. Cells passed in must hold no quotation marks or line
// breaks, because those are written unchanged and would alter how the text is split into cells.
std::u16string Csv(const std::vector<std::vector<std::u16string>>& rows) {
  std::u16string text;
  for (const auto& r : rows) {
    for (size_t i = 0; i < r.size(); ++i)
      text += (i ? u"," : u"") + (r[i].find(u',') == std::u16string::npos ? r[i] : u"\"" + r[i] + u"\"");
    text += u"\n";
  }
  return text;
}

// Returns one more row than asked for, as row 0 is the header. Odd columns repeat the same word in
// every row, while even ones differ: row 1 of column 2 holds 7919 + 2 = 7921, row 2 holds 15840.
std::vector<std::vector<std::u16string>> WideTable(int columns, int rows) {
  std::vector<std::vector<std::u16string>> t(static_cast<size_t>(rows) + 1);
  for (int c = 0; c < columns; ++c) {
    t[0].push_back(u"column" + Number(c));
    for (int r = 1; r <= rows; ++r)
      t[static_cast<size_t>(r)].push_back(c % 2 ? u"value" + Number(c) : Number(r * 7919 + c));
  }
  return t;
}

TEST_F(RenderTableTest, NoWordIsBrokenThatThePageCouldHold) {
  const std::u16string prose = u"a description long enough to wrap over several lines of the page, with words of many "
                               u"lengths such as internationalisation beside short ones";
  // The ids have one or two digits up to row 49 and then jump to eight: row 50 holds 48000000 +
  // 617250 = 48617250. A column width taken from the first rows alone would be too narrow for
  // them.
  std::vector<std::vector<std::u16string>> ids = {{u"id", u"name", u"amount"}};
  for (int i = 0; i < 120; ++i)
    ids.push_back({Number(i < 50 ? i : 48000000 + i * 12345), u"Name " + Number(i % 7), Number(i * 37) + u".25"});
  std::vector<std::vector<std::u16string>> codes = {{u"Code", u"Description"}};
  for (int i = 0; i < 30; ++i) codes.push_back({u"AB0" + Number(i), prose});
  const std::vector<std::vector<std::u16string>> body = {{u"title"}, {prose + u" " + prose + u" " + prose}};
  const struct {
    const char* name;
    std::vector<std::vector<std::u16string>> table;
  } cases[] = {
      {"long ids beyond row 50", ids},
      {"a short column beside a long one", codes},
      {"a header over one long body cell", body},
      {"20 columns", WideTable(20, 8)},
      {"60 columns", WideTable(60, 8)},
      {"300 columns", WideTable(300, 3)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (uint32_t flags : {0u, kFlagBoldFirstRow | kFlagRepeatFirstRow}) {
      SCOPED_TRACE(flags);
      SettingsHolder fresh;
      fresh->flags = flags;
      fresh->cellPadding = 2;
      RecordingDocument d;
      const std::u16string text = Csv(c.table);
      ASSERT_THAT(RenderTable(*fresh, text.data(), static_cast<int32_t>(text.size()), &d, nullptr), HrIs(S_OK));
      // Read after the render from the shared writer, so it is the last font size set and the
      // check relies on it applying to all the text.
      const double advance = d.writer->fontSize / 2;  // the writer's width of every character
      std::set<std::u16string> drawn;
      for (size_t p = 0; p < d.pages.size(); ++p)
        for (const auto& t : d.Texts(p))
          for (const auto& word : Words(t.text)) {
            drawn.insert(word);
            // The writer breaks a word between characters only when it is wider than its box, so
            // this comparison shows whether it would. At font size 12, the nine characters of
            // "column299" would need a box at least 54 wide.
            EXPECT_LE(static_cast<double>(word.size()) * advance, t.box.right - t.box.left + 1e-9)
                << "page " << p << " breaks " << std::string(word.begin(), word.end());
          }
      // Covers words that the renderer itself might cut when it divides a cell between pages: the
      // halves may each fit their boxes, but the whole word would then be absent from the set.
      for (const auto& r : c.table)
        for (const auto& cell : r)
          for (const auto& word : Words(cell)) EXPECT_TRUE(drawn.count(word)) << std::string(word.begin(), word.end());
    }
  }
}

TEST_F(RenderTableTest, BandsRepeatAFirstColumnThatIdentifiesTheRows) {
  const struct {
    const char* name;
    bool unique;
  } cases[] = {{"distinct ids", true}, {"repeated values", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Sixty columns do not fit side by side, so the table is drawn in bands. The first column is
    // then overwritten with either k1 to k6, which tell the rows apart, or the same word six
    // times.
    auto table = WideTable(60, 6);
    table[0][0] = u"id";
    for (size_t r = 1; r < table.size(); ++r) table[r][0] = c.unique ? u"k" + Number(static_cast<int>(r)) : u"same";
    SettingsHolder fresh;
    RecordingDocument d;
    const std::u16string text = Csv(table);
    ASSERT_THAT(RenderTable(*fresh, text.data(), static_cast<int32_t>(text.size()), &d, nullptr), HrIs(S_OK));
    ASSERT_GT(d.pages.size(), 2u);
    size_t columnZero = 0;
    for (size_t p = 0; p < d.pages.size(); ++p) {
      const auto texts = d.Texts(p);
      ASSERT_FALSE(texts.empty());
      for (const auto& t : texts) columnZero += t.text == u"id";
      // Distinct ids must open each page, so the rows of every band can be recognised; repeated
      // values appear on the first page alone.
      EXPECT_EQ(texts[0].text == u"id", c.unique || p == 0) << "page " << p;
      for (const auto& t : texts) EXPECT_LE(t.box.right, kW - 20 + 1e-6) << "page " << p;
    }
    // Together with the check of each page's first text, this total rules out a second copy of the
    // column anywhere on a page.
    EXPECT_EQ(columnZero, c.unique ? d.pages.size() : 1u);
  }
}

TEST_F(RenderTableTest, AHugeCellReportsEachPageAndCanBeCancelledBetweenThem) {
  // The phrase has 28 characters, so the loop stops at 7143 copies, or 200004 characters; with the
  // header row, quotes and line breaks the text is 200009 long.
  std::u16string cell;
  while (cell.size() < 200000) cell += u"some words in one huge cell ";
  const std::u16string text = u"h\n\"" + cell + u"\"\n";
  auto progress = vl::MakeCom<vl::test::RecordingProgress>();
  EXPECT_THAT(Render(text, progress.get()), HrIs(S_OK));
  const size_t pages = doc.pages.size();
  ASSERT_GT(pages, 10u);
  ASSERT_EQ(progress->positions.size(), pages);  // 0, then one per page break
  // The positions have to rise within a single cell, so each page break reports how far into the
  // cell the drawing has come, not just the end of its row.
  for (size_t i = 1; i < pages; ++i) EXPECT_GT(progress->positions[i], progress->positions[i - 1]) << i;
  EXPECT_LE(progress->positions.back(), static_cast<double>(text.size()));

  // Starts from untouched settings, since the first render has left its results in s.
  SettingsHolder fresh;
  RecordingDocument d;
  auto stopping = vl::MakeCom<vl::test::RecordingProgress>();
  stopping->cancelAfter = 2;  // the two rows; then the cell's first page is drawn and the next stops
  EXPECT_THAT(RenderTable(*fresh, text.data(), static_cast<int32_t>(text.size()), &d, stopping.get()),
              HrIs(HRESULT_CANCELLED));
  // The full render needs more than ten pages, so stopping at three shows that cancellation is
  // noticed between the pages of one cell, without waiting for the row to end.
  EXPECT_EQ(d.pages.size(), 3u);
  EXPECT_EQ(stopping->ends, 1);
}

}  // namespace
}  // namespace gridpress
