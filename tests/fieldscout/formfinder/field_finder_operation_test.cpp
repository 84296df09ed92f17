// FieldScout's operations as the editor creates and runs them, through the real module.
#include "editor/host/documents/documents.h"
#include "editor/host/host.h"
#include "core/plugin.h"
#include "formfinder/field_finder_operation.h"
#include "formfinder/identify_command.h"

#include "com/object.h"
#include "com/typeinfo.h"
#include "support/hr_matchers.h"
#include "support/pdf_objects.h"
#include "support/test_paths.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

namespace {

using vl::ComPtr;
using vl::editor::AtomOf;
using vl::editor::Host;
using vl::test::HrIs;

// Settings for a host that finds PixelSift.dll among the built binaries and keeps its user data in
// a scratch folder. A host reads them when it is constructed, so tests that need other values
// change the returned copy first.
vl::editor::HostConfig TestConfig() {
  vl::editor::HostConfig config;
  config.programFolder = vl::test::BinDir();  // PixelSift.dll is built there
  config.userDataFolder = vl::test::ScratchPath("fieldscout-formfinder-test");
  return config;
}

// Loads the real FieldScout.dll into a fresh host for each test and starts its plug-in. The
// module's code must stay loaded as long as anything still refers to its objects, which fixes the
// order of the teardown.
class OperationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    host_ = std::make_unique<Host>(config_);
    std::string message;
    ASSERT_THAT(vl::editor::LoadPluginModule(std::filesystem::path(vl::test::BinDir()) / "FieldScout.dll", loaded_,
                                             message),
                HrIs(S_OK))
        << message;
    std::string step;
    ASSERT_THAT(vl::editor::StartPlugin(*host_, loaded_.plugin.get(), step), HrIs(S_OK)) << step;
    // factory() takes element 0 unchecked, so exactly one registered factory is a precondition of
    // the tests.
    ASSERT_EQ(host_->operationFactories().size(), 1u);
  }
  void TearDown() override {
    // The plug-in is null when loading failed in SetUp, and TearDown runs even then. Otherwise it
    // is shut down while the host it registered with still exists.
    if (loaded_.plugin) loaded_.plugin->Shutdown();
    // The last references go before the unload: releasing the plug-in or a factory held by the
    // host calls into the module, which would crash once the module is gone.
    loaded_.plugin = nullptr;
    host_.reset();
    vl::editor::UnloadPluginModule(loaded_);
  }

  // Set when the fixture is constructed, while the host is built only in SetUp, so the constructor
  // of a derived fixture can still change it.
  vl::editor::HostConfig config_ = TestConfig();
  IHostApplication* app() { return host_->application(); }
  IOperationFactory* factory() { return host_->operationFactories()[0].get(); }

  // Goes through the application as the editor does, not straight to the factory. A failed
  // creation is reported but returns null, so callers check the pointer before they use it.
  ComPtr<IOperation> NewIdentify() {
    ComPtr<IOperation> op;
    EXPECT_THAT(app()->CreateOperation(AtomOf(u"op.fields.identify"), op.put()), HrIs(S_OK));
    return op;
  }
  // Returns null when the operation gives no tree. The failure is already recorded then, but the
  // test goes on, so a caller that dereferences the result relies on the tree being there.
  static ComPtr<IValueNode> Root(IOperation* op) {
    ComPtr<IValueTree> tree;
    EXPECT_THAT(op->GetParams(tree.put()), HrIs(S_OK));
    ComPtr<IValueNode> root;
    if (tree) {
      EXPECT_THAT(tree->GetRoot(root.put()), HrIs(S_OK));
    }
    return root;
  }

  std::unique_ptr<Host> host_;
  vl::editor::LoadedPlugin loaded_;
};

TEST_F(OperationTest, FactoryCreatesOnlyItsOwnOperationsForItsOwnApplication) {
  // A second, complete host supplies an application that is genuine but not the one the plug-in
  // was started with.
  Host other(TestConfig());
  enum class App { kNull, kOwn, kOwnUnknown, kForeign };
  struct Row {
    const char* name;
    bool nullOut;
    App app;
    const char16_t* id;  // null: atom 0
    HRESULT expected;
  };
  const Row rows[] = {
      {"null out", true, App::kOwn, u"op.fields.identify", E_POINTER},
      {"null application", false, App::kNull, u"op.fields.identify", E_INVALIDARG},
      {"foreign application", false, App::kForeign, u"op.fields.identify", E_INVALIDARG},
      {"identify", false, App::kOwn, u"op.fields.identify", S_OK},
      {"identify through IUnknown", false, App::kOwnUnknown, u"op.fields.identify", S_OK},
      {"an id the plug-in registered", false, App::kOwn, u"op.annots.addNew", E_INVALIDARG},
      {"an unknown id", false, App::kOwn, u"op.nothing.here", E_INVALIDARG},
      {"atom 0", false, App::kOwn, nullptr, E_INVALIDARG},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ComPtr<IUnknown> application;
    if (row.app == App::kOwn) application = ComPtr<IUnknown>(app());
    if (row.app == App::kOwnUnknown) {
      // The factory must recognise its application through a plain IUnknown too, so it can't
      // depend on the caller passing a particular interface pointer.
      ASSERT_THAT(app()->QueryInterface(IID_PPV_ARGS(application.put())), HrIs(S_OK));
    }
    if (row.app == App::kForeign) application = ComPtr<IUnknown>(other.application());
    EditorAtom id = row.id ? AtomOf(row.id) : 0;
    // The out pointer starts out non-null, so a factory that fails without clearing it is noticed.
    // The smart pointer keeps its own reference, so overwriting the raw copy leaks nothing.
    ComPtr<IOperation> stale = NewIdentify();
    IOperation* op = stale.get();  // must be cleared
    HRESULT hr = factory()->CreateOperation(application.get(), id, row.nullOut ? nullptr : &op);
    EXPECT_THAT(hr, HrIs(row.expected));
    // With a null out pointer op was never passed, so it still holds the old value and there is
    // nothing more to check.
    if (row.nullOut) continue;
    if (SUCCEEDED(hr)) {
      ASSERT_NE(op, nullptr);
      EditorAtom got = 0;
      EXPECT_THAT(op->GetId(&got), HrIs(S_OK));
      EXPECT_EQ(got, id);
      // A count of 0 after this release proves that neither the factory nor the host kept a
      // reference to the new operation.
      EXPECT_EQ(op->Release(), 0u);  // the caller holds the one reference
    } else {
      EXPECT_EQ(op, nullptr);
    }
  }
}

TEST_F(OperationTest, EditorCreatesOperationsByIdThroughRegisteredFactories) {
  ComPtr<IOperation> op;
  EXPECT_THAT(app()->CreateOperation(AtomOf(u"op.fields.identify"), nullptr), HrIs(E_POINTER));
  EXPECT_THAT(app()->CreateOperation(AtomOf(u"op.nothing.here"), op.put()), HrIs(E_INVALIDARG));
  EXPECT_EQ(op, nullptr);
  op = NewIdentify();
  ASSERT_TRUE(op);
  EXPECT_THAT(op->GetId(nullptr), HrIs(E_POINTER));
  // Once the plug-in unregistered its factory the editor has nobody to make the id.
  ASSERT_THAT(loaded_.plugin->Shutdown(), HrIs(S_OK));
  // TearDown shuts the plug-in down again after this test, so Shutdown has to bear a second call.
  // The operation made earlier is released when the test body ends, before the module is unloaded.
  ComPtr<IOperation> late;
  EXPECT_THAT(app()->CreateOperation(AtomOf(u"op.fields.identify"), late.put()), HrIs(E_INVALIDARG));
}

TEST_F(OperationTest, AutomationReachesTheOperationsMethodsThroughTheirTypeInformation) {
  for (const char16_t* id : {u"op.fields.identify", u"op.findLogos"}) {
    SCOPED_TRACE(testing::PrintToString(std::u16string(id)));
    ComPtr<IOperation> op;
    ASSERT_THAT(app()->CreateOperation(AtomOf(id), op.put()), HrIs(S_OK));
    ComPtr<IDispatch> dispatch = op.query<IDispatch>();
    ASSERT_TRUE(dispatch);
    UINT count = 0;
    EXPECT_THAT(dispatch->GetTypeInfoCount(&count), HrIs(S_OK));
    EXPECT_EQ(count, 1u);
    ComPtr<ITypeInfo> typeInfo;
    // Type information index 0 is the only valid one, in line with the count of 1 checked above.
    ASSERT_THAT(dispatch->GetTypeInfo(0, 0, typeInfo.put()), HrIs(S_OK));
    TYPEATTR* attr = nullptr;
    ASSERT_THAT(typeInfo->GetTypeAttr(&attr), HrIs(S_OK));
    EXPECT_TRUE(IsEqualIID(attr->guid, __uuidof(IOperation)));
    // The type information owns the attribute block, so it has to be given back with this call and
    // not freed.
    typeInfo->ReleaseTypeAttr(attr);

    // The name is taken by value because GetIDsOfNames wants a pointer to writable characters,
    // which a literal can't give.
    auto idOf = [&](std::u16string name) {
      LPOLESTR names[] = {name.data()};
      DISPID member = DISPID_UNKNOWN;
      EXPECT_THAT(dispatch->GetIDsOfNames(GUID_NULL, names, 1, 0, &member), HrIs(S_OK));
      return member;
    };
    DISPPARAMS none{nullptr, nullptr, 0, 0};
    VARIANT result;
    VariantInit(&result);
    ASSERT_THAT(dispatch->Invoke(idOf(u"GetKind"), GUID_NULL, 0, DISPATCH_METHOD, &none, &result, nullptr, nullptr),
                HrIs(S_OK));
    EXPECT_EQ(result.vt, VT_I4);
    EXPECT_EQ(result.lVal, 3);
    ASSERT_THAT(dispatch->Invoke(idOf(u"GetId"), GUID_NULL, 0, DISPATCH_METHOD, &none, &result, nullptr, nullptr),
                HrIs(S_OK));
    EXPECT_EQ(result.lVal, AtomOf(id));
    // The late-bound tree is the one the operation hands out directly.
    ASSERT_THAT(
        dispatch->Invoke(idOf(u"GetParams"), GUID_NULL, 0, DISPATCH_METHOD, &none, &result, nullptr, nullptr),
        HrIs(S_OK));
    ComPtr<IValueTree> direct;
    ASSERT_THAT(op->GetParams(direct.put()), HrIs(S_OK));
    ASSERT_EQ(result.vt, VT_UNKNOWN);
    // Both pointers are compared as IValueTree, since two interfaces of one object may have
    // different addresses. The temporary holds its own reference and leaves the variant's alone.
    EXPECT_EQ(ComPtr<IUnknown>(result.punkVal).query<IValueTree>().get(), direct.get());
    // The variant owns a reference to the tree. Clearing it here releases that reference while the
    // operation and the module are still there.
    VariantClear(&result);
    // The unimplemented method's answer travels as the call's exception.
    VARIANT code;
    VariantInit(&code);
    code.vt = VT_I4;
    VARIANT value;
    VariantInit(&value);
    // Automation passes arguments last to first, so args[0] is the second parameter, the
    // by-reference value, and args[1] is the code.
    VARIANT args[] = {value, code};
    args[0].vt = VT_BYREF | VT_VARIANT;
    args[0].pvarVal = &value;
    DISPPARAMS two{args, nullptr, 2, 0};
    EXCEPINFO excep{};
    // Invoke itself reports only DISP_E_EXCEPTION; the method's own HRESULT has to be read from
    // the scode of the exception record.
    EXPECT_THAT(dispatch->Invoke(idOf(u"Reserved12"), GUID_NULL, 0, DISPATCH_METHOD, &two, nullptr, &excep, nullptr),
                HrIs(DISP_E_EXCEPTION));
    EXPECT_EQ(excep.scode, E_NOTIMPL);
  }
}

TEST_F(OperationTest, ParamsAreBuiltOnceAndKeepWhatIsWrittenBetweenRuns) {
  ComPtr<IOperation> op = NewIdentify();
  ASSERT_TRUE(op);
  EXPECT_THAT(op->GetParams(nullptr), HrIs(E_POINTER));
  ComPtr<IValueTree> first, second;
  ASSERT_THAT(op->GetParams(first.put()), HrIs(S_OK));
  ASSERT_THAT(op->GetParams(second.put()), HrIs(S_OK));
  EXPECT_EQ(first.get(), second.get());

  ComPtr<IValueNode> root = Root(op.get());
  ASSERT_TRUE(root);
  vl::Bstr languages;
  // The fallback given is empty, so "eng" can only come from the defaults the operation put into
  // its tree.
  EXPECT_THAT(root->ReadString(u"Options.Languages", u"", languages.put()), HrIs(S_OK));
  EXPECT_EQ(languages.view(), u"eng");
  ASSERT_THAT(root->WriteString(u"Options.Languages", u"deu+fra"), HrIs(S_OK));
  // The root is fetched anew, which shows that the written value lives in the operation's tree and
  // not just in the node first handed out.
  ComPtr<IValueNode> again = Root(op.get());
  vl::Bstr seen;
  EXPECT_THAT(again->ReadString(u"Options.Languages", u"", seen.put()), HrIs(S_OK));
  EXPECT_EQ(seen.view(), u"deu+fra");

  // Another operation has a tree of its own.
  ComPtr<IOperation> other = NewIdentify();
  ComPtr<IValueTree> otherTree;
  ASSERT_THAT(other->GetParams(otherTree.put()), HrIs(S_OK));
  // The first tree is still held here, so a different address really means a different object and
  // not reused memory.
  EXPECT_NE(otherTree.get(), first.get());
}

TEST_F(OperationTest, RunNeedsAnInputDocument) {
  ComPtr<IOperation> op = NewIdentify();
  ASSERT_TRUE(op);
  // Three kinds of missing input are told apart: no operation and an empty Input are both
  // E_INVALIDARG, while an Input that holds an object of another type ends with S_FALSE.
  EXPECT_THAT(app()->ExecuteOperation(nullptr, 0), HrIs(E_INVALIDARG));
  // Nothing in "Input".
  EXPECT_THAT(app()->ExecuteOperation(op.get(), 0), HrIs(E_INVALIDARG));
  // An object that is no document.
  ComPtr<IValueNode> input;
  ASSERT_THAT(Root(op.get())->GetOrAddChild(u"Input", input.put()), HrIs(S_OK));
  ComPtr<IValueNode> notADocument = vl::editor::MakeValueNode();
  ASSERT_THAT(input->SetObject(notADocument.get()), HrIs(S_OK));
  EXPECT_THAT(app()->ExecuteOperation(op.get(), 0), HrIs(S_FALSE));
}

// A run over blank pages of a new document, shown in a view.
class RunTest : public OperationTest {
 protected:
  // The fixture's members would otherwise live until its destructor, which runs after TearDown and
  // so after the unload.
  void TearDown() override {
    // The operation's code lives in the module, which the base unloads.
    root_ = nullptr;
    op_ = nullptr;
    doc_ = nullptr;
    OperationTest::TearDown();
  }
  // Builds a new document, view and operation, replacing those of an earlier row. The parameters
  // start from their defaults again, so SetPages has to follow each call.
  void MakeDocument(int pageCount) {
    ASSERT_THAT(app()->NewDocument(0, doc_.put()), HrIs(S_OK));
    ComPtr<IPageList> pages;
    ASSERT_THAT(doc_->GetPages(pages.put()), HrIs(S_OK));
    const double box[4] = {0, 0, 200, 250};
    for (int i = 0; i < pageCount; ++i) ASSERT_THAT(pages->InsertPage(-1, box, nullptr), HrIs(S_OK));
    host_->OpenView(doc_.get());
    // A fatal assertion only leaves the function it stands in. The wrapper makes a failure in
    // StartOperation end this function too.
    ASSERT_NO_FATAL_FAILURE(StartOperation());
  }
  // A new identify operation, its parameters' root and its Input set to the document.
  void StartOperation() {
    op_ = NewIdentify();
    ASSERT_TRUE(op_);
    root_ = Root(op_.get());
    ComPtr<IValueNode> input;
    ASSERT_THAT(root_->GetOrAddChild(u"Input", input.put()), HrIs(S_OK));
    ASSERT_THAT(input->SetObject(doc_.get()), HrIs(S_OK));
  }
  // Writes into the tree of the current operation, so root_ must already be set. Without this call
  // the run uses the range in the operation's defaults.
  void SetPages(const char16_t* text) {
    ASSERT_THAT(root_->WriteInt(u"Options.PageRange.Type", 6), HrIs(S_OK));
    ASSERT_THAT(root_->WriteString(u"Options.PageRange.Text", text), HrIs(S_OK));
  }
  // Compares the whole recorded text, arguments included, and counts everything since the host was
  // made or ClearCalls was last called.
  size_t Calls(const std::string& call) const {
    return std::count(host_->calls().begin(), host_->calls().end(), call);
  }
  // A one-page form of two fill-in lines in its text, opened in a view, the run over page 1.
  void OpenTextForm() {
    const std::string stream =
        "BT /F1 11 Tf 72 700 Td (Name: ____________) Tj ET\nBT /F1 11 Tf 72 660 Td (City: ____________) Tj ET\n";
    const std::string pdf = vl::test::PdfFromObjects({
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 4 0 R >> >> "
        "/Contents 5 0 R >>",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
        "<< /Length " + std::to_string(stream.size()) + " >>\nstream\n" + stream + "endstream",
    });
    const auto file = vl::test::ScratchPath("identify-run-text-form.pdf");
    // The temporary stream is destroyed at the end of this statement, so the file is flushed and
    // closed before it is opened as a document.
    std::ofstream(file, std::ios::binary) << pdf;
    doc_ = nullptr;
    ASSERT_THAT(vl::editor::OpenPdfDocument(file, doc_.put()), HrIs(S_OK));
    host_->OpenView(doc_.get());
    ASSERT_NO_FATAL_FAILURE(StartOperation());
    SetPages(u"1");
  }
  // The names are sorted, so tests don't depend on the order in which fields are made. A field
  // that can't be read is left out, which shows up as a missing name.
  std::vector<std::u16string> FieldNames() {
    std::vector<std::u16string> names;
    ComPtr<IDocumentStatus> form;
    LONG count = 0;
    if (FAILED(doc_->GetStatus(form.put())) || !form) return names;
    form->GetFieldCount(&count);
    for (LONG i = 0; i < count; ++i) {
      ComPtr<IFormField> field;
      BSTR name = nullptr;
      if (FAILED(form->GetField(i, field.put())) || !field || FAILED(field->GetFullName(&name))) continue;
      // The length comes from the string's own prefix. The caller owns the BSTR, so it is copied
      // and then freed.
      names.emplace_back(name, SysStringLen(name));
      SysFreeString(name);
    }
    std::sort(names.begin(), names.end());
    return names;
  }
  // Returns -1 when the form can't be reached, so that case is not mistaken for a document without
  // fields.
  LONG FieldCount() {
    ComPtr<IDocumentStatus> form;
    LONG count = -1;
    if (SUCCEEDED(doc_->GetStatus(form.put())) && form) form->GetFieldCount(&count);
    return count;
  }

  ComPtr<IPdfDocument> doc_;
  ComPtr<IOperation> op_;
  ComPtr<IValueNode> root_;
};

TEST_F(RunTest, ProgressShowsTheTitleAndCountsThePagesOfTheRange) {
  struct Row {
    const char* name;
    const char16_t* pages;
    std::vector<std::u16string> texts;
  };
  // The counter runs over the pages of the range, not of the document: "1-3" out of four pages
  // counts to 3, and page 2 alone shows the bare "Page " with its trailing space.
  const Row rows[] = {
      {"three pages", u"1-3", {u"Page (1/3)", u"Page (2/3)", u"Page (3/3)"}},
      {"one page has no counter", u"2", {u"Page "}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    MakeDocument(4);
    SetPages(row.pages);
    // The host collects texts over all rows, so the sizes before the run mark where this row's
    // entries start.
    size_t texts = host_->progressTexts().size(), titles = host_->progressTitles().size();
    size_t steps = host_->progressExtraTexts().size();
    EXPECT_THAT(app()->ExecuteOperation(op_.get(), 0), HrIs(S_FALSE));  // blank pages: nothing found
    std::vector<std::u16string> shown(host_->progressTexts().begin() + texts, host_->progressTexts().end());
    EXPECT_EQ(shown, row.texts);
    ASSERT_EQ(host_->progressTitles().size(), titles + 1);
    EXPECT_EQ(host_->progressTitles().back(), u"Identifying Form Fields");
    // Text, render and detect steps per page; no OCR without form elements.
    std::vector<std::u16string> perPage = {u"Reading the page's text", u"Rendering the page",
                                           u"Finding form elements"};
    std::vector<std::u16string> expected;
    // The three steps repeat for each page in the range, so the first row expects nine texts and
    // the second three.
    for (size_t i = 0; i < row.texts.size(); ++i) expected.insert(expected.end(), perPage.begin(), perPage.end());
    std::vector<std::u16string> stepTexts(host_->progressExtraTexts().begin() + steps,
                                          host_->progressExtraTexts().end());
    EXPECT_EQ(stepTexts, expected);
  }
}

TEST_F(RunTest, CancellingOnTheThirdOfFivePagesStopsTheRunAndCreatesNothing) {
  MakeDocument(5);
  SetPages(u"1-5");
  host_->CancelProgressAtText(u"Page (3/5)");
  EXPECT_THAT(app()->ExecuteOperation(op_.get(), 0), HrIs(HRESULT_CANCELLED));
  // The last text is that of the page where the run was cancelled, so page 4 was never announced.
  EXPECT_EQ(host_->progressTexts().back(), u"Page (3/5)");
  EXPECT_EQ(Calls("IHostApplication::CreateOperation(op.annots.addNew)"), 0u);
  // The undo group is closed all the same.
  EXPECT_EQ(Calls("IUndoHistory::BeginGroup(vevu.history.title)"), 1u);
  // A group left open would swallow the user's later edits into the same undo step.
  EXPECT_EQ(Calls("IUndoHistory::EndGroup"), 1u);
}

TEST_F(RunTest, UndoGroupUnlessFlag4) {
  struct Row {
    const char* name;
    LONG flags;
    bool view;
    size_t groups;
  };
  const Row rows[] = {
      {"flags 0", 0, true, 1},
      {"flag 0x4", 0x4, true, 0},
      {"flag 0x2 is ignored", 0x2, true, 1},
      {"no view, no history", 0, false, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // The counts below are absolute, so calls of the previous row have to be dropped first.
    host_->ClearCalls();
    if (row.view) {
      MakeDocument(1);
    } else {
      // No view is opened for this document, and without one it has no undo history to group in.
      // Input must still be set, or the run would be refused before it got that far.
      ASSERT_THAT(app()->NewDocument(0, doc_.put()), HrIs(S_OK));
      op_ = NewIdentify();
      root_ = Root(op_.get());
      ComPtr<IValueNode> input;
      ASSERT_THAT(root_->GetOrAddChild(u"Input", input.put()), HrIs(S_OK));
      ASSERT_THAT(input->SetObject(doc_.get()), HrIs(S_OK));
    }
    // Do is called directly, so the row's flags reach the operation without passing through the
    // application.
    EXPECT_THAT(op_->Do(row.flags), HrIs(S_FALSE));
    EXPECT_EQ(Calls("IUndoHistory::BeginGroup(vevu.history.title)"), row.groups);
    EXPECT_EQ(Calls("IUndoHistory::EndGroup"), row.groups);
  }
}

// The fields are made before their widgets go to the editor; when the editor refuses them, what
// the run made is undone with its group and the refusal is the result.
TEST_F(RunTest, AFieldHandOverTheEditorRefusesLeavesNoField) {
  struct Row {
    const char* name;
    HRESULT handOver;
    HRESULT result;
    LONG fields;
  } rows[] = {
      {"taken", S_OK, S_OK, 2},
      {"refused", E_ACCESSDENIED, E_ACCESSDENIED, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    OpenTextForm();
    host_->ClearFaults();
    // The fault sits on running the hand-over and not on creating its operation, so the fields
    // already exist when the refusal arrives.
    if (FAILED(row.handOver)) host_->FailCall("op.annots.addNew::Do", row.handOver);
    EXPECT_THAT(app()->ExecuteOperation(op_.get(), 0), HrIs(row.result));
    EXPECT_EQ(FieldCount(), row.fields);
    // A refused run leaves nothing to undo; a kept one is one step.
    EXPECT_THAT(host_->Undo(doc_.get()), HrIs(row.fields ? S_OK : S_FALSE));
    // The kept run goes from two fields to none with a single undo, which proves that both were
    // made in one group.
    EXPECT_EQ(FieldCount(), 0);
  }
  host_->ClearFaults();
}

// The page's lines and words are measured with the editor's geometry service, one made for each
// reading of the text as the editor gives them out, and the fields are those of the page.
TEST_F(RunTest, ThePageTextIsMeasuredWithTheEditorsGeometry) {
  OpenTextForm();
  // Dropped after the form is opened, so that only services asked for during the run are counted.
  host_->ClearCalls();
  EXPECT_THAT(app()->ExecuteOperation(op_.get(), 0), HrIs(S_OK));
  // The text step and the word step each read the page's text.
  EXPECT_GE(Calls("IUtilityServices::NewGeometryService"), 2u);
  // The labels lose their colon and fill-in line. City comes first only because FieldNames sorts;
  // on the page Name stands above it.
  EXPECT_EQ(FieldNames(), (std::vector<std::u16string>{u"City", u"Name"}));
}

// A range that selects none of the document's pages is refused before any page, as the dialog
// refuses it when it is typed; no range at all still runs over nothing.
TEST_F(RunTest, APageRangeThatSelectsNoPageIsRefused) {
  // The three texts fail in different ways: one is no number, one reaches past the single page,
  // and one lies below the first page.
  for (const char16_t* text : {u"abc", u"1-999", u"0"}) {
    SCOPED_TRACE(vl::editor::ToUtf8(text));
    MakeDocument(1);
    SetPages(text);
    size_t texts = host_->progressTexts().size();
    EXPECT_THAT(app()->ExecuteOperation(op_.get(), 0), HrIs(fieldscout::kNoPageInRange));
    // No new progress text means that the range was refused before the first page was announced.
    EXPECT_EQ(host_->progressTexts().size(), texts);
  }
}

TEST_F(RunTest, WithoutAPageRangeNoPageIsProcessed) {
  MakeDocument(2);
  ComPtr<IValueNode> options;
  ASSERT_THAT(root_->GetOrAddChild(u"Options", options.put()), HrIs(S_OK));
  // Removes the whole range node that came with the defaults, which is a different case from a
  // range whose text selects nothing.
  ASSERT_THAT(options->RemoveChild(u"PageRange"), HrIs(S_OK));
  size_t texts = host_->progressTexts().size();
  EXPECT_THAT(app()->ExecuteOperation(op_.get(), 0), HrIs(S_FALSE));
  EXPECT_EQ(host_->progressTexts().size(), texts);
}

TEST_F(RunTest, ARefusedDocumentIsLeftAlone) {
  MakeDocument(1);
  vl::editor::DenyDocumentPermission(doc_.get(), 7, 2);
  // The constant doesn't fit a signed 32-bit value, so it is cast to compare with an HRESULT.
  EXPECT_THAT(app()->ExecuteOperation(op_.get(), 0), HrIs(static_cast<HRESULT>(0x82191006)));
  // No undo group and no progress title: the permission is tested before the run touches the
  // editor or the document.
  EXPECT_EQ(Calls("IUndoHistory::BeginGroup(vevu.history.title)"), 0u);
  EXPECT_TRUE(host_->progressTitles().empty());
}

TEST_F(RunTest, AProgressThatIsNoProgressIsReplacedAndOtherFailuresEndTheRun) {
  MakeDocument(1);
  ComPtr<IValueNode> progress;
  ASSERT_THAT(root_->GetOrAddChild(u"Progress", progress.put()), HrIs(S_OK));
  // A value node is a valid COM object without the progress interface, so the run can only find
  // out by asking for that interface.
  ComPtr<IValueNode> notAProgress = vl::editor::MakeValueNode();
  ASSERT_THAT(progress->SetObject(notAProgress.get()), HrIs(S_OK));
  EXPECT_THAT(app()->ExecuteOperation(op_.get(), 0), HrIs(S_FALSE));
  EXPECT_EQ(Calls("IHostApplication::CreateProgress"), 1u);
  // A render that fails ends the run with its error.
  host_->FailCall("IImagingServices::CreateBitmap", E_OUTOFMEMORY);
  // Both allocation calls are made to fail, so the render can't succeed by way of the other one.
  // The error code must come out of the run unchanged.
  host_->FailCall("IUtilityServices::NewBuffer", E_OUTOFMEMORY);
  EXPECT_THAT(app()->ExecuteOperation(op_.get(), 0), HrIs(E_OUTOFMEMORY));
}

TEST_F(RunTest, WithoutAnyProgressTheRunStillEnds) {
  MakeDocument(2);
  SetPages(u"1-2");
  // S_FALSE is a success code, so a test with FAILED would let it pass; the run has to look at the
  // returned pointer as well.
  host_->FailCall("IHostApplication::CreateProgress", S_FALSE);  // the editor makes none
  EXPECT_THAT(app()->ExecuteOperation(op_.get(), 0), HrIs(S_FALSE));
  // The editor is asked once for the whole run and not again for the second page.
  EXPECT_EQ(Calls("IHostApplication::CreateProgress"), 1u);
  EXPECT_TRUE(host_->progressTitles().empty());
}

TEST_F(RunTest, TheRunLetsGoOfTheDocumentWhenItEnds) {
  // COM has no call to read a reference count, so one is added and the count that Release returns
  // is used. The object is left as it was.
  auto references = [](IUnknown* object) {
    object->AddRef();
    return object->Release();
  };
  struct Row {
    const char* name;
    const char16_t* pages;
    HRESULT failure;  // of the render, or S_OK
  } rows[] = {{"a run that ends", u"1", S_OK}, {"a run that fails", u"1", E_OUTOFMEMORY}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    MakeDocument(1);
    SetPages(row.pages);
    host_->ClearFaults();
    if (FAILED(row.failure)) {
      host_->FailCall("IImagingServices::CreateBitmap", row.failure);
      host_->FailCall("IUtilityServices::NewBuffer", row.failure);
    }
    // Taken after the operation got its Input, so the reference held by the parameters is in both
    // counts and only what the run itself keeps would make them differ.
    const ULONG before = references(doc_.get());
    EXPECT_THAT(op_->Do(0), HrIs(FAILED(row.failure) ? row.failure : S_FALSE));
    // The failing row matters as much as the other one: an early exit must give up the document
    // too.
    EXPECT_EQ(references(doc_.get()), before);
  }
  host_->ClearFaults();
}

TEST_F(RunTest, TheBarMovesWithThePagesAndIsFullOnlyAtTheEnd) {
  MakeDocument(2);
  SetPages(u"1-2");
  std::vector<std::pair<double, std::u16string>> seen;
  host_->SetProgressObserver([&](double fraction, std::u16string_view text) { seen.emplace_back(fraction, text); });
  EXPECT_THAT(op_->Do(0), HrIs(S_FALSE));
  // The observer refers to the local vector seen, so it has to be removed before the test returns.
  host_->SetProgressObserver(nullptr);
  ASSERT_FALSE(seen.empty());
  // Stays at -1 when page 2 is never announced, which then fails the lower bound below.
  double second = -1;
  for (const auto& [fraction, text] : seen) {
    // rfind with position 0 tests for a prefix, so texts that carry more after the counter are
    // matched too.
    if (text.rfind(u"Page (1/2)", 0) == 0) {
      EXPECT_LE(fraction, 0.5);
    }
    if (text.rfind(u"Page (2/2)", 0) == 0 && second < 0) second = fraction;
  }
  // With two pages each has half of the bar: everything on page 1 stays at or below 0.5, and page
  // 2 starts at 0.5 or above but short of full.
  EXPECT_GE(second, 0.5);
  EXPECT_LT(second, 1.0);
  // The last report must be exactly 1.0, so the end has to be set outright and not summed up from
  // page steps.
  EXPECT_EQ(seen.back().first, 1.0);
}

TEST(RunWithoutPixelSiftTest, TheLoadersErrorIsTheResult) {
  vl::editor::HostConfig config = TestConfig();
  config.programFolder = vl::test::ScratchPath("fieldscout-no-pixelsift");
  // The folder exists but holds no PixelSift.dll, so it is the library that is missing and not the
  // path.
  std::filesystem::create_directories(config.programFolder);
  Host host(config);
  // The plug-in and the operation are made directly here, without loading FieldScout.dll, so the
  // test gives the plug-in its host by hand before starting it.
  auto plugin = vl::MakeCom<fieldscout::FieldScoutPlugin>();
  ASSERT_THAT(plugin->SetHost(host.application()), HrIs(S_OK));
  std::string step;
  ASSERT_THAT(vl::editor::StartPlugin(host, plugin.get(), step), HrIs(S_OK)) << step;
  auto op = vl::MakeCom<fieldscout::FieldFinderOperation>(plugin.get(), host.application(),
                                                           AtomOf(u"op.fields.identify"));
  // 0x8007007E is the HRESULT form of Windows error 126, module not found. No Input is set either,
  // so the missing library is reported ahead of the missing document.
  EXPECT_THAT(op->Do(0), HrIs(static_cast<HRESULT>(0x8007007E)));
  plugin->Shutdown();
}

// The recognizer's view of the page: the size of the image it was given.
class TurnedPageTest : public OperationTest {
 protected:
  // The recogniser has to be in place before SetUp builds the host from config_. It returns no
  // words and only notes the image size.
  TurnedPageTest() {
    config_.ocr = vl::editor::OcrEachPage([this](const vl::editor::OcrImage& image, std::vector<vl::editor::OcrWordBox>&) {
      seenWidth_ = image.width, seenHeight_ = image.height;
      return S_OK;
    });
  }
  // They stay 0 when the recogniser is never called, so the test also fails if the run finds no
  // form element and skips recognition.
  LONG seenWidth_ = 0, seenHeight_ = 0;
};

TEST_F(TurnedPageTest, APageShownTurnedIsRecognisedAsDisplayed) {
  // A landscape page shown upright by /Rotate 90: a scan stored sideways. Its only content is an
  // image of an empty box for the detector to find.
  ComPtr<IPdfDocument> doc;
  ASSERT_THAT(app()->NewDocument(0, doc.put()), HrIs(S_OK));
  ComPtr<IPageList> pages;
  ComPtr<IPdfPage> page;
  ASSERT_THAT(doc->GetPages(pages.put()), HrIs(S_OK));
  const double box[4] = {0, 0, 792, 612};
  ASSERT_THAT(pages->InsertPage(-1, box, page.put()), HrIs(S_OK));
  ASSERT_THAT(page->SetRotation(90), HrIs(S_OK));
  const LONG w = 792, h = 612;
  std::vector<BYTE> pixels(static_cast<size_t>(w) * h, 0xFF);
  // Draws a black frame 2 pixels thick, 300 wide and 40 high, on white. Pixels are one byte each,
  // stored row by row, so (x, y) is at y * w + x.
  for (LONG y = 200; y < 240; ++y)
    for (LONG x = 100; x < 400; ++x)
      if (y < 202 || y >= 238 || x < 102 || x >= 398) pixels[y * w + x] = 0;
  // An image fills the unit square, and this matrix stretches it to 792 x 612, so one pixel covers
  // one point of the unrotated page.
  const double placement[6] = {792, 0, 0, 612, 0, 0};
  ASSERT_THAT(page->AddImage(pixels.data(), static_cast<ULONG>(pixels.size()), w, h, 1, placement), HrIs(S_OK));
  ASSERT_THAT(page->AddContent(2), HrIs(S_OK));
  host_->OpenView(doc.get());
  ComPtr<IOperation> op = NewIdentify();
  ASSERT_TRUE(op);
  ComPtr<IValueNode> root = Root(op.get()), input;
  ASSERT_THAT(root->GetOrAddChild(u"Input", input.put()), HrIs(S_OK));
  ASSERT_THAT(input->SetObject(doc.get()), HrIs(S_OK));
  ASSERT_THAT(root->WriteInt(u"Options.PageRange.Type", 6), HrIs(S_OK));
  ASSERT_THAT(root->WriteString(u"Options.PageRange.Text", u"1"), HrIs(S_OK));
  // The result is not checked, since the test is only about the image the recogniser was given.
  app()->ExecuteOperation(op.get(), 0);
  // Upright as the user sees it: 612 x 792 points at 300 dpi.
  EXPECT_EQ(seenWidth_, 2550);
  // At 72 points to the inch, 612 points give 612 / 72 * 300 = 2550 pixels and 792 give 3300. An
  // image rendered without the rotation would have the two swapped.
  EXPECT_EQ(seenHeight_, 3300);
}

TEST(FieldFinderOptionsTest, FlagsAreTrueOnlyAsTrueBooleansAndLanguagesOnlyAsText) {
  struct Row {
    const char* name;
    const char* xml;  // children of <Options>
    bool content, nameAbove, radio;
    const char16_t* languages;  // null: none
  };
  // The types decide, not the values: an integer 1 is not taken as true, and a number under
  // Languages counts as no language at all.
  const Row rows[] = {
      {"all set", "<ConsiderFieldsWithContent type=\"bool\">true</ConsiderFieldsWithContent>"
                  "<ConsiderOnlyNameAbove type=\"bool\">true</ConsiderOnlyNameAbove>"
                  "<IdentifyRadioGroups type=\"bool\">true</IdentifyRadioGroups><Languages>deu+fra</Languages>",
       true, true, true, u"deu+fra"},
      {"all false", "<ConsiderFieldsWithContent type=\"bool\">false</ConsiderFieldsWithContent>"
                    "<ConsiderOnlyNameAbove type=\"bool\">false</ConsiderOnlyNameAbove>"
                    "<IdentifyRadioGroups type=\"bool\">false</IdentifyRadioGroups><Languages>eng</Languages>",
       false, false, false, u"eng"},
      {"nothing there", "", false, false, false, nullptr},
      {"integers are no flags, a number no language",
       "<ConsiderOnlyNameAbove type=\"int\">1</ConsiderOnlyNameAbove>"
       "<IdentifyRadioGroups type=\"int\">1</IdentifyRadioGroups><Languages type=\"int\">3</Languages>",
       false, false, false, nullptr},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::u16string xml = vl::editor::ToUtf16(std::string("<R><Options>") + row.xml + "</Options></R>");
    ComPtr<IValueNode> node = vl::editor::MakeValueNode();
    // The length is given in bytes, two for each UTF-16 unit, and the last argument names the root
    // element of the text.
    ASSERT_THAT(node->MergeDefaults(xml.c_str(), static_cast<LONG>(xml.size() * 2), u"R"), HrIs(S_OK));
    ComPtr<IValueNode> options;
    // When the merge leaves no child, options stays null, and reading from null must give the same
    // result as reading from an empty node.
    if (node->GetCount() > 0) {
      ASSERT_THAT(node->GetOrAddChild(u"Options", options.put()), HrIs(S_OK));
    }
    fieldscout::FieldFinderOptions read;
    fieldscout::ReadFieldFinderOptions(options.get(), read);
    EXPECT_EQ(read.considerFieldsWithContent, row.content);
    EXPECT_EQ(read.considerOnlyNameAbove, row.nameAbove);
    EXPECT_EQ(read.identifyRadioGroups, row.radio);
    if (row.languages) {
      // Languages is optional and must be tested before it is dereferenced. An absent value
      // differs from an empty one, so the caller can tell that nothing was set.
      ASSERT_TRUE(read.languages);
      EXPECT_EQ(*read.languages, row.languages);
    } else {
      EXPECT_FALSE(read.languages);
    }
  }
}

}  // namespace

namespace {

TEST(LoadErrorReportTest, LogsAlwaysAndShowsABoxUnlessQuiet) {
  struct Row {
    const char* name;
    LONG quietFlags;
    bool logFails, boxFails;
    size_t boxes;
  };
  // Quiet holds for the low bits 0x1 and 0x8 but not for 0x10. The log and the box are
  // independent: a failure of one must not keep the other from being tried.
  const Row rows[] = {
      {"normal", 0, false, false, 1},
      {"quiet", 0x1, false, false, 0},
      {"quiet in another low bit", 0x8, false, false, 0},
      {"a high bit only", 0x10, false, false, 1},
      {"no message log", 0, true, false, 1},
      {"failing box", 0, false, true, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    vl::editor::HostConfig config = TestConfig();
    // Set before the host is constructed, since the host takes its settings from this copy.
    config.quietFlags = row.quietFlags;
    Host host(config);
    if (row.logFails) host.FailCall("IUtilityServices::GetMessageLog", E_FAIL);
    if (row.boxFails) host.FailCall("IHostApplication::MessageBox", E_FAIL);
    auto plugin = vl::MakeCom<fieldscout::FieldScoutPlugin>();
    ASSERT_THAT(plugin->SetHost(host.application()), HrIs(S_OK));
    std::string step;
    ASSERT_THAT(vl::editor::StartPlugin(host, plugin.get(), step), HrIs(S_OK)) << step;
    // Starting the plug-in may already have logged something, so the count is taken just before
    // the call under test.
    size_t logged = host.messages().size();

    fieldscout::ReportLibraryLoadError(*plugin, u"PixelSift.dll");

    EXPECT_EQ(host.messages().size(), logged + (row.logFails ? 0 : 1));
    // Stops the test on a wrong count, because the checks below read element 0.
    ASSERT_EQ(host.messageBoxes().size(), row.boxes);
    if (row.boxes) {
      EXPECT_EQ(host.messageBoxes()[0].flags, 0x401u);
      // The editor's text of "vevu.pluginload.err" with the library as its first argument.
      EXPECT_EQ(host.messageBoxes()[0].text, u"The library PixelSift.dll could not be loaded.");
    }
    if (!row.logFails) {
      // Searched for and not compared whole, as the log entry may carry more around the sentence.
      EXPECT_NE(host.messages().back().find(u"The library PixelSift.dll could not be loaded."), std::u16string::npos);
    }
    // Shut down by hand in each round, while the host of that round still exists.
    plugin->Shutdown();
  }
}

}  // namespace
