// Field creation against a recording form writer.
#include "formfinder/creation.h"

#include <gtest/gtest.h>

#include "support/hr_matchers.h"

namespace {

using namespace fieldscout::formfinder;
using fieldscout::AffineMatrix;
using fieldscout::Rect;
using vl::test::HrIs;

// A form writer that keeps what field creation asks for in plain vectors, so the tests can read
// back names, flags, widgets and hand-overs without a document. A field's handle is its index in
// fields, and the setters and widget calls use that index unchecked, so a failed create must not
// be followed by any of them. The tests preset existing, matrix, submitResult and failCreate
// before they run a FieldCreation on it.
class RecordingWriter : public FieldWriter {
 public:
  struct Field {
    std::u16string name, alternate;
    int32_t kind, page;
    std::vector<Rect> rects;
    uint32_t flags = 0;
    int32_t maxLength = 0;
    std::vector<std::u16string> onStates;
    std::vector<int32_t> rotations;
  };
  std::vector<ExistingField> existing;
  AffineMatrix matrix;
  std::vector<Field> fields;
  std::vector<std::vector<Widget>> submitted;
  HRESULT submitResult = S_OK;
  bool failCreate = false;

  std::vector<ExistingField> ExistingFields() override { return existing; }
  AffineMatrix PageMatrix(int32_t) override { return matrix; }
  int32_t CreateField(const std::u16string& name, int32_t kind, int32_t page, const Rect& rect) override {
    if (failCreate) return -1;
    // A radio call that repeats the name of the last field adds a widget to it and returns the
    // same handle. Only the last field is compared, so the members of a group must arrive one
    // after another; with another field in between, a second field of that name would start.
    if (!fields.empty() && fields.back().name == name && kind == kKindRadio) {
      fields.back().rects.push_back(rect);
    } else {
      Field f;
      f.name = name;
      f.kind = kind;
      f.page = page;
      f.rects = {rect};
      fields.push_back(std::move(f));
    }
    return static_cast<int32_t>(fields.size()) - 1;
  }
  void SetFlags(int32_t f, uint32_t flags) override { fields[f].flags = flags; }
  void SetMaxLength(int32_t f, int32_t n) override { fields[f].maxLength = n; }
  void SetAlternateName(int32_t f, const std::u16string& n) override { fields[f].alternate = n; }
  int32_t WidgetCount(int32_t f) override { return static_cast<int32_t>(fields[f].rects.size()); }
  // The on-state is null for a widget that has none, so onStates can be shorter than rotations,
  // which gets an entry for each widget set up.
  void SetUpWidget(const Widget& w, int32_t rotation, const std::u16string* onState) override {
    fields[w.field].rotations.push_back(rotation);
    if (onState) fields[w.field].onStates.push_back(*onState);
  }
  // The hand-over is recorded before the preset result is returned, so a refused one still counts
  // as a submission.
  HRESULT SubmitNewAnnotations(const std::vector<Widget>& widgets) override {
    submitted.push_back(widgets);
    return submitResult;
  }
};

FieldCandidate Candidate(std::u16string name, int32_t kind, Rect r, int32_t page = 0) {
  FieldCandidate c;
  c.name = std::move(name);
  c.kind = kind;
  c.setRect(r);
  c.page = page;
  return c;
}

TEST(CreateFormFields, CreatesFieldsWithNamesFlagsAndWidgets) {
  RecordingWriter writer;
  // One existing field serves two cases: its name forces the new "Name" to become "Name_1", and
  // its rectangle on page 0 covers the candidate "Inside the name field", which is then dropped.
  writer.existing = {{u"Name", {{0, {0, 0, 50, 10}}}}};
  FieldCreation creation(writer);
  creation.CollectExistingFields();

  // A candidate with pieces yields one field per piece and none for itself, so this one gives
  // First, Middle and Last.
  FieldCandidate split = Candidate(u"First", kKindText, {100, 100, 400, 110});
  split.pieces = {Candidate(u"First", kKindText, {100, 100, 198, 110}),
                  Candidate(u"Middle", kKindText, {200, 100, 298, 110}),
                  Candidate(u"Last", kKindText, {300, 100, 400, 110})};
  // The group has no name, so its field is called "Group". Its two members named "Red" need
  // different on-states, or they would switch on together; the second becomes "Red_1".
  FieldCandidate group = Candidate(u"", kKindRadio, {100, 690, 110, 700});
  group.members = {Candidate(u"Red", kKindRadio, {100, 690, 110, 700}),
                   Candidate(u"Green", kKindRadio, {100, 670, 110, 680}),
                   Candidate(u"Red", kKindRadio, {100, 650, 110, 660})};
  FieldCandidate comb = Candidate(u"Zip", kKindText, {100, 300, 200, 320});
  comb.fieldFlags = kFlagComb;
  comb.maxLength = 8;
  std::vector<FieldCandidate> cands = {
      split,
      group,
      Candidate(u"Name", kKindText, {100, 500, 300, 520}),
      Candidate(u"Customer Signature", kKindText, {100, 400, 300, 420}),
      Candidate(u"Notes", kKindText, {100, 200, 300, 236}),
      comb,
      Candidate(u"Inside the name field", kKindText, {0, 0, 40, 10}),       // over an existing widget
      Candidate(u"Over the notes", kKindCheckBox, {110, 210, 290, 230}),    // over a field of this run
  };
  // Eight candidates go in and eight fields come out: three from the split one, one each from the
  // group, Name, Customer Signature, Notes and Zip, and none from the last two, which lie over
  // widgets already there.
  EXPECT_THAT(creation.CreateFormFields(cands), HrIs(S_OK));

  // The expected fields follow the order of the candidates. A text candidate named "Customer
  // Signature" becomes a signature field, and Notes, 36 high, becomes multiline while the fields
  // 20 high do not.
  const struct {
    std::u16string name;
    int32_t kind;
    size_t widgets;
    uint32_t flags;
    int32_t maxLength;
  } expected[] = {
      {u"First", kKindText, 1, 0, 0},         {u"Middle", kKindText, 1, 0, 0},
      {u"Last", kKindText, 1, 0, 0},          {u"Group", kKindRadio, 3, 0, 0},
      {u"Name_1", kKindText, 1, 0, 0},        {u"Customer Signature", kKindSignature, 1, 0, 0},
      {u"Notes", kKindText, 1, kFlagMultiline, 0}, {u"Zip", kKindText, 1, kFlagComb, 8},
  };
  // This has to stop the test on a mismatch, because the loop and the checks after it index
  // writer.fields by position.
  ASSERT_EQ(writer.fields.size(), std::size(expected));
  size_t widgets = 0;
  for (size_t i = 0; i < std::size(expected); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(writer.fields[i].name, expected[i].name);
    EXPECT_EQ(writer.fields[i].kind, expected[i].kind);
    EXPECT_EQ(writer.fields[i].rects.size(), expected[i].widgets);
    EXPECT_EQ(writer.fields[i].flags, expected[i].flags);
    EXPECT_EQ(writer.fields[i].maxLength, expected[i].maxLength);
    widgets += expected[i].widgets;
  }
  // The alternate name keeps the wording found on the page, without the suffix that made the field
  // name unique.
  EXPECT_EQ(writer.fields[4].alternate, u"Name");
  EXPECT_EQ(writer.fields[3].onStates, (std::vector<std::u16string>{u"Red", u"Green", u"Red_1"}));
  ASSERT_EQ(writer.submitted.size(), 1u);
  // All widgets go over in a single call, radio members included: seven fields with one widget and
  // one with three make 10.
  EXPECT_EQ(writer.submitted[0].size(), widgets);
}

// S_FALSE means that nothing was created, and then the writer gets no hand-over at all; an error
// from the hand-over is passed on unchanged.
TEST(CreateFormFields, ResultOfTheHandOver) {
  struct Row {
    const char* name;
    bool withCandidate;
    bool failCreate;
    HRESULT submitResult;
    HRESULT expected;
    size_t submissions;
  } rows[] = {
      {"widgets handed over", true, false, S_OK, S_OK, 1},
      {"hand-over refused", true, false, E_FAIL, E_FAIL, 1},
      {"no candidates", false, false, S_OK, S_FALSE, 0},
      {"no field could be made", true, true, S_OK, S_FALSE, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    RecordingWriter writer;
    writer.submitResult = row.submitResult;
    writer.failCreate = row.failCreate;
    FieldCreation creation(writer);
    std::vector<FieldCandidate> cands;
    if (row.withCandidate) cands.push_back(Candidate(u"Name", kKindText, {0, 0, 100, 20}));
    EXPECT_THAT(creation.CreateFormFields(cands), HrIs(row.expected));
    EXPECT_EQ(writer.submitted.size(), row.submissions);
  }
}

TEST(CreateFormField, RotatedPageMapsBackToThePageSpace) {
  RecordingWriter writer;
  // The matrix takes page (x, y) to displayed (y, 612 - x). Going back, displayed y 488 to 512
  // gives page x 100 to 124, and displayed x 97 to 102 gives page y 97 to 102. The corners swap
  // order on the way, so the result must be sorted again.
  writer.matrix = {0, -1, 1, 0, 0, 612};  // displayed = page rotated by 90 degrees
  FieldCreation creation(writer);
  FieldCandidate c = Candidate(u"Name", kKindText, {97, 488, 102, 512});
  c.rotation = 90;
  // The result is false although the field is made, so it can't be read as a success flag.
  EXPECT_FALSE(creation.CreateFormField(c));
  ASSERT_EQ(writer.fields.size(), 1u);
  const Rect r = writer.fields[0].rects[0];
  EXPECT_DOUBLE_EQ(r.x0, 100);
  EXPECT_DOUBLE_EQ(r.x1, 124);
  EXPECT_DOUBLE_EQ(r.y0, 97);
  EXPECT_DOUBLE_EQ(r.y1, 102);
  EXPECT_EQ(writer.fields[0].rotations, std::vector<int32_t>{90});
}

TEST(CreateFormField, MultilineFollowsTheHeightAsDisplayed) {
  // On a page turned by 90 degrees a wide one-line field is tall in the page's own space.
  struct Row {
    const char* name;
    Rect displayed;
    bool multiline;
  } rows[] = {
      {"one line, 300 wide and 20 high", {100, 400, 400, 420}, false},
      {"a box 40 high", {100, 400, 400, 440}, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    RecordingWriter writer;
    // With this matrix the one-line row becomes 20 wide and 300 high in page space, from x 192 to
    // 212 and y 100 to 400. A test of the page-space height would call both rows multiline.
    writer.matrix = {0, -1, 1, 0, 0, 612};
    FieldCreation creation(writer);
    FieldCandidate c = Candidate(u"Name", kKindText, row.displayed);
    c.rotation = 90;
    EXPECT_FALSE(creation.CreateFormField(c));
    ASSERT_EQ(writer.fields.size(), 1u);
    EXPECT_EQ((writer.fields[0].flags & kFlagMultiline) != 0, row.multiline);
  }
}

}  // namespace
