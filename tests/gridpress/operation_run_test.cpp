// A conversion run against recording doubles of the editor: inputs, progress, page size,
// the pages of several inputs, naming and the output.
#include "gridpress/operation_run.h"

#include "editor/host/host.h"
#include "editor/host/host_internal.h"
#include "editor/sdk/files.h"
#include "editor/sdk/sdk.h"
#include "gridpress/table_settings.h"
#include "recording_writer.h"
#include "support/hr_matchers.h"
#include "support/recording_progress.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

namespace gridpress {
namespace {

using vl::test::HrIs;

using Progress = vl::test::RecordingProgress;

// Drives RunConversion with doubles in place of the editor and reads back what they recorded.
// RunTest wires them into a RunContext: Application supplies texts and a progress, Utilities lists
// the inputs and takes the output, and each run's Document writes to a DocumentLog shared by the
// fixture. A test adds inputs, runs the conversion and then looks at the log, the output and the
// progress. Settings changed by a test must be saved to the options node before the run.
class Application final : public vl::ComObject<IHostApplication> {
 public:
  HRESULT STDMETHODCALLTYPE GetTextByKey(LPCWSTR key, BSTR* text) override {
    const std::u16string k(key);
    *text = SysAllocString(k == kProgressTextKey ? u"Importing %s" : u"Table import");
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE CreateProgress(IProgress** p) override {
    // Kept as well as handed out, so a test can read the titles and texts after the run; while it
    // is null, no progress was asked for.
    created = vl::MakeCom<Progress>();
    *p = vl::ComPtr<IProgress>(static_cast<IProgress*>(created.get())).detach();
    return S_OK;
  }
  // The calls a run isn't expected to need answer E_NOTIMPL, so a new dependency on one of them
  // meets a failure and not an invented success.
  HRESULT STDMETHODCALLTYPE GetExtension(BSTR, IUnknown**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE RegisterExtensionObject(BSTR, IUnknown*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE LoadUiLayout(IStream*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE RegisterAtom(LPCWSTR, LONG, EditorAtom*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetAtomText(EditorAtom, BSTR*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetText(EditorAtom, BSTR*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetEventServer(IEventServer**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE RegisterInfoBar(LPCWSTR, LPCWSTR, LPCWSTR, LONG, ULONG, IIcon*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE RegisterOperationFactory(IOperationFactory*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE UnregisterOperationFactory(IOperationFactory*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE RegisterTool(IUnknown*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetTool(LONG, IUnknown**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE RefreshTool(IUnknown*, LONG) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE RegisterConverter(IUnknown*, LONG, LONG) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetFolderPath(LONG, LONG, LONG, BSTR*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetPluginSettings(IEditorPlugin*, LONG, IValueNode**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE CreateOperation(EditorAtom, IOperation**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE ExecuteOperation(IOperation*, LONG) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE NewDocument(LONG, IPdfDocument**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetMainWindow(IWindow**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetDialogOwner(IPdfDocument*, IWindow**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetDocumentWindow(IUnknown*, LONG, IDocumentWindow**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetDocumentView(IPdfDocument*, IDocumentView**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetActivePagesView(IPagesView**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE InitPageRangeControl(IPdfDocument*, IValueNode*, LONG, LONG) override { return E_NOTIMPL; }
  LONG STDMETHODCALLTYPE GetQuietFlags() override { return 0; }
  HRESULT STDMETHODCALLTYPE MessageBox(LPCWSTR, LPCWSTR, LONG, LONG, ULONG, LONG*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE PostJob(IUnknown*, LONG, IUnknown*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetUnitInfo(LONG, LONG, BSTR*, double*, LONG) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE ShowFontDialog(IWindow*, IUnknown*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE ShowOpenFileDialog(LPCWSTR, LPCWSTR, LONG, LPCWSTR, IWindow*, SHORT, LONG,
                                               IFileDialogResult**) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE GetDocumentManager(IDocumentManager**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetDefaultProgress(IProgress**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetDefaultUnit(LONG*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE CreateUnitsControl(IUnitsControl**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE CreatePageSizeControl(IPageSizeControl**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE CreatePageRangeControl(IWindow*, IPageRangeControl*, IWindowEventHandler**) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE CreatePreviewControl(IWindow*, const UiRect*, LPCWSTR, ULONG, LONG, LONG,
                                                 IDocumentPreview**) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE BindNumberField(INumberField*, LONG, LONG, double, double, LONG) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE BindNumberFieldEx(INumberField*, LONG, LONG, double, double, LONG, LONG) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE GetOcrLanguageProvider(IOcrLanguageProvider**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE NewFieldSelection(IFormFieldSet**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetActiveView(IDocumentView**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetToolCount(LONG*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE PromptText(const UiPromptRequest*, LONG, LONG, BSTR*, LONG*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetFileFilter(LPCWSTR, LONG, BSTR*) override { return E_NOTIMPL; }
  vl::ComPtr<Progress> created;
};

class Utilities final : public vl::ComObject<IUtilityServices> {
 public:
  HRESULT STDMETHODCALLTYPE GetInputCount(IOperation*, LONG* n) override {
    *n = static_cast<LONG>(inputs.size());
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetInput(IOperation*, LONG i, IUnknown** input) override {
    // at() throws on an index outside the list, so a run that counts past its inputs fails loudly.
    return inputs.at(static_cast<size_t>(i)).copy_to(input);
  }
  HRESULT STDMETHODCALLTYPE SetOperationOutput(IOperation*, IUnknown* o) override {
    // Holds a reference beyond the end of the run. It stays null unless the run delivers, which is
    // how the tests tell a dropped document from a finished one.
    output = vl::ComPtr<IUnknown>(o);
    return S_OK;
  }
  // Wider than high, the same as Document reports, so a portrait page can only come out right if
  // the sides are swapped.
  HRESULT STDMETHODCALLTYPE GetPaperSize(LONG, LONG, double* w, double* h) override {
    *w = 200;
    *h = 100;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE NewBuffer(ULONG, IMemoryBuffer**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE NewValueTree(IValueTree**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE ParseXmlTree(LPCWSTR, LONG, BSTR, IValueTree**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetMessageLog(IMessageLog**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE NewPageRange(IPageRangeControl**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE IsCancelResult(HRESULT) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE CreateSubProgress(IProgress*, double, IProgress**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE NewIndexSet(IIndexSet**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE AddOperationInput(IOperation*, IUnknown*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetOperationOutput(IOperation*, LONG, IUnknown**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE NewColor(IColorValue**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE NewGeometryService(IGeometryService**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetErrorText(HRESULT, BSTR*) override { return E_NOTIMPL; }
  std::vector<vl::ComPtr<IUnknown>> inputs;
  vl::ComPtr<IUnknown> output;
};

// What every document of a run recorded; outlives the document the run drops.
struct DocumentLog {
  // Counts constructed documents, including those a failing run throws away.
  int created = 0;
  // Grows across runs, because the log belongs to the fixture; a test that runs several times
  // clears it in between.
  std::vector<ContentBox> firstPages;
  std::vector<ContentBox> pages;
  int starts = 0;
  std::vector<std::u16string> texts;
  // In the order SetDocumentInfo receives them: the tests find "pdf" at index 0 and the document's
  // name at index 1.
  std::u16string info[3];
};

// A bare object with an identity and nothing else, enough to see whether an output was set.
class Output final : public vl::ComObject<IUnknown> {};

class Document final : public RunDocument {
 public:
  // Keeps only a reference, so the log must outlive the document; the fixture's member does.
  explicit Document(DocumentLog& log) : log_(log) { ++log_.created; }
  HRESULT GetPaperSize(uint32_t, double* w, double* h) override {
    *w = 200;
    *h = 100;
    return S_OK;
  }
  HRESULT StartOnFirstPage(const ContentBox& box) override {
    ++log_.starts;
    // Replaces the list instead of adding to it. If a second input started over, the log would
    // show two starts and one page, where the test wants one start and two pages.
    log_.pages.assign(1, box);
    return S_OK;
  }
  HRESULT AppendPage(const ContentBox& box) override {
    log_.pages.push_back(box);
    return S_OK;
  }
  HRESULT AddContent(IPageContent* content) override {
    // The unchecked cast holds because NewContentWriter below hands out a RecordingWriter, so
    // content made through it is a RecordedContent. Texts are joined over all contents in the
    // order they are added.
    for (const auto& t : static_cast<test::RecordedContent*>(content)->texts) log_.texts.push_back(t.text);
    return S_OK;
  }
  HRESULT NewContentWriter(IContentWriter** w) override {
    *w = vl::MakeCom<test::RecordingWriter>().detach();
    return S_OK;
  }
  HRESULT CreateFont(LPCWSTR, IPdfFont** font) override {
    *font = vl::MakeCom<test::FakeFont>("regular").detach();
    return S_OK;
  }
  HRESULT CreateFontEx(LPCWSTR, LONG, LONG, IPdfFont** font) override {
    *font = vl::MakeCom<test::FakeFont>("bold").detach();
    return S_OK;
  }
  // Succeeds with a null object, as NewTextOptions does, so callers have to cope with getting
  // none.
  HRESULT GetDefaultProgress(IProgress** p) override {
    *p = nullptr;
    return S_OK;
  }
  HRESULT NewTextOptions(ITextOptions** o) override {
    *o = nullptr;
    return S_OK;
  }
  HRESULT InsertFirstPage(double w, double h) override {
    // The box starts at 0,0, so its right edge is the page width and its top the height; the
    // orientation test reads them that way.
    log_.firstPages.push_back({0, 0, w, h});
    return S_OK;
  }
  void SetDocumentInfo(std::u16string_view e, std::u16string_view n, std::u16string_view p) override {
    log_.info[0] = e;
    log_.info[1] = n;
    log_.info[2] = p;
  }
  // Returns a borrowed pointer: object_ goes with the document, so whoever keeps the output longer
  // needs a reference of their own, as Utilities takes.
  IUnknown* Object() override { return object_.get(); }

 private:
  DocumentLog& log_;
  vl::ComPtr<Output> object_ = vl::MakeCom<Output>();
};

class Input final : public vl::ComObject<ITextSource> {
 public:
  explicit Input(std::u16string text) : text_(std::move(text)) {}
  HRESULT STDMETHODCALLTYPE GetText(BSTR* t) override {
    *t = SysAllocString(text_.c_str());
    return S_OK;
  }
  // Public because the fixture's readInput reads it directly, without going through GetText.
  std::u16string text_;
};

class RunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    hostUtilities = host.state().extensions[u"TEV"].query<IUtilityServices>();
    ASSERT_TRUE(hostUtilities);
    // Built with the real host's services; the Utilities double that the run gets can't create
    // value trees.
    settings = new TableSettings(nullptr, hostUtilities.get());
    // This is the reference that TearDown releases; settings is a raw pointer and doesn't manage
    // it.
    settings->AddRef();
    options = vl::editor::MakeValueNode();
    // Gives the run a complete set of options from the start, so a test only has to change the
    // fields it is about and save again.
    settings->Save(options.get());
    run.application = app.get();
    run.utilities = utilities.get();
    run.options = options.get();
    run.settings = settings;
    // Passed by address, so a test can still assign progress after SetUp and the run sees the new
    // value.
    run.progress = &progress;
    run.source = &source;
    // Each run gets a new Document, yet all of them write to the same log.
    run.newDocument = [this](std::unique_ptr<RunDocument>& d) {
      d = std::make_unique<Document>(log);
      return S_OK;
    };
    run.readInput = [this](IUnknown* input, std::u16string& text) {
      // The cast relies on AddInput being the source of the inputs. The raw pointer stays valid
      // after the temporary query result is gone, because the list in utilities still holds the
      // object.
      auto* in = static_cast<Input*>(vl::ComPtr<IUnknown>(input).query<ITextSource>().get());
      // A text of "fail" plays an unreadable input and returns before the text or the source name
      // is touched.
      if (in->text_ == u"fail") return E_ACCESSDENIED;
      text = in->text_;
      // Sets the name along with the text, as a real read would. at() throws for a text that
      // wasn't registered through AddInput.
      source.name = names.at(text);
      return S_OK;
    };
    // By default all inputs count as readable; the lambda asks for the size at the time of the
    // run, so inputs added later are included.
    run.validateInputs = [this] { return static_cast<LONG>(utilities->inputs.size()); };
  }
  void TearDown() override { settings->Release(); }
  void AddInput(std::u16string text, std::u16string name = u"data.csv") {
    // Must come before the next statement, which moves text away. Names are keyed by the text, so
    // two inputs with equal text would share the later name.
    names[text] = std::move(name);
    utilities->inputs.emplace_back(static_cast<IUnknown*>(vl::MakeCom<Input>(std::move(text)).get()));
  }

  // First member, so it is destroyed last, after the pointers to its services and nodes.
  vl::editor::Host host;
  vl::ComPtr<IUtilityServices> hostUtilities;
  TableSettings* settings = nullptr;
  vl::ComPtr<IValueNode> options;
  vl::ComPtr<Application> app = vl::MakeCom<Application>();
  vl::ComPtr<Utilities> utilities = vl::MakeCom<Utilities>();
  // Null by default, which makes the run create its own progress through the application.
  vl::ComPtr<IProgress> progress;
  SourceFile source;
  std::map<std::u16string, std::u16string> names;
  DocumentLog log;
  RunContext run;
};

// Two ways to have nothing to convert: an empty input list, and one input that validation doesn't
// count. Both end in S_FALSE before a document is created.
TEST_F(RunTest, WithoutReadableInputsNothingIsMade) {
  EXPECT_THAT(RunConversion(run, 0), HrIs(S_FALSE));
  AddInput(u"a,b");
  run.validateInputs = [] { return LONG{0}; };
  EXPECT_THAT(RunConversion(run, 0), HrIs(S_FALSE));
  EXPECT_EQ(log.created, 0);
  EXPECT_FALSE(utilities->output);
}

TEST_F(RunTest, InvalidOptionsStopBeforeTheDocument) {
  AddInput(u"a,b");
  // One character can't both separate and quote cells. The clash is saved as well, so that the
  // options node holds it too.
  settings->delimiter = settings->quote;
  settings->Save(options.get());
  EXPECT_THAT(RunConversion(run, 0), HrIs(E_INVALIDARG));
  EXPECT_EQ(log.created, 0);
}

// The first text splits at ';' into four cells, the second at ',' into three. Carrying ';' over
// would leave "x,y,z" as a single cell.
TEST_F(RunTest, SecondInputAppendsItsOwnTable) {
  AddInput(u"a;b\n1;2\n", u"first.csv");
  AddInput(u"x,y,z\n", u"Second.CSV");
  ASSERT_THAT(RunConversion(run, 0), HrIs(S_OK));
  // One start and two pages: the second table goes on a page appended to the same document.
  EXPECT_EQ(log.starts, 1);
  ASSERT_EQ(log.pages.size(), 2u);
  // The second text's delimiter is detected afresh: its cells are split, not kept as one.
  EXPECT_EQ(log.texts, (std::vector<std::u16string>{u"a", u"b", u"1", u"2", u"x", u"y", u"z"}));
  // Named after the last file; a suffix in other letter case stays.
  EXPECT_EQ(log.info[0], u"pdf");
  EXPECT_EQ(log.info[1], u"Second.CSV");
  EXPECT_TRUE(utilities->output);
}

// "report.csv" loses its suffix; together with "Second.CSV" above, this shows that the comparison
// is case-sensitive.
TEST_F(RunTest, SuffixIsRemovedFromTheName) {
  AddInput(u"a", u"report.csv");
  ASSERT_THAT(RunConversion(run, 0), HrIs(S_OK));
  EXPECT_EQ(log.info[1], u"report");
}

TEST_F(RunTest, FailingInputDropsTheDocument) {
  AddInput(u"a,b");
  AddInput(u"fail");
  EXPECT_THAT(RunConversion(run, 0), HrIs(E_ACCESSDENIED));
  // The first input was fine, so the document already exists when the second one fails. The count
  // of 1 with no output shows it was discarded, not delivered half done.
  EXPECT_EQ(log.created, 1);
  EXPECT_FALSE(utilities->output);
}

// From paper of 200 by 100, portrait must give 100 by 200 and landscape 200 by 100. The custom 300
// by 400 isn't turned, although landscape is set.
TEST_F(RunTest, FirstPageFollowsTheOrientation) {
  struct Case {
    const char* name;
    int32_t sizeMode;
    BOOL landscape;
    double width, height;
  };
  const Case cases[] = {
      {"standard portrait", 1, FALSE, 100, 200},
      {"standard landscape", 1, TRUE, 200, 100},
      {"custom keeps its size in landscape", 2, TRUE, 300, 400},
  };
  AddInput(u"a");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    settings->pageFormat.sizeMode = c.sizeMode;
    settings->pageFormat.landscape = c.landscape;
    // Set for the standard cases too, which proves that the custom size is ignored there.
    settings->pageFormat.width = 300;
    settings->pageFormat.height = 400;
    settings->Save(options.get());
    // The log keeps the pages of earlier cases, so without this the size check below would fail
    // from the second case on.
    log.firstPages.clear();
    ASSERT_THAT(RunConversion(run, 0), HrIs(S_OK));
    ASSERT_EQ(log.firstPages.size(), 1u);
    EXPECT_EQ(log.firstPages[0].right, c.width);
    EXPECT_EQ(log.firstPages[0].top, c.height);
  }
}

TEST_F(RunTest, CallersProgressIsFlaggedAndEndedUnlessQuiet) {
  AddInput(u"a");
  // 1 and 2 are tried one at a time, as either bit alone has to keep the run quiet.
  for (LONG flags : {0, 1, 2}) {
    SCOPED_TRACE(flags);
    // A new recorder for each value, so flags and ends from one run can't count towards the next.
    auto caller = vl::MakeCom<Progress>();
    progress = vl::ComPtr<IProgress>(static_cast<IProgress*>(caller.get()));
    ASSERT_THAT(RunConversion(run, flags), HrIs(S_OK));
    // The renderer sets flags of its own; the run's flag comes only without a quiet bit.
    EXPECT_EQ(std::count(caller->flags.begin(), caller->flags.end(), kProgressRunFlag), flags == 0 ? 1 : 0);
    // A lower bound, not a fixed number: a run that isn't quiet must end the progress, and ending
    // it more than once still passes.
    EXPECT_GE(caller->ends, flags == 0 ? 1 : 0);
    // The caller's progress keeps its own title, and no second one is created beside it.
    EXPECT_TRUE(caller->titles.empty());
    EXPECT_FALSE(app->created);
  }
}

// With no progress from the caller the run makes one. Two inputs still give one title and one
// text, "Importing %s" filled with the first name; the second file doesn't change it.
TEST_F(RunTest, CreatedProgressNamesTheFirstFileOnce) {
  AddInput(u"a", u"one.csv");
  AddInput(u"b", u"two.csv");
  ASSERT_THAT(RunConversion(run, 0), HrIs(S_OK));
  ASSERT_TRUE(app->created);
  EXPECT_EQ(app->created->titles, std::vector<std::u16string>{u"Table import"});
  EXPECT_EQ(app->created->texts, std::vector<std::u16string>{u"Importing one.csv"});
}

TEST(ProgressText, ReplacesThePlaceholder) {
  EXPECT_EQ(ProgressText(u"Reading %s now", u"f.csv"), u"Reading f.csv now");
  // A lone '%' counts as the placeholder too; when an 's' follows, as in the line above, it is
  // replaced together with the sign.
  EXPECT_EQ(ProgressText(u"Reading %", u"f.csv"), u"Reading f.csv");
  // Without a placeholder the text stays as it is and the file name is dropped, not appended.
  EXPECT_EQ(ProgressText(u"Reading", u"f.csv"), u"Reading");
}

}  // namespace
}  // namespace gridpress
