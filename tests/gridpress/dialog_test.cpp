// GridPress's settings dialog run by the stand-in editor's headless UI on its clock: the preview
// timer, refused delimiters and quotes, detection, the margin check, closing while a preview
// renders, cancel and OK through the converter. The preview render is the test's where it must
// be controlled. Also run under ThreadSanitizer (label "tsan").
#include "gridpress/gridpress_dialog.h"

#include "com/bstr.h"
#include "com/variant.h"
#include "editor/host/host.h"
#include "gridpress/plugin.h"
#include "gridpress/render_progress.h"
#include "gridpress/settings_keys.h"
#include "gridpress/table_settings.h"
#include "gridpress/text_table_converter.h"
#include "support/hr_matchers.h"
#include "support/test_paths.h"
#include "win32/string.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <mutex>
#include <system_error>
#include <thread>

namespace gridpress {
namespace {

using vl::editor::UiStep;
using vl::test::HrIs;

// Semicolons stand once in each line, so a detector has one clear answer. The tests that hand this
// text to a render of their own mostly need it to be non-empty, since NewDialog passes on no empty
// text.
constexpr char16_t kText[] = u"Name;City\nAda;London\nBob;Paris\n";

// The path travels as a BSTR inside a VARIANT, and VariantClear frees that string once the lookup
// is done. The lookup's HRESULT is dropped, so a caller has to test the returned pointer, as SetUp
// does.
vl::ComPtr<IValueNode> Child(IValueNode* node, const char16_t* path) {
  vl::ComPtr<IValueNode> child;
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_BSTR;
  v.bstrVal = SysAllocString(path);
  node->GetByPath(v, child.put());
  VariantClear(&v);
  return child;
}

// The value starts at -1 and -1 is also the default handed to ReadDouble, so a key that is not
// there cannot pass for one of the margins the tests expect, 20 or 55.
double Number(IValueNode* node, const char16_t* key) {
  double d = -1;
  node->ReadDouble(key, -1, &d);
  return d;
}

// The default is a visible marker, which keeps a key that is not there apart from one that holds
// an empty string.
std::u16string Text(IValueNode* node, const char16_t* key) {
  vl::Bstr text;
  node->ReadString(key, u"<none>", text.put());
  return std::u16string(text.view());
}

class DialogTest : public ::testing::Test {
 protected:
  DialogTest() : host(Config()) {}
  // Static because the constructor calls it to build `host`, before the fixture's members exist.
  // With points as the unit, the margins that the tests type can be compared directly with page
  // widths in points.
  static vl::editor::HostConfig Config() {
    vl::editor::HostConfig c;
    c.defaultUnit = kUnitPoint;
    return c;
  }
  // The order matters: the plugin gets its host, then Init, then AfterInit, and the tests need the
  // interaction service that is checked after that. A failed ASSERT here makes the test framework
  // skip the test body, so no test runs with half a fixture.
  void SetUp() override {
    plugin = vl::MakeCom<GridPressPlugin>();
    ASSERT_TRUE(plugin);
    ASSERT_THAT(plugin->SetHost(host.application()), HrIs(S_OK));
    ASSERT_THAT(plugin->Init(), HrIs(S_OK));
    plugin->AfterInit();
    ASSERT_NE(plugin->interaction(), nullptr);
    // The options a conversion operation would hand over: the operation root's defaults.
    std::string defaults;
    ASSERT_TRUE(LoadModuleResource(103, defaults));
    const std::u16string xml = vl::win32::Utf8ToUtf16(defaults);
    vl::Bstr rootName(kOperationRoot);
    // The length is passed in bytes, two for each UTF-16 unit, not in characters.
    ASSERT_THAT(plugin->utilities()->ParseXmlTree(xml.c_str(), static_cast<LONG>(xml.size() * 2), rootName.get(),
                                                  params.put()),
                HrIs(S_OK));
    vl::ComPtr<IValueNode> root;
    params->GetRoot(root.put());
    // This node belongs to the `params` tree and is no copy. A test can therefore hand `params` to
    // the converter and read the outcome through `options`.
    options = Child(root.get(), kKeyOptions);
    ASSERT_TRUE(options);
  }
  // The plugin shuts down while the host still exists; the host's registries are cleared only
  // after that.
  void TearDown() override {
    plugin->Shutdown();
    host.ClearRegistries();
  }

  // An empty text is not passed on at all, and that is how a test gets the dialog without a
  // preview. A null render leaves the dialog's own renderer in place, as
  // ThePreviewDocumentHasOnePage needs.
  vl::ComPtr<GridPressDialog> NewDialog(std::u16string_view text, PreviewRender render) {
    auto dialog = vl::MakeCom<GridPressDialog>(plugin.get());
    dialog->SetOptions(options.get());
    if (!text.empty()) dialog->SetPreviewText(text.data(), text.size());
    if (render) dialog->SetPreviewRender(std::move(render));
    return dialog;
  }

  // Runs the dialog modally through its steps; the window stays until `inspect` has looked.
  LONG Run(GridPressDialog* dialog, std::vector<UiStep> steps,
           const std::function<void(IControlContainer*)>& inspect = nullptr) {
    // The steps are queued under the dialog's name before the window exists, because RunModal does
    // not return until the dialog has ended and nothing could be fed to it from here.
    host.ScriptDialog(kDialogName, std::move(steps));
    std::string layout;
    if (LoadDialogLayout(layout) == 0) return -1;
    UiDialogDescriptor d{};
    d.handler = static_cast<IWindowEventHandler*>(dialog);
    d.mode = 1;
    // The descriptor only borrows the characters of `layout`, so that string has to stay alive and
    // unchanged while the window is created.
    d.layout = layout.data();
    d.layoutBytes = static_cast<LONG>(layout.size());
    d.name = kDialogName;
    d.style = kDialogStyle;
    vl::ComPtr<IWindow> window;
    if (FAILED(plugin->interaction()->CreateDialog(&d, window.put())) || !window) return -1;
    LONG result = 0;
    window->RunModal(1, &result);
    // The modal loop is over by now but the window is not yet destroyed, so the controls still
    // hold their last texts and states. Reading them after Destroy would be too late.
    if (inspect) {
      shownWindow = window;
      vl::ComPtr<IControlContainer> container;
      window->QueryControl(__uuidof(IControlContainer), 0, container.put_void());
      inspect(container.get());
    }
    // The extra reference is dropped before Destroy, so the member is set only while `inspect`
    // runs and does not carry a dead window into the next Run.
    shownWindow = nullptr;
    window->Destroy();
    return result;
  }

  // Each step depends on the one before: if the control is not found or is no edit control,
  // GetText is skipped and the result stays empty. A test that expects a character then fails on
  // the comparison and not on a null pointer.
  static std::u16string EditText(IControlContainer* c, const char16_t* name) {
    vl::ComPtr<IWindow> w;
    vl::ComPtr<IEditControl> edit;
    vl::Bstr text;
    if (c->FindControlByName(name, w.put()) == S_OK) w->QueryControl(__uuidof(IEditControl), 0, edit.put_void());
    if (edit) edit->GetText(text.put());
    return std::u16string(text.view());
  }

  // Members are destroyed in reverse order, so the host, declared first, goes last and outlives
  // the plugin, the trees and the window below it.
  vl::editor::Host host;
  vl::ComPtr<GridPressPlugin> plugin;
  vl::ComPtr<IValueTree> params;
  vl::ComPtr<IValueNode> options;
  vl::ComPtr<IWindow> shownWindow;  // the dialog's window while `inspect` looks
};

// A render that only counts; the preview then has no document.
struct Counting {
  // Atomic because the render runs on the preview thread while the test reads the count on its
  // own. Shared because the render keeps its own reference and does not depend on how long this
  // struct lives.
  std::shared_ptr<std::atomic<int>> renders = std::make_shared<std::atomic<int>>(0);
  PreviewRender render() const {
    auto r = renders;
    return [r](TableSettings&, const std::u16string&, vl::ComPtr<IPdfDocument>&) {
      // The document stays untouched, and S_OK is a result that gets posted, so a script's
      // WaitMessage for the finished preview has something to wait for.
      ++*r;
      return S_OK;
    };
  }
};

// Time moves only by the script's Advance steps, which makes the limit exact: at 299 ms nothing
// has started, at 300 ms one preview has. The last row lets 5000 ms more pass after the result was
// applied and still counts one.
TEST_F(DialogTest, OpeningStartsOnePreview300msLater) {
  struct Row {
    const char* name;
    std::vector<UiStep> steps;
    int previews;
  } rows[] = {
      {"299 ms", {UiStep::Advance(299)}, 0},
      {"300 ms", {UiStep::Advance(300), UiStep::WaitMessage(kPreviewDoneMessage)}, 1},
      // The dialog's own changes while it applies restart nothing.
      {"and no more", {UiStep::Advance(300), UiStep::WaitMessage(kPreviewDoneMessage), UiStep::Advance(5000)}, 1},
  };
  for (auto& row : rows) {
    SCOPED_TRACE(row.name);
    Counting counting;
    auto dialog = NewDialog(kText, counting.render());
    // The cancel is added here so that each row ends the same way. It changes the row's own steps,
    // which is why the loop takes `row` by a reference that is not const.
    row.steps.push_back(UiStep::Press(u"cancel.btn"));
    EXPECT_EQ(Run(dialog.get(), row.steps), kDialogCancel);
    EXPECT_EQ(dialog->previewsStarted(), row.previews);
  }
}

// A change must restart the 300 ms. The opening preview starts at 300; the changes follow at 300,
// 400 and 500, so the second is due at 800. Waiting 299 ends at 799 with one preview, waiting 300
// gives two. Were the timer not restarted, the first change would bring its preview at 600 and
// both rows would count two.
TEST_F(DialogTest, ChangesInQuickSuccessionGiveOnePreview) {
  struct Row {
    const char* name;
    LONG lastWait;
    int previews;
  } rows[] = {{"299 ms after the last change", 299, 1}, {"300 ms after the last change", 300, 2}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    Counting counting;
    auto dialog = NewDialog(kText, counting.render());
    std::vector<UiStep> steps = {
        UiStep::Advance(300),      UiStep::WaitMessage(kPreviewDoneMessage),
        UiStep::SetText(u"margin.left.pct", u"30"), UiStep::Advance(100),
        UiStep::SetText(u"margin.left.pct", u"31"), UiStep::Advance(100),
        UiStep::SetText(u"margin.left.pct", u"32"), UiStep::Advance(row.lastWait),
    };
    // Only the 300 ms row has a second preview to wait for; in the other row that message would
    // not come.
    if (row.previews == 2) steps.push_back(UiStep::WaitMessage(kPreviewDoneMessage));
    steps.push_back(UiStep::Press(u"cancel.btn"));
    EXPECT_EQ(Run(dialog.get(), steps), kDialogCancel);
    EXPECT_EQ(dialog->previewsStarted(), row.previews);
  }
}

// A line break can be neither delimiter nor quote, and the two may not be the same character. Each
// row types one character and checks both places: the setting, which must keep or take the right
// value, and the edit control, which must show that value and not the refused input.
TEST_F(DialogTest, RefusedDelimitersAndQuotesAreSetBack) {
  struct Row {
    const char* name;
    const char16_t* control;
    std::u16string typed;
    WCHAR delimiter, quote;
    std::u16string delimiterShown, quoteShown;
  } rows[] = {
      {"CR as delimiter", u"delimiter.edt", u"\r", u';', u'"', u";", u"\""},
      {"LF as delimiter", u"delimiter.edt", u"\n", u';', u'"', u";", u"\""},
      {"the quote as delimiter", u"delimiter.edt", u"\"", u';', u'"', u";", u"\""},
      {"a tab as delimiter", u"delimiter.edt", u"\t", u'\t', u'"', u"\t", u"\""},
      {"CR as quote", u"quote.edt", u"\r", u';', u'"', u";", u"\""},
      {"LF as quote", u"quote.edt", u"\n", u';', u'"', u";", u"\""},
      {"the delimiter as quote", u"quote.edt", u";", u';', u'"', u";", u"\""},
      {"an apostrophe as quote", u"quote.edt", u"'", u';', u'\'', u";", u"'"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // The delimiter is written anew for each row, so the dialog starts from a fixed semicolon and
    // not from automatic detection. A refused input then has a known value to fall back to.
    ASSERT_THAT(options->WriteString(kKeyDelimiter, u";"), HrIs(S_OK));
    Counting counting;
    auto dialog = NewDialog(kText, counting.render());
    std::u16string delimiterShown, quoteShown;
    // The checks come after a whole preview because its result hands a delimiter back to the
    // dialog too, and that must not undo what the refusal restored.
    const LONG end = Run(dialog.get(),
                         {UiStep::SetText(row.control, row.typed), UiStep::Advance(300),
                          UiStep::WaitMessage(kPreviewDoneMessage), UiStep::Press(u"cancel.btn")},
                         [&](IControlContainer* c) {
                           delimiterShown = EditText(c, u"delimiter.edt");
                           quoteShown = EditText(c, u"quote.edt");
                         });
    EXPECT_EQ(end, kDialogCancel);
    EXPECT_EQ(dialog->settings().delimiter, row.delimiter);
    EXPECT_EQ(dialog->settings().quote, row.quote);
    EXPECT_EQ(delimiterShown, row.delimiterShown);
    EXPECT_EQ(quoteShown, row.quoteShown);
  }
}

// No delimiter is written to the options, so the one from the module's defaults applies. The
// counting render sets nothing, so the semicolon expected below cannot come from the render.
TEST_F(DialogTest, AStoredDelimiterOf0ShowsTheDetectedOne) {
  Counting counting;
  auto dialog = NewDialog(kText, counting.render());
  // These start at values that the checks below refuse, so an `inspect` that never ran or a lookup
  // that failed cannot look like success.
  LONG autoChecked = -1;
  HRESULT editEnabled = E_FAIL;
  std::u16string shown;
  // The script has no step that closes the dialog; the test relies on the headless UI to end it
  // with kDialogOk when the steps run out.
  const LONG end = Run(dialog.get(), {UiStep::Advance(300), UiStep::WaitMessage(kPreviewDoneMessage)},
                       [&](IControlContainer* c) {
                         autoChecked = c->GetCheckByName(u"autodetect.chk");
                         EditorAtom id = 0;
                         c->GetControlId(u"delimiter.edt", &id);
                         editEnabled = c->IsControlEnabled(id);
                         shown = EditText(c, u"delimiter.edt");
                       });
  EXPECT_EQ(end, kDialogOk);
  EXPECT_EQ(autoChecked, 1);
  // The query answers with a success code either way: S_OK for enabled, S_FALSE for disabled. A
  // SUCCEEDED test would not tell them apart.
  EXPECT_THAT(editEnabled, HrIs(S_FALSE));
  EXPECT_EQ(shown, u";");
  vl::ComPtr<IValueNode> root;
  dialog->settingsTree()->GetRoot(root.put());
  EXPECT_EQ(Text(root.get(), kKeyDelimiter), u";");
}

// The margins must leave some room for the table. 100 + 100 leaves about 395 of the 595.28 points
// of an A4 page. Twice 297.6377952755906 is the full width and leaves nothing, so equality is
// refused just like 400 + 300.
TEST_F(DialogTest, MarginsThatFillThePageKeepTheDialogOpen) {
  struct Row {
    const char* name;
    std::u16string left, right;
    LONG end;
    size_t messages;
  } rows[] = {
      {"left + right below the width", u"100", u"100", kDialogOk, 0},
      {"left + right = the width", u"297.6377952755906", u"297.6377952755906", kDialogCancel, 1},
      {"left + right above the width", u"400", u"300", kDialogCancel, 1},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // One host serves the three rows and keeps its messages, so each row counts only those added
    // since its own start.
    const size_t before = host.shownMessages().size();
    Counting counting;
    auto dialog = NewDialog(kText, counting.render());
    // An OK that the check refuses leaves the dialog open: the cancel after it ends it.
    const LONG end = Run(dialog.get(), {UiStep::SetText(u"margin.left.pct", row.left),
                                        UiStep::SetText(u"margin.right.pct", row.right), UiStep::Press(u"ok.btn"),
                                        UiStep::Press(u"cancel.btn")});
    EXPECT_EQ(end, row.end);
    ASSERT_EQ(host.shownMessages().size() - before, row.messages);
    if (row.messages) {
      EXPECT_EQ(host.shownMessages().back().flags, 0x300);
    }
  }
}

TEST_F(DialogTest, ClosingWhileAPreviewRendersStopsAndWaitsForIt) {
  // The render copies these pointers and sets the flags on the preview thread, so they are atomic
  // and shared with the test.
  auto started = std::make_shared<std::atomic<bool>>(false);
  auto ended = std::make_shared<std::atomic<bool>>(false);
  auto dialog = NewDialog(kText, [=](TableSettings& s, const std::u16string&, vl::ComPtr<IPdfDocument>&) {
    s.renderProgress->Begin();
    started->store(true);
    // The comma asks IsCancelled anew on each pass and then tests what it wrote. The loop has no
    // other end, so if closing did not stop the preview, the wait for it would hang the test.
    VARIANT_BOOL stop = 0;
    while (s.renderProgress->IsCancelled(&stop), stop == 0) std::this_thread::yield();
    ended->store(true);
    return HRESULT_CANCELLED;
  });
  // There is no WaitMessage between the two steps: this render ends only when it is stopped, so
  // waiting for its result would block before Close is reached.
  const LONG end = Run(dialog.get(), {UiStep::Advance(300), UiStep::Close()});
  EXPECT_EQ(end, kDialogCancel);
  EXPECT_EQ(dialog->previewsStarted(), 1);
  // The render was running or about to; either way it has ended before the dialog went.
  EXPECT_TRUE(ended->load());
}

// The order of the rows counts because both use the same options. Cancel runs first and must leave
// the default of 20; OK then stores 55. The other way round, the cancel row would find 55.
TEST_F(DialogTest, CancelLeavesTheOptionsAndOkTakesTheDialogsValues) {
  auto converter = vl::MakeCom<TextTableConverter>(plugin.get());
  struct Row {
    const char* name;
    UiStep last;
    double left;
  } rows[] = {
      {"cancel", UiStep::Press(u"cancel.btn"), 20},
      {"OK", UiStep::Press(u"ok.btn"), 55},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // The converter creates the window itself, so the script is queued on the host directly and
    // Run is not used. ShowSettings answers S_OK for cancel as well; only the stored margin tells
    // the two apart.
    host.ScriptDialog(kDialogName, {UiStep::SetText(u"margin.left.pct", u"55"), row.last});
    EXPECT_THAT(converter->ShowSettings(nullptr, params.get()), HrIs(S_OK));
    EXPECT_EQ(Number(options.get(), u"Margins.Left"), row.left);
  }
}

TEST_F(DialogTest, TheConvertersDialogShowsNoPreview) {
  Counting counting;
  auto dialog = NewDialog(u"", counting.render());
  HRESULT listVisible = E_FAIL;
  // 1000 ms is well past the 300 ms after which a dialog with text would start its preview, so a
  // count of zero means that none was planned and not that it was still due.
  Run(dialog.get(), {UiStep::Advance(1000), UiStep::Press(u"cancel.btn")}, [&](IControlContainer* c) {
    EditorAtom id = 0;
    c->GetControlId(u"columns.lst", &id);
    listVisible = c->IsControlVisible(id);
  });
  EXPECT_EQ(dialog->previewsStarted(), 0);
  EXPECT_EQ(counting.renders->load(), 0);
  EXPECT_THAT(listVisible, HrIs(S_FALSE));
}

// A preview thread that cannot start fails the apply that wanted it (the timer's result).
TEST_F(DialogTest, APreviewThreadThatCannotStartFailsTheApply) {
  Counting counting;
  auto dialog = NewDialog(kText, counting.render());
  // This replaces the render that NewDialog set and adds a thread starter that throws. EAGAIN is
  // the system's refusal for want of resources, and the test expects it as
  // ERROR_NOT_ENOUGH_MEMORY.
  dialog->SetPreviewRender(counting.render(), [](std::function<void()>) -> std::thread {
    throw std::system_error(EAGAIN, std::generic_category());
  });
  HRESULT applied = S_OK;
  // The script gives the test no way to read the result of the timer's apply, so Apply is called
  // once more here, while the window still exists, to get the HRESULT.
  Run(dialog.get(), {UiStep::Advance(300), UiStep::Press(u"cancel.btn")},
      [&](IControlContainer*) { applied = dialog->Apply(false); });
  EXPECT_THAT(applied, HrIs(HRESULT_FROM_WIN32(ERROR_NOT_ENOUGH_MEMORY)));
  // A start that fails is not counted as a preview.
  EXPECT_EQ(dialog->previewsStarted(), 0);
  EXPECT_EQ(counting.renders->load(), 0);
}

// Without the column list the window is shorter by the list's height, and OK and Cancel move up
// by as much, into the room the list leaves.
TEST_F(DialogTest, HidingTheColumnListMovesTheButtonsUp) {
  struct Geometry {
    UiRect dialog{}, ok{}, cancel{}, list{};
  };
  // Opens the dialog once and returns the rectangles in it; an empty text gives the form without
  // the column list. The dialog's own rectangle comes from `shownWindow`, which is set only during
  // this callback.
  auto measure = [&](std::u16string_view text) {
    Geometry g;
    Counting counting;
    auto dialog = NewDialog(text, counting.render());
    Run(dialog.get(), {UiStep::Press(u"cancel.btn")}, [&](IControlContainer* c) {
      auto rect = [&](const char16_t* name, UiRect& out) {
        vl::ComPtr<IWindow> w;
        if (c->FindControlByName(name, w.put()) == S_OK) w->GetWindowRect(&out);
      };
      rect(u"ok.btn", g.ok);
      rect(u"cancel.btn", g.cancel);
      rect(u"columns.lst", g.list);
      shownWindow->GetWindowRect(&g.dialog);
    });
    return g;
  };
  const Geometry shown = measure(kText);
  const Geometry hidden = measure(u"");
  const LONG listHeight = shown.list.bottom - shown.list.top;
  // A control that is not found leaves its rectangle at zero. With a list height of 0 the
  // comparisons below could hold without anything having moved, so the height of the list and of a
  // button is checked first.
  ASSERT_GT(listHeight, 0);
  ASSERT_GT(shown.ok.bottom, shown.ok.top);
  EXPECT_EQ(hidden.dialog.bottom, shown.dialog.bottom - listHeight);
  // Top and bottom shift by the same amount, so the button moves without changing its height, and
  // the equal left edge below shows that it moves only vertically.
  EXPECT_EQ(hidden.ok.top, shown.ok.top - listHeight);
  EXPECT_EQ(hidden.ok.bottom, shown.ok.bottom - listHeight);
  EXPECT_EQ(hidden.cancel.top, shown.cancel.top - listHeight);
  EXPECT_EQ(hidden.ok.left, shown.ok.left);
}

TEST_F(DialogTest, AnEditedShareRebalancesAndTheNextPreviewUsesIt) {
  // Renders as the table renderer does: measures widths unless they are fixed, and then uses them.
  struct Seen {
    // Guards `fixed`, which the render fills on the preview thread and the test reads at the end.
    std::mutex m;
    std::vector<std::vector<double>> fixed;
  };
  auto seen = std::make_shared<Seen>();
  auto dialog = NewDialog(kText, [seen](TableSettings& s, const std::u16string&, vl::ComPtr<IPdfDocument>&) {
    const double room = s.pageFormat.width - s.leftMargin - s.rightMargin;
    s.availableWidth = room;
    s.firstRow = {u"Name", u"City"};
    // The first preview runs without the flag and measures 25 % and 75 %. Clearing the check box
    // sets the flag, so the second and third previews get their widths from the dialog, and only
    // those two are recorded.
    if (s.flags & kFlagFixedWidths) {
      std::vector<double> widths;
      for (size_t i = 0; i < s.ColumnWidthCount(); ++i) widths.push_back(s.GetColumnWidth(i));
      std::lock_guard lock(seen->m);
      seen->fixed.push_back(widths);
    } else {
      s.ClearColumnWidths();
      s.AddColumnWidth(room / 4);
      s.AddColumnWidth(room * 3 / 4);
    }
    return S_OK;
  });
  std::u16string share0, share1, label0;
  // The edit sets row 0 of the share column to 40. The shares have to add up to 100, so the other
  // row drops from 75 to 60 without being touched, and the third preview must receive both new
  // widths.
  const LONG end = Run(dialog.get(),
                       {UiStep::Advance(300), UiStep::WaitMessage(kPreviewDoneMessage),
                        UiStep::SetCheck(u"autowidths.chk", false), UiStep::Advance(300),
                        UiStep::WaitMessage(kPreviewDoneMessage), UiStep::EditCell(u"columns.lst", 0, 1, 40),
                        UiStep::Advance(300), UiStep::WaitMessage(kPreviewDoneMessage), UiStep::Press(u"cancel.btn")},
                       [&](IControlContainer* c) {
                         vl::ComPtr<IWindow> w;
                         vl::ComPtr<IListControl> list;
                         if (c->FindControlByName(u"columns.lst", w.put()) == S_OK)
                           w->QueryControl(__uuidof(IListControl), 0, list.put_void());
                         ASSERT_TRUE(list);
                         vl::Bstr a, b, l;
                         list->GetCellText(0, 1, a.put());
                         list->GetCellText(1, 1, b.put());
                         list->GetCellText(0, 0, l.put());
                         share0 = a.view(), share1 = b.view(), label0 = l.view();
                       });
  EXPECT_EQ(end, kDialogCancel);
  EXPECT_EQ(label0, u"Name");
  EXPECT_EQ(share0, u"40.00");
  EXPECT_EQ(share1, u"60.00");
  std::lock_guard lock(seen->m);
  ASSERT_EQ(seen->fixed.size(), 2u);
  // The 40 is the left and the right margin, 20 points each.
  const double room = kA4Width - 40;
  ASSERT_EQ(seen->fixed[0].size(), 2u);
  EXPECT_NEAR(seen->fixed[0][0], room / 4, 1e-6);
  ASSERT_EQ(seen->fixed[1].size(), 2u);
  EXPECT_NEAR(seen->fixed[1][0], room * 0.4, 1e-6);
  EXPECT_NEAR(seen->fixed[1][1], room * 0.6, 1e-6);
}

// One number editor serves every in-place edit: a width in the list's unit, a share in percent
// with the unit text and step of its own.
TEST_F(DialogTest, TheNumberEditorIsKeptAndShowsSharesInPercent) {
  auto dialog = NewDialog(kText, [](TableSettings& s, const std::u16string&, vl::ComPtr<IPdfDocument>&) {
    const double room = s.pageFormat.width - s.leftMargin - s.rightMargin;
    s.availableWidth = room;
    s.firstRow = {u"Name", u"City"};
    if (!(s.flags & kFlagFixedWidths)) {
      s.ClearColumnWidths();
      // Two equal columns start at 50 % each, so the 40 checked at the end can only come from the
      // edit.
      s.AddColumnWidth(room / 2);
      s.AddColumnWidth(room / 2);
    }
    return S_OK;
  });
  std::u16string shareShown, share0;
  const double room = kA4Width - 40;
  // The width is edited first and the share second, so the same editor has to change from the
  // list's unit to percent. An editor that kept its first format would show the wrong text.
  const LONG end = Run(dialog.get(),
                       {UiStep::Advance(300), UiStep::WaitMessage(kPreviewDoneMessage),
                        UiStep::SetCheck(u"autowidths.chk", false), UiStep::Advance(300),
                        UiStep::WaitMessage(kPreviewDoneMessage), UiStep::EditCell(u"columns.lst", 1, 2, room * 0.3),
                        UiStep::EditCell(u"columns.lst", 0, 1, 40), UiStep::Press(u"cancel.btn")},
                       [&](IControlContainer* c) {
                         vl::Bstr text;
                         if (INumberField* editor = dialog->numberEditor()) editor->GetDisplayText(text.put());
                         shareShown = text.view();
                         vl::ComPtr<IWindow> w;
                         vl::ComPtr<IListControl> list;
                         if (c->FindControlByName(u"columns.lst", w.put()) == S_OK)
                           w->QueryControl(__uuidof(IListControl), 0, list.put_void());
                         ASSERT_TRUE(list);
                         vl::Bstr a;
                         list->GetCellText(0, 1, a.put());
                         share0 = a.view();
                       });
  EXPECT_EQ(end, kDialogCancel);
  EXPECT_EQ(dialog->numberEditorsMade(), 1);
  // The editor shows one decimal and the percent sign, the list cell two decimals and no sign, so
  // the two texts differ for the same 40.
  EXPECT_EQ(shareShown, u"40.0 %");
  EXPECT_EQ(share0, u"40.00");
}

TEST_F(DialogTest, ThePreviewDocumentHasOnePage) {
  std::u16string text = u"Id;Name\n";
  // 301 lines on an A4 page of 841.89 points would leave less than 3 points for each, so the full
  // table cannot fit on one page. A count of one therefore shows that the preview stops early.
  for (int i = 0; i < 300; ++i) text += vl::win32::Utf8ToUtf16(std::to_string(i)) + u";row\n";
  auto dialog = NewDialog(text, nullptr);  // the real renderer
  const LONG end = Run(dialog.get(), {UiStep::Advance(300), UiStep::WaitMessage(kPreviewDoneMessage),
                                      UiStep::Press(u"cancel.btn")});
  EXPECT_EQ(end, kDialogCancel);
  vl::ComPtr<IPdfDocument> document = dialog->previewDocument();
  ASSERT_TRUE(document);
  vl::ComPtr<IPageList> pages;
  ASSERT_THAT(document->GetPages(pages.put()), HrIs(S_OK));
  LONG count = 0;
  pages->GetCount(&count);
  EXPECT_EQ(count, 1);
  // The measured widths came back for the column list: one per column.
  EXPECT_EQ(dialog->settings().ColumnWidthCount(), 2u);
  EXPECT_EQ(dialog->settings().delimiter, u';');
}

}  // namespace
}  // namespace gridpress
