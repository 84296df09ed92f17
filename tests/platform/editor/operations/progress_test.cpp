// The editor's progress objects and index sets, as operations drive them.
#include "editor/host/host.h"

#include "support/hr_matchers.h"
#include "support/null_progress.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using vl::ComPtr;
using vl::test::HrIs;

// Builds trees of progress objects and checks how they affect one another: a child's position,
// scaled by its weight, moves its parent, while cancellation is seen from the top down. The
// fixture gives every test a new host, takes the utility services from one of its extensions and
// creates the run progress at the root. Sub hangs children below any progress, and Position and
// Cancelled read the state back. CallerProgress takes the root's place to show that the same rules
// hold for an implementation the host did not create. The same utility services also make the
// index sets and page ranges, which the last tests fill from tables of cases.
class ProgressTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ComPtr<IUnknown> object;
    ASSERT_THAT(host_.application()->GetExtension(vl::Bstr(u"TEV").get(), object.put()), HrIs(S_OK));
    utilities_ = object.query<IUtilityServices>();
    ASSERT_TRUE(utilities_);
    ASSERT_THAT(host_.application()->CreateProgress(run_.put()), HrIs(S_OK));
  }
  // Uses EXPECT because GoogleTest's ASSERT macros need a function returning void; when creation
  // fails the caller gets whatever sub holds, so a test that depends on it should check it.
  ComPtr<IProgress> Sub(IProgress* parent, double weight) {
    ComPtr<IProgress> sub;
    EXPECT_THAT(utilities_->CreateSubProgress(parent, weight, sub.put()), HrIs(S_OK));
    return sub;
  }
  static double Position(IProgress* p) {
    double v = -1;
    EXPECT_THAT(p->GetPosition(&v), HrIs(S_OK));
    return v;
  }
  // Asks by both routes, directly and through the cancel source, and requires them to agree. The
  // progress must supply a source, so this cannot be called on a CallerProgress itself, only on
  // progresses below it.
  static bool Cancelled(IProgress* p) {
    VARIANT_BOOL flag = VARIANT_FALSE;
    EXPECT_THAT(p->IsCancelled(&flag), HrIs(S_OK));
    ComPtr<ICancelSource> source;
    EXPECT_THAT(p->GetCancelSource(source.put()), HrIs(S_OK));
    LONG viaSource = -1;
    EXPECT_THAT(source->IsCancelled(&viaSource), HrIs(S_OK));
    // The two flags have different types and VARIANT_TRUE is -1, so they are compared as truth
    // values and not as numbers.
    EXPECT_EQ(viaSource != 0, flag != VARIANT_FALSE);
    return flag != VARIANT_FALSE;
  }

  vl::editor::Host host_;
  ComPtr<IUtilityServices> utilities_;
  ComPtr<IProgress> run_;
};

TEST_F(ProgressTest, SubProgressesMoveTheirParentByTheirWeight) {
  ASSERT_THAT(run_->SetTotal(7), HrIs(S_OK));
  ComPtr<IProgress> page = Sub(run_.get(), 1.0);
  ASSERT_THAT(page->SetTotal(7), HrIs(S_OK));
  ComPtr<IProgress> text = Sub(page.get(), 2.0);
  ASSERT_THAT(text->SetTotal(4), HrIs(S_OK));
  ASSERT_THAT(text->SetPosition(2), HrIs(S_OK));
  // Half of text's total is done, 2 of 4, and its weight is 2, so page moves by 2 * 2 / 4 = 1.
  EXPECT_DOUBLE_EQ(Position(page.get()), 1.0);
  // The move carries on upwards: page is at 1 of 7 with weight 1, which puts the run at 1/7.
  EXPECT_NEAR(Position(run_.get()), 1.0 / 7, 1e-9);
  ASSERT_THAT(text->SetPosition(9), HrIs(S_OK));  // past its total counts as done
  EXPECT_DOUBLE_EQ(Position(page.get()), 2.0);
  // The next step starts where the previous one left the page.
  ComPtr<IProgress> render = Sub(page.get(), 3.0);
  ASSERT_THAT(render->SetTotal(1), HrIs(S_OK));
  ASSERT_THAT(render->SetPosition(1), HrIs(S_OK));
  // page stood at 2 when render was created, and render's full weight of 3 brings it to 5.
  EXPECT_DOUBLE_EQ(Position(page.get()), 5.0);
}

TEST_F(ProgressTest, CancellationAtATextReachesEverySubProgress) {
  // Must be set before the texts arrive, as the matching text is what triggers the cancellation.
  host_.CancelProgressAtText(u"page (2/3)");
  ComPtr<IProgress> page = Sub(run_.get(), 1.0);
  ASSERT_THAT(run_->SetTitle(u"title"), HrIs(S_OK));
  ASSERT_THAT(run_->SetText(u"page (1/3)"), HrIs(S_OK));
  ASSERT_THAT(page->SetText(u"not a run's text"), HrIs(S_OK));
  EXPECT_FALSE(Cancelled(run_.get()));
  EXPECT_FALSE(Cancelled(page.get()));
  ASSERT_THAT(run_->SetText(u"page (2/3)"), HrIs(S_OK));
  EXPECT_TRUE(Cancelled(run_.get()));
  EXPECT_TRUE(Cancelled(page.get()));
  // This child is created after the cancellation and still reports it, so a late step cannot carry
  // on unaware.
  EXPECT_TRUE(Cancelled(Sub(page.get(), 2.0).get()));
  // The text set on page is absent: the host records only those set on the run itself.
  EXPECT_EQ(host_.progressTexts(), (std::vector<std::u16string>{u"page (1/3)", u"page (2/3)"}));
  EXPECT_EQ(host_.progressTitles(), (std::vector<std::u16string>{u"title"}));
}

// A progress of the caller's own: keeps its position and texts, cancels when told.
class CallerProgress : public vl::test::NullProgress {
 public:
  HRESULT STDMETHODCALLTYPE GetPosition(double* value) override {
    *value = position;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetPosition(double value) override {
    position = value;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetText(LPCWSTR text) override {
    // The text is copied into a string, so the pointer need not stay valid after the call.
    texts.emplace_back(text);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetExtraText(LPCWSTR text) override {
    extraTexts.emplace_back(text);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE IsCancelled(VARIANT_BOOL* answer) override {
    *answer = cancelled ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
  }
  // Succeeds but offers no source, so progresses below this one have to learn of a cancellation
  // through IsCancelled.
  HRESULT STDMETHODCALLTYPE GetCancelSource(ICancelSource** source) override {
    *source = nullptr;
    return S_OK;
  }
  double position = 0;
  bool cancelled = false;
  std::vector<std::u16string> texts, extraTexts;
};

TEST_F(ProgressTest, SubProgressesWorkUnderACallersOwnProgress) {
  auto caller = vl::MakeCom<CallerProgress>();
  caller->position = 2.0;  // the caller's steps so far
  ComPtr<IProgress> page = Sub(caller.get(), 0.5);
  ASSERT_TRUE(page);
  ASSERT_THAT(page->SetTotal(4), HrIs(S_OK));
  ASSERT_THAT(page->SetPosition(2), HrIs(S_OK));
  // The child starts from the caller's 2.0 and adds 0.5 * 2 / 4, giving 2.25.
  EXPECT_DOUBLE_EQ(caller->position, 2.25);
  ComPtr<IProgress> step = Sub(page.get(), 2.0);
  ASSERT_THAT(step->SetTotal(1), HrIs(S_OK));
  ASSERT_THAT(step->SetPosition(1), HrIs(S_OK));
  EXPECT_DOUBLE_EQ(Position(page.get()), 4.0);
  // step lifts page from 2 to its total of 4, so page's whole weight of 0.5 counts and the caller
  // reaches 2.5.
  EXPECT_DOUBLE_EQ(caller->position, 2.5);

  // Texts of the steps under it reach the caller's progress, not the editor's run record.
  ASSERT_THAT(page->SetText(u"page 1"), HrIs(S_OK));
  ASSERT_THAT(step->SetExtraText(u"recognising"), HrIs(S_OK));
  EXPECT_EQ(caller->texts, std::vector<std::u16string>{u"page 1"});
  EXPECT_EQ(caller->extraTexts, std::vector<std::u16string>{u"recognising"});
  EXPECT_TRUE(host_.progressTexts().empty());

  EXPECT_FALSE(Cancelled(step.get()));
  // Only the caller's flag changes and no call announces it, so both levels below must look it up
  // when asked.
  caller->cancelled = true;
  EXPECT_TRUE(Cancelled(page.get()));
  EXPECT_TRUE(Cancelled(step.get()));
}

TEST_F(ProgressTest, MisuseIsRefused) {
  ComPtr<IProgress> sub;
  // A missing parent is a bad argument, while a missing place for the result is E_POINTER; the two
  // are kept apart.
  EXPECT_THAT(utilities_->CreateSubProgress(nullptr, 1.0, sub.put()), HrIs(E_INVALIDARG));
  EXPECT_THAT(utilities_->CreateSubProgress(run_.get(), 1.0, nullptr), HrIs(E_POINTER));
  EXPECT_THAT(host_.application()->CreateProgress(nullptr), HrIs(E_POINTER));
  // End is refused until Begin has been called; the same call succeeds two lines later.
  EXPECT_THAT(run_->End(), HrIs(E_UNEXPECTED));
  EXPECT_THAT(run_->Begin(), HrIs(S_OK));
  EXPECT_THAT(run_->End(), HrIs(S_OK));
}

TEST_F(ProgressTest, IndexSetsHoldWhatWasIncluded) {
  struct Row {
    const char* name;
    // A last of -1 includes first alone, as in the row with 3 and -1, which holds 3 but neither 2
    // nor 4.
    LONG first, last;
    HRESULT expected;
    std::vector<LONG> in, out;
  };
  const Row rows[] = {
      {"one index", 3, -1, S_OK, {3}, {2, 4}},
      {"a run", 5, 7, S_OK, {5, 6, 7}, {4, 8}},
      {"a negative index", -2, 1, E_INVALIDARG, {}, {-2, 0, 1}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ComPtr<IIndexSet> set;
    ASSERT_THAT(utilities_->NewIndexSet(set.put()), HrIs(S_OK));
    EXPECT_THAT(set->Include(row.first, row.last), HrIs(row.expected));
    for (LONG i : row.in) EXPECT_THAT(set->Contains(i), HrIs(S_OK)) << i;
    // S_FALSE is a success code too, so callers must compare with S_OK and not use SUCCEEDED. In
    // the negative row this also shows that a refused Include adds nothing, not even the valid 0
    // and 1.
    for (LONG i : row.out) EXPECT_THAT(set->Contains(i), HrIs(S_FALSE)) << i;
  }
}

}  // namespace

namespace {

TEST_F(ProgressTest, PageRangesSelectPagesFromTheirNode) {
  struct Row {
    const char* name;
    const char* xml;  // children of the range node
    LONG pageCount;
    // These are indexes from 0, while the Text of a list counts from 1: "1-2, 4" selects 0, 1 and
    // 3.
    std::vector<LONG> pages;  // empty: invalid
    bool region;
  };
  // A bad list is refused whole, not trimmed: "2-9" of 5 pages selects nothing. A region's Page
  // counts from 0, so 5 is already past a document of 5 pages, and a region without corner values
  // has no area and is invalid.
  const Row rows[] = {
      {"every page", "<Type type=\"int\">0</Type>", 3, {0, 1, 2}, false},
      {"a boolean false type", "<Type type=\"bool\">false</Type>", 2, {0, 1}, false},
      {"no type", "", 2, {0, 1}, false},
      {"a list", "<Type type=\"int\">6</Type><Text>1-2, 4</Text>", 5, {0, 1, 3}, false},
      {"a list past the end", "<Type type=\"int\">6</Type><Text>2-9</Text>", 5, {}, false},
      {"a malformed list", "<Type type=\"int\">6</Type><Text>2-</Text>", 5, {}, false},
      {"a reversed run", "<Type type=\"int\">6</Type><Text>3-1</Text>", 5, {}, false},
      {"a region", "<Type type=\"int\">10</Type><Page type=\"int\">2</Page><X0 type=\"double\">10</X0>"
                   "<Y0 type=\"double\">20</Y0><X1 type=\"double\">110</X1><Y1 type=\"double\">70</Y1>",
       5, {2}, true},
      {"a region on a missing page", "<Type type=\"int\">10</Type><Page type=\"int\">5</Page>"
                                     "<X1 type=\"double\">1</X1><Y1 type=\"double\">1</Y1>",
       5, {}, false},
      {"an empty region", "<Type type=\"int\">10</Type><Page type=\"int\">0</Page>", 5, {}, false},
      {"an unknown type", "<Type type=\"int\">42</Type>", 5, {}, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::u16string xml = vl::editor::ToUtf16(std::string("<R><Range>") + row.xml + "</Range></R>");
    ComPtr<IValueNode> root = vl::editor::MakeValueNode();
    // The length is passed in bytes, two for each UTF-16 unit.
    ASSERT_THAT(root->MergeDefaults(xml.c_str(), static_cast<LONG>(xml.size() * 2), u"R"), HrIs(S_OK));
    ComPtr<IValueNode> node;
    ASSERT_THAT(root->GetOrAddChild(u"Range", node.put()), HrIs(S_OK));
    ComPtr<IPageRangeControl> range;
    ASSERT_THAT(utilities_->NewPageRange(range.put()), HrIs(S_OK));
    // Takes the page count, despite its name, and is called before Bind so that the range can be
    // checked against it.
    ASSERT_THAT(range->SetType(row.pageCount), HrIs(S_OK));
    ASSERT_THAT(range->Bind(node.get(), 114), HrIs(S_OK));
    // The answer is the number of selected pages, with 0 for an invalid range, so it is more than
    // a yes or no.
    EXPECT_EQ(range->IsValid(), static_cast<LONG>(row.pages.size()));
    ComPtr<IIndexSet> set;
    ASSERT_THAT(utilities_->NewIndexSet(set.put()), HrIs(S_OK));
    // An invalid range still succeeds here and leaves the set empty, so the result code alone does
    // not tell a caller that the range was bad.
    ASSERT_THAT(range->FillPageSet(set.get()), HrIs(S_OK));
    for (LONG p = 0; p < row.pageCount; ++p) {
      bool in = std::find(row.pages.begin(), row.pages.end(), p) != row.pages.end();
      EXPECT_THAT(set->Contains(p), HrIs(in ? S_OK : S_FALSE)) << p;
    }
    EXPECT_EQ(range->IsRegion() != FALSE, row.region);
    LONG page = -1;
    double rect[4] = {};
    EXPECT_THAT(range->GetRegion(&page, rect), HrIs(row.region ? S_OK : E_UNEXPECTED));
    if (row.region) {
      // The numbers can be fixed because just one row of the table is a region.
      EXPECT_EQ(page, 2);
      EXPECT_EQ(std::vector<double>(rect, rect + 4), (std::vector<double>{10, 20, 110, 70}));
    }
    // What is stored binds to the same range.
    ComPtr<IValueNode> stored = vl::editor::MakeValueNode();
    ASSERT_THAT(range->Store(stored.get()), HrIs(S_OK));
    ComPtr<IPageRangeControl> again;
    ASSERT_THAT(utilities_->NewPageRange(again.put()), HrIs(S_OK));
    again->SetType(row.pageCount);
    ASSERT_THAT(again->Bind(stored.get(), 114), HrIs(S_OK));
    // The round trip is run for invalid rows as well: they must come back invalid, with a count of
    // 0.
    EXPECT_EQ(again->IsValid(), range->IsValid());
    EXPECT_EQ(again->IsRegion(), range->IsRegion());
  }
}

}  // namespace
