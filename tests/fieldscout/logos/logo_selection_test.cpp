// Logos taken from the document view's selection: an area snapshot drawn where it was selected and
// put back as it was, the image object of a content selection extracted by the editor, what other
// selections give, the manager's add from the selection, and the test search on a snapshot.
#include "core/atoms.h"
#include "core/commands.h"
#include "core/plugin.h"
#include "editor/host/commands/command_states.h"
#include "editor/host/documents/documents.h"
#include "editor/host/host.h"
#include "editor/host/selection/selection.h"
#include "editor/host/views/pages_view.h"
#include "logos/logo_add.h"
#include "logos/logo_database.h"
#include "logos/logo_list.h"

#include "support/hr_matchers.h"
#include "support/run_command.h"
#include "support/test_paths.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>

namespace {

using fieldscout::FieldScoutPlugin;
using fieldscout::LogoEntry;
using fieldscout::LogoList;
using vl::ComPtr;
using vl::test::HrIs;

auto Answer(std::u16string text) {
  return [text](std::u16string& name) {
    name = text;
    return S_OK;
  };
}

std::u16string NameOf(const LogoEntry& entry) {
  return entry.name ? std::u16string(entry.name, SysStringLen(entry.name)) : std::u16string();
}

// Width, height and every byte of a 32-bit picture.
std::vector<BYTE> BytesOf(IHostBitmap* bitmap, LONG& width, LONG& height) {
  LONG stride = 0;
  BYTE* pixels = nullptr;
  bitmap->GetSize(&width, &height);
  bitmap->GetPixels(&pixels, &stride);
  std::vector<BYTE> bytes;
  for (LONG y = 0; y < height; ++y)
    bytes.insert(bytes.end(), pixels + static_cast<size_t>(y) * stride, pixels + static_cast<size_t>(y) * stride + width * 4);
  return bytes;
}

class LogoSelectionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    config_.userDataFolder = vl::test::ScratchPath("fieldscout-logo-selection-test");
    config_.programFolder = vl::test::BinDir();  // PixelSift.dll
    std::filesystem::remove_all(config_.userDataFolder);
    Start();
  }
  void TearDown() override {
    Stop();
    std::filesystem::remove_all(config_.userDataFolder);
  }
  void Start() {
    host_ = std::make_unique<vl::editor::Host>(config_);
    plugin_ = vl::MakeCom<FieldScoutPlugin>();
    ASSERT_THAT(plugin_->SetHost(host_->application()), HrIs(S_OK));
    std::string step;
    ASSERT_THAT(vl::editor::StartPlugin(*host_, plugin_.get(), step), HrIs(S_OK)) << step;
  }
  void Stop() {
    for (auto& doc : docs_) doc->Close(0);
    docs_.clear();
    if (!plugin_) return;
    plugin_->Shutdown();
    plugin_ = nullptr;
    host_->ClearRegistries();
    host_.reset();
  }
  std::vector<LogoEntry> Reread() {
    Stop();
    Start();
    return fieldscout::GetLogoDatabase(*plugin_)->entries;
  }
  ComPtr<IDocumentView> Open(const std::string& sample) {
    ComPtr<IPdfDocument> doc;
    EXPECT_THAT(vl::editor::OpenPdfDocument(vl::test::SamplesDir() + "/pdf/" + sample, doc.put()), HrIs(S_OK));
    if (!doc) return nullptr;
    docs_.push_back(doc);
    return host_->OpenView(doc.get());
  }
  ComPtr<IPdfPage> Page(IDocumentView* view, LONG index) {
    ComPtr<IPdfDocument> doc;
    ComPtr<IPageList> pages;
    ComPtr<IPdfPage> page;
    view->GetDocument(doc.put());
    doc->GetPages(pages.put());
    pages->GetPage(index, page.put());
    return page;
  }
  ComPtr<ISnapshotSelection> Snapshot(IDocumentView* view) {
    ComPtr<ISelection> selection;
    view->GetSelection(selection.put());
    return selection ? selection.query<ISnapshotSelection>() : nullptr;
  }
  bool Called(const std::string& call) const {
    const auto& calls = host_->calls();
    return std::find(calls.begin(), calls.end(), call) != calls.end();
  }
  // The error messages the plug-in showed.
  size_t Errors() const {
    return static_cast<size_t>(std::count_if(host_->messageBoxes().begin(), host_->messageBoxes().end(),
                                             [](const auto& box) { return box.flags == 0x401; }));
  }

  vl::editor::HostConfig config_;
  std::unique_ptr<vl::editor::Host> host_;
  ComPtr<FieldScoutPlugin> plugin_;
  std::vector<ComPtr<IPdfDocument>> docs_;
};

// The area is drawn on the page it was selected on, not on the page the view shows now, and the
// snapshot's settings are the user's again afterwards.
TEST_F(LogoSelectionTest, AnAreaSnapshotIsDrawnWhereItWasSelectedAndPutBack) {
  ComPtr<IDocumentView> view = Open("pdflatex-4-pages.pdf");
  const double area[4] = {100, 500, 500, 700};
  ASSERT_THAT(vl::editor::SelectPageArea(view.get(), 2, area), HrIs(S_OK));
  ComPtr<ISnapshotSelection> snapshot = Snapshot(view.get());
  ASSERT_TRUE(snapshot);
  ASSERT_THAT(snapshot->SetResolution(200), HrIs(S_OK));
  ASSERT_THAT(snapshot->SetScale(50.0), HrIs(S_OK));
  LONG current = -1;
  view->GetCurrentPage(&current);
  ASSERT_EQ(current, 0);

  LogoList list(*plugin_);
  list.Fill();
  ASSERT_THAT(fieldscout::AddLogoFromSelection(*plugin_, list, view.get(), Answer(u"Third page")), HrIs(S_OK));
  // What the same area of each page becomes as a logo picture: the third page's, not the first's.
  for (LONG page : {2, 0}) {
    ComPtr<IHostBitmap> drawn;
    ASSERT_THAT(vl::editor::RenderPageArea(Page(view.get(), page).get(), area, fieldscout::kLogoRenderDpi, drawn.put()),
                HrIs(S_OK));
    ASSERT_THAT(fieldscout::AddLogoFromBitmap(*plugin_, list, drawn.get(), Answer(u"Reference")), HrIs(S_OK));
  }
  ASSERT_EQ(list.size(), 3u);
  LONG w[3], h[3];
  std::vector<BYTE> bytes[3];
  for (size_t i = 0; i < 3; ++i) bytes[i] = BytesOf(list.row(i).picture.get(), w[i], h[i]);
  EXPECT_TRUE(w[0] == w[1] && h[0] == h[1] && bytes[0] == bytes[1]);
  EXPECT_FALSE(w[0] == w[2] && h[0] == h[2] && bytes[0] == bytes[2]);

  LONG dpi = 0, page = -1;
  SHORT option = -1;
  double scale = 0;
  snapshot->GetResolution(&dpi);
  snapshot->GetScale(&scale);
  snapshot->GetOption(&option);
  snapshot->GetPage(&page);
  EXPECT_EQ(dpi, 200);
  EXPECT_EQ(scale, 50.0);
  EXPECT_EQ(option, 0);
  EXPECT_EQ(page, 2);
}

TEST_F(LogoSelectionTest, AFailedDrawingAddsNothingShowsNothingAndPutsTheSnapshotBack) {
  ComPtr<IDocumentView> view = Open("pdflatex-image.pdf");
  const double huge[4] = {0, 0, 100000, 100000};  // beyond the editor's largest bitmap at 150 dpi
  ASSERT_THAT(vl::editor::SelectPageArea(view.get(), 0, huge), HrIs(S_OK));
  LogoList list(*plugin_);
  list.Fill();
  EXPECT_THAT(fieldscout::AddLogoFromSelection(*plugin_, list, view.get(), Answer(u"x")), HrIs(E_INVALIDARG));
  EXPECT_EQ(list.size(), 0u);
  EXPECT_EQ(Errors(), 0u);
  EXPECT_TRUE(host_->prompts().empty());
  LONG dpi = 0;
  double scale = 0;
  Snapshot(view.get())->GetResolution(&dpi);
  Snapshot(view.get())->GetScale(&scale);
  EXPECT_EQ(dpi, vl::editor::kSnapshotDefaultDpi);
  EXPECT_EQ(scale, vl::editor::kSnapshotDefaultScale);
}

// An image object is taken through the editor's extraction; other selections give nothing, and
// none of them asks for a name or shows a message unless a logo is made.
TEST_F(LogoSelectionTest, WhatEachSelectionGives) {
  ComPtr<IDocumentView> view = Open("pdflatex-image.pdf");
  const struct Row {
    const char* name;
    LONG kind;  // -1: an area snapshot, -2: nothing selected, -3: no view
    HRESULT expected;
    bool extracts;
  } rows[] = {
      {"no view", -3, S_FALSE, false},
      {"nothing selected", -2, S_FALSE, false},
      {"text", kContentText, S_FALSE, false},
      {"an image", kContentImage, S_OK, true},
      {"an area", -1, S_OK, false},
  };
  LogoList list(*plugin_);
  list.Fill();
  size_t added = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    host_->ClearCalls();
    vl::editor::ClearSelection(view.get());
    if (row.kind >= 0) {
      ASSERT_THAT(vl::editor::SelectContentObject(view.get(), 0, row.kind, 0), HrIs(S_OK));
    } else if (row.kind == -1) {
      const double area[4] = {150, 400, 450, 650};
      ASSERT_THAT(vl::editor::SelectPageArea(view.get(), 0, area), HrIs(S_OK));
    }
    const HRESULT hr = fieldscout::AddLogoFromSelection(*plugin_, list, row.kind == -3 ? nullptr : view.get(),
                                                       Answer(vl::editor::ToUtf16(row.name)));
    EXPECT_THAT(hr, HrIs(row.expected));
    EXPECT_EQ(Called("op.document.extractImage::Do"), row.extracts);
    EXPECT_EQ(fieldscout::SelectionHoldsImage(row.kind == -3 ? nullptr : view.get()), row.expected == S_OK);
    if (hr == S_OK) ++added;
    EXPECT_EQ(list.size(), added);
  }
  EXPECT_EQ(Errors(), 0u);

  // Both come back from the file with their pictures and key points; the image's picture is the
  // photograph at its own 300 x 200 pixels.
  const std::vector<LogoEntry> stored = Reread();
  ASSERT_EQ(stored.size(), 2u);
  EXPECT_EQ(NameOf(stored[0]), u"an image");
  EXPECT_EQ(NameOf(stored[1]), u"an area");
  for (const LogoEntry& entry : stored) {
    SCOPED_TRACE(vl::editor::ToUtf8(NameOf(entry)));
    ASSERT_TRUE(entry.picture);
    EXPECT_GT(entry.keyPoints.size(), 1000u);
    EXPECT_EQ(entry.checked, 1);
  }
  LONG w = 0, h = 0;
  stored[0].picture->GetSize(&w, &h);
  EXPECT_EQ(w, 300);
  EXPECT_EQ(h, 200);
}

TEST_F(LogoSelectionTest, AFailedExtractionIsReturnedWithoutAMessage) {
  ComPtr<IDocumentView> view = Open("pdflatex-image.pdf");
  ASSERT_THAT(vl::editor::SelectContentObject(view.get(), 0, kContentImage, 0), HrIs(S_OK));
  host_->FailCall("op.document.extractImage::Do", E_ACCESSDENIED);
  LogoList list(*plugin_);
  list.Fill();
  EXPECT_THAT(fieldscout::AddLogoFromSelection(*plugin_, list, view.get(), Answer(u"x")), HrIs(E_ACCESSDENIED));
  EXPECT_EQ(list.size(), 0u);
  EXPECT_EQ(Errors(), 0u);
}

// "cmd.addLogoToDB" opens the manager for the view, which adds the selection's logo a moment later;
// the manager's own add command is enabled only while the active view's selection holds an image.
TEST_F(LogoSelectionTest, TheManagerAddsTheViewsSelection) {
  ComPtr<IDocumentView> view = Open("pdflatex-image.pdf");
  const double area[4] = {150, 400, 450, 650};
  ASSERT_THAT(vl::editor::SelectPageArea(view.get(), 0, area), HrIs(S_OK));
  host_->ScriptDialog(u"findlogos.dlg", {vl::editor::UiStep::Advance(100)});
  host_->ScriptPromptAnswers({{false, u"From the view"}});
  ASSERT_THAT(host_->ExecuteCommand(u"cmd.addLogoToDB", view.get()), HrIs(S_FALSE));
  EXPECT_EQ(host_->prompts().size(), 1u);

  // Opened without a view nothing is added by itself; the add command takes the area, and refuses
  // once nothing is selected.
  host_->ScriptDialog(u"findlogos.dlg", {vl::editor::UiStep::Advance(100),
                                        vl::editor::UiStep::Command(u"cmd.logolist.add.fromSelection")});
  host_->ScriptPromptAnswers({{false, u"By command"}});
  ASSERT_THAT(host_->ExecuteCommand(u"cmd.manageLogoDB"), HrIs(S_FALSE));
  EXPECT_EQ(host_->prompts().size(), 2u);
  vl::editor::ClearSelection(view.get());
  host_->ScriptDialog(u"findlogos.dlg", {vl::editor::UiStep::Command(u"cmd.logolist.add.fromSelection")});
  ASSERT_THAT(host_->ExecuteCommand(u"cmd.manageLogoDB"), HrIs(S_FALSE));
  EXPECT_EQ(host_->prompts().size(), 2u);
  EXPECT_FALSE(host_->uiScriptLog().empty());  // the disabled command was refused

  const std::vector<LogoEntry> stored = Reread();
  ASSERT_EQ(stored.size(), 2u);
  EXPECT_EQ(NameOf(stored[0]), u"From the view");
  EXPECT_EQ(NameOf(stored[1]), u"By command");
  EXPECT_FALSE(stored[0].keyPoints.empty());
}

// The development command runs the search on the view's snapshot; it can act only on one.
TEST_F(LogoSelectionTest, TheTestSearchRunsOnTheViewsSnapshot) {
  ComPtr<IDocumentView> view = Open("pdflatex-image.pdf");
  // The editor creates the command from the plug-in's UI description, handled by the plug-in's sink.
  ComPtr<IUnknown> kor;
  vl::Bstr name(u"KOR");
  ASSERT_THAT(host_->application()->GetExtension(name.get(), kor.put()), HrIs(S_OK));
  ComPtr<ICommandUpdater> updater;
  ComPtr<ICommandRegistry> registry;
  ComPtr<ICommand> manage, test;
  kor.query<IInteractionServices>()->GetCommandUpdater(updater.put());
  updater->GetCommandRegistry(registry.put());
  ASSERT_THAT(registry->GetCommand(vl::editor::AtomOf(u"cmd.manageLogoDB"), manage.put()), HrIs(S_OK));
  ComPtr<ICommandHandler> sink;
  manage->GetHandler(sink.put());
  ASSERT_THAT(registry->CreateCommand(vl::editor::AtomOf(u"cmd.testFindLogoOp"), 0, sink.get(), test.put()),
              HrIs(S_OK));

  LONG state = -1;
  ASSERT_THAT(vl::editor::CommandState(*host_, u"cmd.testFindLogoOp", view.get(), &state), HrIs(S_OK));
  EXPECT_EQ(state, 2);
  ASSERT_THAT(vl::editor::SelectContentObject(view.get(), 0, kContentImage, 0), HrIs(S_OK));
  ASSERT_THAT(vl::editor::CommandState(*host_, u"cmd.testFindLogoOp", view.get(), &state), HrIs(S_OK));
  EXPECT_EQ(state, 2);
  const double area[4] = {150, 400, 450, 650};
  ASSERT_THAT(vl::editor::SelectPageArea(view.get(), 0, area), HrIs(S_OK));
  ASSERT_THAT(vl::editor::CommandState(*host_, u"cmd.testFindLogoOp", view.get(), &state), HrIs(S_OK));
  EXPECT_EQ(state, 0);

  host_->ClearCalls();
  host_->ScriptDialog(u"findlogos.dlg", {});
  ASSERT_THAT(host_->ExecuteCommand(u"cmd.testFindLogoOp", view.get()), HrIs(S_FALSE));
  EXPECT_TRUE(Called("IHostApplication::CreateOperation(op.findLogos)"));
  EXPECT_TRUE(Called("IHostApplication::ExecuteOperation"));
  LONG dpi = 0;
  Snapshot(view.get())->GetResolution(&dpi);
  EXPECT_EQ(dpi, vl::editor::kSnapshotDefaultDpi);
  // Without a snapshot the command does nothing.
  vl::editor::ClearSelection(view.get());
  host_->ClearCalls();
  EXPECT_THAT(fieldscout::RunTestFindLogoCommand(*plugin_, view.get()), HrIs(S_OK));
  EXPECT_FALSE(Called("IHostApplication::CreateOperation(op.findLogos)"));
}

// vellora selects in the document's view as a user does and adds from that selection; find-logos
// gives the outline in the page's own space, also on pages shown turned.
struct FoundLine {
  int page = 0;
  double box[4] = {0, 0, 0, 0};
};
std::vector<FoundLine> FoundLines(const std::string& out) {
  std::vector<FoundLine> lines;
  size_t at = 0;
  while ((at = out.find("  page ", at)) != std::string::npos) {
    FoundLine line;
    const size_t box = out.find('[', at);
    if (box == std::string::npos || std::sscanf(out.c_str() + at, "  page %d", &line.page) != 1 ||
        std::sscanf(out.c_str() + box, "[%lf %lf %lf %lf]", &line.box[0], &line.box[1], &line.box[2], &line.box[3]) != 4)
      break;
    lines.push_back(line);
    at = box;
  }
  return lines;
}

TEST(VelloraLogoSelection, AddsFromASelectionAndFindsItInPageSpace) {
  const std::filesystem::path data = vl::test::ScratchPath("vellora-logo-selection");
  std::filesystem::remove_all(data);
  auto run = [&](const std::string& arguments, int* code) {
    return vl::test::RunCommand(vl::test::BinDir() + "/vellora --user-data '" + data.string() + "' " + arguments + " 2>&1",
                                code);
  };
  const std::string image = vl::test::SamplesDir() + "/pdf/pdflatex-image.pdf";
  const std::string turned = vl::test::SamplesDir() + "/pdf/habibi-rotated.pdf";
  int code = -1;
  // The page's image object, drawn at 300 x 200 points from (147.6, 412.6).
  std::string out = run("logos add-from '" + image + "' --page 1 --image 1 --name Photo", &code);
  ASSERT_EQ(code, 0) << out;
  const size_t added = out.find("added ");
  ASSERT_NE(added, std::string::npos) << out;
  const std::string photoId = out.substr(added + 6, out.find(' ', added + 6) - (added + 6));
  EXPECT_NE(out.find("\"Photo\"  300x200"), std::string::npos) << out;
  out = run("find-logos '" + image + "'", &code);
  EXPECT_EQ(code, 0) << out;
  std::vector<FoundLine> found = FoundLines(out);
  ASSERT_EQ(found.size(), 1u) << out;
  const double placed[4] = {147.6, 412.6, 447.6, 612.6};
  for (int k = 0; k < 4; ++k) EXPECT_NEAR(found[0].box[k], placed[k], 3) << out;
  EXPECT_NE(out.find(photoId), std::string::npos) << out;
  run("logos remove " + photoId, &code);

  // The text at the top of a page turned a quarter, found on all four pages (turned 90, 180, 270
  // and 0 degrees) at the same place of the page's own space.
  out = run("logos add-from '" + turned + "' --page 1 --rect 40,700,240,800 --name Habibi", &code);
  ASSERT_EQ(code, 0) << out;
  out = run("find-logos '" + turned + "'", &code);
  EXPECT_EQ(code, 0) << out;
  found = FoundLines(out);
  ASSERT_EQ(found.size(), 4u) << out;
  for (const FoundLine& line : found) {
    SCOPED_TRACE(line.page);
    EXPECT_NEAR(line.box[0], 62, 4);
    EXPECT_NEAR(line.box[1], 766, 4);
    EXPECT_NEAR(line.box[2], 126, 4);
    EXPECT_NEAR(line.box[3], 779, 4);
  }

  const std::pair<std::string, const char*> refused[] = {
      {"logos add-from '" + image + "' --page 1 --image 2", "no such image on the page"},
      {"logos add-from '" + image + "' --page 1 --image 1 --rect 1,1,9,9", "usage"},
      {"logos add-from '" + image + "' --page 1 --rect 0,0,200000,200000", "not added"},
  };
  for (const auto& [arguments, says] : refused) {
    out = run(arguments, &code);
    EXPECT_NE(code, 0) << arguments;
    EXPECT_NE(out.find(says), std::string::npos) << arguments << "\n" << out;
  }
  std::filesystem::remove_all(data);
}

// The development commands of the plug-in's ribbon layout reach its handler from the command line
// too: the test search is enabled only over an area the region selects, and runs there.
TEST(VelloraLogoSelection, TheRibbonsTestCommandsRunAsClicksWould) {
  const std::filesystem::path data = vl::test::ScratchPath("vellora-ribbon-test-commands");
  std::filesystem::remove_all(data);
  const std::string image = vl::test::SamplesDir() + "/pdf/pdflatex-image.pdf";
  const std::string vellora =
      vl::test::BinDir() + "/vellora --user-data '" + data.string() + "' commands --doc '" + image + "'";
  int code = -1;
  std::string out = vl::test::RunCommand(vellora + " 2>&1", &code);
  EXPECT_EQ(code, 0) << out;
  EXPECT_NE(out.find("command cmd.testFindLogoOp: disabled"), std::string::npos) << out;
  EXPECT_NE(out.find("command cmd.takephoto: enabled"), std::string::npos) << out;
  out = vl::test::RunCommand(vellora + " --exec cmd.testFindLogoOp 2>&1", &code);
  EXPECT_EQ(code, 0) << out;
  EXPECT_NE(out.find("cmd.testFindLogoOp\n  disabled: not run"), std::string::npos) << out;
  out = vl::test::RunCommand(vellora + " --region 1:150,410,450,615 --exec cmd.testFindLogoOp 2>&1", &code);
  EXPECT_EQ(code, 0) << out;
  EXPECT_NE(out.find("cmd.testFindLogoOp\n  result 0x00000001"), std::string::npos) << out;
  std::filesystem::remove_all(data);
}

}  // namespace
