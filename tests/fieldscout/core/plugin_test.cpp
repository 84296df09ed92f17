// FieldScout's plug-in object through the real module, driven by the stand-in editor.
#include "editor/host/host.h"

#include "com/object.h"
#include "support/hr_matchers.h"
#include "support/test_paths.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <map>

#include <algorithm>

namespace {

using vl::ComPtr;
using vl::test::HrIs;
using vl::editor::Host;

// The id that GetId has to report. IdentityTexts compares the two, so a changed plug-in id must be
// changed here as well.
constexpr GUID kFieldScoutId = VL_GUID("99A5B220-0391-449A-8589-CA9EA59D7016");

// Sets the user data folder alone and leaves the other fields at their defaults. Each host in this
// file gets the same scratch folder, including the local hosts that some tests create while the
// fixture's own is still alive.
vl::editor::HostConfig TempHostConfig() {
  vl::editor::HostConfig config;
  config.userDataFolder = vl::test::ScratchPath("fieldscout-plugin-test");
  return config;
}

// Reads a COM count without changing it: AddRef goes one up, and Release returns the count after
// coming back down. An object held once goes 1, 2, 1 and gives 1. The object must be alive, and
// the caller's own reference is part of the result.
ULONG RefCount(IUnknown* object) {
  object->AddRef();
  return object->Release();
}

// Loads the built FieldScout module and drives its plug-in object through the editor's interfaces.
// A test starts with the plug-in loaded but not attached: SetUp does not call SetHost, so a test
// does that itself or goes through Start. What the plug-in asks of the editor is then read back
// from the host's call log and registries.
class FieldScoutTest : public ::testing::Test {
 protected:
  // The plug-in object comes from the module itself, and loaded_ keeps both. If loading fails, the
  // loader's message is added to the test output and the test body does not run.
  void SetUp() override {
    host_ = std::make_unique<Host>(TempHostConfig());
    std::string message;
    ASSERT_THAT(vl::editor::LoadPluginModule(std::filesystem::path(vl::test::BinDir()) / "FieldScout.dll", loaded_,
                                             message),
                HrIs(S_OK))
        << message;
  }
  void TearDown() override {
    // These pointers are members and would otherwise release their objects when the fixture is
    // destroyed, after the module has been unloaded. Release runs code inside the module, so they
    // are emptied now.
    for (auto& p : extra_) p = nullptr;
    loaded_.plugin = nullptr;
    host_.reset();  // what the editor holds goes before the module's code does
    vl::editor::UnloadPluginModule(loaded_);
  }

  IEditorPlugin* plugin() { return loaded_.plugin.get(); }
  IHostApplication* app() { return host_->application(); }

  // Finds the factory as the module's single export, so the export's name is not written down
  // here. With no export or more than one the result is null, which a caller has to check before
  // using it.
  EditorPluginFactory Factory() {
    auto exports = vl::editor::ModuleExports(loaded_.file);
    return exports.size() == 1 ? reinterpret_cast<EditorPluginFactory>(dlsym(loaded_.module, exports[0].c_str()))
                               : nullptr;
  }
  // A further plug-in object from the same module.
  IEditorPlugin* NewPlugin() {
    IEditorPlugin* p = nullptr;
    EXPECT_THAT(Factory()(nullptr, nullptr, &p), HrIs(S_OK));
    // extra_ takes over the one reference the factory hands out. The caller gets a borrowed
    // pointer that stays valid until TearDown and must not release it.
    extra_.push_back(ComPtr<IEditorPlugin>::adopt(p));
    return p;
  }

  // Counts logged calls that begin with the prefix, since the last ClearCalls. rfind with position
  // 0 can match at the very start only. "IHostApplication::RegisterAtom" therefore counts the call
  // with any argument, while adding "(op.openDoc)" narrows it to that atom.
  size_t Count(const std::string& prefix) const {
    return std::count_if(host_->calls().begin(), host_->calls().end(),
                         [&](const std::string& c) { return c.rfind(prefix, 0) == 0; });
  }
  HRESULT Start(IEditorPlugin* p) {
    std::string step;
    return vl::editor::StartPlugin(*host_, p, step);
  }

  std::unique_ptr<Host> host_;
  vl::editor::LoadedPlugin loaded_;
  std::vector<ComPtr<IEditorPlugin>> extra_;
};

// The object made here is not put into extra_, so the test must give back its single reference
// itself. Release returning 0 shows that the factory kept no reference of its own.
TEST_F(FieldScoutTest, FactoryChecksItsOutPointerAndHandsOutOneReference) {
  EditorPluginFactory factory = Factory();
  ASSERT_NE(factory, nullptr);
  EXPECT_THAT(factory(nullptr, nullptr, nullptr), HrIs(E_POINTER));
  IEditorPlugin* p = reinterpret_cast<IEditorPlugin*>(0xdeadbeef);
  // The first two arguments are not valid addresses, so the factory would fault if it read through
  // them. It has to succeed without using them.
  ASSERT_THAT(factory(reinterpret_cast<void*>(1), reinterpret_cast<void*>(2), &p), HrIs(S_OK));
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(RefCount(p), 1u);
  EXPECT_EQ(p->Release(), 0u);
}

TEST_F(FieldScoutTest, AnswersOnlyItsPluginInterface) {
  ComPtr<IUnknown> unknown;
  EXPECT_THAT(plugin()->QueryInterface(__uuidof(IUnknown), unknown.put_void()), HrIs(S_OK));
  ComPtr<IEditorPlugin> same;
  EXPECT_THAT(plugin()->QueryInterface(__uuidof(IEditorPlugin), same.put_void()), HrIs(S_OK));
  // Starts as a non-null value so that the null check below proves QueryInterface cleared it. COM
  // requires a null result together with E_NOINTERFACE.
  void* other = reinterpret_cast<void*>(0xdeadbeef);
  EXPECT_THAT(plugin()->QueryInterface(__uuidof(IDispatch), &other), HrIs(E_NOINTERFACE));
  EXPECT_EQ(other, nullptr);
}

// Covers the getters that work before SetHost: no editor has been attached when they are called
// here.
TEST_F(FieldScoutTest, IdentityTexts) {
  GUID id{};
  ASSERT_THAT(plugin()->GetId(&id), HrIs(S_OK));
  EXPECT_EQ(id, kFieldScoutId);
  struct Row {
    const char* name;
    // A pointer to member lets one loop run the same success and null-pointer checks on all five
    // text getters.
    HRESULT (STDMETHODCALLTYPE IEditorPlugin::*get)(BSTR*);
    std::u16string expected;  // empty: any non-empty text
  } rows[] = {
      {"title", &IEditorPlugin::GetTitle, u"Identify Form Fields"},
      {"description", &IEditorPlugin::GetDescription, u"Plugin for identifying form fields in PDF documents."},
      {"short notice", &IEditorPlugin::GetShortNotice, u""},
      {"long notice", &IEditorPlugin::GetLongNotice, u""},
      {"maker", &IEditorPlugin::GetMakerName, u""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    vl::Bstr text;
    EXPECT_THAT((plugin()->*row.get)(text.put()), HrIs(S_OK));
    if (row.expected.empty())
      EXPECT_FALSE(text.view().empty());
    else
      EXPECT_EQ(text.view(), row.expected);
    EXPECT_THAT((plugin()->*row.get)(nullptr), HrIs(E_POINTER));
  }
  vl::Bstr shortNotice, longNotice;
  plugin()->GetShortNotice(shortNotice.put());
  plugin()->GetLongNotice(longNotice.put());
  // The long notice must start with the complete short notice followed by a line break. For a
  // short notice of 10 characters, the first 11 of the long one are compared with those 10 plus
  // the newline.
  EXPECT_EQ(longNotice.view().substr(0, shortNotice.size() + 1), std::u16string(shortNotice.view()) + u"\n");

  // Both start at 5, so the zeros expected below can only come from the calls themselves.
  LONG a = 5, b = 5;
  EXPECT_THAT(plugin()->GetQueryA(&a), HrIs(S_OK));
  EXPECT_THAT(plugin()->GetQueryB(&b), HrIs(S_OK));
  EXPECT_EQ(a, 0);
  EXPECT_EQ(b, 0);
  EXPECT_THAT(plugin()->GetQueryA(nullptr), HrIs(E_POINTER));
  EXPECT_THAT(plugin()->GetVersion(nullptr), HrIs(E_POINTER));
  EXPECT_THAT(plugin()->Reserved17(), HrIs(E_NOTIMPL));
  EXPECT_THAT(plugin()->Reserved21(), HrIs(E_NOTIMPL));
}

TEST_F(FieldScoutTest, MethodsThatNeedTheEditorRefuseWithoutIt) {
  // A null editor is a bad argument and gives E_INVALIDARG, whereas the calls below fail with
  // E_POINTER because no editor was set earlier.
  EXPECT_THAT(plugin()->SetHost(nullptr), HrIs(E_INVALIDARG));
  EXPECT_THAT(plugin()->Init(), HrIs(E_POINTER));
  EXPECT_THAT(plugin()->AfterInit(), HrIs(E_POINTER));
  // RegisterExtensions makes the camera extension first; it holds a reference on the plug-in.
  EXPECT_THAT(plugin()->RegisterExtensions(), HrIs(E_POINTER));
  // One reference is the fixture's loaded_.plugin and the other the camera extension's. The
  // extension thus stays in place even though registering it failed.
  EXPECT_EQ(RefCount(plugin()), 2u);
  // Shutdown releases the camera extension before it finds no editor.
  EXPECT_THAT(plugin()->Shutdown(), HrIs(E_POINTER));
  EXPECT_EQ(RefCount(plugin()), 1u);
  // None of the refused calls may have reached the editor, not even in part.
  EXPECT_TRUE(host_->calls().empty());
}

// Compares the complete start-up log with a list built in the same order, so a step that is added,
// dropped or moved in the plug-in needs the matching change here. Shutdown is checked at the end
// against what start-up left behind.
TEST_F(FieldScoutTest, StartUpCallsTheEditorInOrder) {
  ASSERT_THAT(Start(plugin()), HrIs(S_OK));
  std::vector<std::string> seen;
  for (const std::string& call : host_->calls()) {
    if (call.rfind("IHostApplication::RegisterAtom", 0) == 0 || call.rfind("IPdfNameServices::RegisterName", 0) == 0)
      continue;  // counted below
    if (call.rfind("IHostApplication::GetPluginSettings", 0) == 0) continue;  // settings have their own tests
    seen.push_back(call);
  }
  std::vector<std::string> expected = {
      "IHostApplication::RegisterExtensionObject(CAMCAP)",
      "IHostApplication::GetExtension(KOR)",
      "IHostApplication::GetExtension(ZOL)",
      "IHostApplication::GetExtension(TEV)",
      "IHostApplication::GetExtension(WIM)",
      "IHostApplication::GetExtension(NOB)",
      "IHostApplication::GetExtension(GUH)",
  };
  // Loading a layout is optional for this comparison, but its place is not: if the host recorded
  // one, the call must come between the extension lookups and the event server.
  if (!host_->uiLayouts().empty()) expected.push_back("IHostApplication::LoadUiLayout");
  expected.push_back("IHostApplication::GetEventServer");
  for (const char* event :
       {"e.activeDocChanged", "e.docSelection.changed", "e.pagesView.endLayoutChanging", "e.beforeShowContextMenu",
        "e.document.modStateChanged", "e.mainView.customizeCmdBars", "e.app.settingsChanged",
        "e.document.permissionsChanged", "e.document.historyChanged"})
    expected.push_back(std::string("IEventServer::Subscribe(") + event + ")");
  expected.push_back("IInteractionServices::GetIcon(cmd.annot.poly.controlPoints)");
  expected.push_back("IHostApplication::RegisterInfoBar(pagesedges.ibar)");
  expected.push_back("IInteractionServices::GetCommandUpdater");
  for (const char* command : {"apply.marked.edges", "remove.marked.edges", "document.detectScannedPages", "fieldScout",
                              "fieldScoutRgn", "addLogoToDB", "manageLogoDB"}) {
    // These four commands borrow an icon with another name. A command missing from the map asks
    // for the icon named like its own id, so "apply.marked.edges" expects
    // "cmd.apply.marked.edges".
    static const std::map<std::string, std::string> icons = {
        {"fieldScout", "cmd.acc.identify.form"}, {"fieldScoutRgn", "cmd.acc.identify.form"},
        {"addLogoToDB", "cmd.selectImageItems"}, {"manageLogoDB", "cmd.selectImageItems"}};
    // Each command leaves four entries: creation, icon, label and tip. For "fieldScout" they name
    // "cmd.fieldScout", "cmd.acc.identify.form", "vevu.cmd.fieldScout" and
    // "vevu.cmd.fieldScout.tip".
    std::string id = std::string("cmd.") + command;
    auto icon = icons.find(command);
    expected.push_back("ICommandRegistry::CreateCommand(" + id + ")");
    expected.push_back("IInteractionServices::GetIcon(" + (icon == icons.end() ? id : icon->second) + ")");
    expected.push_back(std::string("IHostApplication::GetAtomText(vevu.cmd.") + command + ")");
    expected.push_back(std::string("IHostApplication::GetAtomText(vevu.cmd.") + command + ".tip)");
  }
  const std::pair<std::string, std::string> quads[] = {
      {"addnewquad", "cmd.addnewquad"},
      {"delete.selected.quad", "cmd.delete.selected.quad"},
      {"reset.selected.quad", "cmd.reset.selected.quad"},
      {"apply.allquads", "cmd.apply.marked.edges"},
      {"delete.allquads", "cmd.remove.marked.edges"}};
  // Here the pattern differs from the commands above: the updater is fetched again for each one,
  // the label comes from GetText and not GetAtomText, there is no tip, and the icon is asked for
  // last.
  for (const auto& [command, icon] : quads) {
    expected.push_back("IInteractionServices::GetCommandUpdater");
    expected.push_back("ICommandRegistry::CreateCommand(cmd." + command + ")");
    expected.push_back("IHostApplication::GetText(vevu.cmd." + command + ")");
    expected.push_back("IInteractionServices::GetIcon(" + icon + ")");
  }
  // A new buffer may be requested or not. If it is, the comparison accepts it once and only just
  // before the operation factory is registered.
  for (const std::string& call : {std::string("IUtilityServices::NewBuffer")})
    if (std::find(seen.begin(), seen.end(), call) != seen.end()) expected.push_back(call);
  expected.push_back("IHostApplication::RegisterOperationFactory");
  expected.push_back("IHostApplication::RegisterTool");
  EXPECT_EQ(seen, expected);

  EXPECT_EQ(Count("IHostApplication::RegisterAtom"), 172u + 2u);
  // "op.openDoc" is registered twice and accounts for two of the 174 calls counted above. The
  // closing bracket in the prefix keeps longer atom names out.
  EXPECT_EQ(Count("IHostApplication::RegisterAtom(op.openDoc)"), 2u);
  EXPECT_EQ(Count("IPdfNameServices::RegisterName"), 364u);
  ASSERT_EQ(host_->infoBars().size(), 1u);
  const auto& bar = host_->infoBars()[0];
  EXPECT_EQ(bar.text, u"$$$.vevu.pagesedges.ibar.info");
  EXPECT_EQ(bar.description, u"$$$.vevu.pagesedges.ibar.info.desc");
  EXPECT_EQ(bar.height, 100);
  EXPECT_EQ(bar.colour, 0xFADA19u);
  EXPECT_TRUE(bar.icon);
  EXPECT_EQ(host_->tools().size(), 1u);
  EXPECT_EQ(host_->operationFactories().size(), 1u);
  EXPECT_TRUE(host_->FindExtensionObject(u"CAMCAP"));

  // Empties the log so that the comparison after Shutdown sees Shutdown's calls alone.
  host_->ClearCalls();
  EXPECT_THAT(plugin()->Shutdown(), HrIs(S_OK));
  EXPECT_EQ(host_->calls(), (std::vector<std::string>{"IHostApplication::UnregisterOperationFactory"}));
  EXPECT_TRUE(host_->operationFactories().empty());
  // Subscriptions, the tool and the bar stay with the editor.
  EXPECT_EQ(host_->SubscriberCount(u"e.activeDocChanged"), 1u);
  EXPECT_EQ(host_->tools().size(), 1u);
}

// Hides one extension at a time and starts a new plug-in object on the same host. A hidden
// extension makes Init return E_FAIL, except ZOL. That row has to come last: once one start-up has
// registered the atoms, later objects reuse them, and the zero counts of a failing row would prove
// nothing.
TEST_F(FieldScoutTest, InitNeedsEveryExtensionButStorage) {
  struct Row {
    const char16_t* missing;
    HRESULT hr;
  } rows[] = {{u"KOR", E_FAIL}, {u"TEV", E_FAIL}, {u"WIM", E_FAIL},
              {u"NOB", E_FAIL}, {u"GUH", E_FAIL}, {u"ZOL", S_OK}};
  for (const Row& row : rows) {
    SCOPED_TRACE(vl::editor::ToUtf8(row.missing));
    host_->ClearCalls();
    host_->SetExtensionMissing(row.missing);
    IEditorPlugin* p = NewPlugin();
    ASSERT_THAT(p->SetHost(app()), HrIs(S_OK));
    EXPECT_THAT(p->Init(), HrIs(row.hr));
    // All six are asked for even when an early one is missing, so Init does not stop at the first
    // gap.
    EXPECT_EQ(Count("IHostApplication::GetExtension"), 6u);
    if (FAILED(row.hr)) {
      // A refused Init must leave nothing in the editor, so the extensions have to be checked
      // before the first registration.
      EXPECT_EQ(Count("IHostApplication::RegisterAtom"), 0u);
      EXPECT_EQ(Count("IPdfNameServices::RegisterName"), 0u);
      EXPECT_EQ(Count("IEventServer::Subscribe"), 0u);
      EXPECT_EQ(Count("IHostApplication::RegisterInfoBar"), 0u);
      EXPECT_EQ(Count("IHostApplication::LoadUiLayout"), 0u);
    } else {
      EXPECT_EQ(Count("IEventServer::Subscribe"), 9u);
    }
    // Shutdown succeeds after a failed Init too, because SetHost had already given the plug-in its
    // editor.
    EXPECT_THAT(p->Shutdown(), HrIs(S_OK));
    // Makes the extension available again, so that the next row lacks just its own.
    host_->SetExtensionMissing(row.missing, false);
  }
  EXPECT_EQ(host_->infoBars().size(), 1u);  // only the storage-less start-up got as far as the bar
}

// An error from the editor must come out of Init unchanged, unlike a missing extension, which
// turns into E_FAIL. The steps after the failing one must not run.
TEST_F(FieldScoutTest, InitStopsWithTheEditorsFailure) {
  struct Row {
    const char* call;
    HRESULT hr;
    // Subscriptions that succeed before the failure. "e.beforeShowContextMenu" is the fourth event
    // in start-up order, so three come before it.
    size_t subscriptions;
  } rows[] = {
      {"IHostApplication::GetExtension(WIM)", E_ACCESSDENIED, 0},
      {"IHostApplication::LoadUiLayout", E_INVALIDARG, 0},
      {"IHostApplication::GetEventServer", E_OUTOFMEMORY, 0},
      {"IEventServer::Subscribe(e.beforeShowContextMenu)", E_INVALIDARG, 3},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.call);
    // A host of its own keeps one row's fault away from the next.
    Host host(TempHostConfig());
    host.FailCall(row.call, row.hr);
    IEditorPlugin* p = NewPlugin();
    ASSERT_THAT(p->SetHost(host.application()), HrIs(S_OK));
    EXPECT_THAT(p->Init(), HrIs(row.hr));
    // The log also holds the call that fails, hence one more than the successes: 3 becomes 4.
    // Where Init stops before the first subscription, 0 stays 0.
    EXPECT_EQ(std::count_if(host.calls().begin(), host.calls().end(),
                            [](const std::string& c) { return c.rfind("IEventServer::Subscribe", 0) == 0; }),
              static_cast<long>(row.subscriptions + (row.subscriptions ? 1 : 0)));
    EXPECT_TRUE(host.infoBars().empty());
    // The local host ends with this pass of the loop while the plug-in lives on in extra_ until
    // TearDown. Shutdown makes the plug-in let go of the host first.
    p->Shutdown();
  }
}

// Atoms and names are shared by the plug-in objects of the loaded module: the second Init
// registers none, yet subscribes its own sink.
TEST_F(FieldScoutTest, SecondPluginObjectReusesTheAtomsOfTheFirst) {
  ASSERT_THAT(Start(plugin()), HrIs(S_OK));
  host_->ClearCalls();
  IEditorPlugin* second = NewPlugin();
  ASSERT_THAT(second->SetHost(app()), HrIs(S_OK));
  EXPECT_THAT(second->Init(), HrIs(S_OK));
  EXPECT_EQ(Count("IHostApplication::RegisterAtom"), 0u);
  EXPECT_EQ(Count("IPdfNameServices::RegisterName"), 0u);
  // Its sink listens to the same atoms.
  EXPECT_EQ(host_->SubscriberCount(u"e.activeDocChanged"), 2u);
  EXPECT_EQ(host_->SubscriberCount(u"e.document.historyChanged"), 2u);
  second->Shutdown();
  plugin()->Shutdown();
}

// A refused atom or name is passed over: start-up still succeeds and the events are still
// subscribed.
TEST_F(FieldScoutTest, AFailingRegistrationDoesNotStopTheOthers) {
  host_->FailCall("IHostApplication::RegisterAtom(menu.snapshot)", E_FAIL);
  host_->FailCall("IPdfNameServices::RegisterName(AA)", E_FAIL);
  ASSERT_THAT(Start(plugin()), HrIs(S_OK));
  // The totals equal those of a start-up without faults, because the refused calls are logged too.
  // A lower number would mean that registration stopped early.
  EXPECT_EQ(Count("IHostApplication::RegisterAtom"), 174u);
  EXPECT_EQ(Count("IPdfNameServices::RegisterName"), 364u);
  EXPECT_EQ(host_->SubscriberCount(u"e.activeDocChanged"), 1u);
  plugin()->Shutdown();
}

// Losing the tool does not fail start-up, in contrast to the refusals in
// StartUpStepFailuresAreReturned.
TEST_F(FieldScoutTest, RefusedPageEdgesToolIsDroppedSilently) {
  host_->FailCall("IHostApplication::RegisterTool", E_ACCESSDENIED);
  EXPECT_THAT(Start(plugin()), HrIs(S_OK));
  EXPECT_TRUE(host_->tools().empty());
  EXPECT_THAT(plugin()->Shutdown(), HrIs(S_OK));
}

TEST_F(FieldScoutTest, StartUpStepFailuresAreReturned) {
  struct Row {
    const char* call;
    HRESULT (STDMETHODCALLTYPE IEditorPlugin::*step)();
  } rows[] = {
      {"IHostApplication::RegisterExtensionObject", &IEditorPlugin::RegisterExtensions},
      {"IHostApplication::RegisterOperationFactory", &IEditorPlugin::AfterInit},
      {"IHostApplication::UnregisterOperationFactory", &IEditorPlugin::Shutdown},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.call);
    Host host(TempHostConfig());
    IEditorPlugin* p = NewPlugin();
    ASSERT_THAT(p->SetHost(host.application()), HrIs(S_OK));
    ASSERT_THAT(p->RegisterExtensions(), HrIs(S_OK));
    ASSERT_THAT(p->Init(), HrIs(S_OK));
    // The fault is set only after the preparation above has succeeded. The first row therefore
    // calls RegisterExtensions a second time, and it is this second call that fails. Shutdown
    // needs AfterInit before it, so that there is an operation factory to unregister.
    if (row.step != &IEditorPlugin::Shutdown) {
      host.FailCall(row.call, E_ACCESSDENIED);
      EXPECT_THAT((p->*row.step)(), HrIs(E_ACCESSDENIED));
    } else {
      ASSERT_THAT(p->AfterInit(), HrIs(S_OK));
      host.FailCall(row.call, E_ACCESSDENIED);
      EXPECT_THAT(p->Shutdown(), HrIs(E_ACCESSDENIED));
      host.ClearFaults();
    }
    // Detaches the plug-in from the local host before that host is destroyed. The result does not
    // matter here: in the Shutdown row it is already the second call.
    p->Shutdown();
  }
}

// Watches the application and the six extension objects through a full start and stop. A count
// above its baseline afterwards would be a reference the plug-in failed to give back.
TEST_F(FieldScoutTest, ReferenceCountsReturnToTheirBaseline) {
  std::vector<IUnknown*> watched = {app()};
  for (const char16_t* name : {u"KOR", u"ZOL", u"TEV", u"WIM", u"NOB", u"GUH"}) {
    vl::Bstr bstr(name);
    ComPtr<IUnknown> object;
    ASSERT_THAT(app()->GetExtension(bstr.get(), object.put()), HrIs(S_OK));
    watched.push_back(object.get());  // the host keeps its own reference
  }
  std::vector<ULONG> baseline;
  // Taken once the loop's own ComPtrs are gone, so that they do not raise the baseline.
  for (IUnknown* object : watched) baseline.push_back(RefCount(object));
  ASSERT_THAT(Start(plugin()), HrIs(S_OK));
  // Shows that start-up does take references on the application, without which the equal counts
  // after Shutdown would say little.
  EXPECT_GT(RefCount(app()), baseline[0]);
  ASSERT_THAT(plugin()->Shutdown(), HrIs(S_OK));
  for (size_t i = 0; i < watched.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(RefCount(watched[i]), baseline[i]);
  }
  // The editor's "CAMCAP" registration holds the last reference on the plug-in.
  EXPECT_EQ(RefCount(plugin()), 2u);
  // Gives up the fixture's reference, so that clearing the registries releases the last one and
  // destroys the plug-in while its module is still loaded. plugin() is null from here on.
  loaded_.plugin = nullptr;
  host_->ClearRegistries();
}

// The editor keeps the sink and the tool after the plug-in object is gone; they must not reach it.
TEST_F(FieldScoutTest, SinkAndToolOutliveThePluginSafely) {
  host_->FailCall("IHostApplication::RegisterExtensionObject", E_FAIL);  // no "CAMCAP" reference
  // A raw pointer that owns nothing. It must not be used after loaded_.plugin is cleared below.
  IEditorPlugin* p = plugin();
  ASSERT_THAT(p->SetHost(app()), HrIs(S_OK));
  EXPECT_THAT(p->RegisterExtensions(), HrIs(E_FAIL));
  ASSERT_THAT(p->Init(), HrIs(S_OK));
  ASSERT_THAT(p->AfterInit(), HrIs(S_OK));
  ASSERT_EQ(host_->tools().size(), 1u);
  // Holds the tool itself, so that it can still be called once the plug-in object is gone.
  ComPtr<IEditorTool> tool = host_->tools()[0].query<IEditorTool>();
  ASSERT_TRUE(tool);
  ASSERT_THAT(p->Shutdown(), HrIs(S_OK));
  loaded_.plugin = nullptr;  // the last reference: the plug-in object is destroyed

  // The event needs some live object as its argument, and the tool serves as one. The sink has to
  // return success without reaching for its destroyed plug-in.
  ComPtr<IUnknown> argument = tool.query<IUnknown>();
  EXPECT_THAT(host_->FireEvent(vl::editor::AtomOf(u"e.activeDocChanged"), argument.get(), argument.get()),
              HrIs(S_OK));
  EditorAtom id = 0;
  // S_FALSE is the tool's answer when there is no plug-in behind it any more.
  EXPECT_THAT(tool->GetId(&id), HrIs(S_FALSE));
}

// The first Shutdown gives up the editor, so the second fails just as it does on a plug-in that
// was never attached.
TEST_F(FieldScoutTest, SecondShutdownFindsNoEditor) {
  ASSERT_THAT(Start(plugin()), HrIs(S_OK));
  EXPECT_THAT(plugin()->Shutdown(), HrIs(S_OK));
  EXPECT_THAT(plugin()->Shutdown(), HrIs(E_POINTER));
}

}  // namespace
