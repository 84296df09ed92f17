// GridPress's file converter: the file-type test, texts with and without the editor, the schema.
#include "gridpress/text_table_converter.h"

#include "com/object.h"
#include "editor/host/host.h"
#include "editor/sdk/files.h"
#include "gridpress/atoms.h"
#include "gridpress/plugin.h"
#include "support/hr_matchers.h"

#include <gtest/gtest.h>

#include <string>

namespace gridpress {
namespace {

using vl::test::HrIs;

// Stands for the folder that knows the path of an entry. GetItemPath gives the path it was built
// with for any entry that is not null, as a new BSTR that the caller has to free.
class Folder final : public vl::ComObject<IFileFolder> {
 public:
  explicit Folder(std::u16string path) : path_(std::move(path)) {}
  HRESULT STDMETHODCALLTYPE GetItemName(IUnknown*, LONG, LONG, IFileName**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetItemPath(IUnknown* entry, LONG, LONG, BSTR* path) override {
    if (!entry) return E_INVALIDARG;
    *path = SysAllocStringLen(path_.data(), static_cast<UINT>(path_.size()));
    return S_OK;
  }

 private:
  std::u16string path_;
};

// A file item; its parent is the entry, whose parent is the folder that names it.
class Item final : public vl::ComObject<IFileItem> {
 public:
  explicit Item(vl::ComPtr<IUnknown> parent) : parent_(std::move(parent)) {}
  HRESULT STDMETHODCALLTYPE GetParent(IUnknown** parent) override { return parent_.copy_to(parent); }
  // Reports success with no bytes; the tests here need an item's path and not its content.
  HRESULT STDMETHODCALLTYPE Read(void*, ULONG, ULONGLONG* read, LONG, LONG) override {
    *read = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetSize(ULONGLONG* size, LONG, LONG) override {
    *size = 0;
    return S_OK;
  }

 private:
  vl::ComPtr<IUnknown> parent_;
};

// Builds the chain item → entry → folder that leads the converter from an item to its path. Each
// object holds a reference to its parent, so the returned item alone keeps the folder alive.
vl::ComPtr<IUnknown> FileAt(std::u16string path) {
  auto folder = vl::MakeCom<Folder>(std::move(path));
  auto entry = vl::MakeCom<Item>(vl::ComPtr<IUnknown>(folder->Identity()));
  auto item = vl::MakeCom<Item>(vl::ComPtr<IUnknown>(entry->Identity()));
  return vl::ComPtr<IUnknown>(item->Identity());
}

// The plug-in is created without a host, which is the state the fallback test needs; a test that
// wants the editor calls SetHost itself before it asks for texts.
class ConverterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    plugin = vl::MakeCom<GridPressPlugin>();
    ASSERT_TRUE(plugin);
  }
  vl::ComPtr<IDocumentConverter> Converter() {
    converter = vl::MakeCom<TextTableConverter>(plugin.get());
    return vl::ComPtr<IDocumentConverter>(converter.get());
  }

  vl::ComPtr<GridPressPlugin> plugin;
  vl::ComPtr<TextTableConverter> converter;
};

// The file name alone decides: a dot in a folder name does not help, and the letters after the dot
// must match as a whole, so csvx is refused.
TEST_F(ConverterTest, CanConvertTheTextFileTypeInAnyLetterCase) {
  auto c = Converter();
  struct Row {
    const char* name;
    std::u16string path;
    LONG answer;
  } rows[] = {
      {"lower case", u"/data/table.csv", 1},
      {"upper case", u"/data/TABLE.CSV", 1},
      {"mixed case", u"C:\\data\\t.CsV", 1},
      {"a longer extension", u"/data/table.csvx", 0},
      {"another extension", u"/data/table.txt", 0},
      {"no dot", u"/data/csv", 0},
      {"a dot in a folder only", u"/data.csv/table", 0},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // 7 is neither answer, so a 0 in the result was really written.
    LONG answer = 7;
    EXPECT_THAT(c->CanConvert(nullptr, nullptr, FileAt(row.path).get(), nullptr, &answer), HrIs(S_OK));
    EXPECT_EQ(answer, row.answer);
  }
}

TEST_F(ConverterTest, CanConvertRefusesWhatIsNoFileItem) {
  auto c = Converter();
  auto folder = vl::MakeCom<Folder>(u"/x.csv");
  LONG answer = 7;
  // A folder is an object but no file item: S_FALSE, with 0 written. A null item is a caller's
  // error instead: it gives E_POINTER and leaves the answer as it was.
  EXPECT_THAT(c->CanConvert(nullptr, nullptr, folder->Identity(), nullptr, &answer), HrIs(S_FALSE));
  EXPECT_EQ(answer, 0);
  answer = 7;
  EXPECT_THAT(c->CanConvert(nullptr, nullptr, nullptr, nullptr, &answer), HrIs(E_POINTER));
  EXPECT_EQ(answer, 7);
  EXPECT_THAT(c->CanConvert(nullptr, nullptr, FileAt(u"/x.csv").get(), nullptr, nullptr), HrIs(E_POINTER));
}

TEST_F(ConverterTest, TheSevenArgumentTestNeedsItsAnswer) {
  auto c = Converter();
  auto item = FileAt(u"/x.csv");
  EXPECT_THAT(c->CanConvertEx(nullptr, nullptr, item.get(), nullptr, nullptr, nullptr, nullptr), HrIs(E_POINTER));
  LONG answer = 7;
  EXPECT_THAT(c->CanConvertEx(nullptr, nullptr, item.get(), nullptr, nullptr, nullptr, &answer), HrIs(S_OK));
  EXPECT_EQ(answer, 1);
}

// The split is at the last dot, so a.b.txt gives a.b and txt, and a drive colon ends the folder
// part like a slash. Without a dot both outputs are the whole name; a caller cannot tell from the
// extension alone that there was none, yet CanConvert must answer 0 for /data/csv.
TEST_F(ConverterTest, SplitFileNameGivesBaseAndExtension) {
  struct Row {
    std::u16string path, base, extension;
  } rows[] = {
      {u"/in/data.csv", u"data", u"csv"},
      {u"C:\\in\\a.b.txt", u"a.b", u"txt"},
      {u"D:name.csv", u"name", u"csv"},
      {u"nodot", u"nodot", u"nodot"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.path.begin(), row.path.end()));
    vl::ComPtr<IUnknown> entry;
    // SplitFileName works on the entry, whose parent is the folder, so one step up from the item
    // is needed first.
    FileAt(row.path).query<IFileItem>()->GetParent(entry.put());
    std::u16string base, extension;
    EXPECT_THAT(SplitFileName(entry.get(), base, extension), HrIs(S_OK));
    EXPECT_EQ(base, row.base);
    EXPECT_EQ(extension, row.extension);
  }
  std::u16string base, extension;
  EXPECT_THAT(SplitFileName(nullptr, base, extension), HrIs(E_INVALIDARG));
}

TEST_F(ConverterTest, LocalizedTextsFallBackWithoutTheEditor) {
  auto c = Converter();
  vl::Bstr first, second;
  EXPECT_THAT(c->GetLocalizedText1(first.put()), HrIs(S_OK));
  EXPECT_THAT(c->GetLocalizedText2(second.put()), HrIs(S_OK));
  EXPECT_FALSE(first.view().empty());
  EXPECT_FALSE(second.view().empty());
  // The two texts must differ, so one fallback cannot serve both calls.
  EXPECT_NE(first.view(), second.view());
  EXPECT_THAT(c->GetLocalizedText1(nullptr), HrIs(E_INVALIDARG));
}

TEST_F(ConverterTest, LocalizedTextsComeFromTheEditor) {
  vl::editor::Host host;
  ASSERT_THAT(plugin->SetHost(host.application()), HrIs(S_OK));
  ASSERT_THAT(RegisterAtoms(host.application()), HrIs(S_OK));
  auto c = Converter();
  vl::Bstr first, second, expected;
  EXPECT_THAT(c->GetLocalizedText1(first.put()), HrIs(S_OK));
  EXPECT_THAT(c->GetLocalizedText2(second.put()), HrIs(S_OK));
  host.application()->GetText(Atom(kIdConverterText), expected.put());
  EXPECT_EQ(first.view(), expected.view());
  // Set after `expected` was read, since it makes that same host call fail. With an editor present
  // its error is passed on and the string stays null; the fallback text is for the case without an
  // editor.
  host.FailCall("IHostApplication::GetText", E_ACCESSDENIED);
  vl::Bstr failed;
  EXPECT_THAT(c->GetLocalizedText1(failed.put()), HrIs(E_ACCESSDENIED));
  EXPECT_EQ(failed.get(), nullptr);
}

TEST_F(ConverterTest, FixedTextsAndKind) {
  auto c = Converter();
  LONG kind = 0;
  EXPECT_THAT(c->GetKind(&kind), HrIs(S_OK));
  EXPECT_EQ(kind, 1);
  vl::Bstr title, pluginTitle, pattern;
  EXPECT_THAT(c->GetFixedText2(title.put()), HrIs(S_OK));
  plugin->GetTitle(pluginTitle.put());
  EXPECT_EQ(title.view(), pluginTitle.view());
  EXPECT_THAT(c->GetFixedText3(pattern.put()), HrIs(S_OK));
  EXPECT_EQ(pattern.view(), u"*.csv");
  EXPECT_THAT(c->GetFixedText1(nullptr), HrIs(E_INVALIDARG));
}

TEST_F(ConverterTest, SchemaWithoutTheDefaultsResourceIsEmpty) {
  // This test program carries no module resources, as a module without resource 103.
  vl::editor::Host host;
  plugin->SetHost(host.application());
  plugin->Init();
  auto c = Converter();
  // S_OK does not promise a tree: without the defaults the out pointer is not written at all, as
  // the untouched start value shows. A caller must set its pointer to null before the call.
  IValueTree* schema = reinterpret_cast<IValueTree*>(0xdeadbeef);
  EXPECT_THAT(c->GetParamsSchema(nullptr, &schema), HrIs(S_OK));
  EXPECT_EQ(schema, reinterpret_cast<IValueTree*>(0xdeadbeef));
}

}  // namespace
}  // namespace gridpress
