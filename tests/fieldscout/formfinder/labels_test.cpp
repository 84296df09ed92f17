// Label search on tiny synthetic pages: candidates and words, no rendering.
#include "formfinder/labels.h"

#include "text_layout.h"

#include <gtest/gtest.h>

namespace {

using namespace fieldscout::formfinder;
using fieldscout::Rect;

using test::Line;
using test::Word;

// Rectangles are {x0, y0, x1, y1} with y growing upwards, so a caption under a line at y 100 has
// smaller y values. A source of 0 is an ordinary box; kSourceFillIn makes it a writing line, for
// which captions below count as well.
FieldCandidate Candidate(int32_t kind, Rect r, uint32_t source = 0) {
  FieldCandidate c;
  c.kind = kind;
  c.setRect(r);
  c.sourceFlags = source;
  return c;
}

// Every row is one candidate with the words around it. The search may name the candidate, cut its
// rectangle so that a caption inside stays outside the field, or report it as marked, which means
// that it is no empty field.
TEST(FindFieldLabel, SingleCandidates) {
  struct Row {
    const char* name;
    // The fill-in rows fix the limits for a caption below. Reaching 0.7 past the start or 1.5 past
    // the end is accepted, 3 past the start is not. A centred caption may be wider than its line,
    // 54.1 against 44.6, but not twice as wide, 80 against 40.
    FieldCandidate candidate;
    std::vector<TextLine> lines;
    // The second switch lets a field contain its caption, and the third accepts it in the upper
    // half only. In a field from y 100 to 130 the middle is 115, so a word at 105 to 115 is
    // refused and one at 120 to 128 is taken.
    LabelOptions options;
    // Passes a preceding candidate to the search. A fill-in line without a caption counts as
    // marked when it has none, but is kept unnamed when there is one.
    bool previousUnmarked;
    std::u16string label;
    bool marked;
    // The rectangle after the search. A caption inside is cut off with a margin of 0.2: a word
    // ending at x 140 moves the left edge to 140.2, and one starting at y 120 in the upper half
    // lowers the top to 119.8.
    Rect after;
  } rows[] = {
      {"check box takes the nearest word to its right",
       Candidate(kKindCheckBox, {100, 100, 110, 110}),
       {Line({Word(u"Yes", {120, 100, 140, 110}), Word(u"No", {200, 100, 215, 110})})}, {}, false, u"Yes",
       false, {100, 100, 110, 110}},
      {"letter O over a check box is ignored", Candidate(kKindCheckBox, {100, 100, 110, 110}),
       {Line({Word(u"O", {101, 101, 109, 109}), Word(u"Yes", {120, 100, 140, 110})})}, {}, false, u"Yes",
       false, {100, 100, 110, 110}},
      // A form's box glyph from a font whose codes map to no character, under the drawn box.
      {"characters the text layer cannot map over a check box are ignored",
       Candidate(kKindCheckBox, {100, 100, 110, 110}),
       {Line({Word(u"\uFFFD", {101, 101, 109, 109}), Word(u"Yes", {120, 100, 140, 110})})}, {}, false, u"Yes",
       false, {100, 100, 110, 110}},
      {"other text over a check box marks it", Candidate(kKindCheckBox, {100, 100, 110, 110}),
       {Line({Word(u"X", {101, 101, 109, 109}), Word(u"Yes", {120, 100, 140, 110})})}, {}, false, u"Yes",
       true, {100, 100, 110, 110}},
      {"text field takes the word to its left", Candidate(kKindText, {100, 100, 300, 120}),
       {Line({Word(u"Far", {10, 100, 30, 115}), Word(u"Name:", {50, 100, 90, 115})})}, {}, false, u"Name:",
       false, {100, 100, 300, 120}},
      {"caption inside, content considered", Candidate(kKindText, {100, 100, 300, 130}),
       {Line({Word(u"Name", {105, 105, 140, 115})})}, {true, true, false}, false, u"Name", false,
       {140.2, 100, 300, 130}},
      {"caption inside, content not considered", Candidate(kKindText, {100, 100, 300, 130}),
       {Line({Word(u"Name", {105, 105, 140, 115})})}, {}, false, u"", true, {100, 100, 300, 130}},
      {"only names above: caption in the lower half", Candidate(kKindText, {100, 100, 300, 130}),
       {Line({Word(u"Name", {105, 105, 140, 115})})}, {true, true, true}, false, u"", true,
       {100, 100, 300, 130}},
      {"only names above: caption in the upper half", Candidate(kKindText, {100, 100, 300, 130}),
       {Line({Word(u"Name", {105, 120, 140, 128})})}, {true, true, true}, false, u"Name", false,
       {100, 100, 300, 119.8}},
      {"label above, left edges within 5", Candidate(kKindText, {100, 100, 300, 120}),
       {Line({Word(u"Address", {104, 125, 150, 135})})}, {}, false, u"Address", false, {100, 100, 300, 120}},
      // The text layer ends a line at a wide gap: a row of captions over a row of boxes may come
      // as a line per caption, all on one row.
      {"label above set on a line of its own beside the next one", Candidate(kKindText, {100, 100, 300, 120}),
       {Line({Word(u"Family Name", {101, 121, 160, 130})}), Line({Word(u"Middle Name", {400, 121, 450, 130})})}, {},
       false, u"Family Name", false, {100, 100, 300, 120}},
      {"likewise for a fill-in line", Candidate(kKindText, {100, 100, 300, 102}, kSourceFillIn),
       {Line({Word(u"Family Name", {101, 104, 160, 112})}), Line({Word(u"Middle Name", {400, 104.5, 450, 112})})},
       {}, false, u"Family Name", false, {100, 100, 300, 102}},
      {"a line above with a lower one under it is not the lowest", Candidate(kKindText, {100, 100, 300, 120}),
       {Line({Word(u"Heading", {101, 140, 160, 149})}), Line({Word(u"Note", {400, 122, 430, 130})})}, {}, false,
       u"", false, {100, 100, 300, 120}},
      {"caption 3.9 below a fill-in line", Candidate(kKindText, {100, 100, 200, 102}, kSourceFillIn),
       {Line({Word(u"Date", {110, 90, 150, 96.1})})}, {}, false, u"Date", false, {100, 100, 200, 102}},
      {"caption 4.1 below a fill-in line", Candidate(kKindText, {100, 100, 200, 102}, kSourceFillIn),
       {Line({Word(u"Date", {110, 90, 150, 95.9})})}, {}, false, u"", true, {100, 100, 200, 102}},
      {"unnamed fill-in line after an unmarked candidate",
       Candidate(kKindText, {100, 100, 200, 102}, kSourceFillIn),
       {Line({Word(u"Date", {110, 90, 150, 95.9})})}, {}, true, u"", false, {100, 100, 200, 102}},
      {"caption sticking out is no caption", Candidate(kKindText, {100, 100, 200, 102}, kSourceFillIn),
       {Line({Word(u"Signature of the applicant", {90, 90, 260, 98})})}, {}, false, u"", true,
       {100, 100, 200, 102}},
      // Lines drawn one per part, each caption set flush with its line's start ("(First Name)"
      // under the first, "(Middle Name)" under the next).
      {"caption flush with the line's start", Candidate(kKindText, {213.1, 100, 288, 102}, kSourceFillIn),
       {Line({Word(u"(Middle Name)", {212.4, 91, 271.4, 99})})}, {}, false, u"(Middle Name)", false,
       {213.1, 100, 288, 102}},
      {"caption flush with the line's end", Candidate(kKindText, {100, 100, 200, 102}, kSourceFillIn),
       {Line({Word(u"(Suffix)", {160, 91, 201.5, 99})})}, {}, false, u"(Suffix)", false, {100, 100, 200, 102}},
      {"the caption under it after another column's text set a little higher",
       Candidate(kKindText, {100, 102, 200, 118}, kSourceFillIn),
       {Line({Word(u"Number", {397, 95.5, 441, 101.5})}), Line({Word(u"(First Name)", {100.5, 92, 150, 100})})}, {},
       false, u"(First Name)", false, {100, 102, 200, 118}},
      {"a caption further than 4 points down after it is none",
       Candidate(kKindText, {100, 102, 200, 118}, kSourceFillIn),
       {Line({Word(u"Number", {397, 95.5, 441, 101.5})}), Line({Word(u"(First Name)", {100.5, 89, 150, 97.9})})}, {},
       false, u"", true, {100, 102, 200, 118}},
      // A short line per item of a table's row, each caption centred under its line.
      {"caption centred under a short line, a little wider than it",
       Candidate(kKindText, {448.8, 100, 493.4, 102}, kSourceFillIn),
       {Line({Word(u"(Child's Age)", {443.9, 91, 498, 99})})}, {}, false, u"(Child's Age)", false,
       {448.8, 100, 493.4, 102}},
      {"caption centred under a line but twice as wide is another's",
       Candidate(kKindText, {100, 100, 140, 102}, kSourceFillIn),
       {Line({Word(u"(Date of the hearing)", {80, 91, 160, 99})})}, {}, false, u"", true, {100, 100, 140, 102}},
      {"caption reaching 3 points past the start is another's",
       Candidate(kKindText, {213, 100, 288, 102}, kSourceFillIn),
       {Line({Word(u"(Middle Name)", {210, 91, 270, 99})})}, {}, false, u"", true, {213, 100, 288, 102}},
  };
  // The rows are not const, because the search writes the name and the rectangle into the
  // candidate and works on the row's own lines.
  for (Row& row : rows) {
    SCOPED_TRACE(row.name);
    LabelSearch search(row.lines, row.options);
    FieldCandidate previous;
    // A new state and a new search for each row keep one row's findings out of the next.
    RowState state;
    const bool marked = search.FindFieldLabel(row.candidate, row.previousUnmarked ? &previous : nullptr, 0, state);
    EXPECT_EQ(marked, row.marked);
    EXPECT_EQ(row.candidate.name, row.label);
    // The cut edges are computed with fractions such as 140 + 0.2, so they are compared with a
    // tolerance.
    EXPECT_NEAR(row.candidate.x0, row.after.x0, 1e-9);
    EXPECT_NEAR(row.candidate.y0, row.after.y0, 1e-9);
    EXPECT_NEAR(row.candidate.x1, row.after.x1, 1e-9);
    EXPECT_NEAR(row.candidate.y1, row.after.y1, 1e-9);
  }
}

// The word would fit the box exactly, but the candidate is on page 1 while the search runs for
// page 0. The result is the same as for an unmarked field, without a name.
TEST(FindFieldLabel, OtherPagesAreLeftAlone) {
  std::vector<TextLine> lines = {Line({Word(u"Yes", {120, 100, 140, 110})})};
  LabelSearch search(lines, {});
  FieldCandidate c = Candidate(kKindCheckBox, {100, 100, 110, 110});
  c.page = 1;
  RowState state;
  EXPECT_FALSE(search.FindFieldLabel(c, nullptr, 0, state));
  EXPECT_TRUE(c.name.empty());
  // The word has no owner, so it stays free for a candidate of the page being searched.
  EXPECT_EQ(lines[0].words[0].owner, nullptr);
}

// One long line with three captions under it becomes three pieces. The third argument of Word is
// the gap before the word; 3.0 is already wide enough to split.
TEST(FindFieldLabel, CaptionWithWideGapsSplitsTheLine) {
  std::vector<TextLine> lines = {Line({Word(u"First", {110, 92, 130, 99}), Word(u"Middle", {200, 92, 230, 99}, 3.5),
                                       Word(u"Last", {300, 92, 320, 99}, 3.0)})};
  LabelSearch search(lines, {});
  FieldCandidate c = Candidate(kKindText, {100, 100, 400, 102}, kSourceFillIn);
  RowState state;
  EXPECT_FALSE(search.FindFieldLabel(c, nullptr, 0, state));
  EXPECT_EQ(c.name, u"First");
  ASSERT_EQ(c.pieces.size(), 3u);
  // A piece begins where its word begins and ends 2 units before the next one: 200 - 2 = 198 and
  // 300 - 2 = 298. The outer edges stay those of the whole line, 100 and 400.
  const struct {
    std::u16string name;
    double x0, x1;
  } expected[] = {{u"First", 100, 198}, {u"Middle", 200, 298}, {u"Last", 300, 400}};
  for (size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(c.pieces[i].name, expected[i].name);
    EXPECT_DOUBLE_EQ(c.pieces[i].x0, expected[i].x0);
    EXPECT_DOUBLE_EQ(c.pieces[i].x1, expected[i].x1);
    // Splitting goes one level deep: a piece has no pieces of its own.
    EXPECT_TRUE(c.pieces[i].pieces.empty());
  }
}

TEST(GroupRadioButtons, ColumnBecomesOneGroupAndLoneButtonsGo) {
  std::vector<TextLine> lines;
  std::vector<FieldCandidate> cands(1);  // an earlier page's candidate stays
  cands[0].page = 0;
  cands[0].kind = kKindRadio;
  const std::u16string labels[] = {u"Red", u"Green", u"Blue"};
  for (int i = 0; i < 3; ++i) {
    // The tops are 700, 680 and 660, so the buttons stand 10 units apart in one column, each with
    // its label 5 units to the right.
    const double top = 700 - 20 * i;
    cands.push_back(Candidate(kKindRadio, {100, top - 10, 110, top}));
    cands.back().page = 1;
    lines.push_back(Line({Word(labels[i], {115, top - 10, 140, top})}));
  }
  // A radio button far away on its own.
  cands.push_back(Candidate(kKindRadio, {400, 300, 410, 310}));
  cands.back().page = 1;
  lines.push_back(Line({Word(u"Other", {415, 300, 440, 310})}));
  SortTextLines(lines);

  LabelSearch search(lines, {});
  // Page 1 begins at candidate index 1, so both numbers are 1 and the candidate at index 0 must
  // not be touched.
  search.GroupRadioButtons(cands, 1, 1);
  // Five candidates become two: the earlier page's button and the group. The lone button is
  // removed although it has a label of its own.
  ASSERT_EQ(cands.size(), 2u);
  const FieldCandidate& group = cands[1];
  EXPECT_EQ(group.kind, kKindRadio);
  // The labels go to the members and the group itself stays unnamed, so that the naming step can
  // choose a name for it.
  EXPECT_TRUE(group.name.empty());
  ASSERT_EQ(group.members.size(), 3u);
  for (int i = 0; i < 3; ++i) {
    // Members keep the order of the column from top to bottom.
    EXPECT_EQ(group.members[i].name, labels[i]);
    EXPECT_NE(group.members[i].groupLink, nullptr);
  }
}

// With the first switch off, the single button stays, though grouping would have removed it for
// standing alone.
TEST(GroupRadioButtons, OffLeavesButtonsAsTheyAre) {
  std::vector<TextLine> lines;
  std::vector<FieldCandidate> cands = {Candidate(kKindRadio, {100, 690, 110, 700})};
  LabelSearch search(lines, {false, false, false});
  search.GroupRadioButtons(cands, 0, 0);
  ASSERT_EQ(cands.size(), 1u);
  EXPECT_TRUE(cands[0].members.empty());
}

// Both rows also contain a check box with an X over it, which is dropped as marked. What remains
// therefore depends on the fill-in line: none at height 9, one at 9.5.
TEST(MatchFieldLabels, DropsLowFillInLinesAndMarkedCandidates) {
  struct Row {
    const char* name;
    double height;
    bool kept;
  } rows[] = {{"9 high", 9, false}, {"9.5 high", 9.5, true}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::vector<TextLine> lines = {Line({Word(u"Name:", {50, 100, 90, 109})})};
    std::vector<FieldCandidate> cands = {Candidate(kKindText, {100, 100, 200, 100 + row.height}, kSourceFillIn),
                                         Candidate(kKindCheckBox, {300, 100, 309, 109})};
    // The X lies 1 unit inside the box on every side. It is neither the letter O nor an unmapped
    // character, so it is not ignored.
    lines[0].words.push_back(Word(u"X", {301, 101, 308, 108}));  // text over the box
    LabelSearch search(lines, {});
    search.MatchFieldLabels(cands, 0, 0);
    ASSERT_EQ(cands.size(), row.kept ? 1u : 0u);
    if (row.kept) {
      EXPECT_EQ(cands[0].name, u"Name:");
    }
  }
}

TEST(MatchFieldLabels, NudgesWordsOffTheEdges) {
  // A word whose last 2 units lie inside the field is moved left of it.
  std::vector<TextLine> lines = {Line({Word(u"Name", {60, 100, 102, 110})})};
  std::vector<FieldCandidate> cands = {Candidate(kKindText, {100, 98, 250, 112})};
  LabelSearch search(lines, {});
  search.MatchFieldLabels(cands, 0, 0);
  ASSERT_EQ(cands.size(), 1u);
  // The field starts at 100 and the word ended at 102; it now ends 0.1 before the field. The
  // line's own edge has to follow, or it would no longer match its words.
  EXPECT_DOUBLE_EQ(lines[0].words[0].x1, 99.9);
  EXPECT_DOUBLE_EQ(lines[0].x1, 99.9);
  // Once moved, the word stands left of the field and is found as its label. This works because
  // the nudging comes before the search.
  EXPECT_EQ(cands[0].name, u"Name");
}

// Fill-in lines of a row, one per part, each with its caption right under it whose text box reaches
// a little into the line's writing space (as an editor's line box takes in the font's ascent):
// the caption is moved off the field and still names it; the next column's caption set a little
// higher does not stand between.
TEST(MatchFieldLabels, CaptionsReachingIntoTheirLinesNameThem) {
  // The captions reach up to 644.0 and the fields start at 643.9, so they overlap by 0.1. "Number"
  // is higher, up to 643.2 from a base of 628, but starts at x 397, far right of both fields,
  // which end at 147.4 and 211.2.
  std::vector<TextLine> lines = {Line({Word(u"Case", {397, 643, 423, 653.5})}),
                                 Line({Word(u"(First Name)", {50.4, 632, 100.4, 644.0}),
                                       Word(u"(Middle Name)", {154, 632, 213, 644.0}, 5.5)}),
                                 Line({Word(u"Number", {397, 628, 441.6, 643.2})})};
  std::vector<FieldCandidate> cands = {Candidate(kKindText, {50.9, 643.9, 147.4, 660}, kSourceFillIn),
                                       Candidate(kKindText, {153.1, 643.9, 211.2, 660}, kSourceFillIn)};
  LabelSearch search(lines, {});
  search.MatchFieldLabels(cands, 0, 0);
  ASSERT_EQ(cands.size(), 2u);
  EXPECT_EQ(cands[0].name, u"(First Name)");
  EXPECT_EQ(cands[1].name, u"(Middle Name)");
  // The overlap is removed by moving the caption; the field keeps its lower edge.
  for (const FieldCandidate& c : cands) EXPECT_DOUBLE_EQ(c.y0, 643.9);
}

}  // namespace
