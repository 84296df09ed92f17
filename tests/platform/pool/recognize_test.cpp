// A page image recognised through the real PoolWorker program started by the pool stand-in:
// pull and push mode, the 'OCR1' bytes of a scripted page, cancellation across the processes,
// refused input, the resolution retry, and the page mapping gone after every item.
#include "pool/recognize.h"

#include "pool/pool_server.h"

#include "scripted_page.h"

#include "com/com.h"
#include "support/hr_matchers.h"
#include "support/test_paths.h"
#include "win32/handle.h"
#include "win32/mapping.h"
#include "win32/string.h"
#include "lxcrt/shared_state.h"

#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

using vl::test::HrIs;

std::string Phototest() { return vl::test::SamplesDir() + "/ocr/phototest.tif"; }

std::u16string Truth() {
  std::ifstream in(vl::test::SamplesDir() + "/ocr/phototest.txt");
  std::stringstream s;
  s << in.rdbuf();
  return vl::win32::Utf8ToUtf16(s.str());
}

std::u16string WithoutSpace(const std::u16string& text) {
  std::u16string out;
  for (char16_t c : text)
    if (c > u' ') out += c;
  return out;
}

double CharacterErrorRate(const std::u16string& got, const std::u16string& truth) {
  const std::u16string a = WithoutSpace(got), b = WithoutSpace(truth);
  std::vector<size_t> row(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    size_t diagonal = row[0];
    row[0] = i;
    for (size_t j = 1; j <= b.size(); ++j) {
      const size_t up = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = up;
    }
  }
  return b.empty() ? 1.0 : double(row[b.size()]) / double(b.size());
}

// Neither the named object nor its backing file outlives the item. The folder is looked at first:
// opening the name would itself remove an object whose holders all died.
void ExpectMappingGone(const std::u16string& name) {
  ASSERT_EQ(name.size(), 38u);
  const std::string inner = vl::win32::Utf16ToUtf8(name.substr(1, 36));
  for (const auto& entry : std::filesystem::directory_iterator("/dev/shm"))
    EXPECT_EQ(entry.path().filename().string().find(inner), std::string::npos) << entry.path();
  HANDLE h = OpenFileMappingW(FILE_MAP_READ, FALSE, name.c_str());
  EXPECT_EQ(h, nullptr);
  if (h) CloseHandle(h);
}

std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class RecognizeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_THAT(coinit_.hr(), HrIs(S_OK));
    options_.workerPath = vl::test::BinDir() + "/PoolWorker";
    options_.engineFolder = vl::test::BinDir() + "/kestrel";
  }
  vl::com::ScopedCoInit coinit_;
  vl::pool::RecognizeOptions options_;
  vl::pool::RecognizeOutcome outcome_;
};

TEST_F(RecognizeTest, PhototestInPullAndPushMode) {
  for (bool push : {false, true}) {
    SCOPED_TRACE(push ? "push" : "pull");
    options_.push = push;
    ASSERT_THAT(vl::pool::RecognizeImageFile(Phototest(), options_, &outcome_), HrIs(S_OK));
    EXPECT_TRUE(outcome_.reported);
    EXPECT_THAT(outcome_.status, HrIs(S_OK));
    EXPECT_LE(CharacterErrorRate(outcome_.page.Text(), Truth()), 0.02) << vl::win32::Utf16ToUtf8(outcome_.page.Text());
    ExpectMappingGone(outcome_.mappingName);
    ASSERT_FALSE(outcome_.progress.empty());
    EXPECT_TRUE(std::is_sorted(outcome_.progress.begin(), outcome_.progress.end()));
    EXPECT_EQ(outcome_.progress.back(), 90);
    EXPECT_NE(std::find(outcome_.languages.begin(), outcome_.languages.end(), u"eng"), outcome_.languages.end());
    // Every word lies inside the 640 x 480 page and reads as it was printed.
    ASSERT_GT(outcome_.page.words.size(), 50u);
    for (const auto& w : outcome_.page.words) {
      EXPECT_LT(w.box.left, w.box.right);
      EXPECT_LT(w.box.top, w.box.bottom);
      EXPECT_GE(w.box.left, 0);
      EXPECT_LE(w.box.right, 640);
      EXPECT_GE(w.box.top, 0);
      EXPECT_LE(w.box.bottom, 480);
    }
    EXPECT_EQ(outcome_.page.words.front().text, u"This");
  }
}

struct CommandLineWord {
  std::u16string text;
  int left, top, right, bottom;
};

// The words of the engine's own command line ("tesseract IMAGE - tsv"); empty when it cannot run.
std::vector<CommandLineWord> CommandLineWords(const std::string& image) {
  std::vector<CommandLineWord> words;
  const std::string command = "OMP_THREAD_LIMIT=1 tesseract '" + image + "' - tsv 2>/dev/null";
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return words;
  std::string out;
  char buf[4096];
  for (size_t n; (n = fread(buf, 1, sizeof buf, pipe)) > 0;) out.append(buf, n);
  pclose(pipe);
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    std::vector<std::string> fields;
    std::istringstream cells(line);
    for (std::string cell; std::getline(cells, cell, '\t');) fields.push_back(cell);
    if (fields.size() < 12 || fields[0] != "5" || fields[11].empty()) continue;
    const int left = std::stoi(fields[6]), top = std::stoi(fields[7]);
    words.push_back({vl::win32::Utf8ToUtf16(fields[11]), left, top, left + std::stoi(fields[8]),
                     top + std::stoi(fields[9])});
  }
  return words;
}

// On a page turned by a quarter the words still stand where they are printed: each word of the
// command line's has a word of the same text whose box is within 5 pixels of its box.
TEST_F(RecognizeTest, WordsOfATurnedPageStandWhereTheCommandLineFindsThem) {
  const std::string page = vl::test::SamplesDir() + "/ocr/phototest-rotated-R.png";
  const std::vector<CommandLineWord> expected = CommandLineWords(page);
  if (expected.empty()) GTEST_SKIP() << "the engine's command line is not installed";
  ASSERT_THAT(vl::pool::RecognizeImageFile(page, options_, &outcome_), HrIs(S_OK));
  std::vector<const vl::pool::OcrWord*> words;
  for (const auto& w : outcome_.page.words)
    if (w.kind == 0) words.push_back(&w);
  EXPECT_EQ(words.size(), expected.size());
  for (const CommandLineWord& e : expected) {
    SCOPED_TRACE(vl::win32::Utf16ToUtf8(e.text) + " at " + std::to_string(e.left) + "," + std::to_string(e.top));
    float best = 1e9f;
    for (const vl::pool::OcrWord* w : words) {
      if (w->text != e.text) continue;
      const float off = std::max({std::abs(w->box.left - float(e.left)), std::abs(w->box.top - float(e.top)),
                                  std::abs(w->box.right - float(e.right)), std::abs(w->box.bottom - float(e.bottom))});
      best = std::min(best, off);
    }
    EXPECT_LE(best, 5.0f);
  }
}

TEST_F(RecognizeTest, ScriptedPageSendsTheExpectedBlock) {
  options_.engineFolder = vl::test::BinDir() + "/scripted-engine";
  std::vector<BYTE> white(40 * 30, 255);
  vl::pool::PageImageView page{white.data(), 40, 30, 40, vl::pool::PagePixelFormat::Grey8, 300, 300};
  ASSERT_THAT(vl::pool::RecognizeImageBuffer(page, options_, &outcome_), HrIs(S_OK));
  EXPECT_EQ(outcome_.block, pooltest::ExpectedScriptedBlock());
  EXPECT_EQ(outcome_.page.Text(), u"ab");
  ASSERT_EQ(outcome_.page.words.size(), 1u);
  const auto& box = outcome_.page.words[0].box;
  EXPECT_EQ(box.left, 10);
  EXPECT_EQ(box.top, 10);
  EXPECT_EQ(box.right, 20);
  EXPECT_EQ(box.bottom, 18);
  ExpectMappingGone(outcome_.mappingName);
}

TEST_F(RecognizeTest, CancellationBeforeAndDuringProcessing) {
  struct Row {
    const char* name;
    bool push;
    bool before;  // IsCancelled says stop from its first poll; else the first engine progress stops it
  };
  const Row rows[] = {{"before, pull", false, true}, {"before, push", true, true}, {"during, pull", false, false},
                      {"during, push", true, false}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    bool stop = row.before;
    options_.push = row.push;
    options_.cancelled = [&] { return stop; };
    options_.progress = [&](int percent) { return stop = stop || percent > 10; };
    EXPECT_THAT(vl::pool::RecognizeImageFile(Phototest(), options_, &outcome_), HrIs(HRESULT_CANCELLED));
    EXPECT_TRUE(outcome_.block.empty());
    if (row.before) {
      // Returned without a report, before the mapping exists.
      EXPECT_FALSE(outcome_.reported);
      EXPECT_TRUE(outcome_.mappingName.empty());
      if (row.push) {
        EXPECT_THAT(outcome_.doWork, HrIs(HRESULT_CANCELLED));
      }
    } else {
      EXPECT_TRUE(outcome_.reported);
      ExpectMappingGone(outcome_.mappingName);
    }
  }
}

TEST_F(RecognizeTest, RefusedInputAndFailingWorkers) {
  cv::Mat grey = cv::imread(Phototest(), cv::IMREAD_GRAYSCALE);
  ASSERT_FALSE(grey.empty());
  vl::pool::PageImageView page{grey.data, grey.cols, grey.rows, LONG(grey.step[0]),
                               vl::pool::PagePixelFormat::Grey8, 200, 200};
  {
    SCOPED_TRACE("unsupported pixel format");
    EXPECT_THAT(vl::pool::RecognizeImageAs(page, 4, options_, &outcome_), HrIs(E_INVALIDARG));
    EXPECT_TRUE(outcome_.reported);
    EXPECT_TRUE(outcome_.block.empty());
    ExpectMappingGone(outcome_.mappingName);
  }
  {
    SCOPED_TRACE("no engine in the engine folder");
    options_.engineFolder = vl::test::ScratchPath("no-engine").string();
    EXPECT_THAT(vl::pool::RecognizeImageBuffer(page, options_, &outcome_), HrIs(HRESULT(0x83FF007E)));
    EXPECT_TRUE(outcome_.reported);
    EXPECT_TRUE(outcome_.mappingName.empty());
  }
  {
    SCOPED_TRACE("no worker program");
    options_.workerPath = vl::test::ScratchPath("no-worker").string();
    EXPECT_THAT(vl::pool::RecognizeImageBuffer(page, options_, &outcome_), HrIs(HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)));
  }
}

TEST_F(RecognizeTest, UnknownLanguagesAreNamedAndNothingIsRecognised) {
  struct Row {
    std::u16string languages;
    std::vector<std::u16string> unknown;
  };
  // "deu-CH" is the worker's rule at work: no code it has goes on with "-CH".
  const Row rows[] = {{u"xyz", {u"xyz"}}, {u"eng,qq", {u"qq"}}, {u"e", {u"e"}}, {u"deu-CH", {u"deu-CH"}},
                      {u"eng+deu-CH+fr", {u"deu-CH", u"fr"}}};
  for (const Row& row : rows) {
    SCOPED_TRACE(vl::win32::Utf16ToUtf8(row.languages));
    options_.languages = row.languages;
    EXPECT_THAT(vl::pool::RecognizeImageFile(Phototest(), options_, &outcome_), HrIs(E_INVALIDARG));
    EXPECT_EQ(outcome_.unknownLanguages, row.unknown);
    EXPECT_TRUE(outcome_.block.empty());
    EXPECT_TRUE(outcome_.mappingName.empty());
  }
}

TEST_F(RecognizeTest, FilesThatAreNoPageImage) {
  struct Row {
    const char* name;
    std::string path;
    HRESULT hr;
  };
  const Row rows[] = {
      {"missing", vl::test::ScratchPath("missing.tif").string(), HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)},
      {"a folder", vl::test::SamplesDir(), HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)},
      {"text", vl::test::SamplesDir() + "/ocr/phototest.txt", E_INVALIDARG},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_THAT(vl::pool::RecognizeImageFile(row.path, options_, &outcome_), HrIs(row.hr));
    EXPECT_EQ(outcome_.workerExitCode, -1);  // no worker was started
  }
}

// Ink drawn only in the alpha channel over transparent black, as drawing programs save text on a
// transparent ground: the page is read as it is shown, over white.
TEST_F(RecognizeTest, APageWithTransparencyIsReadOverWhite) {
  const cv::Mat grey = cv::imread(Phototest(), cv::IMREAD_GRAYSCALE);
  ASSERT_FALSE(grey.empty());
  cv::Mat ink;
  cv::bitwise_not(grey, ink);
  const cv::Mat black = cv::Mat::zeros(grey.size(), CV_8UC1);
  cv::Mat rgba;
  cv::merge(std::vector<cv::Mat>{black, black, black, ink}, rgba);
  const std::string path = vl::test::ScratchPath("transparent-ground.png").string();
  ASSERT_TRUE(cv::imwrite(path, rgba));
  ASSERT_THAT(vl::pool::RecognizeImageFile(path, options_, &outcome_), HrIs(S_OK));
  std::filesystem::remove(path);
  EXPECT_LE(CharacterErrorRate(outcome_.page.Text(), Truth()), 0.02) << vl::win32::Utf16ToUtf8(outcome_.page.Text());
}

// A file that starts as a page image but cannot be read is found out while the worker starts:
// the worker gets no page and ends by itself.
TEST_F(RecognizeTest, APageImageCutShortIsUnreadableAndTheWorkerEnds) {
  const std::string cut = vl::test::ScratchPath("cut-short.png").string();
  {
    std::ifstream in(vl::test::SamplesDir() + "/ocr/phototest-rotated-R.png", std::ios::binary);
    std::vector<char> head(200);
    in.read(head.data(), std::streamsize(head.size()));
    std::ofstream(cut, std::ios::binary).write(head.data(), in.gcount());
  }
  EXPECT_THAT(vl::pool::RecognizeImageFile(cut, options_, &outcome_), HrIs(E_INVALIDARG));
  EXPECT_TRUE(outcome_.imageUnreadable);
  EXPECT_TRUE(outcome_.mappingName.empty());
  EXPECT_EQ(outcome_.workerSignal, 0);
  EXPECT_FALSE(outcome_.workerSilent);
  EXPECT_NE(outcome_.workerExitCode, -1);
  // A readable page is not called unreadable.
  ASSERT_THAT(vl::pool::RecognizeImageFile(Phototest(), options_, &outcome_), HrIs(S_OK));
  EXPECT_FALSE(outcome_.imageUnreadable);
}

// The page at 300 dpi (phototest is 200 dpi) announced as 72: the engine's warning names the
// resolution of its text and the worker processes the page again at it.
TEST_F(RecognizeTest, ResolutionRetryOnAPageAnnouncedAtTooLowAResolution) {
  cv::Mat grey = cv::imread(Phototest(), cv::IMREAD_GRAYSCALE);
  cv::resize(grey, grey, cv::Size(), 1.5, 1.5, cv::INTER_CUBIC);
  vl::pool::PageImageView page{grey.data, grey.cols, grey.rows, LONG(grey.step[0]),
                               vl::pool::PagePixelFormat::Grey8, 72, 72};
  const std::filesystem::path log = vl::test::ScratchPath("retry-log.txt");
  options_.workerStderr = log.string();
  setenv("ZOCR_ENABLE_LOG", "1", 1);
  const HRESULT hr = vl::pool::RecognizeImageBuffer(page, options_, &outcome_);
  unsetenv("ZOCR_ENABLE_LOG");
  ASSERT_THAT(hr, HrIs(S_OK));
  const std::string text = ReadFile(log);
  std::filesystem::remove(log);
  EXPECT_NE(text.find("*** RESOLUTION IS FIXED: 72 -> 300"), std::string::npos) << text;
  EXPECT_NE(text.find("IKRDocument::Process(II)=00000000"), std::string::npos);
  EXPECT_LE(CharacterErrorRate(outcome_.page.Text(), Truth()), 0.02);
  ExpectMappingGone(outcome_.mappingName);
}

// The pool's worker: the one child process of this thread.
pid_t WorkerPid() {
  std::ifstream in("/proc/self/task/" + std::to_string(gettid()) + "/children");
  long pid = 0;
  in >> pid;
  return pid_t(pid);
}

// Nothing of a worker stays in /dev/shm: neither its page mapping nor its runtime's per-process
// objects.
void ExpectNothingLeftOf(pid_t pid, const std::u16string& mappingName) {
  ExpectMappingGone(mappingName);
  char mutexName[64], stateName[64];
  LXSharedStateNames(DWORD(pid), mutexName, stateName);
  for (const auto& entry : std::filesystem::directory_iterator("/dev/shm")) {
    const std::string file = entry.path().filename().string();
    for (const std::string name : {mutexName, stateName})
      EXPECT_FALSE(file.size() > name.size() && file.compare(file.size() - name.size(), name.size(), name) == 0 &&
                   file[file.size() - name.size() - 1] == '.')
          << file;
  }
}

// A worker that dies on a page is reported as stopped by its signal; one that stops answering is
// ended after the silence timeout and reported as such. Either way nothing of it is left behind.
TEST_F(RecognizeTest, AWorkerKilledOrStoppedMidPage) {
  struct Row {
    const char* name;
    int signal;  // sent to the worker at its first progress report
    bool push;
    HRESULT expected;
    bool silent;
  };
  const Row rows[] = {
      {"killed, pull", SIGKILL, false, RPC_S_SERVER_UNAVAILABLE, false},
      {"killed, push", SIGKILL, true, RPC_S_SERVER_UNAVAILABLE, false},
      {"stopped, pull", SIGSTOP, false, RPC_E_TIMEOUT, true},
      {"stopped, push", SIGSTOP, true, RPC_E_TIMEOUT, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    options_.push = row.push;
    // Longer than the worker's start and engine load take on a busy machine, before its first report.
    options_.workerSilenceMs = 15000;
    pid_t worker = 0;
    options_.progress = [&](int) {
      if (!worker) {
        worker = WorkerPid();
        if (worker > 0) kill(worker, row.signal);
      }
      return false;
    };
    const auto started = std::chrono::steady_clock::now();
    EXPECT_THAT(vl::pool::RecognizeImageFile(Phototest(), options_, &outcome_), HrIs(row.expected));
    ASSERT_GT(worker, 0);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(120));
    EXPECT_FALSE(outcome_.reported);
    EXPECT_EQ(outcome_.workerSignal, SIGKILL);
    EXPECT_EQ(outcome_.workerSilent, row.silent);
    EXPECT_TRUE(outcome_.block.empty());
    ExpectNothingLeftOf(worker, outcome_.mappingName);
  }
}

// Several pages through one session: one worker starts (its log shows one session), every page
// is asked for after the one before came back, and each page's words are its own.
TEST_F(RecognizeTest, OneWorkerRecognisesEveryPageOfASession) {
  cv::Mat grey = cv::imread(Phototest(), cv::IMREAD_GRAYSCALE);
  ASSERT_FALSE(grey.empty());
  std::vector<BYTE> white(40 * 30, 255);
  const vl::pool::PageImageView pages[] = {
      {grey.data, grey.cols, grey.rows, LONG(grey.step[0]), vl::pool::PagePixelFormat::Grey8, 200, 200},
      {white.data(), 40, 30, 40, vl::pool::PagePixelFormat::Grey8, 300, 300},
      {grey.data, grey.cols, grey.rows, LONG(grey.step[0]), vl::pool::PagePixelFormat::Grey8, 200, 200},
  };
  for (bool push : {false, true}) {
    SCOPED_TRACE(push ? "push" : "pull");
    options_.push = push;
    const std::filesystem::path log = vl::test::ScratchPath(push ? "session-push.log" : "session-pull.log");
    options_.workerStderr = log.string();
    std::vector<std::string> events;
    std::vector<vl::pool::RecognizeOutcome> outcomes;
    vl::pool::RecognizeSession session(options_);
    setenv("LPP_ENABLE_LOG", "1", 1);
    setenv("ZOCR_ENABLE_LOG", "1", 1);  // the engine loader says when it creates an engine
    const HRESULT hr = session.Run(
        [&](size_t page, vl::pool::PageImageView* image) -> HRESULT {
          events.push_back("next " + std::to_string(page));
          if (page >= std::size(pages)) return S_FALSE;
          *image = pages[page];
          return S_OK;
        },
        [&](size_t page, vl::pool::RecognizeOutcome& outcome) -> HRESULT {
          events.push_back("done " + std::to_string(page));
          outcomes.push_back(std::move(outcome));
          return S_OK;
        });
    unsetenv("LPP_ENABLE_LOG");
    unsetenv("ZOCR_ENABLE_LOG");
    ASSERT_THAT(hr, HrIs(S_OK));
    // Pull mode ends as the pool tells it to: with GetWork's E_ABORT as the worker's exit code.
    EXPECT_EQ(session.workerExitCode(), push ? 0 : 4);
    EXPECT_EQ(events, (std::vector<std::string>{"next 0", "done 0", "next 1", "done 1", "next 2", "done 2", "next 3"}));
    ASSERT_EQ(outcomes.size(), 3u);
    for (const auto& o : outcomes) {
      EXPECT_THAT(o.status, HrIs(S_OK));
      ExpectMappingGone(o.mappingName);
    }
    EXPECT_LE(CharacterErrorRate(outcomes[0].page.Text(), Truth()), 0.02);
    EXPECT_TRUE(outcomes[1].page.words.empty());
    EXPECT_EQ(outcomes[2].page.Text(), outcomes[0].page.Text());
    const std::string text = ReadFile(log);
    std::filesystem::remove(log);
    size_t sessions = 0;
    for (size_t at = text.find("): .\n"); at != std::string::npos; at = text.find("): .\n", at + 1)) ++sessions;
    EXPECT_EQ(sessions, 1u) << text;
    // The pages share the engine made for the first: the engine is not started again for a page.
    size_t engines = 0;
    for (size_t at = text.find("KREngine initialized successfully!"); at != std::string::npos;
         at = text.find("KREngine initialized successfully!", at + 1))
      ++engines;
    EXPECT_EQ(engines, 1u) << text;
  }
}

// A page that fails ends the session: no later page is asked for, and the failure is the answer.
TEST_F(RecognizeTest, AFailedPageEndsTheSession) {
  std::vector<BYTE> white(40 * 30, 255);
  options_.engineFolder = vl::test::BinDir() + "/scripted-engine";
  vl::pool::RecognizeSession session(options_);
  size_t asked = 0;
  const HRESULT hr = session.Run(
      [&](size_t, vl::pool::PageImageView* image) -> HRESULT {
        ++asked;
        *image = {white.data(), 40, 30, 40, vl::pool::PagePixelFormat::Grey8, 300, 300};
        return S_OK;
      },
      [&](size_t, vl::pool::RecognizeOutcome&) -> HRESULT { return E_ABORT; });
  EXPECT_THAT(hr, HrIs(E_ABORT));
  EXPECT_EQ(asked, 1u);
  EXPECT_EQ(session.workerExitCode(), 4);  // told to stop, not dead
}

// A worker whose mapping is smaller than the image it asked for gets a failure, and the pool writes
// nothing past the mapping.
// The pool writes only into a page mapping: one too small for the image is refused, and so is any
// name that is not a page mapping's (it could name another object of the user's).
TEST(PoolImageHandOver, OnlyAPageMappingLargeEnoughIsWritten) {
  struct Row {
    const char* name;
    std::string mappingName;
    LONG status;
    std::u16string recorded;
  };
  const Row rows[] = {
      {"smaller than the image", "{5A0B1C2D-3E4F-4A5B-8C6D-7E8F9A0B1C2D}", LONG(HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED)),
       u"{5A0B1C2D-3E4F-4A5B-8C6D-7E8F9A0B1C2D}"},
      {"not a page mapping's name", "Local\\lxcrt.pool.test", LONG(E_INVALIDARG), u""},
      {"a GUID without braces", "5A0B1C2D-3E4F-4A5B-8C6D-7E8F9A0B1C2D", LONG(E_INVALIDARG), u""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    vl::com::ScopedCoInit coinit;
    vl::pool::PoolServer server;
    ASSERT_THAT(server.Start(), HrIs(S_OK));
    std::vector<BYTE> pixels(100 * 100, 255);
    server.AddWork(0, u"{2C0321A4-8838-49DF-99BD-AE32B372F67C}");
    auto input = std::make_shared<vl::pool::RecognizeInput>();
    input->pixels = pixels.data();
    input->width = input->height = input->bytesPerRow = 100;
    input->xResolution = input->yResolution = 300;
    server.LastItem().recognize = input;
    WCHAR clsid[39];
    StringFromGUID2(server.clsid(), clsid, 39);
    int exitCode = -1;
    ASSERT_THAT(server.RunWorkerWithArgs(vl::test::BinDir() + "/short_mapping_worker",
                                         {vl::win32::Utf16ToUtf8(clsid), "0", row.mappingName}, &exitCode),
                HrIs(S_OK));
    EXPECT_EQ(exitCode, 0);
    const auto& item = server.items()[0];
    EXPECT_EQ(item.statuses, std::vector<LONG>{row.status});
    EXPECT_EQ(item.mappingName, row.recorded);
    EXPECT_FALSE(item.imageWritten);
  }
}

}  // namespace
