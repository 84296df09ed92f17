// Parameter tree of the editor's OCR operation.
#include "formfinder/ocr_params.h"

#include <gtest/gtest.h>

#include "com/bstr.h"
#include "editor/host/host.h"
#include "support/hr_matchers.h"
#include "support/recording_progress.h"

namespace {

using fieldscout::formfinder::FillOcrParameters;
using vl::test::HrIs;

// Fetches the node under a key, adding an empty one when the key is absent, so the tests use it
// both to build the tree and to read it back. A parameter that was never set therefore shows up as
// a node of kind kValueEmpty rather than as a missing one.
vl::ComPtr<IValueNode> Child(IValueNode* node, LPCWSTR key) {
  vl::ComPtr<IValueNode> child;
  node->GetOrAddChild(key, child.put());
  return child;
}


// Each row presets Options/OutputType with a kind and the value 5, fills the tree, and expects
// zero in that same kind. The 5 matters: a node left alone would keep it, so a zero proves that
// the value was written while its kind was kept.
TEST(FillOcrParameters, OptionsInput_AndProgress) {
  struct Row {
    const char* name;
    LONG outputKind;
    std::u16string languages, expectedLanguages;
  } rows[] = {
      {"empty output type becomes integer", kValueEmpty, u"", u"eng"},
      {"integer", kValueInt, u"deu+eng", u"deu+eng"},
      {"boolean", kValueBool, u"", u"eng"},
      {"64-bit", kValueInt64, u"", u"eng"},
      {"double", kValueDouble, u"", u"eng"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    auto root = vl::editor::MakeValueNode();
    auto output = Child(Child(root.get(), u"Options").get(), u"OutputType");
    switch (row.outputKind) {
      case kValueInt: output->SetInt(5); break;
      case kValueBool: output->SetBool(VARIANT_TRUE); break;
      case kValueInt64: output->SetInt64(5); break;
      case kValueDouble: output->SetDouble(5); break;
      default: break;
    }
    auto document = vl::MakeCom<vl::test::RecordingProgress>();  // any object stands for the document
    auto progress = vl::MakeCom<vl::test::RecordingProgress>();
    ASSERT_THAT(FillOcrParameters(root.get(), document.get(), row.languages, progress.get()), HrIs(S_OK));

    auto options = Child(root.get(), u"Options");
    for (LPCWSTR key : {u"FixSkewAndRotation", u"RefineTableLines", u"DetectBarcodes"}) {
      auto node = Child(options.get(), key);
      // Starts at the opposite of the expected answer, so a GetBool that writes nothing fails the
      // check.
      VARIANT_BOOL b = VARIANT_TRUE;
      EXPECT_EQ(node->GetKind(), kValueBool);
      node->GetBool(&b);
      EXPECT_EQ(b, VARIANT_FALSE);
    }
    // Only the empty node changes kind, to integer; the other four rows keep the kind they were
    // preset with.
    const LONG expectedKind = row.outputKind == kValueEmpty ? kValueInt : row.outputKind;
    EXPECT_EQ(output->GetKind(), expectedKind);
    // None of these starting values equals the expected zero or false. All four getters are then
    // called whatever the node's kind is, and the switch checks just the result that belongs to
    // the expected kind.
    double asDouble = -1;
    LONG asInt = -1;
    LONGLONG asInt64 = -1;
    VARIANT_BOOL asBool = VARIANT_TRUE;
    output->GetInt(&asInt);
    output->GetBool(&asBool);
    output->GetInt64(&asInt64);
    output->GetDouble(&asDouble);
    switch (expectedKind) {
      case kValueInt: EXPECT_EQ(asInt, 0); break;
      case kValueBool: EXPECT_EQ(asBool, VARIANT_FALSE); break;
      case kValueInt64: EXPECT_EQ(asInt64, 0); break;
      default: EXPECT_EQ(asDouble, 0.0); break;
    }

    vl::Bstr languages;
    Child(options.get(), u"Languages")->GetString(languages.put());
    EXPECT_EQ(std::u16string(languages.get()), row.expectedLanguages);

    // The document must come back as the very object passed in, hence a comparison of IUnknown
    // pointers and not of contents.
    vl::ComPtr<IUnknown> input;
    Child(root.get(), u"Input")->GetObject(input.put());
    EXPECT_EQ(input.get(), static_cast<IUnknown*>(document.get()));

    // The tree holds a wrapper, not the caller's progress object. One text and one position sent
    // through it show the difference: the text is swallowed and the position 1 arrives.
    vl::ComPtr<IUnknown> object;
    Child(options.get(), u"Progress")->GetObject(object.put());
    auto proxy = object.query<IProgress>();
    ASSERT_TRUE(proxy);
    EXPECT_NE(proxy.get(), static_cast<IProgress*>(progress.get()));
    proxy->SetText(u"OCR");
    proxy->SetPosition(1);
    EXPECT_TRUE(progress->texts.empty());
    EXPECT_EQ(progress->positions, std::vector<double>{1});
  }
}

// When Input is already an array, the document goes into an item of its own: the empty item added
// here stays, so the count goes from 1 to 2.
TEST(FillOcrParameters, InputArrayGetsANewItem) {
  auto root = vl::editor::MakeValueNode();
  auto input = Child(root.get(), u"Input");
  input->SetKind(kValueArray);
  vl::ComPtr<IValueNode> first;
  input->AppendItem(kValueEmpty, first.put());
  auto document = vl::MakeCom<vl::test::RecordingProgress>();
  ASSERT_THAT(FillOcrParameters(root.get(), document.get(), u"", nullptr), HrIs(S_OK));
  EXPECT_EQ(input->GetCount(), 2);
  auto options = Child(root.get(), u"Options");
  EXPECT_EQ(Child(options.get(), u"Progress")->GetKind(), kValueEmpty);  // no progress, no proxy
  // The tree is the one just filled with success, so the null document is what gets the call
  // refused.
  EXPECT_THAT(FillOcrParameters(root.get(), nullptr, u"", nullptr), HrIs(E_INVALIDARG));
}

}  // namespace
