// The logo-database manager as the user works it: the dialog opened by its commands, the list's
// commands on selected and checked rows, the name prompt, and the changes as the database file
// holds them afterwards.
#include "core/plugin.h"
#include "editor/host/clipboard/clipboard.h"
#include "editor/host/host.h"
#include "logos/logo_add.h"
#include "logos/logo_database.h"
#include "logos/logo_list.h"

#include "logo_plugin_fixture.h"
#include "support/hr_matchers.h"
#include "support/run_command.h"
#include "support/test_paths.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

namespace {

using fieldscout::FieldScoutPlugin;
using fieldscout::LogoEntry;
using vl::ComPtr;
using vl::editor::PromptAnswer;
using vl::editor::UiStep;
using vl::test::HrIs;

std::u16string NameOf(const LogoEntry& entry) {
  return entry.name ? std::u16string(entry.name, SysStringLen(entry.name)) : std::u16string();
}

class LogoManagerTest : public vl::test::LogoPluginTest {
 protected:
  LogoManagerTest() : LogoPluginTest("fieldscout-logo-manager-test", true) {}

  std::vector<std::u16string> Names(const std::vector<LogoEntry>& entries) {
    std::vector<std::u16string> names;
    for (const auto& e : entries) names.push_back(NameOf(e) + (e.checked ? u"+" : u"-"));
    return names;
  }

  // A picture with some structure: dark bars of a few widths on white.
  ComPtr<IHostBitmap> Picture(int seed) {
    ComPtr<IHostBitmap> bitmap;
    plugin_->imaging()->CreateBitmap(120, 80, 6, 0, bitmap.put());
    BYTE* pixels = nullptr;
    LONG stride = 0;
    bitmap->GetPixels(&pixels, &stride);
    for (LONG y = 0; y < 80; ++y)
      for (LONG x = 0; x < 120; ++x) {
        const bool ink = y > 10 && y < 70 && ((x / (4 + seed)) % 2 == 0) && x > 10 && x < 110;
        BYTE* p = pixels + y * stride + x * 4;
        p[0] = p[1] = p[2] = ink ? 30 : 255;
        p[3] = 255;
      }
    return bitmap;
  }
  // The database holds these logos, all checked.
  void Seed(const std::vector<std::u16string>& names) {
    fieldscout::LogoList list(*plugin_);
    list.Fill();
    for (size_t i = 0; i < names.size(); ++i) {
      auto prompt = [&](std::u16string& answer) {
        answer = names[i];
        return S_OK;
      };
      ASSERT_THAT(fieldscout::AddLogoFromBitmap(*plugin_, list, Picture(static_cast<int>(i)).get(), prompt),
                  HrIs(S_OK));
    }
    ASSERT_EQ(list.size(), names.size());  // a list without a timer writes each add at once
  }
  // Runs "cmd.manageLogoDB" with the dialog's steps (then OK); the steps the dialog refused.
  std::vector<std::string> Manage(std::vector<UiStep> steps) {
    host_->ScriptDialog(u"findlogos.dlg", std::move(steps));
    EXPECT_THAT(host_->ExecuteCommand(u"cmd.manageLogoDB"), HrIs(S_FALSE));
    return host_->uiScriptLog();
  }
  // Writes of the database file since the last ClearCalls: while the manager is open the database is
  // held, so the file is opened only by writes, each of which reads the file as it is, then writes it.
  size_t Saves() const {
    return std::count(host_->calls().begin(), host_->calls().end(), std::string("IStorageServices::GetFileSystem")) /
           2;
  }

};

TEST_F(LogoManagerTest, ListCommandsChangeTheDatabaseFile) {
  struct Case {
    const char* what;
    std::vector<std::u16string> seed;
    std::vector<UiStep> steps;
    std::vector<LONG> confirmations;
    std::vector<PromptAnswer> prompts;
    std::vector<std::u16string> after;
  };
  const std::vector<Case> cases = {
      {"remove rows 1, 3 and 4 of five",
       {u"A", u"B", u"C", u"D", u"E"},
       {UiStep::SelectRows(u"logos.lst", u"1,3,4"), UiStep::Command(u"cmd.logolist.remove")},
       {6},
       {},
       {u"A+", u"C+"}},
      {"a removal that is not confirmed keeps every row",
       {u"A", u"B"},
       {UiStep::SelectRows(u"logos.lst", u"0"), UiStep::Command(u"cmd.logolist.remove")},
       {7},
       {},
       {u"A+", u"B+"}},
      {"rename to a taken name gets a number",
       {u"A", u"B", u"B 1"},
       {UiStep::SelectRows(u"logos.lst", u"0"), UiStep::Command(u"cmd.logolist.edit")},
       {},
       {{false, u"  B "}},
       {u"B 2+", u"B+", u"B 1+"}},
      {"a cancelled rename changes nothing",
       {u"A"},
       {UiStep::SelectRows(u"logos.lst", u"0"), UiStep::Command(u"cmd.logolist.edit")},
       {},
       {{true, std::nullopt}},
       {u"A+"}},
      {"uncheck all, then check one again",
       {u"A", u"B", u"C"},
       {UiStep::Command(u"cmd.logolist.unselectall"), UiStep::CheckItem(u"logos.lst", u"1", true)},
       {},
       {},
       {u"A-", u"B+", u"C-"}},
      {"check all",
       {u"A", u"B"},
       {UiStep::CheckItem(u"logos.lst", u"0", false), UiStep::Command(u"cmd.logolist.selectall")},
       {},
       {},
       {u"A+", u"B+"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(config_.userDataFolder);
    Reread();
    Seed(c.seed);
    host_->ScriptMessageBoxAnswers(c.confirmations);
    host_->ScriptPromptAnswers(c.prompts);
    EXPECT_TRUE(Manage(c.steps).empty());
    EXPECT_EQ(Names(Reread()), c.after);
  }
}

TEST_F(LogoManagerTest, DisabledCommandsCannotBeChosen) {
  struct Case {
    const char* what;
    std::vector<std::u16string> seed;
    std::vector<UiStep> steps;
    size_t refused;
  };
  const std::vector<Case> cases = {
      {"an empty list: nothing to rename, remove, check or uncheck",
       {},
       {UiStep::Command(u"cmd.logolist.edit"), UiStep::Command(u"cmd.logolist.remove"),
        UiStep::Command(u"cmd.logolist.selectall"), UiStep::Command(u"cmd.logolist.unselectall")},
       4},
      {"two rows selected: remove yes, rename no",
       {u"A", u"B"},
       {UiStep::SelectRows(u"logos.lst", u"0,1"), UiStep::Command(u"cmd.logolist.edit")},
       1},
      {"every row checked: check all is off, uncheck all on",
       {u"A", u"B"},
       {UiStep::Command(u"cmd.logolist.selectall"), UiStep::Command(u"cmd.logolist.unselectall")},
       1},
      {"an empty clipboard gives nothing to paste",
       {u"A"},
       {UiStep::Command(u"cmd.logolist.add.fromCB")},
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(config_.userDataFolder);
    Reread();
    Seed(c.seed);
    EXPECT_EQ(Manage(c.steps).size(), c.refused);
    EXPECT_EQ(Reread().size(), c.seed.size());
  }
}

TEST_F(LogoManagerTest, AddsFromTheClipboardWithTheNameThePromptGives) {
  Seed({u"Coati"});
  vl::editor::SetClipboardImage(Picture(3).get());
  // A blank answer gives the default name; a name already shown gets a number; a cancel adds nothing.
  host_->ScriptPromptAnswers({{false, u"   "}, {false, u"Coati"}, {true, std::nullopt}});
  EXPECT_TRUE(Manage({UiStep::Command(u"cmd.logolist.add.fromCB"), UiStep::Command(u"cmd.logolist.add.fromCB"),
                      UiStep::Command(u"cmd.logolist.add.fromCB")})
                  .empty());
  EXPECT_TRUE(host_->messageBoxes().empty());
  ASSERT_EQ(host_->prompts().size(), 3u);
  EXPECT_EQ(host_->prompts()[0].label, u"Logo");
  EXPECT_EQ(host_->prompts()[0].initialText, u"Untitled");

  const std::vector<LogoEntry> stored = Reread();
  EXPECT_EQ(Names(stored), (std::vector<std::u16string>{u"Coati+", u"Untitled+", u"Coati 1+"}));
  for (const LogoEntry& entry : stored) {
    ASSERT_TRUE(entry.picture);
    EXPECT_FALSE(entry.keyPoints.empty());
  }
}

TEST_F(LogoManagerTest, ChangesAreWrittenOnceTheListIsQuietAndWhenItCloses) {
  Seed({u"A", u"B", u"C"});
  host_->ClearCalls();
  // Three changes 100 ms apart are one write 300 ms after the last; the change after it is written
  // when the dialog closes at once.
  EXPECT_TRUE(Manage({UiStep::CheckItem(u"logos.lst", u"0", false), UiStep::Advance(100),
                      UiStep::CheckItem(u"logos.lst", u"1", false), UiStep::Advance(100),
                      UiStep::CheckItem(u"logos.lst", u"2", false), UiStep::Advance(299)})
                  .empty());
  EXPECT_EQ(Saves(), 1u) << "closed before the timer: written at the close";

  host_->ClearCalls();
  EXPECT_TRUE(Manage({UiStep::CheckItem(u"logos.lst", u"0", true), UiStep::Advance(100),
                      UiStep::CheckItem(u"logos.lst", u"1", true), UiStep::Advance(300),
                      UiStep::CheckItem(u"logos.lst", u"2", true), UiStep::Close()})
                  .empty());
  EXPECT_EQ(Saves(), 2u) << "one write after the quiet time, one at the close";
  EXPECT_EQ(Names(Reread()), (std::vector<std::u16string>{u"A+", u"B+", u"C+"}));
}

// The label is as tall as its text and the list's frame starts a gap below it, the gap scaled by
// the screen's dpi but never under 8 pixels; the frame keeps its bottom edge. Laid out when the
// dialog opens and again at each request to lay out (a move to another screen asks for one). The
// list's rows are measured anew at each move as well.
TEST_F(LogoManagerTest, TheLabelFitsItsTextAndTheListFrameStartsAGapBelowIt) {
  struct Look {
    UiRect label, frame;
    LONG textHeight;  // of the label's text at the label's width
    LONG rowText[2], rowImage[2], rowHeight;  // the list's boxes of a row and the height drawn
  };
  std::vector<Look> looks;
  auto control = [](IWindow* dialog, const char16_t* name) {
    ComPtr<IControlContainer> container;
    ComPtr<IWindow> w;
    if (SUCCEEDED(dialog->QueryControl(__uuidof(IControlContainer), 0, container.put_void())) && container)
      container->FindControlByName(name, w.put());
    return w;
  };
  auto look = [&](IWindow* dialog) {
    ComPtr<IWindow> label = control(dialog, u"logo.mgmt.info.lbl"), list = control(dialog, u"logos.lst"), frame;
    ComPtr<ITextLabel> text;
    if (!label || !list || list->GetParent(frame.put()) != S_OK || !frame ||
        FAILED(label->QueryControl(__uuidof(ITextLabel), 0, text.put_void())))
      return false;
    Look l{};
    label->GetWindowRect(&l.label);
    frame->GetWindowRect(&l.frame);
    LONG width = 0;
    text->MeasureText(l.label.right - l.label.left, &width, &l.textHeight);
    ComPtr<IListItemProvider> provider = vl::editor::ListItemProviderOf(list.get());
    auto images = provider ? provider.query<IListItemImages>() : nullptr;
    if (!images || FAILED(images->GetTextSize(&l.rowText[0], &l.rowText[1])) ||
        FAILED(images->GetImageSize(&l.rowImage[0], &l.rowImage[1])))
      return false;
    l.rowHeight = vl::editor::ListRowHeight(list.get());
    looks.push_back(l);
    return true;
  };
  std::u16string words;  // short words, wrapping over several lines
  for (size_t i = 0; i < 100; ++i) words += u"ab ";
  auto relabel = [&](IWindow* dialog) {
    ComPtr<IWindow> label = control(dialog, u"logo.mgmt.info.lbl");
    return label && SUCCEEDED(label->SetText(words.c_str())) &&
           SUCCEEDED(dialog->PostMessage(kUiRelayout, 0, 0));
  };
  const std::vector<std::string> refused =
      Manage({UiStep::Call(look), UiStep::Dpi(144), UiStep::Call(look), UiStep::Dpi(72), UiStep::Call(look),
              UiStep::Dpi(120), UiStep::Call(look), UiStep::Call(relabel), UiStep::WaitMessage(kUiRelayout),
              UiStep::Call(look), UiStep::Close()});
  EXPECT_TRUE(refused.empty());
  ASSERT_EQ(looks.size(), 5u);
  const LONG gaps[] = {8, 12, 8, 10, 10};
  // A row's text is one line of the list's font at the screen's dpi (9 pt, lines of 1.25 times
  // that), its picture box is scaled from 96 dpi up only; rows are measured again at each move.
  const LONG lineHeights[] = {15, 23, 11, 19, 19}, boxWidths[] = {150, 225, 150, 188, 188},
             boxHeights[] = {100, 150, 100, 125, 125};
  for (size_t i = 0; i < looks.size(); ++i) {
    SCOPED_TRACE("look " + std::to_string(i));
    const Look& l = looks[i];
    EXPECT_EQ(l.rowText[0], boxWidths[i]);
    EXPECT_EQ(l.rowText[1], lineHeights[i]);
    EXPECT_EQ(l.rowImage[0], boxWidths[i]);
    EXPECT_EQ(l.rowImage[1], boxHeights[i]);
    EXPECT_EQ(l.rowHeight, boxHeights[i] + 8);
    EXPECT_EQ(l.label.bottom - l.label.top, l.textHeight);
    EXPECT_EQ(l.frame.top - l.label.bottom, gaps[i]);
    EXPECT_EQ(l.frame.bottom, looks[0].frame.bottom);
  }
  EXPECT_GE(looks[4].textHeight, 3 * (looks[0].textHeight / 2)) << "the new text wraps to more lines";
  EXPECT_EQ(looks[4].frame.top - looks[3].frame.top, looks[4].textHeight - looks[3].textHeight);
}

TEST_F(LogoManagerTest, TheFindLogosOperationShowsTheManager) {
  Seed({u"A"});
  ComPtr<IOperation> operation;
  EditorAtom id = 0;
  host_->application()->RegisterAtom(u"op.findLogos", -1, &id);
  ASSERT_THAT(host_->application()->CreateOperation(id, operation.put()), HrIs(S_OK));
  host_->ScriptDialog(u"findlogos.dlg", {UiStep::CheckItem(u"logos.lst", u"0", false), UiStep::Close()});
  EXPECT_THAT(operation->ShowSettings(nullptr, 0), HrIs(S_OK));
  EXPECT_EQ(Names(Reread()), (std::vector<std::u16string>{u"A-"}));
}

TEST_F(LogoManagerTest, VelloraWorksTheManagerDialog) {
  const std::filesystem::path image = config_.userDataFolder / "bars.png";
  std::filesystem::create_directories(config_.userDataFolder);
  ASSERT_THAT(Picture(2)->SavePng(vl::editor::ToUtf16(image.string()).c_str()), HrIs(S_OK));
  const std::string vellora = vl::test::BinDir() + "/vellora --user-data '" +
                              (config_.userDataFolder / "vellora").string() + "' logos ";
  int code = -1;
  for (const char* name : {"Bars", "Stripes"}) {
    vl::test::RunCommand(vellora + "add '" + image.string() + "' --name " + name + " 2>&1", &code);
    ASSERT_EQ(code, 0);
  }
  std::string out = vl::test::RunCommand(
      vellora + "manage --step rows:logos.lst=0 --step command:cmd.logolist.edit --prompt Coati "
                "--step item:logos.lst=1=0 2>&1",
      &code);
  EXPECT_EQ(code, 0) << out;
  EXPECT_NE(out.find("[x] \"Coati\""), std::string::npos) << out;
  EXPECT_NE(out.find("[ ] \"Stripes\""), std::string::npos) << out;

  // A step the dialog cannot do is reported, and the run fails.
  out = vl::test::RunCommand(vellora + "manage --step command:cmd.logolist.edit 2>&1", &code);
  EXPECT_NE(code, 0) << out;
  EXPECT_NE(out.find("step on command \"cmd.logolist.edit\" refused"), std::string::npos) << out;
}

}  // namespace
