// Field names, the overlap filter and the creation flags.
#include "formfinder/naming.h"

#include <gtest/gtest.h>

namespace {

using namespace fieldscout::formfinder;
using fieldscout::Rect;

// The default rectangle is 20 high, too low for a multiline field, and serves the tests in which
// the name alone matters.
FieldCandidate Candidate(std::u16string name, int32_t kind, Rect r = {0, 0, 100, 20}) {
  FieldCandidate c;
  c.name = std::move(name);
  c.kind = kind;
  c.setRect(r);
  return c;
}

// Characters are removed and not replaced, so the slash in "E-mail / Phone" leaves both of its
// blanks side by side.
TEST(SanitizeFieldName, RemovesPunctuationAndControls) {
  struct Row {
    const char* name;
    std::u16string in, out;
  } rows[] = {
      {"colon", u"Date:", u"Date"},
      {"slash between blanks", u"E-mail / Phone", u"E-mail  Phone"},
      {"all removed characters", u"a\"()*,./:<>?\\|b", u"ab"},
      {"controls", u"a\tb\nc\x1f", u"abc"},
      {"others stay", u"Nom & prénom #1", u"Nom & prénom #1"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(SanitizeFieldName(row.in), row.out);
  }
}

// The order of the rows matters, because each name is added to the same set. The third "Name"
// becomes "Name_2" but is displayed as "Name [2]", while the first two are both displayed as
// "Name". Labels that name nothing fall back to a name for their kind, which is numbered in the
// same way.
TEST(FieldNames, NumbersRepeatedNames) {
  struct Row {
    std::u16string label;
    int32_t kind;
    std::u16string name, display;
  } rows[] = {
      {u"Name", kKindText, u"Name", u"Name"},
      {u"Name", kKindText, u"Name_1", u"Name"},
      {u"Name", kKindText, u"Name_2", u"Name [2]"},
      {u"  Date: ", kKindText, u"Date", u"Date"},
      {u"", kKindText, u"TextField", u"TextField"},
      {u"...", kKindText, u"TextField_1", u"TextField"},
      {u";", kKindText, u"TextField_2", u"TextField [2]"},  // a sign alone names nothing
      {u"5c", kKindText, u"5c", u"5c"},  // an item number does
      {u"", kKindCheckBox, u"CheckBox", u"CheckBox"},
      {u"\u25BA", kKindCheckBox, u"CheckBox_1", u"CheckBox"},
      {u"\uF0A8", kKindCheckBox, u"CheckBox_2", u"CheckBox [2]"},  // a symbol font's glyph
      {u"", kKindRadio, u"Choice", u"Choice"},
      {u"name", kKindText, u"name", u"name"},  // case-sensitive
  };
  FieldNames names;
  for (const Row& row : rows) {
    // The expected names are plain ASCII, so narrowing each character for the trace loses nothing.
    SCOPED_TRACE(std::string(row.name.begin(), row.name.end()));
    FieldCandidate c = Candidate(row.label, row.kind);
    names.MakeUniqueFieldName(c);
    EXPECT_EQ(c.name, row.name);
    EXPECT_EQ(c.displayName, row.display);
    // The name must be in the set at once, or the next row could be given the same one.
    EXPECT_TRUE(names.Contains(row.name));
  }
  // Having members turns the fallback name of an unlabelled radio candidate from "Choice" into
  // "Group".
  FieldCandidate group = Candidate(u"", kKindRadio);
  group.members.resize(2);
  names.MakeUniqueFieldName(group);
  EXPECT_EQ(group.name, u"Group");
}

// A name already in the document counts like one given earlier, so the first new field gets the
// suffix 1.
TEST(FieldNames, ExistingNamesAreAvoided) {
  FieldNames names;
  names.Add(u"Name");
  FieldCandidate c = Candidate(u"Name", kKindText);
  names.MakeUniqueFieldName(c);
  EXPECT_EQ(c.name, u"Name_1");
  EXPECT_EQ(c.displayName, u"Name");
}

// A signature word changes the kind of text fields only. Text fields from 35 units up become
// multiline, unless they are combs, which must stay on one line.
TEST(PlanField, SignatureMultilineAndComb) {
  struct Row {
    const char* name;
    std::u16string label;
    int32_t kind;
    double height;
    uint32_t flags;
    int32_t maxLength;
    int32_t plannedKind;
    uint32_t plannedFlags;
  } rows[] = {
      {"signature word in a text field", u"Customer Signature", kKindText, 20, 0, 0, kKindSignature, 0},
      {"signature word in a check box", u"Customer Signature", kKindCheckBox, 20, 0, 0, kKindCheckBox, 0},
      {"german, capitalised", u"UNTERSCHRIFT", kKindText, 20, 0, 0, kKindSignature, 0},
      {"cyrillic", u"ПОДПИСЬ клиента", kKindText, 20, 0, 0, kKindSignature, 0},
      {"plain label", u"Name", kKindText, 20, 0, 0, kKindText, 0},
      {"36 high is multiline", u"Notes", kKindText, 36, 0, 0, kKindText, kFlagMultiline},
      {"35 high is multiline", u"Notes", kKindText, 35, 0, 0, kKindText, kFlagMultiline},
      {"34 high is not", u"Notes", kKindText, 34, 0, 0, kKindText, 0},
      {"comb of 8", u"Zip", kKindText, 20, kFlagComb, 8, kKindText, kFlagComb},
      {"tall comb stays single-line", u"Zip", kKindText, 40, kFlagComb, 8, kKindText, kFlagComb},
      {"tall radio group", u"Choice", kKindRadio, 40, 0, 0, kKindRadio, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // The rectangle starts at y 10, so the limit applies to the height and not to the upper edge:
    // height 35 means y 10 to 45.
    FieldCandidate c = Candidate(row.label, row.kind, {10, 10, 110, 10 + row.height});
    c.fieldFlags = row.flags;
    c.maxLength = row.maxLength;
    const FieldPlan plan = PlanField(c);
    EXPECT_EQ(plan.kind, row.plannedKind);
    EXPECT_EQ(plan.flags, row.plannedFlags);
    EXPECT_EQ(plan.maxLength, row.maxLength);
  }
}

// Shares are taken of areas. The widget has 100 x 10 = 1000 units; a candidate covering 520 of
// them is skipped, one covering 500 is not. The large candidate is hardly covered itself, 1000 of
// 90000, but contains the whole widget, and that is enough.
TEST(OccupiedAreas, SkipsAboveFiftyOnePercent) {
  struct Row {
    const char* name;
    Rect candidate;
    bool skipped;
  } rows[] = {
      {"covers 52 % of the widget", {0, 0, 52, 10}, true},
      {"50 % of both", {50, 0, 150, 10}, false},
      {"widget inside a large candidate", {-100, -100, 200, 200}, true},
      {"touching edge", {100, 0, 200, 10}, false},
      {"other place", {300, 300, 400, 310}, false},
      {"corners given the other way round", {52, 10, 0, 0}, true},
  };
  // One set serves all rows, so asking must not add the candidate: the large one would otherwise
  // cover the row that merely touches the widget's edge.
  OccupiedAreas areas;
  areas.Add(1, {0, 0, 100, 10});
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(areas.Overlaps(1, row.candidate), row.skipped);
    EXPECT_FALSE(areas.Overlaps(2, row.candidate));  // other pages are not compared
  }
}

}  // namespace
