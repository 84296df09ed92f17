// The logo-from-file dialog as the user works it: a file chosen, paged through and framed, the
// choice it reports in page space, the files it cannot show, and the logo the manager adds from it
// as the database file holds it afterwards.
#include "core/plugin.h"
#include "editor/host/documents/documents.h"
#include "editor/host/host.h"
#include "logos/logo_database.h"
#include "logos/logo_from_file.h"
#include "logos/logo_thumbnails.h"

#include "logo_plugin_fixture.h"
#include "support/hr_matchers.h"
#include "support/run_command.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

namespace {

using fieldscout::LogoEntry;
using fieldscout::LogoFromFileDialog;
using vl::ComPtr;
using vl::editor::PromptAnswer;
using vl::editor::UiStep;
using vl::test::HrIs;

// Size is in page units. A rotation of 0 means the page is left as inserted, without a SetRotation
// call.
struct PageSpec {
  double width, height;
  LONG rotation;
};

// Dark bars on a light field: something for PixelSift to find key points on.
std::vector<BYTE> Bars(LONG width, LONG height) {
  // Rows are packed without padding, so pixel (x, y) is at y * width + x. At 120 × 80 the pattern
  // fills rows 11 to 69 and columns 13 to 107 in stripes six pixels wide: x = 24 to 29 is dark
  // (25), x = 30 to 35 light (240). The light margin on each side gives the drawing clear edges.
  std::vector<BYTE> grey(size_t(width) * size_t(height));
  for (LONG y = 0; y < height; ++y)
    for (LONG x = 0; x < width; ++x)
      grey[size_t(y) * size_t(width) + size_t(x)] =
          y > height / 8 && y < height * 7 / 8 && (x / 6) % 2 == 0 && x > width / 10 && x < width * 9 / 10 ? 25 : 240;
  return grey;
}

// A PDF whose pages each show the bars over their left half.
void WritePdf(const std::filesystem::path& file, const std::vector<PageSpec>& pages) {
  // A failed ASSERT leaves only this helper, so the rest of SetUp still runs. GoogleTest then
  // skips the test body because the failure is fatal.
  ComPtr<IPdfDocument> doc;
  ASSERT_THAT(vl::editor::NewPdfDocument(doc.put()), HrIs(S_OK));
  ComPtr<IPageList> list;
  ASSERT_THAT(doc->GetPages(list.put()), HrIs(S_OK));
  for (const PageSpec& p : pages) {
    const double box[4] = {0, 0, p.width, p.height};
    ComPtr<IPdfPage> page;
    // Pages end up in the order of the list, and the tests rely on that when they pick a page by
    // its zero-based index.
    ASSERT_THAT(list->InsertPage(-1, box, page.put()), HrIs(S_OK));
    const std::vector<BYTE> grey = Bars(120, 80);
    // A PDF image fills the unit square, which this matrix scales and moves. For a 200 × 100 page
    // it becomes 100 × 50 with its lower left corner at (0, 25), so the bars cover x 0 to 100 and
    // y 25 to 75.
    const double matrix[6] = {p.width / 2, 0, 0, p.height / 2, 0, p.height / 4};
    ASSERT_THAT(page->AddImage(grey.data(), static_cast<ULONG>(grey.size()), 120, 80, 1, matrix), HrIs(S_OK));
    ASSERT_THAT(page->AddContent(2), HrIs(S_OK));
    if (p.rotation) {
      ASSERT_THAT(page->SetRotation(p.rotation), HrIs(S_OK));
    }
  }
  ASSERT_THAT(doc->SaveAs(vl::editor::ToUtf16(file.string()).c_str()), HrIs(S_OK));
  doc->Close(0);
}

// SetUp writes the input files anew for each test, under the test's own user data folder. The
// tests then script the dialog, or run vellora, against those files.
class LogoFromFileTest : public vl::test::LogoPluginTest {
 protected:
  LogoFromFileTest() : LogoPluginTest("fieldscout-logo-from-file-test", true) {}
  void SetUp() override {
    LogoPluginTest::SetUp();
    folder_ = config_.userDataFolder / "files";
    std::filesystem::create_directories(folder_);
    WritePdf(File("one.pdf"), {{200, 100, 0}});
    WritePdf(File("three.pdf"), {{200, 100, 0}, {300, 150, 0}, {100, 200, 90}});
    ComPtr<IHostBitmap> picture;
    ASSERT_THAT(vl::editor::NewHostBitmap(120, 80, kBitmapBgra32, 0xFFFFFFFF, picture.put()), HrIs(S_OK));
    BYTE* pixels = nullptr;
    LONG stride = 0;
    picture->GetPixels(&pixels, &stride);
    const std::vector<BYTE> grey = Bars(120, 80);
    // One grey value goes into blue, green and red, and the fourth byte stays as the bitmap was
    // created. The target row is found through its stride because it may be padded, while the
    // source rows are packed.
    for (LONG y = 0; y < 80; ++y)
      for (LONG x = 0; x < 120; ++x) std::fill_n(pixels + y * stride + x * 4, 3, grey[size_t(y) * 120 + size_t(x)]);
    ASSERT_THAT(picture->SavePng(vl::editor::ToUtf16(File("bars.png")).c_str()), HrIs(S_OK));
    // Plain text under a PDF name, for the unreadable-file case. The temporary stream closes at
    // the end of this statement, so the text is on disk before a dialog opens it.
    std::ofstream(folder_ / "notes.pdf") << "these are not the pages you are looking for";
  }
  // Joins the path without checking that the file exists, which lets a test name a missing file or
  // one still to be written.
  std::string File(const char* name) const { return (folder_ / name).string(); }
  static UiStep Choose(const std::string& file) { return UiStep::ChooseFile(u"choose.btn", vl::editor::ToUtf16(file)); }

  // Runs the dialog by itself with the steps; its result.
  LONG RunDialog(std::vector<UiStep> steps, ComPtr<LogoFromFileDialog>& dialog) {
    // The caller receives the dialog so that page() and cropRect() can still be read after the
    // run. The steps must be scripted before the run, which plays them. A confirmed dialog returns
    // 1, one that could not be confirmed 2.
    dialog = vl::MakeCom<LogoFromFileDialog>(*plugin_);
    host_->ScriptDialog(u"logofromfile.dlg", std::move(steps));
    return dialog->RunLogoFromFileDialog(nullptr);
  }

  std::filesystem::path folder_;
};

TEST_F(LogoFromFileTest, ReportsThePageAndTheFrameInPageSpace) {
  // The three-page file shows its navigator; the preview is 464 × 335 pixels then, and its first
  // page (200 × 100) is drawn 2.26 pixels a unit from (6, 54.5): the bottom right handle is at
  // (458, 280.5).
  struct Case {
    const char* what;
    std::string file;
    std::vector<UiStep> steps;
    LONG page;
    // Left, bottom, right and top in page units, with y growing upward.
    double rect[4];
    // How many lines the host's script log gains, one for a step that could not be carried out.
    size_t refused;
  };
  // In the drag case the handle moves by (-226, -112) pixels, which at 2.26 pixels a unit is -100
  // and 49.6 units. The frame's right edge goes from 200 to 100 and its bottom from 0 to 49.6. The
  // second drag asks for 1900 pixels to the right, but the frame keeps its width of 100 and stops
  // at 200. The picture's 120 × 80 pixels at 96 an inch make 90 × 60 units at 72 an inch.
  const std::vector<Case> cases = {
      {"one page: the whole page, no navigator to page with",
       File("one.pdf"),
       {UiStep::Select(u"previewdoc.nav", 0)},
       0,
       {0, 0, 200, 100},
       1},
      {"three pages: starts on the first", File("three.pdf"), {}, 0, {0, 0, 200, 100}, 0},
      {"the second page", File("three.pdf"), {UiStep::Select(u"previewdoc.nav", 1)}, 1, {0, 0, 300, 150}, 0},
      {"a page turned a quarter: its whole box in its own space",
       File("three.pdf"),
       {UiStep::Select(u"previewdoc.nav", 2)},
       2,
       {0, 0, 100, 200},
       0},
      {"the bottom right handle dragged to the middle, then the frame dragged past the right edge: it stops there",
       File("three.pdf"),
       {UiStep::Drag(u"file.pct", 458, 280, 232, 168), UiStep::Drag(u"file.pct", 100, 111, 2000, 111)},
       0,
       {100, 49.6, 200, 100},
       0},
      {"a picture: one page of its size at 96 pixels an inch", File("bars.png"), {}, 0, {0, 0, 90, 60}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The file comes first because paging and dragging need a document in the preview. No step
    // presses OK: the dialog is confirmed once the steps have run out.
    std::vector<UiStep> steps{Choose(c.file)};
    steps.insert(steps.end(), c.steps.begin(), c.steps.end());
    // One host serves all the cases and its log keeps growing, so only the difference belongs to
    // this case.
    const size_t logged = host_->uiScriptLog().size();
    ComPtr<LogoFromFileDialog> dialog;
    ASSERT_EQ(RunDialog(steps, dialog), 1);
    EXPECT_EQ(host_->uiScriptLog().size() - logged, c.refused);
    ASSERT_TRUE(dialog->page());
    // Starting at -1 keeps a GetIndex that sets nothing from passing as page 0.
    LONG index = -1;
    dialog->page()->GetIndex(&index);
    EXPECT_EQ(index, c.page);
    // Half a unit is a little over one preview pixel (1 / 2.26 = 0.44), which allows for drags in
    // whole pixels.
    for (int k = 0; k < 4; ++k) EXPECT_NEAR(dialog->cropRect()[k], c.rect[k], 0.5) << k;
  }
}

TEST_F(LogoFromFileTest, AFileItCannotShowLeavesItWithoutADocument) {
  struct Case {
    const char* what;
    std::vector<UiStep> steps;
    std::u16string tip;  // the last one shown
  };
  // An empty name stands for a cancelled file choice, after which the tip is still the invitation
  // to choose a file.
  const std::vector<Case> cases = {
      {"no such file", {Choose(File("missing.pdf"))}, u"No such file."},
      {"neither a PDF nor a picture", {Choose(File("notes.pdf"))}, u"The file cannot be read (0x8007000D)."},
      {"the file dialog cancelled", {UiStep::ChooseFile(u"choose.btn", u"")}, u"Choose a file to preview."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const size_t logged = host_->uiScriptLog().size();
    ComPtr<LogoFromFileDialog> dialog;
    EXPECT_EQ(RunDialog(c.steps, dialog), 2) << "OK stays disabled";
    EXPECT_FALSE(dialog->page());
    EXPECT_EQ(host_->uiScriptLog().size() - logged, 1u);  // the confirmation refused
    // Calling back() on an empty list is undefined, so the test stops here if no tip was shown.
    ASSERT_FALSE(host_->previewTips().empty());
    EXPECT_EQ(host_->previewTips().back(), c.tip);
  }
}

TEST_F(LogoFromFileTest, ASecondFileClosesTheFirst) {
  ComPtr<LogoFromFileDialog> dialog;
  EXPECT_EQ(RunDialog({Choose(File("three.pdf")), Choose(File("one.pdf"))}, dialog), 1);
  const auto& shown = host_->previewDocuments();
  ASSERT_EQ(shown.size(), 2u);
  // A closed document keeps nothing more.
  ComPtr<IPageList> pages;
  // The same call is tried on both documents. Its success on the second shows that the arguments
  // are good, so the refusal by the first comes from its being closed.
  ASSERT_THAT(shown[1]->GetPages(pages.put()), HrIs(S_OK));
  EXPECT_TRUE(FAILED(shown[0]->SetCustomData(0x54455354, pages.get()))) << "the first document is closed";
  EXPECT_THAT(shown[1]->SetCustomData(0x54455354, pages.get()), HrIs(S_OK));
  shown[1]->RemoveCustomData(0x54455354);
  LONG index = -1;
  ASSERT_TRUE(dialog->page());
  dialog->page()->GetIndex(&index);
  EXPECT_EQ(index, 0);
  EXPECT_NEAR(dialog->cropRect()[2], 200, 0.01);
}

TEST_F(LogoFromFileTest, TheManagerAddsTheFramedLogo) {
  struct Case {
    const char* what;
    std::vector<UiStep> fileSteps;
    // Each answer pairs a cancelled flag with the text typed; a cancelled prompt has no text.
    std::vector<PromptAnswer> prompts;
    std::vector<std::u16string> names;  // of the stored logos
  };
  const std::vector<Case> cases = {
      {"a PDF's framed page area", {Choose(File("one.pdf"))}, {{false, u"Bars"}}, {u"Bars"}},
      {"a picture", {Choose(File("bars.png"))}, {{false, u"Picture"}}, {u"Picture"}},
      {"the dialog cancelled: no name asked, nothing added",
       {Choose(File("one.pdf")), UiStep::Press(u"btn.cancel")},
       {},
       {}},
      {"the name prompt cancelled", {Choose(File("one.pdf"))}, {{true, std::nullopt}}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The folder goes before the reread, so each case starts from an empty database and the count
    // below covers its own logo alone.
    std::filesystem::remove_all(config_.userDataFolder / "LogoDB");
    Reread();
    // The manager's command opens the file dialog from inside ExecuteCommand, so both scripts and
    // the prompt answers have to be in place before that call.
    host_->ScriptDialog(u"logofromfile.dlg", c.fileSteps);
    host_->ScriptDialog(u"findlogos.dlg", {UiStep::Command(u"cmd.logolist.add.fromFile")});
    host_->ScriptPromptAnswers(c.prompts);
    EXPECT_THAT(host_->ExecuteCommand(u"cmd.manageLogoDB"), HrIs(S_FALSE));
    // Catches a missing name prompt as well as an unwanted one: cancelling the file dialog must
    // lead to none.
    EXPECT_EQ(host_->prompts().size(), c.prompts.size());
    EXPECT_TRUE(host_->messageBoxes().empty());
    const std::vector<LogoEntry> stored = Reread();
    ASSERT_EQ(stored.size(), c.names.size());
    for (size_t i = 0; i < stored.size(); ++i) {
      EXPECT_EQ(std::u16string(stored[i].name, SysStringLen(stored[i].name)), c.names[i]);
      ASSERT_TRUE(stored[i].picture);
      LONG w = 0, h = 0;
      stored[i].picture->GetSize(&w, &h);
      // The PDF draws its image 100 × 50 units large, about 208 × 104 pixels at 150 dpi, so the
      // limits leave room for the trimming.
      EXPECT_GT(w, 100);  // the bars at 150 dpi, trimmed to what is drawn
      EXPECT_GT(h, 50);
      EXPECT_FALSE(stored[i].keyPoints.empty());
      EXPECT_TRUE(stored[i].checked);
    }
  }
}

// A picture's rows may be padded differently from the display image's: each row is copied by itself.
TEST(LogoThumbnailTest, CopiesEveryRowWhateverTheStrides) {
  vl::editor::Host host;
  vl::Bstr kor(u"KOR");
  ComPtr<IUnknown> object;
  host.application()->GetExtension(kor.get(), object.put());
  auto interaction = object.query<IInteractionServices>();
  ASSERT_TRUE(interaction);
  // Layouts without alpha must come out opaque. The 32-bit one without alpha also gets 10 written
  // to its fourth byte, and 255 has to replace it; only the layout with alpha keeps the 10.
  const struct {
    LONG format;
    BYTE expected[4];  // the last pixel of the last row
  } cases[] = {{kBitmapGrey8, {7, 7, 7, 255}},
               {kBitmapBgr24, {7, 8, 9, 255}},
               {kBitmapBgrx32, {7, 8, 9, 255}},
               {kBitmapBgra32, {7, 8, 9, 10}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.format);
    ComPtr<IHostBitmap> picture;
    ASSERT_THAT(vl::editor::NewHostBitmap(13, 5, c.format, 0xFF000000, picture.put()), HrIs(S_OK));
    BYTE* pixels = nullptr;
    LONG stride = 0;
    picture->GetPixels(&pixels, &stride);
    const int n = c.format == kBitmapGrey8 ? 1 : c.format == kBitmapBgr24 ? 3 : 4;
    // A wrong stride shifts each row further than the one before, so the last pixel of the last
    // row shows the error most clearly.
    BYTE* last = pixels + 4 * stride + 12 * n;
    for (int k = 0; k < n; ++k) last[k] = static_cast<BYTE>(7 + k);
    ComPtr<IUnknown> image = fieldscout::MakeLogoThumbnail(interaction.get(), picture.get());
    auto buffer = image ? image.query<IPixelBuffer>() : nullptr;
    ASSERT_TRUE(buffer);
    LONG w = 0, h = 0, targetStride = 0;
    BYTE* target = nullptr;
    buffer->GetSize(&w, &h);
    buffer->GetPixels(&target, &targetStride);
    EXPECT_EQ(w, 13);
    EXPECT_EQ(h, 5);
    // The display image has four bytes a pixel whatever the source had, hence 12 * 4 here against
    // 12 * n above.
    const BYTE* got = target + 4 * targetStride + 12 * 4;
    EXPECT_EQ(std::vector<BYTE>(got, got + 4), std::vector<BYTE>(c.expected, c.expected + 4));
    // The picture itself now has the display's layout, for every holder of it.
    LONG format = 0;
    picture->GetFormat(&format);
    EXPECT_EQ(format, kBitmapBgra32);
  }
  EXPECT_EQ(fieldscout::LogoThumbnailSizeAt(72).width, 150);
  EXPECT_EQ(fieldscout::LogoThumbnailSizeAt(144).height, 150);
}

TEST_F(LogoFromFileTest, VelloraAddsALogoThroughTheDialog) {
  const std::string vellora = vl::test::BinDir() + "/vellora --user-data '" +
                              (config_.userDataFolder / "vellora").string() + "' logos manage ";
  int code = -1;
  // Arguments given with --file-step drive the file dialog and those with --step the manager. The
  // paint steps save each dialog as a picture, the file dialog's after the second page is
  // selected.
  const std::string out = vl::test::RunCommand(
      vellora + "--step command:cmd.logolist.add.fromFile --file-step choose:choose.btn='" + File("three.pdf") +
          "' --file-step select:previewdoc.nav=1 --file-step paint:'" + File("from-file.png") +
          "' --prompt Coati --step paint:'" + File("manager.png") + "' 2>&1",
      &code);
  EXPECT_EQ(code, 0) << out;
  EXPECT_NE(out.find("[x] \"Coati\""), std::string::npos) << out;
  // A picture that was never written fails the test too, since file_size throws for a missing
  // file.
  for (const char* picture : {"from-file.png", "manager.png"})
    EXPECT_GT(std::filesystem::file_size(folder_ / picture), 2000u) << picture;
}

}  // namespace

namespace {

// The crop frame's hit-test lines are debug output: kept out of what vellora prints, and written to
// the debug log when the user switches it on.
TEST_F(LogoFromFileTest, DebugOutputStaysOutOfVellorasResult) {
  const std::string log = File("debug.log");
  // The first drag starts inside the crop frame and the second near the preview's corner, outside
  // it, to bring about both kinds of hit-test line.
  const std::string command = " --user-data '" + (config_.userDataFolder / "vellora").string() +
                              "' logos manage --step command:cmd.logolist.add.fromFile --file-step choose:choose.btn='" +
                              File("one.pdf") + "' --file-step drag:file.pct=150,150,160,170" +
                              " --file-step drag:file.pct=2,2,5,5 --prompt Coati 2>&1";
  struct Row {
    const char* name;
    std::string environment;
    bool logged;
  };
  // The run without a log must come first: both rows read the same file and nothing deletes it in
  // between.
  for (const Row& row : {Row{"no log", "", false}, Row{"log switched on", "VELLORA_DEBUG_LOG='" + log + "' ", true}}) {
    SCOPED_TRACE(row.name);
    int code = -1;
    const std::string out = vl::test::RunCommand(row.environment + vl::test::BinDir() + "/vellora" + command, &code);
    EXPECT_EQ(code, 0) << out;
    EXPECT_EQ(out.find("Inside\n"), std::string::npos) << out;
    EXPECT_EQ(out.find("None\n"), std::string::npos) << out;
    // Without a log file the stream fails to open and the text read is empty, which is what the
    // first row expects.
    std::ifstream in(log);
    const std::string kept((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(kept.find("Inside\n") != std::string::npos, row.logged) << kept;
  }
}

}  // namespace
