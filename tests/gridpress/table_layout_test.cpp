// Row drawing, page grid and column measuring against a writer with fixed metrics.
#include "gridpress/table_layout.h"

#include "gridpress/table_settings.h"
#include "recording_writer.h"
#include "settings_holder.h"
#include "support/hr_matchers.h"

#include <gtest/gtest.h>

#include <numeric>

namespace gridpress {
namespace {

using test::Line;
using test::RecordingWriter;
using test::SettingsHolder;
using vl::test::HrIs;

class LayoutTest : public ::testing::Test {
 protected:
  void SetUp() override {
    s->leftMargin = s->rightMargin = 20;
    s->topMargin = s->bottomMargin = 40;
    s->delimiter = u',';
    ctx.settings = &*s;
    ctx.writer = writer.get();
    ctx.regularFont = regular.get();
    ctx.boldFont = bold.get();
    ctx.pageWidth = 200;
    ctx.pageHeight = 300;
    row.layout = &ctx;
    writer->SetFont(regular.get());  // as the render's text state does before any row
  }
  void SetWidths(std::vector<double> widths) {
    s->columnCount = static_cast<int32_t>(widths.size());
    s->ClearColumnWidths();
    for (double w : widths) s->AddColumnWidth(w);
  }
  std::vector<double> Widths() const {
    std::vector<double> w;
    for (size_t i = 0; i < s->ColumnWidthCount(); ++i) w.push_back(s->GetColumnWidth(i));
    return w;
  }
  HRESULT Measure(const std::u16string& text) {
    int32_t n = 0;
    s->CountColumns(text.data(), static_cast<int32_t>(text.size()), &n);
    s->columnCount = n;
    return MeasureColumns(ctx, text.data(), static_cast<int32_t>(text.size()));
  }

  SettingsHolder s;
  vl::ComPtr<RecordingWriter> writer = vl::MakeCom<RecordingWriter>();
  vl::ComPtr<test::FakeFont> regular = vl::MakeCom<test::FakeFont>("regular");
  vl::ComPtr<test::FakeFont> bold = vl::MakeCom<test::FakeFont>("bold");
  LayoutContext ctx;
  RowContext row;
};

TEST_F(LayoutTest, TwoByTwoTableGeometry) {
  s->cellPadding = 2;
  SetWidths({50, 70});
  row.x = 21;  // left margin + half the padding
  row.y = 100;
  std::vector<std::u16string> cells = {u"a", u"b"};
  EXPECT_THAT(DrawRow(row, cells), HrIs(kRowDrawn));
  EXPECT_TRUE(cells.empty());
  cells = {u"c", u"d"};
  EXPECT_THAT(DrawRow(row, cells), HrIs(kRowDrawn));
  EXPECT_EQ(row.y, 72);
  EXPECT_EQ(row.rowHeights, (std::vector<double>{12, 12}));

  const auto& texts = writer->Current().texts;
  ASSERT_EQ(texts.size(), 4u);
  EXPECT_EQ(texts[0].box.left, 22);
  EXPECT_EQ(texts[0].box.right, 71);
  EXPECT_EQ(texts[0].box.top, 99);
  EXPECT_EQ(texts[0].box.bottom, 40);
  EXPECT_EQ(texts[1].box.left, 74);
  EXPECT_EQ(texts[1].box.right, 143);
  EXPECT_EQ(texts[3].box.top, 85);

  EXPECT_THAT(DrawPageGrid(row), HrIs(S_OK));
  const std::vector<Line> expected = {
      {20, 72, 181, 72}, {20, 86, 181, 86}, {20, 100, 181, 100},  // horizontals, bottom up
      {20, 101, 20, 71},                                          // left edge
      {72, 100, 72, 72},                                          // inner column line
      {144, 101, 144, 71},                                        // right edge
  };
  EXPECT_EQ(writer->Current().lines, expected);
  EXPECT_EQ(writer->depth, 0);
}

TEST_F(LayoutTest, GridOfAnEmptyPageDrawsNothing) {
  SetWidths({50});
  EXPECT_THAT(DrawPageGrid(row), HrIs(S_FALSE));
  EXPECT_TRUE(writer->Current().lines.empty());
  EXPECT_EQ(writer->depth, 0);
}

TEST_F(LayoutTest, RowHeightsAndFit) {
  struct Case {
    const char* name;
    std::vector<std::u16string> cells;
    double y;
    bool previousDidNotFit;
    HRESULT expected;
    double height;
  } cases[] = {
      {"empty cells measure the empty-row height", {u"", u""}, 100, false, kRowDrawn, kEmptyRowHeight},
      {"no cells", {}, 100, false, kRowDrawn, kEmptyRowHeight},
      {"tallest wrapped cell", {u"one two three", u"x"}, 100, false, kRowDrawn, 24},
      {"exactly down to the bottom margin fits", {u"a"}, 52, false, kRowDrawn, 12},
      {"below the bottom margin does not fit", {u"a"}, 51, false, kRowDoesNotFit, 0},
      {"drawn anyway after a failed attempt", {u"a"}, 51, true, kRowDrawn, 12},
      {"cells beyond the column count are not drawn", {u"a", u"b", u"c"}, 100, false, kRowDrawn, 12},
  };
  SetWidths({60, 60});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingWriter& w = *writer;
    const size_t before = w.Current().texts.size();
    row.y = c.y;
    row.previousDidNotFit = c.previousDidNotFit;
    row.rowHeights.clear();
    auto cells = c.cells;
    EXPECT_THAT(DrawRow(row, cells), HrIs(c.expected));
    const size_t drawn = w.Current().texts.size() - before;
    if (c.expected == kRowDrawn) {
      EXPECT_EQ(row.rowHeights, std::vector<double>{c.height});
      EXPECT_EQ(row.y, c.y - c.height);
      EXPECT_EQ(drawn, std::min<size_t>(c.cells.size(), 2));
      EXPECT_FALSE(row.previousDidNotFit);
    } else {
      EXPECT_EQ(drawn, 0u);
      EXPECT_TRUE(row.previousDidNotFit);
      EXPECT_EQ(cells, c.cells);
    }
  }
}

TEST_F(LayoutTest, NaturalWidthsThatFitAreStretched) {
  // Words 24 and 12 wide; a column is the right inset and half the sample character (3) wider
  // than its word, of 160 points available.
  EXPECT_THAT(Measure(u"aaaa,bb\nx,y\n"), HrIs(S_OK));
  const auto w = Widths();
  ASSERT_EQ(w.size(), 2u);
  EXPECT_DOUBLE_EQ(w[0] + w[1], 160);
  EXPECT_DOUBLE_EQ(w[0] / w[1], (24 + kRightInset + 3) / (12 + kRightInset + 3));
}

TEST_F(LayoutTest, ShrinkingEndsAndFillsTheWidth) {
  // 160 points between the margins; the writer's characters are 6 points wide.
  struct Case {
    const char* name;
    int columns;
    std::u16string cell;
    double each;  // 0: the columns share the room exactly
  } cases[] = {
      {"wrapping sentences", 4, u"some words that wrap inside a narrow column", 0},
      {"short words beside each other", 6, u"ab cd ef gh ij kl mn", 0},
      // A word wider than the page breaks in any column: it widens none.
      {"a word wider than the page", 3, u"abcdefghijklmnopqrstuvwxyzabcdefghijklmn", 0},
      // No column gets narrower than its widest word: these go on in bands.
      // The sample character is 6 points wide: half of it keeps neighbouring words apart.
      {"more columns than fit at their words' width", 45, u"wwwww", 5 * 6 + kRightInset + 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::u16string row;
    for (int i = 0; i < c.columns; ++i) row += (i ? u"," : u"") + c.cell;
    EXPECT_THAT(Measure(row + u"\n" + row + u"\n"), HrIs(S_OK));
    const auto w = Widths();
    ASSERT_EQ(w.size(), static_cast<size_t>(c.columns));
    if (c.each == 0) {
      EXPECT_NEAR(std::accumulate(w.begin(), w.end(), 0.0), 160, 1e-9);
    } else {
      EXPECT_EQ(w, std::vector<double>(w.size(), c.each));
    }
  }
}

TEST_F(LayoutTest, AColumnHoldsItsWidestWordFromAnyRow) {
  // The first 50 rows hold short words only; the words that decide come later.
  struct Case {
    const char* name;
    std::u16string late;  // the text of row 60
    double firstWidth;    // of column 0, at least
  } cases[] = {
      {"a long number", u"1234567890123,x", 13 * 6 + kRightInset},
      {"a word inside a sentence", u"a b verylongwordhere c,x", 16 * 6 + kRightInset},
      // It breaks in any column: it widens none.
      {"a word wider than the page", std::u16string(40, u'w') + u",x", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::u16string text = u"id,note\n";
    for (int i = 0; i < 70; ++i) text += (i == 60 ? c.late : u"1,some words of a note that wraps") + u"\n";
    EXPECT_THAT(Measure(text), HrIs(S_OK));
    const auto w = Widths();
    ASSERT_EQ(w.size(), 2u);
    EXPECT_GE(w[0], c.firstWidth - 1e-9);
    EXPECT_GE(w[1], 5 * 6 + kRightInset - 1e-9);  // "words"
    EXPECT_NEAR(w[0] + w[1], 160, 1e-9);          // both fit: no band
  }
}

TEST_F(LayoutTest, NoRoomGivesMinimumWidths) {
  ctx.pageWidth = 60;  // 20 points between the margins for 10 columns
  EXPECT_THAT(Measure(u"a,b,c,d,e,f,g,h,i,j\n"), HrIs(S_OK));
  // Each column keeps its word (6), the inset and the gap of half a sample character; bands follow.
  EXPECT_EQ(Widths(), std::vector<double>(10, 6 + kRightInset + 3));
  EXPECT_EQ(s->availableWidth, 30);
}

TEST_F(LayoutTest, MeasuringStopsWhenTheRenderProgressEnded) {
  s->renderProgress->End();
  EXPECT_THAT(Measure(u"a,b\n"), HrIs(S_FALSE));
  EXPECT_EQ(s->ColumnWidthCount(), 0u);
  s->renderProgress->Begin();
  EXPECT_THAT(Measure(u""), HrIs(S_FALSE));
}

}  // namespace
}  // namespace gridpress
