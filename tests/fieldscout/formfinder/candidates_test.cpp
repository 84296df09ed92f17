// Candidates from fill-in characters and detector records.
#include "formfinder/candidates.h"

#include "formfinder/labels.h"

#include "text_layout.h"

#include <gtest/gtest.h>

#include <string_view>

namespace {

using namespace fieldscout::formfinder;
using fieldscout::AffineMatrix;
using fieldscout::Rect;

TEST(FindLineRuns, FillInRunsAndBoxes) {
  struct Row {
    const char* name;
    std::u16string line;
    std::vector<LineFinding> expected;
  } rows[] = {
      {"six underscores after a label", u"Name: ______", {{LineFinding::kFillIn, 6, 6, false}}},
      {"two underscores are no run", u"Name: __ x", {}},
      {"three underscores inside a line", u"a ___ b", {{LineFinding::kFillIn, 2, 3, false}}},
      {"five full stops are no run", u"Date ..... x", {}},
      {"six full stops", u"Date ...... x", {{LineFinding::kFillIn, 5, 6, true}}},
      {"full stops then underscores count together", u"x..___ y", {{LineFinding::kFillIn, 1, 5, false}}},
      {"run reaching the end includes the last character", u"City ___", {{LineFinding::kFillIn, 5, 3, false}}},
      {"two underscores at the end are no run", u"City __", {}},
      {"empty line", u"", {}},
      {"box character", u"\u2610 Yes", {{LineFinding::kCheckBox, 0, 1, false}}},
      {"box right after a run keeps both", u"____\u2610",
       {{LineFinding::kFillIn, 0, 4, false}, {LineFinding::kCheckBox, 4, 1, false}}},
      {"box breaks a run", u"__\u2610_", {{LineFinding::kCheckBox, 2, 1, false}}},
  };
  auto isBox = [](const std::u16string& s) {
    return [&s](int32_t k) { return s[k] == u'\u2610'; };
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::vector<LineFinding> got = FindLineRuns(row.line, isBox(row.line));
    ASSERT_EQ(got.size(), row.expected.size());
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].type, row.expected[i].type);
      EXPECT_EQ(got[i].first, row.expected[i].first);
      EXPECT_EQ(got[i].count, row.expected[i].count);
      EXPECT_EQ(got[i].fullStops, row.expected[i].fullStops);
    }
  }
}

TEST(MakeFillInCandidate, FullStopsSitOnTheBaselineAndThePageMatrixApplies) {
  const Rect first{100, 98, 104, 101}, last{120, 97, 124, 102};
  FieldCandidate dots = MakeFillInCandidate(first, last, true, 95, AffineMatrix{}, 2, 0);
  EXPECT_DOUBLE_EQ(dots.x0, 100);
  EXPECT_DOUBLE_EQ(dots.x1, 124);
  EXPECT_DOUBLE_EQ(dots.y0, 95);
  EXPECT_DOUBLE_EQ(dots.y1, 100);
  EXPECT_EQ(dots.kind, kKindText);
  EXPECT_EQ(dots.sourceFlags, kSourceFillIn);
  EXPECT_EQ(dots.page, 2);

  // Rotated by 90 degrees on a 612 x 792 page: (x, y) → (y, 612 − x).
  const AffineMatrix rotate90{0, -1, 1, 0, 0, 612};
  FieldCandidate line = MakeFillInCandidate(first, last, false, 95, rotate90, 0, 90);
  EXPECT_DOUBLE_EQ(line.x0, 97);
  EXPECT_DOUBLE_EQ(line.x1, 102);
  EXPECT_DOUBLE_EQ(line.y0, 612 - 124);
  EXPECT_DOUBLE_EQ(line.y1, 612 - 100);
  EXPECT_EQ(line.rotation, 90);
}

TEST(AddDetectorCandidates, MapsRecordsAt300Dpi) {
  std::vector<FieldCandidate> out(1);  // the run's earlier candidates stay
  AddDetectorCandidates(out,
                        {{0, 0, 0, 300, 600, 600, 60, 4},
                         {1, 4, 0, 0, 3300, 30, 30, -1},
                         {2, 0, 0, 0, 0, 30, 30, -1},
                         {7, 1, 8, 0, 0, 300, 30, 2}},
                        0, 0, 3300, 300, 5, 0);
  ASSERT_EQ(out.size(), 5u);
  const FieldCandidate& text = out[1];
  EXPECT_DOUBLE_EQ(text.x0, 72);
  EXPECT_DOUBLE_EQ(text.x1, 216);
  EXPECT_DOUBLE_EQ(text.y1, 648);
  EXPECT_DOUBLE_EQ(text.y0, 633.6);
  EXPECT_EQ(text.kind, kKindText);
  EXPECT_EQ(text.rowId, 4);
  EXPECT_EQ(text.page, 5);
  EXPECT_EQ(out[2].kind, kKindCheckBox);
  EXPECT_EQ(out[2].sourceFlags, kSourceRowMode);
  EXPECT_DOUBLE_EQ(out[2].y1, 0);
  EXPECT_EQ(out[3].kind, kKindRadio);
  EXPECT_EQ(out[4].kind, kKindText);  // unknown kinds are text fields
  EXPECT_EQ(out[4].fieldFlags, kFlagComb);
  EXPECT_EQ(out[4].maxLength, 8);
  EXPECT_EQ(out[3].fieldFlags, 0u);
  EXPECT_EQ(out[3].maxLength, 0);
}

TEST(AddDetectorCandidates, OffsetsByTheRegionOrigin) {
  std::vector<FieldCandidate> out;
  AddDetectorCandidates(out, {{0, 0, 0, 300, 600, 600, 60, -1}}, 50, 20, 3300, 300, 0, 0);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_DOUBLE_EQ(out[0].x0, 122);
  EXPECT_DOUBLE_EQ(out[0].y1, 668);
}

TEST(BlankFillIns, BlanksRunsThatAreNoWords) {
  struct Row {
    const char* name;
    std::u16string line, expected;
  } rows[] = {
      {"three full stops", u"Name...x", u"Name   x"},
      {"two full stops stay", u"e.g.. x", u"e.g.. x"},
      {"two underscores", u"a__b", u"a  b"},
      {"one underscore stays", u"first_name", u"first_name"},
      {"run at the end", u"Date ___", u"Date    "},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(BlankFillIns(row.line), row.expected);
  }
}

TEST(LiesOnButton, RecognisedCharactersOverABoxOrCircleAreTheElement) {
  std::vector<FieldCandidate> page(3);
  page[0].setRect({57, 555, 69, 567});  // a check box
  page[0].kind = kKindCheckBox;
  page[1].setRect({113, 649, 126, 661});  // a radio button
  page[1].kind = kKindRadio;
  page[2].setRect({116, 690, 235, 708});  // a text box
  page[2].kind = kKindText;
  page[2].page = page[1].page = page[0].page = 1;
  struct Row {
    const char* name;
    Rect character;
    int32_t page;
    bool expected;
  } rows[] = {
      {"'[' read from a box's left side", {56.5, 554, 60, 568}, 1, true},
      {"'O' read from a circle", {113, 648.5, 126.5, 661.5}, 1, true},
      {"the caption's first letter beside the box", {73, 556, 79, 566}, 1, false},
      {"a letter touching the box's right side", {67, 556, 75, 566}, 1, false},
      {"a letter inside a text box", {120, 692, 126, 704}, 1, false},
      {"the same place on another page", {56.5, 554, 60, 568}, 0, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(LiesOnButton(page, row.page, row.character), row.expected);
  }
}

TEST(SortTextLines, TopLineFirst) {
  std::vector<TextLine> lines(3);
  lines[0].middleY = 100;
  lines[1].middleY = 700;
  lines[2].middleY = 400;
  SortTextLines(lines);
  EXPECT_EQ(lines[0].middleY, 700);
  EXPECT_EQ(lines[1].middleY, 400);
  EXPECT_EQ(lines[2].middleY, 100);
}

}  // namespace

namespace fit {

TextLine LineOf(std::vector<TextWord> words) {
  TextLine line;
  line.words = std::move(words);
  return line;
}

TextWord Word(double x0, double y0, double x1, double y1) {
  TextWord w;
  w.text = u"Caption";
  w.x0 = x0, w.y0 = y0, w.x1 = x1, w.y1 = y1;
  return w;
}

}  // namespace fit

TEST(FitCandidatesToText, CellsAreCutToThePartTheirWordsLeaveEmpty) {
  using fit::LineOf;
  using fit::Word;
  // A ruled cell 200 x 30 points at (100, 500).
  const Rect cell{100, 500, 300, 530}, kGone{0, 0, 0, 0};
  struct Row {
    const char* name;
    int32_t kind;
    uint32_t sourceFlags, fieldFlags;
    std::vector<TextLine> lines;
    Rect expected;  // kGone: removed
    bool owned = false;
  } rows[] = {
      {"no words: the whole cell", kKindText, 0, 0, {}, cell},
      {"a caption at the top: the part below it", kKindText, 0, 0, {LineOf({Word(102, 521, 180, 528)})},
       {100, 500, 300, 520.8}},
      {"two caption lines at the top: below the lower", kKindText, 0, 0,
       {LineOf({Word(102, 521, 180, 528)}), LineOf({Word(102, 514, 150, 520)})}, {100, 500, 300, 513.8}},
      {"a table cell the same way", kKindText, kSourceRowMode, 0, {LineOf({Word(102, 521, 180, 528)})},
       {100, 500, 300, 520.8}},
      // A value typed into a box stands where a caption at its left or bottom would; a banner's
      // title across its middle, a frame's captions of the fields in it anywhere.
      {"words across the middle: no field", kKindText, 0, 0, {LineOf({Word(104, 510, 150, 519)})}, kGone},
      {"words at the bottom likewise", kKindText, 0, 0, {LineOf({Word(150, 502, 250, 508)})}, kGone},
      {"a caption at the top with more text under it likewise", kKindText, 0, 0,
       {LineOf({Word(102, 521, 180, 528)}), LineOf({Word(102, 501, 180, 508)})}, kGone},
      {"text over the whole cell likewise", kKindText, 0, 0,
       {LineOf({Word(102, 521, 298, 528)}), LineOf({Word(102, 503, 298, 510)})}, kGone},
      {"a caption filling the cell likewise", kKindText, 0, 0, {LineOf({Word(102, 505, 298, 528)})}, kGone},
      {"words a field above took as its caption likewise", kKindText, 0, 0, {LineOf({Word(104, 510, 150, 519)})},
       kGone, true},
      {"words outside the cell do not count", kKindText, 0, 0, {LineOf({Word(102, 531, 180, 540)})}, cell},
      // A box in running text, the paragraph's lines set tight over and under it.
      {"the next line's ascenders over its bottom edge: it ends over them", kKindText, 0, 0,
       {LineOf({Word(60, 492, 250, 502)})}, {100, 502.2, 300, 530}},
      {"the line before's descenders under its top edge likewise", kKindText, 0, 0,
       {LineOf({Word(60, 528, 250, 538)})}, {100, 500, 300, 527.8}},
      {"a line reaching further in is left to the label search", kKindText, 0, 0,
       {LineOf({Word(60, 494, 250, 505)})}, cell},
      {"lines grazing both edges: the room between them", kKindText, 0, 0,
       {LineOf({Word(60, 492, 250, 502)}), LineOf({Word(60, 528, 250, 538)})}, {100, 502.2, 300, 527.8}},
      {"a fill-in line is left to the label search", kKindText, kSourceFillIn, 0,
       {LineOf({Word(102, 521, 180, 528)})}, cell},
      {"a comb keeps its cells", kKindText, 0, kFlagComb, {LineOf({Word(102, 521, 180, 528)})}, cell},
      {"a check box is no text field", kKindCheckBox, 0, 0, {LineOf({Word(102, 521, 180, 528)})}, cell},
  };
  for (Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::vector<FieldCandidate> candidates(2);
    candidates[1].setRect(cell);
    candidates[1].kind = row.kind;
    candidates[1].sourceFlags = row.sourceFlags;
    candidates[1].fieldFlags = row.fieldFlags;
    candidates[0] = candidates[1];  // before `first`: not this page's
    for (TextLine& line : row.lines)
      for (TextWord& w : line.words) w.owner = row.owned ? &candidates[0] : nullptr;
    FitCandidatesToText(candidates, 1, row.lines);
    if (row.expected.x1 == kGone.x1) {
      EXPECT_EQ(candidates.size(), 1u);
      continue;
    }
    ASSERT_EQ(candidates.size(), 2u);
    EXPECT_DOUBLE_EQ(candidates[1].x0, row.expected.x0);
    EXPECT_DOUBLE_EQ(candidates[1].y0, row.expected.y0);
    EXPECT_DOUBLE_EQ(candidates[1].x1, row.expected.x1);
    EXPECT_DOUBLE_EQ(candidates[1].y1, row.expected.y1);
    EXPECT_DOUBLE_EQ(candidates[0].y1, cell.y1);
  }
  // Where words in a box count as its content (ConsiderFieldsWithContent), the label search
  // decides.
  std::vector<FieldCandidate> candidates(1);
  candidates[0].setRect(cell);
  candidates[0].kind = kKindText;
  std::vector<TextLine> lines{LineOf({Word(104, 510, 150, 519)})};
  FitCandidatesToText(candidates, 0, lines, false);
  ASSERT_EQ(candidates.size(), 1u);
  EXPECT_DOUBLE_EQ(candidates[0].y1, cell.y1);
}

// A box in a sentence ("the preparer named in Part 9, [box],"), the paragraph's next line set so
// tight under it that its ascenders cross the box's bottom edge: the box stays, named after the
// words before it.
TEST(FitCandidatesToText, ABoxInRunningTextIsKeptClearOfTheLineUnderIt) {
  using test::Line;
  using test::Word;
  std::vector<TextLine> lines{Line({Word(u"Part 9.,", {220, 543, 258, 553})}),
                              Line({Word(u"only upon information I provided", {72, 529.3, 403.9, 542.7})})};
  std::vector<FieldCandidate> candidates(1);
  candidates[0].setRect({263.8, 539.5, 558.2, 558.5});
  candidates[0].kind = kKindText;
  FitCandidatesToText(candidates, 0, lines);
  LabelSearch(lines, LabelOptions{}).MatchFieldLabels(candidates, 0, 0);
  ASSERT_EQ(candidates.size(), 1u);
  EXPECT_EQ(candidates[0].name, u"Part 9.,");
  EXPECT_DOUBLE_EQ(candidates[0].y0, 542.9);
}

TEST(FitCandidatesToText, TheWordsOfABoxThatIsNoFieldNameNoOtherButAFramesCaptionsTheirs) {
  using test::Line;
  using test::Word;
  // A box holding a value ("Alice") right over a box whose caption stands at its left.
  {
    std::vector<TextLine> lines{Line({Word(u"Alice", {120, 712, 145, 722})}),
                                Line({Word(u"Birthday", {57, 694, 99, 704})})};
    std::vector<FieldCandidate> candidates(2);
    candidates[0].setRect({117, 709, 236, 727});
    candidates[1].setRect({117, 690, 236, 708});
    for (FieldCandidate& c : candidates) c.kind = kKindText;
    FitCandidatesToText(candidates, 0, lines);
    LabelSearch(lines, LabelOptions{}).MatchFieldLabels(candidates, 0, 0);
    ASSERT_EQ(candidates.size(), 1u);
    EXPECT_EQ(candidates[0].name, u"Birthday");
  }
  // A frame round a signature block: a line with its caption under it, inside the frame.
  {
    std::vector<TextLine> lines{Line({Word(u"Date", {380, 160, 398, 168})})};
    std::vector<FieldCandidate> candidates(2);
    candidates[0].setRect({36, 150, 576, 210});
    candidates[1].setRect({380, 170, 566, 186});
    candidates[1].sourceFlags = kSourceFillIn;
    for (FieldCandidate& c : candidates) c.kind = kKindText;
    FitCandidatesToText(candidates, 0, lines);
    LabelSearch(lines, LabelOptions{}).MatchFieldLabels(candidates, 0, 0);
    ASSERT_EQ(candidates.size(), 1u);
    EXPECT_EQ(candidates[0].name, u"Date");
    EXPECT_DOUBLE_EQ(candidates[0].x0, 380);
  }
}

TEST(FitCandidatesToText, ACaptionNamingThePartsOfItsCellSplitsIt) {
  using fit::LineOf;
  using fit::Word;
  // "1. NAME" over "FIRST   MIDDLE   LAST" at the top of a 300 x 30 cell, a second cell after it.
  std::vector<FieldCandidate> candidates(2);
  candidates[0].setRect({100, 500, 400, 530});
  candidates[1].setRect({400, 500, 500, 530});
  for (FieldCandidate& c : candidates) c.kind = kKindText, c.rowId = 3;
  std::vector<TextLine> lines{LineOf({Word(102, 522, 160, 528)}),
                                    LineOf({Word(104, 515, 125, 521), Word(201, 515, 226, 521), Word(301, 515, 318, 521)})};
  FitCandidatesToText(candidates, 0, lines);
  ASSERT_EQ(candidates.size(), 4u);
  const double edges[] = {100, 200.8, 300.8, 400};
  for (size_t k = 0; k < 3; ++k) {
    SCOPED_TRACE(k);
    EXPECT_DOUBLE_EQ(candidates[k].x0, edges[k]);
    EXPECT_DOUBLE_EQ(candidates[k].x1, edges[k + 1]);
    EXPECT_DOUBLE_EQ(candidates[k].y1, 514.8);
    EXPECT_EQ(candidates[k].rowId, 3);
  }
  EXPECT_DOUBLE_EQ(candidates[3].x0, 400);  // the next cell, untouched
  EXPECT_DOUBLE_EQ(candidates[3].y1, 530);

  // Words of one phrase do not split it.
  std::vector<FieldCandidate> phrase(1);
  phrase[0].setRect({100, 500, 400, 530});
  phrase[0].kind = kKindText;
  std::vector<TextLine> phraseLines{LineOf({Word(102, 522, 160, 528), Word(165, 522, 200, 528)})};
  FitCandidatesToText(phrase, 0, phraseLines);
  EXPECT_EQ(phrase.size(), 1u);
}

TEST(FitCandidatesToText, ACaptionUnderAFillInLineNamingItsPartsSplitsIt) {
  using fit::LineOf;
  using fit::Word;
  auto word = [](std::u16string text, double x0, double x1) {
    TextWord w = Word(x0, 491, x1, 499);
    w.text = std::move(text);
    return w;
  };
  // A fill-in line from x 100 to 400, its writing space 14 points over it at y 500.
  struct Row {
    const char* name;
    std::vector<TextLine> lines;
    std::vector<double> edges;  // of the parts, left to right
    std::vector<Rect> lower = {};  // other fill-in lines under it
  } rows[] = {
      {"\"FIRST   MIDDLE   LAST\" right under it",
       {LineOf({Word(120, 491, 145, 499), Word(201, 491, 226, 499), Word(301, 491, 318, 499)})},
       {100, 200.8, 300.8, 400}},
      {"the first word a little lower than the others",
       {LineOf({Word(201, 491, 226, 499), Word(301, 491, 318, 499)}), LineOf({Word(110, 485, 135, 493)})},
       {100, 200.8, 300.8, 400}},
      {"captions on two staggered rows, the first a line lower",
       {LineOf({Word(201, 491, 226, 499), Word(301, 491, 318, 499)}), LineOf({Word(110, 483, 135, 491)})},
       {100, 200.8, 300.8, 400}},
      {"a sentence a line lower, wider than the line, is no part's caption",
       {LineOf({Word(120, 491, 145, 499), Word(201, 491, 226, 499), Word(301, 491, 318, 499)}),
        LineOf({Word(60, 483, 460, 491)})},
       {100, 200.8, 300.8, 400}},
      {"the parts of a date are one field (\"MONTH   DAY   YEAR\")",
       {LineOf({word(u"MONTH", 150, 180), word(u"DAY", 230, 245), word(u"YEAR", 300, 320)})}, {100, 400}},
      {"likewise \"MM / DD / YYYY\" set apart",
       {LineOf({word(u"MM", 110, 125), word(u"/ DD /", 200, 225), word(u"YYYY", 300, 325)})}, {100, 400}},
      {"a caption and the date's form after it (\"Date   MM / DD / YYYY\")",
       {LineOf({word(u"Date", 110, 125), word(u"MM / DD / YYYY", 200, 260)})}, {100, 400}},
      {"likewise in brackets",
       {LineOf({word(u"Date of birth", 110, 150), word(u"(mm/dd/yyyy)", 200, 260)})}, {100, 400}},
      {"close words are one caption (\"MONTH DAY YEAR\")",
       {LineOf({Word(150, 491, 180, 499), Word(200, 491, 215, 499), Word(219, 491, 240, 499)})},
       {100, 400}},
      {"one word names the whole line", {LineOf({Word(200, 491, 240, 499)})}, {100, 400}},
      {"text a line further down is no caption of it",
       {LineOf({Word(120, 478, 145, 486), Word(201, 478, 226, 486), Word(301, 478, 318, 486)})},
       {100, 400}},
      {"words beyond its ends are not its parts",
       {LineOf({Word(20, 491, 60, 499), Word(201, 491, 226, 499), Word(420, 491, 460, 499)})},
       {100, 400}},
      {"a sentence under it with a blank of its own (\"On or about ____, a breakdown\") is no caption",
       {LineOf({Word(100, 483, 160, 491), Word(260, 483, 400, 491)})}, {100, 400}, {{165, 484, 255, 498}}},
      {"nor is the text under a line stacked close under it",
       {LineOf({Word(120, 480, 145, 490), Word(250, 480, 280, 490), Word(330, 480, 350, 490)})}, {100, 400},
       {{100, 491, 400, 499}}},
      {"a line beside its captions leaves them its captions",
       {LineOf({Word(120, 491, 145, 499), Word(201, 491, 226, 499), Word(301, 491, 318, 499)})},
       {100, 200.8, 300.8, 400}, {{420, 490, 500, 500}}},
  };
  for (Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::vector<FieldCandidate> candidates(1 + row.lower.size());
    candidates[0].setRect({100, 500, 400, 514});
    for (size_t k = 0; k < row.lower.size(); ++k) candidates[k + 1].setRect(row.lower[k]);
    for (FieldCandidate& c : candidates) c.kind = kKindText, c.sourceFlags = kSourceFillIn;
    FitCandidatesToText(candidates, 0, row.lines);
    const size_t parts = row.edges.size() - 1;
    ASSERT_GE(candidates.size(), parts + row.lower.size());
    if (!row.lower.empty()) {
      EXPECT_DOUBLE_EQ(candidates[parts].x0, row.lower[0].x0);  // past the parts
    }
    for (size_t k = 0; k < parts; ++k) {
      EXPECT_DOUBLE_EQ(candidates[k].x0, row.edges[k]);
      EXPECT_DOUBLE_EQ(candidates[k].x1, row.edges[k + 1]);
      EXPECT_DOUBLE_EQ(candidates[k].y0, 500);
      EXPECT_DOUBLE_EQ(candidates[k].y1, 514);
      EXPECT_EQ(candidates[k].sourceFlags, kSourceFillIn);
    }
  }
}

// An empty box with small captions under it naming its parts ("First Name  Middle Name  Last
// Name") is one field per caption, as a line is; whatever the content option says, since the
// captions stand outside it. Captions that stand nearer to the box under them are that box's.
TEST(FitCandidatesToText, CaptionsUnderAnEmptyBoxNamingItsPartsSplitIt) {
  using fit::LineOf;
  using fit::Word;
  const Rect box{100, 500, 400, 522};
  const std::vector<TextLine> parts = {
      LineOf({Word(102, 491, 145, 498), Word(201, 491, 246, 498), Word(301, 491, 338, 498)})};
  struct Row {
    const char* name;
    double height;  // of the box
    uint32_t sourceFlags;
    std::vector<TextLine> lines;
    std::vector<Rect> others;  // other boxes
    std::vector<double> edges;
    bool holds = false;  // the box holds the words (a value), no captions under it
  } rows[] = {
      {"three captions right under it", 22, 0, parts, {}, {100, 200.8, 300.8, 400}},
      {"a box of the next row far under them", 22, 0, parts, {{100, 440, 400, 462}}, {100, 200.8, 300.8, 400}},
      {"the captions of the next row's box, nearer to it", 22, 0,
       {LineOf({Word(102, 487, 145, 494), Word(201, 487, 246, 494), Word(301, 487, 338, 494)})},
       {{100, 462, 400, 485}}, {100, 400}},
      {"likewise when that box reaches up past the captions' foot", 22, 0, parts, {{100, 462, 400, 492}},
       {100, 400}},
      {"a box holding a value", 22, 0,
       {parts[0], LineOf({Word(104, 506, 160, 514)})}, {}, {100, 400}, true},
      {"a large box, the words across its middle", 60, 0, parts, {}, {100, 400}, true},
      {"a table cell", 22, kSourceRowMode, parts, {}, {100, 400}},
      {"one caption under it", 22, 0, {LineOf({Word(102, 491, 145, 498)})}, {}, {100, 400}},
  };
  for (const Row& row : rows)
    for (const bool boxes : {true, false}) {
      SCOPED_TRACE(std::string(row.name) + (boxes ? "" : ", content considered"));
      std::vector<TextLine> lines = row.lines;
      std::vector<FieldCandidate> candidates(1 + row.others.size());
      candidates[0].setRect({box.x0, box.y1 - row.height, box.x1, box.y1});
      candidates[0].sourceFlags = row.sourceFlags;
      for (size_t k = 0; k < row.others.size(); ++k) candidates[k + 1].setRect(row.others[k]);
      for (FieldCandidate& c : candidates) c.kind = kKindText;
      FitCandidatesToText(candidates, 0, lines, boxes);
      // A table cell holding no words stays; the value's box is no field unless its content
      // counts, and then the label search decides.
      const size_t split = row.holds && boxes ? 0 : row.edges.size() - 1;
      ASSERT_EQ(candidates.size(), split + row.others.size());
      for (size_t k = 0; k < split; ++k) {
        EXPECT_DOUBLE_EQ(candidates[k].x0, row.edges[k]);
        EXPECT_DOUBLE_EQ(candidates[k].x1, row.edges[k + 1]);
        EXPECT_DOUBLE_EQ(candidates[k].y1, box.y1);
        if (split > 1) {
          EXPECT_EQ(candidates[k].label, &lines[0].words[k]);
        }
      }
    }
}

TEST(FitCandidatesToText, TableHeadingsAndLabelColumnsAreNoFields) {
  using fit::LineOf;
  using fit::Word;
  // A row of three table cells 100 points wide and 20 high from x 100; a caption at a cell's left.
  auto captionAt = [](double x0) { return Word(x0 + 3, 505, x0 + 40, 515); };
  struct Row {
    const char* name;
    uint32_t sourceFlags;
    double height;
    std::vector<TextLine> lines;
    std::vector<double> kept;  // left sides of the candidates left, in order
  } rows[] = {
      {"a label column before empty cells", kSourceRowMode, 20, {LineOf({captionAt(100)})}, {200, 300}},
      {"text at the left of every cell", kSourceRowMode, 20,
       {LineOf({captionAt(100), captionAt(200), captionAt(300)})}, {}},
      {"text in the last cell", kSourceRowMode, 20, {LineOf({captionAt(300)})}, {100, 200}},
      {"a heading row its words fill", kSourceRowMode, 12,
       {LineOf({Word(102, 502, 198, 511), Word(202, 502, 298, 511), Word(302, 502, 398, 511)})}, {}},
      {"captioned cells of a table are fields", kSourceRowMode, 30,
       {LineOf({Word(102, 522, 140, 528), Word(202, 522, 240, 528), Word(302, 522, 340, 528)})}, {100, 200, 300}},
      {"a box that is no table cell holding text likewise", 0, 20, {LineOf({captionAt(100)})}, {200, 300}},
  };
  for (Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::vector<FieldCandidate> candidates(3);
    for (size_t k = 0; k < 3; ++k) {
      candidates[k].setRect({100.0 + 100 * k, 500, 200.0 + 100 * k, 500 + row.height});
      candidates[k].kind = kKindText;
      candidates[k].sourceFlags = row.sourceFlags;
      candidates[k].rowId = row.sourceFlags ? 2 : -1;
    }
    FitCandidatesToText(candidates, 0, row.lines);
    ASSERT_EQ(candidates.size(), row.kept.size());
    for (size_t k = 0; k < candidates.size(); ++k) EXPECT_DOUBLE_EQ(candidates[k].x0, row.kept[k]);
  }
}

// A table row whose first, narrow cell holds its label at the top ("Section 3") and whose next
// cell holds the section's text: the label cell is no field, however much room its label leaves.
TEST(FitCandidatesToText, ARowsLabelColumnIsNoField) {
  using fit::LineOf;
  using fit::Word;
  // A label cell 50 points wide and 60 high at x 100, the label at its top; the cell beside it.
  const TextLine label = LineOf({Word(103, 550, 140, 557)});
  std::vector<TextLine> text;  // four lines down the cell beside it
  for (double y : {548, 536, 524, 512}) text.push_back(LineOf({Word(153, y, 340, y + 7)}));
  struct Row {
    const char* name;
    double nextWidth;
    std::vector<TextLine> next;
    std::vector<double> kept;  // left sides of the candidates left
  } rows[] = {
      {"beside the row's text", 250, text, {}},
      {"beside a cell not four times as wide (a data cell beside a data cell)", 150,
       {LineOf({Word(153, 548, 290, 555)}), LineOf({Word(153, 512, 290, 519)})}, {100}},
      {"beside a cell with a caption at its top", 250, {LineOf({Word(153, 550, 190, 557)})}, {100, 150}},
  };
  for (Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::vector<FieldCandidate> candidates(2);
    candidates[0].setRect({100, 500, 150, 560});
    candidates[1].setRect({150, 500, 150 + row.nextWidth, 560});
    for (FieldCandidate& c : candidates) c.kind = kKindText, c.sourceFlags = kSourceRowMode, c.rowId = 4;
    std::vector<TextLine> lines = row.next;
    lines.insert(lines.begin(), label);
    SortTextLines(lines);
    FitCandidatesToText(candidates, 0, lines);
    ASSERT_EQ(candidates.size(), row.kept.size());
    for (size_t k = 0; k < candidates.size(); ++k) EXPECT_DOUBLE_EQ(candidates[k].x0, row.kept[k]);
  }
}

// A table's heading row over rows of empty data cells names their columns: its cells are no
// fields even where their captions leave room under them; captioned cells over captioned cells
// (a grid of boxes) are fields each.
TEST(FitCandidatesToText, AHeadingRowOverEmptyCellsIsNoField) {
  using fit::LineOf;
  using fit::Word;
  // Two columns from x 100 and 250; the heading row 24 points high at y 520, captions at its top.
  const TextLine headings = LineOf({Word(102, 536, 140, 543), Word(252, 536, 290, 543)});
  struct Row {
    const char* name;
    uint32_t sourceFlags;
    double dataX0, dataTop;  // where the lower row's cells start and end at the top
    std::vector<TextLine> lines;
    size_t left;
    double dataY1;  // the lower row's tops after the fit
  } rows[] = {
      {"over empty cells of its columns", kSourceRowMode, 0, 520, {headings}, 2, 520},
      {"over cells with their own captions", kSourceRowMode, 0, 520,
       {headings, LineOf({Word(102, 512, 140, 518), Word(252, 512, 290, 518)})}, 4, 511.8},
      {"over cells of other columns", kSourceRowMode, 40, 520, {headings}, 4, 520},
      {"over cells set apart from it", kSourceRowMode, 0, 500, {headings}, 4, 500},
      {"boxes that are no table", 0, 0, 520, {headings}, 4, 520},
  };
  for (Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::vector<FieldCandidate> candidates(4);
    for (size_t k = 0; k < 4; ++k) {
      const double x0 = (k % 2 ? 250 : 100) + (k >= 2 ? row.dataX0 : 0);
      const double y1 = k < 2 ? 544 : row.dataTop;
      candidates[k].setRect({x0, y1 - 24, x0 + 150, y1});
      candidates[k].kind = kKindText;
      candidates[k].sourceFlags = row.sourceFlags;
      candidates[k].rowId = row.sourceFlags ? static_cast<int32_t>(k / 2) : -1;
    }
    FitCandidatesToText(candidates, 0, row.lines);
    ASSERT_EQ(candidates.size(), row.left);
    EXPECT_DOUBLE_EQ(candidates[row.left - 2].y1, row.dataY1);
    EXPECT_DOUBLE_EQ(candidates[row.left - 1].y1, row.dataY1);
  }
}

// A heading cell of a form's caption block left for the court or office ("DOCKET NO. (FOR COURT
// USE ONLY)") is no field, in a table or alone, whether boxes are cut or not; other captions at the
// top of a box leave the part under them.
TEST(FitCandidatesToText, CellsKeptForTheOfficesUseAreNoFields) {
  auto word = [](std::u16string text, double x0, double x1) {
    TextWord w = fit::Word(x0, 521, x1, 528);
    w.text = std::move(text);
    return w;
  };
  struct Row {
    const char* name;
    uint32_t sourceFlags;
    bool boxes;
    std::vector<TextWord> caption;
    size_t left;
  } rows[] = {
      {"in one word", 0, true, {word(u"DOCKET NO. (FOR COURT USE ONLY)", 102, 250)}, 0},
      {"over words set apart", 0, true, {word(u"For office use", 102, 170), word(u"only", 190, 210)}, 0},
      {"a table's cell", kSourceRowMode, true, {word(u"FOR OFFICIAL USE ONLY", 102, 220)}, 0},
      {"boxes not cut", 0, false, {word(u"(for court use only)", 102, 200)}, 0},
      {"another caption", 0, true, {word(u"DOCKET NO.", 102, 160)}, 1},
      {"words that only look alike", 0, true, {word(u"Use the only name you go by", 102, 260)}, 1},
  };
  for (Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::vector<FieldCandidate> candidates(1);
    candidates[0].setRect({100, 500, 300, 530});
    candidates[0].kind = kKindText;
    candidates[0].sourceFlags = row.sourceFlags;
    std::vector<TextLine> lines{fit::LineOf(row.caption)};
    FitCandidatesToText(candidates, 0, lines, row.boxes);
    EXPECT_EQ(candidates.size(), row.left);
  }
}

// A block kept for the office, its caption a word a line in a column at its left: its boxes, check
// boxes and lines are no fields; the filer's fields beside, over and under the block are.
TEST(DropOfficeUseBlocks, ABlockCaptionedForTheOfficesUseHoldsNoFields) {
  auto stacked = [](std::vector<std::u16string> words) {
    std::vector<TextLine> lines;
    double top = 650;
    for (std::u16string& text : words) {
      const double width = 5.0 * static_cast<double>(text.size());
      lines.push_back(test::Line({test::Word(std::move(text), {55 - width / 2, top - 11, 55 + width / 2, top})}));
      top -= 12;
    }
    return lines;
  };
  const TextLine filer =
      test::Line({test::Word(u"Family", {40, 560, 70, 569}), test::Word(u"Name", {72, 560, 95, 569})});
  struct Row {
    const char* name;
    std::vector<std::u16string> caption;
    bool dropped;
  } rows[] = {
      {"for the agency's use only", {u"For", u"USCIS", u"Use", u"Only"}, true},
      {"for office use only", {u"For", u"Office", u"Use", u"Only."}, true},
      {"office use", {u"Office", u"use", u"only"}, true},
      {"another stacked caption", {u"Part", u"One", u"Only"}, false},
      {"use only, no office named", {u"Use", u"only", u"ink"}, false},
  };
  for (Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::vector<TextLine> lines = stacked(row.caption);
    lines.push_back(filer);
    SortTextLines(lines);
    // The block's boxes: a check box at its top, a box and a line beside the caption, one at its foot.
    const Rect block[] = {{80, 668, 90, 678}, {80, 620, 300, 650}, {320, 600, 560, 616}, {80, 580, 560, 592}};
    // The filer's: a field of an earlier page, one above the block, one under it, one left of it.
    const Rect filers[] = {{80, 640, 300, 660}, {80, 700, 560, 716}, {40, 540, 300, 556}, {10, 620, 45, 640}};
    std::vector<FieldCandidate> candidates;
    for (const Rect& r : filers) candidates.emplace_back().setRect(r);
    for (const Rect& r : block) candidates.emplace_back().setRect(r);
    for (FieldCandidate& c : candidates) c.kind = kKindText;
    candidates[4].kind = kKindCheckBox;
    DropOfficeUseBlocks(candidates, 1, lines);
    ASSERT_EQ(candidates.size(), row.dropped ? 4u : 8u);
    for (size_t k = 0; k < 4; ++k) EXPECT_EQ(candidates[k].y0, filers[k].y0) << k;
  }
}

// A notary's certificate under the signer's lines: the notary fills in its venue, act and lines,
// the filer nothing of it. A venue that heads an affidavit far above the act, or a venue with no
// act under it, opens no certificate.
TEST(DropNotaryBlocks, ANotarysCertificateHoldsNoFields) {
  auto line = [](std::u16string text, double x0, double top) {
    const double width = 4.5 * static_cast<double>(text.size());
    return test::Line({test::Word(std::move(text), {x0, top - 9, x0 + width, top})});
  };
  struct Row {
    const char* name;
    double venueTop;  // 0: no venue
    const char16_t* act;
    const char16_t* end;
    bool dropped;
  } rows[] = {
      {"venue, act and commission", 600, u"On this day of , 20 , before me personally appeared",
       u"My commission expires:", true},
      {"the notary's name closes it", 600, u"Subscribed and sworn to before me this day of", u", Notary Public",
       true},
      {"a parish's venue", 600, u"On this day of , 20 , before me personally appeared", u"Notary Public", true},
      {"no act under the venue", 600, u"I declare that the above is true", u"My commission expires:", false},
      {"a venue heading the affidavit far above", 700, u"On this day of , 20 , before me personally appeared",
       u"My commission expires:", false},
      {"no notary under the act", 600, u"On this day of , 20 , before me personally appeared", u"Witness", false},
      {"no venue", 0, u"On this day of , 20 , before me personally appeared", u"My commission expires:", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::vector<TextLine> lines = {line(u"Sign above in the presence of a Notary Public", 60, 660),
                                   line(row.act, 60, 540), line(row.end, 340, 420)};
    if (row.venueTop > 0) {
      lines.push_back(line(u"STATE OF", 60, row.venueTop));
      const bool parish = std::string_view(row.name).find("parish") != std::string_view::npos;
      lines.push_back(line(parish ? u"PARISH OF" : u"COUNTY OF", 60, row.venueTop - 24));
    }
    SortTextLines(lines);
    // The signer's line above the certificate and a field under it; then the venue's lines, the
    // act's blanks, the notary's line and the commission's line.
    const Rect signers[] = {{60, 664, 300, 680}, {60, 300, 560, 316}};
    const Rect notarys[] = {{110, 592, 190, 608}, {120, 568, 190, 584}, {100, 532, 160, 548},
                            {340, 440, 560, 456}, {440, 412, 560, 428}};
    std::vector<FieldCandidate> candidates;
    for (const Rect& r : signers) candidates.emplace_back().setRect(r);
    for (const Rect& r : notarys) candidates.emplace_back().setRect(r);
    for (FieldCandidate& c : candidates) c.kind = kKindText, c.sourceFlags = kSourceFillIn;
    DropNotaryBlocks(candidates, 0, lines);
    ASSERT_EQ(candidates.size(), row.dropped ? 2u : 7u);
    for (size_t k = 0; k < 2; ++k) EXPECT_EQ(candidates[k].y0, signers[k].y0) << k;
  }
}

// The text layer joins words one blank apart: captions each in its own brackets come as one word.
TEST(SplitBracketedCaptions, OneWordPerBracketedCaption) {
  struct Row {
    const char* name;
    std::u16string text;
    std::vector<std::u16string> words;
  } rows[] = {
      {"two captions", u"(Middle Name) (Last Name)", {u"(Middle Name)", u"(Last Name)"}},
      {"three", u"(City) (State) (Zip)", {u"(City)", u"(State)", u"(Zip)"}},
      {"two blanks apart", u"(Child's Age)  (Last 4 digits)", {u"(Child's Age)", u"(Last 4 digits)"}},
      {"one caption", u"(Signature of Petitioner)", {u"(Signature of Petitioner)"}},
      {"brackets inside one caption", u"(a (b) (c) d)", {u"(a (b) (c) d)"}},
      {"a caption with a bracketed note", u"Name (print)", {u"Name (print)"}},
      {"text between brackets", u"(a) or (b)", {u"(a) or (b)"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TextWord w = fit::Word(100, 500, 100 + 5.0 * static_cast<double>(row.text.size()), 508);
    w.text = row.text;
    std::vector<TextLine> lines{fit::LineOf({w})};
    SplitBracketedCaptions(lines);
    ASSERT_EQ(lines[0].words.size(), row.words.size());
    for (size_t k = 0; k < row.words.size(); ++k) {
      const TextWord& piece = lines[0].words[k];
      EXPECT_EQ(piece.text, row.words[k]);
      // Its box shared out by characters: 5 points each.
      const size_t at = row.text.find(row.words[k]);
      EXPECT_DOUBLE_EQ(piece.x0, 100 + 5.0 * static_cast<double>(at));
      EXPECT_DOUBLE_EQ(piece.x1, piece.x0 + 5.0 * static_cast<double>(row.words[k].size()));
      EXPECT_DOUBLE_EQ(piece.y0, 500);
      EXPECT_DOUBLE_EQ(piece.y1, 508);
    }
  }
}

// Where the text layer tells where each character starts and ends, the captions are cut there: a
// narrow caption before a wide one keeps its own width, and a wide blank set between two captions
// (the glyph of the blank narrower than the gap) belongs to neither.
TEST(SplitBracketedCaptions, CaptionsAreCutWhereTheirCharactersAre) {
  const std::u16string text = u"(Jr./Sr./III) (Child's Age)  (Last 4 digits)";
  TextWord w = test::Word(text, {401.4, 217, 568.4, 227});
  // Narrow slashes and brackets in the first caption (3 points a character), 4 points after it;
  // the two blanks before the last caption set 12 points wide, their glyphs 2 points each.
  double x = 401.4;
  for (size_t k = 0; k < text.size(); ++k) {
    const double advance = k < 13 ? 3.0 : (k == 27 || k == 28) ? 6.0 : 4.0;
    w.charSpans.emplace_back(x, x + (k == 27 || k == 28 ? 2.0 : advance));
    x += advance;
  }
  ASSERT_DOUBLE_EQ(x, 568.4);
  std::vector<TextLine> lines{fit::LineOf({w})};
  SplitBracketedCaptions(lines);
  ASSERT_EQ(lines[0].words.size(), 3u);
  const struct {
    std::u16string text;
    double x0, x1;
  } expected[] = {
      {u"(Jr./Sr./III)", 401.4, 440.4}, {u"(Child's Age)", 444.4, 496.4}, {u"(Last 4 digits)", 508.4, 568.4}};
  for (size_t k = 0; k < 3; ++k) {
    EXPECT_EQ(lines[0].words[k].text, expected[k].text);
    EXPECT_NEAR(lines[0].words[k].x0, expected[k].x0, 1e-9);
    EXPECT_NEAR(lines[0].words[k].x1, expected[k].x1, 1e-9);
  }
  EXPECT_NEAR(lines[0].words[2].gapBefore, 12.0 / 10, 1e-9);
}

// A run of underscores in 7-point print is too low to type on as it stands: it gets the room a
// ruled line gets, up to what stands over it.
TEST(RoomAboveSmallPrintRuns, ARunInSmallPrintReachesIntoTheRoomAboveIt) {
  using fit::LineOf;
  using fit::Word;
  // The run at (100, 500), 7.5 points high.
  const Rect run{100, 500, 300, 507.5};
  struct Row {
    const char* name;
    Rect candidate;
    uint32_t sourceFlags;
    int32_t kind;
    std::vector<TextLine> lines;
    std::vector<Rect> fieldsAbove;
    bool fromText;  // before `end`
    double y1;
  } rows[] = {
      {"free room above: a ruled line's room", run, kSourceFillIn, kKindText, {}, {}, true, 516},
      {"up to the words over it", run, kSourceFillIn, kKindText, {LineOf({Word(150, 512, 200, 519)})}, {}, true,
       511.8},
      {"words above but beside it do not count", run, kSourceFillIn, kKindText,
       {LineOf({Word(310, 510, 360, 517)})}, {}, true, 516},
      {"its caption on its row does not count", run, kSourceFillIn, kKindText,
       {LineOf({Word(60, 500, 100.5, 507)})}, {}, true, 516},
      {"nor its part captions under it", run, kSourceFillIn, kKindText, {LineOf({Word(110, 492, 140, 498)})}, {},
       true, 516},
      {"up to a field over it", run, kSourceFillIn, kKindText, {}, {{120, 513, 220, 530}}, true, 513},
      {"words right over it leave it as low as it was", run, kSourceFillIn, kKindText,
       {LineOf({Word(150, 507.6, 200, 514)})}, {}, true, 507.5},
      {"a run in ordinary print keeps its height", {100, 500, 300, 510}, kSourceFillIn, kKindText, {}, {}, true, 510},
      {"a detector's line is the detector's", run, kSourceFillIn, kKindText, {}, {}, false, 507.5},
      {"a box is no fill-in line", run, 0, kKindText, {}, {}, true, 507.5},
      {"a check box is no text field", run, kSourceFillIn, kKindCheckBox, {}, {}, true, 507.5},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::vector<FieldCandidate> candidates(1);
    candidates[0].setRect(row.candidate);
    candidates[0].kind = row.kind;
    candidates[0].sourceFlags = row.sourceFlags;
    for (const Rect& r : row.fieldsAbove) {
      candidates.emplace_back();
      candidates.back().setRect(r);
      candidates.back().kind = kKindText;
    }
    RoomAboveSmallPrintRuns(candidates, 0, row.fromText ? 1 : 0, row.lines);
    EXPECT_DOUBLE_EQ(candidates[0].y0, row.candidate.y0);
    EXPECT_DOUBLE_EQ(candidates[0].y1, row.y1);
    EXPECT_DOUBLE_EQ(candidates[0].x0, row.candidate.x0);
    EXPECT_DOUBLE_EQ(candidates[0].x1, row.candidate.x1);
  }
}

// Ruled lines to write a statement on are one field; stacked lines that each have a caption, or
// that do not line up as a block, stay fields of their own.
TEST(JoinWritingBlocks, ABlockOfRuledLinesIsOneField) {
  auto line = [](double x0, double x1, double y) {
    FieldCandidate c;
    c.kind = kKindText;
    c.sourceFlags = kSourceFillIn;
    c.setRect({x0, y, x1, y + 14});
    return c;
  };
  auto word = [](double x0, double y0, double x1, double y1) { return fit::LineOf({fit::Word(x0, y0, x1, y1)}); };
  auto ruled = [&](std::vector<double> ys, double x1 = 570) {
    std::vector<FieldCandidate> out;
    for (double y : ys) out.push_back(line(28, x1, y));
    return out;
  };
  struct Row {
    const char* name;
    std::vector<FieldCandidate> found;
    std::vector<TextLine> lines;
    std::vector<Rect> fields;
  } rows[] = {
      {"six lines 16.5 points apart under a lead-in line", [&] {
         std::vector<FieldCandidate> c{line(232, 568, 575)};
         for (FieldCandidate& l : ruled({558, 541.5, 525, 508.5, 492, 475.5})) c.push_back(l);
         return c;
       }(),
       {word(28, 576, 228, 586)}, {{232, 575, 568, 589}, {28, 475.5, 570, 572}}},
      {"three lines, the last slightly shorter", {line(28, 570, 558), line(28, 570, 541.5), line(28, 568, 525)}, {},
       {{28, 525, 570, 572}}},
      {"two lines are no block", ruled({558, 541.5}), {}, {{28, 558, 570, 572}, {28, 541.5, 570, 555.5}}},
      {"each line with a caption before it", ruled({558, 541.5, 525}, 300),
       {word(20, 560, 26, 568), word(20, 543, 26, 551), word(20, 527, 26, 535)},
       {{28, 558, 300, 572}, {28, 541.5, 300, 555.5}, {28, 525, 300, 539}}},
      {"a caption under the top line", ruled({558, 541.5, 525}), {word(40, 550, 80, 556)},
       {{28, 558, 570, 572}, {28, 541.5, 570, 555.5}, {28, 525, 570, 539}}},
      {"lines spaced unevenly: the even ones", ruled({558, 541.5, 525, 490}), {},
       {{28, 525, 570, 572}, {28, 490, 570, 504}}},
      {"three lines spaced by hand, 13.7 and 11.5 points apart", ruled({434.3, 420.6, 409.1}), {},
       {{28, 409.1, 570, 448.3}}},
      {"the question right over the block", ruled({558, 541.5, 525}), {word(28, 566, 500, 578)},
       {{28, 525, 570, 565.8}}},
      {"a line much closer than the block's spacing ends it", ruled({558, 541.5, 525, 515}), {},
       {{28, 525, 570, 572}, {28, 515, 570, 529}}},
      {"short lines", ruled({558, 541.5, 525}, 120), {},
       {{28, 558, 120, 572}, {28, 541.5, 120, 555.5}, {28, 525, 120, 539}}},
      {"a column of lines beside another: rows of fields",
       [&] {
         std::vector<FieldCandidate> c;
         for (double y : {558.0, 541.5, 525.0}) {
           c.push_back(line(28, 200, y));
           c.push_back(line(210, 570, y));
         }
         return c;
       }(),
       {},
       {{28, 558, 200, 572}, {210, 558, 570, 572}, {28, 541.5, 200, 555.5}, {210, 541.5, 570, 555.5},
        {28, 525, 200, 539}, {210, 525, 570, 539}}},
      {"lines of different lengths", {line(28, 570, 558), line(28, 400, 541.5), line(28, 570, 525)}, {},
       {{28, 558, 570, 572}, {28, 541.5, 400, 555.5}, {28, 525, 570, 539}}},
  };
  for (Row& row : rows) {
    SCOPED_TRACE(row.name);
    JoinWritingBlocks(row.found, 0, row.lines);
    ASSERT_EQ(row.found.size(), row.fields.size());
    // A joined block is a writing area, no longer a line to write on.
    for (const FieldCandidate& c : row.found)
      EXPECT_EQ((c.sourceFlags & kSourceFillIn) != 0, c.y1 - c.y0 < 20) << c.y0;
    for (size_t k = 0; k < row.fields.size(); ++k) {
      SCOPED_TRACE(k);
      EXPECT_DOUBLE_EQ(row.found[k].x0, row.fields[k].x0);
      EXPECT_DOUBLE_EQ(row.found[k].y0, row.fields[k].y0);
      EXPECT_DOUBLE_EQ(row.found[k].x1, row.fields[k].x1);
      EXPECT_DOUBLE_EQ(row.found[k].y1, row.fields[k].y1);
    }
  }
}

// A signature block: a statement ends above a line to sign on with an "X" at its left end and
// "(Signature of Petitioner)" under it, a date line beside it; two one-line boxes elsewhere make
// the page's typical text-field height 13.5 points. The line is the detector's (its room above
// measured) or a run of underscores in the text (as high as its characters).
TEST(NameSignatureLines, ASignatureLineIsNamedAfterItsCaptionAndKeepsItsRoom) {
  auto word = [](std::u16string text, Rect r) { return test::Word(std::move(text), r); };
  auto line = test::Line;
  struct Row {
    const char* name;
    std::u16string mark;
    Rect markBox, line;
    double x0;  // of the field made
  } rows[] = {
      {"the detector's line, an X on its left end", u"X", {100, 499, 108, 509}, {100, 500, 400, 516}, 108.2},
      {"the detector's line, a ballot X on its left end", u"\u2717", {100, 499, 108, 509}, {100, 500, 400, 516},
       108.2},
      {"underscores, an X before them", u"X", {90, 500, 97, 510}, {100, 500, 400, 512}, 100},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::vector<TextLine> lines{
        line({word(u"knowledge.", {100, 530, 150, 540})}),
        line({word(row.mark, row.markBox)}),
        line({word(u"(Signature of Petitioner)", {180, 491, 300, 499}), word(u"Date", {470, 491, 490, 499})}),
        line({word(u"Phone", {50, 300, 90, 310})}),
    };
    std::vector<FieldCandidate> candidates(4);
    candidates[0].setRect(row.line);
    candidates[1].setRect({430, 500, 530, 516});
    candidates[2].setRect({100, 300, 200, 311});
    candidates[3].setRect({300, 300, 400, 311});
    for (FieldCandidate& c : candidates) c.kind = kKindText;
    candidates[0].sourceFlags = candidates[1].sourceFlags = kSourceFillIn;
    for (bool content : {false, true}) {
      SCOPED_TRACE(content ? "content considered" : "content not considered");
      std::vector<TextLine> pageLines = lines;
      std::vector<FieldCandidate> found = candidates;
      // As the run does: boxes fitted, then the signature lines named, then the label search.
      FitCandidatesToText(found, 0, pageLines, !content);
      NameSignatureLines(found, 0, pageLines);
      LabelSearch search(pageLines, {true, content, false});
      search.MatchFieldLabels(found, 0, 0);
      ASSERT_GE(found.size(), 2u);
      EXPECT_EQ(found[0].name, u"(Signature of Petitioner)");
      EXPECT_DOUBLE_EQ(found[0].x0, row.x0);  // right of a mark on the line
      EXPECT_DOUBLE_EQ(found[0].y1, 516);     // the room above the line, not the typical height
      EXPECT_EQ(found[1].name, u"Date");
      EXPECT_DOUBLE_EQ(found[1].y1, 513.5);
    }
  }

  // The room ends under the words above it and under another field.
  std::vector<TextLine> lines{line({word(u"I declare", {100, 510, 150, 520})}),
                              line({word(u"Signature", {200, 491, 250, 499})})};
  std::vector<FieldCandidate> found(2);
  found[0].setRect({100, 500, 400, 508});
  found[1].setRect({300, 512, 450, 525});
  for (FieldCandidate& c : found) c.kind = kKindText, c.sourceFlags = kSourceFillIn;
  NameSignatureLines(found, 0, lines);
  EXPECT_EQ(found[0].name, u"Signature");
  EXPECT_DOUBLE_EQ(found[0].y1, 509.8);
  EXPECT_TRUE(found[1].name.empty());  // no caption under it

  // A rule across the page with a section's heading under it is no line to sign on.
  std::vector<TextLine> section{line({word(u"Part 7. Statement, Certification, and Signature", {36, 752, 330, 762})})};
  std::vector<FieldCandidate> rule(1);
  rule[0].setRect({36, 768, 576, 784});
  rule[0].kind = kKindText, rule[0].sourceFlags = kSourceFillIn;
  NameSignatureLines(rule, 0, section);
  EXPECT_TRUE(rule[0].name.empty());
}

TEST(DropSectionRules, ARuleOverASectionsHeadingIsNoField) {
  auto word = [](std::u16string text, Rect r) { return test::Word(std::move(text), r); };
  auto line = test::Line;
  // The page's body text, 9 points high, far from the rule.
  const TextLine body = line({word(u"Read", {36, 300, 60, 309}), word(u"the", {62, 300, 78, 309}),
                              word(u"instructions", {80, 300, 130, 309}), word(u"first.", {132, 300, 155, 309})});
  struct Row {
    const char* name;
    Rect rule;
    std::vector<TextLine> near;
    bool kept;
  } rows[] = {
      {"a rule across the page, a heading from its start under it", {36, 700, 576, 716},
       {line({word(u"Part", {36, 687, 60, 698}), word(u"3.", {62, 687, 72, 698}),
              word(u"Additional", {78, 687, 140, 698})})},
       false},
      {"the heading a little larger than the body text", {36, 700, 576, 716},
       {line({word(u"Section", {37, 689, 75, 699.4}), word(u"4.", {77, 689, 85, 699.4})})}, false},
      {"the next item's text at the body text's size", {36, 700, 576, 716},
       {line({word(u"Cost,", {37, 690, 62, 699}), word(u"$", {64, 690, 69, 699})})}, true},
      {"a line across the page with its caption in small print under it", {36, 700, 576, 716},
       {line({word(u"Street", {40, 692, 62, 699}), word(u"address", {64, 692, 95, 699})})}, true},
      {"a caption before the rule on its row", {100, 700, 576, 716},
       {line({word(u"Comments:", {36, 702, 95, 713})}),
        line({word(u"Part", {100, 687, 124, 698}), word(u"3.", {126, 687, 136, 698})})},
       true},
      {"a line to write on, not across the page", {36, 700, 336, 716},
       {line({word(u"Part", {36, 687, 60, 698}), word(u"3.", {62, 687, 72, 698})})}, true},
      {"text under the rule starting further along it", {36, 700, 576, 716},
       {line({word(u"Signature", {250, 687, 300, 698}), word(u"here", {302, 687, 325, 698})})}, true},
      {"nothing under the rule", {36, 700, 576, 716}, {}, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::vector<TextLine> lines = row.near;
    lines.push_back(body);
    std::vector<FieldCandidate> candidates(2);
    candidates[0].setRect({36, 280, 200, 296});  // an earlier field, before `first`, stays
    candidates[1].setRect(row.rule);
    for (FieldCandidate& c : candidates) c.kind = kKindText, c.sourceFlags = kSourceFillIn;
    DropSectionRules(candidates, 1, lines);
    ASSERT_EQ(candidates.size(), row.kept ? 2u : 1u);
    EXPECT_DOUBLE_EQ(candidates[0].y0, 280);
  }
}

TEST(AddFieldsAfterColonCaptions, TheEmptyRoomAfterAColonCaptionIsAField) {
  using test::Line;
  using test::Word;
  // Words 10 points high on the row at 700; the page's text reaches from 36 to 576 far below.
  const TextLine body = Line({Word(u"Body text across the column", {36, 100, 576, 110})});
  FieldCandidate box;
  box.setRect({30, 695, 300, 715});
  box.kind = kKindText;
  FieldCandidate checkBox = box;
  checkBox.setRect({200, 700, 210, 710});
  checkBox.kind = kKindCheckBox;
  FieldCandidate lineUnder = box;
  lineUnder.setRect({70, 690, 500, 692});
  lineUnder.sourceFlags = kSourceFillIn;
  struct Row {
    const char* name;
    std::vector<TextLine> near;
    std::vector<FieldCandidate> fields;
    bool boxes;
    std::vector<std::pair<double, double>> expected;  // x0, x1 of the fields added
  } rows[] = {
      {"two captions on a row: up to the next, then to the text's end",
       {Line({Word(u"Name:", {36, 700, 66, 710}), Word(u"Date:", {400, 700, 425, 710})})}, {}, true,
       {{66.2, 395}, {425.2, 576}}},
      {"a value after the caption: no room",
       {Line({Word(u"Name:", {36, 700, 66, 710}), Word(u"Alice", {70, 700, 95, 710})})}, {}, true, {}},
      {"a paragraph going on under it",
       {Line({Word(u"Instructions:", {36, 700, 96, 710})}), Line({Word(u"Read all of it first", {36, 688, 576, 698})})},
       {}, true, {}},
      {"the end of a longer caption",
       {Line({Word(u"28. I certify that the marriage of the", {36, 712, 300, 722})}),
        Line({Word(u"persons was dissolved on:", {36, 700, 150, 710})})},
       {}, true, {}},
      {"a sentence, no caption",
       {Line({Word(u"a true copy of this document was served by:", {36, 700, 250, 710})})}, {}, true, {}},
      {"in a box holding its words: a frame, dropped later", {Line({Word(u"Name:", {36, 700, 66, 710})})}, {box},
       true, {{66.2, 576}}},
      {"in a box whose words are its content", {Line({Word(u"Name:", {36, 700, 66, 710})})}, {box}, false, {}},
      {"up to a check box on the row", {Line({Word(u"Name:", {36, 700, 66, 710})})}, {checkBox}, true,
       {{66.2, 195}}},
      {"a line close under it, which it introduces", {Line({Word(u"Name:", {36, 700, 66, 710})})}, {lineUnder},
       true, {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::vector<TextLine> lines = row.near;
    lines.push_back(body);
    std::vector<FieldCandidate> candidates{box};  // an earlier page's, before `first`
    candidates.front().page = 7;
    candidates.insert(candidates.end(), row.fields.begin(), row.fields.end());
    const size_t before = candidates.size();
    AddFieldsAfterColonCaptions(candidates, 1, lines, row.boxes);
    ASSERT_EQ(candidates.size(), before + row.expected.size());
    for (size_t k = 0; k < row.expected.size(); ++k) {
      const FieldCandidate& c = candidates[before + k];
      EXPECT_DOUBLE_EQ(c.x0, row.expected[k].first);
      EXPECT_DOUBLE_EQ(c.x1, row.expected[k].second);
      EXPECT_DOUBLE_EQ(c.y0, 697);
      EXPECT_DOUBLE_EQ(c.y1, 713);
      EXPECT_EQ(c.kind, kKindText);
      EXPECT_TRUE(c.name.empty());  // named by the label search, after the caption
    }
  }
}

TEST(NameBeyondSigns, AFieldAfterASignIsNamedAfterTheCaptionBeforeIt) {
  using test::Line;
  using test::Word;
  struct Row {
    const char* name;
    std::vector<TextWord> words;  // on the box's row, left of it
    std::u16string expected;
  } rows[] = {
      {"a currency sign", {Word(u"Checking account", {100, 702, 170, 712}), Word(u"$", {200, 702, 205, 712})},
       u"Checking account"},
      {"a number sign", {Word(u"Case", {150, 702, 170, 712}), Word(u"#", {198, 702, 205, 712})}, u"Case"},
      {"a currency sign past Latin-1", {Word(u"Rent", {150, 702, 170, 712}), Word(u"\u20AC", {198, 702, 205, 712})},
       u"Rent"},
      {"the numero sign", {Word(u"Docket", {150, 702, 180, 712}), Word(u"\u2116", {196, 702, 205, 712})}, u"Docket"},
      {"a glyph the text layer could not map",
       {Word(u"What kind?", {120, 702, 170, 712}), Word(u"\uFFFD", {196, 702, 205, 712})}, u"What kind?"},
      {"no caption within an inch before the sign",
       {Word(u"Wages", {60, 702, 100, 712}), Word(u"$", {200, 702, 205, 712})}, u"$"},
      {"a caption is kept", {Word(u"Amount", {150, 702, 190, 712})}, u"Amount"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::vector<TextLine> lines{Line(row.words)};
    std::vector<FieldCandidate> candidates(1);
    candidates[0].setRect({207, 700, 300, 714});
    candidates[0].kind = kKindText;
    LabelSearch(lines, LabelOptions{}).MatchFieldLabels(candidates, 0, 0);
    NameBeyondSigns(candidates, 0, lines);
    ASSERT_EQ(candidates.size(), 1u);
    EXPECT_EQ(candidates[0].name, row.expected);
  }
}

TEST(RoomAboveLoneLines, ALineAtTheFootOfAnEmptySpaceTakesIt) {
  using test::Line;
  using test::Word;
  // A rule from 54 to 576 at 400; the instructions over the space end at 560.
  const TextLine over = Line({Word(u"Describe the situation in the space below.", {54, 560, 400, 569})});
  struct Row {
    const char* name;
    Rect rule;
    uint32_t sourceFlags;
    std::vector<TextLine> near;
    double y1;  // the field's top afterwards
  } rows[] = {
      {"up to the words over it", {54, 400, 576, 402}, kSourceFillIn, {}, 559.8},
      {"the next item's text close under it", {54, 400, 576, 402}, kSourceFillIn,
       {Line({Word(u"2. If you have cash or assets list them in the table below", {54, 386, 570, 398})})}, 559.8},
      {"a caption under it", {54, 400, 576, 402}, kSourceFillIn, {Line({Word(u"(Name)", {60, 392, 90, 399})})}, 402},
      {"a caption before it", {100, 400, 576, 402}, kSourceFillIn, {Line({Word(u"Reason", {60, 400, 95, 409})})},
       402},
      {"a blank of a sentence", {54, 400, 300, 402}, kSourceFillIn,
       {Line({Word(u", Plaintiff, moves that", {302, 400, 420, 409})})}, 402},
      {"a short line, as in a column of figures", {480, 400, 560, 402}, kSourceFillIn, {}, 402},
      {"a signature line keeps its room", {54, 400, 576, 402}, kSourceFillIn | kSourceSignatureLine, {}, 402},
      {"no room: another line close over it", {54, 400, 576, 402}, kSourceFillIn,
       {Line({Word(u"Address", {54, 430, 90, 439})})}, 402},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::vector<TextLine> lines = row.near;
    lines.push_back(over);
    std::vector<FieldCandidate> candidates(1);
    candidates[0].setRect(row.rule);
    candidates[0].kind = kKindText;
    candidates[0].sourceFlags = row.sourceFlags;
    RoomAboveLoneLines(candidates, 0, lines);
    EXPECT_DOUBLE_EQ(candidates[0].y0, 400);
    EXPECT_DOUBLE_EQ(candidates[0].y1, row.y1);
    // A writing area now: the label search keeps its height.
    EXPECT_EQ((candidates[0].sourceFlags & kSourceFillIn) != 0, row.y1 == 402);
  }
}
