// GridPress's import command through the real module in the stand-in editor: a CSV becomes a PDF
// whose text holds every cell; cancelling, vetoing and invalid settings stop the road where they should.
#include "com/bstr.h"
#include "editor/host/host.h"
#include "support/hr_matchers.h"
#include "support/test_paths.h"

#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/wait.h>

#include <algorithm>
#include <map>
#include <cstdio>
#include <fstream>

namespace {

using vl::ComPtr;
using vl::test::HrIs;

constexpr char16_t kCommand[] = u"cmd.gridpress.importTable";

// The output of a shell command and its exit code.
std::string Shell(const std::string& command, int* code) {
  // Error output is merged into the result, so a failing tool's message appears in the test's
  // failure text.
  FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  std::string out;
  // The exit code is not written on this path; callers start theirs at -1, which keeps it from
  // reading as success.
  if (!pipe) return out;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  // pclose returns a wait status and not the exit code, so it has to be decoded; a tool ended by a
  // signal counts as -1. The output is read to its end first, so the tool is not cut off while
  // writing.
  const int status = pclose(pipe);
  *code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return out;
}

class ImportCommandTest : public ::testing::Test {
 protected:
  // Every test gets a folder of its own, user data included: stored settings that one test leaves
  // behind (or a dead process with the same id did) must never reach the next.
  void SetUp() override {
    // mkdtemp replaces the six X in place, so `pattern` holds the real path afterwards. `folder`
    // is set only on success, and TearDown removes nothing while it is empty.
    std::string pattern = (std::filesystem::path(::testing::TempDir()) / "import-test-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    folder = pattern;
  }
  std::filesystem::path Path(const std::string& name) const { return folder / name; }
  std::filesystem::path WriteFile(const std::string& name, const std::string& bytes) const {
    const auto file = Path(name);
    // Binary mode writes the bytes unchanged. The stream is a temporary that closes at the end of
    // the statement, so the file is complete when its path is returned.
    std::ofstream(file, std::ios::binary) << bytes;
    return file;
  }
  // Each test calls this itself because the answer to the file dialog is fixed when the host is
  // built. The host comes first, then the module, then the plugin is started on that host;
  // TableSettings and ExecuteCommand need all three.
  void Start(std::vector<std::filesystem::path> files) {
    vl::editor::HostConfig config;
    config.userDataFolder = Path("user-data");
    config.openFileAnswer = std::move(files);
    host = std::make_unique<vl::editor::Host>(config);
    std::string message;
    ASSERT_THAT(vl::editor::LoadPluginModule(std::filesystem::path(vl::test::BinDir()) / "GridPress.dll", loaded,
                                             message),
                HrIs(S_OK))
        << message;
    std::string step;
    ASSERT_THAT(vl::editor::StartPlugin(*host, loaded.plugin.get(), step), HrIs(S_OK)) << step;
  }
  // The host goes before the module is unloaded, since code of the module must still be there when
  // the host lets go of the plugin's objects. The check for null covers a test that ended before
  // Start.
  void TearDown() override {
    if (host) {
      host->ClearRegistries();
      host.reset();
    }
    vl::editor::UnloadPluginModule(loaded);
    std::error_code ignored;
    if (!folder.empty()) std::filesystem::remove_all(folder, ignored);
  }
  // Gives the stored settings that the command reads when it runs, so a test changes them after
  // Start and before ExecuteCommand. Null if either lookup finds nothing.
  ComPtr<IValueNode> TableSettings() {
    ComPtr<IValueNode> node, table;
    host->application()->GetPluginSettings(loaded.plugin.get(), -1, node.put());
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_BSTR;
    v.bstrVal = SysAllocString(u"Table");
    if (node) node->GetByPath(v, table.put());
    VariantClear(&v);
    return table;
  }
  // Counts the log entries that equal the name exactly; a misspelt name would give 0 and let a
  // check for "never called" pass.
  size_t Count(const std::string& call) const {
    return static_cast<size_t>(std::count(host->calls().begin(), host->calls().end(), call));
  }

  std::filesystem::path folder;
  std::unique_ptr<vl::editor::Host> host;
  vl::editor::LoadedPlugin loaded;
};

TEST_F(ImportCommandTest, CsvBecomesAPdfThatHoldsEveryCell) {
  const auto csv = std::filesystem::path(vl::test::SourceDir()) / "samples" / "table_demo.csv";
  Start({csv});
  ASSERT_THAT(host->ExecuteCommand(kCommand), HrIs(S_OK));
  ASSERT_EQ(host->openedDocuments().size(), 1u);
  const auto pdf = Path("import-demo.pdf");
  ASSERT_THAT(host->openedDocuments()[0]->SaveAs(vl::editor::ToUtf16(pdf.string()).c_str()), HrIs(S_OK));

  int code = -1;
  // The structure is checked before the text, so a damaged file is reported as such and not as a
  // cell that was not found.
  const std::string check = Shell("qpdf --check '" + pdf.string() + "'", &code);
  EXPECT_EQ(code, 0) << check;
  const std::string text = Shell("pdftotext -layout '" + pdf.string() + "' -", &code);
  ASSERT_EQ(code, 0) << text;
  // Quotes, a semicolon inside a cell, accented letters and Cyrillic must survive both the reading
  // of the CSV and the way from the PDF's glyphs back to text.
  for (const char* cell : {"City", "Population", "Zürich", "Banks, lakes and", "\"chocolate\"", "Москва", "Россия",
                           "Столица", "на двух строках", "Kraków", "São Paulo", "Café, açaí", "Reykjavík", "Ísland",
                           "Geysir; \"Strokkur\"", "13010112"}) {
    SCOPED_TRACE(cell);
    EXPECT_NE(text.find(cell), std::string::npos) << text;
  }
  const std::string info = Shell("pdfinfo '" + pdf.string() + "'", &code);
  EXPECT_NE(info.find("table_demo.pdf"), std::string::npos) << info;
  EXPECT_NE(info.find("GridPress Table 1.00"), std::string::npos) << info;
  // The size of an A4 page, 210 x 297 mm, in points.
  EXPECT_NE(info.find("595.276 x 841.89"), std::string::npos) << info;
}

TEST_F(ImportCommandTest, ManyRowsBreakPagesAndStartEachWithTheHeader) {
  std::string csv = "Name;Value\n";
  for (int i = 0; i < 500; ++i) csv += "row " + std::to_string(i) + ";" + std::to_string(i * 7) + "\n";
  Start({WriteFile("import-rows.csv", csv)});
  ComPtr<IValueNode> table = TableSettings();
  ASSERT_TRUE(table);
  ASSERT_THAT(table->WriteInt(u"Flags", 1 | 2), HrIs(S_OK));  // bold first row, repeated
  ASSERT_THAT(host->ExecuteCommand(kCommand), HrIs(S_OK));
  ASSERT_EQ(host->openedDocuments().size(), 1u);
  ComPtr<IPageList> pages;
  host->openedDocuments()[0]->GetPages(pages.put());
  LONG count = 0;
  pages->GetCount(&count);
  EXPECT_GT(count, 5);
  const auto pdf = Path("import-rows.pdf");
  ASSERT_THAT(host->openedDocuments()[0]->SaveAs(vl::editor::ToUtf16(pdf.string()).c_str()), HrIs(S_OK));
  int code = -1;
  for (LONG page = 1; page <= count; ++page) {
    SCOPED_TRACE(page);
    // Each page is extracted alone, with the same first and last page number, so its text begins
    // with whatever stands at its top.
    const std::string text =
        Shell("pdftotext -f " + std::to_string(page) + " -l " + std::to_string(page) + " '" + pdf.string() + "' -", &code);
    // Searching backwards from position 0 can match only at the very start, so "Name" further down
    // the page does not count.
    EXPECT_EQ(text.rfind("Name", 0), 0u) << text.substr(0, 40);
  }
  // The rows run from 0 to 499; finding the last one on the last page shows that the page breaks
  // did not cut off the end of the table.
  const std::string last = Shell("pdftotext -f " + std::to_string(count) + " '" + pdf.string() + "' -", &code);
  EXPECT_NE(last.find("row 499"), std::string::npos);
}

// An empty answer stands for a file dialog closed without a choice. That is no error: the command
// returns S_OK and no operation starts.
TEST_F(ImportCommandTest, NothingChosenRunsNothing) {
  Start({});
  EXPECT_THAT(host->ExecuteCommand(kCommand), HrIs(S_OK));
  EXPECT_TRUE(host->openedDocuments().empty());
  EXPECT_EQ(Count("IHostApplication::ExecuteOperation"), 0u);
}

TEST_F(ImportCommandTest, AVetoCancelsAndStillSignalsTheEnd) {
  Start({WriteFile("import-veto.csv", "a,b\n1,2\n")});
  // The host answers the event before the import with 1, which the command takes as a veto.
  host->AnswerEvents(u"GridPress.BeforeImport", 1);
  struct Recorder : vl::ComObject<IEventListener> {
    std::vector<LONGLONG> arguments;
    // The listener interface brings the IDispatch methods with it, so they need bodies; only
    // OnEvent does any work here.
    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
      return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE OnEvent(EditorAtom, IUnknown*, IUnknown* data) override {
      // An event that carries no argument is recorded as -1 and so differs from the 0 that the
      // test expects.
      LONGLONG argument = -1;
      if (auto event = ComPtr<IUnknown>(data).query<IEditorEvent>()) event->GetArgument(&argument);
      arguments.push_back(argument);
      return S_OK;
    }
  };
  auto after = vl::MakeCom<Recorder>();
  ComPtr<IEventServer> events;
  host->application()->GetEventServer(events.put());
  events->Subscribe(vl::editor::AtomOf(u"GridPress.AfterImport"), after.get(), 0);
  ComPtr<IValueNode> table = TableSettings();
  ASSERT_THAT(table->WriteDouble(u"CellPadding", 3), HrIs(S_OK));

  EXPECT_THAT(host->ExecuteCommand(kCommand), HrIs(HRESULT_CANCELLED));
  // The comparison with a whole vector checks the number as well: exactly one end event, with
  // argument 0.
  EXPECT_EQ(after->arguments, std::vector<LONGLONG>{0});
  EXPECT_TRUE(host->openedDocuments().empty());
  EXPECT_EQ(Count("IHostApplication::ExecuteOperation"), 0u);
  double padding = 0;
  table->ReadDouble(u"CellPadding", 0, &padding);
  EXPECT_EQ(padding, 3);  // the confirmed options were stored before the veto
}

TEST_F(ImportCommandTest, InvalidStoredSettingsFailTheRunAndOpenNothing) {
  Start({WriteFile("import-invalid.csv", "a,b\n")});
  ASSERT_THAT(TableSettings()->WriteString(u"Delimiter", u"\""), HrIs(S_OK));  // the quote character
  // Writing the bad delimiter succeeded above; it is the run that checks the settings and refuses
  // them.
  EXPECT_THAT(host->ExecuteCommand(kCommand), HrIs(E_INVALIDARG));
  EXPECT_TRUE(host->openedDocuments().empty());
}

// The left edge of each word that pdftotext finds on page 1, by the word's text.
std::map<std::string, double> WordLefts(const std::filesystem::path& pdf) {
  int code = -1;
  const std::string xml = Shell("pdftotext -f 1 -l 1 -bbox '" + pdf.string() + "' -", &code);
  std::map<std::string, double> lefts;
  for (size_t at = xml.find("<word "); at != std::string::npos; at = xml.find("<word ", at + 1)) {
    const size_t x = xml.find("xMin=\"", at), open = xml.find('>', at), close = xml.find("</word>", at);
    if (x == std::string::npos || open == std::string::npos || close == std::string::npos) break;
    // xMin=" is six characters long, so the number starts at x + 6, and stod stops at the closing
    // quote. emplace keeps the first entry, so a word that occurs twice has the position of its
    // first occurrence.
    lefts.emplace(xml.substr(open + 1, close - open - 1), std::stod(xml.substr(x + 6)));
  }
  return lefts;
}

TEST_F(ImportCommandTest, ColumnWidthsAreMeasuredFromTheText) {
  // One wide column and three of a single character: measured, the wide one takes nearly all.
  const std::string note(75, 'n');
  Start({WriteFile("import-skewed.csv", "note,a,b,c\n" + note + ",1,2,3\n" + note + ",4,5,6\n")});
  ASSERT_THAT(host->ExecuteCommand(kCommand), HrIs(S_OK));
  ASSERT_EQ(host->openedDocuments().size(), 1u);
  const auto pdf = Path("import-skewed.pdf");
  ASSERT_THAT(host->openedDocuments()[0]->SaveAs(vl::editor::ToUtf16(pdf.string()).c_str()), HrIs(S_OK));
  const auto lefts = WordLefts(pdf);
  // Column a is read from its first value: its one-letter heading stands so close to those of b
  // and c that a text extractor may join the three into one word.
  ASSERT_TRUE(lefts.count("note") && lefts.count("1")) << "words of page 1: " << lefts.size();
  EXPECT_LT(lefts.at("note"), 30);
  // The page is 595.28 points wide with margins of 20, which leaves 555.28. Four equal columns of
  // 138.82 would put the second at 20 + 138.82, about 159.
  EXPECT_GT(lefts.at("1"), 400);  // equal widths would start it at 159
  // The right margin begins at about 575, so the column must still start inside the table.
  EXPECT_LT(lefts.at("1"), 575);
}

TEST_F(ImportCommandTest, AFileThatIsNotTextIsRefused) {
  std::string noise(8192, '\0');
  // A fixed start value gives the same bytes on each run, so the outcome does not depend on
  // chance. Each step takes the top byte of the 32-bit state.
  uint32_t x = 88172645u;
  for (char& c : noise) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    c = static_cast<char>(x >> 24);
  }
  Start({WriteFile("import-noise.csv", noise)});
  ComPtr<IValueNode> table = TableSettings();
  ASSERT_THAT(table->WriteDouble(u"CellPadding", 2), HrIs(S_OK));
  EXPECT_THAT(host->ExecuteCommand(kCommand), HrIs(static_cast<HRESULT>(0x8007000B)));
  EXPECT_TRUE(host->openedDocuments().empty());
  // The file is refused before an operation starts, unlike a failure in the middle of a
  // conversion.
  EXPECT_EQ(Count("IHostApplication::ExecuteOperation"), 0u);
  vl::Bstr delimiter;
  // The default "?" would show if the key were not there, so the check below sees the stored value
  // itself.
  table->ReadString(u"Delimiter", u"?", delimiter.put());
  EXPECT_EQ(std::u16string(delimiter.view()), u"");  // no control character was stored
}

}  // namespace
