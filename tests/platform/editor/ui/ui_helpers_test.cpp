// The editor's dialog helpers: units, number fields, the units, page-size and colour controls, the
// document preview, tabs, the font dialog, messages and the pages view's notice.
#include "platform/editor/ui/ui_test_support.h"

#include "editor/host/documents/documents.h"
#include "support/hr_matchers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

namespace {

using vl::ComPtr;
using vl::editor::Host;
using vl::editor::UiStep;
using vl::test::ControlOf;
using vl::test::HrIs;
using vl::test::IdText;
using vl::test::RecordingHandler;
using vl::test::WindowOf;

// The layout puts two controls on each tab and the preview outside both. The first tab is the one
// shown at the start, so a script has to select the second before it can reach the page size or
// the colour.
constexpr char kLayout[] = R"(<Dialogs>
  <Dialog id="helpers.dlg">
    <Tabs id="pages.tabs">
      <Tab id="first.tab"><Placeholder id="margin.pct"/><Units id="units.cmb"/></Tab>
      <Tab id="second.tab"><PageSize id="pagesize.ctl"/><ColorPicker id="grid.clr" color="#FF000000"/></Tab>
    </Tabs>
    <Placeholder id="preview.pct"/>
    <Button id="btn.ok" default="true"/>
  </Dialog>
</Dialogs>)";

// These are the Windows codes IDYES and IDNO; the 1 expected later in the message test is IDOK.
constexpr LONG kAnswerYes = 6, kAnswerNo = 7;

class UiHelpersTest : public ::testing::Test {
 protected:
  // The members depend on their order: the host is built from Config(), and app is then read from
  // it. The application pointer is not reference counted here, so it must not be used beyond the
  // host.
  Host host{Config()};
  ComPtr<RecordingHandler> handler = vl::MakeCom<RecordingHandler>();
  IHostApplication* app = host.application();

  // It is static because it runs while the fixture is still being built. The unit set here is what
  // the default-unit check expects, and the font answers are what the font dialog writes into its
  // node.
  static vl::editor::HostConfig Config() {
    auto config = vl::test::TempConfig();
    config.defaultUnit = kUnitCentimetre;
    config.fontDialogAnswer = {{u"FontName", u"DejaVu Sans"}, {u"FontSize", u"14"}, {u"StyleB", u"1"}};
    return config;
  }
  ComPtr<IWindow> Create() { return vl::test::CreateDialogFrom(host, handler.get(), kLayout, u"helpers.dlg"); }
  LONG Run(IWindow* dialog) {
    LONG code = -1;
    EXPECT_THAT(dialog->RunModal(1, &code), HrIs(S_OK));
    return code;
  }
};

TEST_F(UiHelpersTest, UnitInfoNamesAndFactors) {
  struct Row {
    LONG unit;
    HRESULT hr;
    const char16_t* name;
    double pointsPerUnit;
  } rows[] = {
      {kUnitMillimetre, S_OK, u"mm", 72 / 25.4}, {kUnitInch, S_OK, u"in", 72},  {kUnitPoint, S_OK, u"pt", 1},
      {kUnitCentimetre, S_OK, u"cm", 72 / 2.54}, {kUnitPica, S_OK, u"pc", 12}, {5, E_INVALIDARG, nullptr, 0},
      {-1, E_INVALIDARG, nullptr, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.unit);
    vl::Bstr name;
    // The start value matches no real factor, so the check after a refused unit shows that the
    // call left the caller's variable alone.
    double factor = -7;
    EXPECT_THAT(app->GetUnitInfo(row.unit, 0, name.put(), &factor, 0), HrIs(row.hr));
    if (row.hr != S_OK) {
      EXPECT_EQ(factor, -7);
      continue;
    }
    EXPECT_EQ(name.view(), row.name);
    // The factor counts units per point, the inverse of the table's column. For inches that is
    // 1/72, and 1/72 * 72 gives 1.
    EXPECT_NEAR(factor * row.pointsPerUnit, 1.0, 1e-12);
  }
  LONG unit = -1;
  EXPECT_THAT(app->GetDefaultUnit(&unit), HrIs(S_OK));
  EXPECT_EQ(unit, kUnitCentimetre);
  EXPECT_THAT(app->GetDefaultUnit(nullptr), HrIs(E_POINTER));
}

TEST_F(UiHelpersTest, NumberFieldOnAPlaceholderHoldsPointsAndShowsItsUnit) {
  ComPtr<IWindow> dialog = Create();
  ComPtr<INumberField> field;
  ComPtr<IInteractionServices> interaction = vl::test::Interaction(host);
  // A number field needs a placeholder to sit on; an existing control such as a button is refused.
  EXPECT_THAT(interaction->CreateNumberField(WindowOf(dialog.get(), u"btn.ok").get(), field.put()),
              HrIs(E_INVALIDARG));
  ASSERT_THAT(interaction->CreateNumberField(WindowOf(dialog.get(), u"margin.pct").get(), field.put()), HrIs(S_OK));
  EXPECT_THAT(app->BindNumberFieldEx(field.get(), kUnitMillimetre, 0, 100, 1, 2, -1), HrIs(S_OK));
  // The refused unit must not disturb the binding made above: the field still shows millimetres
  // and keeps the maximum of 100 below.
  EXPECT_THAT(app->BindNumberField(field.get(), 9, 0, 100, 1, 2), HrIs(E_INVALIDARG));
  EXPECT_THAT(field->SetValue(250), HrIs(S_OK));
  double value = 0;
  field->GetValue(&value);
  EXPECT_EQ(value, 100);  // kept within the bound maximum
  vl::Bstr text;
  field->GetDisplayText(text.put());
  // The limit and the stored value are in points, and only the text is converted: 100 * 25.4 / 72
  // = 35.277..., shown with two decimals.
  EXPECT_EQ(text.view(), u"35.28 mm");
  EXPECT_THAT(field->SetRange(5, 1), HrIs(E_INVALIDARG));
  // The user types in the shown unit; the dialog is told with its number notification.
  host.ScriptDialog(u"helpers.dlg", {UiStep::SetText(u"margin.pct", u"10"), UiStep::SetText(u"margin.pct", u"x")});
  EXPECT_EQ(Run(dialog.get()), kUiResultOk);
  field->GetValue(&value);
  EXPECT_NEAR(value, 10 * 72 / 25.4, 1e-9);
  // Entries 0 and 1 are the attach and init events, so the first change made by the user is at
  // index 2.
  EXPECT_EQ(handler->events[2], "6482:19:margin.pct");
  EXPECT_EQ(host.uiScriptLog().size(), 1u);  // "x" is no number
  dialog->Destroy();
}

TEST_F(UiHelpersTest, UnitsControlFollowsTheSelectorAndTellsTheDialog) {
  ComPtr<IWindow> dialog = Create();
  ComPtr<IUnitsControl> units;
  ASSERT_THAT(app->CreateUnitsControl(units.put()), HrIs(S_OK));
  ComPtr<IControlContainer> container;
  dialog->QueryControl(__uuidof(IControlContainer), 0, container.put_void());
  // An unknown unit and a control that does not exist are each refused, and the same object can
  // still be bound properly afterwards.
  EXPECT_THAT(units->Bind(container.get(), 7, 0, vl::editor::AtomOf(u"units.cmb"), 0), HrIs(E_INVALIDARG));
  EXPECT_THAT(units->Bind(container.get(), kUnitMillimetre, 0, vl::editor::AtomOf(u"no.such"), 0),
              HrIs(E_INVALIDARG));
  ASSERT_THAT(units->Bind(container.get(), kUnitMillimetre, 0, vl::editor::AtomOf(u"units.cmb"), 0), HrIs(S_OK));
  // The step selects by list position, and the unit constant serves as that position, so the
  // selector has to list the units in the order of their values.
  host.ScriptDialog(u"helpers.dlg", {UiStep::Select(u"units.cmb", kUnitInch)});
  EXPECT_EQ(Run(dialog.get()), kUiResultOk);
  LONG unit = -1;
  units->GetUnit(&unit);
  EXPECT_EQ(unit, kUnitInch);
  // One choice gives two notifications under the same id: 6 for the selection and then 212 for the
  // changed unit. By the second one, the dialog can ask the units control for the new unit.
  EXPECT_EQ(handler->events, (std::vector<std::string>{"6456", "6490", "6482:6:units.cmb", "6482:212:units.cmb",
                                                       "6482:3:btn.ok", "6503"}));
  vl::Bstr text;
  ControlOf<IComboBox>(dialog.get(), u"units.cmb")->GetText(text.put());
  EXPECT_EQ(text.view(), u"in");
  dialog->Destroy();
}

class CountingListener : public vl::ComObject<IChangeListener> {
 public:
  // The test compares this with the number of accepted changes, so a refused input must not raise
  // it.
  int calls = 0;
  HRESULT STDMETHODCALLTYPE OnChanged(IUnknown*) override {
    ++calls;
    return S_OK;
  }
};

TEST_F(UiHelpersTest, PageSizeControlTakesTheUsersChoiceAndTellsItsListener) {
  ComPtr<IWindow> dialog = Create();
  ComPtr<IPageSizeControl> size;
  ASSERT_THAT(app->CreatePageSizeControl(size.put()), HrIs(S_OK));
  auto listener = vl::MakeCom<CountingListener>();
  // The page-size object has a second interface for its owner, which takes the listener and the
  // window; mode, paper and dimensions stay on the first one.
  auto host2 = size.query<IPageSizeControlHost>();
  ASSERT_TRUE(host2);
  host2->SetListener(listener.get());
  ASSERT_THAT(host2->Attach(WindowOf(dialog.get(), u"pagesize.ctl").get()), HrIs(S_OK));
  EXPECT_THAT(size->SetMode(3), HrIs(E_INVALIDARG));
  EXPECT_THAT(size->SetPaperIndex(52), HrIs(E_INVALIDARG));
  // The tab is selected first because the control is on the second one, and hidden controls take
  // no input. Of the four texts that follow, the height of 0 is refused and logged, which leaves
  // three changes for the listener.
  host.ScriptDialog(u"helpers.dlg", {UiStep::Select(u"pages.tabs", 1), UiStep::SetText(u"pagesize.ctl", u"paper:4"),
                                     UiStep::SetText(u"pagesize.ctl", u"landscape:1"),
                                     UiStep::SetText(u"pagesize.ctl", u"custom:500x0"),
                                     UiStep::SetText(u"pagesize.ctl", u"custom:500x700")});
  EXPECT_EQ(Run(dialog.get()), kUiResultOk);
  EXPECT_EQ(listener->calls, 3);
  LONG mode = 0, landscape = 0;
  double width = 0, height = 0;
  size->GetMode(&mode);
  size->GetLandscape(&landscape);
  size->GetWidth(&width);
  size->GetHeight(&height);
  // A custom size switches the mode by itself. The landscape flag from the earlier step stays set,
  // and width and height are returned as typed, not swapped.
  EXPECT_EQ(mode, 2);
  EXPECT_EQ(landscape, 1);
  EXPECT_EQ(width, 500);
  EXPECT_EQ(height, 700);
  EXPECT_EQ(host.uiScriptLog().size(), 1u);
  dialog->Destroy();
}

TEST_F(UiHelpersTest, TabsShowOnePageAndHiddenControlsTakeNoInput) {
  ComPtr<IWindow> dialog = Create();
  // The first colour is refused because its tab is hidden, and the last because it is not a colour
  // value. That makes two log entries, a single change notification and the middle colour as the
  // result.
  host.ScriptDialog(u"helpers.dlg", {UiStep::SetText(u"grid.clr", u"#FF112233"),  // on the hidden tab
                                     UiStep::Select(u"pages.tabs", 1), UiStep::SetText(u"grid.clr", u"#FF445566"),
                                     UiStep::SetText(u"grid.clr", u"red")});
  EXPECT_EQ(Run(dialog.get()), kUiResultOk);
  ComPtr<IColorValue> colour;
  ASSERT_THAT(ControlOf<IColorPicker>(dialog.get(), u"grid.clr")->GetColor(colour.put()), HrIs(S_OK));
  ULONG argb = 0;
  colour->GetArgb(&argb);
  EXPECT_EQ(argb, 0xFF445566u);
  EXPECT_EQ(WindowOf(dialog.get(), u"first.tab")->IsVisible(), S_FALSE);
  EXPECT_EQ(host.uiScriptLog().size(), 2u);
  EXPECT_EQ(std::count(handler->events.begin(), handler->events.end(), "6482:6:grid.clr"), 1);
  dialog->Destroy();
}

TEST_F(UiHelpersTest, PreviewShowsADocumentsPageAndWritesItAsAPicture) {
  ComPtr<IWindow> dialog = Create();
  ComPtr<IDocumentPreview> preview;
  ASSERT_THAT(app->CreatePreviewControl(WindowOf(dialog.get(), u"preview.pct").get(), nullptr, u"", 0, 0x8000, 768,
                                        preview.put()),
              HrIs(S_OK));
  ComPtr<IPdfDocument> document;
  // A preview without a document answers S_FALSE, so the pointer has to be tested before it is
  // used.
  EXPECT_THAT(preview->GetDocument(document.put()), HrIs(S_FALSE));
  ASSERT_THAT(app->NewDocument(0, document.put()), HrIs(S_OK));
  ComPtr<IPageList> pages;
  document->GetPages(pages.put());
  const double box[4] = {0, 0, 144, 72};
  ComPtr<IPdfPage> page;
  ASSERT_THAT(pages->InsertPage(-1, box, page.put()), HrIs(S_OK));
  EXPECT_THAT(preview->SetDocument(document.get()), HrIs(S_OK));
  ComPtr<IPreviewView> view;
  ASSERT_THAT(preview->GetView(view.put()), HrIs(S_OK));
  view->ShowPage(0, 0.5);
  double zoom = 0;
  view->GetZoom(&zoom);
  EXPECT_EQ(zoom, 0.5);
  std::filesystem::path png = vl::test::ScratchPath("ui-preview.png");
  // A picture left by an earlier run would satisfy the exists check below, so it is removed before
  // the snapshot is taken.
  std::filesystem::remove(png);
  host.ScriptDialog(u"helpers.dlg", {UiStep::Snapshot(u"preview.pct", vl::editor::ToUtf16(png.string()))});
  EXPECT_EQ(Run(dialog.get()), kUiResultOk);
  ASSERT_TRUE(std::filesystem::exists(png));
  ComPtr<IPdfDocument> shown;
  EXPECT_THAT(preview->GetDocument(shown.put()), HrIs(S_OK));
  // The preview hands back the same document object, not a copy, so changes made through either
  // pointer concern one document.
  EXPECT_EQ(shown.get(), document.get());
  EXPECT_TRUE(host.uiScriptLog().empty());
  dialog->Destroy();
  std::filesystem::remove(png);
}

TEST_F(UiHelpersTest, FontDialogAnswersFromTheConfigurationIntoTheNode) {
  // The node starts with values that differ from the configured answers, so what is read back must
  // have been written by the dialog. The answers are configured as text, yet 14 is read as a
  // double and 1 as an integer.
  ComPtr<IValueNode> style = vl::editor::MakeValueNode();
  style->WriteString(u"FontName", u"Verdana");
  style->WriteDouble(u"FontSize", 12);
  style->WriteInt(u"StyleB", 0);
  EXPECT_THAT(app->ShowFontDialog(nullptr, style.get()), HrIs(S_OK));
  vl::Bstr name;
  double size = 0;
  LONG bold = 0;
  style->ReadString(u"FontName", u"", name.put());
  style->ReadDouble(u"FontSize", 0, &size);
  style->ReadInt(u"StyleB", 0, &bold);
  EXPECT_EQ(name.view(), u"DejaVu Sans");
  EXPECT_EQ(size, 14);
  EXPECT_EQ(bold, 1);
  EXPECT_THAT(app->ShowFontDialog(nullptr, nullptr), HrIs(E_INVALIDARG));
  // The handler is a COM object but not a value node, so this shows that the argument's interface
  // is checked and not just its pointer.
  EXPECT_THAT(app->ShowFontDialog(nullptr, handler.get()), HrIs(E_INVALIDARG));

  auto config = vl::test::TempConfig();
  config.fontDialogCancels = true;
  // The configuration is handed over when a host is built, so the cancelled case gets a host of
  // its own instead of changing the fixture's.
  Host cancelling(config);
  EXPECT_THAT(cancelling.application()->ShowFontDialog(nullptr, style.get()), HrIs(HRESULT_CANCELLED));
}

TEST_F(UiHelpersTest, DialogsHaveTheMainWindowAsOwner) {
  ComPtr<IWindow> main, owner;
  ASSERT_THAT(app->GetMainWindow(main.put()), HrIs(S_OK));
  // With no window given, the owner falls back to the main window, and it is the same object that
  // GetMainWindow returns.
  ASSERT_THAT(app->GetDialogOwner(nullptr, owner.put()), HrIs(S_OK));
  EXPECT_EQ(main.get(), owner.get());
  EXPECT_THAT(app->GetMainWindow(nullptr), HrIs(E_POINTER));
  HWND handle = nullptr;
  EXPECT_THAT(main->GetNativeWindow(&handle), HrIs(S_OK));
  EXPECT_NE(handle, nullptr);
}

TEST_F(UiHelpersTest, MessagesAndNoticesAreRecorded) {
  EXPECT_THAT(vl::test::Interaction(host)->ShowMessage(u"GridPress", u"Margins", u"Too wide", nullptr, 0x300, 0),
              HrIs(S_OK));
  // A refused message is not recorded, which is why the count below is 1 and not 2.
  EXPECT_THAT(vl::test::Interaction(host)->ShowMessage(nullptr, nullptr, nullptr, nullptr, 0, 0), HrIs(E_INVALIDARG));
  ASSERT_EQ(host.shownMessages().size(), 1u);
  EXPECT_EQ(host.shownMessages()[0].text, u"Too wide");
  EXPECT_EQ(host.shownMessages()[0].flags, 0x300);
  // Scripted answers are used up in order. The third box finds none left and gets the configured
  // default.
  host.ScriptMessageBoxAnswers({kAnswerYes, kAnswerNo});
  LONG answers[3] = {};
  for (LONG& answer : answers) EXPECT_THAT(app->MessageBox(u"Go on?", nullptr, 0, 0, 0x203, &answer), HrIs(S_OK));
  EXPECT_EQ(answers[0], kAnswerYes);
  EXPECT_EQ(answers[1], kAnswerNo);
  EXPECT_EQ(answers[2], 1);  // then the configured answer, OK
  // Message boxes have their own record, apart from shownMessages, so the message shown earlier is
  // not counted here.
  EXPECT_EQ(host.messageBoxes().size(), 3u);
  ComPtr<IPagesView> view;
  ASSERT_THAT(app->GetActivePagesView(view.put()), HrIs(S_OK));
  EXPECT_THAT(view->ShowNotice(u"No forms found", 0, 0xFF000000, 0xFF000000, -1, 0), HrIs(S_OK));
  // A notice without text is refused before it is recorded, so the list still holds the first one
  // alone.
  EXPECT_THAT(view->ShowNotice(nullptr, 0, 0, 0, -1, 0), HrIs(E_INVALIDARG));
  ASSERT_EQ(host.notices().size(), 1u);
  EXPECT_EQ(host.notices()[0].text, u"No forms found");
  EXPECT_EQ(host.notices()[0].duration, -1);
}

}  // namespace
