// Loading and saving the table settings: the validation order, the text render mode that follows
// from the colours, and the column widths.
#include "gridpress/settings_keys.h"
#include "gridpress/table_settings.h"

#include "editor/host/host.h"
#include "editor/host/host_internal.h"
#include "settings_holder.h"
#include "value_node_double.h"

#include <gtest/gtest.h>

#include <functional>

namespace gridpress {
namespace {

using test::MemoryNode;

// Checks that TableSettings loads and saves correctly through an in-memory tree of MemoryNode
// objects. SetUp takes the utility services from the Host's extension, and must succeed before
// NewSettings can hand them to a settings object. Most tests start from DefaultNode, a complete
// tree written by Save, change a value in it or add one, and look at what Load accepts or puts
// into the fields. Others set the fields first and follow them through Save, either to the stored
// values or through Load into a second object.
class SettingsStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    utilities = host.state().extensions[u"TEV"].query<IUtilityServices>();
    // A fatal failure in SetUp keeps the test body from running, so no settings object is made
    // with a null service pointer.
    ASSERT_TRUE(utilities);
  }
  // Returns a borrowed pointer. The reference added here belongs to the entry in owned, whose
  // deleter releases it when the fixture is destroyed, so a test must not call Release on the
  // result itself.
  TableSettings* NewSettings() {
    auto* s = new TableSettings(nullptr, utilities.get());
    s->AddRef();
    owned.emplace_back(s, [](TableSettings* p) { p->Release(); });
    return s;
  }
  // The node that the default settings save to.
  vl::ComPtr<MemoryNode> DefaultNode() {
    auto node = vl::MakeCom<MemoryNode>();
    NewSettings()->Save(node.get());
    return node;
  }

  // The order of these members matters. They are destroyed from the last to the first: owned
  // releases the settings, then utilities drops its reference, and the host that supplied the
  // services goes last.
  vl::editor::Host host;
  vl::ComPtr<IUtilityServices> utilities;
  std::vector<std::unique_ptr<TableSettings, void (*)(TableSettings*)>> owned;
};

// Several cases sit on both sides of a limit. Paper index 51 loads and 52 does not; size mode 2
// loads while 0 and 3 do not. A left margin of 300 and a right one of kA4Width - 300 add up to
// exactly the page width and are refused, since no room is left, while top and bottom margins that
// leave half a point of the height are accepted.
TEST_F(SettingsStoreTest, LoadChecksInOrder) {
  using Edit = std::function<void(MemoryNode&)>;
  struct Case {
    const char* name;
    Edit edit;
    bool ok;
  } cases[] = {
      {"defaults", [](MemoryNode&) {}, true},
      {"delimiter LF", [](MemoryNode& n) { n.Set(kKeyDelimiter, u"\n"); }, false},
      {"delimiter CR", [](MemoryNode& n) { n.Set(kKeyDelimiter, u"\r"); }, false},
      {"quote equal to the delimiter", [](MemoryNode& n) { n.Set(kKeyDelimiter, u";")->Set(kKeyQuote, u";"); }, false},
      {"empty quote", [](MemoryNode& n) { n.Set(kKeyQuote, u""); }, false},
      {"delimiter and quote swapped", [](MemoryNode& n) { n.Set(kKeyDelimiter, u"\"")->Set(kKeyQuote, u"'"); }, true},
      {"left + right margins equal to the width",
       [](MemoryNode& n) { n.Add(kKeyMargins)->Set(kKeyLeft, 300.0)->Set(kKeyRight, kA4Width - 300); }, false},
      {"top + bottom margins just below the height",
       [](MemoryNode& n) { n.Add(kKeyMargins)->Set(kKeyTop, 400.0)->Set(kKeyBottom, kA4Height - 400.5); }, true},
      {"margins of 0",
       [](MemoryNode& n) {
         // Zero is still a valid margin on all four sides; the next case shows that -1 is not.
         n.Add(kKeyMargins)->Set(kKeyTop, 0.0)->Set(kKeyBottom, 0.0)->Set(kKeyLeft, 0.0)->Set(kKeyRight, 0.0);
       },
       true},
      {"negative margin", [](MemoryNode& n) { n.Add(kKeyMargins)->Set(kKeyTop, -1.0); }, false},
      {"paper index 51", [](MemoryNode& n) { n.Add(kKeyPage)->Set(kKeyPaperIndex, LONG{51}); }, true},
      {"paper index 52", [](MemoryNode& n) { n.Add(kKeyPage)->Set(kKeyPaperIndex, LONG{52}); }, false},
      {"size mode 0", [](MemoryNode& n) { n.Add(kKeyPage)->Set(kKeySizeMode, LONG{0}); }, false},
      {"size mode 2", [](MemoryNode& n) { n.Add(kKeyPage)->Set(kKeySizeMode, LONG{2}); }, true},
      {"size mode 3", [](MemoryNode& n) { n.Add(kKeyPage)->Set(kKeySizeMode, LONG{3}); }, false},
      {"page below the minimum", [](MemoryNode& n) { n.Add(kKeyPage)->Set(kKeyWidth, kMinColumnWidth - 0.1); }, false},
      {"empty font name", [](MemoryNode& n) { n.Add(kKeyTextStyle)->Set(kKeyFontName, u""); }, false},
      {"font size 0", [](MemoryNode& n) { n.Add(kKeyTextStyle)->Set(kKeyFontSize, 0.0); }, false},
      {"style switch 2", [](MemoryNode& n) { n.Add(kKeyTextStyle)->Set(kKeyStyleA, LONG{2}); }, false},
      {"negative padding", [](MemoryNode& n) { n.Set(kKeyCellPadding, -0.5); }, false},
      {"no text-style child", [](MemoryNode& n) { n.children.erase(kKeyTextStyle); }, false},
      {"no margins child", [](MemoryNode& n) { n.children.erase(kKeyMargins); }, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The edits change the node in place, so a node shared between cases would carry a refused
    // value or an erased child into the later ones.
    auto node = DefaultNode();
    c.edit(*node);
    // The second argument asks for the column widths too. The default node has no widths array,
    // and the "defaults" case shows that this alone does not make Load fail.
    EXPECT_EQ(NewSettings()->Load(node.get(), true), c.ok);
  }
}

TEST_F(SettingsStoreTest, EmptyDelimiterLoadsAsDetect) {
  auto node = DefaultNode();
  node->Set(kKeyDelimiter, u"");
  TableSettings* s = NewSettings();
  // Set to something other than the expected result, so that the check below proves that Load
  // wrote the field.
  s->delimiter = u';';
  ASSERT_TRUE(s->Load(node.get(), false));
  // 0 stands for a delimiter that is not set yet; CountColumns then detects one from the text.
  EXPECT_EQ(s->delimiter, 0);
  EXPECT_EQ(s->quote, u'"');
}

// The mode follows from which of the two colours is "none": only a fill gives 0, only a stroke 1,
// both 2 and neither 3.
TEST_F(SettingsStoreTest, RenderModeFollowsTheColours) {
  struct Case {
    const char16_t* fill;
    const char16_t* stroke;
    int32_t mode;
  } cases[] = {
      {u"#FF112233", u"none", 0},
      {u"none", u"#FF445566", 1},
      {u"#FF112233", u"#FF445566", 2},
      {u"none", u"none", 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    auto node = DefaultNode();
    node->Add(kKeyTextStyle)->Set(kKeyFillColor, c.fill)->Set(kKeyStrokeColor, c.stroke);
    TableSettings* s = NewSettings();
    ASSERT_TRUE(s->Load(node.get(), false));
    EXPECT_EQ(s->textStyle.renderMode, c.mode);
    // The mode survives a save and a load.
    auto again = vl::MakeCom<MemoryNode>();
    // For the mode to survive, Save has to store "none" again for a colour that is not painted. In
    // mode 0, for example, a real stroke colour in the node would come back as mode 2.
    s->Save(again.get());
    TableSettings* back = NewSettings();
    ASSERT_TRUE(back->Load(again.get(), false));
    EXPECT_EQ(back->textStyle.renderMode, c.mode);
    // A colour is compared only in the modes that paint with it; the test makes no claim about the
    // field behind a "none".
    if (c.mode == 0 || c.mode == 2) {
      EXPECT_EQ(back->textStyle.fillColor, 0xFF112233u);
    }
    if (c.mode == 1 || c.mode == 2) {
      EXPECT_EQ(back->textStyle.strokeColor, 0xFF445566u);
    }
  }
}

// The values are read back into a new object, so one that Save or Load skipped would show up as
// the default. That works because they differ from the defaults, such as font size 9.5 against 12
// and paper index 7 against 4. They must also pass the checks in Load: the margins fit the 400 by
// 500 page, and the delimiter differs from the quote.
TEST_F(SettingsStoreTest, RoundTripKeepsEveryValue) {
  TableSettings* s = NewSettings();
  s->textStyle.fontName = u"Serif";
  s->textStyle.fontSize = 9.5;
  s->textStyle.outlineWidth = 0.25;
  s->pageFormat.sizeMode = 2;
  s->pageFormat.landscape = TRUE;
  s->pageFormat.paperIndex = 7;
  s->pageFormat.width = 400;
  s->pageFormat.height = 500;
  s->leftMargin = 1, s->rightMargin = 2, s->topMargin = 3, s->bottomMargin = 4;
  s->flags = kFlagBoldFirstRow | kFlagRepeatFirstRow;
  s->cellPadding = 1.5;
  // This colour can reach the second object only because kFlagNoGrid is not among the flags above;
  // with that flag Save writes "none" in its place.
  s->gridColor = 0xFF0000FF;
  s->delimiter = u'\t';
  s->quote = u'\'';
  auto node = vl::MakeCom<MemoryNode>();
  s->Save(node.get());
  TableSettings* b = NewSettings();
  ASSERT_TRUE(b->Load(node.get(), true));
  EXPECT_EQ(b->textStyle.fontName, u"Serif");
  EXPECT_EQ(b->textStyle.fontSize, 9.5);
  EXPECT_EQ(b->textStyle.outlineWidth, 0.25);
  EXPECT_EQ(b->pageFormat.sizeMode, 2);
  EXPECT_EQ(b->pageFormat.landscape, TRUE);
  EXPECT_EQ(b->pageFormat.paperIndex, 7u);
  EXPECT_EQ(b->pageFormat.width, 400);
  EXPECT_EQ(b->pageFormat.height, 500);
  // Gives each margin its own decimal digit, so one comparison also catches swapped sides: 1 + 20
  // + 300 + 4000 is 4321, while left and right exchanged would give 4312.
  EXPECT_EQ(b->leftMargin + b->rightMargin * 10 + b->topMargin * 100 + b->bottomMargin * 1000, 4321);
  EXPECT_EQ(b->flags, s->flags);
  EXPECT_EQ(b->cellPadding, 1.5);
  EXPECT_EQ(b->gridColor, 0xFF0000FFu);
  EXPECT_EQ(b->delimiter, u'\t');
  EXPECT_EQ(b->quote, u'\'');
}

TEST_F(SettingsStoreTest, WidthsAreSavedOnlyWhenFixed) {
  auto node = DefaultNode();
  MemoryNode* stored = node->Add(kKeyWidths);
  for (double w : {10.0, 20.0, 30.0}) {
    vl::ComPtr<IValueNode> item;
    stored->AppendItem(kValueDouble, item.put());
    item->SetDouble(w);
  }

  TableSettings* s = NewSettings();
  ASSERT_TRUE(s->Load(node.get(), true));
  EXPECT_EQ(s->ColumnWidthCount(), 3u);
  EXPECT_EQ(s->GetColumnWidth(2), 30.0);

  // Makes the list differ in length from the stored array, 2 against 3; otherwise an array left
  // alone would look the same as one written again.
  s->ResizeColumnWidths(2);
  s->Save(node.get());  // widths not fixed: the array stays as it was
  EXPECT_EQ(stored->items.size(), 3u);

  s->flags = kFlagFixedWidths;
  s->Save(node.get());
  // The array is looked up in the node again, so the check holds whether Save refills the old
  // array or puts a new one in its place.
  ASSERT_EQ(node->children[kKeyWidths]->items.size(), 2u);

  TableSettings* kept = NewSettings();
  kept->AddColumnWidth(99);
  ASSERT_TRUE(kept->Load(node.get(), false));  // without the request the widths stay
  EXPECT_EQ(kept->ColumnWidthCount(), 1u);
  // Loaded widths replace the list and are not appended: the count is 2, not 3 with the 99 added
  // above.
  ASSERT_TRUE(kept->Load(node.get(), true));
  EXPECT_EQ(kept->ColumnWidthCount(), 2u);
}

TEST_F(SettingsStoreTest, GridColourSurvivesTurningTheGridOff) {
  TableSettings* s = NewSettings();
  s->gridColor = 0xFF00FF00;
  s->flags = kFlagNoGrid;
  auto node = vl::MakeCom<MemoryNode>();
  s->Save(node.get());
  EXPECT_EQ(std::get<std::u16string>(*node->Find(kKeyGridColor)), u"none");
  // Loads into the same object on purpose. The stored "none" carries no colour, so the green can
  // only be the value the object already had, which Load must leave alone.
  ASSERT_TRUE(s->Load(node.get(), false));
  EXPECT_EQ(s->gridColor, 0xFF00FF00u);
}

}  // namespace
}  // namespace gridpress

namespace gridpress {
namespace {

// What the plug-in's settings reset writes: the construction values through Save.
TEST_F(SettingsStoreTest, DefaultsSaveAsA4PortraitWithTheirMargins) {
  auto node = DefaultNode();
  MemoryNode* page = node->children[kKeyPage].get();
  MemoryNode* margins = node->children[kKeyMargins].get();
  MemoryNode* style = node->children[kKeyTextStyle].get();
  // Has to be fatal, because the lines below dereference all three pointers.
  ASSERT_TRUE(page && margins && style);
  // std::get throws when the variant holds another type, so these lines fix the stored type as
  // well as the value: the landscape switch, for one, is stored as a bool.
  EXPECT_EQ(std::get<LONG>(*page->Find(kKeySizeMode)), 1);
  EXPECT_EQ(std::get<bool>(*page->Find(kKeyLandscape)), false);
  EXPECT_EQ(std::get<LONG>(*page->Find(kKeyPaperIndex)), 4);
  // A4 in points, 210 mm / 25.4 * 72 here and 297 mm / 25.4 * 72 for the height, stored without
  // rounding.
  EXPECT_EQ(std::get<double>(*page->Find(kKeyWidth)), 595.2755905511812);
  EXPECT_EQ(std::get<double>(*page->Find(kKeyHeight)), 841.8897637795276);
  EXPECT_EQ(std::get<double>(*margins->Find(kKeyLeft)), 20);
  EXPECT_EQ(std::get<double>(*margins->Find(kKeyRight)), 20);
  EXPECT_EQ(std::get<double>(*margins->Find(kKeyTop)), 40);
  EXPECT_EQ(std::get<double>(*margins->Find(kKeyBottom)), 40);
  EXPECT_EQ(std::get<double>(*style->Find(kKeyFontSize)), 12);
  EXPECT_EQ(std::get<std::u16string>(*style->Find(kKeyFontName)).size(), 7u);
  EXPECT_EQ(std::get<std::u16string>(*style->Find(kKeyFillColor)), u"#FF000000");
  EXPECT_EQ(std::get<std::u16string>(*style->Find(kKeyStrokeColor)), u"none");
  EXPECT_EQ(std::get<std::u16string>(*node->Find(kKeyDelimiter)), u"");
  EXPECT_EQ(std::get<std::u16string>(*node->Find(kKeyQuote)), u"\"");
  EXPECT_EQ(std::get<LONG>(*node->Find(kKeyFlags)), 0);
  // The default flags lack kFlagFixedWidths, so Save creates no widths array.
  EXPECT_EQ(node->children.count(kKeyWidths), 0u);
}

}  // namespace
}  // namespace gridpress
