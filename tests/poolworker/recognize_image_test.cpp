// The RecognizeImage executor: its page run over the scripted engine, and whole work items through
// the dispatcher entry with the Tesseract-backed engine reading a named mapping.
#include "EngineLoader.h"
#include "ExecutorDispatch.h"
#include "RecognizeImage.h"
#include "WorkerModule.h"
#include "WorkerSystem.h"
#include "support/hr_matchers.h"
#include "support/test_paths.h"

#include "com/object.h"
#include "kestrel/scripted.h"
#include "win32/error.h"
#include "win32/handle.h"
#include "win32/mapping.h"
#include "win32/string.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <cmath>
#include <cstring>
#include <fstream>
#include <sstream>

namespace {

using ::testing::ElementsAre;
using vl::test::HrIs;

// The executor's log lines are read back to see the resolution retry; the level is read once.
const bool kLogOn = setenv("ZOCR_ENABLE_LOG", "1", 1) == 0;
// CaptureLine receives nothing but the text, so the place to store it has to be global. While the
// pointer is null, lines are dropped.
std::vector<std::string>* g_logLines = nullptr;
void CaptureLine(const char* text) {
  if (g_logLines) g_logLines->push_back(text);
}

constexpr const char16_t* kRecognizeImage = u"{2C0321A4-8838-49DF-99BD-AE32B372F67C}";

// A client whose cancelling and failing can be set separately. Each threshold is lasting: once
// reached, later calls answer the same way. The counters show how far a run came and whether Begin
// was matched by End.
class Progress : public vl::ComObject<IWorkProgress> {
 public:
  int cancelAtPoll = -1;  // IsCancelled answers cancel from this call on (0-based); -1 never
  int polls = 0;
  std::vector<int> reports;
  int begins = 0, ends = 0;
  // From this poll (0-based) or report (a percent at or above) on, the call fails with `failure`.
  int failAtPoll = -1;
  int failFromPercent = -1;
  HRESULT failure = S_OK;

  HRESULT STDMETHODCALLTYPE Begin() override { ++begins; return S_OK; }
  HRESULT STDMETHODCALLTYPE End() override { ++ends; return S_OK; }
  HRESULT STDMETHODCALLTYPE SetProgress(double percent, VARIANT_BOOL*) override {
    // The percent is noted before the failure is decided, so the report that failed is the last
    // one in the list.
    reports.push_back(int(percent));
    return failFromPercent >= 0 && percent >= failFromPercent ? failure : S_OK;
  }
  HRESULT STDMETHODCALLTYPE IsCancelled(VARIANT_BOOL* cancel) override {
    const int poll = polls++;
    *cancel = cancelAtPoll >= 0 && poll >= cancelAtPoll ? VARIANT_TRUE : VARIANT_FALSE;
    // The cancel flag is written even when the call fails, and with only failAtPoll set it says
    // "not cancelled". A run that stops can then have stopped only because of the HRESULT.
    return failAtPoll >= 0 && poll >= failAtPoll ? failure : S_OK;
  }
};

// ---- page run pieces ----

TEST(ProgressMapperTest, StepsAndEngineProgressReportWholePercentsOnChange) {
  auto progress = vl::MakeCom<Progress>();
  ocr::ProgressMapper mapper;
  mapper.progress = progress.get();
  // Step names the end of the stretch that begins and reports the end of the one before. Step(10)
  // has nothing new to say, Step(80) reports 10, and the engine's 50 percent maps to 10 + 0.5 * 70
  // = 45. Step(90) would repeat the 80 already sent and stays silent, and Step(100) reports 90, so
  // 100 itself is never sent.
  mapper.Step(10);
  mapper.Step(80);
  VARIANT_BOOL cancel = VARIANT_FALSE;
  for (double p : {0.0, 50.0, 100.0}) mapper.EngineProgress(p, &cancel);
  mapper.Step(90);
  mapper.Step(100);
  EXPECT_THAT(progress->reports, ElementsAre(10, 45, 80, 90));

  ocr::ProgressMapper stopped;
  stopped.progress = progress.get();
  // A stopped mapper forwards neither steps nor engine progress. It shares the progress object
  // with the first mapper, so the count must stay at four.
  stopped.stop = true;
  stopped.Step(50);
  stopped.EngineProgress(50, &cancel);
  EXPECT_EQ(progress->reports.size(), 4u);
}

TEST(ProcessingEventSinkTest, ResolutionWarningRule) {
  struct Row {
    int resolution;
    std::vector<const char16_t*> warnings;
    int target;
    bool cancel;
  };
  // A target is taken only from a text that has both "resolution" and "incorrect", in any case,
  // and a number. A number equal to the current resolution changes nothing, and 1,200 is brought
  // down to 600. In the fifth row the useless 8 uses up the one chance, so the later 300 is
  // ignored.
  const Row rows[] = {
      {72, {u"Image resolution is incorrect: 72 dpi"}, 72, false},
      {72, {u"Image RESOLUTION is Incorrect, 300 dpi expected"}, 300, true},
      {72, {u"resolution incorrect, use 1,200 dpi"}, 600, true},
      {300, {u"resolution incorrect, 400 dpi"}, 300, false},  // ratio 1.33: kept
      {72, {u"resolution incorrect: 8", u"resolution incorrect: 300"}, 72, false},  // first one blocks
      {72, {u"resolution looks wrong: 300"}, 72, false},
      {72, {u"resolution incorrect"}, 72, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(vl::win32::Utf16ToUtf8(row.warnings.back()));
    // The stop flag stays set once a warning has been accepted, so each row needs a new mapper.
    // The sink sets the flag through the pointer it is given, so the mapper has to outlive it.
    ocr::ProgressMapper mapper;
    auto sink = vl::MakeCom<ocr::ProcessingEventSink>(&mapper, 0, row.resolution);
    VARIANT_BOOL cancel = VARIANT_FALSE;
    for (const char16_t* text : row.warnings) {
      // OnWarning takes writable text, so the literal is copied into a string of its own first.
      std::u16string owned(text);
      EXPECT_THAT(sink->OnWarning(sink->Identity(), owned.data(), &cancel), HrIs(S_OK));
    }
    EXPECT_EQ(sink->target(), row.target);
    EXPECT_EQ(cancel != VARIANT_FALSE, row.cancel);
    // Cancel and stop go together: cancel makes the engine give up the pass, and stop keeps the
    // rest of that pass out of the client's progress.
    EXPECT_EQ(mapper.stop, row.cancel);
  }
}

TEST(ProcessingEventSinkTest, WarningNumbersReadDigitGroups) {
  double n = 0;
  // The comma groups digits and does not end the number; otherwise the result would be 1.
  ASSERT_TRUE(ocr::ParseWarningNumber(u"at 1,200 dpi", &n));
  EXPECT_EQ(n, 1200);
  EXPECT_FALSE(ocr::ParseWarningNumber(u"no number", &n));
}

TEST(PageTransformTest, MapsTheProcessedCentreOntoTheInputCentre) {
  struct Row {
    int rotation;
    double angle;
    double total;
    ocr::OcrMatrix expected;
  };
  // Processed 200 x 100 inside a 100 x 200 input.
  const Row rows[] = {
      {0, 0, 0, {1, 0, 0, 1, 0, 0}},
      {-90, 0, 90, {0, 1, -1, 0, 100, 0}},
      {90, 90, 0, {1, 0, 0, 1, -50, 50}},
  };
  // The total is the angle minus the rotation: 0 - (-90) = 90, and 90 - 90 = 0. With neither of
  // them the matrix is the plain identity without an offset, although the sizes differ. In the
  // other two rows the offset carries the processed centre (100, 50) to the input centre (50,
  // 100).
  for (const Row& row : rows) {
    SCOPED_TRACE(row.rotation);
    double total = -1;
    ocr::OcrMatrix m = ocr::PageTransform(200, 100, 100, 200, row.rotation, row.angle, &total);
    EXPECT_EQ(total, row.total);
    const double got[] = {m.a, m.b, m.c, m.d, m.e, m.f};
    const double want[] = {row.expected.a, row.expected.b, row.expected.c,
                           row.expected.d, row.expected.e, row.expected.f};
    // The coefficients are compared with a small tolerance because rotation terms need not come
    // out as exact whole numbers.
    for (int i = 0; i < 6; ++i) EXPECT_NEAR(got[i], want[i], 1e-9) << i;
    if (row.rotation == -90) {
      // Puts the processed centre through the matrix: x = -1 * 50 + 100 = 50 and, on the next
      // line, y = 1 * 100 + 0 = 100.
      EXPECT_NEAR(m.a * 100 + m.c * 50 + m.e, 50, 1e-9);
      EXPECT_NEAR(m.b * 100 + m.d * 50 + m.f, 100, 1e-9);
    }
  }
}

// A 100 x 50 grey page over the scripted engine.
class ScriptedRun : public ::testing::Test {
 protected:
  // Has to come before Run, which needs the engine and the languages read from it. The call log is
  // shared with the engine, so the tests can read and clear it between runs. A failed assertion
  // here leaves only this function, not the test that called it.
  void Start(kr::ScriptedScript script) {
    calls_ = std::make_shared<kr::CallLog>();
    ASSERT_THAT(kr::CreateScriptedEngine(std::move(script), calls_, engine_.put()), HrIs(S_OK));
    languages_ = vl::MakeCom<ocr::LanguageCollection>();
    ocr::FillLanguageCollection(languages_.get(), engine_.get());
  }
  // The size is passed separately from the buffer, so a test can describe a page that doesn't fit
  // without changing the pixels. The default is exactly 100 * 50 bytes.
  HRESULT Run(RecognizeImageDescriptor d, IWorkProgress* progress = nullptr, UINT_PTR size = 100 * 50) {
    return ocr::ProcessPage(engine_.get(), languages_.get(), u"", params_, pixels_.data(), size, d, progress,
                            &result_);
  }
  std::vector<std::string> Processes() const {
    std::vector<std::string> out;
    for (const std::string& c : *calls_)
      if (c.rfind("Process", 0) == 0) out.push_back(c);
    return out;
  }

  // Width 100, height 50 and 100 bytes per row, then both resolutions and the pixel format. Format
  // 3 takes one byte per pixel, so the last row ends exactly where the 5000-byte buffer does.
  RecognizeImageDescriptor page_{100, 50, 100, 300, 300, 3, 0};
  RecognizeImageInputParams params_{};
  std::vector<uint8_t> pixels_ = std::vector<uint8_t>(100 * 50, 255);
  std::shared_ptr<kr::CallLog> calls_;
  vl::ComPtr<IEngine> engine_;
  vl::ComPtr<ocr::LanguageCollection> languages_;
  vl::ComPtr<ocr::RecognizeImage_Result> result_;
};

TEST_F(ScriptedRun, RecognisesTheScriptedLineAndReportsProgress) {
  kr::ScriptedScript script;
  script.layout.blocks.emplace_back().paragraphs.push_back(kr::ScriptedLine(u"ab c", 10, 10, 5, 8));
  script.events = {{0, u""}, {50, u""}, {100, u""}};
  Start(script);
  auto progress = vl::MakeCom<Progress>();
  ASSERT_THAT(Run(page_, progress.get()), HrIs(S_OK));
  ASSERT_TRUE(result_);
  int chars = 0, words = 0;
  result_->GetCharCount(&chars);
  result_->GetWordCount(&words);
  // The space in "ab c" is not stored as a character; it only separates the two words.
  EXPECT_EQ(chars, 3);
  EXPECT_EQ(words, 2);
  // The engine's 0 percent maps to 10, which was already sent, so three engine events add only 45
  // and 80.
  EXPECT_THAT(progress->reports, ElementsAre(10, 45, 80, 90));
  EXPECT_EQ(progress->begins, 1);
  EXPECT_EQ(progress->ends, 1);
  EXPECT_THAT(Processes(), ElementsAre("Process page=1 dpi=300 languages=eng"));
}

// The parameter puts in their order; each input long set alone changes only the puts it drives.
TEST_F(ScriptedRun, EachInputLongDrivesItsOwnSettings) {
  // Keeps everything but the Process calls, which makes it the counterpart of Processes().
  auto puts = [](const std::vector<std::string>& calls) {
    std::vector<std::string> out;
    for (const std::string& c : calls)
      if (c.rfind("Process", 0) != 0) out.push_back(c);
    return out;
  };
  // The settings for input longs that are all zero, in call order. The rows below refer to these
  // places by index, so adding or moving an entry shifts the numbers they use.
  const std::vector<std::string> none = {
      "IPageAnalysisParams.30=0",     "IPageAnalysisParams.32=0",     "IPageAnalysisParams.28=0",
      "IPagePreprocessingParams.32=1", "IObjectsExtractionParams.41=-1", "IObjectsExtractionParams.50=-1",
      "IObjectsExtractionParams.9=0",  "IObjectsExtractionParams.21=0", "IExtractionDetailParams.9=66879487",
      "IExtractionDetailParams.28=1.5", "IPagePreprocessingParams.24=1", "IPagePreprocessingParams.11=0",
      "IRecognizerParams.67=2",          "IRecognizerParams.27=English",  "IBitmapOptions.9=0"};
  struct Row {
    int index;  // 0-based place of the long set to 7
    std::vector<std::pair<size_t, std::string>> changed;  // put index -> what it becomes
  };
  // The first long works in reverse: a non-zero value turns its setting from 1 to 0. The next four
  // turn theirs from 0 to -1, the true value of a VARIANT_BOOL, so the 7 itself is never passed
  // on. The third drives two settings at once, and the sixth drives none.
  const Row rows[] = {
      {0, {{10, "IPagePreprocessingParams.24=0"}}},
      {1, {{11, "IPagePreprocessingParams.11=-1"}}},
      {2, {{0, "IPageAnalysisParams.30=-1"}, {1, "IPageAnalysisParams.32=-1"}}},
      {3, {{6, "IObjectsExtractionParams.9=-1"}}},
      {4, {{7, "IObjectsExtractionParams.21=-1"}}},
      {5, {}},
  };
  Start({});
  for (const Row& row : rows) {
    SCOPED_TRACE(row.index + 1);
    LONG longs[6] = {};
    longs[row.index] = 7;
    // Treats the parameters as six LONGs in a row. This depends on the struct starting with those
    // six and having no gaps between them.
    std::memcpy(&params_, longs, sizeof longs);
    calls_->clear();
    // The script has no blocks, so a run that succeeds ends with S_FALSE. The settings are made
    // all the same.
    ASSERT_THAT(Run(page_), HrIs(S_FALSE));
    std::vector<std::string> expected = none;
    for (const auto& [at, put] : row.changed) expected[at] = put;
    EXPECT_EQ(puts(*calls_), expected);
  }
}

// Indexes from the engine are read only as far as the paragraph's text and characters reach: a line
// starting before the text or after it, or with a negative count, gives nothing; one running past it
// gives what lies inside, up to a character the engine has no parameters for; word starts outside
// the text mark nothing.
TEST_F(ScriptedRun, InconsistentEngineIndexesStayInsideTheParagraph) {
  kr::ParagraphInfo para = kr::ScriptedLine(u"abcd", 10, 10, 5, 8);
  para.chars.resize(3);  // none for "d": its line ends there
  const kr::LineInfo box = para.lines[0];
  para.lines.clear();
  // The first line gives "ab". The third starts at "c" and claims 100 characters, but ends after
  // one because "d" has no parameters. The starts at -3 and 9 and the count of -4 give nothing,
  // not even an empty line record, which leaves two lines and three characters.
  for (auto [first, count] : {std::pair{0, 2}, {-3, 5}, {2, 100}, {9, 2}, {1, -4}}) {
    kr::LineInfo line = box;
    line.firstChar = first, line.charCount = count;
    para.lines.push_back(line);
  }
  // Only the 2 lies inside the text. The starts at -1 and 77 must be skipped without being used as
  // an index.
  para.wordStarts = {-1, 2, 77};
  kr::ScriptedScript script;
  script.layout.blocks.emplace_back().paragraphs.push_back(para);
  Start(script);
  ASSERT_THAT(Run(page_), HrIs(S_OK));
  ASSERT_TRUE(result_);
  int chars = 0, words = 0, lines = 0;
  result_->GetCharCount(&chars);
  result_->GetWordCount(&words);
  result_->GetLineCount(&lines);
  EXPECT_EQ(chars, 3);
  EXPECT_EQ(words, 2);  // "ab" (the first line's end closes it), then "c"
  EXPECT_EQ(lines, 2);
  std::u16string text;
  for (int i = 0; i < chars; ++i) {
    ocr::OcrCharRecord c{};
    ASSERT_THAT(result_->GetChar(i, &c), HrIs(S_OK));
    text += char16_t(c.code);
  }
  EXPECT_EQ(text, u"abc");
}

TEST_F(ScriptedRun, RefusesWhatTheEngineMustNotRead) {
  struct Row {
    const char* name;
    RecognizeImageDescriptor d;
    UINT_PTR size;
  };
  // Each row breaks one rule. 51 rows of 100 bytes need 5100 of the 5000 available; 99 bytes can't
  // hold 100 grey pixels, nor can 200 hold 100 pixels of format 5. In the last row 2 * 0x7FFFFFFF
  // would wrap to -2 in 32 bits and look small enough, so the size has to be compared in a wider
  // type.
  const Row rows[] = {
      {"pixel format 4", {100, 50, 100, 300, 300, 4, 0}, 5000},
      {"resolution 0", {100, 50, 100, 300, 0, 3, 0}, 5000},
      {"horizontal resolution 0", {100, 50, 100, 0, 300, 3, 0}, 5000},
      {"rows past the mapping", {100, 51, 100, 300, 300, 3, 0}, 5000},
      {"row shorter than the width", {100, 10, 99, 300, 300, 3, 0}, 5000},
      {"colour row shorter than the width", {100, 10, 200, 300, 300, 5, 0}, 5000},
      {"negative height", {100, -50, 100, 300, 300, 3, 0}, 5000},
      {"huge bytes per row", {100, 2, 0x7FFFFFFF, 300, 300, 3, 0}, 5000},
  };
  Start({});
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    calls_->clear();
    EXPECT_THAT(Run(row.d, nullptr, row.size), HrIs(E_INVALIDARG));
    EXPECT_FALSE(result_);
    // The refusal must come before the engine is asked to process, not as an error returned by it.
    EXPECT_TRUE(Processes().empty());
  }
}

TEST_F(ScriptedRun, ResolutionWarningRunsProcessAgainAtTheNamedResolution) {
  kr::ScriptedScript script;
  script.warnings = {u"Image resolution is incorrect: 300 dpi"};
  script.warnAtDpi = 72;
  // A second warning, naming 600, arrives through the events. The expected calls show that it has
  // no effect: the page is processed again at 300, and there is no third pass.
  script.events = {{-1, u"resolution incorrect: 600"}, {50, u""}};
  script.layout.blocks.emplace_back().paragraphs.push_back(kr::ScriptedLine(u"x", 0, 0, 5, 5));
  Start(script);
  RecognizeImageDescriptor d = page_;
  d.xResolution = d.yResolution = 72;
  auto progress = vl::MakeCom<Progress>();
  ASSERT_THAT(Run(d, progress.get()), HrIs(S_OK));
  EXPECT_THAT(Processes(),
              ElementsAre("Process page=1 dpi=72 languages=eng", "Process page=1 dpi=300 languages=eng"));
  // The client sees one unbroken rise although the engine ran twice, because the abandoned pass
  // adds nothing after its 10.
  EXPECT_THAT(progress->reports, ElementsAre(10, 45, 80, 90));
}

TEST_F(ScriptedRun, CancellationAtEitherPollEndsTheRun) {
  Start({});
  // The page run polls twice, once before Process and once after it. Cancelling at the first
  // leaves the engine uncalled; cancelling at the second throws away a finished pass, so there is
  // no result either way.
  for (int poll : {0, 1}) {
    SCOPED_TRACE(poll);
    calls_->clear();
    auto progress = vl::MakeCom<Progress>();
    progress->cancelAtPoll = poll;
    EXPECT_THAT(Run(page_, progress.get()), HrIs(HRESULT_CANCELLED));
    EXPECT_FALSE(result_);
    EXPECT_EQ(Processes().size(), poll == 0 ? 0u : 1u);
    // End must be called on the cancelled paths too, so that each Begin has its match.
    EXPECT_EQ(progress->ends, 1);
  }
}

// A client that is gone (its calls fail as calls between processes do) ends the page where it is
// noticed; a progress object that merely refuses a call does not.
TEST_F(ScriptedRun, AClientThatIsGoneEndsTheRun) {
  struct Row {
    const char* name;
    int failAtPoll, failFromPercent;
    HRESULT failure, expected;
    size_t processes;
    std::vector<int> reports;
  };
  // The place of the failure decides how far the run gets. A failed report of 10 keeps the engine
  // from starting, while one at 45 comes when Process has already been called. A failed poll after
  // processing leaves 80 as the last report. E_NOTIMPL says nothing about the connection, so that
  // run goes on to the end.
  const Row rows[] = {
      {"IsCancelled before processing", 0, -1, RPC_E_DISCONNECTED, RPC_E_DISCONNECTED, 0, {}},
      {"IsCancelled after processing", 1, -1, RPC_S_SERVER_UNAVAILABLE, RPC_S_SERVER_UNAVAILABLE, 1, {10, 45, 80}},
      {"SetProgress during processing", -1, 45, RPC_E_DISCONNECTED, RPC_E_DISCONNECTED, 1, {10, 45}},
      {"SetProgress at the first step", -1, 10, RPC_E_TIMEOUT, RPC_E_TIMEOUT, 0, {10}},
      {"IsCancelled refused", 0, -1, E_NOTIMPL, S_OK, 1, {10, 45, 80, 90}},
  };
  kr::ScriptedScript script;
  script.events = {{0, u""}, {50, u""}, {100, u""}};
  script.layout.blocks.emplace_back().paragraphs.push_back(kr::ScriptedLine(u"ab", 10, 10, 5, 8));
  Start(script);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    calls_->clear();
    auto progress = vl::MakeCom<Progress>();
    progress->failAtPoll = row.failAtPoll;
    progress->failFromPercent = row.failFromPercent;
    progress->failure = row.failure;
    EXPECT_THAT(Run(page_, progress.get()), HrIs(row.expected));
    // The result member lives for the whole test, and the only row that succeeds stands last. A
    // failing row added after it would find the earlier result unless the run itself clears it.
    EXPECT_EQ(bool(result_), SUCCEEDED(row.expected));
    EXPECT_EQ(Processes().size(), row.processes);
    EXPECT_EQ(progress->reports, row.reports);
    EXPECT_EQ(progress->ends, 1);
  }
}

// ---- whole work items ----

class ImageWork : public vl::ComObject<IRecognizeImageWork> {
 public:
  std::u16string engineFolder;
  std::u16string languages = u"eng";
  RecognizeImageDescriptor descriptor{};
  std::vector<uint8_t> pixels;
  UINT_PTR imageSize = 0;
  vl::ComPtr<IWorkProgress> progress;
  std::u16string mappingName;
  std::vector<LONG> statuses;
  std::vector<uint8_t> result;
  int results = 0;

  HRESULT STDMETHODCALLTYPE GetExecutor(LONG*, BSTR*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetCookie(UINT_PTR) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetLocalObject() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetStatus(LONG status) override {
    statuses.push_back(status);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Notify() override { return E_NOTIMPL; }
  // The strings are newly allocated for each call and pass to the caller, which has to free them.
  HRESULT STDMETHODCALLTYPE GetInitParams(BSTR* a, BSTR* b, BSTR* c, LONG* mode) override {
    *a = System().SysAllocString(engineFolder.c_str());
    *b = System().SysAllocString(u"");
    *c = System().SysAllocString(u"");
    *mode = 0;
    return S_OK;
  }
  // Progress is copied into a temporary pointer and detached, so the caller receives a reference
  // of its own and the one held here remains. Without a progress object the caller gets null.
  HRESULT STDMETHODCALLTYPE GetInputParams(BSTR* langs, RecognizeImageInputParams* params, UINT_PTR* size,
                                           IWorkProgress** out) override {
    *langs = System().SysAllocString(languages.c_str());
    *params = {};
    *size = imageSize;
    *out = progress ? vl::ComPtr<IWorkProgress>(progress).detach() : nullptr;
    return S_OK;
  }
  // Fills the mapping the way the pool's side does: open by name, write, close.
  HRESULT STDMETHODCALLTYPE GetInputImage(const WCHAR* name, RecognizeImageDescriptor* d) override {
    // The name is noted before the mapping is opened, so the tests can look for it afterwards. An
    // empty name means that the image was never asked for.
    mappingName = name;
    HANDLE mapping = OpenFileMappingW(FILE_MAP_WRITE, FALSE, name);
    if (!mapping) return HRESULT_FROM_WIN32(GetLastError());
    // A length of 0 maps the whole section. The copy below is limited to the announced size
    // because the mapping need not be as large as the pixel buffer.
    void* view = MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0, 0);
    if (view) {
      std::memcpy(view, pixels.data(), std::min<size_t>(pixels.size(), imageSize));
      UnmapViewOfFile(view);
    }
    CloseHandle(mapping);
    *d = descriptor;
    return view ? S_OK : E_FAIL;
  }
  HRESULT STDMETHODCALLTYPE SetResult(const BYTE* data, LONG length) override {
    // Calls are counted apart from the data, so an empty result can be told from no result at all,
    // and a second delivery is noticed.
    ++results;
    result.assign(data, data + length);
    return S_OK;
  }

 protected:
  // Lets the same object be asked for the base interface, which it reaches by a plain upcast.
  void* QueryExtra(REFIID iid) override {
    return IsEqualIID(iid, __uuidof(IProcessPoolWork)) ? static_cast<IProcessPoolWork*>(this) : nullptr;
  }
};

// Widens byte by byte, which is right for ASCII paths only.
std::u16string Wide(const std::string& s) { return std::u16string(s.begin(), s.end()); }

// The characters of an 'OCR1' block (its first array), white space left out.
std::u32string BlockText(const std::vector<uint8_t>& block) {
  std::u32string text;
  // Sixteen bytes are the block header and the header of the first array. Anything shorter has no
  // characters to read.
  if (block.size() < 16) return text;
  uint32_t size = 0;
  std::memcpy(&size, block.data() + 12, 4);
  // The array begins at 8 and its size counts its own header, so it ends at 8 + size. With one
  // character the size is 92, the end is 100, and the single record at 16..100 just fits. The code
  // is the first field of each 84-byte record.
  for (size_t at = 16; at + 84 <= 8 + size_t(size); at += 84) {
    uint32_t code = 0;
    std::memcpy(&code, block.data() + at, 4);
    if (code > U' ') text += char32_t(code);
  }
  return text;
}

// Edit distance between the texts divided by the length of b, which must be the true text. Only
// one row of the table is kept: after step i, row[j] is the distance between the first i
// characters of a and the first j of b. "abd" against "abc" gives 1 / 3.
double CharacterErrorRate(const std::u32string& a, const std::u32string& b) {
  std::vector<size_t> row(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    size_t diagonal = row[0];
    row[0] = i;
    for (size_t j = 1; j <= b.size(); ++j) {
      // The old value must be saved before it is overwritten, because it is the diagonal neighbour
      // of the next column.
      size_t up = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = up;
    }
  }
  // An empty truth, as from a file that could not be read, counts as fully wrong. This avoids a
  // division by zero and makes the test fail instead of pass.
  return b.empty() ? 1.0 : double(row[b.size()]) / double(b.size());
}

class RecognizeImageExecutorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(kLogOn);
    System().OutputDebugStringA = &CaptureLine;
    g_logLines = &log_;
  }
  // The engine stays loaded across items; drop it so its recogniser's caches go with it.
  static void TearDownTestSuite() { ocr::EngineLoader::Instance().Teardown(); }
  void TearDown() override {
    // The log belongs to the fixture and dies with it, so the default output is restored and the
    // pointer cleared before a later line could be written to it.
    System().OutputDebugStringA = DefaultSystem().OutputDebugStringA;
    g_logLines = nullptr;
  }
  bool Logged(const std::string& part) const {
    return std::any_of(log_.begin(), log_.end(), [&](const std::string& l) { return l.find(part) != l.npos; });
  }

  // phototest.tif as 8-bit grey scaled by `scale`, its resolution announced as `dpi`.
  vl::ComPtr<ImageWork> PhototestWork(LONG dpi, double scale = 1) {
    cv::Mat image = cv::imread(vl::test::SamplesDir() + "/ocr/phototest.tif", cv::IMREAD_GRAYSCALE);
    EXPECT_FALSE(image.empty());
    if (scale != 1) cv::resize(image, image, cv::Size(), scale, scale, cv::INTER_CUBIC);
    auto work = vl::MakeCom<ImageWork>();
    work->engineFolder = Wide(vl::test::BinDir() + "/kestrel");
    work->descriptor = {image.cols, image.rows, LONG(image.step[0]), dpi, dpi, 3, 0};
    // Copies the rows as one block, which needs an image without gaps between them. Images newly
    // made by imread or resize are stored that way.
    work->pixels.assign(image.data, image.data + image.step[0] * image.rows);
    work->imageSize = work->pixels.size();
    return work;
  }
  // Goes through the dispatcher by executor id, so parameters, mapping, status and result delivery
  // are all part of what is tested.
  HRESULT Run(ImageWork* work) { return module_.RunExecutor(work->Identity(), 0, kRecognizeImage); }
  static std::u32string Truth() {
    std::ifstream in(vl::test::SamplesDir() + "/ocr/phototest.txt");
    std::stringstream s;
    s << in.rdbuf();
    std::u32string text;
    // Leaves out white space just as BlockText does, so differences in spacing and line breaks
    // don't count as errors.
    for (char c : s.str())
      if (c > ' ') text += char32_t(static_cast<unsigned char>(c));
    return text;
  }
  // A named mapping vanishes when its last handle or view is closed. The work object closes its
  // own, so a name that can still be opened means that the executor kept one.
  static bool MappingGone(const std::u16string& name) {
    HANDLE h = OpenFileMappingW(FILE_MAP_READ, FALSE, name.c_str());
    if (h) CloseHandle(h);
    return !h;
  }

  pool::WorkerModule module_;
  std::vector<std::string> log_;
};

TEST_F(RecognizeImageExecutorTest, RecognisesThePageAtItsOwnAndAtAWrongResolution) {
  struct Row {
    LONG dpi;
    double scale;
    bool retried;
  };
  // Scaled twice, the page's text is far too tall for 72 dpi: the engine's warning names its
  // resolution and the page is processed again at it.
  for (const Row& row : {Row{300, 1, false}, Row{72, 2, true}}) {
    SCOPED_TRACE(row.dpi);
    // The log collects over the whole test, so without this the second row would also see the
    // lines of the first.
    log_.clear();
    auto work = PhototestWork(row.dpi, row.scale);
    auto progress = vl::MakeCom<Progress>();
    work->progress = progress;
    ASSERT_THAT(Run(work.get()), HrIs(S_OK));
    EXPECT_EQ(work->statuses, std::vector<LONG>{S_OK});
    ASSERT_EQ(work->results, 1);
    EXPECT_LE(CharacterErrorRate(BlockText(work->result), Truth()), 0.02);
    EXPECT_TRUE(MappingGone(work->mappingName));
    // As in the page run, 90 is the last percent sent, even when the item succeeds.
    EXPECT_EQ(progress->reports.back(), 90);
    EXPECT_EQ(Logged("*** RESOLUTION IS FIXED: 72 -> "), row.retried);
    EXPECT_EQ(Logged("IKRDocument::Process(II)=00000000"), row.retried);
  }
}

TEST_F(RecognizeImageExecutorTest, FailuresAreReportedAndCancellationBeforeIsNot) {
  {
    SCOPED_TRACE("unsupported pixel format");
    auto work = PhototestWork(300);
    work->descriptor.pixelFormat = 4;
    EXPECT_THAT(Run(work.get()), HrIs(E_INVALIDARG));
    // The status carries the same code that the executor returns; 0x80070057 is E_INVALIDARG. The
    // mapping had already been created by then and must be gone all the same.
    EXPECT_EQ(work->statuses, std::vector<LONG>{LONG(0x80070057)});
    EXPECT_EQ(work->results, 0);
    EXPECT_TRUE(MappingGone(work->mappingName));
  }
  {
    SCOPED_TRACE("cancelled before processing");
    auto work = PhototestWork(300);
    auto progress = vl::MakeCom<Progress>();
    // The first poll comes before the image is asked for, so no mapping name has been handed out,
    // and this cancellation is not reported as a status.
    progress->cancelAtPoll = 0;
    work->progress = progress;
    EXPECT_THAT(Run(work.get()), HrIs(HRESULT_CANCELLED));
    EXPECT_TRUE(work->statuses.empty());
    EXPECT_TRUE(work->mappingName.empty());
  }
  {
    SCOPED_TRACE("cancelled during processing");
    auto work = PhototestWork(300);
    auto progress = vl::MakeCom<Progress>();
    // A cancellation at this later poll is reported as a status, unlike the one at poll 0, and
    // still brings no result.
    progress->cancelAtPoll = 2;
    work->progress = progress;
    EXPECT_THAT(Run(work.get()), HrIs(HRESULT_CANCELLED));
    EXPECT_EQ(work->statuses, std::vector<LONG>{LONG(HRESULT_CANCELLED)});
    EXPECT_EQ(work->results, 0);
    EXPECT_TRUE(MappingGone(work->mappingName));
  }
  {
    SCOPED_TRACE("no image size");
    auto work = PhototestWork(300);
    // The pixels stay in place; only the announced size is zero. The Win32 code 87 becomes
    // 0x80070057, the same value as E_INVALIDARG above.
    work->imageSize = 0;
    EXPECT_THAT(Run(work.get()), HrIs(HRESULT_FROM_WIN32(ERROR_INVALID_PARAMETER)));
    EXPECT_EQ(work->statuses, std::vector<LONG>{LONG(HRESULT_FROM_WIN32(ERROR_INVALID_PARAMETER))});
  }
}

}  // namespace
