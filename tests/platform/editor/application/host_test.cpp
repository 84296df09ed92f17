// The stand-in editor's application, extension objects, atoms, events and test hooks.
#include "support/tool_stub.h"
#include "editor/host/host.h"

#include "com/object.h"
#include "support/hr_matchers.h"
#include "support/test_paths.h"

#include <gtest/gtest.h>

namespace {

using vl::ComPtr;
using vl::test::HrIs;
using vl::editor::Host;
using vl::editor::HostConfig;

// The program folder is a fixed path because the folder test compares it as text: it expects
// "\opt\vellora\bin\" back. The user-data folder is a scratch path, since that test also looks for
// it on disk.
HostConfig TempConfig() {
  HostConfig config;
  config.programFolder = "/opt/vellora/bin";
  config.userDataFolder = vl::test::ScratchPath("vellora-host-test");
  return config;
}

// The HRESULT is optional because some callers need just the object. An empty pointer alone does
// not tell why there is none: S_FALSE and a failure code both give one.
ComPtr<IUnknown> Extension(Host& host, const char16_t* name, HRESULT* result = nullptr) {
  vl::Bstr bstr(name);
  ComPtr<IUnknown> object;
  HRESULT hr = host.application()->GetExtension(bstr.get(), object.put());
  if (result) *result = hr;
  return object;
}

// GetExtension hands back a bare IUnknown, so a name counts as working when QueryInterface on that
// object yields the service interface listed beside it.
TEST(HostExtensions, EachNameAnswersItsServiceInterface) {
  struct Row {
    const char16_t* name;
    IID iid;
  } rows[] = {
      {u"KOR", __uuidof(IInteractionServices)}, {u"ZOL", __uuidof(IStorageServices)},
      {u"TEV", __uuidof(IUtilityServices)},     {u"WIM", __uuidof(IPdfCoreServices)},
      {u"NOB", __uuidof(IImagingServices)},     {u"GUH", __uuidof(IPdfNameServices)},
  };
  Host host(TempConfig());
  for (const Row& row : rows) {
    SCOPED_TRACE(vl::editor::ToUtf8(row.name));
    // Starting from E_FAIL means that a result which was not written cannot pass for S_OK.
    HRESULT hr = E_FAIL;
    ComPtr<IUnknown> object = Extension(host, row.name, &hr);
    EXPECT_THAT(hr, HrIs(S_OK));
    // ASSERT leaves the test here, because the next step calls through the pointer.
    ASSERT_TRUE(object);
    ComPtr<IUnknown> service;
    EXPECT_THAT(object->QueryInterface(row.iid, service.put_void()), HrIs(S_OK));
  }
}

TEST(HostExtensions, MissingUnknownAndFailingNames) {
  Host host(TempConfig());
  host.SetExtensionMissing(u"TEV");
  // The name in parentheses limits the fault to one argument. WIM fails with E_ACCESSDENIED while
  // KOR, asked for through the same method, still answers S_OK.
  host.FailCall("IHostApplication::GetExtension(WIM)", E_ACCESSDENIED);
  struct Row {
    const char16_t* name;
    HRESULT hr;
  } rows[] = {{u"TEV", S_FALSE}, {u"WIM", E_ACCESSDENIED}, {u"XYZ", E_INVALIDARG}, {u"KOR", S_OK}};
  for (const Row& row : rows) {
    SCOPED_TRACE(vl::editor::ToUtf8(row.name));
    HRESULT hr = E_FAIL;
    ComPtr<IUnknown> object = Extension(host, row.name, &hr);
    EXPECT_THAT(hr, HrIs(row.hr));
    // An object comes back with S_OK alone. The TEV row returns S_FALSE, which SUCCEEDED accepts,
    // so a caller has to test the pointer as well as the result.
    EXPECT_EQ(row.hr == S_OK, static_cast<bool>(object));
  }
  // A non-null bogus pointer shows whether the call writes its output on failure: after the
  // E_INVALIDARG for a null name it must have become null. The test compares the pointer and does
  // not call through it.
  IUnknown* poison = reinterpret_cast<IUnknown*>(0xdeadbeef);
  vl::Bstr kor(u"KOR");
  EXPECT_THAT(host.application()->GetExtension(kor.get(), nullptr), HrIs(E_POINTER));
  EXPECT_THAT(host.application()->GetExtension(nullptr, &poison), HrIs(E_INVALIDARG));
  EXPECT_EQ(poison, nullptr);
}

// A tool with a fixed id, enough to be registered and to have its references counted.
class Probe : public vl::test::ToolStub {
 public:
  HRESULT STDMETHODCALLTYPE GetId(EditorAtom* id) override {
    *id = 7;
    return S_OK;
  }
};

// OnEvent is the one method that does something: it appends the listener's tag, so the log shows
// who was called and in what order.
class RecordingListener : public vl::ComObject<IEventListener> {
 public:
  RecordingListener(std::vector<int>& log, int tag) : log_(log), tag_(tag) {}
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE OnEvent(EditorAtom, IUnknown*, IUnknown*) override {
    log_.push_back(tag_);
    return S_OK;
  }

 private:
  // The listener refers to the test's vector and does not copy it, so the vector must still exist
  // whenever an event is fired.
  std::vector<int>& log_;
  int tag_;
};

TEST(HostExtensions, RegisteredObjectIsFoundByNameAndReleasedWithTheRegistries) {
  Host host(TempConfig());
  auto probe = vl::MakeCom<Probe>();
  vl::Bstr name(u"CAMCAP");
  ASSERT_THAT(host.application()->RegisterExtensionObject(name.get(), probe.get()), HrIs(S_OK));
  // The count is 2 because the registry holds a reference beside the test's own.
  EXPECT_EQ(probe->RefCount(), 2u);
  // Both sides are the object's IUnknown, the pointer COM guarantees to be the same for one
  // object. The temporary ComPtr gives up its reference at the end of the statement, so the counts
  // below are not disturbed.
  EXPECT_EQ(Extension(host, u"CAMCAP").get(), probe->Identity());
  vl::Bstr own(u"KOR");
  // A name that the editor serves itself cannot be taken over. The refused call must not keep a
  // reference either, or the count after ClearRegistries would be 2.
  EXPECT_THAT(host.application()->RegisterExtensionObject(own.get(), probe.get()), HrIs(E_ACCESSDENIED));
  host.ClearRegistries();
  EXPECT_EQ(probe->RefCount(), 1u);
}

TEST(HostAtoms, SameTextSameAtomAndEditorIdsComeFirst) {
  Host host(TempConfig());
  IHostApplication* app = host.application();
  EditorAtom a = 0, b = 0, c = 0, editor = 0, fresh = 0;
  ASSERT_THAT(app->RegisterAtom(u"host.test.atom", -1, &a), HrIs(S_OK));
  // The length wins over the terminator: the first 14 characters of this text are
  // "host.test.atom", so b must equal a. A length of -1 reads up to the null.
  ASSERT_THAT(app->RegisterAtom(u"host.test.atom.longer", 14, &b), HrIs(S_OK));
  ASSERT_THAT(app->RegisterAtom(u"host.test.other", -1, &c), HrIs(S_OK));
  EXPECT_EQ(a, b);
  EXPECT_NE(a, c);
  ASSERT_THAT(app->RegisterAtom(u"cmd.find", -1, &editor), HrIs(S_OK));
  ASSERT_THAT(app->RegisterAtom(u"host.test.fresh", -1, &fresh), HrIs(S_OK));
  EXPECT_LT(editor, fresh);  // the editor's own ids were there before any plug-in asked
  EXPECT_EQ(vl::editor::AtomText(a), u"host.test.atom");

  // The marker value shows that refused calls leave the output alone. This differs from
  // GetExtension, which sets its output to null when the name is invalid.
  EditorAtom untouched = 0x5a5a;
  EXPECT_THAT(app->RegisterAtom(nullptr, -1, &untouched), HrIs(E_INVALIDARG));
  EXPECT_THAT(app->RegisterAtom(u"", -1, &untouched), HrIs(E_INVALIDARG));
  EXPECT_EQ(untouched, 0x5a5a);
  EXPECT_THAT(app->RegisterAtom(u"x", -1, nullptr), HrIs(E_POINTER));
}

TEST(HostAtoms, PdfNamesAreASpaceOfTheirOwn) {
  Host host(TempConfig());
  ComPtr<IPdfNameServices> names = Extension(host, u"GUH").query<IPdfNameServices>();
  ASSERT_TRUE(names);
  EditorAtom first = 0, again = 0;
  ASSERT_THAT(names->RegisterName(u"HostTestName", &first), HrIs(S_OK));
  ASSERT_THAT(names->RegisterName(u"HostTestName", &again), HrIs(S_OK));
  EXPECT_EQ(first, again);
  EXPECT_EQ(vl::editor::PdfNameText(first), u"HostTestName");
  // The same number read as a general atom must not give the name's text, so an atom from one
  // table cannot be used in the other.
  EXPECT_NE(vl::editor::AtomText(first), u"HostTestName");
}

TEST(HostEvents, ListenersAreCalledInSubscriptionOrder) {
  Host host(TempConfig());
  ComPtr<IEventServer> events;
  ASSERT_THAT(host.application()->GetEventServer(events.put()), HrIs(S_OK));
  // The listeners refer to this vector and the host keeps them subscribed. The host is declared
  // earlier and so is destroyed later, which means no event may fire once the test body has ended.
  std::vector<int> log;
  auto first = vl::MakeCom<RecordingListener>(log, 1);
  auto second = vl::MakeCom<RecordingListener>(log, 2);
  EditorAtom changed = vl::editor::AtomOf(u"e.activeDocChanged");
  EditorAtom other = vl::editor::AtomOf(u"e.app.settingsChanged");
  // The listener tagged 2 subscribes first, so the expected log {2, 1} proves that the order comes
  // from subscription and not from creation or tag.
  ASSERT_THAT(events->Subscribe(changed, second.get(), 0), HrIs(S_OK));
  ASSERT_THAT(events->Subscribe(changed, first.get(), 0), HrIs(S_OK));
  // This subscription is to another event. It must add neither to the count for the first event
  // nor to the log when that one fires.
  ASSERT_THAT(events->Subscribe(other, first.get(), 0), HrIs(S_OK));
  EXPECT_EQ(host.SubscriberCount(u"e.activeDocChanged"), 2u);
  EXPECT_THAT(host.FireEvent(changed, nullptr, nullptr), HrIs(S_OK));
  EXPECT_EQ(log, (std::vector<int>{2, 1}));
  EXPECT_THAT(events->Subscribe(changed, nullptr, 0), HrIs(E_INVALIDARG));
  host.FailCall("IEventServer::Subscribe", E_OUTOFMEMORY);
  EXPECT_THAT(events->Subscribe(changed, first.get(), 0), HrIs(E_OUTOFMEMORY));
  // Neither the null listener nor the call made to fail may leave an entry behind, so the count is
  // still 2.
  EXPECT_EQ(host.SubscriberCount(changed), 2u);
}

TEST(HostFaults, AnyCallFailsWithTheChosenResultAndIsRecorded) {
  Host host(TempConfig());
  auto probe = vl::MakeCom<Probe>();
  host.FailCall("IHostApplication::RegisterTool", E_ACCESSDENIED);
  EXPECT_THAT(host.application()->RegisterTool(probe->Identity()), HrIs(E_ACCESSDENIED));
  // The chosen result must stand for a call that did nothing: no tool is kept, so the later
  // successful call leaves exactly one.
  EXPECT_TRUE(host.tools().empty());
  host.ClearFaults();
  EXPECT_THAT(host.application()->RegisterTool(probe->Identity()), HrIs(S_OK));
  EXPECT_EQ(host.tools().size(), 1u);
  // The failed call is recorded like the successful one, which gives two equal entries. Test hooks
  // such as FailCall and ClearFaults do not appear in the list.
  EXPECT_EQ(host.calls(), (std::vector<std::string>{"IHostApplication::RegisterTool", "IHostApplication::RegisterTool"}));
}

TEST(HostFolders, UserDataAndProgramFoldersEndInABackslash) {
  HostConfig config = TempConfig();
  Host host(config);
  struct Row {
    LONG folder;
    std::u16string expected;
    HRESULT hr;
  } rows[] = {
      {kFolderProgram, u"\\opt\\vellora\\bin\\", S_OK},
      {kFolderUserData, vl::editor::ToUtf16(config.userDataFolder.string()) + u"\\", S_OK},
      {5, u"", E_INVALIDARG},
  };
  // The reference is not const because the expected text is rewritten: the user-data path is built
  // with the platform's slashes, while the call returns backslashes. The program row is already in
  // that form and stays unchanged.
  for (Row& row : rows) {
    SCOPED_TRACE(row.folder);
    std::replace(row.expected.begin(), row.expected.end(), u'/', u'\\');
    vl::Bstr path;
    EXPECT_THAT(host.application()->GetFolderPath(row.folder, -1, 0, path.put()), HrIs(row.hr));
    EXPECT_EQ(path.view(), row.expected);
  }
  // Backslashes appear just in the text handed out; the configured path itself must name a real
  // directory while the host exists.
  EXPECT_TRUE(std::filesystem::is_directory(config.userDataFolder));
}

// A relative user-data folder (vellora's --user-data out/x) is given out as an absolute path, which
// the editor's file system accepts.
TEST(HostFolders, ARelativeUserDataFolderIsGivenAbsolute) {
  HostConfig config = TempConfig();
  const std::filesystem::path absolute = config.userDataFolder;
  // The path is relative to the current directory, so the expected value holds as long as that
  // directory is the same when the host resolves it.
  config.userDataFolder = std::filesystem::relative(absolute);
  // With an absolute path here the comparison below would pass without testing the conversion.
  ASSERT_TRUE(config.userDataFolder.is_relative());
  Host host(config);
  vl::Bstr path;
  ASSERT_THAT(host.application()->GetFolderPath(kFolderUserData, -1, 0, path.put()), HrIs(S_OK));
  std::u16string expected = vl::editor::ToUtf16(absolute.string()) + u"\\";
  std::replace(expected.begin(), expected.end(), u'/', u'\\');
  EXPECT_EQ(path.view(), expected);
}

TEST(HostLoader, FindsTheOneFactoryAndReportsModulesItCannotUse) {
  std::filesystem::path bin = vl::test::BinDir();
  EXPECT_EQ(vl::editor::ModuleExports(bin / "FieldScout.dll").size(), 1u);
  auto found = vl::editor::FindPluginModules(bin);
  // The search compares whole paths, so modules must be reported as the given folder joined with
  // the file name, not as bare names.
  EXPECT_NE(std::find(found.begin(), found.end(), bin / "FieldScout.dll"), found.end());
  for (auto& file : found) EXPECT_NE(file.filename(), "PixelSift.dll");

  vl::editor::LoadedPlugin plugin;
  std::string message;
  EXPECT_THAT(vl::editor::LoadPluginModule(bin / "NoSuchPlugin.dll", plugin, message), HrIs(HRESULT_MOD_NOT_FOUND));
  EXPECT_FALSE(message.empty());
  // A shared library with many exports is not a plug-in module.
  EXPECT_THAT(vl::editor::LoadPluginModule(bin / "libvlcom.so", plugin, message), HrIs(HRESULT_PROC_NOT_FOUND));
  // The same LoadedPlugin went through both failed loads and must still be empty, so a caller can
  // test it after any of these errors.
  EXPECT_FALSE(plugin.plugin);
}

}  // namespace
