// The apply-edges road on a photographed page made by code: a real page rendered, warped onto a
// dark background as a camera would see it, with an invisible text layer where a recogniser
// would put the words; then detection, application, and checks of what other readers see.
#include "core/commands.h"
#include "core/page_edges_tool.h"
#include "core/plugin.h"
#include "edges/apply_edges_operation.h"
#include "edges/detect_scanned_pages_operation.h"
#include "edges/page_content_actions.h"
#include "edges/page_quad_store.h"
#include "editor/host/commands/command_states.h"
#include "editor/host/documents/documents.h"
#include "editor/host/documents/documents_internal.h"
#include "editor/host/host.h"
#include "editor/host/text/page_text_seam.h"
#include "editor/host/views/pages_view.h"
#include "win32/string.h"

#include "com/object.h"
#include "support/content_fixtures.h"
#include "support/hr_matchers.h"
#include "support/run_command.h"
#include "support/test_paths.h"

#include <opencv2/imgproc.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

using fieldscout::PageQuad;
using fieldscout::QuadPointF;
using vl::ComPtr;
using vl::editor::Host;
using vl::test::HrIs;

vl::editor::HostConfig TestConfig() {
  vl::editor::HostConfig config;
  config.programFolder = vl::test::BinDir();
  config.userDataFolder = vl::test::ScratchPath("fieldscout-apply-edges-test");
  return config;
}

struct Word {
  std::string text;
  double box[4];  // page space
};

// The page's words from its text layer, in reading order.
std::vector<Word> Words(IPdfPage* page) {
  std::vector<Word> words;
  ComPtr<IPageText> text;
  if (FAILED(page->GetText(nullptr, 0, text.put())) || !text) return words;
  LONG count = 0;
  text->GetCharCount(&count);
  vl::Bstr all;
  text->GetString(0, count, all.put());
  std::u16string chars(all.view());
  Word current;
  bool open = false;
  for (LONG i = 0; i < count && i < static_cast<LONG>(chars.size()); ++i) {
    const char16_t c = chars[static_cast<size_t>(i)];
    double b[4];
    const bool space = c == u' ' || c == u'\n' || c == u'\r' || c == u'\t';
    if (space || FAILED(text->GetCharBox(i, b))) {
      if (open) words.push_back(current);
      open = false;
      continue;
    }
    if (!open) {
      current = Word();
      std::copy(b, b + 4, current.box);
      open = true;
    }
    if (c < 128) current.text.push_back(static_cast<char>(c));
    current.box[0] = std::min(current.box[0], b[0]);
    current.box[1] = std::min(current.box[1], b[1]);
    current.box[2] = std::max(current.box[2], b[2]);
    current.box[3] = std::max(current.box[3], b[3]);
  }
  if (open) words.push_back(current);
  return words;
}

// The page's crop box drawn at `dpi` in grey without its text layer (as the rectified picture shows it).
cv::Mat RenderGrey(IPdfPage* page, double dpi, bool withText = false) {
  double box[4];
  page->GetBox(kBoxCrop, box);
  const double s = dpi / 72.0;
  const int w = static_cast<int>(std::lround((box[2] - box[0]) * s)), h = static_cast<int>(std::lround((box[3] - box[1]) * s));
  cv::Mat out(h, w, CV_8UC1, cv::Scalar(255));
  const double m[6] = {s, 0, 0, -s, -box[0] * s, box[3] * s};
  const LONG rect[4] = {0, 0, w, h};
  (void)withText;
  page->DrawToBuffer(out.data, w, 0, rect, m, nullptr, nullptr, nullptr);
  return out;
}

constexpr double kPhotoDpi = 100;

// The photograph: the sheet's corners in the photo's page space (y upward).
struct Photo {
  ComPtr<IPdfDocument> doc;
  std::vector<Word> words;  // the original page's words, in its own page space
  double sourceBox[4];
  cv::Mat sourceRender;  // the original page at kPhotoDpi
  std::vector<QuadPointF> sheet;
};

Photo MakePhoto(IHostApplication* app, const std::string& source, const std::vector<QuadPointF>& sheet) {
  Photo photo;
  photo.sheet = sheet;
  ComPtr<IPdfDocument> original;
  EXPECT_THAT(vl::editor::OpenPdfDocument(source, original.put()), HrIs(S_OK));
  ComPtr<IPageList> list;
  original->GetPages(list.put());
  ComPtr<IPdfPage> page;
  list->GetPage(0, page.put());
  page->GetBox(kBoxCrop, photo.sourceBox);
  photo.words = Words(page.get());
  photo.sourceRender = RenderGrey(page.get(), kPhotoDpi);

  const double pw = 612, ph = 792, s = kPhotoDpi / 72.0;
  const int w = static_cast<int>(pw * s), h = static_cast<int>(ph * s);
  cv::Mat colour;
  cv::cvtColor(photo.sourceRender, colour, cv::COLOR_GRAY2BGR);
  cv::Mat canvas(h, w, CV_8UC3, cv::Scalar(40, 38, 35));
  const cv::Point2f from[4] = {{0, 0},
                               {float(colour.cols), 0},
                               {float(colour.cols), float(colour.rows)},
                               {0, float(colour.rows)}};
  cv::Point2f to[4];
  for (int k = 0; k < 4; ++k) to[k] = {float(sheet[k].x * s), float((ph - sheet[k].y) * s)};
  const cv::Mat warp = cv::getPerspectiveTransform(from, to);
  cv::warpPerspective(colour, canvas, warp, canvas.size(), cv::INTER_LINEAR, cv::BORDER_TRANSPARENT);

  EXPECT_THAT(app->NewDocument(0, photo.doc.put()), HrIs(S_OK));
  ComPtr<IPageList> pages;
  photo.doc->GetPages(pages.put());
  const double box[4] = {0, 0, pw, ph};
  ComPtr<IPdfPage> shot;
  EXPECT_THAT(pages->InsertPage(-1, box, shot.put()), HrIs(S_OK));
  const double matrix[6] = {pw, 0, 0, ph, 0, 0};
  cv::Mat rgb;
  cv::cvtColor(canvas, rgb, cv::COLOR_BGR2RGB);
  EXPECT_THAT(shot->AddImage(rgb.data, static_cast<ULONG>(rgb.total() * 3), w, h, 2, matrix), HrIs(S_OK));
  EXPECT_THAT(shot->AddContent(2), HrIs(S_OK));

  // The recogniser's words: upright boxes around each word as the photo shows it.
  std::vector<std::string> texts;
  std::vector<float> rects;
  const double sx = colour.cols / (photo.sourceBox[2] - photo.sourceBox[0]);
  const double sy = colour.rows / (photo.sourceBox[3] - photo.sourceBox[1]);
  for (const Word& word : photo.words) {
    std::vector<cv::Point2f> corners = {
        {float((word.box[0] - photo.sourceBox[0]) * sx), float((photo.sourceBox[3] - word.box[1]) * sy)},
        {float((word.box[2] - photo.sourceBox[0]) * sx), float((photo.sourceBox[3] - word.box[1]) * sy)},
        {float((word.box[2] - photo.sourceBox[0]) * sx), float((photo.sourceBox[3] - word.box[3]) * sy)},
        {float((word.box[0] - photo.sourceBox[0]) * sx), float((photo.sourceBox[3] - word.box[3]) * sy)}};
    std::vector<cv::Point2f> seen;
    cv::perspectiveTransform(corners, seen, warp);
    float x0 = 1e9f, y0 = 1e9f, x1 = -1e9f, y1 = -1e9f;
    for (const auto& p : seen) {
      x0 = std::min(x0, p.x), x1 = std::max(x1, p.x), y0 = std::min(y0, p.y), y1 = std::max(y1, p.y);
    }
    texts.push_back(word.text);
    rects.insert(rects.end(), {float(x0 / s), float(ph - y1 / s), float(x1 / s), float(ph - y0 / s)});
  }
  std::vector<const char*> pointers;
  for (const auto& t : texts) pointers.push_back(t.c_str());
  vl::editor::DocumentRef ref = vl::editor::DocumentOf(photo.doc.get());
  pdf_obj* engine = vl::editor::PageObjectOf(shot.get(), nullptr);
  EXPECT_THAT(vl_pdf_add_invisible_words(ref->get(), engine, pointers.data(), rects.data(), int(texts.size())),
              HrIs(S_OK));
  original->Close(0);
  return photo;
}

const std::vector<QuadPointF> kSheet = {{95, 735}, {535, 760}, {560, 70}, {70, 45}};

class ApplyEdgesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    host_ = std::make_unique<Host>(TestConfig());
    plugin_ = vl::MakeCom<fieldscout::FieldScoutPlugin>();
    ASSERT_THAT(plugin_->SetHost(host_->application()), HrIs(S_OK));
    std::string step;
    ASSERT_THAT(vl::editor::StartPlugin(*host_, plugin_.get(), step), HrIs(S_OK)) << step;
  }
  void TearDown() override {
    if (doc_) doc_->Close(0);
    doc_ = nullptr;
    if (plugin_) plugin_->Shutdown();
    plugin_ = nullptr;
    host_.reset();
  }
  IHostApplication* app() { return host_->application(); }

  void Mark(LONG index, const std::vector<QuadPointF>& quad) {
    ComPtr<fieldscout::PageQuadStore> store;
    fieldscout::GetDocumentQuadStore(doc_.get(), store);
    if (!store) {
      store = vl::MakeCom<fieldscout::PageQuadStore>();
      ASSERT_THAT(doc_->SetCustomData(fieldscout::kPageQuadStoreCode, store->Identity()), HrIs(S_OK));
    }
    PageQuad q;
    for (size_t k = 0; k < 4; ++k) q[k] = quad[k];
    store->SetPageQuad(Page(index).get(), q);
  }
  // The photographed page as the document, followed by `blank` empty pages of its size.
  Photo PhotoAndBlankPages(int blank) {
    Photo photo = MakePhoto(app(), vl::test::SamplesDir() + "/pdf/pdflatex-image.pdf", kSheet);
    doc_ = photo.doc;
    ComPtr<IPageList> pages;
    doc_->GetPages(pages.put());
    const double box[4] = {0, 0, 612, 792};
    for (int i = 0; i < blank; ++i) EXPECT_THAT(pages->InsertPage(-1, box, nullptr), HrIs(S_OK));
    return photo;
  }
  ComPtr<IPdfPage> Page(LONG index) {
    ComPtr<IPageList> list;
    doc_->GetPages(list.put());
    ComPtr<IPdfPage> page;
    if (list) list->GetPage(index, page.put());
    return page;
  }
  HRESULT Apply(LONG flags, ComPtr<fieldscout::ApplyEdgesOperation>& op) {
    op = vl::MakeCom<fieldscout::ApplyEdgesOperation>(plugin_.get(), app());
    ComPtr<IValueTree> tree;
    ComPtr<IValueNode> root, input;
    op->GetParams(tree.put());
    tree->GetRoot(root.put());
    root->GetOrAddChild(u"Input", input.put());
    input->SetObject(doc_.get());
    return op->Do(flags);
  }

  std::unique_ptr<Host> host_;
  ComPtr<fieldscout::FieldScoutPlugin> plugin_;
  ComPtr<IPdfDocument> doc_;
};

TEST_F(ApplyEdgesTest, APhotographedPageBecomesTheUprightSheetWithItsTextOverTheWords) {
  Photo photo = MakePhoto(app(), vl::test::SamplesDir() + "/pdf/pdflatex-4-pages.pdf", kSheet);
  doc_ = photo.doc;
  const std::string photoFile = vl::test::ScratchPath("apply-edges-photo-in.pdf");
  ASSERT_THAT(doc_->SaveAs(vl::win32::Utf8ToUtf16(photoFile).c_str()), HrIs(S_OK));
  host_->OpenView(doc_.get());
  // The sheet as the detection finds it.
  auto detect = vl::MakeCom<fieldscout::DetectScannedPagesOperation>(plugin_.get(), app());
  {
    ComPtr<IValueTree> tree;
    ComPtr<IValueNode> root, input;
    detect->GetParams(tree.put());
    tree->GetRoot(root.put());
    root->GetOrAddChild(u"Input", input.put());
    input->SetObject(doc_.get());
    root->WriteInt(u"Options.PageRange.Type", 6);
    root->WriteString(u"Options.PageRange.Text", u"1");
    ASSERT_THAT(detect->Do(0), HrIs(S_OK));
  }
  ComPtr<fieldscout::ApplyEdgesOperation> op;
  const HRESULT applyResult = Apply(0, op);
  ASSERT_EQ(op->pages().size(), 1u);
  ASSERT_THAT(applyResult, HrIs(S_OK)) << op->pages()[0].step;
  const fieldscout::AppliedPage& applied = op->pages()[0];
  EXPECT_THAT(applied.result, HrIs(S_OK)) << applied.step;
  EXPECT_EQ(applied.dpi, 100);  // the photo's own resolution

  ComPtr<IPdfPage> page = Page(0);
  double crop[4];
  ASSERT_THAT(page->GetBox(kBoxCrop, crop), HrIs(S_OK));
  const double cw = crop[2] - crop[0], ch = crop[3] - crop[1];
  // Upright: as high and wide as the sheet's longer sides, in the page's aspect.
  const double sheetW = std::max(std::hypot(kSheet[1].x - kSheet[0].x, kSheet[1].y - kSheet[0].y),
                                 std::hypot(kSheet[2].x - kSheet[3].x, kSheet[2].y - kSheet[3].y));
  const double sheetH = std::max(std::hypot(kSheet[3].x - kSheet[0].x, kSheet[3].y - kSheet[0].y),
                                 std::hypot(kSheet[2].x - kSheet[1].x, kSheet[2].y - kSheet[1].y));
  EXPECT_NEAR(cw, sheetW, 4.0);
  EXPECT_NEAR(ch, sheetH, 4.0);
  EXPECT_GE(crop[0], 0.0);
  EXPECT_GE(crop[1], 0.0);

  // The content: the picture first, then the text layer, and no other image.
  ComPtr<ICoreDocument> content;
  ASSERT_THAT(page.query<IPdfPageContent>()->GetContentRoot(2, content.put()), HrIs(S_OK));
  ComPtr<ICoreCollection> items;
  content->GetObjects(items.put());
  LONG count = 0, images = 0, texts = 0;
  items->GetCount(&count);
  for (LONG i = 0; i < count; ++i) {
    ComPtr<IPageContentObject> object;
    items->GetItem(i, object.put());
    LONG kind = -1;
    object->GetKind(&kind);
    if (i == 0) {
      EXPECT_EQ(kind, kContentImage);
    }
    images += kind == kContentImage;
    texts += kind == kContentText;
  }
  EXPECT_EQ(images, 1);
  EXPECT_GE(texts, 1);

  // The picture matches the original page scaled to the crop box.
  cv::Mat now = RenderGrey(page.get(), 72);
  cv::Mat expected;
  cv::resize(photo.sourceRender, expected, now.size(), 0, 0, cv::INTER_AREA);
  cv::Mat blurredNow, blurredExpected, diff;
  cv::GaussianBlur(now, blurredNow, cv::Size(3, 3), 0);
  cv::GaussianBlur(expected, blurredExpected, cv::Size(3, 3), 0);
  cv::absdiff(blurredNow, blurredExpected, diff);
  const double meanDiff = cv::mean(diff)[0];
  std::printf("mean grey difference to the original page: %.2f\n", meanDiff);
  EXPECT_LT(meanDiff, 8.0);

  // The text layer: the same words in reading order, each over its word of the picture. The
  // extraction may join words set close together; such a word stands for the run it joins.
  std::vector<Word> words = Words(page.get());
  const double kx = cw / (photo.sourceBox[2] - photo.sourceBox[0]);
  const double ky = ch / (photo.sourceBox[3] - photo.sourceBox[1]);
  double worst = 0;
  size_t next = 0;
  for (const Word& word : words) {
    std::string joined;
    double box[4] = {1e9, 1e9, -1e9, -1e9};
    while (next < photo.words.size() && joined.size() < word.text.size()) {
      const Word& o = photo.words[next++];
      joined += o.text;
      box[0] = std::min(box[0], o.box[0]), box[1] = std::min(box[1], o.box[1]);
      box[2] = std::max(box[2], o.box[2]), box[3] = std::max(box[3], o.box[3]);
    }
    ASSERT_EQ(word.text, joined) << "after " << next << " words";
    const double ex = crop[0] + ((box[0] + box[2]) / 2 - photo.sourceBox[0]) * kx;
    const double ey = crop[1] + ((box[1] + box[3]) / 2 - photo.sourceBox[1]) * ky;
    worst = std::max(worst, std::hypot((word.box[0] + word.box[2]) / 2 - ex, (word.box[1] + word.box[3]) / 2 - ey));
  }
  EXPECT_EQ(next, photo.words.size());
  std::printf("largest distance of a word's centre from its place on the picture: %.2f pt\n", worst);
  EXPECT_LT(worst, 4.0);

  // Other readers take the file.
  const std::string file = vl::test::ScratchPath("apply-edges-photo.pdf");
  ASSERT_THAT(doc_->SaveAs(vl::win32::Utf8ToUtf16(file).c_str()), HrIs(S_OK));
  int code = -1;
  const std::string out = vl::test::RunCommand("qpdf --check '" + file + "' 2>&1", &code);
  EXPECT_EQ(code, 0) << out;

  // One undo step brings the photograph back: its whole box and its picture as the only image.
  ASSERT_THAT(host_->Undo(doc_.get()), HrIs(S_OK));
  double undone[4];
  ASSERT_THAT(page->GetBox(kBoxCrop, undone), HrIs(S_OK));
  EXPECT_DOUBLE_EQ(undone[2], 612);
  EXPECT_DOUBLE_EQ(undone[3], 792);
  EXPECT_LT(cv::mean(RenderGrey(page.get(), 72))[0], 200);  // the dark background is back

  // The command line does the same with the saved photograph.
  const std::string verbOut = vl::test::ScratchPath("apply-edges-verb.pdf");
  const std::string printed = vl::test::RunCommand(vl::test::BinDir() + "/vellora apply-edges '" + photoFile +
                                                       "' -o '" + verbOut + "' 2>/dev/null",
                                                   &code);
  EXPECT_EQ(code, 0) << printed;
  EXPECT_NE(printed.find("page 1  rectified"), std::string::npos) << printed;
  // Another reader extracts the text layer in reading order.
  const std::string text = vl::test::RunCommand("pdftotext -q '" + verbOut + "' - 2>&1", &code);
  EXPECT_EQ(code, 0);
  ASSERT_GE(photo.words.size(), 3u);
  const size_t first = text.find(photo.words[0].text), second = text.find(photo.words[1].text, first);
  EXPECT_NE(first, std::string::npos) << text.substr(0, 200);
  EXPECT_NE(second, std::string::npos) << text.substr(0, 200);
}

}  // namespace

namespace {

// Two photographed pages and a third whose quad is its box.
TEST_F(ApplyEdgesTest, AFailingPageIsReportedAndNotHiddenByALaterSuccess) {
  // Two more pages: the same photo again, and a page left as it is.
  Photo photo = PhotoAndBlankPages(2);
  {
    Photo more = MakePhoto(app(), vl::test::SamplesDir() + "/pdf/pdflatex-image.pdf", kSheet);
    more.doc->Close(0);
  }
  host_->OpenView(doc_.get());
  Mark(0, {{300, 400}, {300, 400}, {300, 400}, {300, 400}});  // no sheet to rectify
  Mark(1, {{0, 792}, {612, 792}, {612, 0}, {0, 0}});          // the page box: left alone
  Mark(2, {{0, 792}, {612, 792}, {612, 0}, {0, 0}});
  ComPtr<fieldscout::ApplyEdgesOperation> op;
  auto groups = [&] {
    return std::count_if(host_->calls().begin(), host_->calls().end(),
                         [](const std::string& c) { return c.rfind("IUndoHistory::BeginGroup", 0) == 0; });
  };
  const auto groupsBefore = groups();
  EXPECT_THAT(Apply(0, op), HrIs(E_INVALIDARG));
  ASSERT_EQ(op->pages().size(), 3u);
  EXPECT_THAT(op->pages()[0].result, HrIs(E_INVALIDARG));
  EXPECT_EQ(op->pages()[0].step, "rectified size");
  EXPECT_THAT(op->pages()[1].result, HrIs(S_FALSE));
  // The failed page keeps its content.
  ComPtr<ICoreDocument> content;
  Page(0).query<IPdfPageContent>()->GetContentRoot(2, content.put());
  ComPtr<ICoreCollection> items;
  content->GetObjects(items.put());
  LONG count = 0;
  items->GetCount(&count);
  EXPECT_GT(count, 1);
  EXPECT_EQ(groups(), groupsBefore + 1);

  // Now the first page with its real sheet: the run succeeds; without an undo group with flag 4.
  Mark(0, kSheet);
  EXPECT_THAT(Apply(0x4 | 0x2, op), HrIs(S_OK));
  EXPECT_THAT(op->pages()[0].result, HrIs(S_OK)) << op->pages()[0].step;
  EXPECT_EQ(groups(), groupsBefore + 1);
  double crop[4];
  Page(0)->GetBox(kBoxCrop, crop);
  EXPECT_LT(crop[2], 612);
}

}  // namespace

namespace {

TEST_F(ApplyEdgesTest, TheCommandHandlersDetectAndApplyOnTheViewsDocument) {
  Photo photo = MakePhoto(app(), vl::test::SamplesDir() + "/pdf/pdflatex-image.pdf", kSheet);
  doc_ = photo.doc;
  ComPtr<IDocumentView> view = host_->OpenView(doc_.get());
  EXPECT_THAT(fieldscout::RunDetectScannedPagesCommand(*plugin_, nullptr), HrIs(E_INVALIDARG));
  EXPECT_THAT(fieldscout::ApplyPageQuads(*plugin_, nullptr), HrIs(E_INVALIDARG));
  // The stored options of a fresh user have a page range for a one-page document.
  ASSERT_THAT(fieldscout::RunDetectScannedPagesCommand(*plugin_, view.get()), HrIs(S_OK));
  ComPtr<fieldscout::PageQuadStore> store;
  fieldscout::GetDocumentQuadStore(doc_.get(), store);
  ASSERT_TRUE(store);
  ASSERT_TRUE(store->FindPageQuad(Page(0).get()));
  ASSERT_THAT(fieldscout::ApplyPageQuads(*plugin_, view.get()), HrIs(S_OK));
  store = nullptr;
  EXPECT_THAT(fieldscout::GetDocumentQuadStore(doc_.get(), store), HrIs(S_FALSE));  // the quads are dropped
  double crop[4];
  Page(0)->GetBox(kBoxCrop, crop);
  EXPECT_LT(crop[2], 600);
}

}  // namespace

namespace {

bool Shown(IDocumentView* view) {
  for (const auto& bar : vl::editor::GetInfoBar(view).bars)
    if (bar.id == u"pagesedges.ibar") return bar.shown;
  return false;
}

bool ToolActive(fieldscout::FieldScoutPlugin& plugin, IDocumentView* view) {
  return plugin.pageEdgesTool() && plugin.pageEdgesTool()->IsActiveIn(view);
}

LONG StateOf(Host& host, const char16_t* id, IDocumentView* view) {
  LONG state = -1;
  EXPECT_THAT(vl::editor::CommandState(host, id, view, &state), HrIs(S_OK)) << vl::editor::ToUtf8(id);
  return state;
}

// The road a person takes: detect from the menu, the marked sheet with the tool and the
// information bar, then the bar's apply button; a failed application keeps the marked sheets.
TEST_F(ApplyEdgesTest, DetectFromTheMenuThenApplyFromTheInformationBar) {
  Photo photo = MakePhoto(app(), vl::test::SamplesDir() + "/pdf/pdflatex-image.pdf", kSheet);
  doc_ = photo.doc;
  ComPtr<IDocumentView> view = host_->OpenView(doc_.get());
  IDocumentView* v = view.get();
  EXPECT_EQ(StateOf(*host_, u"cmd.document.detectScannedPages", v), 0);
  EXPECT_EQ(StateOf(*host_, u"cmd.apply.allquads", v), 2) << "nothing is marked yet";
  EXPECT_EQ(StateOf(*host_, u"cmd.addnewquad", v), 2) << "the tool is not active";

  EXPECT_THAT(host_->ExecuteCommand(u"cmd.document.detectScannedPages", v), HrIs(S_FALSE));
  ComPtr<fieldscout::PageQuadStore> store;
  ASSERT_THAT(fieldscout::GetDocumentQuadStore(doc_.get(), store), HrIs(S_OK));
  EXPECT_TRUE(store->FindPageQuad(Page(0).get()));
  EXPECT_TRUE(ToolActive(*plugin_, v));
  EXPECT_TRUE(Shown(v));
  EXPECT_EQ(StateOf(*host_, u"cmd.apply.allquads", v), 0);
  EXPECT_EQ(StateOf(*host_, u"cmd.addnewquad", v), 2) << "no page was pointed at";
  EXPECT_EQ(StateOf(*host_, u"cmd.delete.selected.quad", v), 2) << "no quad is selected";
  EXPECT_EQ(StateOf(*host_, u"cmd.delete.allquads", v), 0);

  struct Failing {
    const char* name;
    const char16_t* command;
    bool infoBar;
  };
  const Failing failing[] = {{"bar button", u"cmd.apply.marked.edges", true},
                             {"context menu", u"cmd.apply.allquads", false}};
  for (const Failing& f : failing) {
    SCOPED_TRACE(f.name);
    host_->FailCall("IHostApplication::ExecuteOperation", E_ACCESSDENIED);
    EXPECT_THAT(f.infoBar ? vl::editor::PressInfoBarButton(v, f.command) : host_->ExecuteCommand(f.command, v),
                HrIs(S_FALSE));
    host_->ClearFaults();
    EXPECT_THAT(fieldscout::GetDocumentQuadStore(doc_.get(), store), HrIs(S_OK)) << "the marked sheet is kept";
    EXPECT_TRUE(ToolActive(*plugin_, v));
    EXPECT_TRUE(Shown(v));
  }

  double before[4], after[4];
  Page(0)->GetBox(kBoxCrop, before);
  EXPECT_THAT(vl::editor::PressInfoBarButton(v, u"cmd.apply.marked.edges"), HrIs(S_FALSE));
  Page(0)->GetBox(kBoxCrop, after);
  EXPECT_LT(after[2] - after[0], before[2] - before[0]);
  EXPECT_THAT(fieldscout::GetDocumentQuadStore(doc_.get(), store), HrIs(S_FALSE));
  EXPECT_FALSE(ToolActive(*plugin_, v));
  EXPECT_FALSE(Shown(v));
  EXPECT_THAT(vl::editor::PressInfoBarButton(v, u"cmd.apply.marked.edges"), HrIs(E_INVALIDARG)) << "the bar is gone";
  view->SetActiveTool(nullptr);
}

// Detection of a document of several pages asks for its options first; a cancel there runs nothing
// and leaves the tool and the stored options alone.
TEST_F(ApplyEdgesTest, DetectionOfSeveralPagesAsksFirstAndACancelRunsNothing) {
  ASSERT_THAT(app()->NewDocument(0, doc_.put()), HrIs(S_OK));
  ComPtr<IPageList> list;
  doc_->GetPages(list.put());
  const double box[4] = {0, 0, 300, 400};
  for (int i = 0; i < 2; ++i) ASSERT_THAT(list->InsertPage(-1, box, nullptr), HrIs(S_OK));
  ComPtr<IDocumentView> view = host_->OpenView(doc_.get());
  host_->ScriptDialog(u"detectedges.dlg", {vl::editor::UiStep::Close()});
  EXPECT_THAT(fieldscout::RunDetectScannedPagesCommand(*plugin_, view.get()), HrIs(HRESULT_CANCELLED));
  EXPECT_TRUE(host_->progressTitles().empty());
  EXPECT_FALSE(ToolActive(*plugin_, view.get()));
  EXPECT_TRUE(host_->FindDialog(u"detectedges.dlg") == nullptr);

  // Confirmed, the run happens and the tool comes.
  EXPECT_THAT(fieldscout::RunDetectScannedPagesCommand(*plugin_, view.get()), HrIs(S_OK));
  EXPECT_FALSE(host_->progressTitles().empty());
  EXPECT_TRUE(ToolActive(*plugin_, view.get()));
  view->SetActiveTool(nullptr);
}

}  // namespace

namespace {

// The command line clicks through the same road: a command that cannot act is not run, the
// detection marks the sheet, the bar's button applies it, and the saved file has the cropped page.
TEST_F(ApplyEdgesTest, TheCommandLineRunsTheCommandsAsClicksWould) {
  Photo photo = MakePhoto(app(), vl::test::SamplesDir() + "/pdf/pdflatex-image.pdf", kSheet);
  doc_ = photo.doc;
  const std::string photoFile = vl::test::ScratchPath("commands-exec-photo.pdf");
  const std::string out = vl::test::ScratchPath("commands-exec-out.pdf");
  ASSERT_THAT(doc_->SaveAs(vl::win32::Utf8ToUtf16(photoFile).c_str()), HrIs(S_OK));
  const std::string vellora = vl::test::BinDir() + "/vellora --user-data '" +
                              vl::test::ScratchPath("commands-exec-user").string() + "' commands --doc '" + photoFile + "'";
  int code = -1;
  const std::string printed = vl::test::RunCommand(vellora + " --exec cmd.addnewquad --exec "
                                                   "cmd.document.detectScannedPages --exec cmd.apply.marked.edges -o '" +
                                                   out + "' 2>&1", &code);
  EXPECT_EQ(code, 0) << printed;
  const size_t add = printed.find("cmd.addnewquad\n  disabled: not run");
  const size_t detected = printed.find("active tool: detectEdges.tool (changed)", add);
  const size_t marked = printed.find("marked quad", detected);
  const size_t pressed = printed.find("pressed on the information bar", marked);
  const size_t hidden = printed.find("no information bar shown", pressed);
  EXPECT_NE(add, std::string::npos) << printed;
  EXPECT_NE(detected, std::string::npos) << printed;
  EXPECT_NE(marked, std::string::npos) << printed;
  EXPECT_NE(pressed, std::string::npos) << printed;
  EXPECT_NE(hidden, std::string::npos) << printed;
  ComPtr<IPdfDocument> saved;
  ASSERT_THAT(vl::editor::OpenPdfDocument(out, saved.put()), HrIs(S_OK));
  ComPtr<IPageList> pages;
  ComPtr<IPdfPage> page;
  saved->GetPages(pages.put());
  ASSERT_THAT(pages->GetPage(0, page.put()), HrIs(S_OK));
  double crop[4];
  page->GetBox(kBoxCrop, crop);
  EXPECT_LT(crop[2] - crop[0], 600);
  saved->Close(0);

  // An unknown command is named, and nothing is saved.
  const std::string unknown = vl::test::RunCommand(vellora + " --exec cmd.nowhere 2>&1", &code);
  EXPECT_EQ(code, 2);
  EXPECT_NE(unknown.find("no plug-in created the command cmd.nowhere"), std::string::npos) << unknown;
}

}  // namespace

namespace {

// A run in which one page fails keeps the quad of that page alone and says which page failed and
// why: another run neither warps the straightened page a second time nor loses the failed one.
TEST_F(ApplyEdgesTest, AFailedPageAloneKeepsItsQuadAndIsNamedWithItsReason) {
  Photo photo = PhotoAndBlankPages(1);
  ComPtr<IDocumentView> view = host_->OpenView(doc_.get());
  Mark(0, kSheet);
  Mark(1, {{300, 400}, {300, 400}, {300, 400}, {300, 400}});  // no sheet to rectify
  const size_t boxes = host_->messageBoxes().size(), logged = host_->messages().size();
  EXPECT_THAT(fieldscout::ApplyPageQuads(*plugin_, view.get()), HrIs(E_INVALIDARG));
  ComPtr<fieldscout::PageQuadStore> store;
  ASSERT_THAT(fieldscout::GetDocumentQuadStore(doc_.get(), store), HrIs(S_OK));
  EXPECT_FALSE(store->FindPageQuad(Page(0).get())) << "the straightened page";
  EXPECT_TRUE(store->FindPageQuad(Page(1).get())) << "the failed page";
  const std::u16string said = u"Page 2 was left as it was: its marked edges do not enclose a sheet.";
  ASSERT_EQ(host_->messageBoxes().size(), boxes + 1);
  EXPECT_EQ(host_->messageBoxes().back().text, said);
  ASSERT_EQ(host_->messages().size(), logged + 1);
  EXPECT_EQ(host_->messages().back(), said);

  // The failed page's quad corrected to its box, the next run leaves the straightened page alone.
  double first[4], second[4];
  Page(0)->GetBox(kBoxCrop, first);
  ASSERT_TRUE(store->UpdatePageQuad(Page(1).get(), {QuadPointF{0, 792}, QuadPointF{612, 792}, QuadPointF{612, 0},
                                                    QuadPointF{0, 0}}));
  store = nullptr;
  EXPECT_THAT(fieldscout::ApplyPageQuads(*plugin_, view.get()), HrIs(S_OK));
  Page(0)->GetBox(kBoxCrop, second);
  for (int k = 0; k < 4; ++k) EXPECT_DOUBLE_EQ(second[k], first[k]) << k;
  EXPECT_THAT(fieldscout::GetDocumentQuadStore(doc_.get(), store), HrIs(S_FALSE));
  EXPECT_EQ(host_->messageBoxes().size(), boxes + 1);
}

// The placed picture of a page: its extent on the page (x0, y0, x1, y1) from the first object.
bool PictureExtent(IPdfPage* page, double extent[4]) {
  ComPtr<ICoreDocument> content;
  ComPtr<ICoreCollection> items;
  ComPtr<IPageContentObject> first;
  ComPtr<IObjectMatrix> matrix;
  LONG kind = -1;
  double m[6];
  if (FAILED(ComPtr<IPdfPage>(page).query<IPdfPageContent>()->GetContentRoot(2, content.put())) ||
      FAILED(content->GetObjects(items.put())) || FAILED(items->GetItem(0, first.put())) ||
      FAILED(first->GetKind(&kind)) || kind != kContentImage || FAILED(first->GetSubObject(matrix.put())) ||
      FAILED(matrix->GetMatrix(m)))
    return false;
  extent[0] = m[4], extent[1] = m[5], extent[2] = m[4] + m[0], extent[3] = m[5] + m[3];
  return true;
}

// Quads that give a picture larger than the page: a corner dragged beyond the page, and a slanted
// quad inside it whose sides are longer than the page is wide. The whole sheet stays in view.
TEST_F(ApplyEdgesTest, AQuadReachingBeyondThePageNeverCutsTheSheet) {
  struct Row {
    const char* name;
    std::vector<QuadPointF> quad;
    bool holdsSheet;  // the quad holds the whole sheet, so all its words are on the picture
  } rows[] = {
      {"top right corner dragged out", {{95, 735}, {700, 880}, {560, 70}, {70, 45}}, true},
      {"slanted, longer than the page is wide", {{0, 400}, {612, 792}, {612, 392}, {0, 0}}, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Photo photo = MakePhoto(app(), vl::test::SamplesDir() + "/pdf/pdflatex-4-pages.pdf", kSheet);
    doc_ = photo.doc;
    Mark(0, row.quad);
    ComPtr<fieldscout::ApplyEdgesOperation> op;
    ASSERT_THAT(Apply(0x4 | 0x2, op), HrIs(S_OK));
    ASSERT_EQ(op->pages().size(), 1u);
    const fieldscout::AppliedPage& applied = op->pages()[0];
    double picture[4], crop[4];
    ASSERT_TRUE(PictureExtent(Page(0).get(), picture));
    Page(0)->GetBox(kBoxCrop, crop);
    for (int k = 0; k < 4; ++k) EXPECT_NEAR(crop[k], picture[k], 0.5) << "the crop box shows the whole picture";
    EXPECT_LE(crop[2], 612.0 + 1e-6);
    EXPECT_LE(crop[3], 792.0 + 1e-6);
    // Drawn smaller when it must be, never stretched.
    EXPECT_NEAR((picture[2] - picture[0]) / (picture[3] - picture[1]), double(applied.width) / applied.height, 0.01);
    for (const Word& word : row.holdsSheet ? Words(Page(0).get()) : std::vector<Word>()) {
      EXPECT_GE(word.box[0], crop[0] - 1) << word.text;
      EXPECT_LE(word.box[2], crop[2] + 1) << word.text;
      EXPECT_LE(word.box[3], crop[3] + 1) << word.text;
    }
    doc_->Close(0);
    doc_ = nullptr;
  }
}

// Text set in a Type3 font shows after the page was straightened: its glyphs are not stripped as
// the page's own shapes are, and the text is not in the picture.
TEST_F(ApplyEdgesTest, TextInAType3FontStaysVisible) {
  // A form (a grey square and a word) and "aaa" in a Type3 font whose glyph is a black square,
  // three squares of 20 x 20 points.
  ASSERT_THAT(vl::editor::OpenPdfDocument(vl::test::WriteSharedResourcesPdf("apply-type3.pdf", 1), doc_.put()),
              HrIs(S_OK));
  Mark(0, {{10, 690}, {390, 690}, {390, 10}, {10, 10}});
  ComPtr<fieldscout::ApplyEdgesOperation> op;
  ASSERT_THAT(Apply(0x4 | 0x2, op), HrIs(S_OK));
  ASSERT_EQ(op->pages().size(), 1u);
  const cv::Mat page = RenderGrey(Page(0).get(), 72);
  const int dark = cv::countNonZero(page < 64);
  EXPECT_NEAR(dark, 3 * 20 * 20, 3 * 20 * 20 / 4) << "the squares of the Type3 text";
  const int grey = cv::countNonZero((page > 100) & (page < 160));
  EXPECT_GT(grey, 90 * 90) << "the form's square, in the picture";
}

// A page whose picture at its images' resolution would be larger than the editor draws is left as
// it is and said to be too large, in words; the other pages are still straightened.
TEST_F(ApplyEdgesTest, APageTooLargeToRectifyIsSaidToBe) {
  Photo photo = MakePhoto(app(), vl::test::SamplesDir() + "/pdf/pdflatex-image.pdf", kSheet);
  doc_ = photo.doc;
  ComPtr<IPageList> pages;
  doc_->GetPages(pages.put());
  // 3300 points square with a strip of 600 x 1 pixels drawn 72 x 0.12 points: 600 dpi, and a
  // page of 27500 pixels square, 2.3 GB in 24 bits.
  const double box[4] = {0, 0, 3300, 3300};
  ComPtr<IPdfPage> large;
  ASSERT_THAT(pages->InsertPage(0, box, large.put()), HrIs(S_OK));
  std::vector<BYTE> strip(600, 90);
  const double matrix[6] = {72, 0, 0, 0.12, 100, 100};
  ASSERT_THAT(large->AddImage(strip.data(), static_cast<ULONG>(strip.size()), 600, 1, 1, matrix), HrIs(S_OK));
  ASSERT_THAT(large->AddContent(2), HrIs(S_OK));
  ComPtr<IDocumentView> view = host_->OpenView(doc_.get());
  Mark(0, {{100, 3000}, {3000, 3100}, {3100, 100}, {100, 200}});
  Mark(1, kSheet);
  EXPECT_THAT(fieldscout::ApplyPageQuads(*plugin_, view.get()), HrIs(E_OUTOFMEMORY));
  ASSERT_FALSE(host_->messageBoxes().empty());
  EXPECT_EQ(host_->messageBoxes().back().text,
            u"Page 1 was left as it was: it is too large to rectify at 600 dpi (27500 x 27500 pixels).");
  double crop[4];
  Page(1)->GetBox(kBoxCrop, crop);
  EXPECT_LT(crop[2], 600) << "the next page is straightened";
}

// Nothing of the cropped-away photograph stays in the saved file: the page's resources hold only
// what its new content draws.
TEST_F(ApplyEdgesTest, TheSavedFileHoldsOnlyTheStraightenedPicture) {
  Photo photo = MakePhoto(app(), vl::test::SamplesDir() + "/pdf/pdflatex-image.pdf", kSheet);
  doc_ = photo.doc;
  Mark(0, kSheet);
  ComPtr<fieldscout::ApplyEdgesOperation> op;
  ASSERT_THAT(Apply(0x4 | 0x2, op), HrIs(S_OK));
  const std::string file = vl::test::ScratchPath("apply-edges-resources.pdf");
  ASSERT_THAT(doc_->SaveAs(vl::win32::Utf8ToUtf16(file).c_str()), HrIs(S_OK));
  int code = -1;
  const std::string objects = vl::test::RunCommand("qpdf --json=2 --json-key=qpdf '" + file + "' 2>/dev/null", &code);
  ASSERT_EQ(code, 0);
  const std::string image = "\"/Subtype\": \"/Image\"";
  size_t images = 0;
  for (size_t at = objects.find(image); at != std::string::npos; at = objects.find(image, at + 1)) ++images;
  EXPECT_EQ(images, 1u) << "the rectified picture alone";
}

// The run's bar moves page by page and step by step, not only at its end.
TEST_F(ApplyEdgesTest, TheProgressMovesThroughEveryPage) {
  Photo photo = PhotoAndBlankPages(1);
  {
    Photo more = MakePhoto(app(), vl::test::SamplesDir() + "/pdf/pdflatex-image.pdf", kSheet);
    more.doc->Close(0);
  }
  Mark(0, kSheet);
  Mark(1, {{20, 772}, {592, 772}, {592, 20}, {20, 20}});
  std::vector<double> shown;
  host_->SetProgressObserver([&](double fraction, std::u16string_view) { shown.push_back(fraction); });
  ComPtr<fieldscout::ApplyEdgesOperation> op;
  ASSERT_THAT(Apply(0x4, op), HrIs(S_OK));
  host_->SetProgressObserver(nullptr);
  std::vector<double> between;
  for (double f : shown)
    if (f > 0.01 && f < 0.99 && (between.empty() || f > between.back() + 1e-9)) between.push_back(f);
  EXPECT_GE(between.size(), 4u) << "walk, render and crop of each page";
  EXPECT_TRUE(std::is_sorted(shown.begin(), shown.end()));
  ASSERT_FALSE(shown.empty());
  EXPECT_DOUBLE_EQ(shown.back(), 1.0);
}

}  // namespace
