// Document views of the stand-in editor: undo groups over the document, permissions, and the
// page-range preset of a region command.
#include "editor/host/documents/documents.h"
#include "editor/host/host.h"
#include "editor/sdk/ocr_languages.h"

#include "platform/editor/pdf_fixture.h"
#include "support/hr_matchers.h"
#include "support/test_paths.h"

#include <gtest/gtest.h>

#include <fstream>

namespace {

using vl::ComPtr;
using vl::test::HrIs;

// Every test gets a freshly opened PDF as doc_, with its page list in pages_, and changes it
// through pages_. Undo is reached by another path: host_ opens a view for doc_, and that view
// hands out the IUndoHistory whose groups record the page changes. Count() taken before and after
// shows what a group or an undo did.
class ViewsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Each test's own: a scratch file goes when the test that asked for it ends.
    const std::filesystem::path file = vl::test::WriteFixturePdf(vl::test::ScratchPath("ops-views-fixture.pdf"));
    // GetPages needs the document from this line, so a failure here has to end SetUp; GoogleTest
    // then skips the test body.
    ASSERT_THAT(vl::editor::OpenPdfDocument(file, doc_.put()), HrIs(S_OK));
    ASSERT_THAT(doc_->GetPages(pages_.put()), HrIs(S_OK));
  }
  LONG Count() {
    // A failed GetCount leaves -1, which cannot pass for a page count. The check is an EXPECT
    // because ASSERT macros do not compile in a function that returns a value.
    LONG n = -1;
    EXPECT_THAT(pages_->GetCount(&n), HrIs(S_OK));
    return n;
  }
  void AddPage() {
    const double box[4] = {0, 0, 200, 300};
    // Index -1 puts the page at the end. A failing ASSERT leaves only this helper, so the test
    // goes on and its own Count() check has to notice.
    ASSERT_THAT(pages_->InsertPage(-1, box, nullptr), HrIs(S_OK));
  }
  // The undo history of the document shown in a new view.
  ComPtr<IUndoHistory> ViewHistory() {
    // The view must be open before History() asks for it, since a document without one answers
    // S_FALSE and yields no history.
    host_.OpenView(doc_.get());
    return History();
  }
  static HRESULT BeginGroup(IUndoHistory* history) {
    const EditorAtom title = vl::editor::AtomOf(u"vevu.history.title");
    return history->BeginGroup(title, title, title);
  }
  ComPtr<IUndoHistory> History() {
    ComPtr<IDocumentView> view;
    // On failure this returns a null pointer instead of stopping the test, so callers assert on
    // the result before they use it.
    EXPECT_THAT(host_.application()->GetDocumentView(doc_.get(), view.put()), HrIs(S_OK));
    ComPtr<IUndoHistory> history;
    if (view) {
      EXPECT_THAT(view->GetUndoHistory(history.put()), HrIs(S_OK));
    }
    return history;
  }

  // Members are destroyed in reverse order, so the host outlives the document and page list
  // declared after it.
  vl::editor::Host host_;
  ComPtr<IPdfDocument> doc_;
  ComPtr<IPageList> pages_;
};

TEST_F(ViewsTest, ADocumentWithoutWindowHasNoView) {
  // The bogus start value proves that the call itself writes null. It is a raw pointer because a
  // ComPtr would try to release that address.
  auto* view = reinterpret_cast<IDocumentView*>(0xdeadbeef);
  EXPECT_THAT(host_.application()->GetDocumentView(doc_.get(), &view), HrIs(S_FALSE));
  EXPECT_EQ(view, nullptr);
  ComPtr<IDocumentView> opened = host_.OpenView(doc_.get());
  ASSERT_TRUE(opened);
  ComPtr<IDocumentView> found;
  EXPECT_THAT(host_.application()->GetDocumentView(doc_.get(), found.put()), HrIs(S_OK));
  EXPECT_EQ(found.get(), opened.get());
  ComPtr<IPdfDocument> shown;
  EXPECT_THAT(found->GetDocument(shown.put()), HrIs(S_OK));
  EXPECT_EQ(shown.get(), doc_.get());
}

TEST_F(ViewsTest, UndoingAGroupRestoresTheDocument) {
  ComPtr<IUndoHistory> history = ViewHistory();
  ASSERT_TRUE(history);
  LONG before = Count();
  ASSERT_THAT(BeginGroup(history.get()), HrIs(S_OK));
  AddPage();
  AddPage();
  // Both pages now form one step, so the single Undo below takes the count from before + 2
  // straight to before.
  ASSERT_THAT(history->EndGroup(0), HrIs(S_OK));
  EXPECT_EQ(Count(), before + 2);
  EXPECT_THAT(host_.Undo(doc_.get()), HrIs(S_OK));
  EXPECT_EQ(Count(), before);
  // The group is already closed and undoing it does not open it again, so there is nothing to end.
  EXPECT_THAT(history->EndGroup(0), HrIs(E_UNEXPECTED));
}

// A failed operation rolls its group back: its changes go, earlier steps stay undoable, and an
// empty group rolled back undoes nothing before it.
TEST_F(ViewsTest, ARolledBackGroupLeavesTheDocumentAsItWas) {
  ComPtr<IUndoHistory> history = ViewHistory();
  ASSERT_TRUE(history);
  const LONG before = Count();
  ASSERT_THAT(BeginGroup(history.get()), HrIs(S_OK));
  AddPage();
  ASSERT_THAT(history->EndGroup(0), HrIs(S_OK));
  ASSERT_THAT(BeginGroup(history.get()), HrIs(S_OK));
  AddPage();
  AddPage();
  // The count goes from before + 3 back to before + 1: the two pages of this group go, the page of
  // the kept group stays.
  ASSERT_THAT(history->EndGroup(kUndoGroupRollBack), HrIs(S_OK));
  EXPECT_EQ(Count(), before + 1);
  ASSERT_THAT(BeginGroup(history.get()), HrIs(S_OK));
  // Were an empty group rolled back by a plain undo, it would take the kept page with it and the
  // count would drop to before.
  ASSERT_THAT(history->EndGroup(kUndoGroupRollBack), HrIs(S_OK));
  EXPECT_EQ(Count(), before + 1);
  // The kept group is the one step left.
  EXPECT_THAT(host_.Undo(doc_.get()), HrIs(S_OK));
  EXPECT_EQ(Count(), before);
  // Neither rolled-back group left a step behind, so a second undo finds nothing.
  EXPECT_THAT(host_.Undo(doc_.get()), HrIs(S_FALSE));
  // -1 keeps, as 0 does.
  ASSERT_THAT(BeginGroup(history.get()), HrIs(S_OK));
  AddPage();
  ASSERT_THAT(history->EndGroup(-1), HrIs(S_OK));
  EXPECT_EQ(Count(), before + 1);
}

TEST_F(ViewsTest, AnInnerGroupIsNotRolledBackAlone) {
  ComPtr<IUndoHistory> history = ViewHistory();
  ASSERT_TRUE(history);
  const LONG before = Count();
  ASSERT_THAT(BeginGroup(history.get()), HrIs(S_OK));
  ASSERT_THAT(BeginGroup(history.get()), HrIs(S_OK));
  AddPage();
  // The refusal still closes the inner group: the next EndGroup with the same flag succeeds, which
  // it can do only as the outermost one. The page added inside then goes with the outer group.
  EXPECT_THAT(history->EndGroup(kUndoGroupRollBack), HrIs(E_NOTIMPL));
  ASSERT_THAT(history->EndGroup(kUndoGroupRollBack), HrIs(S_OK));
  EXPECT_EQ(Count(), before);
}

TEST_F(ViewsTest, NothingToUndoWithoutAGroup) { EXPECT_THAT(host_.Undo(doc_.get()), HrIs(S_FALSE)); }

TEST_F(ViewsTest, PermissionsOfAnOpenDocumentAndADeniedOne) {
  EXPECT_EQ(doc_->CheckPermission(7, 2, 0), 1);
  EXPECT_EQ(doc_->CheckPermission(1, 4, 0), 1);
  // A denial applies to this pair of numbers: 7, 2 turns from 1 to 0 while 1, 4 keeps its 1.
  vl::editor::DenyDocumentPermission(doc_.get(), 7, 2);
  EXPECT_EQ(doc_->CheckPermission(7, 2, 0), 0);
  EXPECT_EQ(doc_->CheckPermission(1, 4, 0), 1);
}

TEST_F(ViewsTest, RegionPresetComesFromTheSelection) {
  ComPtr<IValueNode> node = vl::editor::MakeValueNode();
  // With no region selected there is nothing to preset, and the call says so instead of filling
  // the node.
  EXPECT_THAT(host_.application()->InitPageRangeControl(doc_.get(), node.get(), 8, 10), HrIs(E_UNEXPECTED));
  const double rect[4] = {10, 20, 110, 220};
  host_.SelectRegion(0, rect);
  ASSERT_THAT(host_.application()->InitPageRangeControl(doc_.get(), node.get(), 8, 10), HrIs(S_OK));
  ComPtr<IUnknown> object;
  ASSERT_THAT(host_.application()->GetExtension(vl::Bstr(u"TEV").get(), object.put()), HrIs(S_OK));
  ComPtr<IPageRangeControl> range;
  ASSERT_THAT(object.query<IUtilityServices>()->NewPageRange(range.put()), HrIs(S_OK));
  range->SetType(Count());
  // The 8 has to match the one given to InitPageRangeControl, as the control reads back from the
  // node what that call stored there.
  range->Bind(node.get(), 8);
  EXPECT_EQ(range->IsValid(), 1);
  ASSERT_TRUE(range->IsRegion());
  LONG page = -1;
  double got[4] = {};
  EXPECT_THAT(range->GetRegion(&page, got), HrIs(S_OK));
  EXPECT_EQ(page, 0);
  EXPECT_EQ(got[2], 110);
  EXPECT_EQ(got[3], 220);
}

}  // namespace

namespace {

TEST(OcrLanguagesTest, InstalledDataFilesAreTheLanguages) {
  struct Row {
    const char* name;
    std::vector<const char*> files;
    HRESULT expected;
    std::vector<std::u16string> codes, names;
  };
  // The first row creates eng before deu yet expects deu first, so the order does not follow the
  // order of creation. The orientation data and the text file must not be listed.
  const Row rows[] = {
      {"two languages beside the orientation data", {"eng.traineddata", "deu.traineddata", "osd.traineddata", "notes.txt"},
       S_OK, {u"deu", u"eng"}, {u"German", u"English"}},
      {"an unknown code shows as itself", {"xyz.traineddata"}, S_OK, {u"xyz"}, {u"xyz"}},
      {"nothing installed", {"osd.traineddata"}, HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND), {}, {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    vl::editor::HostConfig config;
    config.ocrDataFolder = vl::test::ScratchPath(std::string("ocr-languages-") + row.name);
    // Leftovers of an earlier run would count as installed languages, so the folder starts empty.
    std::filesystem::remove_all(config.ocrDataFolder);
    std::filesystem::create_directories(config.ocrDataFolder);
    // The temporary stream closes at the end of the statement, so the file is complete before the
    // host looks. One byte is enough because the name decides.
    for (const char* file : row.files) std::ofstream(config.ocrDataFolder / file) << "x";
    vl::editor::Host host(config);
    ComPtr<IOcrLanguageProvider> provider;
    ASSERT_THAT(host.application()->GetOcrLanguageProvider(provider.put()), HrIs(S_OK));
    ComPtr<ILanguageCollection> list;
    ASSERT_THAT(provider->GetLanguages(list.put()), HrIs(row.expected));
    if (FAILED(row.expected)) {
      EXPECT_FALSE(list);
      continue;
    }
    int count = -1;
    ASSERT_THAT(list->GetCount(&count), HrIs(S_OK));
    // The loop below indexes row.codes and row.names by count, so a wrong count has to stop here.
    ASSERT_EQ(count, static_cast<int>(row.codes.size()));
    for (int i = 0; i < count; ++i) {
      vl::Bstr code, name, native;
      ASSERT_THAT(list->GetItem(i, code.put(), name.put(), native.put()), HrIs(S_OK));
      EXPECT_EQ(code.view(), row.codes[i]);
      EXPECT_EQ(name.view(), row.names[i]);
      EXPECT_EQ(native.view(), u"");
    }
    EXPECT_THAT(list->GetItem(count, nullptr, nullptr, nullptr), HrIs(E_INVALIDARG));
  }
}

}  // namespace
