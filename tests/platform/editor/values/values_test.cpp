// Value trees of the stand-in editor: kinds, paths, XML defaults, copies and the byte format.
#include "editor/host/host.h"

#include "com/hresults.h"
#include "com/stream.h"
#include "support/hr_matchers.h"
#include "support/test_paths.h"

#include <gtest/gtest.h>

#include <fstream>

namespace {

using vl::ComPtr;
using vl::test::HrIs;

// Tests value nodes and trees through their COM interfaces, from XML parsing and typed access to
// copying, merging and the byte format, and then the plug-in settings a host keeps on disk. Tests
// that need a host start it on a scratch folder of their own, and those that read XML fetch the
// utility services here and go through Parse, Root and At. At and Root drop the HRESULT, so a
// failed lookup shows up as a null pointer. Several tests change a tree and go on using it, so the
// order of their steps matters.
ComPtr<IUtilityServices> Utilities(vl::editor::Host& host) {
  vl::Bstr name(u"TEV");
  ComPtr<IUnknown> object;
  host.application()->GetExtension(name.get(), object.put());
  return object.query<IUtilityServices>();
}

// Empties the folder, so settings left by an earlier run cannot reach the new host. A test that
// starts two hosts on the same data must call this once and reuse the config.
vl::editor::HostConfig TempConfig(const char* name) {
  vl::editor::HostConfig config;
  config.userDataFolder = vl::test::ScratchPath(name);
  std::filesystem::remove_all(config.userDataFolder);
  return config;
}

ComPtr<IValueTree> Parse(IUtilityServices* utilities, std::u16string_view xml, const char16_t* root,
                         HRESULT* result = nullptr) {
  vl::Bstr rootName(root);
  ComPtr<IValueTree> tree;
  // The length is in bytes, two for each UTF-16 unit: the 17 units of "<SettingsRoot><a>" are
  // passed as 34.
  HRESULT hr = utilities->ParseXmlTree(xml.data(), static_cast<LONG>(xml.size() * 2), rootName.get(), tree.put());
  if (result) *result = hr;
  return tree;
}

ComPtr<IValueNode> Root(IValueTree* tree) {
  ComPtr<IValueNode> root;
  tree->GetRoot(root.put());
  return root;
}

// Follows names joined by dots; a number picks an array item, as in "List.1". Null when nothing is
// there. The variant only borrows path, so it is not cleared, and the cast is needed because
// pwszVal is not const.
ComPtr<IValueNode> At(IValueNode* node, const char16_t* path) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_LPWSTR;
  v.pwszVal = const_cast<LPWSTR>(path);
  ComPtr<IValueNode> child;
  node->GetByPath(v, child.put());
  return child;
}

VARIANT Index(LONG i) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_I4;
  v.lVal = i & 0xFFFF;
  return v;
}

// SettingsRoot is neither the outermost element nor the first child, so the parser has to search
// for it by name. It has ten children, one for each kind the tests check; Name has no type
// attribute and becomes a string. The merge test counts these children, so adding one here changes
// its expected total.
constexpr std::u16string_view kDefaults = uR"(<Resources>
  <Other><Flag type="bool">true</Flag></Other>
  <SettingsRoot>
    <Flag type="bool">true</Flag>
    <Count type="int">-7</Count>
    <Big type="int64">-5000000000</Big>
    <Ratio type="double">0.25</Ratio>
    <Name>text</Name>
    <Blob type="stream">00ff10</Blob>
    <Input type="object"/>
    <List type="array"><Item type="int">1</Item><Item type="int">2</Item></List>
    <Options><PageRange><Type type="int">0</Type></PageRange></Options>
    <Nothing type="empty"/>
  </SettingsRoot>
</Resources>)";

TEST(HostValues, XmlGivesEveryKind) {
  vl::editor::Host host(TempConfig("values-kinds"));
  // The temporary pointer from Utilities lives until the end of the statement, which is long
  // enough for the call; the raw pointer must not be kept.
  auto tree = Parse(Utilities(host).get(), kDefaults, u"SettingsRoot");
  ASSERT_TRUE(tree);
  auto root = Root(tree.get());
  struct Row {
    const char16_t* path;
    LONG kind;
  } rows[] = {{u"Flag", kValueBool},    {u"Count", kValueInt},     {u"Big", kValueInt64},
              {u"Ratio", kValueDouble}, {u"Name", kValueString},   {u"Blob", kValueStream},
              {u"Input", kValueObject}, {u"List", kValueArray},    {u"Options", kValueDictionary},
              {u"Nothing", kValueEmpty}, {u"Options.PageRange.Type", kValueInt}, {u"List.1", kValueInt}};
  for (const Row& row : rows) {
    SCOPED_TRACE(vl::editor::ToUtf8(row.path));
    auto node = At(root.get(), row.path);
    ASSERT_TRUE(node);
    EXPECT_EQ(node->GetKind(), row.kind);
  }
  // A name the dictionary lacks and an index beyond the two items of List both give null.
  EXPECT_FALSE(At(root.get(), u"Options.Missing"));
  EXPECT_FALSE(At(root.get(), u"List.5"));
  LONG count = 0;
  ASSERT_THAT(At(root.get(), u"Count")->GetInt(&count), HrIs(S_OK));
  EXPECT_EQ(count, -7);
  // The value lies below -2147483648, the lowest 32-bit integer, so a reader that went through 32
  // bits would be caught.
  LONGLONG big = 0;
  ASSERT_THAT(At(root.get(), u"Big")->GetInt64(&big), HrIs(S_OK));
  EXPECT_EQ(big, -5000000000LL);
  // The root element is searched for; a missing one or broken text is refused.
  HRESULT hr = S_OK;
  EXPECT_FALSE(Parse(Utilities(host).get(), kDefaults, u"NoSuchRoot", &hr));
  EXPECT_THAT(hr, HrIs(E_INVALIDARG));
  EXPECT_FALSE(Parse(Utilities(host).get(), u"<SettingsRoot><a>", u"SettingsRoot", &hr));
  EXPECT_THAT(hr, HrIs(E_INVALIDARG));
}

TEST(HostValues, GettersAndSettersRefuseAnotherKind) {
  vl::editor::Host host(TempConfig("values-refuse"));
  // The tree is released at the end of this statement and the test goes on with the root alone, so
  // nodes have to outlive their tree.
  auto root = Root(Parse(Utilities(host).get(), kDefaults, u"SettingsRoot").get());
  auto name = At(root.get(), u"Name");
  // The 42 is a marker: a refused getter must leave the output as it was.
  LONG i = 42;
  EXPECT_THAT(name->GetInt(&i), HrIs(DISP_E_TYPEMISMATCH));
  EXPECT_EQ(i, 42);
  EXPECT_THAT(name->SetInt(3), HrIs(DISP_E_TYPEMISMATCH));
  EXPECT_EQ(name->GetKind(), kValueString);
  EXPECT_THAT(At(root.get(), u"Flag")->SetDouble(1.0), HrIs(DISP_E_TYPEMISMATCH));
  // An empty node takes the kind of the first value set.
  auto nothing = At(root.get(), u"Nothing");
  EXPECT_THAT(nothing->SetDouble(2.5), HrIs(S_OK));
  EXPECT_EQ(nothing->GetKind(), kValueDouble);
  // The node holds a double by now, so GetInt would be refused for its kind as well; E_POINTER
  // shows that the pointer is checked first.
  EXPECT_THAT(nothing->GetInt(nullptr), HrIs(E_POINTER));
}

TEST(HostValues, ArraysAppendAndDictionariesKeepKeyOrder) {
  auto node = vl::editor::MakeValueNode();
  ComPtr<IValueNode> item;
  ASSERT_THAT(node->GetItem(Index(-1), 0, item.put()), HrIs(S_OK));  // an empty node becomes an array
  EXPECT_EQ(node->GetKind(), kValueArray);
  item->SetInt(10);
  ASSERT_THAT(node->GetItem(Index(-1), 0, item.put()), HrIs(S_OK));
  item->SetInt(20);
  EXPECT_EQ(node->GetCount(), 2);
  ASSERT_THAT(node->GetItem(Index(0), 0, item.put()), HrIs(S_OK));
  LONG v = 0;
  item->GetInt(&v);
  EXPECT_EQ(v, 10);
  // The array has two items; an index past the end is an error and does not make it grow.
  EXPECT_THAT(node->GetItem(Index(5), 0, item.put()), HrIs(DISP_E_BADINDEX));

  auto dict = vl::editor::MakeValueNode();
  // The keys are deliberately out of alphabetical order: a sorted container would return alpha
  // first and fail the comparison below.
  for (const char16_t* key : {u"zeta", u"alpha", u"mid"}) {
    ComPtr<IValueNode> child;
    ASSERT_THAT(dict->GetOrAddChild(key, child.put()), HrIs(S_OK));
  }
  std::vector<std::u16string> keys;
  for (LONG k = 0; k < dict->GetCount(); ++k) {
    vl::Bstr name;
    ASSERT_THAT(dict->GetKeyName(k, name.put()), HrIs(S_OK));
    keys.emplace_back(name.view());
  }
  EXPECT_EQ(keys, (std::vector<std::u16string>{u"zeta", u"alpha", u"mid"}));
  ComPtr<IValueNode> second;
  ASSERT_THAT(dict->GetByPath(Index(1), second.put()), HrIs(S_OK));
  // GetItem serves arrays only: index 0 exists in this dictionary, yet the kind is refused, while
  // GetByPath above accepts a number.
  EXPECT_THAT(dict->GetItem(Index(0), 0, item.put()), HrIs(DISP_E_TYPEMISMATCH));
}

TEST(HostValues, CopyFromIsDeepAndMergeKeepsStoredValues) {
  vl::editor::Host host(TempConfig("values-copy"));
  auto utilities = Utilities(host);
  auto defaults = Root(Parse(utilities.get(), kDefaults, u"SettingsRoot").get());
  auto copy = vl::editor::MakeValueNode();
  ASSERT_THAT(copy->CopyFrom(defaults.get()), HrIs(S_OK));
  // Changes the source after the copy; a shared node would show 10 in the copy as well.
  At(defaults.get(), u"Options.PageRange.Type")->SetInt(10);
  // Starts at -1 because 0 is the expected value, and a getter that failed would otherwise pass
  // unseen.
  LONG type = -1;
  At(copy.get(), u"Options.PageRange.Type")->GetInt(&type);
  EXPECT_EQ(type, 0);  // the copy does not share the source's nodes
  // The source lies inside the target, so its content must be taken before the target's old
  // children are dropped. Afterwards PageRange sits directly under the root, and Options is gone
  // from the path.
  EXPECT_THAT(copy->CopyFrom(At(copy.get(), u"Options").get()), HrIs(S_OK));  // a child replaces its parent
  EXPECT_TRUE(At(copy.get(), u"PageRange.Type"));

  auto stored = vl::editor::MakeValueNode();
  ComPtr<IValueNode> count;
  stored->GetOrAddChild(u"Count", count.put());
  // Differs from the default of -7, so the check below shows which of the two values survived the
  // merge.
  count->SetInt(99);
  ComPtr<IValueNode> own;
  stored->GetOrAddChild(u"OwnKey", own.put());
  own->SetString(u"kept");
  ASSERT_THAT(stored->MergeDefaults(kDefaults.data(), static_cast<LONG>(kDefaults.size() * 2), u"SettingsRoot"),
              HrIs(S_OK));
  LONG merged = 0;
  At(stored.get(), u"Count")->GetInt(&merged);
  EXPECT_EQ(merged, 99);
  EXPECT_EQ(At(stored.get(), u"OwnKey")->GetKind(), kValueString);
  EXPECT_EQ(At(stored.get(), u"Options.PageRange.Type")->GetKind(), kValueInt);
  // Ten children come from SettingsRoot, with Count among them, and OwnKey makes eleven.
  EXPECT_EQ(stored->GetCount(), 11);
}

TEST(HostValues, SaveAndLoadRoundTripEveryKind) {
  vl::editor::Host host(TempConfig("values-bytes"));
  auto utilities = Utilities(host);
  auto tree = Parse(utilities.get(), kDefaults, u"SettingsRoot");
  auto stream = vl::com::CreateMemoryStream();
  ASSERT_THAT(tree->Save(stream.get()), HrIs(S_OK));
  LARGE_INTEGER zero{};
  // Saving moved the stream position past the written bytes; without the rewind, Load would start
  // at the end.
  stream->Seek(zero, STREAM_SEEK_SET, nullptr);
  ComPtr<IValueTree> loaded;
  ASSERT_THAT(utilities->NewValueTree(loaded.put()), HrIs(S_OK));
  ASSERT_THAT(loaded->Load(stream.get(), -1), HrIs(S_OK));
  auto a = Root(tree.get()), b = Root(loaded.get());
  EXPECT_EQ(vl::editor::DescribeValues(a.get()), vl::editor::DescribeValues(b.get()));
  ComPtr<IStream> blob;
  ASSERT_THAT(At(b.get(), u"Blob")->GetStream(blob.put()), HrIs(S_OK));
  // Larger than the three bytes of "00ff10", so a stream that came back too long would show in
  // got.
  unsigned char bytes[8] = {};
  ULONG got = 0;
  blob->Read(bytes, sizeof bytes, &got);
  EXPECT_EQ(got, 3u);
  EXPECT_EQ(bytes[1], 0xff);
  double ratio = 0;
  At(b.get(), u"Ratio")->GetDouble(&ratio);
  // 0.25 has an exact binary form, so comparing for equality is sound here.
  EXPECT_EQ(ratio, 0.25);

  // Damaged bytes are refused and leave the tree as it was.
  const char damaged[] = "VLVT\x01\x00\x00\x00\x02\x10\x00\x00\x05";
  // The data has zeros inside, so its length comes from sizeof, less the literal's own terminator:
  // 13 bytes.
  auto bad = vl::com::CreateMemoryStream(damaged, sizeof damaged - 1);
  // Win32 error 13 is ERROR_INVALID_DATA.
  EXPECT_THAT(loaded->Load(bad.get(), -1), HrIs(HRESULT_FROM_WIN32(13)));
  // Fetches the root from loaded again: b would still hold the earlier node even if the failed
  // Load had replaced the root.
  EXPECT_EQ(vl::editor::DescribeValues(a.get()), vl::editor::DescribeValues(Root(loaded.get()).get()));
}

// Text of any shape reaches the XML reader (defaults, plug-in data): every stream text that is not
// pairs of hex digits is refused, and nesting deeper than a value may be is no crash.
TEST(HostValues, XmlStreamTextAndDeepNestingAreRefusedNotFatal) {
  vl::editor::Host host(TempConfig("values-xml-bounds"));
  auto utilities = Utilities(host);
  // Two digits make one byte, in either case, so "AbCd" gives 2 and empty text an empty stream.
  // The refused rows hold a letter beyond f, an odd digit count, and a space or sign that a
  // lenient number parser would accept. The size counts only for accepted rows.
  struct Row {
    const char16_t* text;
    HRESULT hr;
    ULONG size;
  } rows[] = {
      {u"00ff10", S_OK, 3}, {u"", S_OK, 0}, {u"AbCd", S_OK, 2},
      {u"V0", E_INVALIDARG, 0}, {u"0g", E_INVALIDARG, 0}, {u"0A0", E_INVALIDARG, 0},
      {u" 1", E_INVALIDARG, 0}, {u"-1", E_INVALIDARG, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(vl::editor::ToUtf8(row.text));
    const std::u16string xml = std::u16string(u"<Root><e type=\"stream\">") + row.text + u"</e></Root>";
    // Starts as a code that no row expects, so a result that was not set cannot pass.
    HRESULT hr = E_FAIL;
    auto tree = Parse(utilities.get(), xml, u"Root", &hr);
    EXPECT_THAT(hr, HrIs(row.hr));
    if (!tree) continue;
    ComPtr<IStream> blob;
    ASSERT_THAT(At(Root(tree.get()).get(), u"e")->GetStream(blob.put()), HrIs(S_OK));
    STATSTG stat{};
    blob->Stat(&stat, 0);
    EXPECT_EQ(stat.cbSize.QuadPart, row.size);
  }

  std::u16string deep;
  // 40000 levels, so a reader that recursed without a limit could exhaust the stack.
  for (int i = 0; i < 40000; ++i) deep += u"<a>";
  for (int i = 0; i < 40000; ++i) deep += u"</a>";
  HRESULT hr = S_OK;
  EXPECT_FALSE(Parse(utilities.get(), deep, u"Root", &hr));  // no "Root" within reach
  EXPECT_THAT(hr, HrIs(E_INVALIDARG));
  EXPECT_FALSE(Parse(utilities.get(), u"<x>" + deep + u"</x>", u"a", &hr));  // found, but too deep to read
  EXPECT_THAT(hr, HrIs(E_INVALIDARG));
}

// A user's settings or logo file may hold a dictionary of any size: tens of thousands of keys load
// (in linear time), and a repeated key still makes the bytes invalid.
TEST(HostValues, LargeDictionariesLoadAndRepeatedKeysAreRefused) {
  // Builds the byte format by hand: the mark, the number 1, the root's kind and the key count,
  // then for each key its length in UTF-16 units, its text, the value's kind and the value. Every
  // value is the key's index.
  auto bytes = [](uint32_t keys, bool repeatLast) {
    std::string b = "VLVT";
    auto u32 = [&](uint32_t v) { b.append(reinterpret_cast<const char*>(&v), 4); };
    u32(1);
    u32(kValueDictionary);
    u32(keys);
    for (uint32_t i = 0; i < keys; ++i) {
      // With repeatLast the final key becomes k0 again: three keys give k0, k1, k0.
      const std::string key = "k" + std::to_string(repeatLast && i + 1 == keys ? 0 : i);
      u32(static_cast<uint32_t>(key.size()));
      // Each ASCII character becomes a UTF-16 unit by a zero byte after it, so "k0" takes four
      // bytes while its stored length is 2.
      for (char c : key) b.append({c, '\0'});
      u32(kValueInt);
      u32(i);
    }
    return b;
  };
  vl::editor::Host host(TempConfig("values-many-keys"));
  auto utilities = Utilities(host);
  const std::string many = bytes(80000, false);
  ComPtr<IValueTree> tree;
  ASSERT_THAT(utilities->NewValueTree(tree.put()), HrIs(S_OK));
  ASSERT_THAT(tree->Load(vl::com::CreateMemoryStream(many.data(), many.size()).get(), -1), HrIs(S_OK));
  auto root = Root(tree.get());
  EXPECT_EQ(root->GetCount(), 80000);
  LONG last = 0;
  // The last key carries its own index as value, which shows that the load reached the end of the
  // data.
  ASSERT_THAT(At(root.get(), u"k79999")->GetInt(&last), HrIs(S_OK));
  EXPECT_EQ(last, 79999);
  const std::string repeated = bytes(3, true);
  EXPECT_THAT(tree->Load(vl::com::CreateMemoryStream(repeated.data(), repeated.size()).get(), -1),
              HrIs(HRESULT_FROM_WIN32(13)));
  EXPECT_EQ(Root(tree.get())->GetCount(), 80000);  // the failed load changed nothing
}

// A plug-in with nothing but an identity. The id is the same for every instance, and the settings
// tests pass one instance to two hosts in turn.
class Plugin : public vl::ComObject<IEditorPlugin> {
 public:
  HRESULT STDMETHODCALLTYPE GetId(GUID* id) override {
    *id = VL_GUID("0F2D6C1A-3B4E-4F50-9A61-7B8C9D0E1F20");
    return S_OK;
  }
// Body for the methods the settings calls have no need of: a call marks the test as failed but
// lets it run on with E_NOTIMPL.
#define VL_NOT_CALLED(...) override { ADD_FAILURE(); return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetTitle(BSTR*) VL_NOT_CALLED()
  HRESULT STDMETHODCALLTYPE GetShortNotice(BSTR*) VL_NOT_CALLED()
  HRESULT STDMETHODCALLTYPE GetVersion(LONG*) VL_NOT_CALLED()
  HRESULT STDMETHODCALLTYPE GetQueryA(LONG*) VL_NOT_CALLED()
  HRESULT STDMETHODCALLTYPE GetDescription(BSTR*) VL_NOT_CALLED()
  HRESULT STDMETHODCALLTYPE GetLongNotice(BSTR*) VL_NOT_CALLED()
  HRESULT STDMETHODCALLTYPE GetMakerName(BSTR*) VL_NOT_CALLED()
  HRESULT STDMETHODCALLTYPE GetQueryB(LONG*) VL_NOT_CALLED()
  HRESULT STDMETHODCALLTYPE SetHost(IHostApplication*) VL_NOT_CALLED()
  HRESULT STDMETHODCALLTYPE RegisterExtensions() VL_NOT_CALLED()
  HRESULT STDMETHODCALLTYPE Init() VL_NOT_CALLED()
  HRESULT STDMETHODCALLTYPE AfterInit() VL_NOT_CALLED()
  HRESULT STDMETHODCALLTYPE Shutdown() VL_NOT_CALLED()
  HRESULT STDMETHODCALLTYPE Reserved17() VL_NOT_CALLED()
  HRESULT STDMETHODCALLTYPE ImportData(IUnknown*, IFolderItem*) VL_NOT_CALLED()
  HRESULT STDMETHODCALLTYPE ExportData(IUnknown*, IFolderItem*) VL_NOT_CALLED()
  HRESULT STDMETHODCALLTYPE ResetSettings(LONG) VL_NOT_CALLED()
  HRESULT STDMETHODCALLTYPE Reserved21() VL_NOT_CALLED()
#undef VL_NOT_CALLED
};

TEST(HostSettings, PluginSettingsSurviveARestartOfTheHost) {
  auto config = TempConfig("settings-restart");
  auto plugin = vl::MakeCom<Plugin>();
  {
    // The inner scope ends this host before the file is checked and the second host starts, so the
    // settings must be on disk by then.
    vl::editor::Host host(config);
    ComPtr<IValueNode> node;
    ASSERT_THAT(host.application()->GetPluginSettings(plugin.get(), -1, node.put()), HrIs(S_OK));
    ComPtr<IValueNode> value;
    ASSERT_THAT(node->GetOrAddChild(u"Languages", value.put()), HrIs(S_OK));
    value->SetString(u"eng+deu");
  }
  EXPECT_TRUE(std::filesystem::exists(config.userDataFolder / "settings.dat"));
  // No temporary file may be left beside the finished one.
  EXPECT_FALSE(std::filesystem::exists(config.userDataFolder / "settings.dat.tmp"));
  // Uses the same config object; another call to TempConfig would delete the saved settings.
  vl::editor::Host host(config);
  ComPtr<IValueNode> node;
  ASSERT_THAT(host.application()->GetPluginSettings(plugin.get(), -1, node.put()), HrIs(S_OK));
  vl::Bstr text;
  ASSERT_THAT(At(node.get(), u"Languages")->GetString(text.put()), HrIs(S_OK));
  EXPECT_EQ(text.view(), u"eng+deu");
  EXPECT_TRUE(host.messages().empty());
}

TEST(HostSettings, DamagedFileIsReportedAndReplacedByDefaults) {
  auto config = TempConfig("settings-damaged");
  // TempConfig has just removed the folder, and an ofstream does not create folders.
  std::filesystem::create_directories(config.userDataFolder);
  // The temporary stream is closed at the end of the statement, so the bytes are in the file
  // before the host starts. They begin with the right mark, so the damage lies after it.
  std::ofstream(config.userDataFolder / "settings.dat") << "VLVT garbage";
  auto plugin = vl::MakeCom<Plugin>();
  {
    vl::editor::Host host(config);
    ComPtr<IValueNode> node;
    ASSERT_THAT(host.application()->GetPluginSettings(plugin.get(), -1, node.put()), HrIs(S_OK));
    EXPECT_EQ(node->GetCount(), 0);
    ASSERT_EQ(host.messages().size(), 1u);
    EXPECT_NE(host.messages()[0].find(u"damaged"), std::u16string::npos);
  }
  vl::editor::Host again(config);
  ComPtr<IValueNode> node;
  ASSERT_THAT(again.application()->GetPluginSettings(plugin.get(), -1, node.put()), HrIs(S_OK));
  EXPECT_TRUE(again.messages().empty());  // the file was written anew
}

}  // namespace
