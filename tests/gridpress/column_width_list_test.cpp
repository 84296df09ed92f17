// The settings dialog's column list: the commit's rebalancing, in-place editing rules, units,
// the rows rebuilt after a preview and the fixed widths written back.
#include "gridpress/column_width_list.h"

#include "gridpress/table_settings.h"
#include "support/hr_matchers.h"

#include <gtest/gtest.h>

#include <numeric>
#include <vector>

namespace gridpress {
namespace {

using vl::test::HrIs;
using Entry = ColumnWidthList::Entry;

constexpr LONG kInches = 1, kPoints = 2;  // the editor's unit numbers

// Plays the dialog's side for ColumnWidthList. The tests set `settings` and `editorValue` as
// input, and the overrides count or store what the list asks for, so a test can drive one call and
// then read what reached the dialog.
class Owner final : public ColumnListOwner {
 public:
  Owner() { settings->AddRef(); }
  ~Owner() { settings->Release(); }

  TableSettings& ListSettings() override { return *settings; }
  // The factor turns points into the unit, so multiplying by it gives a shown width and dividing
  // by it gives points again: 288 pt × 1/72 = 4 in, and 6 in ÷ (1/72) = 432 pt. Units other than
  // the two constants are refused without touching the outputs.
  HRESULT UnitInfo(LONG unit, std::u16string& name, double& factor) override {
    if (unit == kPoints) name = u"pt", factor = 1.0;
    else if (unit == kInches) name = u"in", factor = 1.0 / 72.0;
    else return E_INVALIDARG;
    return S_OK;
  }
  std::u16string TextByKey(const char16_t*) override { return u"Width (%s)"; }
  bool HasListControl() override { return true; }
  bool RedrawList() override {
    ++redraws;
    return true;
  }
  void SetWidthHeader(const std::u16string& text) override { header = text; }
  void RestartPreviewTimer() override { ++timers; }
  bool PlaceNumberEditor(int row, int column, double value, LONG, bool share) override {
    editors.push_back({row, column, value, share});
    return true;
  }
  // CommitEdit gets the typed number from here and not as an argument, so a test must set
  // `editorValue` before it commits.
  double NumberEditorValue() override { return editorValue; }
  void ShowHint(int row, int column, const std::u16string&) override { hints.push_back({row, column}); }
  void HideHint() override { ++hidden; }

  struct Editor {
    int row, column;
    double value;
    bool share;
  };
  TableSettings* settings = new TableSettings();
  double editorValue = 0;
  int redraws = 0, timers = 0, hidden = 0;
  std::u16string header;
  std::vector<Editor> editors;
  std::vector<std::pair<int, int>> hints;
};

// Builds entries whose widths agree with their shares: a share of 25 over 400 gives the width 100.
// `available` has to be in the unit of the list that receives the entries.
std::vector<Entry> Shares(std::vector<double> shares, double available) {
  std::vector<Entry> out;
  for (double s : shares) out.push_back({s, s * available / kPercentScale});
  return out;
}

std::vector<double> SharesOf(const ColumnWidthList& list) {
  std::vector<double> out;
  for (const auto& e : list.entries()) out.push_back(e.share);
  return out;
}

// What the edited column gains is taken from the next one down to the 2 % floor, and then from the
// one after it. For 25 → 60 the need is 35: the neighbour falls from 25 to 2 and gives 23, the
// third gives the other 12 and ends at 13. The last row has no next column, so it walks backwards
// in the same manner. A share that is given up goes to the neighbour alone.
TEST(ColumnWidthListTest, CommitRebalancesTheOtherColumns) {
  // Four columns of 25 % over 400 pt: the minimum share is 8 pt = 2 %, the maximum 97.75 %.
  struct Row {
    const char* name;
    int row, column;
    // A share when `column` is 1 and a width in the list's unit when it is 2: 120 pt of 400 is 30
    // %, so the column after row 1 drops to 20.
    double value;
    std::vector<double> expected;
  } rows[] = {
      {"from the neighbour", 0, 1, 35, {35, 15, 25, 25}},
      {"cascading, the last taken gets the excess back", 0, 1, 60, {60, 2, 13, 25}},
      {"the last row takes from the previous one", 3, 1, 30, {25, 25, 20, 30}},
      {"the last row cascading backwards", 3, 1, 60, {25, 13, 2, 60}},
      {"a lower share gives to the neighbour", 1, 1, 10, {25, 10, 40, 25}},
      {"below the minimum share is raised to it", 0, 1, 0.5, {2, 48, 25, 25}},
      {"a width in points becomes a share", 1, 2, 120, {25, 30, 20, 25}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    Owner owner;
    owner.settings->flags = kFlagFixedWidths;
    ColumnWidthList list(owner, kPoints);
    list.SetEntries(Shares({25, 25, 25, 25}, 400), 400);
    owner.editorValue = row.value;
    list.CommitEdit(row.row, row.column);
    const std::vector<double> got = SharesOf(list);
    ASSERT_EQ(got.size(), row.expected.size());
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_NEAR(got[i], row.expected[i], 1e-9) << "column " << i;
      EXPECT_NEAR(list.entries()[i].width, got[i] * 4, 1e-9) << "column " << i;
    }
    EXPECT_EQ(owner.redraws, 1);
    EXPECT_EQ(owner.timers, 1);
  }
}

TEST(ColumnWidthListTest, CommitClampsToTheMaximumShare) {
  Owner owner;
  owner.settings->flags = kFlagFixedWidths;
  ColumnWidthList list(owner, kPoints);
  list.SetEntries(Shares({25, 25, 25, 25}, 400), 400);
  EXPECT_DOUBLE_EQ(list.MaximumShare(), 97.75);
  EXPECT_DOUBLE_EQ(list.MinimumShare(), 2.0);
  // 150 lies above the maximum and is cut to 97.75; the other three columns stop at the 2 %
  // minimum.
  owner.editorValue = 150;
  list.CommitEdit(0, 1);
  EXPECT_DOUBLE_EQ(list.entries()[0].share, 97.75);
  for (size_t i = 1; i < 4; ++i) EXPECT_DOUBLE_EQ(list.entries()[i].share, 2.0);
}

// Only the refusal for automatic widths shows the hint; a single column and the label column are
// refused without one.
TEST(ColumnWidthListTest, EditingNeedsTwoColumnsAndFixedWidths) {
  struct Row {
    const char* name;
    std::vector<double> shares;
    uint32_t flags;
    int column;
    bool accepted;
    size_t editors, hints;
  } rows[] = {
      {"one column", {100}, kFlagFixedWidths, 1, false, 0, 0},
      {"two columns, share", {40, 60}, kFlagFixedWidths, 1, true, 1, 0},
      {"two columns, width", {40, 60}, kFlagFixedWidths, 2, true, 1, 0},
      {"the label column", {40, 60}, kFlagFixedWidths, 0, false, 0, 0},
      {"automatic widths show the hint", {40, 60}, 0, 1, false, 0, 1},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    Owner owner;
    owner.settings->flags = row.flags;
    ColumnWidthList list(owner, kInches);
    // 720 pt written as 10 in, since this list works in inches and takes its available width in
    // its own unit.
    list.SetEntries(Shares(row.shares, 720 / 72.0), 720 / 72.0);
    EXPECT_EQ(list.BeginEdit(0, row.column), row.accepted);
    EXPECT_EQ(owner.editors.size(), row.editors);
    EXPECT_EQ(owner.hints.size(), row.hints);
  }
}

TEST(ColumnWidthListTest, TheEditorStartsFromTheShareOrTheWidthInPoints) {
  Owner owner;
  owner.settings->flags = kFlagFixedWidths;
  ColumnWidthList list(owner, kInches);
  list.SetEntries(Shares({40, 60}, 10), 10);  // 10 in available
  ASSERT_TRUE(list.BeginEdit(1, 1));
  ASSERT_TRUE(list.BeginEdit(1, 2));
  ASSERT_EQ(owner.editors.size(), 2u);
  EXPECT_TRUE(owner.editors[0].share);
  EXPECT_DOUBLE_EQ(owner.editors[0].value, 60);
  EXPECT_FALSE(owner.editors[1].share);
  // The width editor works in points whatever unit the list shows: 60 % of 10 in is 6 in, handed
  // over as 432.
  EXPECT_DOUBLE_EQ(owner.editors[1].value, 6 * 72.0);
}

TEST(ColumnWidthListTest, CheckRefusesNegativeValuesAndUnknownRows) {
  Owner owner;
  ColumnWidthList list(owner, kPoints);
  list.SetEntries(Shares({50, 50}, 200), 200);
  EXPECT_THAT(list.CheckEditValue(0, -0.5), HrIs(S_FALSE));
  EXPECT_THAT(list.CheckEditValue(1, 0), HrIs(S_OK));
  EXPECT_THAT(list.CheckEditValue(2, 10), HrIs(E_NOTIMPL));
}

TEST(ColumnWidthListTest, AUnitChangeKeepsTheSharesAndShowsWidthsInTheNewUnit) {
  Owner owner;
  ColumnWidthList list(owner, kPoints);
  list.SetEntries(Shares({25, 75}, 288), 288);
  list.ChangeUnit(kInches);
  EXPECT_EQ(list.unit(), kInches);
  EXPECT_EQ(owner.header, u"Width (in)");
  // 288 pt become 4 in, and the widths follow from the unchanged shares: 25 % is 1 in, 75 % is 3
  // in.
  EXPECT_DOUBLE_EQ(list.available(), 4.0);
  EXPECT_EQ(SharesOf(list), (std::vector<double>{25, 75}));
  EXPECT_DOUBLE_EQ(list.entries()[0].width, 1.0);
  EXPECT_DOUBLE_EQ(list.entries()[1].width, 3.0);
  std::u16string text;
  LONG flags = 0;
  ASSERT_TRUE(list.CellText(1, 2, text, flags));
  // Widths in inches are shown with three decimals; shares, and widths in points, have two.
  EXPECT_EQ(text, u"3.000");
  ASSERT_TRUE(list.CellText(1, 1, text, flags));
  EXPECT_EQ(text, u"75.00");
  EXPECT_EQ(list.availableText(), u"4.000");
}

TEST(ColumnWidthListTest, RebuildShowsTheMeasuredWidths) {
  Owner owner;
  TableSettings& s = *owner.settings;
  s.availableWidth = 300;
  s.firstRow = {u"Name", u"City"};
  s.AddColumnWidth(100);
  s.AddColumnWidth(200);
  ColumnWidthList list(owner, kPoints);
  list.Rebuild();
  ASSERT_EQ(list.entries().size(), 2u);
  EXPECT_NEAR(list.entries()[0].share, 100.0 / 3, 1e-9);
  EXPECT_EQ(list.totalText(), u"100.00");
  struct Cell {
    int row, column;
    std::u16string text;
    LONG flags;
  } cells[] = {
      {0, 0, u"Name", 0x4400}, {1, 0, u"City", 0x4400}, {0, 1, u"33.33", 0x4404}, {1, 2, u"200.00", 0x4404}};
  for (const auto& c : cells) {
    std::u16string text;
    LONG flags = 0;
    ASSERT_TRUE(list.CellText(c.row, c.column, text, flags));
    EXPECT_EQ(text, c.text);
    EXPECT_EQ(flags, c.flags);
  }
  std::u16string text;
  LONG flags = 0;
  EXPECT_FALSE(list.CellText(2, 0, text, flags));
}

TEST(ColumnWidthListTest, RebuildWithoutAnAvailableWidthGivesZeroShares) {
  Owner owner;
  owner.settings->AddColumnWidth(50);
  ColumnWidthList list(owner, kPoints);
  // No available width was set, so there is nothing to divide 50 by; the share must come out as 0
  // and not as infinity.
  list.Rebuild();
  ASSERT_EQ(list.entries().size(), 1u);
  EXPECT_EQ(list.entries()[0].share, 0);
}

// The room is 500 − 2 × 50 − 2 × 5 = 390 pt, which gives 97.5 and 292.5 for 25 and 75. One percent
// of it is 3.9 pt, too narrow for a column, and then both columns get 390 / 2 = 195 instead of
// only the narrow one being widened.
TEST(ColumnWidthListTest, FixedWidthsFollowThePageAndFallBackToEqualWidths) {
  struct Row {
    const char* name;
    std::vector<double> shares;
    std::vector<double> widths;
  } rows[] = {
      {"shares of the room between the margins", {25, 75}, {97.5, 292.5}},
      {"a column narrower than the smallest page length", {1, 99}, {195, 195}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    Owner owner;
    TableSettings& s = *owner.settings;
    s.flags = kFlagFixedWidths;
    s.pageFormat.width = 500;
    s.leftMargin = s.rightMargin = 50;
    s.cellPadding = 5;  // grid on: 2 × 5 pt of padding
    s.columnCount = 2;
    ColumnWidthList list(owner, kPoints);
    // With 100 given here, the 390 checked below can come only from the page settings.
    list.SetEntries(Shares(row.shares, 100), 100);
    list.ApplyFixedWidths();
    EXPECT_DOUBLE_EQ(list.available(), 390);
    for (size_t i = 0; i < row.widths.size(); ++i) EXPECT_DOUBLE_EQ(list.entries()[i].width, row.widths[i]);
  }
}

TEST(ColumnWidthListTest, StoreWidthsWritesPoints) {
  Owner owner;
  ColumnWidthList list(owner, kInches);
  owner.settings->AddColumnWidth(999);
  // The widths do not match the equal shares, which shows what is stored: 1.5 in and 2 in become
  // 108 and 144 pt, where the shares would give 126 twice. The 999 added before must be gone, as
  // the count of two shows.
  list.SetEntries({{50, 1.5}, {50, 2}}, 3.5);
  EXPECT_THAT(list.StoreWidths(), HrIs(S_OK));
  ASSERT_EQ(owner.settings->ColumnWidthCount(), 2u);
  EXPECT_DOUBLE_EQ(owner.settings->GetColumnWidth(0), 108);
  EXPECT_DOUBLE_EQ(owner.settings->GetColumnWidth(1), 144);
}

TEST(ColumnWidthListTest, TheHintHidesOnlyWithFixedWidths) {
  Owner owner;
  ColumnWidthList list(owner, kPoints);
  list.OnHintNotification();
  EXPECT_EQ(owner.hidden, 0);
  owner.settings->flags = kFlagFixedWidths;
  list.OnHintNotification();
  EXPECT_EQ(owner.hidden, 1);
}

}  // namespace
}  // namespace gridpress
