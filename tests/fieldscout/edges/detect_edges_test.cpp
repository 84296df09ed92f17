// The page quad store, the detect-scanned-pages operation and its options dialog, on documents of
// the stand-in editor whose pages are pictures of scanned sheets.
#include "core/commands.h"
#include "core/plugin.h"
#include "edges/detect_scanned_pages_operation.h"
#include "edges/capture_dialog.h"
#include "edges/page_quad_store.h"
#include "editor/host/documents/documents.h"
#include "editor/host/host.h"
#include "win32/string.h"

#include "com/object.h"
#include "support/hr_matchers.h"
#include "support/run_command.h"
#include "support/test_paths.h"

#include <opencv2/imgproc.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

using fieldscout::PageQuad;
using fieldscout::PageQuadStore;
using fieldscout::QuadPointF;
using vl::ComPtr;
using vl::editor::Host;
using vl::editor::UiStep;
using vl::test::HrIs;


// A page picture at 144 dpi: a dark scanner lid with a light sheet whose corners are given in page
// units (y upward) as top left, top right, bottom right, bottom left.
struct SheetPage {
  // The default is a US Letter page in PDF units of 1/72 inch. At 144 dpi one unit is two pixels.
  double width = 612, height = 792;
  std::vector<QuadPointF> sheet;  // empty: a blank white page picture
};

// The assertions return from this helper only. A page that could not be made is reported, but the
// calling test goes on.
void AddSheetPage(IPageList* pages, const SheetPage& sheetPage) {
  const double box[4] = {0, 0, sheetPage.width, sheetPage.height};
  ComPtr<IPdfPage> page;
  // The index -1 appends, so pages end up in the order in which the tests list them.
  ASSERT_THAT(pages->InsertPage(-1, box, page.put()), HrIs(S_OK));
  // Two pixels per page unit, so a Letter page becomes 1224 x 1584 pixels.
  const int w = static_cast<int>(sheetPage.width * 2), h = static_cast<int>(sheetPage.height * 2);
  cv::Mat pixels(h, w, CV_8UC1, cv::Scalar(sheetPage.sheet.empty() ? 255 : 35));
  if (!sheetPage.sheet.empty()) {
    std::vector<cv::Point> poly;
    // Page space counts upward and image rows count downward, hence the flip. On a page 792 high,
    // the corner (80, 740) becomes pixel (160, 104).
    for (const QuadPointF& p : sheetPage.sheet) poly.emplace_back(cvRound(p.x * 2), cvRound((sheetPage.height - p.y) * 2));
    // This fill works for convex shapes only, so the corners must be given in order around the
    // sheet. The smoothed edge resembles a scan more than a stepped one.
    cv::fillConvexPoly(pixels, poly, cv::Scalar(230), cv::LINE_AA);
  }
  // In PDF an image fills the unit square. This matrix stretches it over the whole page with its
  // lower left corner at the origin.
  const double matrix[6] = {sheetPage.width, 0, 0, sheetPage.height, 0, 0};
  // The number of elements equals the number of bytes because each pixel is one byte and a newly
  // allocated matrix has no gaps between rows.
  ASSERT_THAT(page->AddImage(pixels.data, static_cast<ULONG>(pixels.total()), w, h, 1, matrix), HrIs(S_OK));
  ASSERT_THAT(page->AddContent(2), HrIs(S_OK));
}

vl::editor::HostConfig TestConfig() {
  vl::editor::HostConfig config;
  config.programFolder = vl::test::BinDir();  // PixelSift.dll is built there
  config.userDataFolder = vl::test::ScratchPath("fieldscout-edges-test");
  return config;
}

// Each test gets a started plug-in, then calls MakeDocument for the document, the operation and
// its parameter tree. MakeDocument may be called again in the same test, as the table tests do,
// and then replaces all three.
class EdgesTest : public ::testing::Test {
 protected:
  void SetUp() override { Start(TestConfig()); }
  // Separate from SetUp so that a test can start again with another configuration after calling
  // TearDown.
  void Start(const vl::editor::HostConfig& config) {
    host_ = std::make_unique<Host>(config);
    plugin_ = vl::MakeCom<fieldscout::FieldScoutPlugin>();
    ASSERT_THAT(plugin_->SetHost(host_->application()), HrIs(S_OK));
    std::string step;
    ASSERT_THAT(vl::editor::StartPlugin(*host_, plugin_.get(), step), HrIs(S_OK)) << step;
  }
  void TearDown() override {
    // The parameter tree, the operation and the document are let go before the plug-in shuts down,
    // and the host is destroyed last, since all of them came from it or use it.
    root_ = nullptr;
    op_ = nullptr;
    doc_ = nullptr;
    if (plugin_) plugin_->Shutdown();
    plugin_ = nullptr;
    host_.reset();
  }

  IHostApplication* app() { return host_->application(); }

  // The operation receives the document through the Input node of its parameters, the same way for
  // Do, for ShowSettings and for a run by the editor. The view is opened as well, because some
  // tests reach the document through it.
  void MakeDocument(const std::vector<SheetPage>& pages) {
    ASSERT_THAT(app()->NewDocument(0, doc_.put()), HrIs(S_OK));
    ComPtr<IPageList> list;
    ASSERT_THAT(doc_->GetPages(list.put()), HrIs(S_OK));
    for (const SheetPage& p : pages) AddSheetPage(list.get(), p);
    host_->OpenView(doc_.get());
    op_ = vl::MakeCom<fieldscout::DetectScannedPagesOperation>(plugin_.get(), app());
    ComPtr<IValueTree> tree;
    ASSERT_THAT(op_->GetParams(tree.put()), HrIs(S_OK));
    ASSERT_THAT(tree->GetRoot(root_.put()), HrIs(S_OK));
    ComPtr<IValueNode> input;
    ASSERT_THAT(root_->GetOrAddChild(u"Input", input.put()), HrIs(S_OK));
    ASSERT_THAT(input->SetObject(doc_.get()), HrIs(S_OK));
  }
  // Type 6 is the kind of range that goes with a text, and it is what the options dialog stores
  // for typed pages. The text counts pages from 1, while Page below counts from 0.
  void SetPages(const char16_t* text) {
    ASSERT_THAT(root_->WriteInt(u"Options.PageRange.Type", 6), HrIs(S_OK));
    ASSERT_THAT(root_->WriteString(u"Options.PageRange.Text", text), HrIs(S_OK));
  }
  // The list is fetched anew on each call, so an index refers to the document as it is now, also
  // after pages were deleted.
  ComPtr<IPdfPage> Page(LONG index) {
    ComPtr<IPageList> list;
    doc_->GetPages(list.put());
    ComPtr<IPdfPage> page;
    if (list) list->GetPage(index, page.put());
    return page;
  }
  // The result code is dropped on purpose: a null pointer already says that no store is attached.
  ComPtr<PageQuadStore> Store() {
    ComPtr<PageQuadStore> store;
    fieldscout::GetDocumentQuadStore(doc_.get(), store);
    return store;
  }

  std::unique_ptr<Host> host_;
  ComPtr<fieldscout::FieldScoutPlugin> plugin_;
  ComPtr<IPdfDocument> doc_;
  ComPtr<IOperation> op_;
  ComPtr<IValueNode> root_;
};

// The tolerance is in page units. The size check comes first because the loop reads four expected
// corners.
void ExpectQuadNear(const PageQuad& quad, const std::vector<QuadPointF>& expected, double tolerance) {
  ASSERT_EQ(expected.size(), 4u);
  for (size_t k = 0; k < 4; ++k) {
    SCOPED_TRACE(k);
    EXPECT_NEAR(quad[k].x, expected[k].x, tolerance);
    EXPECT_NEAR(quad[k].y, expected[k].y, tolerance);
  }
}

// Corners in the order top left, top right, bottom right, bottom left, with y upward. The order
// must match PageQuad's, as the comparison goes index by index.
const std::vector<QuadPointF> kTilted = {{80, 740}, {540, 760}, {520, 60}, {60, 40}};
const std::vector<QuadPointF> kUpright = {{50, 700}, {500, 700}, {500, 100}, {50, 100}};

// --- the store ---

TEST_F(EdgesTest, TheStoreIsFoundThroughItsDocumentOnly) {
  MakeDocument({{}, {}});
  ComPtr<PageQuadStore> store = vl::MakeCom<PageQuadStore>();  // emptied first
  EXPECT_THAT(fieldscout::GetDocumentQuadStore(nullptr, store), HrIs(E_INVALIDARG));
  EXPECT_FALSE(store);
  EXPECT_THAT(fieldscout::GetDocumentQuadStore(doc_.get(), store), HrIs(S_FALSE));
  EXPECT_FALSE(store);
  EXPECT_THAT(fieldscout::RemoveDocumentQuadStore(plugin_.get(), nullptr), HrIs(E_INVALIDARG));
  // An object that is no document or view is not an error: there is simply no store to remove,
  // which S_FALSE reports. Only null is refused.
  EXPECT_THAT(fieldscout::RemoveDocumentQuadStore(plugin_.get(), plugin_->Identity()), HrIs(S_FALSE));

  auto made = vl::MakeCom<PageQuadStore>();
  made->SetPageQuad(Page(0).get(), PageQuad{});
  // Attaching means storing the object as the document's custom data under a fixed code, and the
  // document then holds a reference of its own.
  ASSERT_THAT(doc_->SetCustomData(fieldscout::kPageQuadStoreCode, made->Identity()), HrIs(S_OK));
  ComPtr<IDocumentView> view;
  ASSERT_THAT(app()->GetDocumentView(doc_.get(), view.put()), HrIs(S_OK));
  // The lookup has to reach the same store from the document itself and from a view of it.
  for (IUnknown* through : {static_cast<IUnknown*>(doc_.get()), static_cast<IUnknown*>(view.get())}) {
    EXPECT_THAT(fieldscout::GetDocumentQuadStore(through, store), HrIs(S_OK));
    EXPECT_EQ(store.get(), made.get());
  }
  EXPECT_THAT(fieldscout::RemoveDocumentQuadStore(plugin_.get(), view.get()), HrIs(S_OK));
  EXPECT_THAT(fieldscout::GetDocumentQuadStore(doc_.get(), store), HrIs(S_FALSE));
  EXPECT_FALSE(store);
  // The failed lookup above has already emptied the other pointer, so the one reference left is
  // the test's own.
  EXPECT_EQ(made->RefCount(), 1u);  // the document let it go
}

TEST_F(EdgesTest, TheStoreKeepsOneQuadPerPageAndLeavesRemovedPagesAlone) {
  MakeDocument({{}, {}, {}});
  auto store = vl::MakeCom<PageQuadStore>();
  const PageQuad a{QuadPointF{1, 2}, QuadPointF{3, 4}, QuadPointF{5, 6}, QuadPointF{7, 8}};
  // The value 9 in every corner tells this quad from the first one by a single coordinate.
  const PageQuad b{QuadPointF{9, 9}, QuadPointF{9, 9}, QuadPointF{9, 9}, QuadPointF{9, 9}};
  store->SetPageQuad(nullptr, a);
  EXPECT_TRUE(store->entries().empty());
  store->SetPageQuad(Page(0).get(), a);
  store->SetPageQuad(Page(1).get(), a);
  store->SetPageQuad(Page(0).get(), b);  // the same page as the editor hands it out again
  ASSERT_EQ(store->entries().size(), 2u);
  EXPECT_FLOAT_EQ(store->FindPageQuad(Page(0).get())->quad[0].x, 9);
  EXPECT_FLOAT_EQ(store->FindPageQuad(Page(1).get())->quad[0].x, 1);
  // Update changes only what exists, while SetPageQuad also adds. A caller can therefore update
  // without creating entries for pages that were never examined.
  EXPECT_FALSE(store->UpdatePageQuad(Page(2).get(), b));  // no entry: nothing made

  // Page 2 goes: its entry stays, but is stale and no longer updated.
  ComPtr<IPdfPage> removed = Page(1);
  ComPtr<IIndexSet> set;
  ASSERT_THAT(plugin_->utilities()->NewIndexSet(set.put()), HrIs(S_OK));
  // Index sets count from 0, so this is the second page.
  set->Include(1, 1);
  ComPtr<IPageList> list;
  doc_->GetPages(list.put());
  ASSERT_THAT(list->DeletePages(set.get()), HrIs(S_OK));
  EXPECT_FALSE(fieldscout::IsLivePage(removed.get()));
  EXPECT_TRUE(fieldscout::IsLivePage(Page(0).get()));
  EXPECT_FALSE(store->UpdatePageQuad(removed.get(), b));
  // The first coordinate is still 1 and not 9, so the refused update left the old quad as it was.
  EXPECT_FLOAT_EQ(store->FindPageQuad(removed.get())->quad[0].x, 1);
  EXPECT_TRUE(store->UpdatePageQuad(Page(0).get(), a));
  EXPECT_TRUE(store->ErasePageQuad(Page(0).get()));
  // What remains is the entry of the deleted page. Nothing removes it by itself.
  EXPECT_EQ(store->entries().size(), 1u);
}

TEST_F(EdgesTest, ClosingTheDocumentDropsTheStore) {
  MakeDocument({{}});
  auto store = vl::MakeCom<PageQuadStore>();
  store->SetPageQuad(Page(0).get(), PageQuad{});
  ASSERT_THAT(doc_->SetCustomData(fieldscout::kPageQuadStoreCode, store->Identity()), HrIs(S_OK));
  // One reference is the test's and one the document's, so the drop to 1 after closing shows that
  // the document released its own.
  ASSERT_EQ(store->RefCount(), 2u);
  ASSERT_THAT(doc_->Close(0), HrIs(S_OK));
  EXPECT_EQ(store->RefCount(), 1u);
}

// --- the operation ---

TEST_F(EdgesTest, DetectionMarksEachSheetInPageSpaceAndBlankPagesWithTheirBox) {
  // A tilted sheet, a blank page and a page of another size with its own sheet. The last one would
  // come out wrong if the scale or height of the first page were used for it.
  MakeDocument({{612, 792, kTilted}, {612, 792, {}}, {400, 500, {{30, 470}, {370, 460}, {360, 40}, {40, 30}}}});
  SetPages(u"1-3");
  EXPECT_THAT(app()->ExecuteOperation(op_.get(), 0), HrIs(S_OK));
  ComPtr<PageQuadStore> store = Store();
  ASSERT_TRUE(store);
  ASSERT_EQ(store->entries().size(), 3u);
  // Two page units are four pixels of the page picture, which leaves room for the smoothed edge
  // and the fit of the lines.
  ExpectQuadNear(store->FindPageQuad(Page(0).get())->quad, kTilted, 2.0);
  // No tolerance here: the box is taken over as it is and not measured in the picture.
  ExpectQuadNear(store->FindPageQuad(Page(1).get())->quad, {{0, 792}, {612, 792}, {612, 0}, {0, 0}}, 0.0);
  ExpectQuadNear(store->FindPageQuad(Page(2).get())->quad, {{30, 470}, {370, 460}, {360, 40}, {40, 30}}, 2.0);
}

TEST_F(EdgesTest, ProgressCountsThePagesOfTheRange) {
  struct Row {
    const char* name;
    const char16_t* pages;
    std::vector<std::u16string> texts;
  };
  const Row rows[] = {
      {"three pages", u"1-3", {u"Page (1/3)", u"Page (2/3)", u"Page (3/3)"}},
      {"one page has no counter", u"2", {u"Page "}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    MakeDocument({{}, {}, {}});
    SetPages(row.pages);
    // The host keeps its logs across the rows, so only what comes after these positions belongs to
    // the current run.
    const size_t texts = host_->progressTexts().size(), titles = host_->progressTitles().size();
    // S_FALSE says the run went through without finding a sheet. A single sheet among the pages
    // would make it S_OK.
    EXPECT_THAT(app()->ExecuteOperation(op_.get(), 0), HrIs(S_FALSE));  // blank pages: nothing found
    std::vector<std::u16string> shown(host_->progressTexts().begin() + static_cast<std::ptrdiff_t>(texts),
                                      host_->progressTexts().end());
    EXPECT_EQ(shown, row.texts);
    ASSERT_EQ(host_->progressTitles().size(), titles + 1);
    EXPECT_EQ(host_->progressTitles().back(), u"Detecting Page Edges");
  }
}

// A missing range node selects nothing and attaches no store. This differs from a range that is
// present but fits no page, which makes the operation examine the whole document.
TEST_F(EdgesTest, WithoutAPageRangeNoPageIsExamined) {
  MakeDocument({{612, 792, kTilted}});
  ComPtr<IValueNode> options;
  ASSERT_THAT(root_->GetOrAddChild(u"Options", options.put()), HrIs(S_OK));
  ASSERT_THAT(options->RemoveChild(u"PageRange"), HrIs(S_OK));
  EXPECT_THAT(op_->Do(0), HrIs(S_FALSE));
  EXPECT_FALSE(Store());
}

TEST_F(EdgesTest, DetectingAgainReplacesTheQuadsOfTheRangeOnly) {
  MakeDocument({{612, 792, kTilted}, {612, 792, kUpright}});
  SetPages(u"1-2");
  ASSERT_THAT(op_->Do(0), HrIs(S_OK));
  ComPtr<PageQuadStore> first = Store();
  ASSERT_TRUE(first);
  // Coordinates that no detection on these pages would give, so a value of 1 afterwards proves
  // that a quad was not touched.
  const PageQuad edited{QuadPointF{1, 1}, QuadPointF{2, 1}, QuadPointF{2, 0}, QuadPointF{1, 0}};
  ASSERT_TRUE(first->UpdatePageQuad(Page(0).get(), edited));
  ASSERT_TRUE(first->UpdatePageQuad(Page(1).get(), edited));
  SetPages(u"2");
  ASSERT_THAT(op_->Do(0), HrIs(S_OK));
  ComPtr<PageQuadStore> second = Store();
  // The second run works on the store already attached. A new one would lose the quads of pages
  // outside the range.
  EXPECT_EQ(second.get(), first.get());
  EXPECT_FLOAT_EQ(second->FindPageQuad(Page(0).get())->quad[0].x, 1);  // outside the range: kept
  ExpectQuadNear(second->FindPageQuad(Page(1).get())->quad, kUpright, 2.0);
}

TEST_F(EdgesTest, CancellingKeepsWhatWasFoundButANewStoreIsNotAttached) {
  struct Row {
    const char* name;
    bool storeBefore;
    bool attachedAfter;
  };
  const Row rows[] = {
      {"an attached store keeps the first page", true, true},
      {"a new store stays unattached", false, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    MakeDocument({{612, 792, kTilted}, {612, 792, kUpright}, {}});
    SetPages(u"1-3");
    if (row.storeBefore) {
      // The local pointer ends with this block, and the document's reference keeps the store
      // alive.
      auto store = vl::MakeCom<PageQuadStore>();
      ASSERT_THAT(doc_->SetCustomData(fieldscout::kPageQuadStoreCode, store->Identity()), HrIs(S_OK));
    }
    // The text of the second page appears once the first page is finished, so exactly one quad has
    // been found when the cancellation takes effect.
    host_->CancelProgressAtText(u"Page (2/3)");
    EXPECT_THAT(app()->ExecuteOperation(op_.get(), 0), HrIs(HRESULT_CANCELLED));
    ComPtr<PageQuadStore> store = Store();
    EXPECT_EQ(static_cast<bool>(store), row.attachedAfter);
    if (store) {
      ASSERT_EQ(store->entries().size(), 1u);
      ExpectQuadNear(store->FindPageQuad(Page(0).get())->quad, kTilted, 2.0);
    }
  }
}

// An empty Input is refused, but an object of another kind is passed over: the run succeeds, opens
// no progress bar and attaches nothing.
TEST_F(EdgesTest, TheInputMustBeAnObjectAndOnlyADocumentIsExamined) {
  MakeDocument({{612, 792, kTilted}});
  ComPtr<IValueNode> input;
  ASSERT_THAT(root_->GetOrAddChild(u"Input", input.put()), HrIs(S_OK));
  ASSERT_THAT(input->SetKind(kValueEmpty), HrIs(S_OK));
  EXPECT_THAT(op_->Do(0), HrIs(E_INVALIDARG));
  ASSERT_THAT(input->SetObject(plugin_->Identity()), HrIs(S_OK));
  EXPECT_THAT(op_->Do(0), HrIs(S_OK));
  EXPECT_FALSE(Store());
  EXPECT_TRUE(host_->progressTitles().empty());
}

TEST_F(EdgesTest, TheOperationHasTheCommonShape) {
  MakeDocument({{}});
  // Starts at -1 so that the expected 0 must have been written by the call.
  EditorAtom id = -1;
  EXPECT_THAT(op_->GetId(&id), HrIs(S_OK));
  EXPECT_EQ(id, 0);
  EXPECT_THAT(op_->GetId(nullptr), HrIs(E_POINTER));
  ComPtr<IValueTree> again;
  ASSERT_THAT(op_->GetParams(again.put()), HrIs(S_OK));
  ComPtr<IValueNode> root;
  again->GetRoot(root.put());
  // Settings written through one root must be seen by the operation, which holds only if GetParams
  // does not hand out copies.
  EXPECT_EQ(root.get(), root_.get());  // the same tree every time
  EXPECT_THAT(op_->GetParams(nullptr), HrIs(E_POINTER));
}

// A started plug-in whose program folder holds no PixelSift.
class DetectWithoutPixelSiftTest : public ::testing::Test {
 protected:
  void SetUp() override {
    vl::editor::HostConfig config = TestConfig();
    // The folder exists but gets no library, so that loading fails for want of the file and not of
    // the folder.
    config.programFolder = vl::test::ScratchPath("fieldscout-edges-no-pixelsift");
    std::filesystem::create_directories(config.programFolder);
    host_ = std::make_unique<Host>(config);
    plugin_ = vl::MakeCom<fieldscout::FieldScoutPlugin>();
    ASSERT_THAT(plugin_->SetHost(host_->application()), HrIs(S_OK));
    std::string step;
    // Starting succeeds without the library, so the failure comes only from the calls that need
    // it.
    ASSERT_THAT(vl::editor::StartPlugin(*host_, plugin_.get(), step), HrIs(S_OK)) << step;
  }
  void TearDown() override {
    if (plugin_) plugin_->Shutdown();
    plugin_ = nullptr;
    host_.reset();
  }

  std::unique_ptr<Host> host_;
  ComPtr<fieldscout::FieldScoutPlugin> plugin_;
};

TEST_F(DetectWithoutPixelSiftTest, TheLoadersErrorIsTheResult) {
  auto op = vl::MakeCom<fieldscout::DetectScannedPagesOperation>(plugin_.get(), host_->application());
  // This is the Windows error 126, module not found, as an HRESULT. The operation was given no
  // input, and the loader's error is still what comes back.
  EXPECT_THAT(op->Do(0), HrIs(static_cast<HRESULT>(0x8007007E)));
}

// The commands report a PixelSift that cannot be loaded as taking a photo does: one entry in the
// message log and one message box naming the library.
TEST_F(DetectWithoutPixelSiftTest, TheCommandsSayThatPixelSiftIsMissing) {
  Host& host = *host_;
  fieldscout::FieldScoutPlugin* plugin = plugin_.get();
  ComPtr<IPdfDocument> doc;
  ASSERT_THAT(host.application()->NewDocument(0, doc.put()), HrIs(S_OK));
  ComPtr<IPageList> list;
  doc->GetPages(list.put());
  AddSheetPage(list.get(), {612, 792, kTilted});
  ComPtr<IDocumentView> view = host.OpenView(doc.get());
  // The three commands are run through one function type. The photo command takes no view, so a
  // small lambda accepts it and leaves it unused; as it captures nothing, it converts to a plain
  // function pointer.
  struct Row {
    const char* name;
    HRESULT (*run)(fieldscout::FieldScoutPlugin&, IDocumentView*);
  } rows[] = {
      {"take photo", [](fieldscout::FieldScoutPlugin& p, IDocumentView*) { return fieldscout::RunTakePhotoCommand(p); }},
      {"detect page edges", &fieldscout::RunDetectScannedPagesCommand},
      {"apply page edges", &fieldscout::ApplyPageQuads},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Both logs grow with each row. Comparing with the earlier sizes shows that every command
    // reports the failure once and not twice.
    const size_t boxes = host.messageBoxes().size(), logged = host.messages().size();
    const HRESULT hr = row.run(*plugin, view.get());
    EXPECT_THAT(hr, HrIs(static_cast<HRESULT>(0x8007007E)));
    ASSERT_EQ(host.messageBoxes().size(), boxes + 1);
    EXPECT_EQ(host.messageBoxes().back().text, u"The library PixelSift.dll could not be loaded.");
    EXPECT_EQ(host.messageBoxes().back().flags, 0x401u);
    ASSERT_EQ(host.messages().size(), logged + 1);
    EXPECT_EQ(host.messages().back(), u"The library PixelSift.dll could not be loaded.");
  }
  view->SetActiveTool(nullptr);
  // The view is released before the document it shows is closed.
  view = nullptr;
  doc->Close(0);
}

// A range stored from an earlier, longer document selects no page of this one: every page is
// examined then, as if no range were stored.
TEST_F(EdgesTest, ARangeThatSelectsNoPageOfTheDocumentExaminesEveryPage) {
  MakeDocument({{612, 792, kTilted}});
  // Page 3 of a document with one page, so no part of the range can be met.
  SetPages(u"3");
  EXPECT_THAT(op_->Do(0), HrIs(S_OK));
  ComPtr<PageQuadStore> store = Store();
  ASSERT_TRUE(store);
  ASSERT_TRUE(store->FindPageQuad(Page(0).get()));
  ExpectQuadNear(store->FindPageQuad(Page(0).get())->quad, kTilted, 2.0);
}

// The run's bar moves with every page and its rendering, not only at the end.
TEST_F(EdgesTest, TheProgressMovesThroughEveryPage) {
  MakeDocument({{612, 792, kTilted}, {612, 792, kUpright}, {}});
  SetPages(u"1-3");
  std::vector<double> shown;
  // The observer writes to a local vector by reference, so it has to be removed again before the
  // test ends.
  host_->SetProgressObserver([&](double fraction, std::u16string_view) { shown.push_back(fraction); });
  EXPECT_THAT(app()->ExecuteOperation(op_.get(), 0), HrIs(S_OK));
  host_->SetProgressObserver(nullptr);
  std::vector<double> between;
  // Collects the distinct steps between start and end. Values of 0, 0.33, 0.33, 0.67 and 1 would
  // leave 0.33 and 0.67; the small margin keeps a repeated value from counting twice.
  for (double f : shown)
    if (f > 0.01 && f < 0.99 && (between.empty() || f > between.back() + 1e-9)) between.push_back(f);
  EXPECT_GE(between.size(), 2u) << "after the first and the second page";
  // Equal neighbours are allowed, a step back is not.
  EXPECT_TRUE(std::is_sorted(shown.begin(), shown.end()));
  ASSERT_FALSE(shown.empty());
  EXPECT_DOUBLE_EQ(shown.back(), 1.0);
}

// The verb runs the operation through the editor on a saved file and prints the quads.
TEST_F(EdgesTest, TheVerbPrintsEachExaminedPagesQuadInPageSpace) {
  MakeDocument({{612, 792, kTilted}, {612, 792, {}}, {612, 792, kUpright}});
  const std::string file = vl::test::ScratchPath("detect-edges-verb.pdf");
  // The command runs in a process of its own and sees only the saved file, not the document open
  // in this test.
  ASSERT_THAT(doc_->SaveAs(vl::win32::Utf8ToUtf16(file).c_str()), HrIs(S_OK));
  int code = -1;
  // The error output is dropped so that only the printed result is parsed. The runs further down
  // merge it in, because there the message is what is checked.
  const std::string out =
      vl::test::RunCommand(vl::test::BinDir() + "/vellora detect-edges '" + file + "' --pages 1-2 2>/dev/null", &code);
  EXPECT_EQ(code, 0) << out;
  EXPECT_NE(out.find("sheet edges found"), std::string::npos) << out;
  std::istringstream lines(out);
  std::string line;
  int seen = 0;
  while (std::getline(lines, line)) {
    // Nine conversions are the page number and four pairs of coordinates. Any line that gives
    // fewer is a heading or other text and is skipped.
    int page = 0;
    float q[8];
    if (std::sscanf(line.c_str(), "  page %d  TL (%f, %f)  TR (%f, %f)  BR (%f, %f)  BL (%f, %f)", &page, &q[0], &q[1],
                    &q[2], &q[3], &q[4], &q[5], &q[6], &q[7]) != 9)
      continue;
    ++seen;
    SCOPED_TRACE(line);
    if (page == 1) {
      for (int k = 0; k < 4; ++k) {
        // The numbers are x and y in turn, in the corner order of the constant, so corner k sits
        // at 2k and 2k + 1.
        EXPECT_NEAR(q[2 * k], kTilted[static_cast<size_t>(k)].x, 2.0);
        EXPECT_NEAR(q[2 * k + 1], kTilted[static_cast<size_t>(k)].y, 2.0);
      }
    } else {
      EXPECT_EQ(page, 2);
      EXPECT_NE(line.find("(page box)"), std::string::npos);
    }
  }
  EXPECT_EQ(seen, 2) << out;  // page 3 is outside the range

  // A page the document lacks is named, whether or not the document shows the options dialog; a
  // range that the dialog refuses is named with the document's length.
  struct Missing {
    // The first two texts select nothing at all and are answered with the whole range. The other
    // two name a page past the end, and the message names that page.
    const char* pages;
    bool onePage;
    const char* said;
  } missing[] = {{"0", false, "the page range \"0\" selects no page of the document (it has 3 pages)"},
                 {"abc", false, "the page range \"abc\" selects no page of the document (it has 3 pages)"},
                 {"2", true, "page 2 does not exist: the document has 1 page"},
                 {"2-4", false, "page 4 does not exist: the document has 3 pages"}};
  for (const Missing& m : missing) {
    SCOPED_TRACE(m.pages);
    std::string target = file;
    // Only this row needs a shorter document, so it closes the current one and saves another file.
    // The following row uses the three-page file again.
    if (m.onePage) {
      doc_->Close(0);
      MakeDocument({{612, 792, kTilted}});
      target = vl::test::ScratchPath("detect-edges-verb-one.pdf");
      ASSERT_THAT(doc_->SaveAs(vl::win32::Utf8ToUtf16(target).c_str()), HrIs(S_OK));
    }
    const std::string said = vl::test::RunCommand(
        vl::test::BinDir() + "/vellora detect-edges '" + target + "' --pages " + m.pages + " 2>&1", &code);
    // Exit code 2 goes with a message naming the cause, and no result line may be printed beside
    // it.
    EXPECT_EQ(code, 2) << said;
    EXPECT_NE(said.find(m.said), std::string::npos) << said;
    EXPECT_EQ(said.find("sheet edge"), std::string::npos) << said;
  }
}

// A camera that never delivers a frame is named as the cause when the capture ends without a
// picture: it was not the user who closed the dialog.
TEST(CaptureVerbTest, ACameraWithoutFramesIsNamedAsTheCause) {
  const std::filesystem::path folder = vl::test::ScratchPath("capture-verb-no-frames");
  std::filesystem::create_directories(folder);
  // The folder has a file with a picture's name that cannot be decoded. The temporary stream
  // closes at the end of this statement, so the text is on disk before the command starts.
  std::ofstream(folder / "frame.png") << "not a picture";
  int code = -1;
  const std::string said = vl::test::RunCommand(vl::test::BinDir() + "/vellora capture --camera 'file:" +
                                                    folder.string() + "' -o '" +
                                                    vl::test::ScratchPath("capture-verb-no-frames.pdf").string() +
                                                    "' 2>&1",
                                                &code);
  EXPECT_EQ(code, 2) << said;
  EXPECT_NE(said.find("the camera delivered no picture"), std::string::npos) << said;
  std::filesystem::remove_all(folder);
}

// --- the options dialog ---

class DialogTest : public EdgesTest {
 protected:
  // The default "?" cannot be mistaken for a stored range, so it shows that the key was never
  // written.
  std::u16string Read(const char16_t* key) {
    vl::Bstr text;
    root_->ReadString(key, u"?", text.put());
    return std::u16string(text.view());
  }
  LONG Type() {
    LONG type = -1;
    root_->ReadInt(u"Options.PageRange.Type", -1, &type);
    return type;
  }
  // Counts the script steps that the host could not carry out, such as a press on a disabled
  // button.
  size_t Refused() {
    size_t n = 0;
    for (const std::string& line : host_->uiScriptLog()) n += line.find("refused") != std::string::npos;
    return n;
  }
  // The whole entry has to match, including any argument in brackets, as with the dialog's name in
  // the last test.
  size_t Calls(const std::string& call) const {
    return static_cast<size_t>(std::count(host_->calls().begin(), host_->calls().end(), call));
  }
};

TEST_F(DialogTest, OkStoresTheChosenRangeAndCancelOrCloseLeaveIt) {
  struct Row {
    const char* name;
    std::vector<UiStep> steps;
    HRESULT result;
    LONG type;
    const char16_t* text;
  };
  // The first row presses nothing and still gives S_OK, because a script that runs out ends the
  // dialog as OK. In the last row page 9 of three is invalid, so OK is disabled, the press is
  // refused and the dialog ends as cancelled.
  const Row rows[] = {
      {"OK with pages 2-3", {UiStep::SetText(u"PageRangeCtl.Custom", u"2-3")}, S_OK, 6, u"2-3"},
      {"cancel", {UiStep::SetText(u"PageRangeCtl.Custom", u"2-3"), UiStep::Press(u"btn.cancel")}, HRESULT_CANCELLED, 0, u"?"},
      {"closed by the window", {UiStep::SetText(u"PageRangeCtl.Custom", u"2-3"), UiStep::Close()}, HRESULT_CANCELLED, 0,
       u"?"},
      {"an invalid range disables OK", {UiStep::SetText(u"PageRangeCtl.Custom", u"9"), UiStep::Press(u"btn.ok")},
       HRESULT_CANCELLED, 0, u"?"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // A new document and operation for each row, so that a range stored by the first row cannot
    // show up in the others.
    MakeDocument({{}, {}, {}});
    host_->ScriptDialog(u"detectedges.dlg", row.steps);
    EXPECT_THAT(op_->ShowSettings(nullptr, 0), HrIs(row.result));
    EXPECT_EQ(Type(), row.type);
    EXPECT_EQ(Read(u"Options.PageRange.Text"), row.text);
  }
  EXPECT_GE(Refused(), 1u);  // the disabled OK could not be pressed
}

TEST_F(DialogTest, QuietEditorsSkipThePageRangeInitialisation) {
  struct Row {
    const char* name;
    LONG quiet;
    size_t inits;
  };
  // Only the low four bits make the editor quiet: 0x1 has one of them set, while 0x10 has none and
  // behaves like 0.
  const Row rows[] = {{"interactive", 0, 1}, {"quiet", 0x1, 0}, {"quiet bits above the low four", 0x10, 1}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    vl::editor::HostConfig config = TestConfig();
    config.quietFlags = row.quiet;
    // SetUp has already started a host with the default settings. It must be gone before another
    // is started with the row's flags.
    TearDown();
    Start(config);
    MakeDocument({{}, {}});
    // Cleared after the document is built, so the count covers ShowSettings alone.
    host_->ClearCalls();
    host_->ScriptDialog(u"detectedges.dlg", {});
    EXPECT_THAT(op_->ShowSettings(nullptr, 0), HrIs(S_OK));
    EXPECT_EQ(Calls("IHostApplication::InitPageRangeControl"), row.inits);
  }
}

// The settings refuse an input that is no document, whereas Do passes over the same input with
// S_OK. The refusal comes before the dialog is created, which the call log confirms.
TEST_F(DialogTest, WithoutADocumentNoDialogIsShown) {
  MakeDocument({{}});
  ComPtr<IValueNode> input;
  ASSERT_THAT(root_->GetOrAddChild(u"Input", input.put()), HrIs(S_OK));
  ASSERT_THAT(input->SetObject(plugin_->Identity()), HrIs(S_OK));
  host_->ClearCalls();
  EXPECT_THAT(op_->ShowSettings(nullptr, 0), HrIs(E_INVALIDARG));
  EXPECT_EQ(Calls("IInteractionServices::CreateDialog(detectedges.dlg)"), 0u);
}

}  // namespace
