// Page text steps over a hand-made text layer: 5-unit characters, one line per string.
#include "formfinder/page_text.h"

#include "editor/host/host.h"
#include "formfinder/editor_adapters.h"

#include <gtest/gtest.h>

namespace {

using namespace fieldscout::formfinder;
using fieldscout::AffineMatrix;
using fieldscout::Rect;

class FakePageText : public PageTextView {
 public:
  // Line i's characters start at x = 100, bottom y = 700 − 20·i, 10 high.
  explicit FakePageText(std::vector<std::u16string> lines) : lines_(std::move(lines)) {
    // The start is noted before the line's text is appended, while the length of all_ is still the
    // index of the line's first character. lineOf_ then gets one entry a character, which CharBox
    // uses to get from an index back to its line.
    for (const std::u16string& s : lines_) {
      starts_.push_back(static_cast<int32_t>(all_.size()));
      all_ += s;
      for (size_t k = 0; k < s.size(); ++k) lineOf_.push_back(static_cast<int32_t>(starts_.size() - 1));
    }
  }
  int32_t LineCount() const override { return static_cast<int32_t>(lines_.size()); }
  LineRecord Line(int32_t i) const override {
    LineRecord r;
    // The baseline lies 2 units under the boxes' bottom, so a test can tell which of the two a
    // candidate was placed on.
    r.placement[5] = 700 - 20.0 * i - 2;  // baseline
    r.x0 = 100;
    r.y0 = static_cast<float>(700 - 20 * i);
    r.x1 = static_cast<float>(100 + 5 * lines_[i].size());
    r.y1 = r.y0 + 10;
    r.first = starts_[i];
    r.count = static_cast<int32_t>(lines_[i].size());
    return r;
  }
  // A range that runs past the page's text fails and leaves the output as it was.
  bool String(int32_t first, int32_t count, std::u16string* out) const override {
    if (first < 0 || first + count > static_cast<int32_t>(all_.size())) return false;
    *out = all_.substr(first, count);
    return true;
  }
  // The index counts over the whole page and must lie inside the text, as it is looked up
  // unchecked.
  Rect CharBox(int32_t index) const override {
    const int32_t line = lineOf_[index], k = index - starts_[line];
    return {100.0 + 5 * k, 700.0 - 20 * line, 105.0 + 5 * k, 710.0 - 20 * line};
  }
  // Corners go round from lower left over lower right and upper right to upper left. A subclass
  // can tilt the text here and leave CharBox as it is.
  Quad CharQuad(int32_t index) const override {
    const Rect r = CharBox(index);
    return {{r.x0, r.x1, r.x1, r.x0}, {r.y0, r.y0, r.y1, r.y1}};
  }

 private:
  std::vector<std::u16string> lines_;
  std::u16string all_;
  std::vector<int32_t> starts_, lineOf_;
};

// Stands in for the font-dependent check box test: U+2610 is a box whatever the second argument
// says.
bool BallotBox(uint32_t code, int32_t) { return code == 0x2610; }

// Candidates come in line order. "Name: " takes six characters, so its run starts at 100 + 6 · 5 =
// 130 and ends at 100 + 12 · 5 = 160; the box in the second line is also the seventh character, at
// x = 130 and y = 680. The third line's baseline is 700 − 40 − 2 = 658.
TEST(CollectPageTextRuns, FillInLinesAndBoxesBecomeCandidates) {
  FakePageText text({u"Name: ______", u"Agree \u2610", u"Date ...... x"});
  std::vector<FieldCandidate> cands;
  EXPECT_EQ(CollectPageTextRuns(text, {}, AffineMatrix{}, 3, 0, BallotBox, cands), kRunsFound);
  ASSERT_EQ(cands.size(), 3u);
  EXPECT_EQ(cands[0].kind, kKindText);
  EXPECT_EQ(cands[0].sourceFlags, kSourceFillIn);
  EXPECT_DOUBLE_EQ(cands[0].x0, 130);
  EXPECT_DOUBLE_EQ(cands[0].x1, 160);
  EXPECT_DOUBLE_EQ(cands[0].y0, 700);
  EXPECT_EQ(cands[0].page, 3);
  EXPECT_EQ(cands[1].kind, kKindCheckBox);
  EXPECT_EQ(cands[1].sourceFlags, 0u);
  EXPECT_DOUBLE_EQ(cands[1].x0, 130);
  EXPECT_DOUBLE_EQ(cands[1].y0, 680);
  EXPECT_DOUBLE_EQ(cands[2].y0, 658);  // full stops sit on the baseline
  EXPECT_DOUBLE_EQ(cands[2].y1, 668);
}

// Two underscores are too short a run to be a field. A cancel callback that answers true at once
// ends the scan with its own result code and no candidate, although the line holds a run that
// would be found.
TEST(CollectPageTextRuns, NothingFoundAndCancelled) {
  FakePageText text({u"Plain text", u"Name: __"});
  std::vector<FieldCandidate> cands;
  EXPECT_EQ(CollectPageTextRuns(text, {}, AffineMatrix{}, 0, 0, BallotBox, cands), kRunsNone);
  EXPECT_TRUE(cands.empty());
  FakePageText form({u"Name: ______"});
  EXPECT_EQ(CollectPageTextRuns(form, {}, AffineMatrix{}, 0, 0, BallotBox, cands, [] { return true; }), HRESULT_CANCELLED);
  EXPECT_TRUE(cands.empty());
}

TEST(PrepareRegionLines, NarrowsLinesToTheRegion) {
  FakePageText text({u"Name: ______", u"Second line"});
  // The sixth character spans 125 to 130, so the region's edge at 127 cuts it, and it still counts
  // as inside.
  const Rect region{127, 695, 200, 715};  // from the 6th character of the first line on
  const NarrowedLines lines = PrepareRegionLines(text, &region);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines.at(0).record.first, 5);
  EXPECT_EQ(lines.at(0).record.count, 7);
  EXPECT_EQ(lines.at(0).fullCount, 12);
  // A line outside the region keeps its entry with a count of 0, while fullCount still tells its
  // real length.
  EXPECT_EQ(lines.at(1).record.count, 0);
  EXPECT_EQ(lines.at(1).fullCount, 11);

  // Without a region each line is entered whole. The second one starts at 12, the length of the
  // first, because indexes run over the page.
  const NarrowedLines whole = PrepareRegionLines(text, nullptr);
  EXPECT_EQ(whole.at(1).record.first, 12);
  EXPECT_EQ(whole.at(1).record.count, 11);

  // The narrowed range is what the fill-in scan reads.
  FakePageText cut({u"______ ______"});
  // The first run ends at x = 130, left of the region, so just the second is found, starting at
  // 100 + 7 · 5 = 135.
  const Rect right{131, 695, 200, 715};
  std::vector<FieldCandidate> cands;
  EXPECT_EQ(CollectPageTextRuns(cut, PrepareRegionLines(cut, &right), AffineMatrix{}, 0, 0, BallotBox, cands),
            kRunsFound);
  ASSERT_EQ(cands.size(), 1u);
  EXPECT_DOUBLE_EQ(cands[0].x0, 135);
}

// Words are split by three or more blanks, by fill-in runs and by boxes, and none of these
// separators becomes part of a word.
TEST(BuildTextLines, SplitsWords) {
  struct Row {
    const char* name;
    std::u16string line;
    std::vector<std::u16string> words;
  } rows[] = {
      {"two blanks stay inside a word", u"Last  name", {u"Last  name"}},
      {"a third blank splits", u"Name   Date", {u"Name", u"Date"}},
      {"fill-in runs are no words", u"Name:______Date:", {u"Name:", u"Date:"}},
      {"three full stops split", u"Name...Date", {u"Name", u"Date"}},
      {"a box splits and is no word", u"Yes\u2610No", {u"Yes", u"No"}},
      {"leading blanks", u"   x", {u"x"}},
      {"only a fill-in run", u"______", {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    FakePageText text({row.line});
    const std::vector<TextLine> lines = BuildTextLines(text, {}, AffineMatrix{}, false, 0, 0, BallotBox);
    // A line that yields no word is left out altogether, not returned with an empty word list.
    if (row.words.empty()) {
      EXPECT_TRUE(lines.empty());
      continue;
    }
    ASSERT_EQ(lines.size(), 1u);
    ASSERT_EQ(lines[0].words.size(), row.words.size());
    for (size_t i = 0; i < row.words.size(); ++i) EXPECT_EQ(lines[0].words[i].text, row.words[i]);
  }
}

// The offset (1, 2) is added to the measured boxes: "Name" spans 100 to 120 and becomes 101 to
// 121, and "Date", the eighth character on, starts at 135 + 1 = 136. The gap of 136 − 121 = 15 is
// divided by the line height of 10. The outer side of the first word has no neighbour and gets 0.
TEST(BuildTextLines, WordBoxesGapsAndOffset) {
  FakePageText text({u"Name   Date"});
  const std::vector<TextLine> lines = BuildTextLines(text, {}, AffineMatrix{}, true, 1, 2, BallotBox);
  ASSERT_EQ(lines.size(), 1u);
  const TextLine& line = lines[0];
  EXPECT_DOUBLE_EQ(line.y0, 702);
  EXPECT_DOUBLE_EQ(line.middleY, 707);
  ASSERT_EQ(line.words.size(), 2u);
  EXPECT_DOUBLE_EQ(line.words[0].x0, 101);
  EXPECT_DOUBLE_EQ(line.words[0].x1, 121);
  EXPECT_DOUBLE_EQ(line.words[1].x0, 136);
  EXPECT_DOUBLE_EQ(line.words[1].gapBefore, 1.5);  // 15 units at 10 high
  EXPECT_DOUBLE_EQ(line.words[0].gapAfter, 1.5);
  EXPECT_DOUBLE_EQ(line.words[0].gapBefore, 0);
}

// The same narrowed lines are passed twice; with the flag set the narrowing is ignored and both
// lines come back.
TEST(BuildTextLines, NarrowedLinesOutsideTheRegionAreSkipped) {
  FakePageText text({u"Inside", u"Outside"});
  const Rect region{90, 695, 200, 715};
  const NarrowedLines narrowed = PrepareRegionLines(text, &region);
  EXPECT_EQ(BuildTextLines(text, narrowed, AffineMatrix{}, false, 0, 0, BallotBox).size(), 1u);
  EXPECT_EQ(BuildTextLines(text, narrowed, AffineMatrix{}, true, 0, 0, BallotBox).size(), 2u);  // OCR text is whole
}

}  // namespace

// A watermark set at a slant across the page: its words' boxes would cover every field under them.
class SlantedPageText : public FakePageText {
 public:
  // Three blanks part the slanted words from "Name". With fewer they would be one word, and the
  // upright part could not be kept on its own.
  SlantedPageText() : FakePageText({u"FREE FORM   Name"}) {}
  // The first word climbs 5 units a character; "Name" stands upright.
  Quad CharQuad(int32_t index) const override {
    Rect r = CharBox(index);
    // Indexes 0 to 8 are "FREE FORM". Its last character is raised by 40, so a box round the whole
    // word would be 50 high instead of 10.
    if (index < 9) r.y0 += 5 * index, r.y1 += 5 * index;
    return {{r.x0, r.x1, r.x1, r.x0}, {r.y0, r.y0, r.y1, r.y1}};
  }
};

TEST(BuildTextLines, WordsSetAtASlantAreLeftOut) {
  SlantedPageText text;
  const std::vector<TextLine> lines = BuildTextLines(text, {}, AffineMatrix{}, false, 0, 0, BallotBox);
  ASSERT_EQ(lines.size(), 1u);
  ASSERT_EQ(lines[0].words.size(), 1u);
  EXPECT_EQ(lines[0].words[0].text, u"Name");
  EXPECT_DOUBLE_EQ(lines[0].words[0].y1 - lines[0].words[0].y0, 10);
}

// A line whose text starts left of its first glyph's box (a leading blank the layer leaves out),
// measured by the editor's geometry service.
class OriginPageText : public FakePageText {
 public:
  // The geometry is borrowed, not owned, and must outlive this object. Null makes the text steps
  // measure by themselves.
  OriginPageText(std::vector<std::u16string> lines, const TextGeometry* geometry)
      : FakePageText(std::move(lines)), geometry_(geometry) {}
  const TextGeometry* Geometry() const override { return geometry_; }
  LineRecord Line(int32_t i) const override {
    LineRecord r = FakePageText::Line(i);
    // Moves the text's origin 10 units left of the first glyph's box at 100, which is the
    // difference the line rectangles are tested for.
    r.placement[4] = 90;
    return r;
  }

 private:
  const TextGeometry* geometry_;
};

// Runs the same page through the editor's measuring and the plug-in's own, and allows them to
// differ in the line's left edge alone. The host is declared first so that it is destroyed last,
// after the service and the adapter that depend on it.
TEST(BuildTextLines, TheEditorsGeometryMeasuresLinesWordsAndTheRegion) {
  vl::editor::Host host;
  vl::ComPtr<IUnknown> object;
  ASSERT_TRUE(SUCCEEDED(host.application()->GetExtension(vl::Bstr(u"TEV").get(), object.put())) && object);
  vl::ComPtr<IUtilityServices> utilities = object.query<IUtilityServices>();
  ASSERT_TRUE(utilities);
  vl::ComPtr<IGeometryService> service;
  ASSERT_TRUE(SUCCEEDED(utilities->NewGeometryService(service.put())) && service);
  const EditorGeometry editor(service);
  const std::vector<std::u16string> page = {u"Name  Street", u"City"};
  const OriginPageText measured(page, &editor), own(page, nullptr);

  // The editor's line rectangle reaches back to where the text starts; the plug-in's is the box.
  const std::vector<TextLine> lines = BuildTextLines(measured, {}, AffineMatrix{}, false, 0, 0, BallotBox);
  const std::vector<TextLine> ownLines = BuildTextLines(own, {}, AffineMatrix{}, false, 0, 0, BallotBox);
  ASSERT_EQ(lines.size(), 2u);
  ASSERT_EQ(ownLines.size(), 2u);
  EXPECT_DOUBLE_EQ(lines[0].x0, 90);
  EXPECT_DOUBLE_EQ(ownLines[0].x0, 100);
  // Words and the rest of the line are the same either way.
  for (size_t i = 0; i < lines.size(); ++i) {
    EXPECT_DOUBLE_EQ(lines[i].x1, ownLines[i].x1);
    EXPECT_DOUBLE_EQ(lines[i].y0, ownLines[i].y0);
    EXPECT_DOUBLE_EQ(lines[i].y1, ownLines[i].y1);
    ASSERT_EQ(lines[i].words.size(), ownLines[i].words.size());
    for (size_t k = 0; k < lines[i].words.size(); ++k) {
      EXPECT_EQ(lines[i].words[k].text, ownLines[i].words[k].text);
      EXPECT_DOUBLE_EQ(lines[i].words[k].x0, ownLines[i].words[k].x0);
      EXPECT_DOUBLE_EQ(lines[i].words[k].x1, ownLines[i].words[k].x1);
    }
  }
  // The region narrows the lines the same way (characters 2-5 of the first line; the second
  // lies outside).
  const Rect region{111, 695, 128, 715};
  const NarrowedLines narrowed = PrepareRegionLines(measured, &region), ownNarrowed = PrepareRegionLines(own, &region);
  ASSERT_EQ(narrowed.size(), 2u);
  for (const auto& [i, line] : ownNarrowed) {
    EXPECT_EQ(narrowed.at(i).record.first, line.record.first);
    EXPECT_EQ(narrowed.at(i).record.count, line.record.count);
    EXPECT_EQ(narrowed.at(i).fullCount, line.fullCount);
  }
  // Fixed numbers as well, since the comparison above would also pass if both ways were wrong
  // alike.
  EXPECT_EQ(narrowed.at(0).record.count, 4);
  EXPECT_EQ(narrowed.at(1).record.count, 0);
}

