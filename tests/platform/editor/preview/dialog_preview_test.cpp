// The editor's pieces of a document-preview dialog: the displayed page box and its way back into
// page space, "op.openDoc" over PDFs and pictures, the page navigator, toolbar strips in frames and
// the open-file filter.
#include "editor/host/documents/documents.h"
#include "editor/host/host.h"

#include "platform/editor/ui/ui_test_support.h"
#include "support/hr_matchers.h"

#include <gtest/gtest.h>

#include <fstream>

namespace {

using vl::ComPtr;
using vl::editor::Host;
using vl::editor::UiStep;
using vl::test::HrIs;

// Checks page boxes, document opening, the file filter, a theme colour and two dialog controls
// against an in-process Host. OnePage builds a new document with a single page of the given box
// and rotation; the caller's doc receives the document, and null comes back if creating either
// fails. The document tests write their own input files and pass them through a scripted file
// dialog into the operation. The dialog tests share one layout, and their scripts have to be
// queued before RunModal plays them.
ComPtr<IPdfPage> OnePage(ComPtr<IPdfDocument>& doc, const double box[4], LONG rotation) {
  if (FAILED(vl::editor::NewPdfDocument(doc.put()))) return nullptr;
  ComPtr<IPageList> pages;
  ComPtr<IPdfPage> page;
  doc->GetPages(pages.put());
  if (FAILED(pages->InsertPage(-1, box, page.put()))) return nullptr;
  page->SetRotation(rotation);
  return page;
}

TEST(DisplayedBoxTest, IsThePageAsShownAndMapsBackIntoPageSpace) {
  // The box is 200 x 100 and does not start at the origin, so a matrix that forgets the offset, or
  // a missed swap of width and height, shows up in the numbers.
  const double crop[4] = {10, 20, 210, 120};
  const struct {
    LONG rotation;
    double width, height;      // of the displayed box
    double topLeftX, topLeftY;  // the page point shown at its top left
  } cases[] = {{0, 200, 100, 10, 120}, {90, 100, 200, 10, 20}, {180, 200, 100, 210, 20}, {270, 100, 200, 210, 120}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rotation);
    ComPtr<IPdfDocument> doc;
    ComPtr<IPdfPage> page = OnePage(doc, crop, c.rotation);
    ASSERT_TRUE(page);
    // Starting from -1 proves that the two expected zeros were written by the call.
    double box[4] = {-1, -1, -1, -1}, m[6] = {};
    ASSERT_THAT(page->GetBox(kBoxDisplayed, box), HrIs(S_OK));
    EXPECT_EQ(std::vector<double>(box, box + 4), (std::vector<double>{0, 0, c.width, c.height}));
    ASSERT_THAT(page->GetBoxMatrix(kBoxDisplayed, m), HrIs(S_OK));
    // Displayed space has y upwards, so the top left is (0, height). Turned by 90 it is (0, 200),
    // which must map to (10, 20), the lower left corner of the unturned page.
    const double x = 0, y = c.height;
    EXPECT_NEAR(m[0] * x + m[2] * y + m[4], c.topLeftX, 1e-9);
    EXPECT_NEAR(m[1] * x + m[3] * y + m[5], c.topLeftY, 1e-9);
    // The far corner lands on the opposite corner of the crop box.
    const double fx = m[0] * c.width + m[2] * 0 + m[4], fy = m[1] * c.width + m[3] * 0 + m[5];
    // Opposite corners add up to crop[0] + crop[2] in x and crop[1] + crop[3] in y. For 90 degrees
    // that gives 10 + 210 - 10 = 210 and 20 + 120 - 20 = 120.
    EXPECT_NEAR(fx, crop[0] + crop[2] - c.topLeftX, 1e-9);
    EXPECT_NEAR(fy, crop[1] + crop[3] - c.topLeftY, 1e-9);
  }
  ComPtr<IPdfDocument> doc;
  ComPtr<IPdfPage> page = OnePage(doc, crop, 0);
  double m[6];
  ASSERT_THAT(page->GetBoxMatrix(kBoxCrop, m), HrIs(S_OK));
  // The crop box is already given in page space, so its matrix is the identity, without a shift to
  // the box's corner.
  EXPECT_EQ(std::vector<double>(m, m + 6), (std::vector<double>{1, 0, 0, 1, 0, 0}));
  EXPECT_THAT(page->GetBoxMatrix(5, m), HrIs(E_INVALIDARG));
}

class OpenDocTest : public ::testing::Test {
 protected:
  // Removing the folder first clears what an interrupted run may have left, so that missing.pdf
  // really is missing.
  void SetUp() override {
    folder_ = vl::test::ScratchPath("editor-open-doc-test");
    std::filesystem::remove_all(folder_);
    std::filesystem::create_directories(folder_);
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }
  // Runs "op.openDoc" on the file as the open-file dialog hands it over.
  HRESULT Open(const std::filesystem::path& file, ComPtr<IPdfDocument>& document) {
    IHostApplication* app = host_.application();
    // The answer must be queued before the dialog is shown, since the dialog takes its result from
    // the script.
    host_.ScriptOpenFileAnswers({{file}});
    ComPtr<IFileDialogResult> result;
    ComPtr<IItemList> items;
    ComPtr<IUnknown> item;
    if (FAILED(app->ShowOpenFileDialog(u"", u"", 0, u"", nullptr, 0, 0, result.put())) || !result ||
        FAILED(result->GetItems(items.put())) || FAILED(items->GetItem(0, item.put())))
      return E_UNEXPECTED;
    EditorAtom id = 0;
    app->RegisterAtom(u"op.openDoc", -1, &id);
    ComPtr<IOperation> op;
    if (HRESULT hr = app->CreateOperation(id, op.put()); FAILED(hr)) return hr;
    ComPtr<IValueTree> params;
    ComPtr<IValueNode> root, input, output;
    op->GetParams(params.put());
    params->GetRoot(root.put());
    root->GetOrAddChild(u"Input", input.put());
    // The operation gets the very item the dialog returned, not a path, so both ends of that
    // hand-over are tested.
    input->SetObject(item.get());
    // The result is kept until the output has been read: the caller checks the code and, after a
    // failure, that document was left as it was passed in.
    HRESULT hr = app->ExecuteOperation(op.get(), 3);
    ComPtr<IUnknown> object;
    root->GetOrAddChild(u"Output", output.put());
    output->GetObject(object.put());
    if (object) document = object.query<IPdfDocument>();
    return hr;
  }
  Host host_;
  std::filesystem::path folder_;
};

TEST_F(OpenDocTest, OpensPdfsAndPicturesAndSaysWhyNotOthers) {
  // A two-page PDF, a 40 × 20 picture dark on its left half, and a text.
  {
    // The inner block releases the document and the bitmap before the files are opened again.
    ComPtr<IPdfDocument> doc;
    const double box[4] = {0, 0, 300, 200};
    ASSERT_TRUE(OnePage(doc, box, 0));
    ComPtr<IPageList> pages;
    doc->GetPages(pages.put());
    ComPtr<IPdfPage> second;
    pages->InsertPage(-1, box, second.put());
    ASSERT_THAT(doc->SaveAs(vl::editor::ToUtf16((folder_ / "two.pdf").string()).c_str()), HrIs(S_OK));
    ComPtr<IHostBitmap> picture;
    ASSERT_THAT(vl::editor::NewHostBitmap(40, 20, kBitmapBgra32, 0xFFFFFFFF, picture.put()), HrIs(S_OK));
    BYTE* pixels = nullptr;
    LONG stride = 0;
    picture->GetPixels(&pixels, &stride);
    // Only three bytes of each four-byte pixel are cleared, which keeps the alpha at 0xFF: columns
    // 0 to 19 become opaque black and 20 to 39 stay white.
    for (LONG y = 0; y < 20; ++y)
      for (LONG x = 0; x < 20; ++x) std::fill_n(pixels + y * stride + x * 4, 3, BYTE{0});
    ASSERT_THAT(picture->SavePng(vl::editor::ToUtf16((folder_ / "half.png").string()).c_str()), HrIs(S_OK));
    std::ofstream(folder_ / "words.txt") << "not a document";
  }
  const struct {
    const char* file;
    HRESULT hr;
    LONG pages;
    double width, height;
  } cases[] = {
      {"two.pdf", S_OK, 2, 300, 200},
      {"half.png", S_OK, 1, 30, 15},
      {"words.txt", static_cast<HRESULT>(0x8007000D), 0, 0, 0},
      {"missing.pdf", HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND), 0, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    ComPtr<IPdfDocument> doc;
    EXPECT_THAT(Open(folder_ / c.file, doc), HrIs(c.hr));
    // A document must come back exactly for the rows that expect pages; a failed open may not
    // leave one behind.
    ASSERT_EQ(doc != nullptr, c.pages > 0);
    if (!doc) continue;
    ComPtr<IPageList> pages;
    LONG count = 0;
    doc->GetPages(pages.put());
    pages->GetCount(&count);
    EXPECT_EQ(count, c.pages);
    ComPtr<IPdfPage> page;
    pages->GetPage(0, page.put());
    double box[4];
    page->GetBox(kBoxCrop, box);
    EXPECT_NEAR(box[2] - box[0], c.width, 1e-3);
    EXPECT_NEAR(box[3] - box[1], c.height, 1e-3);
  }
  // The picture is on its page: dark on the left, white on the right, at 72 dpi.
  ComPtr<IPdfDocument> doc;
  ASSERT_THAT(Open(folder_ / "half.png", doc), HrIs(S_OK));
  ComPtr<IPageList> pages;
  ComPtr<IPdfPage> page;
  doc->GetPages(pages.put());
  pages->GetPage(0, page.put());
  ComPtr<IHostBitmap> drawn;
  ASSERT_THAT(vl::editor::NewHostBitmap(30, 15, kBitmapGrey8, 0xFFFFFFFF, drawn.put()), HrIs(S_OK));
  const LONG rect[4] = {0, 0, 30, 15};
  // Flips y, because page space runs upwards and bitmap rows run downwards: page y 15 lands on row
  // 0 and y 0 on row 15.
  const double matrix[6] = {1, 0, 0, -1, 0, 15};
  ASSERT_THAT(page->DrawToBitmap(drawn.get(), rect, matrix, nullptr, nullptr, nullptr), HrIs(S_OK));
  BYTE* pixels = nullptr;
  LONG stride = 0;
  drawn->GetPixels(&pixels, &stride);
  // The edge between black and white lies at 20 x 0.75 = 15, so columns 5 and 25 are well inside
  // their halves. The loose limits leave room for smoothing.
  EXPECT_LT(pixels[7 * stride + 5], 40);
  EXPECT_GT(pixels[7 * stride + 25], 215);
}

TEST_F(OpenDocTest, TheOpenFileFilterNamesWhatItOpens) {
  vl::Bstr filter;
  ASSERT_THAT(host_.application()->GetFileFilter(u"<allSupp>", 1, filter.put()), HrIs(S_OK));
  for (const char16_t* pattern : {u"*.pdf", u"*.png", u"*.jpg"})
    EXPECT_NE(filter.view().find(pattern), std::u16string_view::npos) << vl::editor::ToUtf8(pattern);
  vl::Bstr other;
  // A token the host does not know is refused instead of giving an empty filter.
  EXPECT_THAT(host_.application()->GetFileFilter(u"<csv>", 1, other.put()), HrIs(E_INVALIDARG));
}

TEST(ThemeColorsTest, KnowTheHighlight) {
  Host host;
  ComPtr<IThemeColors> theme;
  ASSERT_THAT(vl::test::Interaction(host)->GetThemeColors(theme.put()), HrIs(S_OK));
  ULONG argb = 1;
  EXPECT_THAT(theme->GetSystemColor(kThemeHighlight, &argb), HrIs(S_OK));
  EXPECT_EQ(argb, 0xFF3399FFu);
  EXPECT_THAT(theme->GetSystemColor(3, &argb), HrIs(E_INVALIDARG));
  // The variable still held the highlight colour, so 0 shows that the refused call clears its
  // output.
  EXPECT_EQ(argb, 0u);
}

// The list sits inside a group because the toolbar test needs a frame around it; the navigator
// test uses only pages.nav. The ids are looked up by both tests and must match.
constexpr char kLayout[] = R"(<Dialogs><Dialog id="nav.dlg" width="300">
  <Group id="list.frm"><List id="rows.lst" height="100"/></Group>
  <Navigator id="pages.nav"/>
  <Button id="btn.ok" default="true"/>
</Dialog></Dialogs>)";

TEST(DialogPreviewControlsTest, TheNavigatorTellsThePagePicked) {
  Host host;
  auto handler = vl::MakeCom<vl::test::RecordingHandler>();
  ComPtr<IWindow> dialog = vl::test::CreateDialogFrom(host, handler.get(), kLayout, u"nav.dlg");
  ASSERT_TRUE(dialog);
  auto nav = vl::test::ControlOf<IPreviewControl>(dialog.get(), u"pages.nav");
  ASSERT_TRUE(nav);
  LONG page = 0;
  nav->GetCurrentPage(&page);
  EXPECT_EQ(page, -1) << "no pages";
  ASSERT_THAT(nav->SetPageCount(3), HrIs(S_OK));
  // Pages count from 0, so with three pages the last valid index is 2.
  EXPECT_THAT(nav->SelectPage(3), HrIs(E_INVALIDARG));
  EXPECT_THAT(nav->SelectPage(1), HrIs(S_OK));
  // The first pick is valid; the second goes one past the end and is expected to fail and be
  // logged.
  host.ScriptDialog(u"nav.dlg", {UiStep::Select(u"pages.nav", 2), UiStep::Select(u"pages.nav", 3)});
  LONG result = 0;
  dialog->RunModal(0, &result);
  nav->GetCurrentPage(&page);
  EXPECT_EQ(page, 2);
  // SelectPage(1) succeeded as well, yet one event is expected in total: selecting from code must
  // not be reported like a pick in the dialog.
  EXPECT_EQ(std::count(handler->events.begin(), handler->events.end(), "6482:6:pages.nav"), 1);
  EXPECT_EQ(host.uiScriptLog().size(), 1u) << "no fourth page to pick";
  LONG height = 0, width = 0;
  // Height comes before width in this call.
  nav->GetPreferredSize(&height, &width);
  EXPECT_GT(height, 0);
  dialog->Destroy();
}

TEST(DialogPreviewControlsTest, AFrameHoldsAToolbarStripWithMenus) {
  Host host;
  auto handler = vl::MakeCom<vl::test::RecordingHandler>();
  ComPtr<IWindow> dialog = vl::test::CreateDialogFrom(host, handler.get(), kLayout, u"nav.dlg");
  ASSERT_TRUE(dialog);
  auto ui = vl::test::Interaction(host);
  ComPtr<IWindow> list = vl::test::WindowOf(dialog.get(), u"rows.lst"), frame;
  ASSERT_THAT(list->GetParent(frame.put()), HrIs(S_OK));
  // The position has to be taken before GetToolbar, because asking for the strip is what moves the
  // list down.
  UiRect before{};
  list->GetWindowRect(&before);
  ComPtr<IToolbarHost> strips;
  ASSERT_THAT(frame->QueryControl(__uuidof(IToolbarHost), 0, strips.put_void()), HrIs(S_OK));
  ComPtr<IToolbar> strip, again, bar;
  ASSERT_THAT(strips->GetToolbar(strip.put()), HrIs(S_OK));
  ASSERT_THAT(strips->GetToolbar(again.put()), HrIs(S_OK));
  UiRect after{};
  list->GetWindowRect(&after);
  EXPECT_GT(after.top, before.top) << "the strip takes the top of the frame";

  EditorAtom add = vl::editor::AtomOf(u"cmd.test.add"), remove = vl::editor::AtomOf(u"cmd.test.remove");
  ASSERT_THAT(ui->CreateToolbar(list.get(), 0, u"testTb", 0, 3584, bar.put()), HrIs(S_OK));
  bar->InsertCommand(add, -1, 0, 0, nullptr);
  bar->InsertSeparator(-1, 0, 0);
  bar->InsertCommand(remove, -1, 0, 0, nullptr);
  ComPtr<IToolbarItem> item;
  // Creating the bar does not place it; its commands can be found on the strip only after AddItem.
  EXPECT_THAT(strip->FindItem(add, item.put()), HrIs(S_FALSE)) << "not on the strip yet";
  ASSERT_THAT(strip->AddItem(bar.get(), 0, -1, 0), HrIs(S_OK));
  // A strip cannot be put inside itself.
  EXPECT_THAT(strip->AddItem(strip.get(), 0, -1, 0), HrIs(E_INVALIDARG));
  // The search goes through the second pointer, which proves that both name the same strip, and it
  // finds a command inside the added bar. The item found here gets the menu below.
  ASSERT_THAT(again->FindItem(remove, item.put()), HrIs(S_OK)) << "one strip per frame";
  ComPtr<IMenu> menu;
  ASSERT_THAT(ui->CreateMenu(menu.put()), HrIs(S_OK));
  EXPECT_THAT(menu->InsertCommand(add, -1, 0, 0, nullptr, 0), HrIs(S_OK));
  EXPECT_THAT(item->SetMenu(menu.get()), HrIs(S_OK));
  // Painted, the strip shows its buttons above the list.
  std::filesystem::path png = vl::test::ScratchPath("dialog-toolbar.png");
  host.ScriptDialog(u"nav.dlg", {UiStep::Paint(vl::editor::ToUtf16(png.string()))});
  LONG result = 0;
  dialog->RunModal(0, &result);
  // An empty log means that the paint step ran without complaint.
  EXPECT_TRUE(host.uiScriptLog().empty());
  // Only the size is checked, as a sign that something was drawn; the look of the strip is not
  // compared.
  EXPECT_GT(std::filesystem::file_size(png), 1000u);
  std::filesystem::remove(png);
  dialog->Destroy();
}

}  // namespace
