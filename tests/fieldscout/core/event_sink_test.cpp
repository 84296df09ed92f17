// FieldScout's event sink through the real module: command states, the menus and ribbon it fills,
// the context menu, the events it handles, and what it does once the plug-in has let it go.
#include "editor/host/commands/command_states.h"
#include "editor/host/documents/documents.h"
#include "editor/host/host.h"
#include "editor/host/selection/selection.h"

#include "support/hr_matchers.h"
#include "support/test_paths.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

namespace {

using vl::ComPtr;
using vl::editor::AtomOf;
using vl::editor::Host;
using vl::test::HrIs;


// A document that answers only what a command's state depends on.
class FakeDocument final : public vl::ComObject<IPdfDocument, IDocumentStatus> {
 public:
  FakeDocument(bool forms, bool pageContent, LONG level) : forms_(forms), pageContent_(pageContent), level_(level) {}
  // Two pairs are answered: action 7 on kind 2 by forms_, and action 1 on kind 4 by pageContent_.
  // Anything else is refused with 0, so a command that asked for another permission would show up
  // as disabled.
  LONG STDMETHODCALLTYPE CheckPermission(LONG action, LONG kind, LONG) override {
    if (action == 7 && kind == 2) return forms_ ? 1 : 0;
    if (action == 1 && kind == 4) return pageContent_ ? 1 : 0;
    return 0;
  }
  HRESULT STDMETHODCALLTYPE GetStatus(IDocumentStatus** status) override {
    *status = static_cast<IDocumentStatus*>(this);
    AddRef();
    return S_OK;
  }
  // The test rows fix the limit: levels 0 and 1 leave the commands enabled, while level 2 disables
  // identify and detect.
  HRESULT STDMETHODCALLTYPE GetLevel(LONG* level) override {
    *level = level_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetPages(IPageList**) override { return Unexpected(); }
  HRESULT STDMETHODCALLTYPE SaveAs(LPCWSTR) override { return Unexpected(); }
  HRESULT STDMETHODCALLTYPE GetFontById(LONG, IFontObject**) override { return Unexpected(); }
  HRESULT STDMETHODCALLTYPE Close(LONG) override { return Unexpected(); }
  HRESULT STDMETHODCALLTYPE NewContentWriter(IContentWriter**) override { return Unexpected(); }
  HRESULT STDMETHODCALLTYPE CreateFont(LPCWSTR, IPdfFont**) override { return Unexpected(); }
  HRESULT STDMETHODCALLTYPE CreateFontEx(LPCWSTR, LONG, LONG, IPdfFont**) override { return Unexpected(); }
  HRESULT STDMETHODCALLTYPE GetDocumentInfo(IDocumentInfo**) override { return Unexpected(); }
  HRESULT STDMETHODCALLTYPE GetMetadata(IDocumentMetadata**) override { return Unexpected(); }
  HRESULT STDMETHODCALLTYPE GetFieldCount(LONG*) override { return Unexpected(); }
  HRESULT STDMETHODCALLTYPE GetField(LONG, IFormField**) override { return Unexpected(); }
  HRESULT STDMETHODCALLTYPE GetDocument(IPdfDocument**) override { return Unexpected(); }
  HRESULT STDMETHODCALLTYPE CreateField(LPCWSTR, LONG, LONG, const double*, IFormField**) override {
    return Unexpected();
  }
  // No marked page edges.
  HRESULT STDMETHODCALLTYPE GetCustomData(ULONG, IUnknown** data) override {
    *data = nullptr;
    return S_FALSE;
  }
  HRESULT STDMETHODCALLTYPE SetCustomData(ULONG, IUnknown*) override { return Unexpected(); }
  HRESULT STDMETHODCALLTYPE RemoveCustomData(ULONG) override { return Unexpected(); }

 private:
  // Any other call fails the test, which holds the state decision to the permissions, the level
  // and the custom data.
  static HRESULT Unexpected() {
    ADD_FAILURE() << "unexpected call";
    return E_NOTIMPL;
  }
  bool forms_, pageContent_;
  LONG level_;
};

// A window with a view of a document (or with no view): the command target.
class FakeWindow final : public vl::ComObject<IDocumentWindow, IDocumentView> {
 public:
  explicit FakeWindow(ComPtr<IPdfDocument> document) : document_(std::move(document)) {}
  HRESULT STDMETHODCALLTYPE GetDocumentView(IDocumentView** view) override {
    *view = document_ ? static_cast<IDocumentView*>(this) : nullptr;
    // A window without a view answers S_OK with a null pointer, so the caller has to test the
    // pointer and not just the result. A reference is added only when there is something to
    // return.
    if (*view) AddRef();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetPagesView(IPagesView** view) override {
    *view = nullptr;
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE GetDocument(IPdfDocument** document) override { return document_.copy_to(document); }
  HRESULT STDMETHODCALLTYPE GetUndoHistory(IUndoHistory** history) override {
    *history = nullptr;
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE SelectObject(IUnknown*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetWindow(IDocumentWindow** window) override {
    *window = this;
    AddRef();
    return S_OK;
  }
  // No tool is ever active in this window, which is why the quad commands stay at state 2 in every
  // row.
  HRESULT STDMETHODCALLTYPE GetActiveTool(IUnknown** tool) override {
    *tool = nullptr;
    return S_FALSE;
  }
  HRESULT STDMETHODCALLTYPE SetActiveTool(IUnknown*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetSubView(LPCWSTR, IUnknown** pane) override {
    *pane = nullptr;
    return S_FALSE;
  }
  HRESULT STDMETHODCALLTYPE RefreshPane(LONG) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetInfoBar(IInfoBar** bar) override {
    *bar = nullptr;
    return E_NOTIMPL;
  }
  // Nothing is selected either, so the region command finds no area and stays disabled.
  HRESULT STDMETHODCALLTYPE GetSelection(ISelection** selection) override {
    *selection = nullptr;
    return S_FALSE;
  }
  HRESULT STDMETHODCALLTYPE GetCurrentPage(LONG* page) override {
    *page = 0;
    return S_OK;
  }

 private:
  ComPtr<IPdfDocument> document_;
};

class EventSinkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The test's name goes into its folder names, so tests do not share settings or data.
    std::string name = testing::UnitTest::GetInstance()->current_test_info()->name();
    vl::editor::HostConfig config;
    config.userDataFolder = vl::test::ScratchPath("event-sink-" + name);
    // Settings left by an earlier run would change how the plug-in starts, so each run begins
    // without the folder.
    std::filesystem::remove_all(config.userDataFolder);
    // Called from SetUp and not from a constructor, so the override in a derived fixture takes
    // effect.
    config.programFolder = ProgramFolder();
    config.ocrDataFolder = vl::test::ScratchPath("event-sink-ocr-" + name);
    std::filesystem::create_directories(config.ocrDataFolder);
    // This gives the folder a language file by name only. One letter is no recognition data, so no
    // test here can rely on recognised text.
    std::ofstream(config.ocrDataFolder / "eng.traineddata") << "x";
    host_ = std::make_unique<Host>(config);
    std::string message;
    // A fatal failure here skips the test body, but TearDown still runs and must cope with a
    // fixture that is only partly built.
    ASSERT_THAT(vl::editor::LoadPluginModule(std::filesystem::path(vl::test::BinDir()) / "FieldScout.dll", loaded_,
                                             message),
                HrIs(S_OK))
        << message;
    std::string step;
    ASSERT_THAT(vl::editor::StartPlugin(*host_, loaded_.plugin.get(), step), HrIs(S_OK)) << step;
  }
  // Where the editor's program folder is, PixelSift.dll among its files.
  virtual std::filesystem::path ProgramFolder() { return vl::test::BinDir(); }
  // The order matters. The view and document go first, then the plug-in is shut down and released,
  // then the host with whatever plug-in objects it still holds. The module is unloaded last,
  // because releasing an object runs code that lives in the module.
  void TearDown() override {
    view_ = nullptr;
    doc_ = nullptr;
    // The pointer is null when loading failed. A test that has already shut the plug-in down
    // brings a second Shutdown here, which the plug-in has to accept.
    if (loaded_.plugin) loaded_.plugin->Shutdown();
    loaded_.plugin = nullptr;
    host_.reset();
    vl::editor::UnloadPluginModule(loaded_);
  }
  // A failed assertion leaves only this helper, not the test that called it.
  void OpenDocument() {
    ASSERT_THAT(host_->application()->NewDocument(0, doc_.put()), HrIs(S_OK));
    ComPtr<IPageList> pages;
    ASSERT_THAT(doc_->GetPages(pages.put()), HrIs(S_OK));
    // One page of 200 by 250 with its corner at the origin; areas that tests select have to lie
    // inside it.
    const double box[4] = {0, 0, 200, 250};
    ASSERT_THAT(pages->InsertPage(-1, box, nullptr), HrIs(S_OK));
    view_ = host_->OpenView(doc_.get());
  }
  // Goes the way a plug-in would: from the extension to its interaction services, the updater and
  // then the registry. The checks are EXPECT because a fatal assertion needs a function returning
  // void; a missing command is reported by its id.
  ComPtr<ICommand> Command(const char16_t* id) {
    ComPtr<IUnknown> kor;
    vl::Bstr name(u"KOR");
    EXPECT_THAT(host_->application()->GetExtension(name.get(), kor.put()), HrIs(S_OK));
    ComPtr<ICommandUpdater> updater;
    ComPtr<ICommandRegistry> registry;
    ComPtr<ICommand> command;
    kor.query<IInteractionServices>()->GetCommandUpdater(updater.put());
    updater->GetCommandRegistry(registry.put());
    EXPECT_THAT(registry->GetCommand(AtomOf(id), command.put()), HrIs(S_OK)) << vl::editor::ToUtf8(id);
    return command;
  }
  ComPtr<ICommandHandler> Handler(ICommand* command) {
    ComPtr<ICommandHandler> handler;
    EXPECT_THAT(command->GetHandler(handler.put()), HrIs(S_OK));
    return handler;
  }
  // The state the sink gives, from a preset the editor chose.
  LONG State(const char16_t* id, IUnknown* target, LONG preset = 77) {
    ComPtr<ICommand> command = Command(id);
    // The preset 77 is neither of the states the sink gives, 0 and 2. Reading 77 back therefore
    // means that the sink left the choice to the editor, although the call returned S_OK.
    LONG state = preset;
    EXPECT_THAT(Handler(command.get())->GetState(command.get(), nullptr, target, &state), HrIs(S_OK));
    return state;
  }
  // In the plug-in one object is both command handler and event listener, so the listener is
  // reached by querying the handler of any FieldScout command.
  ComPtr<IEventListener> Sink() {
    return ComPtr<ICommandHandler>(Handler(Command(u"cmd.fieldScout").get())).query<IEventListener>();
  }
  // Compares whole log entries, arguments included, so a call logged with arguments has to be
  // given with them.
  bool Called(const std::string& call) const {
    const auto& calls = host_->calls();
    return std::find(calls.begin(), calls.end(), call) != calls.end();
  }

  std::unique_ptr<Host> host_;
  vl::editor::LoadedPlugin loaded_;
  ComPtr<IPdfDocument> doc_;
  ComPtr<IDocumentView> view_;
};

TEST_F(EventSinkTest, EachCommandIsEnabledOnlyWhereItsViewAllowsIt) {
  // The flags shape the target: no window means a null target, and without a view the document
  // columns play no part. In the expected columns 0 is enabled and 2 is disabled.
  struct Row {
    const char* name;
    bool window, view, forms, pageContent;
    LONG level;
    bool shutDown;
    // The logo manager needs no view. The quad commands need the page-edges tool active in the
    // view, which these windows never have.
    LONG identify, detect, manage, quad;
  };
  // Identify follows the forms permission and detect the page content one: with forms false they
  // read 2 and 0, with pageContent false 0 and 2. Level 2 or a missing view disables both.
  const Row rows[] = {
      {"editable document", true, true, true, true, 0, false, 0, 0, 0, 2},
      {"status level 1 is not refused", true, true, true, true, 1, false, 0, 0, 0, 2},
      {"refused document", true, true, true, true, 2, false, 2, 2, 0, 2},
      {"fields may not change", true, true, false, true, 0, false, 2, 0, 0, 2},
      {"page content may not change", true, true, true, false, 0, false, 0, 2, 0, 2},
      {"window without a view", true, false, true, true, 0, false, 2, 2, 0, 2},
      {"no window", false, false, true, true, 0, false, 2, 2, 0, 2},
      {"plug-in shut down", true, true, true, true, 0, true, 2, 2, 2, 2},
  };
  // The shut-down row comes last: the same plug-in answers every row.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ComPtr<IPdfDocument> document;
    if (row.view) document = ComPtr<IPdfDocument>(vl::MakeCom<FakeDocument>(row.forms, row.pageContent, row.level).get());
    auto window = vl::MakeCom<FakeWindow>(document);
    // The window implements two interfaces, so the cast names the one through which it becomes an
    // IUnknown.
    IUnknown* target = row.window ? static_cast<IDocumentWindow*>(window.get()) : nullptr;
    if (row.shutDown) {
      // The host keeps the sink as handler after this, so the states below come from a sink whose
      // plug-in is gone. Even the logo manager, which needs no view, must then be disabled.
      ASSERT_THAT(loaded_.plugin->Shutdown(), HrIs(S_OK));
    }
    EXPECT_EQ(State(u"cmd.fieldScout", target), row.identify);
    // No area is selected in these windows: the region has nothing to identify.
    EXPECT_EQ(State(u"cmd.fieldScoutRgn", target), 2);
    EXPECT_EQ(State(u"cmd.document.detectScannedPages", target), row.detect);
    EXPECT_EQ(State(u"cmd.manageLogoDB", target), row.manage);
    // The editor decides whether adding a logo is offered.
    EXPECT_EQ(State(u"cmd.addLogoToDB", target), 77);
    EXPECT_EQ(State(u"cmd.addnewquad", target), row.quad);
    EXPECT_EQ(State(u"cmd.apply.allquads", target), row.quad);
    EXPECT_EQ(State(u"cmd.delete.allquads", target), row.quad);
  }
  // A command that is not FieldScout's keeps the editor's state.
  ComPtr<ICommand> fieldScout = Command(u"cmd.fieldScout");
  class OtherCommand : public vl::ComObject<ICommand> {
   public:
    // The id belongs to the editor's own crop command. The sink has to choose by the id of the
    // command it is passed, since the handler called below was fetched from a FieldScout command.
    EditorAtom STDMETHODCALLTYPE GetId() override { return AtomOf(u"cmd.document.cropPages.item"); }
    HRESULT STDMETHODCALLTYPE SetCategory(LPCWSTR) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE SetIcon(IIcon*) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE SetCaption(LPCWSTR) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE SetTooltip(LPCWSTR) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE SetStyle(LONG) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE GetHandler(ICommandHandler**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetHandler(ICommandHandler*) override { return E_NOTIMPL; }
  };
  auto other = vl::MakeCom<OtherCommand>();
  LONG state = 77;
  EXPECT_THAT(Handler(fieldScout.get())->GetState(other.get(), nullptr, nullptr, &state), HrIs(S_OK));
  EXPECT_EQ(state, 77);
}

TEST_F(EventSinkTest, RegionIdentifyIsEnabledOnceAnAreaIsSelected) {
  OpenDocument();
  // Starts at a value that no expectation uses, so the 2 below must have been written by the call.
  LONG state = -1;
  ASSERT_THAT(vl::editor::CommandState(*host_, u"cmd.fieldScoutRgn", view_.get(), &state), HrIs(S_OK));
  EXPECT_EQ(state, 2);
  const double area[4] = {20, 20, 120, 90};
  ASSERT_THAT(vl::editor::SelectPageArea(view_.get(), 0, area), HrIs(S_OK));
  ASSERT_THAT(vl::editor::CommandState(*host_, u"cmd.fieldScoutRgn", view_.get(), &state), HrIs(S_OK));
  EXPECT_EQ(state, 0);
  // A selected area enables the region command without taking anything from the command for the
  // whole document.
  ASSERT_THAT(vl::editor::CommandState(*host_, u"cmd.fieldScout", view_.get(), &state), HrIs(S_OK));
  EXPECT_EQ(state, 0);
}

// Adding a logo takes it from the view it runs in; with none the manager does not open.
TEST_F(EventSinkTest, AddingALogoWithoutAViewDoesNothing) {
  // Loading and starting the plug-in made calls of their own; dropping them leaves only those of
  // the command.
  host_->ClearCalls();
  EXPECT_THAT(host_->ExecuteCommand(u"cmd.addLogoToDB"), HrIs(S_FALSE));
  // Both commands return S_FALSE, so the result cannot tell them apart. The request for a dialog
  // owner shows which of them went on to open the manager.
  EXPECT_FALSE(Called("IHostApplication::GetDialogOwner"));
  EXPECT_THAT(host_->ExecuteCommand(u"cmd.manageLogoDB"), HrIs(S_FALSE));
  EXPECT_TRUE(Called("IHostApplication::GetDialogOwner"));
}

TEST_F(EventSinkTest, NullArgumentsAreRefused) {
  ComPtr<ICommand> command = Command(u"cmd.fieldScout");
  ComPtr<ICommandHandler> handler = Handler(command.get());
  LONG state = 5;
  EXPECT_THAT(handler->GetState(nullptr, nullptr, nullptr, &state), HrIs(S_FALSE));
  EXPECT_THAT(handler->GetState(command.get(), nullptr, nullptr, nullptr), HrIs(S_FALSE));
  EXPECT_THAT(handler->Execute(1, nullptr, nullptr, nullptr), HrIs(S_FALSE));
  // A refused call writes nothing: the 5 set before the null command was passed is still there.
  EXPECT_EQ(state, 5);
}

TEST_F(EventSinkTest, BarsShowTheCommandsWithTheStatesOfTheActiveDocument) {
  ASSERT_THAT(host_->BuildCommandBars(false), HrIs(S_OK));
  // With true, each FieldScout item carries its state after an equals sign. With no document open,
  // identify shows 2.
  auto lines = host_->CommandBarLines(true);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[2], "menu cmd.form: cmd.form.addTextField cmd.form.addCheckBox | cmd.fieldScout=2");
  OpenDocument();
  // The bars are not built again after the document opens. The changed states show that they are
  // asked for at each reading and not stored with the items.
  lines = host_->CommandBarLines(true);
  EXPECT_EQ(lines[1],
            "menu cmd.document: cmd.document.insertPages cmd.document.cropPages.item "
            "cmd.document.detectScannedPages=0 cmd.document.rotatePages");
  EXPECT_EQ(lines[2], "menu cmd.form: cmd.form.addTextField cmd.form.addCheckBox | cmd.fieldScout=0");
  // The same permission pair that the fake document answers with its forms flag. Identify goes to
  // 2, while detect depends on another pair and stays at 0.
  vl::editor::DenyDocumentPermission(doc_.get(), 7, 2);
  lines = host_->CommandBarLines(true);
  EXPECT_EQ(lines[2], "menu cmd.form: cmd.form.addTextField cmd.form.addCheckBox | cmd.fieldScout=2");
  EXPECT_NE(lines[1].find("cmd.document.detectScannedPages=0"), std::string::npos);
}

TEST_F(EventSinkTest, MenusAndRibbonGetTheCommandsUntilThePluginShutsDown) {
  struct Row {
    const char* name;
    bool ribbon, shutDown;
    std::vector<std::string> expected;  // the lines that FieldScout touches
  };
  // In a menu line a bar marks a separator; in a ribbon line brackets enclose a group. Detect
  // joins the crop item's group, whereas identify gets a group of its own, rbar.fieldScout.
  const Row rows[] = {
      {"menus",
       false,
       false,
       {"menu cmd.document: cmd.document.insertPages cmd.document.cropPages.item cmd.document.detectScannedPages "
        "cmd.document.rotatePages",
        "menu cmd.form: cmd.form.addTextField cmd.form.addCheckBox | cmd.fieldScout"}},
      {"ribbon",
       true,
       false,
       {"ribbon rtab.convert/rbar.convert.enhancePages: [cmd.document.deskew] [cmd.document.cropPages.item "
        "cmd.document.detectScannedPages]",
        "ribbon rtab.form/rbar.form.fields: [cmd.form.addTextField cmd.form.addCheckBox] [rbar.fieldScout: "
        "[cmd.fieldScout]]"}},
      {"menus after shutdown",
       false,
       true,
       {"menu cmd.document: cmd.document.insertPages cmd.document.cropPages.item cmd.document.rotatePages",
        "menu cmd.form: cmd.form.addTextField cmd.form.addCheckBox"}},
      {"ribbon after shutdown",
       true,
       true,
       {"ribbon rtab.convert/rbar.convert.enhancePages: [cmd.document.deskew] [cmd.document.cropPages.item]",
        "ribbon rtab.form/rbar.form.fields: [cmd.form.addTextField cmd.form.addCheckBox]"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Bars built before the shutdown keep the items; the next build has none of them.
    ASSERT_THAT(host_->BuildCommandBars(row.ribbon), HrIs(S_OK));
    if (row.shutDown) {
      ASSERT_THAT(loaded_.plugin->Shutdown(), HrIs(S_OK));
      ASSERT_THAT(host_->BuildCommandBars(row.ribbon), HrIs(S_OK));
    }
    const auto lines = host_->CommandBarLines(false);
    // A line must match in full, so the rows after shutdown fail if a FieldScout item is still
    // present. Other lines on the bars are not checked.
    for (const std::string& line : row.expected)
      EXPECT_NE(std::find(lines.begin(), lines.end(), line), lines.end()) << line;
    // A shut-down plug-in is not started again, so every row gets a new host and a newly loaded
    // module. The SetUp after the last row is matched by the fixture's own TearDown.
    TearDown();
    SetUp();
  }
}

TEST_F(EventSinkTest, AFailingBarCallEndsTheCustomisationWithItsError) {
  struct Row {
    const char* call;
    bool ribbon;
  };
  // The flag has to fit the call: the menu calls are made only when menus are built and the ribbon
  // calls only when the ribbon is. A fault on the other path would never be met.
  const Row rows[] = {{"IMenu::InsertSeparator", false},
                      {"IMenu::FindCommand(cmd.document.cropPages.item)", false},
                      {"IRibbon::FindTab(rtab.form)", true},
                      {"ICommandBars::AddRibbonBar(rbar.fieldScout)", true}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.call);
    host_->FailCall(row.call, E_ACCESSDENIED);
    // The error has to travel from the bar call through the sink's customisation to the result of
    // the build, and not be swallowed on the way.
    EXPECT_THAT(host_->BuildCommandBars(row.ribbon), HrIs(E_ACCESSDENIED));
    // Without this the fault would still be set in the next row and could end its build first.
    host_->ClearFaults();
  }
}

TEST_F(EventSinkTest, ContextMenuGetsTheRegionAndLogoCommandsBesideTheOcrItems) {
  struct Row {
    const char* name;
    std::vector<std::u16string> editorItems;
    std::string expected;
  };
  // New items go in front of the first OCR item, each between two separators, so two separators
  // meet where the region command follows the logo command. The region command needs the OCRSelRgn
  // item, and with no OCR item the menu stays as it was.
  const Row rows[] = {
      {"both OCR items",
       {u"cmd.copy", u"cmd.document.OCRSelRgn", u"cmd.OCRImage"},
       "cmd.copy | cmd.addLogoToDB | | cmd.fieldScoutRgn | cmd.document.OCRSelRgn cmd.OCRImage"},
      {"image OCR only", {u"cmd.copy", u"cmd.OCRImage"}, "cmd.copy | cmd.addLogoToDB | cmd.OCRImage"},
      {"no OCR item", {u"cmd.copy", u"cmd.paste"}, "cmd.copy cmd.paste"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::vector<std::string> lines;
    ASSERT_THAT(host_->ShowContextMenu(row.editorItems, lines, false), HrIs(S_OK));
    // Fatal, because the next line reads the first entry.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], row.expected);
  }
}

TEST_F(EventSinkTest, EventsReachTheirReactionsAndNothingAfterShutdown) {
  // This reference keeps the sink alive past the shutdown further down, where it is called once
  // more.
  ComPtr<IEventListener> sink = Sink();
  ASSERT_TRUE(sink);
  // Any object that is not null serves as argument and data. The application is no bar collection,
  // so the event for customising the bars finds nothing to fill and must make no call.
  IUnknown* some = host_->application();
  struct Row {
    const char* name;
    const char16_t* event;
    bool argument, data;
    HRESULT expected;
    std::vector<std::string> calls;  // each among the calls made
    // An upper bound on the calls of the row: 0 means the host must not be touched, and 99 sets no
    // real limit for reading the settings.
    size_t maxCalls;
  };
  // S_FALSE says that the sink did not take the event because a pointer was null. An event it does
  // not know still gets S_OK, with no call made.
  const Row rows[] = {
      {"null argument", u"e.activeDocChanged", false, true, S_FALSE, {}, 0},
      {"null data", u"e.activeDocChanged", true, false, S_FALSE, {}, 0},
      {"active document",
       u"e.activeDocChanged",
       true,
       true,
       S_OK,
       {"ICommandUpdater::InvalidateCommand(cmd.fieldScout)", "ICommandUpdater::InvalidateCommand(cmd.fieldScoutRgn)",
        "ICommandUpdater::InvalidateCommand(cmd.document.detectScannedPages)"},
       6},
      {"permissions",
       u"e.document.permissionsChanged",
       true,
       true,
       S_OK,
       {"ICommandUpdater::InvalidateCommand(cmd.fieldScout)"},
       6},
      {"settings", u"e.app.settingsChanged", true, true, S_OK, {"IHostApplication::GetPluginSettings"}, 99},
      {"bars without a bar collection", u"e.mainView.customizeCmdBars", true, true, S_OK, {}, 0},
      {"unknown event", u"e.app.initialized", true, true, S_OK, {}, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    host_->ClearCalls();
    EXPECT_THAT(sink->OnEvent(AtomOf(row.event), row.argument ? some : nullptr, row.data ? some : nullptr),
                HrIs(row.expected));
    for (const std::string& call : row.calls) EXPECT_TRUE(Called(call)) << call;
    EXPECT_LE(host_->calls().size(), row.maxCalls);
  }
  ASSERT_THAT(loaded_.plugin->Shutdown(), HrIs(S_OK));
  host_->ClearCalls();
  // The same arguments gave S_OK while the plug-in ran. Now the event is turned away, and the
  // empty log shows that the sink no longer calls into the host.
  EXPECT_THAT(sink->OnEvent(AtomOf(u"e.activeDocChanged"), some, some), HrIs(S_FALSE));
  EXPECT_TRUE(host_->calls().empty());
}

TEST_F(EventSinkTest, ChosenItemsRunTheirCommandsAndTheUnbuiltOnesNothing) {
  OpenDocument();
  ASSERT_THAT(host_->BuildCommandBars(false), HrIs(S_OK));
  // The options dialog shows: the item reached the identify command, which the cancel ends.
  host_->ScriptDialog(u"fieldscout.dlg", {vl::editor::UiStep::Press(u"btn.cancel")});
  EXPECT_THAT(host_->ChooseCommandBarItem(u"cmd.fieldScout"), HrIs(HRESULT_CANCELLED));
  // This item is on the bar but belongs to the editor, and this host has nothing to run for it. An
  // id that is on no bar gives E_INVALIDARG instead.
  EXPECT_THAT(host_->ChooseCommandBarItem(u"cmd.document.cropPages.item"), HrIs(E_NOTIMPL));
  EXPECT_THAT(host_->ChooseCommandBarItem(u"cmd.nowhere"), HrIs(E_INVALIDARG));

  // Unbuilt commands, wrong codes and the quad commands without the page-edges tool do nothing.
  struct Row {
    LONG code;
    const char16_t* command;
  };
  // The code matters as much as the command: identify runs for 1 but not for 2 or 9. The last
  // entry uses the right code and is idle only because no tool is active; the same call does its
  // work further down.
  const Row idle[] = {{1, u"cmd.addLogoToDB"},      {1, u"cmd.manageLogoDB"},         {2, u"cmd.fieldScout"},
                      {9, u"cmd.fieldScout"},       {9, u"cmd.document.detectScannedPages"},
                      {1, u"cmd.addnewquad"},       {1, u"cmd.reset.selected.quad"},  {1, u"cmd.delete.selected.quad"},
                      {1, u"cmd.delete.allquads"},  {9, u"cmd.remove.marked.edges"}};
  for (const Row& row : idle) {
    SCOPED_TRACE(vl::editor::ToUtf8(row.command) + " code " + std::to_string(row.code));
    host_->ClearCalls();
    ComPtr<ICommand> command = Command(row.command);
    EXPECT_THAT(Handler(command.get())->Execute(row.code, command.get(), nullptr, view_.get()), HrIs(S_FALSE));
    // S_FALSE alone proves nothing, since a detection that did run returns it too. A progress
    // title, an operation or a change of tool would betray that work was done.
    EXPECT_TRUE(host_->progressTitles().empty());
    EXPECT_FALSE(Called("IHostApplication::ExecuteOperation"));
    EXPECT_FALSE(Called("IDocumentView::SetActiveTool"));
  }

  // The detect item runs the detection on the one page without a dialog and activates the tool;
  // the bar's remove button leaves it again.
  EXPECT_THAT(host_->ChooseCommandBarItem(u"cmd.document.detectScannedPages"), HrIs(S_FALSE));
  EXPECT_FALSE(host_->progressTitles().empty());
  // Without an active tool, or with one that is no IEditorTool, the id stays 0 and its text is
  // empty, which is what the check after the remove command expects.
  auto activeTool = [&] {
    ComPtr<IUnknown> active;
    view_->GetActiveTool(active.put());
    EditorAtom id = 0;
    if (auto tool = active.query<IEditorTool>()) tool->GetId(&id);
    return vl::editor::AtomText(id);
  };
  EXPECT_EQ(activeTool(), u"detectEdges.tool");
  // Removing the marked edges needs only the active tool, so it is enabled at once. The other quad
  // commands also need a page or a quad that was pointed at or selected.
  EXPECT_EQ(State(u"cmd.remove.marked.edges", view_.get()), 0);
  EXPECT_EQ(State(u"cmd.addnewquad", view_.get()), 2) << "no page was pointed at";
  EXPECT_EQ(State(u"cmd.delete.selected.quad", view_.get()), 2);
  ComPtr<ICommand> remove = Command(u"cmd.remove.marked.edges");
  // Code 9 works here, unlike in the rows above, because the tool is now active; leaving the tool
  // is the effect to look for, as the result is S_FALSE again.
  EXPECT_THAT(Handler(remove.get())->Execute(9, remove.get(), nullptr, view_.get()), HrIs(S_FALSE));
  EXPECT_EQ(activeTool(), u"");

  // Without an editable form view the identify command runs nothing.
  vl::editor::DenyDocumentPermission(doc_.get(), 7, 2);
  ComPtr<ICommand> identify = Command(u"cmd.fieldScout");
  // Execute checks the permission itself and does not count on the disabled state to keep callers
  // out. No dialog is scripted for these two calls, and where the bar item gave HRESULT_CANCELLED
  // before, it now gives S_FALSE.
  EXPECT_THAT(Handler(identify.get())->Execute(1, identify.get(), nullptr, view_.get()), HrIs(S_FALSE));
  EXPECT_THAT(host_->ChooseCommandBarItem(u"cmd.fieldScout"), HrIs(S_FALSE));
}

}  // namespace

namespace {

// The editor's program folder holds whatever the test puts there as PixelSift.dll.
class PixelSiftLoadErrorTest : public EventSinkTest {
 protected:
  // Starts each test with an empty folder of its own, so PixelSift.dll is missing until the test
  // puts something there.
  std::filesystem::path ProgramFolder() override {
    std::filesystem::path folder = vl::test::ScratchPath(
        "event-sink-program-" + std::string(testing::UnitTest::GetInstance()->current_test_info()->name()));
    // A link left by an earlier run would otherwise be found. Only the link is deleted, not the
    // module it points to.
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    return folder;
  }
  // Null leaves the file missing, an empty string writes a text file that is no module, and any
  // other name links to that module in the build folder.
  void PutPixelSift(const char* builtModule) {
    const std::filesystem::path target = host_->config().programFolder / "PixelSift.dll";
    // Must come first: a link cannot be created over an existing file, and opening the path for
    // writing would follow an old link and overwrite the built module itself.
    std::filesystem::remove(target);
    if (!builtModule) return;
    if (*builtModule)
      std::filesystem::create_symlink(std::filesystem::path(vl::test::BinDir()) / builtModule, target);
    else
      std::ofstream(target) << "not a module";
  }
};

// Every command that needs PixelSift says that it could not be loaded, however the module fails
// (missing, not a module, without the export, without a root), each time it is needed.
TEST_F(PixelSiftLoadErrorTest, EveryCommandThatNeedsPixelSiftReportsTheLoadError) {
  OpenDocument();
  struct Row {
    const char* name;
    const char* module;  // null: none; empty: a file that is no module
  } rows[] = {{"missing", nullptr},
              {"junk file", ""},
              {"no export", "ExportlessPixelSift.dll"},
              {"no root", "RootlessPixelSift.dll"}};
  const char16_t* commands[] = {u"cmd.fieldScout", u"cmd.document.detectScannedPages", u"cmd.takephoto"};
  for (const Row& row : rows) {
    // The file is swapped while the same plug-in stays loaded, so every command has to look for
    // the module again.
    PutPixelSift(row.module);
    for (const char16_t* command : commands) {
      SCOPED_TRACE(std::string(row.name) + " " + vl::editor::ToUtf8(command));
      // Host messages and boxes pile up over the rows, so each command is measured against the
      // counts just before it: exactly one more of each.
      const size_t messages = host_->messages().size(), boxes = host_->messageBoxes().size();
      const HRESULT hr = host_->ExecuteCommand(command, view_.get());
      EXPECT_TRUE(FAILED(hr)) << std::hex << hr;
      const auto log = host_->messages();
      // Fatal, so that the text read next is surely the message of this command and not an older
      // one.
      ASSERT_EQ(log.size(), messages + 1);
      EXPECT_NE(log.back().find(u"PixelSift.dll"), std::u16string::npos) << vl::editor::ToUtf8(log.back());
      ASSERT_EQ(host_->messageBoxes().size(), boxes + 1);
    }
  }
  // Once a real PixelSift is in place, the next need loads it.
  PutPixelSift("PixelSift.dll");
  // Twelve loads have failed by now, three commands in each of four rows. Success without a new
  // message shows that the plug-in does not remember a failed load.
  const size_t messages = host_->messages().size();
  EXPECT_THAT(host_->ExecuteCommand(u"cmd.document.detectScannedPages", view_.get()), HrIs(S_FALSE));
  EXPECT_EQ(host_->messages().size(), messages);
}

}  // namespace
