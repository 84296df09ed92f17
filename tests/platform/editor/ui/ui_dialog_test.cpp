// The headless UI manager: dialogs from layouts, the events handlers get, scripted user actions,
// timers on the editor's clock, posted messages, list editing and the dialog helpers.
#include "platform/editor/ui/ui_test_support.h"

#include "com/object.h"
#include "support/hr_matchers.h"
#include "support/test_paths.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <functional>
#include <string>
#include <thread>

namespace {

using vl::ComPtr;
using vl::test::HrIs;
using vl::editor::Host;
using vl::editor::HostConfig;
using vl::editor::UiStep;
using vl::test::IdText;
using vl::test::Interaction;
using vl::test::RecordingHandler;
using vl::test::TempConfig;

// The dialog under test comes second, so a lookup that ignored the name and took the first dialog
// would fail. The details matter to the tests: name.edt holds three characters, size.edt takes
// numbers, the list has no columns yet, and btn.ok is the default button that confirms a run.
constexpr char kLayout[] = R"(<?xml version="1.0" encoding="utf-8"?>
<Dialogs>
  <Dialog id="other.dlg"><Button id="btn.ok" default="true"/></Dialog>
  <Dialog id="test.dlg" caption="Test">
    <Group id="opts.grp">
      <CheckBox id="a.chk"/>
      <ComboBox id="lang.cmb" checkable="true">
        <Item text="English" data="eng"/>
        <Item text="German" data="deu"/>
      </ComboBox>
      <Edit id="name.edt" maxLength="3"/>
      <Edit id="size.edt" kind="number"/>
    </Group>
    <PageRange id="PageRangeCtl.Group"/>
    <List id="cols.lst"/>
    <Button id="btn.ok" default="true"/>
    <Button id="btn.cancel"/>
  </Dialog>
</Dialogs>)";

// gtest builds a new fixture for each test, so script queues, logs and the clock do not carry
// over. The host is declared first and therefore outlives the handler reference.
class UiDialogTest : public ::testing::Test {
 protected:
  Host host{TempConfig()};
  ComPtr<RecordingHandler> handler = vl::MakeCom<RecordingHandler>();

  // Without a result pointer, a failed creation shows only as an empty window, so callers test the
  // window before running it.
  ComPtr<IWindow> Create(const char16_t* name = u"test.dlg", HRESULT* result = nullptr) {
    UiDialogDescriptor d{};
    d.handler = handler.get();
    d.mode = 1;
    d.layout = kLayout;
    // sizeof counts the terminating null of the literal, which is not part of the XML, hence the
    // minus one.
    d.layoutBytes = static_cast<LONG>(sizeof kLayout - 1);
    d.name = name;
    d.style = 0x80C80000;
    ComPtr<IWindow> window;
    HRESULT hr = Interaction(host)->CreateDialog(&d, window.put());
    if (result) *result = hr;
    return window;
  }
  LONG Run(IWindow* window) {
    // The start value is none of the results the tests expect, so a run that writes no code cannot
    // pass for a confirmed or cancelled one.
    LONG code = -1;
    EXPECT_THAT(window->RunModal(1, &code), HrIs(S_OK));
    return code;
  }
  // The lookup takes three steps: the dialog is asked for its container, the container for the
  // named window, and that window for the wanted interface. A failure at any step gives an empty
  // pointer. The search is compared with S_OK because a success code such as S_FALSE would not
  // mean that a window was found.
  template <class I>
  static ComPtr<I> Control(IWindow* dialog, const char16_t* name) {
    ComPtr<IControlContainer> container;
    if (FAILED(dialog->QueryControl(__uuidof(IControlContainer), 0, container.put_void()))) return nullptr;
    ComPtr<IWindow> w;
    if (container->FindControlByName(name, w.put()) != S_OK) return nullptr;
    ComPtr<I> control;
    if (FAILED(w->QueryControl(__uuidof(I), 0, control.put_void()))) return nullptr;
    return control;
  }
};

TEST_F(UiDialogTest, ScriptedRunDeliversEventsInOrderAndEndsWithTheHandlersCode) {
  // An event reads code:notification:control. A scripted check that changes the box gives 3 and
  // then 5, while setting the state it already has gives nothing. When a script runs out, the
  // default button is pressed, which adds the closing btn.ok event. Steps after a cancel are not
  // played, so the later press of a.chk leaves no trace.
  struct Row {
    const char* name;
    std::vector<UiStep> steps;
    LONG code;
    std::vector<std::string> events;  // after attach and init, before close
  } rows[] = {
      {"nothing scripted: confirmed", {}, kUiResultOk, {"6482:3:btn.ok"}},
      {"check box, then OK",
       {UiStep::SetCheck(u"a.chk", true), UiStep::Press(u"btn.ok")},
       kUiResultOk,
       {"6482:3:a.chk", "6482:5:a.chk", "6482:3:btn.ok"}},
      {"same state is no click", {UiStep::SetCheck(u"a.chk", false)}, kUiResultOk, {"6482:3:btn.ok"}},
      {"cancel", {UiStep::Press(u"btn.cancel"), UiStep::Press(u"a.chk")}, kUiResultCancel, {"6482:3:btn.cancel"}},
      {"edit text, cut to its length", {UiStep::SetText(u"name.edt", u"abcdef")}, kUiResultOk,
       {"6482:8:name.edt", "6482:5:name.edt", "6482:3:btn.ok"}},
      {"item checked", {UiStep::CheckItem(u"lang.cmb", u"deu", true)}, kUiResultOk,
       {"6482:6:lang.cmb", "6482:3:btn.ok"}},
      {"user closes", {UiStep::Close()}, kUiResultCancel, {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // One handler serves all the rows, so what the last row recorded has to go before the next
    // dialog is created.
    handler->events.clear();
    host.ScriptDialog(u"test.dlg", row.steps);
    ComPtr<IWindow> dialog = Create();
    ASSERT_TRUE(dialog);
    EXPECT_EQ(Run(dialog.get()), row.code);
    EXPECT_THAT(dialog->Destroy(), HrIs(S_OK));
    // The frame is the same for each row: 6456 and 6490 open it and 6503 ends the run. 6458 comes
    // from Destroy, so the comparison has to follow that call; tests that compare before
    // destroying the dialog end with 6503.
    std::vector<std::string> expected = {"6456", "6490"};
    expected.insert(expected.end(), row.events.begin(), row.events.end());
    expected.push_back("6503");
    expected.push_back("6458");
    EXPECT_EQ(handler->events, expected);
  }
}

TEST_F(UiDialogTest, ScriptedValuesAreWhatTheHandlerReadsOnOk) {
  std::u16string name;
  bool checked = false, german = false;
  double size = 0;
  // The values are read while the OK notification is being handled, when the controls still exist
  // and the script has finished with them. They are copied into locals so they can be checked
  // after the run.
  handler->react = [&](IWindow* dialog, UiEventRecord& r) {
    if (r.code != kUiNotify) return;
    // For a notification the sender field carries the address of a UiNotification. For other codes
    // it can be a plain number, such as a timer's id, so the code has to be tested before this
    // cast.
    auto* n = reinterpret_cast<UiNotification*>(r.sender);
    if (IdText(n->id) != u"btn.ok") return;
    ComPtr<IControlContainer> container;
    // An ASSERT inside the lambda leaves only the lambda; the test itself goes on and then fails
    // on the values that were not filled in.
    ASSERT_THAT(dialog->QueryControl(__uuidof(IControlContainer), 0, container.put_void()), HrIs(S_OK));
    checked = container->GetCheckByName(u"a.chk") == 1;
    vl::Bstr text;
    Control<IEditControl>(dialog, u"name.edt")->GetText(text.put());
    name = std::u16string(text.view());
    german = Control<IComboBox>(dialog, u"lang.cmb")->GetItemChecked(1) == S_OK;
    Control<INumberField>(dialog, u"size.edt")->GetValue(&size);
  };
  // The item is named by its text here, while the event test names it by its data, deu; both reach
  // the second item, index 1. The last press makes the confirmation explicit.
  host.ScriptDialog(u"test.dlg", {UiStep::Press(u"a.chk"), UiStep::SetText(u"name.edt", u"xy"),
                                  UiStep::CheckItem(u"lang.cmb", u"German", true),
                                  UiStep::SetText(u"size.edt", u"72"), UiStep::Press(u"btn.ok")});
  ComPtr<IWindow> dialog = Create();
  ASSERT_TRUE(dialog);
  EXPECT_EQ(Run(dialog.get()), kUiResultOk);
  EXPECT_TRUE(checked);
  EXPECT_EQ(name, u"xy");
  EXPECT_TRUE(german);
  EXPECT_DOUBLE_EQ(size, 72.0 * 72.0 / 25.4);  // typed in the default unit, millimetres; held in points
  // Destroy still sends the handler an event, so it is called while the locals that the lambda
  // holds by reference are alive.
  dialog->Destroy();
}

TEST_F(UiDialogTest, DisabledOkCannotConfirmAndTheDialogIsClosed) {
  handler->react = [](IWindow* dialog, UiEventRecord& r) {
    // The controls are changed during init, before the first scripted step is played, so the
    // script meets a hidden check box and a disabled button.
    if (r.code != kUiInit) return;
    ComPtr<IControlContainer> container;
    dialog->QueryControl(__uuidof(IControlContainer), 0, container.put_void());
    container->EnableControlByName(u"btn.ok", 0);
    container->ShowControl(vl::editor::AtomOf(u"a.chk"), 0);
  };
  host.ScriptDialog(u"test.dlg", {UiStep::Press(u"a.chk"), UiStep::Press(u"btn.ok")});
  ComPtr<IWindow> dialog = Create();
  ASSERT_TRUE(dialog);
  // After both steps are refused, the press of the default button that ends a script is refused
  // too. The run then closes with the cancel code instead of waiting for input that will not come.
  EXPECT_EQ(Run(dialog.get()), kUiResultCancel);
  EXPECT_EQ(handler->events, (std::vector<std::string>{"6456", "6490", "6503"}));
  EXPECT_EQ(host.uiScriptLog().size(), 3u);  // two refused steps and the refused confirmation
  dialog->Destroy();
}

TEST_F(UiDialogTest, CreateDialogRefusesBadDescriptorsAndUnknownNames) {
  HRESULT hr = S_OK;
  EXPECT_FALSE(Create(u"missing.dlg", &hr));
  // A valid layout without the requested dialog has its own code, so it can be told from a layout
  // that does not parse into controls, which gives E_INVALIDARG below.
  EXPECT_THAT(hr, HrIs(HRESULT_FROM_WIN32(ERROR_RESOURCE_NAME_NOT_FOUND)));
  UiDialogDescriptor d{};
  d.name = u"test.dlg";
  d.layout = "<Dialogs><Dialog id='test.dlg'><Bogus/></Dialog></Dialogs>";
  d.layoutBytes = static_cast<LONG>(std::strlen(d.layout));
  // The address is never followed. It shows that a failed creation writes null over whatever the
  // caller's pointer held.
  IWindow* poison = reinterpret_cast<IWindow*>(0xdeadbeef);
  IWindow* out = poison;
  EXPECT_THAT(Interaction(host)->CreateDialog(&d, &out), HrIs(E_INVALIDARG));
  EXPECT_EQ(out, nullptr);
  EXPECT_THAT(Interaction(host)->CreateDialog(nullptr, &out), HrIs(E_INVALIDARG));
  EXPECT_THAT(Interaction(host)->CreateDialog(&d, nullptr), HrIs(E_POINTER));
}

TEST_F(UiDialogTest, ThePlugInsDialogResourcesBuild) {
  struct Row {
    const char* file;
    const char16_t* dialog;
    const char16_t* control;
  } rows[] = {
      {"fieldscout/resources/dialogs.xml", u"fieldscout.dlg", u"PageRangeCtl.Custom"},
      {"fieldscout/resources/dialogs.xml", u"detectedges.dlg", u"PageRangeCtl.RangeType"},
      {"gridpress/resources/settings_dialog.xml", u"GridPressSettingsDlg", u"ok.btn"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.file);
    std::ifstream in(vl::test::SourceDir() + "/" + row.file, std::ios::binary);
    std::string layout((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A file that cannot be opened reads as an empty string, so this stops a bad path here instead
    // of letting it look like a layout error.
    ASSERT_FALSE(layout.empty());
    // Starting from a failure code means the check below passes only if the helper really stored a
    // result.
    HRESULT hr = E_FAIL;
    ComPtr<IWindow> dialog = vl::test::CreateDialogFrom(host, handler.get(), layout.c_str(), row.dialog, &hr);
    EXPECT_THAT(hr, HrIs(S_OK));
    ASSERT_TRUE(dialog);
    EXPECT_TRUE(vl::test::WindowOf(dialog.get(), row.control));
    dialog->Destroy();
  }
}

TEST_F(UiDialogTest, ScriptsGoToTheDialogTheyNameOrToTheNextOne) {
  // The named script is queued first but has to be passed over when other.dlg runs, which takes
  // the unnamed one. Both scripts cancel, whereas a dialog without a script confirms, so the two
  // cancel codes prove that each dialog got a script.
  host.ScriptDialog(u"test.dlg", {UiStep::Press(u"btn.cancel")});
  host.ScriptDialog(u"", {UiStep::Close()});
  ComPtr<IWindow> other = Create(u"other.dlg");
  EXPECT_EQ(Run(other.get()), kUiResultCancel);  // the unnamed script
  ComPtr<IWindow> dialog = Create();
  EXPECT_EQ(Run(dialog.get()), kUiResultCancel);  // its own
  other->Destroy();
  dialog->Destroy();
}

TEST_F(UiDialogTest, TimersFireInDueOrderRepeatAndAKilledTimerNeverFires) {
  ComPtr<IWindow> dialog = Create();
  ASSERT_TRUE(dialog);
  // Creating the dialog may already have sent events, and the lists below are to hold timer ticks
  // alone.
  handler->events.clear();
  handler->react = [](IWindow* window, UiEventRecord& r) {
    if (r.code == kUiTimer && r.sender == 2) window->KillTimer(3);  // the first tick of 2 stops 3
  };
  EXPECT_THAT(dialog->SetTimer(1, 100, -1), HrIs(S_OK));
  EXPECT_THAT(dialog->SetTimer(2, 50, -1), HrIs(S_OK));
  EXPECT_THAT(dialog->SetTimer(3, 120, -1), HrIs(S_OK));
  EXPECT_THAT(dialog->SetTimer(4, 10, -1), HrIs(S_OK));
  // Setting an id again drops the earlier due time. If the first setting had survived, timer 4
  // would tick at 10 and appear in the list at 99.
  EXPECT_THAT(dialog->SetTimer(4, 300, -1), HrIs(S_OK));  // replaces the pending one
  // By 99 only timer 2 has come due, at 50. That tick kills timer 3, which would have fired at
  // 120.
  host.AdvanceClock(99);
  EXPECT_EQ(handler->events, (std::vector<std::string>{"6481:2"}));
  // The clock passes each due time on the way to 300. At 100, timer 1, set at 0, comes before
  // timer 2, which last fired at 50. At 300 the order is 4, set at 0, then 1, last fired at 200,
  // then 2, last fired at 250.
  host.AdvanceClock(201);
  // Equal due times fire in the order the timers were set or last fired.
  EXPECT_EQ(handler->events, (std::vector<std::string>{"6481:2", "6481:1", "6481:2", "6481:2", "6481:1", "6481:2",
                                                       "6481:2", "6481:4", "6481:1", "6481:2"}));
  EXPECT_EQ(host.clock(), 300);
  EXPECT_THAT(dialog->KillTimer(1), HrIs(S_OK));
  // Killing a timer that is no longer set is harmless and answers S_FALSE.
  EXPECT_THAT(dialog->KillTimer(1), HrIs(S_FALSE));
  dialog->Destroy();
  handler->events.clear();
  host.AdvanceClock(1000);  // a destroyed window's timers are gone
  EXPECT_TRUE(handler->events.empty());
}

TEST_F(UiDialogTest, TimersRunWhileTheScriptAdvancesTheClock) {
  handler->react = [](IWindow* window, UiEventRecord& r) {
    if (r.code == kUiInit) window->SetTimer(7, 300, -1);
    // Timers repeat until they are killed, so the handler stops this one at its first tick and the
    // list holds a single 6481:7.
    if (r.code == kUiTimer) window->KillTimer(7);
  };
  // The timer is due at 300. The clock stops at 299 for the press and then moves the last
  // millisecond, so the tick must fall between the check box events and the confirmation.
  host.ScriptDialog(u"test.dlg", {UiStep::Advance(299), UiStep::Press(u"a.chk"), UiStep::Advance(1)});
  ComPtr<IWindow> dialog = Create();
  EXPECT_EQ(Run(dialog.get()), kUiResultOk);
  EXPECT_EQ(handler->events, (std::vector<std::string>{"6456", "6490", "6482:3:a.chk", "6482:5:a.chk", "6481:7",
                                                       "6482:3:btn.ok", "6503"}));
  dialog->Destroy();
}

TEST_F(UiDialogTest, MessagePostedFromAnotherThreadArrivesOnTheDialogsThreadInOrder) {
  std::thread worker;
  std::vector<LONGLONG> arrived;
  const std::thread::id dialogThread = std::this_thread::get_id();
  handler->react = [&](IWindow* window, UiEventRecord& r) {
    if (r.code == kUiInit) {
      // The thread's copy of this pointer keeps its own reference, so the window object stays
      // alive while the worker posts, even if the dialog has moved on.
      ComPtr<IWindow> target(window);
      worker = std::thread([target] {
        // The second argument reaches the handler in the sender field, which is why the handler
        // collects 1 and 2.
        target->PostMessage(34931, 1, 0);
        target->PostMessage(34932, 2, 0);
      });
    }
    if (r.code == 34931 || r.code == 34932) {
      arrived.push_back(r.sender);
      EXPECT_EQ(std::this_thread::get_id(), dialogThread);
    }
  };
  // Without this wait the script would be empty and the dialog could confirm itself before the
  // worker had posted. Waiting for the second message also gives the first one time to arrive.
  host.ScriptDialog(u"test.dlg", {UiStep::WaitMessage(34932)});
  ComPtr<IWindow> dialog = Create();
  EXPECT_EQ(Run(dialog.get()), kUiResultOk);
  // Destroying a std::thread that is still joinable ends the process, so the worker is joined
  // before the test can leave the scope.
  worker.join();
  EXPECT_EQ(arrived, (std::vector<LONGLONG>{1, 2}));
  dialog->Destroy();
  // Posting to a destroyed window fails, and pumping delivers nothing.
  EXPECT_THAT(dialog->PostMessage(34932, 0, 0), HrIs(E_HANDLE));
  EXPECT_EQ(host.PumpMessages(), 0u);
}

// A list data source whose rows hold one number each; column 1 is editable on rows after the first.
class NumberRows : public vl::ComObject<IListItemProvider> {
 public:
  // The constructor fetches the interaction services once, so BeginEdit can create an editor
  // without knowing the host. In the initialiser list, the inner rows is the parameter and the
  // outer one the member.
  NumberRows(Host& host, std::vector<double> rows) : interaction_(Interaction(host)), rows(std::move(rows)) {}
  ComPtr<IInteractionServices> interaction_;
  // It links the two halves of an edit: BeginEdit creates the field and CommitEdit reads the value
  // from it. A refused BeginEdit leaves the previous field in place.
  ComPtr<INumberField> editor;
  std::vector<double> rows;
  int commits = 0;

  // The caller receives a newly allocated string and has to free it. The value is cut to a whole
  // number first, so 42.0 is shown as 42.
  HRESULT STDMETHODCALLTYPE GetItemText(IListControl*, LONG row, LONG column, BSTR* text, LONG* flags) override {
    *flags |= 0x4404;
    *text = SysAllocString(column == 0 ? u"row" : vl::editor::ToUtf16(std::to_string(int(rows[row]))).c_str());
    return S_OK;
  }
  // S_FALSE means that the cell takes no editor: the first row and any column but 1. A failure to
  // create the field is passed on as it is, so the list can tell the two apart.
  HRESULT STDMETHODCALLTYPE BeginEdit(IListControl*, LONG row, LONG column, IWindow* cell) override {
    if (row == 0 || column != 1) return S_FALSE;
    editor.reset();
    HRESULT hr = interaction_->CreateNumberField(cell, editor.put());
    if (FAILED(hr)) return hr;
    editor->SetRange(-100, 100);
    return S_OK;
  }
  // The editor's range lets -5 through, so it is this check that refuses negative values, and the
  // commit then does not follow.
  HRESULT STDMETHODCALLTYPE CheckEditValue(IListControl*, LONG, LONG, double value) override {
    return value < 0 ? S_FALSE : S_OK;
  }
  // The value is taken from the editor and not from the script, so it has already been held within
  // the range: 500 arrives as 100. A successful BeginEdit must come first, since the field is used
  // without a test.
  HRESULT STDMETHODCALLTYPE CommitEdit(IListControl* list, LONG row, LONG) override {
    ++commits;
    editor->GetValue(&rows[row]);
    return list->Redraw();
  }
  HRESULT STDMETHODCALLTYPE OnHideHint(IListControl*) override { return S_OK; }
};

TEST_F(UiDialogTest, ListInPlaceEditingCommitsThroughTheProvider) {
  auto rows = vl::MakeCom<NumberRows>(host, std::vector<double>{10, 20, 30});
  ComPtr<IListControl> list;
  handler->react = [&](IWindow* dialog, UiEventRecord& r) {
    if (r.code != kUiInit) return;
    // The control is kept outside the lambda because its cell text is read again after the run.
    list = Control<IListControl>(dialog, u"cols.lst");
    ASSERT_TRUE(list);
    list->AddColumn(u"Label", 50, 0);
    list->AddColumn(u"Value", 50, 0);
    list->SetItemProvider(rows.get());
    list->SetItemCount(-1, 3, 0, 0);
  };
  host.ScriptDialog(u"test.dlg", {UiStep::EditCell(u"cols.lst", 1, 1, 42),   // committed
                                  UiStep::EditCell(u"cols.lst", 2, 1, -5),   // refused by the check
                                  UiStep::EditCell(u"cols.lst", 0, 1, 7),    // row not editable
                                  UiStep::EditCell(u"cols.lst", 5, 1, 7),    // no such row
                                  UiStep::EditCell(u"cols.lst", 2, 1, 500)}); // kept in the editor's range
  ComPtr<IWindow> dialog = Create();
  EXPECT_EQ(Run(dialog.get()), kUiResultOk);
  // Two of the five edits get through: 42 in row 1 and 500, stored as 100, in row 2. The other
  // three end up in the script log, which is counted below.
  EXPECT_EQ(rows->commits, 2);
  EXPECT_EQ(rows->rows, (std::vector<double>{10, 42, 100}));
  vl::Bstr text;
  EXPECT_THAT(list->GetCellText(1, 1, text.put()), HrIs(S_OK));
  EXPECT_EQ(text.view(), u"42");
  EXPECT_EQ(host.uiScriptLog().size(), 3u);
  list->SetItemProvider(nullptr);
  dialog->Destroy();
}

TEST_F(UiDialogTest, PageRangeControlFollowsTheUserAndNotifiesFromItsWindow) {
  vl::Bstr tev(u"TEV");
  ComPtr<IUnknown> object;
  host.application()->GetExtension(tev.get(), object.put());
  ComPtr<IPageRangeControl> range;
  object.query<IUtilityServices>()->NewPageRange(range.put());
  // The range object exists before the dialog does and is handed to the control, so the test can
  // watch the user's changes through its own pointer.
  range->SetType(3);
  ComPtr<IWindowEventHandler> control;
  ComPtr<IWindow> rangeWindow;
  std::vector<LONG> validity;
  handler->react = [&](IWindow* dialog, UiEventRecord& r) {
    if (r.code == kUiInit) {
      ASSERT_THAT(host.application()->CreatePageRangeControl(dialog, range.get(), control.put()), HrIs(S_OK));
      control->GetWindow(rangeWindow.put());
      ComPtr<IPageRangeControl> same;
      // The context must give back the very object that was passed in; a copy would not follow
      // what the user types.
      EXPECT_THAT(control.query<IDialogContext>()->GetPageRange(same.put()), HrIs(S_OK));
      EXPECT_EQ(same.get(), range.get());
    }
    // The code is tested first because the sender is an address only for notifications. Comparing
    // windows then leaves out the notifications of other controls, such as the OK button.
    if (r.code == kUiNotify && reinterpret_cast<UiNotification*>(r.sender)->sender == rangeWindow.get())
      validity.push_back(range->IsValid());
  };
  host.ScriptDialog(u"test.dlg", {UiStep::SetText(u"PageRangeCtl.Custom", u"2-3"),
                                  UiStep::SetText(u"PageRangeCtl.Custom", u"9"),
                                  UiStep::Select(u"PageRangeCtl.RangeType", 0)});
  ComPtr<IWindow> dialog = Create();
  EXPECT_EQ(Run(dialog.get()), kUiResultOk);
  // There is one entry for each scripted step: the text 2-3 gives 2, the text 9 gives 0, and
  // choosing the first range type gives 3. The result is therefore more than a yes or no.
  EXPECT_EQ(validity, (std::vector<LONG>{2, 0, 3}));
  dialog->Destroy();
}

TEST(UiSteps, ParseTheScriptTexts) {
  // In rows that must be refused, the columns after ok are fillers, since the loop skips them. The
  // accepted rows show that a text may be empty and that an item step holds two equals signs, with
  // the item between them.
  struct Row {
    const char* text;
    bool ok;
    UiStep::Kind kind;
    const char16_t* control;
    const char16_t* value;
    LONG number;
  } rows[] = {
      {"press:btn.ok", true, UiStep::kPress, u"btn.ok", u"", 0},
      {"text:delim.edt=;", true, UiStep::kSetText, u"delim.edt", u";", 0},
      {"text:name.edt=", true, UiStep::kSetText, u"name.edt", u"", 0},
      {"check:a.chk=1", true, UiStep::kSetCheck, u"a.chk", u"", 1},
      {"check:a.chk=2", false, UiStep::kPress, u"", u"", 0},
      {"item:lang.cmb=deu=1", true, UiStep::kCheckItem, u"lang.cmb", u"deu", 1},
      {"select:units.cmb=2", true, UiStep::kSelect, u"units.cmb", u"", 2},
      {"advance:300", true, UiStep::kAdvance, u"", u"", 300},
      {"wait:34932", true, UiStep::kWaitMessage, u"", u"", 34932},
      {"advance:-1", false, UiStep::kPress, u"", u"", 0},
      {"close", true, UiStep::kClose, u"", u"", 0},
      {"cell:cols.lst=1,2,3.5", true, UiStep::kEditCell, u"cols.lst", u"", 0},
      {"cell:cols.lst=1,2", false, UiStep::kPress, u"", u"", 0},
      {"snapshot:preview.pct=/tmp/a.png", true, UiStep::kSnapshot, u"preview.pct", u"/tmp/a.png", 0},
      {"dpi:144", true, UiStep::kDpi, u"", u"", 144},
      {"dpi:wide", false, UiStep::kPress, u"", u"", 0},
      {"bogus:x", false, UiStep::kPress, u"", u"", 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    UiStep step;
    ASSERT_EQ(vl::editor::ParseUiStep(row.text, step), row.ok);
    if (!row.ok) continue;
    EXPECT_EQ(step.kind, row.kind);
    EXPECT_EQ(step.control, row.control);
    EXPECT_EQ(step.text, row.value);
    EXPECT_EQ(step.value, row.number);
  }
  // A cell step leaves the general value at 0 and puts its three numbers into row, column and
  // number, so they are checked apart from the table.
  UiStep cell;
  ASSERT_TRUE(vl::editor::ParseUiStep("cell:cols.lst=1,2,3.5", cell));
  EXPECT_EQ(cell.row, 1);
  EXPECT_EQ(cell.column, 2);
  EXPECT_DOUBLE_EQ(cell.number, 3.5);
}

}  // namespace
