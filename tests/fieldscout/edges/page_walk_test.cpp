// The page-object walk with the image-resolution action over real and generated pages: what it
// measures, what it strips, that shared forms and Type3 fonts of other pages stay as they are,
// and that a cancelled walk stops.
#include "core/page_analysis_context.h"
#include "core/page_jobs.h"
#include "core/plugin.h"
#include "edges/page_content_actions.h"
#include "editor/host/documents/documents.h"
#include "editor/host/host.h"

#include "com/object.h"
#include "support/content_fixtures.h"
#include "support/hr_matchers.h"
#include "support/test_paths.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using fieldscout::AffineMatrix;
using fieldscout::ImageResolutionAction;
using fieldscout::PageContentActionGroup;
using fieldscout::PageObjectWalker;
using fieldscout::PageTask;
using vl::ComPtr;
using vl::test::HrIs;

std::vector<LONG> Kinds(ICoreDocument* content) { return vl::test::ContentKinds(content); }

std::vector<unsigned char> Render(IPdfPage* page) { return vl::test::RenderHalfScale(page); }

// The object numbers of the forms a content draws, in order.
std::vector<LONG> FormIndexes(ICoreDocument* content) {
  ComPtr<ICoreCollection> items;
  content->GetObjects(items.put());
  LONG n = 0;
  items->GetCount(&n);
  std::vector<LONG> indexes;
  for (LONG i = 0; i < n; ++i) {
    ComPtr<IPageContentObject> object;
    items->GetItem(i, object.put());
    LONG kind = -1, index = 0;
    object->GetKind(&kind);
    object->GetResourceIndex(&index);
    if (kind == kContentForm) indexes.push_back(index);
  }
  return indexes;
}

// Pixels of Render's picture (200 wide for the 400-point pages of the fixtures) in rows [from, to)
// with a grey level in [low, high].
size_t PixelsIn(const std::vector<unsigned char>& pixels, size_t from, size_t to, int low, int high) {
  size_t n = 0;
  for (size_t i = from * 200; i < to * 200 && i < pixels.size(); ++i) n += pixels[i] >= low && pixels[i] <= high;
  return n;
}

// Removes every path it is handed, inside Type3 glyph procedures too, and counts the objects of
// glyph procedures it saw.
class PathStripper : public fieldscout::PageContentAction {
 public:
  PageTask Visit(fieldscout::ObjectKindProbe* probe) override { return PageTask(Run(probe)); }
  HRESULT Run(fieldscout::ObjectKindProbe* probe) override {
    ComPtr<IPageContentObject> object;
    if (FAILED(probe->GetContentObject(object))) return S_FALSE;
    PageObjectWalker* walker = parent_ ? parent_->currentWalker : nullptr;
    if (walker && walker->rootKind() == fieldscout::kSourceGlyphs) ++glyphObjects;
    LONG kind = -1;
    object->GetKind(&kind);
    if (kind != kContentPath || !walker) return S_FALSE;
    fieldscout::PageJob::CompletePendingStep(walker);
    return S_OK;
  }
  bool IsReadOnly() override { return false; }
  int GetTargetKind() override { return 3; }
  int glyphObjects = 0;
};

// Records how many children the walk's context shows while each object is visited (-1: none),
// and keeps the context to look at after the walk.
class ChildrenRecorder : public fieldscout::PageContentAction {
 public:
  PageTask Visit(fieldscout::ObjectKindProbe* probe) override { return PageTask(Run(probe)); }
  HRESULT Run(fieldscout::ObjectKindProbe*) override {
    context_ = ComPtr<fieldscout::PageAnalysisContext>(parent_ ? parent_->context() : nullptr);
    LONG count = -1;
    if (context_ && context_->currentChildren)
      if (auto items = context_->currentChildren.query<ICoreCollection>()) items->GetCount(&count);
    seen.push_back(count);
    return S_FALSE;
  }
  int GetTargetKind() override { return 3; }
  std::vector<LONG> seen;
};

// Removes every path it is handed, but only after waiting for the thread's queue, so that the
// jobs of the objects after it have run first.
class WaitingPathStripper : public fieldscout::PageContentAction {
 public:
  PageTask Visit(fieldscout::ObjectKindProbe* probe) override {
    return Strip(vl::ComPtr<fieldscout::ObjectKindProbe>(probe));
  }
  HRESULT Run(fieldscout::ObjectKindProbe*) override { return E_NOTIMPL; }
  int GetTargetKind() override { return 3; }
  int waited = 0;

 private:
  PageTask Strip(vl::ComPtr<fieldscout::ObjectKindProbe> probe) {
    ComPtr<IPageContentObject> object;
    if (FAILED(probe->GetContentObject(object))) co_return S_FALSE;
    LONG kind = -1;
    object->GetKind(&kind);
    if (kind != kContentPath) co_return S_FALSE;
    co_await fieldscout::PageJobYield{};
    ++waited;
    PageObjectWalker* walker = parent_ ? parent_->currentWalker : nullptr;
    if (!walker) co_return S_FALSE;
    co_return fieldscout::PageJob::CompletePendingStep(walker) ? S_OK : S_FALSE;
  }
};

class PageWalkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    vl::editor::HostConfig config;
    config.programFolder = vl::test::BinDir();
    config.userDataFolder = vl::test::ScratchPath("fieldscout-walk-test");
    host_ = std::make_unique<vl::editor::Host>(config);
    plugin_ = vl::MakeCom<fieldscout::FieldScoutPlugin>();
    ASSERT_THAT(plugin_->SetHost(host_->application()), HrIs(S_OK));
    std::string step;
    ASSERT_THAT(vl::editor::StartPlugin(*host_, plugin_.get(), step), HrIs(S_OK)) << step;
  }
  void TearDown() override {
    if (doc_) doc_->Close(0);
    doc_ = nullptr;
    plugin_->Shutdown();
    plugin_ = nullptr;
    host_.reset();
  }
  void Open(const std::string& file) { ASSERT_THAT(vl::editor::OpenPdfDocument(file, doc_.put()), HrIs(S_OK)); }
  ComPtr<IPdfPage> Page(LONG index) {
    ComPtr<IPageList> list;
    doc_->GetPages(list.put());
    ComPtr<IPdfPage> page;
    list->GetPage(index, page.put());
    return page;
  }

  // The walk of the apply-edges run on one page: its status, the action, the walked content.
  struct Walk {
    HRESULT status = E_FAIL;
    ComPtr<ImageResolutionAction> action;
    ComPtr<ICoreDocument> content;
  };
  Walk WalkPage(LONG index, bool cancelled = false, fieldscout::PageContentAction* processor = nullptr) {
    Walk walk;
    fieldscout::PageAnalysisContext* made = nullptr;
    fieldscout::CreatePageAnalysisContext(plugin_.get(), &made, false, nullptr);
    ComPtr<fieldscout::PageAnalysisContext> context;
    context.attach(made);
    context->document = doc_;
    context->cancelled = cancelled ? 1 : 0;
    auto composite = vl::MakeCom<PageContentActionGroup>();
    walk.action = vl::MakeCom<ImageResolutionAction>();
    composite->Initialize(nullptr, context.get(), 1);
    walk.action->Initialize(nullptr, context.get(), 8);
    composite->AddChild(processor ? processor : walk.action.get());
    ComPtr<IPdfPage> page = Page(index);
    page.query<IPdfPageContent>()->GetContentRoot(2, walk.content.put());
    auto walker = vl::MakeCom<PageObjectWalker>(composite.get(), doc_.get(), context.get(), nullptr);
    walker->Reset(0, fieldscout::kSourcePage);
    walker->SetSource(page.get(), fieldscout::kSourcePage);
    ComPtr<IDocumentLock> lock = doc_.query<IDocumentLock>();
    EXPECT_THAT(lock->LockWrite(-1), HrIs(S_OK));
    fieldscout::PageTask job = fieldscout::StartPageJob(walker.get(), walk.content.get());
    EXPECT_TRUE(job.done());
    walk.status = job.result();
    EXPECT_THAT(lock->UnlockWrite(), HrIs(S_OK));
    EXPECT_EQ(lock->GetState(), kDocumentUnlocked);
    return walk;
  }
  HRESULT Install(LONG index, ICoreDocument* content) {
    EditorAtom atom = 0;
    host_->application()->RegisterAtom(u"op.replaceContent", -1, &atom);
    ComPtr<IOperation> op;
    host_->application()->CreateOperation(atom, op.put());
    ComPtr<IValueTree> tree;
    ComPtr<IValueNode> root, node, options;
    op->GetParams(tree.put());
    tree->GetRoot(root.put());
    root->GetOrAddChild(u"Input", node.put());
    node->SetObject(doc_.get());
    root->GetOrAddChild(u"Options", options.put());
    options->WriteInt(u"TargetPage", index);
    node = nullptr;
    options->GetOrAddChild(u"NewContent", node.put());
    node->SetObject(content);
    return op->Do(0);
  }

  // How many objects of the document are forms.
  int FormCount() {
    ComPtr<IPdfDocumentContent> store = doc_.query<IPdfDocumentContent>();
    int forms = 0;
    for (LONG i = 1; i < 256; ++i) {
      ComPtr<IUnknown> object;
      forms += store->GetObjectByIndex(i, object.put()) == S_OK;
    }
    return forms;
  }

  std::unique_ptr<vl::editor::Host> host_;
  ComPtr<fieldscout::FieldScoutPlugin> plugin_;
  ComPtr<IPdfDocument> doc_;
};

TEST_F(PageWalkTest, RealPagesKeepTheirTextAndFormsAndLoseImagesPathsAndShadings) {
  struct Row {
    const char* file;
    int32_t images;  // counted by the action
  } rows[] = {{"pdf/pdflatex-4-pages.pdf", 0}, {"pdf/pdflatex-image.pdf", 1}, {"pdf/inline-image.pdf", 1},
              {"pdf/imagemagick-images.pdf", 1}, {"forms/G-1145.pdf", 2}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.file);
    Open(vl::test::SamplesDir() + "/" + row.file);
    ComPtr<ICoreDocument> before;
    Page(0).query<IPdfPageContent>()->GetContentRoot(2, before.put());
    const std::vector<LONG> kinds = Kinds(before.get());
    Walk walk = WalkPage(0);
    EXPECT_THAT(walk.status, HrIs(kinds.empty() ? S_FALSE : S_OK));
    EXPECT_EQ(walk.action->imageCount, row.images);
    std::vector<LONG> kept;
    for (LONG k : kinds)
      if (k != kContentPath && k != kContentShading && k != kContentImage && k != kContentImageMask) kept.push_back(k);
    EXPECT_EQ(Kinds(walk.content.get()), kept);
    doc_->Close(0);
    doc_ = nullptr;
  }
}

TEST_F(PageWalkTest, AnImageDrawnOverThePageCountsItsResolution) {
  // 2550 x 3300 pixels over 612 x 792 points: 300 dpi.
  ASSERT_THAT(host_->application()->NewDocument(0, doc_.put()), HrIs(S_OK));
  ComPtr<IPageList> pages;
  doc_->GetPages(pages.put());
  const double box[4] = {0, 0, 612, 792};
  ComPtr<IPdfPage> page;
  ASSERT_THAT(pages->InsertPage(-1, box, page.put()), HrIs(S_OK));
  std::vector<BYTE> grey(2550 * 3300, 200);
  const double matrix[6] = {612, 0, 0, 792, 0, 0};
  ASSERT_THAT(page->AddImage(grey.data(), static_cast<ULONG>(grey.size()), 2550, 3300, 1, matrix), HrIs(S_OK));
  ASSERT_THAT(page->AddContent(2), HrIs(S_OK));
  Walk walk = WalkPage(0);
  EXPECT_EQ(walk.action->imageCount, 1);
  EXPECT_EQ(fieldscout::PageResolution(*walk.action), 300);
  EXPECT_TRUE(Kinds(walk.content.get()).empty());
}

// Each image weighs as much as the page area it covers: a dot drawn from a large image does not
// raise the resolution of the scan under it.
TEST_F(PageWalkTest, ThePageResolutionIsTheImagesMeanWeightedByTheAreaTheyCover) {
  struct Row {
    const char* name;
    LONG dotPixels;  // 0: no dot
    int32_t dpi;
  } rows[] = {{"the scan alone", 0, 100}, {"a 1000-pixel image in a 2-point square", 1000, 100}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ASSERT_THAT(host_->application()->NewDocument(0, doc_.put()), HrIs(S_OK));
    ComPtr<IPageList> pages;
    doc_->GetPages(pages.put());
    const double box[4] = {0, 0, 612, 792};
    ComPtr<IPdfPage> page;
    ASSERT_THAT(pages->InsertPage(-1, box, page.put()), HrIs(S_OK));
    std::vector<BYTE> scan(850 * 1100, 200);  // 100 dpi over the page
    const double whole[6] = {612, 0, 0, 792, 0, 0};
    ASSERT_THAT(page->AddImage(scan.data(), static_cast<ULONG>(scan.size()), 850, 1100, 1, whole), HrIs(S_OK));
    if (row.dotPixels) {
      std::vector<BYTE> dot(static_cast<size_t>(row.dotPixels * row.dotPixels), 0);
      const double square[6] = {2, 0, 0, 2, 300, 400};
      ASSERT_THAT(page->AddImage(dot.data(), static_cast<ULONG>(dot.size()), row.dotPixels, row.dotPixels, 1, square),
                  HrIs(S_OK));
    }
    ASSERT_THAT(page->AddContent(2), HrIs(S_OK));
    Walk walk = WalkPage(0);
    EXPECT_EQ(walk.action->imageCount, row.dotPixels ? 2 : 1);
    EXPECT_EQ(fieldscout::PageResolution(*walk.action), row.dpi);
    doc_->Close(0);
    doc_ = nullptr;
  }
}

TEST_F(PageWalkTest, SharedFormsAndType3FontsOfOtherPagesStayAsTheyAre) {
  Open(vl::test::WriteSharedResourcesPdf("walk-shared.pdf", 2));
  const std::vector<unsigned char> second = Render(Page(1).get());
  Walk walk = WalkPage(0);
  EXPECT_THAT(walk.status, HrIs(S_OK));
  // The form and the text stay; the form's square is gone from page 1, and the glyphs' squares,
  // part of the text, stay (three of 10 x 10 pixels at half a pixel a point).
  EXPECT_EQ(Kinds(walk.content.get()), (std::vector<LONG>{kContentForm, kContentText}));
  ASSERT_THAT(Install(0, walk.content.get()), HrIs(S_OK));
  size_t dark = 0, grey = 0;
  for (unsigned char p : Render(Page(0).get())) dark += p < 64, grey += p > 100 && p < 160;
  EXPECT_NEAR(static_cast<double>(dark), 300.0, 60.0);
  EXPECT_EQ(grey, 0u);
  EXPECT_EQ(Render(Page(1).get()), second);
  // A walk of the second page on its own still finds its squares.
  Walk again = WalkPage(1);
  EXPECT_EQ(Kinds(again.content.get()), (std::vector<LONG>{kContentForm, kContentText}));
}

// The glyph procedures are walked once for all the text that shows the font; what changed in
// them is written into one copy of the font that all of this page's text then shows.
TEST_F(PageWalkTest, ChangedType3GlyphsGoIntoACopyOfTheFontThatOnlyThisPageShows) {
  Open(vl::test::WriteSharedResourcesPdf("walk-type3.pdf", 2, 3));
  const std::vector<unsigned char> second = Render(Page(1).get());
  ASSERT_GT(PixelsIn(second, 185, 260, 0, 64), 500u);  // three lines of black squares
  auto stripper = vl::MakeCom<PathStripper>();
  Walk walk = WalkPage(0, false, stripper.get());
  EXPECT_THAT(walk.status, HrIs(S_OK));
  EXPECT_EQ(stripper->glyphObjects, 1);
  ComPtr<ICoreCollection> items;
  walk.content->GetObjects(items.put());
  std::vector<LONG> fonts;
  for (LONG i = 0; i < 4; ++i) {
    ComPtr<IPageContentObject> object;
    ASSERT_THAT(items->GetItem(i, object.put()), HrIs(S_OK));
    LONG kind = -1, font = 0;
    object->GetKind(&kind);
    if (kind != kContentText) continue;
    ASSERT_THAT(object.query<ITextProperties>()->GetFontId(&font), HrIs(S_OK));
    fonts.push_back(font);
  }
  ASSERT_EQ(fonts.size(), 3u);
  EXPECT_NE(fonts[0], 4);
  EXPECT_EQ(fonts, std::vector<LONG>(3, fonts[0]));
  ASSERT_THAT(Install(0, walk.content.get()), HrIs(S_OK));
  EXPECT_EQ(PixelsIn(Render(Page(0).get()), 185, 260, 0, 64), 0u);
  EXPECT_EQ(Render(Page(1).get()), second);
  ComPtr<IFontObject> original;
  ComPtr<ICoreObject> dict, procs;
  ASSERT_THAT(doc_->GetFontById(4, original.put()), HrIs(S_OK));
  original->GetDictionary(dict.put());
  dict->GetValue(u"CharProcs", procs.put());
  LONG count = 0;
  procs->GetCount(&count);
  EXPECT_EQ(count, 1);
}

// Page 1 draws a form twice and once more through another form; page 2 draws the same.
TEST_F(PageWalkTest, AFormThePageReachesSeveralTimesIsCopiedOnceAndOtherPagesKeepTheOriginal) {
  Open(vl::test::WriteSharedFormsAndPatternPdf("walk-shared-forms.pdf"));
  const std::vector<unsigned char> second = Render(Page(1).get());
  ASSERT_GT(PixelsIn(second, 45, 105, 100, 160), 1000u);  // the grey squares
  const int forms = FormCount();
  Walk walk = WalkPage(0);
  EXPECT_THAT(walk.status, HrIs(S_OK));
  EXPECT_EQ(Kinds(walk.content.get()), (std::vector<LONG>{kContentForm, kContentForm, kContentForm, kContentText}));
  // One copy of the shared form, whose three uses all draw it, and one of the form around it.
  EXPECT_EQ(FormCount(), forms + 2);
  const std::vector<LONG> drawn = FormIndexes(walk.content.get());
  ASSERT_EQ(drawn.size(), 3u);
  EXPECT_EQ(drawn[0], drawn[1]);
  EXPECT_NE(drawn[0], 3);
  EXPECT_NE(drawn[2], 4);
  ASSERT_THAT(Install(0, walk.content.get()), HrIs(S_OK));
  EXPECT_LT(PixelsIn(Render(Page(0).get()), 45, 105, 100, 160), 20u);  // edges of the forms' text
  EXPECT_EQ(Render(Page(1).get()), second);
  ComPtr<ICoreDocument> other;
  Page(1).query<IPdfPageContent>()->GetContentRoot(2, other.put());
  EXPECT_EQ(FormIndexes(other.get()), (std::vector<LONG>{3, 3, 4}));
}

// The shared form's transparency group is part of its dictionary: the copy has one of its own.
TEST_F(PageWalkTest, AFormsCopyHasAGroupOfItsOwn) {
  Open(vl::test::WriteSharedFormsAndPatternPdf("walk-form-group.pdf"));
  Walk walk = WalkPage(0);
  ASSERT_THAT(walk.status, HrIs(S_OK));
  const std::vector<LONG> drawn = FormIndexes(walk.content.get());
  ASSERT_EQ(drawn.size(), 3u);
  ComPtr<IPdfDocumentContent> store = doc_.query<IPdfDocumentContent>();
  auto groupOf = [&](LONG index) {
    ComPtr<IUnknown> found;
    EXPECT_THAT(store->GetObjectByIndex(index, found.put()), HrIs(S_OK));
    ComPtr<ICoreObject> dict, group;
    EXPECT_THAT(found.query<IContentGroup>()->GetDictionary(dict.put()), HrIs(S_OK));
    EXPECT_THAT(dict->GetValue(u"Group", group.put()), HrIs(S_OK));
    return group;
  };
  ComPtr<ICoreObject> original = groupOf(3), copy = groupOf(drawn[0]);
  ASSERT_TRUE(original && copy);
  ComPtr<ICoreObject> kind;
  ASSERT_THAT(copy->GetValue(u"S", kind.put()), HrIs(S_OK));
  EXPECT_EQ(vl::editor::PdfNameText([&] {
              EditorAtom atom = 0;
              kind->GetName(&atom);
              return atom;
            }()),
            u"Transparency");
  // A change of the copy's group leaves the original's alone.
  ASSERT_THAT(copy->SetValue(u"CS", kind.get(), -1), HrIs(S_OK));
  ComPtr<ICoreObject> unchanged;
  EXPECT_THAT(original->GetValue(u"CS", unchanged.put()), HrIs(S_FALSE));
}

TEST_F(PageWalkTest, ATilingPatternsCellIsWalkedAndChangedForThisPageOnly) {
  Open(vl::test::WriteSharedFormsAndPatternPdf("walk-shared-pattern.pdf"));
  const std::vector<unsigned char> second = Render(Page(1).get());
  ASSERT_GT(PixelsIn(second, 170, 205, 0, 64), 30u);  // the pattern's squares inside the letters
  Walk walk = WalkPage(0);
  EXPECT_THAT(walk.status, HrIs(S_OK));
  ASSERT_THAT(Install(0, walk.content.get()), HrIs(S_OK));
  // The cell's square was a path: the letters now paint nothing.
  EXPECT_EQ(PixelsIn(Render(Page(0).get()), 170, 205, 0, 64), 0u);
  EXPECT_EQ(Render(Page(1).get()), second);
}

// A processor that reaches a content itself has it walked through the walker's callback.
// While an object is visited its children are the context's current children: a form's objects.
TEST_F(PageWalkTest, EachObjectsChildrenAreTheContextsWhileItIsVisited) {
  Open(vl::test::WriteSharedFormsAndPatternPdf("walk-children.pdf"));
  auto recorder = vl::MakeCom<ChildrenRecorder>();
  Walk walk = WalkPage(0, false, recorder.get());
  EXPECT_THAT(walk.status, HrIs(S_FALSE));
  // The page: form 3 (a path and a text) twice, form 4 (form 3), a text filled with a pattern
  // whose cell is one path. Nothing changes, so each use of form 3 is walked; its objects and the
  // cell's path hold nothing.
  const std::vector<LONG> visits = {2, -1, -1, 2, -1, -1, 1, 2, -1, -1, -1, -1};
  EXPECT_EQ(recorder->seen, visits);
  ASSERT_TRUE(recorder->context());
  EXPECT_FALSE(recorder->context()->currentChildren);
}

// Jobs of a content's objects run interleaved when a processor waits: each that resumes removes
// its own object, on the page and inside the form, and the walk ends after the last of them.
TEST_F(PageWalkTest, AProcessorThatWaitsRemovesItsOwnObjectAndNoOther) {
  Open(vl::test::WritePathsBetweenTextsPdf("walk-waiting.pdf"));
  auto stripper = vl::MakeCom<WaitingPathStripper>();
  Walk walk = WalkPage(0, false, stripper.get());
  EXPECT_THAT(walk.status, HrIs(S_OK));
  EXPECT_EQ(stripper->waited, 4);
  EXPECT_EQ(Kinds(walk.content.get()), (std::vector<LONG>{kContentText, kContentText, kContentForm}));
  const std::vector<LONG> forms = FormIndexes(walk.content.get());
  ASSERT_EQ(forms.size(), 1u);
  EXPECT_NE(forms[0], 3);  // the page draws its own copy of the changed form
  ComPtr<IUnknown> found;
  ASSERT_THAT(doc_.query<IPdfDocumentContent>()->GetObjectByIndex(forms[0], found.put()), HrIs(S_OK));
  ComPtr<ICoreDocument> form;
  ASSERT_THAT(found.query<IContentGroup>()->GetContent(kContentRead, form.put()), HrIs(S_OK));
  EXPECT_EQ(Kinds(form.get()), (std::vector<LONG>{kContentText}));
}

TEST_F(PageWalkTest, AWalkerRunsAContentHandedToItsCallback) {
  Open(vl::test::WriteSharedFormsAndPatternPdf("walk-callback.pdf"));
  fieldscout::PageAnalysisContext* made = nullptr;
  fieldscout::CreatePageAnalysisContext(plugin_.get(), &made, false, nullptr);
  ComPtr<fieldscout::PageAnalysisContext> context;
  context.attach(made);
  context->document = doc_;
  auto composite = vl::MakeCom<PageContentActionGroup>();
  auto action = vl::MakeCom<ImageResolutionAction>();
  composite->Initialize(nullptr, context.get(), 1);
  action->Initialize(nullptr, context.get(), 8);
  composite->AddChild(action.get());
  auto top = vl::MakeCom<PageObjectWalker>(composite.get(), doc_.get(), context.get(), nullptr);
  auto nested = vl::MakeCom<PageObjectWalker>(composite.get(), doc_.get(), context.get(), top.get());
  ComPtr<fieldscout::IPageJobCallback> callback = ComPtr<IUnknown>(nested.get()).query<fieldscout::IPageJobCallback>();
  ASSERT_TRUE(callback);
  EXPECT_EQ(callback->QueryProcessors(0), 1);
  ComPtr<IUnknown> found;
  ASSERT_THAT(doc_.query<IPdfDocumentContent>()->GetObjectByIndex(3, found.put()), HrIs(S_OK));
  ComPtr<ICoreDocument> form;
  ASSERT_THAT(found.query<IContentGroup>()->GetContent(kContentWrite, form.put()), HrIs(S_OK));
  ASSERT_EQ(Kinds(form.get()), (std::vector<LONG>{kContentPath, kContentText}));
  fieldscout::PageTask job = callback->RunContent(form.get());
  ASSERT_TRUE(job.done());
  EXPECT_THAT(job.result(), HrIs(S_OK));
  EXPECT_EQ(Kinds(form.get()), (std::vector<LONG>{kContentText}));
}

TEST_F(PageWalkTest, ACancelledWalkStopsAtTheFirstObject) {
  Open(vl::test::SamplesDir() + "/pdf/pdflatex-image.pdf");
  ComPtr<ICoreDocument> before;
  Page(0).query<IPdfPageContent>()->GetContentRoot(2, before.put());
  Walk walk = WalkPage(0, true);
  EXPECT_THAT(walk.status, HrIs(HRESULT_CANCELLED));
  // Only the first object was handed to the action.
  EXPECT_GE(Kinds(walk.content.get()).size() + 1, Kinds(before.get()).size());
}

TEST(PageContentActionsTest, MatricesDecomposeIntoTheirScales) {
  struct Row {
    AffineMatrix m;
    double sx, sy;
    bool regular;
  } rows[] = {
      {{612, 0, 0, 792, 0, 0}, 612, 792, true},
      {{0, 2, -3, 0, 5, 5}, 2, 3, true},  // turned by 90 degrees
      {{std::sqrt(2.0), std::sqrt(2.0), -std::sqrt(2.0), std::sqrt(2.0), 0, 0}, 2, 2, true},
      {{1, 0, 0, 0, 0, 0}, 1, 1, false},  // singular
      {{2, 4, 1, 2, 0, 0}, 1, 1, false},
  };
  for (const Row& row : rows) {
    fieldscout::MatrixParts parts;
    EXPECT_EQ(fieldscout::DecomposeMatrix(row.m, &parts), row.regular);
    EXPECT_NEAR(parts.sx, row.sx, 1e-9);
    EXPECT_NEAR(parts.sy, row.sy, 1e-9);
  }
}

TEST(PageContentActionsTest, ThePageResolutionIsTheMeanBoundedOnBothSides) {
  struct Row {
    int32_t sum, count, dpi;
  } rows[] = {{0, 0, 72}, {30, 1, 40}, {600, 2, 300}, {1000000, 1, fieldscout::kMaxApplyDpi}, {INT32_MAX, 1, 600}};
  for (const Row& row : rows) {
    auto action = vl::MakeCom<ImageResolutionAction>();
    action->resolutionSum = row.sum;
    action->imageCount = row.count;
    EXPECT_EQ(fieldscout::PageResolution(*action), row.dpi) << row.sum << "/" << row.count;
  }
}

TEST(PageContentActionsTest, ChildrenGoToTheListOfTheirTargetKind) {
  auto group = vl::MakeCom<PageContentActionGroup>();
  auto action = vl::MakeCom<ImageResolutionAction>();
  group->AddChild(nullptr);
  group->AddChild(action.get());
  ASSERT_EQ(group->children().size(), 1u);
  EXPECT_EQ(action->parent(), group.get());
  EXPECT_TRUE(group->nested().empty());
  action->Initialize(nullptr, nullptr, 0);
  EXPECT_TRUE(group->IsReadOnly());
  action->Initialize(nullptr, nullptr, 8);
  EXPECT_FALSE(group->IsReadOnly());
  EXPECT_EQ(action->name(), u"act_applyedges");
}

}  // namespace
