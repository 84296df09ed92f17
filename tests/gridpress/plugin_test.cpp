// GridPress.dll loaded by the stand-in editor and driven through its start-up stages.
#include "com/bstr.h"
#include "editor/host/host.h"
#include "support/hr_matchers.h"
#include "support/test_paths.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>

namespace {

using vl::test::HrIs;

// IdentityAnswers compares GetId's answer with this value, so a change of the module's id has to
// be made here as well.
constexpr GUID kGridPressId = VL_GUID("FE41CFD9-55F1-47A2-8198-8833EE1AA4F5");

// Loads the real module and pairs it with a host of its own. GoogleTest builds a new fixture
// object for each test, so call counts and registrations from one test do not carry into the next.
class GridPressModuleTest : public ::testing::Test {
 protected:
  // A failed load skips the test body, but GoogleTest still runs TearDown, which then meets a
  // LoadedPlugin that was not successfully filled.
  void SetUp() override {
    std::string message;
    ASSERT_THAT(vl::editor::LoadPluginModule(std::filesystem::path(vl::test::BinDir()) / "GridPress.dll", loaded,
                                             message),
                HrIs(S_OK))
        << message;
  }
  void TearDown() override {
    // The registries can still hold factories implemented in the module, and releasing them runs
    // its code, so they are emptied before it is unloaded.
    host.ClearRegistries();
    vl::editor::UnloadPluginModule(loaded);
  }
  HRESULT Start(IEditorPlugin* plugin) {
    std::string step;
    return vl::editor::StartPlugin(host, plugin, step);
  }
  // Counts the log entries that equal the whole call text, such as
  // "IHostApplication::RegisterAtom(op.gridpress.importTable)". An id that merely begins the same
  // way is not counted.
  size_t Registrations(const char* id) const {
    const std::string call = std::string("IHostApplication::RegisterAtom(") + id + ")";
    return static_cast<size_t>(std::count(host.calls().begin(), host.calls().end(), call));
  }
  // Makes a further plugin object from the module that is already loaded. The factory's HRESULT is
  // dropped, so callers must test the returned pointer; it is null when the export is not found.
  vl::ComPtr<IEditorPlugin> NewPlugin() {
    auto factory = reinterpret_cast<EditorPluginFactory>(dlsym(loaded.module, "CreatePlugin"));
    vl::ComPtr<IEditorPlugin> plugin;
    if (factory) factory(nullptr, nullptr, plugin.put());
    return plugin;
  }

  vl::editor::Host host;
  vl::editor::LoadedPlugin loaded;
};

TEST_F(GridPressModuleTest, FactoryExportsOnlyCreatePlugin) {
  EXPECT_EQ(vl::editor::ModuleExports(loaded.file), std::vector<std::string>{"CreatePlugin"});
  auto factory = reinterpret_cast<EditorPluginFactory>(dlsym(loaded.module, "CreatePlugin"));
  ASSERT_NE(factory, nullptr);
  EXPECT_THAT(factory(nullptr, nullptr, nullptr), HrIs(E_POINTER));
  // The pointer starts as a bad address, so the calls below work only if the factory really
  // overwrote it.
  IEditorPlugin* plugin = reinterpret_cast<IEditorPlugin*>(0xdeadbeef);
  ASSERT_THAT(factory(nullptr, nullptr, &plugin), HrIs(S_OK));
  // A raw pointer keeps the counts exact: the factory hands over one reference, AddRef makes it 2,
  // and the releases go to 1 and 0. The object must not be touched after the last one.
  EXPECT_EQ(plugin->AddRef(), 2u);
  EXPECT_EQ(plugin->Release(), 1u);
  EXPECT_EQ(plugin->Release(), 0u);
}

TEST_F(GridPressModuleTest, IdentityAnswers) {
  // Start is not called in this test, so these answers have to come without a host.
  IEditorPlugin* p = loaded.plugin.get();
  GUID id{};
  EXPECT_THAT(p->GetId(&id), HrIs(S_OK));
  EXPECT_EQ(id, kGridPressId);
  EXPECT_THAT(p->GetId(nullptr), HrIs(E_POINTER));
  LONG version = 0;
  EXPECT_THAT(p->GetVersion(&version), HrIs(S_OK));
  EXPECT_EQ(version, 0x10000);
  // Unlike GetId and GetTitle, GetVersion accepts a null pointer and still reports success.
  EXPECT_THAT(p->GetVersion(nullptr), HrIs(S_OK));
  // Starts at 7 so that reading 0 afterwards shows the method wrote the value.
  LONG q = 7;
  EXPECT_THAT(p->GetQueryA(&q), HrIs(S_OK));
  EXPECT_EQ(q, 0);
  vl::Bstr shortNotice, longNotice;
  EXPECT_THAT(p->GetShortNotice(shortNotice.put()), HrIs(S_OK));
  EXPECT_THAT(p->GetLongNotice(longNotice.put()), HrIs(S_OK));
  EXPECT_EQ(shortNotice.view(), longNotice.view());
  EXPECT_THAT(p->GetTitle(nullptr), HrIs(E_POINTER));
  EXPECT_THAT(p->SetHost(nullptr), HrIs(E_INVALIDARG));
}

TEST_F(GridPressModuleTest, StartUpRegistersIdsSinkFactoryAndCommand) {
  ASSERT_THAT(Start(loaded.plugin.get()), HrIs(S_OK));
  EXPECT_EQ(Registrations("op.gridpress.importTable"), 1u);
  ASSERT_EQ(host.uiLayouts().size(), 1u);  // resource 102
  EXPECT_NE(host.uiLayouts()[0].find("cmd.gridpress.importTable"), std::string::npos);
  EXPECT_EQ(host.SubscriberCount(u"e.mainView.customizeCmdBars"), 1u);
  EXPECT_EQ(host.SubscriberCount(u"e.app.resetSettings"), 1u);
  const auto& calls = host.calls();
  EXPECT_NE(std::find(calls.begin(), calls.end(), "IHostApplication::RegisterConverter"), calls.end());
  ASSERT_EQ(host.operationFactories().size(), 1u);

  // Borrowed from the host's list, which Shutdown empties below, so the pointer must not be used
  // after that call.
  IOperationFactory* factory = host.operationFactories()[0].get();
  IOperation* op = reinterpret_cast<IOperation*>(0xdeadbeef);
  EXPECT_THAT(factory->CreateOperation(nullptr, vl::editor::AtomOf(u"op.other"), &op), HrIs(E_INVALIDARG));
  vl::ComPtr<IOperation> created;
  ASSERT_THAT(factory->CreateOperation(nullptr, vl::editor::AtomOf(u"op.gridpress.importTable"), created.put()),
              HrIs(S_OK));
  EditorAtom opId = 0;
  EXPECT_THAT(created->GetId(&opId), HrIs(S_OK));
  EXPECT_EQ(opId, vl::editor::AtomOf(u"op.gridpress.importTable"));
  // The ComPtr holds the only reference, so AddRef gives 2; the plain Release then restores the
  // count for the ComPtr's own release.
  EXPECT_EQ(created->AddRef(), 2u);
  created->Release();

  EXPECT_THAT(loaded.plugin->Shutdown(), HrIs(S_OK));
  EXPECT_TRUE(host.operationFactories().empty());
}

TEST_F(GridPressModuleTest, IdsRegisterOncePerPluginObject) {
  ASSERT_THAT(Start(loaded.plugin.get()), HrIs(S_OK));
  // The object itself remembers that its ids are registered: a second Init succeeds and leaves the
  // count at 1, while a new object from the same module raises it to 2.
  EXPECT_THAT(loaded.plugin->Init(), HrIs(S_OK));  // the same object again
  EXPECT_EQ(Registrations("cmd.gridpress.importTable"), 1u);
  {
    vl::ComPtr<IEditorPlugin> second = NewPlugin();
    ASSERT_TRUE(second);
    EXPECT_THAT(second->SetHost(host.application()), HrIs(S_OK));
    EXPECT_THAT(second->Init(), HrIs(S_OK));
    EXPECT_EQ(Registrations("cmd.gridpress.importTable"), 2u);
    // Empties the registries while the second plugin is still alive, since it goes away at the end
    // of this block.
    host.ClearRegistries();
  }
}

TEST_F(GridPressModuleTest, ImportCommandIsInTheMenuAndTheRibbon) {
  ASSERT_THAT(Start(loaded.plugin.get()), HrIs(S_OK));
  for (bool ribbon : {false, true}) {
    SCOPED_TRACE(ribbon ? "ribbon" : "menus");
    ASSERT_THAT(host.BuildCommandBars(ribbon), HrIs(S_OK));
    // Collects only the lines that name the command, so a command that was placed nowhere leaves
    // this empty and the search below fails.
    std::string placed;
    for (const std::string& line : host.CommandBarLines(true))
      if (line.find("cmd.gridpress.importTable") != std::string::npos) placed += line;
    EXPECT_NE(placed.find(ribbon ? "ribbon rtab.convert/" : "menu cmd.file: cmd.file.open cmd.gridpress.importTable=0"),
              std::string::npos)
        << placed;
  }
}

TEST_F(GridPressModuleTest, EditorResetWritesTheDefaultTableSettings) {
  ASSERT_THAT(Start(loaded.plugin.get()), HrIs(S_OK));
  vl::ComPtr<IValueNode> settings;
  ASSERT_THAT(host.application()->GetPluginSettings(loaded.plugin.get(), -1, settings.put()), HrIs(S_OK));
  ASSERT_THAT(settings->WriteString(u"Table.Delimiter", u";"), HrIs(S_OK));
  // The margin is written as 100, read back with a fallback of 0 and expected to be 20. Neither a
  // reset that does nothing nor one that only removes the key would pass.
  ASSERT_THAT(settings->WriteDouble(u"Table.Margins.Left", 100), HrIs(S_OK));
  ASSERT_THAT(host.ResetSettings(), HrIs(S_OK));
  vl::Bstr delimiter;
  settings->ReadString(u"Table.Delimiter", u"?", delimiter.put());
  EXPECT_EQ(std::u16string(delimiter.view()), u"");
  double left = 0;
  settings->ReadDouble(u"Table.Margins.Left", 0, &left);
  EXPECT_EQ(left, 20);
}

TEST_F(GridPressModuleTest, InitWithoutEventServerStillRegistersIds) {
  host.FailCall("IHostApplication::GetEventServer", E_FAIL);
  EXPECT_THAT(loaded.plugin->SetHost(host.application()), HrIs(S_OK));
  // S_FALSE is still a success code: ids are registered, but without an event server nothing can
  // be subscribed. Init is called directly here so that its own result can be checked.
  EXPECT_THAT(loaded.plugin->Init(), HrIs(S_FALSE));
  EXPECT_EQ(Registrations("e.app.resetSettings"), 1u);
  EXPECT_EQ(host.SubscriberCount(u"e.app.resetSettings"), 0u);
}

}  // namespace
