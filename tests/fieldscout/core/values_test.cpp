// Typed value accessors over the stand-in editor's value nodes, and the progress cancellation test.
#include "support/tool_stub.h"
#include "core/values.h"

#include "com/object.h"
#include "com/stream.h"
#include "editor/host/host.h"

#include <gtest/gtest.h>

namespace {

using vl::ComPtr;

// A plain COM object to put into value nodes. The tests only compare its identity and call nothing
// on it.
class Thing : public vl::test::ToolStub {
 public:
  HRESULT STDMETHODCALLTYPE GetId(EditorAtom*) override { return E_NOTIMPL; }
};

// A node holding a value of the kind.
ComPtr<IValueNode> NodeOf(LONG kind) {
  // A new node is empty, so the default branch serves kValueEmpty by leaving it as it is.
  ComPtr<IValueNode> node = vl::editor::MakeValueNode();
  ComPtr<IValueNode> child;
  switch (kind) {
    // False on purpose: the test later writes true and can then tell that the write took place.
    case kValueBool: node->SetBool(VARIANT_FALSE); break;
    case kValueInt: node->SetInt(1); break;
    case kValueInt64: node->SetInt64(1); break;
    case kValueDouble: node->SetDouble(1); break;
    case kValueString: node->SetString(u"s"); break;
    case kValueStream: node->SetStream(vl::com::CreateMemoryStream("ab", 2).get()); break;
    case kValueObject: node->SetObject(vl::MakeCom<Thing>()->Identity()); break;
    // The array has its kind but no items, which matters for the GetArrayItem check.
    case kValueArray: node->SetKind(kValueArray); break;
    // Adding a child is what makes the node a dictionary. The entry "key" therefore comes first in
    // each dictionary built here and takes index 0.
    case kValueDictionary: node->GetOrAddChild(u"key", child.put()); break;
    default: break;
  }
  return node;
}

// Each row lists what the accessors may do with one kind of node. An empty node takes on the kind
// of what is written to it, while a node with a kind keeps it and ignores values of another:
// writing true to a string node changes nothing, but on an empty node it takes effect.
TEST(FieldScoutValues, EachAccessorActsOnlyOnTheKindsItTakes) {
  struct Row {
    const char* name;
    LONG kind;
    LONG kindAfterSetByType;  // what SetValueByType(node, 5) leaves
    bool boolSet, objectSet, string, stream, object, arrayItem, keys;
  } rows[] = {
      {"empty", kValueEmpty, kValueInt, true, true, false, false, false, true, false},
      {"boolean", kValueBool, kValueBool, true, false, false, false, false, false, false},
      {"integer", kValueInt, kValueInt, false, false, false, false, false, false, false},
      {"64-bit integer", kValueInt64, kValueInt64, false, false, false, false, false, false, false},
      {"double", kValueDouble, kValueDouble, false, false, false, false, false, false, false},
      {"string", kValueString, kValueString, false, false, true, false, false, false, false},
      {"stream", kValueStream, kValueStream, false, false, false, true, false, false, false},
      {"object", kValueObject, kValueObject, false, true, false, false, true, false, false},
      {"array", kValueArray, kValueArray, false, false, false, false, false, true, false},
      {"dictionary", kValueDictionary, kValueDictionary, false, false, false, false, false, false, true},
  };
  auto thing = vl::MakeCom<Thing>();
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    auto node = NodeOf(row.kind);
    EXPECT_EQ(fieldscout::GetValueKind(node.get()), row.kind);
    fieldscout::SetValueByType(node.get(), 5);
    EXPECT_EQ(node->GetKind(), row.kindAfterSetByType);

    // A fresh node comes before each setter, because the one before may have given an empty node a
    // kind.
    node = NodeOf(row.kind);
    fieldscout::SetValueBool(node.get(), true);
    VARIANT_BOOL b = VARIANT_FALSE;
    EXPECT_EQ(SUCCEEDED(node->GetBool(&b)) && b == VARIANT_TRUE, row.boolSet);

    node = NodeOf(row.kind);
    fieldscout::SetValueObject(node.get(), thing->Identity());
    ComPtr<IUnknown> object;
    // The object row starts out with a different Thing, so comparing identities shows that the new
    // object replaced the old one.
    EXPECT_EQ(SUCCEEDED(node->GetObject(object.put())) && object.get() == thing->Identity(), row.objectSet);

    node = NodeOf(row.kind);
    BSTR text = fieldscout::GetValueString(node.get());
    EXPECT_EQ(text != nullptr, row.string);
    // The caller owns the returned string and must free it. SysFreeString accepts null, so the
    // rows without a string need no special case.
    SysFreeString(text);
    EXPECT_EQ(static_cast<bool>(fieldscout::GetValueStream(node.get())), row.stream);
    EXPECT_EQ(static_cast<bool>(fieldscout::GetValueObject(node.get())), row.object);
    EXPECT_EQ(fieldscout::GetDictionaryKeys(node.get()).empty(), !row.keys);
    // Index -1 yields an item even though the array starts with none, so the call adds one, and it
    // does the same on an empty node. It stands last because it alters the node that the getters
    // above read.
    EXPECT_EQ(static_cast<bool>(fieldscout::GetArrayItem(node.get(), -1)), row.arrayItem);
  }
  // A null node gives nothing and changes nothing.
  EXPECT_EQ(fieldscout::GetValueKind(nullptr), kValueEmpty);
  EXPECT_FALSE(fieldscout::GetChildByPath(nullptr, u"a"));
  // Has no result to check; the test only needs the call to return normally.
  fieldscout::SetValueByType(nullptr, 1);
}

// The same integer argument is converted to whatever kind the node already has: 5 becomes true in
// a boolean node and -3 becomes -3.0 in a double node.
TEST(FieldScoutValues, SetValueByTypeStoresInTheNodesOwnKind) {
  auto flag = NodeOf(kValueBool);
  fieldscout::SetValueByType(flag.get(), 5);
  VARIANT_BOOL b = VARIANT_FALSE;
  flag->GetBool(&b);
  EXPECT_EQ(b, VARIANT_TRUE);
  auto number = NodeOf(kValueDouble);
  fieldscout::SetValueByType(number.get(), -3);
  double d = 0;
  number->GetDouble(&d);
  EXPECT_EQ(d, -3.0);
  auto big = NodeOf(kValueInt64);
  fieldscout::SetValueByType(big.get(), -1);
  LONGLONG l = 0;
  big->GetInt64(&l);
  // The sign must survive the widening to 64 bits: the node holds -1 and not 4294967295.
  EXPECT_EQ(l, -1);
}

TEST(FieldScoutValues, PathsAndIndexes) {
  // This dictionary already contains "key", so "Options" is the second entry and is found at index
  // 1 below.
  auto root = NodeOf(kValueDictionary);
  ComPtr<IValueNode> options, range;
  root->GetOrAddChild(u"Options", options.put());
  options->GetOrAddChild(u"PageRange", range.put());
  // An empty path and a null path both mean the node itself. Otherwise dots separate the steps,
  // and a step that does not exist gives null.
  EXPECT_EQ(fieldscout::GetChildByPath(root.get(), u"").get(), root.get());
  EXPECT_EQ(fieldscout::GetChildByPath(root.get(), nullptr).get(), root.get());
  EXPECT_EQ(fieldscout::GetChildByPath(root.get(), u"Options.PageRange").get(), range.get());
  EXPECT_FALSE(fieldscout::GetChildByPath(root.get(), u"Options.Nothing"));
  EXPECT_EQ(fieldscout::GetChildByIndex(root.get(), 1).get(), options.get());
  EXPECT_EQ(fieldscout::GetDictionaryKeys(root.get()), (std::vector<std::u16string>{u"key", u"Options"}));
}

// Can report cancelling in two ways: by its own flag, or through the cancel source it hands out,
// which is the same object. Both bases bring their own IUnknown methods, so these are overridden
// once here and share ComObject's single reference count.
class Progress : public vl::ComObject<IProgress>, public ICancelSource {
 public:
  Progress(bool cancelled, int source) : cancelled_(cancelled), source_(source) {}
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID r, void** p) override { return ComObject::QueryInterface(r, p); }
  ULONG STDMETHODCALLTYPE AddRef() override { return ComObject::AddRef(); }
  ULONG STDMETHODCALLTYPE Release() override { return ComObject::Release(); }
  // The two IsCancelled methods differ only in their parameter type. This one answers for the
  // progress itself, the LONG one further down for the cancel source.
  HRESULT STDMETHODCALLTYPE IsCancelled(VARIANT_BOOL* c) override {
    *c = cancelled_ ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetCancelSource(ICancelSource** s) override {
    // Having no source is reported with S_FALSE, which counts as success, so a caller has to look
    // at the pointer as well as the code.
    if (source_ < 0) {
      *s = nullptr;
      return S_FALSE;
    }
    *s = this;
    // The reference handed out belongs to the caller. The test's final count of 1 fails if the
    // caller does not release it.
    AddRef();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE IsCancelled(LONG* c) override {
    *c = source_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetTotal(double*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetTotal(double) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetPosition(double*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetPosition(double) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetText(LPCWSTR) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetTitle(LPCWSTR) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetExtraText(LPCWSTR) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetExtraText2(LPCWSTR) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetFlags(LONG*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetFlags(LONG) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE ModifyFlags(LONG, LONG) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Begin() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE End() override { return E_NOTIMPL; }

 private:
  bool cancelled_;
  int source_;  // -1: none
};

TEST(FieldScoutValues, ProgressCancellation) {
  struct Row {
    const char* name;
    bool cancelled;
    int source;
    bool expected;
  } rows[] = {{"nothing cancelled, no source", false, -1, false},
              {"nothing cancelled, quiet source", false, 0, false},
              {"the progress cancelled", true, -1, true},
              {"the source cancelled", false, 1, true}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    auto progress = vl::MakeCom<Progress>(row.cancelled, row.source);
    // S_FALSE is a marker: it must still be there when nothing is cancelled, and give way to
    // HRESULT_CANCELLED when either the progress or its source is.
    HRESULT hr = S_FALSE;
    EXPECT_EQ(fieldscout::IsProgressCancelled(progress.get(), &hr), row.expected);
    EXPECT_EQ(hr, row.expected ? HRESULT_CANCELLED : S_FALSE);
    // Only the test's own pointer may remain, also in the rows where a source was fetched.
    EXPECT_EQ(progress->RefCount(), 1u);
  }
  HRESULT hr = S_OK;
  // Without a progress object nothing can be cancelled, so the answer is false.
  EXPECT_FALSE(fieldscout::IsProgressCancelled(nullptr, &hr));
}

}  // namespace
