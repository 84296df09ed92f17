// GridPress's converter as the editor reaches it: registered by the real module, asked by the
// editor's converter registry, converting with and without the caller's progress.
#include "editor/host/host.h"
#include "editor/host/host_internal.h"
#include "editor/sdk/converter.h"
#include "support/hr_matchers.h"
#include "support/test_paths.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

namespace {

using vl::test::HrIs;

// A caller's progress that records the calls of a run.
class RecordingProgress final : public vl::ComObject<IProgress> {
 public:
  // The getters give back stored or fixed values and leave no trace in `calls`, so the record
  // holds just what a run tells the progress.
  HRESULT STDMETHODCALLTYPE GetTotal(double* v) override { return Get(v, total_); }
  HRESULT STDMETHODCALLTYPE SetTotal(double v) override { return Set("SetTotal", total_, v); }
  HRESULT STDMETHODCALLTYPE GetPosition(double* v) override { return Get(v, position_); }
  HRESULT STDMETHODCALLTYPE SetPosition(double v) override { return Set("SetPosition", position_, v); }
  HRESULT STDMETHODCALLTYPE SetText(LPCWSTR) override { return Note("SetText"); }
  HRESULT STDMETHODCALLTYPE SetTitle(LPCWSTR) override { return Note("SetTitle"); }
  HRESULT STDMETHODCALLTYPE SetExtraText(LPCWSTR) override { return Note("SetExtraText"); }
  HRESULT STDMETHODCALLTYPE SetExtraText2(LPCWSTR) override { return Note("SetExtraText2"); }
  HRESULT STDMETHODCALLTYPE GetFlags(LONG* flags) override {
    if (flags) *flags = 0;
    return S_OK;
  }
  // The number becomes part of the recorded text, since the progress test looks for exactly
  // SetFlags(16).
  HRESULT STDMETHODCALLTYPE SetFlags(LONG flags) override { return Note("SetFlags(" + std::to_string(flags) + ")"); }
  HRESULT STDMETHODCALLTYPE ModifyFlags(LONG, LONG) override { return Note("ModifyFlags"); }
  HRESULT STDMETHODCALLTYPE Begin() override { return Note("Begin"); }
  HRESULT STDMETHODCALLTYPE End() override { return Note("End"); }
  // Answers "not cancelled" on each call, so a conversion can run to its end.
  HRESULT STDMETHODCALLTYPE IsCancelled(VARIANT_BOOL* cancelled) override {
    if (cancelled) *cancelled = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetCancelSource(ICancelSource** source) override {
    if (source) *source = nullptr;
    return S_OK;
  }

  std::vector<std::string> calls;

 private:
  HRESULT Note(std::string call) {
    calls.push_back(std::move(call));
    return S_OK;
  }
  HRESULT Set(const char* name, double& field, double v) {
    field = v;
    return Note(name);
  }
  HRESULT Get(double* out, double v) {
    if (out) *out = v;
    return S_OK;
  }
  double total_ = 0, position_ = 0;
};

// Runs the converter from the real GridPress.dll: SetUp loads the module, starts its plug-in with
// the host and takes the converter that was registered there. The tests then use either the host's
// file opening or the converter itself, mainly on one small CSV file.
class ConverterModuleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string message;
    ASSERT_THAT(vl::editor::LoadPluginModule(std::filesystem::path(vl::test::BinDir()) / "GridPress.dll", loaded,
                                             message),
                HrIs(S_OK))
        << message;
    std::string step;
    ASSERT_THAT(vl::editor::StartPlugin(host, loaded.plugin.get(), step), HrIs(S_OK)) << step;
    // Starting the plug-in must have led to exactly one registration; this is checked before
    // element 0 is read.
    ASSERT_EQ(host.converters().size(), 1u);
    converter = host.converters()[0].query<IDocumentConverter>();
    ASSERT_TRUE(converter);
    // Scratch names carry the process; the file's own name must keep its extension.
    folder = vl::test::ScratchPath("converter");
    std::filesystem::create_directories(folder);
    csv = folder / "table.csv";
    // The quoted cell holds a comma of its own. The temporary stream is destroyed at the end of
    // this statement, which closes the file before a test reads it.
    std::ofstream(csv, std::ios::binary) << "Name,City\nAda,London\nBob,\"Paris, France\"\n";
  }
  void TearDown() override {
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
    // The order matters, because the code of these objects lives in the DLL. The converter
    // reference goes first, then the plug-in shuts down, the host clears its registries, and only
    // then is the module unloaded; a reference released later would call into code that is no
    // longer mapped.
    converter = nullptr;
    loaded.plugin->Shutdown();
    host.ClearRegistries();
    vl::editor::UnloadPluginModule(loaded);
  }
  static LONG PageCount(IPdfDocument* document) {
    vl::ComPtr<IPageList> pages;
    // Stays −1 when the page list cannot be had, so that a failure cannot pass for a document with
    // no pages.
    LONG n = -1;
    if (SUCCEEDED(document->GetPages(pages.put())) && pages) pages->GetCount(&n);
    return n;
  }

  vl::editor::Host host;
  vl::editor::LoadedPlugin loaded;
  vl::ComPtr<IDocumentConverter> converter;
  std::filesystem::path folder, csv;
};

TEST_F(ConverterModuleTest, TheEditorOpensACsvFileThroughTheConverter) {
  vl::ComPtr<IPdfDocument> document;
  std::string message;
  ASSERT_THAT(vl::editor::OpenFileAsDocument(host, csv, document.put(), message), HrIs(S_OK)) << message;
  ASSERT_TRUE(document);
  EXPECT_EQ(PageCount(document.get()), 1);

  // Saved, the result is a PDF that the editor opens itself.
  const auto pdf = folder / "table.pdf";
  const std::u16string target = vl::editor::ToUtf16(pdf.string());
  ASSERT_THAT(document->SaveAs(target.c_str()), HrIs(S_OK));
  host.ClearCalls();
  vl::ComPtr<IPdfDocument> reopened;
  ASSERT_THAT(vl::editor::OpenFileAsDocument(host, pdf, reopened.put(), message), HrIs(S_OK)) << message;
  // The page count must be the same after saving and opening again.
  EXPECT_EQ(PageCount(reopened.get()), 1);
}

// The two refusals differ in cause: notes.txt exists but has a type that the converter does not
// take, while missing.csv has the right type but no file behind it.
TEST_F(ConverterModuleTest, FilesNoConverterTakesAreRefused) {
  struct Row {
    const char* name;
    std::filesystem::path file;
    HRESULT hr;
  } rows[] = {
      {"another type", folder / "notes.txt", HRESULT_FROM_WIN32(ERROR_NOT_SUPPORTED)},
      {"a missing file", folder / "missing.csv", HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)},
  };
  std::ofstream(rows[0].file) << "a,b\n";
  std::filesystem::remove(rows[1].file);
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // A start value other than null shows that a refused open writes null to its out argument and
    // does not just leave it alone.
    IPdfDocument* document = reinterpret_cast<IPdfDocument*>(0xdeadbeef);
    std::string message;
    EXPECT_THAT(vl::editor::OpenFileAsDocument(host, row.file, &document, message), HrIs(row.hr));
    EXPECT_EQ(document, nullptr);
    EXPECT_FALSE(message.empty());
  }
}

TEST_F(ConverterModuleTest, ConvertUsesTheCallersProgressUnlessTheFlagsSayNot) {
  struct Row {
    const char* name;
    LONG flags;
    bool framed;  // SetFlags(16) first and End last
  } rows[] = {{"flags 0", 0, true}, {"flag 0x1", 0x1, false}, {"flag 0x2", 0x2, false}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    vl::ComPtr<IFileItem> item;
    // The editor's own file item for the file, as its file-opening machinery hands it over.
    ASSERT_THAT(vl::editor::NewFileItem(csv, item.put()), HrIs(S_OK));
    auto progress = vl::MakeCom<RecordingProgress>();
    // One host serves all three rows, so the titles are compared with the count before this run
    // and not with zero.
    const size_t titlesBefore = host.progressTitles().size();
    vl::ComPtr<IPdfDocument> document;
    ASSERT_THAT(converter->Convert(nullptr, item.get(), row.flags, nullptr, progress.get(), nullptr, nullptr,
                                   document.put()),
                HrIs(S_OK));
    ASSERT_TRUE(document);
    EXPECT_EQ(PageCount(document.get()), 1);
    ASSERT_FALSE(progress->calls.empty());
    // Compares two truth values, so it also fails when a row with flag 0x1 or 0x2 does begin with
    // SetFlags(16). Those rows still record calls, including one End.
    EXPECT_EQ(progress->calls.front() == "SetFlags(16)", row.framed);
    const auto ends = std::count(progress->calls.begin(), progress->calls.end(), "End");
    EXPECT_EQ(ends, row.framed ? 2 : 1);  // the renderer's own End, and the run's
    // No progress window of its own.
    EXPECT_EQ(host.progressTitles().size(), titlesBefore);
  }
}

TEST_F(ConverterModuleTest, ConvertNeedsItsOutArgument) {
  vl::ComPtr<IFileItem> item;
  ASSERT_THAT(vl::editor::NewFileItem(csv, item.put()), HrIs(S_OK));
  // The item is a valid one, so that E_POINTER answers for the null document pointer in last
  // place.
  EXPECT_THAT(converter->Convert(nullptr, item.get(), 0, nullptr, nullptr, nullptr, nullptr, nullptr), HrIs(E_POINTER));
}

TEST_F(ConverterModuleTest, TheSchemaIsTheOperationsDefaults) {
  vl::ComPtr<IValueTree> schema;
  ASSERT_THAT(converter->GetParamsSchema(nullptr, schema.put()), HrIs(S_OK));
  ASSERT_TRUE(schema);
  vl::ComPtr<IValueNode> root;
  schema->GetRoot(root.put());
  double left = 0;
  // The fallback −1 differs from the expected 20, so the margin must have been read from the
  // schema tree.
  EXPECT_THAT(root->ReadDouble(u"Options.Margins.Left", -1, &left), HrIs(S_OK));
  EXPECT_EQ(left, 20);
}

}  // namespace
