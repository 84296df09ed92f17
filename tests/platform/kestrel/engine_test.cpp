// KREngine.dll loaded from its Bin64 folder and driven through the positions its callers use:
// initialisation, languages, recognition of a known page, layout, events and cancellation.
#include "engine_calls.h"
#include "kestrel/bstr.h"
#include "kestrel/kestrel.h"
#include "kestrel/tesseract_recognizer.h"
#include "support/hr_matchers.h"
#include "support/test_paths.h"
#include "win32/module.h"

#include "com/object.h"

#include <leptonica/allheaders.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

using kestrel_test::CallAt;
using kestrel_test::EventSink;
using kestrel_test::GetAt;
using kestrel_test::LongAt;
using kestrel_test::StringAt;
using vl::ComPtr;
using vl::test::HrIs;

// The failure expected when no language data can be found. It is an HRESULT wrapped around a Win32
// code, so tests compare it for equality and not just for failure.
const HRESULT kNoData = HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);

struct Module {
  HMODULE handle = nullptr;
  PFN_InitializeEngine init = nullptr;
  PFN_DeinitializeEngine deinit = nullptr;
};

// The library is loaded on first use and then kept for the whole process, since nothing here frees
// it. A failed load or a missing export leaves the matching pointer null and reports nothing, so a
// caller must check init and deinit before calling through them.
const Module& EngineModule() {
  static Module m = [] {
    Module r;
    std::string path = vl::test::BinDir() + "/kestrel/Bin64/KREngine.dll";
    r.handle = LoadLibraryA(path.c_str());
    if (r.handle) {
      r.init = reinterpret_cast<PFN_InitializeEngine>(GetProcAddress(r.handle, "InitializeEngine"));
      r.deinit = reinterpret_cast<PFN_DeinitializeEngine>(GetProcAddress(r.handle, "DeinitializeEngine"));
    }
    return r;
  }();
  return m;
}

// Calls through init without a null check, so EngineModule().init must have been asserted first.
// Both strings are locals that live until the call has returned.
HRESULT Initialize(std::u16string_view dataFolder, IEngine** engine) {
  vl::Bstr data(dataFolder), log(u"");
  return EngineModule().init(nullptr, nullptr, nullptr, data.get(), log.get(), 0, engine);
}

// Restores an environment variable when it goes.
class ScopedEnv {
 public:
  // A null value unsets the variable for the lifetime of the object. Only the name's pointer is
  // kept, so the name must outlive the object; a string literal does.
  ScopedEnv(const char* name, const char* value) : name_(name) {
    // The old value is copied before setenv runs, because the pointer from getenv may not survive
    // a change to the environment. had_ keeps a variable that was set to an empty string apart
    // from one that was not set at all, and the destructor needs that to put back the right state.
    if (const char* old = std::getenv(name)) old_ = old, had_ = true;
    value ? setenv(name, value, 1) : unsetenv(name);
  }
  ~ScopedEnv() { had_ ? setenv(name_, old_.c_str(), 1) : unsetenv(name_); }

 private:
  const char* name_;
  std::string old_;
  bool had_ = false;
};

// The process id keeps parallel test processes apart. Within one process each call gives the same
// folder, and create_directories accepts one that already exists.
std::string EmptyFolder() {
  auto dir = std::filesystem::temp_directory_path() / ("kestrel-empty-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  return dir.string();
}

// Gives each test an initialised engine and shuts the library down after it. Objects a test body
// makes from engine_ are locals, so they are gone before TearDown runs.
class EngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure here skips the test body but not TearDown, which is why TearDown checks
    // deinit again before calling it.
    ASSERT_TRUE(EngineModule().init && EngineModule().deinit) << "KREngine.dll or its exports missing";
    ASSERT_THAT(Initialize(u"", engine_.put()), HrIs(S_OK));
    ASSERT_TRUE(engine_);
  }
  void TearDown() override {
    // The fixture's engine reference is dropped before the library is deinitialised, so that no
    // release through it comes after the shutdown.
    engine_ = nullptr;
    if (EngineModule().deinit) { EXPECT_THAT(EngineModule().deinit(), HrIs(S_OK)); }
  }
  ComPtr<IEngine> engine_;
};

// Edges in image pixels, with right and bottom exclusive: a box touching the far border has right
// equal to the image width.
struct Box {
  LONG left, top, right, bottom;
};

struct PageRun {
  // Starts as a failure, so a run whose Process result was never stored cannot pass for a success.
  HRESULT process = E_UNEXPECTED;
  std::u16string text;  // paragraphs joined by "\n"
  std::vector<Box> blocks, lines, chars;
  // Runs parallel to lines: baselines[i] belongs to lines[i], and ReadLayout appends to both
  // together.
  std::vector<LONG> baselines;
};

// The recognition road as the RecognizeImage executor walks it, position by position. The engine
// reads the image's pixels in place: the image must outlive the road.
class Road {
 public:
  // Sets up everything up to the page but does not process it, so a test can still connect a sink.
  // The language is set on the recognizer params reached through params_, the same object Process
  // later hands to the document. CallAt deduces its function type from the arguments, so plain
  // literals are cast to LONG to match the engine's signature.
  Road(IEngine* engine, const cv::Mat& image, LONG dpi) {
    params_ = GetAt<IDocumentProcessingParams>(engine, 30);
    auto page = GetAt<IPageProcessingParams>(params_.get(), 9);
    auto database = GetAt<ILanguageDatabase>(engine, 65);
    vl::Bstr names(u"English");
    auto language = GetAt<ITextLanguage>(database.get(), 10, names.get());
    auto recognizer = GetAt<IRecognizerParams>(page.get(), 10);
    EXPECT_THAT(CallAt(recognizer.get(), 27, language.get()), HrIs(S_OK));
    auto options = GetAt<IBitmapOptions>(engine, 42);
    EXPECT_THAT(CallAt(options.get(), 9, LONG(0)), HrIs(S_OK));
    // Anything but a single channel is announced as 24-bit BGR, so the image must have either one
    // or three channels of eight bits.
    LONG colour = image.channels() == 1 ? KR_COLOR_GRAY8 : KR_COLOR_BGR24;
    // The row length comes from step[0], which counts bytes including any padding, and not from
    // cols. The pixel address travels as a 64-bit integer, and dpi is passed twice, once for each
    // axis.
    imageDoc_ = GetAt<IImageDocument>(engine, 86, colour, LONG(image.cols), LONG(image.rows), LONG(image.step[0]), dpi,
                                      dpi, static_cast<LONGLONG>(reinterpret_cast<uintptr_t>(image.data)),
                                      options.get());
    EXPECT_THAT(CallAt(imageDoc_.get(), 41, LONG(1), LONG(0)), HrIs(S_OK));
    document_ = GetAt<IKRDocument>(engine, 67);
    // The image goes into the document before the pages are asked for, because page 0, fetched
    // below, is the page that image gave.
    EXPECT_THAT(CallAt(document_.get(), 23, imageDoc_.get()), HrIs(S_OK));
    auto pages = GetAt<IKRPages>(document_.get(), 25);
    page_ = GetAt<IKRPage>(pages.get(), 11, LONG(0));
  }
  // Unadvise comes first, while the page and its connection point are still held. point_ stays
  // null when Connect was never called, so a road without a sink skips that step. The members are
  // released after this body in reverse order of declaration: the page before the document, and
  // the document before the image.
  ~Road() {
    if (point_) { EXPECT_THAT(point_->Unadvise(cookie_), HrIs(S_OK)); }
    if (document_) { EXPECT_THAT(CallAt(document_.get(), 33), HrIs(S_OK)); }
  }

  // A failed ASSERT leaves only this function, and the test goes on. The cookie from Advise is
  // kept because the destructor needs it to disconnect the same sink.
  void Connect(IKRProcessingEvents* sink) {
    ComPtr<IConnectionPointContainer> container;
    ASSERT_THAT(page_->QueryInterface(IID_IConnectionPointContainer, container.put_void()), HrIs(S_OK));
    ASSERT_THAT(container->FindConnectionPoint(IID_IKRProcessingEvents, point_.put()), HrIs(S_OK));
    ASSERT_THAT(point_->Advise(sink, &cookie_), HrIs(S_OK));
  }

  IImageDocument* imageDocument() { return imageDoc_.get(); }
  IKRPage* page() { return page_.get(); }

  // The layout is read even when processing failed or was cancelled, which lets a test check that
  // a cancelled run left no blocks. It may be called again on the same road; each call returns a
  // fresh PageRun.
  PageRun Process() {
    PageRun run;
    run.process = CallAt(document_.get(), 8, params_.get());
    ReadLayout(&run);
    return run;
  }

 private:
  // Walks blocks, paragraphs, lines and characters in that order. Each level checks its own calls
  // through GetAt and LongAt, so a wrong position shows up as a failure naming the slot.
  void ReadLayout(PageRun* run) {
    auto layout = GetAt<IKRLayout>(page_.get(), 9);
    auto blocks = GetAt<IKRBlocks>(layout.get(), 25, LONG(0));
    auto pageEngine = GetAt<IEngine>(page_.get(), 7);
    // One character object serves the whole page. Slot 18 of a paragraph refills it for each
    // index, so its box has to be read before the next call.
    auto chars = GetAt<ICharParams>(pageEngine.get(), 59);
    for (LONG b = 0, nb = LongAt(blocks.get(), 10); b < nb; ++b) {
      auto block = GetAt<IKRBlock>(blocks.get(), 11, b);
      auto rect = GetAt<IKRRect>(GetAt<IKRRegion>(block.get(), 9).get(), 27);
      // The rectangle gives left, top, width and height, while Box holds edges; hence the
      // additions. Left 5 and width 20 become right 25.
      LONG l = LongAt(rect.get(), 7), t = LongAt(rect.get(), 9);
      run->blocks.push_back({l, t, l + LongAt(rect.get(), 11), t + LongAt(rect.get(), 13)});
      // The box was stored above, so blocks of other types still count in run->blocks; they just
      // add no text, lines or characters.
      if (LongAt(block.get(), 8) != KR_BLOCK_TEXT) continue;
      auto textBlock = GetAt<ITextBlock>(block.get(), 20);
      auto paragraphs = GetAt<IKRParagraphs>(GetAt<IKRText>(textBlock.get(), 32).get(), 8);
      for (LONG p = 0, np = LongAt(paragraphs.get(), 10); p < np; ++p) {
        auto para = GetAt<IKRParagraph>(paragraphs.get(), 11, p);
        std::u16string text = StringAt(para.get(), 16);
        // The reported length must equal the number of UTF-16 units, since the line ranges and
        // character indexes below are used directly on text.
        EXPECT_EQ(LongAt(para.get(), 17), static_cast<LONG>(text.size()));
        // The separator is added only once there is text before it, so the result never starts
        // with a line break that comes from joining.
        if (!run->text.empty()) run->text += u'\n';
        run->text += text;
        auto lines = GetAt<IKRLines>(para.get(), 10);
        for (LONG i = 0, nl = LongAt(lines.get(), 10); i < nl; ++i) {
          auto line = GetAt<IKRLine>(lines.get(), 11, i);
          // Unlike the block rectangle, a line reports its four edges directly, so nothing is
          // added here.
          run->lines.push_back({LongAt(line.get(), 8), LongAt(line.get(), 9), LongAt(line.get(), 10), LongAt(line.get(), 11)});
          run->baselines.push_back(LongAt(line.get(), 12));
          // A line covers the half-open range from first to first + count in its paragraph's text.
          // With first 10 and count 5 these are indexes 10 to 14, and a text of length 15 is just
          // long enough.
          LONG first = LongAt(line.get(), 13), count = LongAt(line.get(), 14);
          EXPECT_GE(first, 0);
          EXPECT_LE(first + count, static_cast<LONG>(text.size()));
          for (LONG k = first; k < first + count; ++k) {
            // Spaces, tabs and line breaks are left out, so the number of boxes can be compared
            // with the count of visible characters in the truth file.
            if (text[static_cast<size_t>(k)] <= u' ') continue;
            EXPECT_THAT(CallAt(para.get(), 18, k, chars.get()), HrIs(S_OK));
            run->chars.push_back({LongAt(chars.get(), 44), LongAt(chars.get(), 45), LongAt(chars.get(), 46),
                                  LongAt(chars.get(), 47)});
          }
        }
      }
    }
  }

  ComPtr<IDocumentProcessingParams> params_;
  ComPtr<IImageDocument> imageDoc_;
  ComPtr<IKRDocument> document_;
  ComPtr<IKRPage> page_;
  ComPtr<IConnectionPoint> point_;
  DWORD cookie_ = 0;
};

// A file that cannot be opened gives an empty string and no error. The callers notice it anyway:
// an empty truth scores an error rate of 1.0, and an empty log lacks the expected text.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Whitespace runs count as one space; ends trimmed.
std::u32string Normalised(const std::u16string& text) {
  // Leading whitespace is dropped because a space is added only after something else, so " a \n b
  // " becomes "a b". Each UTF-16 unit is widened on its own, so a surrogate pair counts as two
  // characters.
  std::u32string out;
  for (char16_t c : text) {
    bool space = c == u' ' || c == u'\n' || c == u'\t' || c == u'\r';
    if (space) {
      if (!out.empty() && out.back() != U' ') out.push_back(U' ');
    } else {
      out.push_back(c);
    }
  }
  while (!out.empty() && out.back() == U' ') out.pop_back();
  return out;
}

// Edit distance divided by the length of the truth, both after normalising. Reading "cat" where
// the truth is "cart" takes one insertion, so the rate is 1 / 4 = 0.25. Much surplus text can push
// it above 1, and an empty truth gives 1.0, so a missing truth file cannot look like a perfect
// result.
double CharacterErrorRate(const std::u16string& got, const std::u16string& truth) {
  std::u32string a = Normalised(got), b = Normalised(truth);
  std::vector<size_t> row(b.size() + 1);
  // One row of the distance table is enough. Before any recognised character is used, reaching the
  // first j characters of the truth takes j insertions.
  for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    // Holds the previous row's value one column to the left. The row is overwritten in place, so
    // that value has to be saved before it is replaced; up does the same for the next column.
    size_t diagonal = row[0];
    row[0] = i;
    for (size_t j = 1; j <= b.size(); ++j) {
      size_t up = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = up;
    }
  }
  return b.empty() ? 1.0 : double(row[b.size()]) / double(b.size());
}

cv::Mat LoadPhototest(int flags) {
  cv::Mat m = cv::imread(vl::test::SamplesDir() + "/ocr/phototest.tif", flags);
  EXPECT_FALSE(m.empty());
  return m;
}

// A plain TEST, because the fixture would insist on a successful initialisation. In the first two
// rows the null prefix unsets TESSDATA_PREFIX, so a value from the caller's environment cannot
// supply the data that the folder lacks.
TEST(EngineModule, MissingLanguageDataFailsCleanly) {
  ASSERT_TRUE(EngineModule().init);
  const std::string empty = EmptyFolder();
  struct Row {
    const char* name;
    std::u16string dataFolder;
    const char* prefix;  // TESSDATA_PREFIX
  };
  const Row rows[] = {
      {"an empty data folder", kr::Utf8ToUtf16(empty), nullptr},
      {"a data folder that does not exist", kr::Utf8ToUtf16(empty + "/nothing"), nullptr},
      {"TESSDATA_PREFIX naming an empty folder", u"", empty.c_str()},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ScopedEnv env("TESSDATA_PREFIX", row.prefix);
    // A non-null garbage value shows that a failing call writes null to the out parameter;
    // starting from null would prove nothing.
    IEngine* engine = reinterpret_cast<IEngine*>(0xdeadbeef);
    EXPECT_THAT(Initialize(row.dataFolder, &engine), HrIs(kNoData));
    EXPECT_EQ(engine, nullptr);
  }
  // With no place to return an engine, the call must report E_POINTER, although every other
  // argument is null as well.
  EXPECT_THAT(EngineModule().init(nullptr, nullptr, nullptr, nullptr, nullptr, 0, nullptr), HrIs(E_POINTER));
}

TEST_F(EngineTest, ListsTheInstalledLanguagesWithInternalNames) {
  auto languages = GetAt<IKRLanguages>(engine_.get(), 15);
  std::map<std::u16string, LONG> types;
  for (LONG i = 0, n = LongAt(languages.get(), 10); i < n; ++i) {
    auto language = GetAt<IKRLanguage>(languages.get(), 11, i);
    EXPECT_TRUE(GetAt<ITextLanguage>(language.get(), 8));
    std::u16string internal = StringAt(language.get(), 9);
    EXPECT_FALSE(internal.empty());
    EXPECT_FALSE(StringAt(language.get(), 10).empty());
    types[internal] = LongAt(language.get(), 11);
  }
  ASSERT_TRUE(types.count(u"English"));
  EXPECT_EQ(types[u"English"], KR_LANGUAGE_TEXT);
  // count is asked first because operator[] would insert a missing key, and the size of the map is
  // used as an index below. Orientation data may or may not be installed, so its absence is
  // accepted.
  if (types.count(u"OSD")) { EXPECT_EQ(types[u"OSD"], KR_LANGUAGE_AUXILIARY); }
  ComPtr<IKRLanguage> none;
  // The map's size is one past the last index only when the internal names are all different. Two
  // languages sharing a name would make the map smaller, and Item would then succeed and fail this
  // check.
  EXPECT_THAT(languages->Item(LONG(types.size()), none.put()), HrIs(E_INVALIDARG));
}

TEST_F(EngineTest, CompoundTextLanguageTakesInstalledInternalNames) {
  auto database = GetAt<ILanguageDatabase>(engine_.get(), 65);
  struct Row {
    std::u16string names;
    HRESULT expected;
  };
  // Names are separated by commas, and the second row shows that letter case, a space after the
  // comma and a repeated name are accepted. One unknown name spoils the whole list, and OSD is
  // refused because it is auxiliary and not a text language.
  const Row rows[] = {
      {u"English", S_OK}, {u"english, English", S_OK}, {u"Klingon", E_INVALIDARG},
      {u"English,Klingon", E_INVALIDARG}, {u"", E_INVALIDARG}, {u"OSD", E_INVALIDARG},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(kr::Utf16ToUtf8(row.names));
    vl::Bstr names(row.names);
    ITextLanguage* language = reinterpret_cast<ITextLanguage*>(0xdeadbeef);
    EXPECT_THAT(database->CreateCompoundTextLanguage(names.get(), &language), HrIs(row.expected));
    if (row.expected == S_OK) {
      ASSERT_NE(language, nullptr);
      // The raw pointer was needed to start from garbage, so the reference it now owns has to be
      // released by hand.
      language->Release();
    } else {
      EXPECT_EQ(language, nullptr);
    }
  }
}

TEST_F(EngineTest, OpenBitmapBitsChecksTheImage) {
  std::vector<uint8_t> pixels(100 * 30);
  const LONGLONG address = static_cast<LONGLONG>(reinterpret_cast<uintptr_t>(pixels.data()));
  struct Row {
    const char* name;
    LONG colour, width, height, stride, dpi;
    LONGLONG pixels;
    HRESULT expected;
  };
  // The stride of 100 bytes marks the border for 24-bit rows: 33 pixels need 99 bytes and fit, 34
  // need 102 and do not. Each failing row breaks just one value of a valid image, so its error can
  // have no other cause. A null address gives E_POINTER, where the other bad values give
  // E_INVALIDARG.
  const Row rows[] = {
      {"grey", KR_COLOR_GRAY8, 100, 30, 100, 300, address, S_OK},
      {"24-bit", KR_COLOR_BGR24, 33, 30, 100, 300, address, S_OK},
      {"unknown colour type", 3, 100, 30, 100, 300, address, E_INVALIDARG},
      {"zero width", KR_COLOR_GRAY8, 0, 30, 100, 300, address, E_INVALIDARG},
      {"negative height", KR_COLOR_GRAY8, 100, -1, 100, 300, address, E_INVALIDARG},
      {"row shorter than the width", KR_COLOR_BGR24, 34, 30, 100, 300, address, E_INVALIDARG},
      {"zero resolution", KR_COLOR_GRAY8, 100, 30, 100, 0, address, E_INVALIDARG},
      {"no pixels", KR_COLOR_GRAY8, 100, 30, 100, 300, 0, E_POINTER},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    IImageDocument* doc = reinterpret_cast<IImageDocument*>(0xdeadbeef);
    // The null options pointer is deliberate: the valid rows show that an image opens without any.
    EXPECT_THAT(CallAt(engine_.get(), 86, row.colour, row.width, row.height, row.stride, row.dpi, row.dpi, row.pixels,
                       static_cast<IBitmapOptions*>(nullptr), &doc),
                HrIs(row.expected));
    if (row.expected == S_OK) {
      ASSERT_NE(doc, nullptr);
      auto image = GetAt<IKRImage>(doc, 18);
      EXPECT_EQ(LongAt(image.get(), 8), row.width);
      EXPECT_EQ(LongAt(image.get(), 9), row.height);
      EXPECT_EQ(LongAt(image.get(), 11), row.dpi);
      doc->Release();
    } else {
      EXPECT_EQ(doc, nullptr);
    }
  }
}

struct FormatCase {
  const char* name;
  int imreadFlags;
};

class RecognitionTest : public EngineTest, public ::testing::WithParamInterface<FormatCase> {};

// Runs once for each pixel format, with the same limits for both, so grey and colour input have to
// recognise equally well.
TEST_P(RecognitionTest, RecognisesTheKnownPage) {
  cv::Mat image = LoadPhototest(GetParam().imreadFlags);
  ASSERT_EQ(image.channels(), GetParam().imreadFlags == cv::IMREAD_GRAYSCALE ? 1 : 3);
  Road road(engine_.get(), image, 200);
  auto sink = vl::MakeCom<EventSink>();
  road.Connect(sink.get());
  PageRun run = road.Process();
  ASSERT_THAT(run.process, HrIs(S_OK));

  std::string truth = ReadFile(vl::test::SamplesDir() + "/ocr/phototest.txt");
  double cer = CharacterErrorRate(run.text, kr::Utf8ToUtf16(truth));
  EXPECT_LE(cer, 0.02) << kr::Utf16ToUtf8(run.text);

  // Right and bottom may equal the image size because they are exclusive; an empty or inverted box
  // fails.
  auto inside = [&](const Box& b) {
    return b.left >= 0 && b.top >= 0 && b.left < b.right && b.top < b.bottom && b.right <= image.cols &&
           b.bottom <= image.rows;
  };
  ASSERT_FALSE(run.blocks.empty());
  ASSERT_GE(run.lines.size(), 8u);
  size_t visible = std::count_if(truth.begin(), truth.end(), [](char c) { return c > ' '; });
  // Allows for characters the recogniser missed: with 200 visible characters in the truth, at
  // least 200 * 98 / 100 = 196 boxes are needed.
  EXPECT_GE(run.chars.size(), visible * 98 / 100);
  for (const Box& b : run.blocks) EXPECT_TRUE(inside(b));
  for (size_t i = 0; i < run.lines.size(); ++i) {
    EXPECT_TRUE(inside(run.lines[i]));
    // The y axis points down, so a baseline lies below the top of its line and at or above the
    // bottom.
    EXPECT_GT(run.baselines[i], run.lines[i].top);
    EXPECT_LE(run.baselines[i], run.lines[i].bottom);
  }
  for (const Box& b : run.chars) EXPECT_TRUE(inside(b));

  ASSERT_FALSE(sink->progress.empty());
  EXPECT_EQ(sink->progress.front(), 0);
  EXPECT_EQ(sink->progress.back(), 100);
  // is_sorted accepts repeats, so the same percentage may be reported twice, but progress must
  // never go back.
  EXPECT_TRUE(std::is_sorted(sink->progress.begin(), sink->progress.end()));
  EXPECT_TRUE(sink->warnings.empty());
  // A worker keeps this engine for all its pages: nothing of them may pile up in it.
  EXPECT_EQ(kr::EngineCallLog(engine_.get()), nullptr);
}

// The case name becomes part of the test name, so it may hold only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(PixelFormats, RecognitionTest,
                         ::testing::Values(FormatCase{"Grey8", cv::IMREAD_GRAYSCALE}, FormatCase{"Bgr24", cv::IMREAD_COLOR}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(EngineTest, CancelStopsProcessing) {
  cv::Mat image = LoadPhototest(cv::IMREAD_GRAYSCALE);
  struct Row {
    const char* name;
    int cancelAt;
  };
  // The sink cancels at the first event at or above cancelAt. With 0 that is the very first event;
  // with 1 the opening 0 passes and a later event cancels.
  const Row rows[] = {{"before recognition", 0}, {"during recognition", 1}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Road road(engine_.get(), image, 200);
    auto sink = vl::MakeCom<EventSink>();
    sink->cancelAt = row.cancelAt;
    road.Connect(sink.get());
    PageRun run = road.Process();
    EXPECT_THAT(run.process, HrIs(HRESULT_CANCELLED));
    EXPECT_FALSE(sink->eventAfterCancel);
    ASSERT_FALSE(sink->progress.empty());
    EXPECT_GE(sink->progress.back(), row.cancelAt);
    // The last recorded event is the one that cancelled, as eventAfterCancel shows. It must lie
    // below 100, otherwise the run had already finished.
    EXPECT_LT(sink->progress.back(), 100);
    EXPECT_TRUE(run.blocks.empty());
  }
}

// Follows a caller that stops at the warning, corrects the resolution and processes the same page
// again. Both runs use one road, because the correction is made on the page's own image document.
TEST_F(EngineTest, ImplausibleResolutionWarnsAndTheCorrectedOneRecognises) {
  cv::Mat image = LoadPhototest(cv::IMREAD_GRAYSCALE);
  Road road(engine_.get(), image, 1200);
  auto sink = vl::MakeCom<EventSink>();
  sink->cancelOnWarning = true;
  road.Connect(sink.get());
  PageRun first = road.Process();
  EXPECT_THAT(first.process, HrIs(HRESULT_CANCELLED));
  ASSERT_EQ(sink->warnings.size(), 1u);
  std::string warning = kr::Utf16ToUtf8(sink->warnings[0]);
  EXPECT_THAT(warning, ::testing::HasSubstr("resolution is incorrect: 200 dpi"));

  sink->cancelOnWarning = false;
  auto processed = GetAt<IImageDocument>(road.page(), 8);
  // Sets the resolution the warning proposed. The second run then gives no new warning, so the
  // count below stays at 1 from the first run.
  EXPECT_THAT(CallAt(processed.get(), 25, LONG(200)), HrIs(S_OK));
  PageRun second = road.Process();
  EXPECT_THAT(second.process, HrIs(S_OK));
  EXPECT_EQ(sink->warnings.size(), 1u);
  EXPECT_FALSE(second.text.empty());
  EXPECT_EQ(LongAt(GetAt<IKRImage>(processed.get(), 18).get(), 11), 200);
  EXPECT_EQ(LongAt(processed.get(), 12), KR_ROTATE_NONE);
}

TEST_F(EngineTest, StartLoggingWritesTheEngineLogAtTheCallersPath) {
  const std::string folder = EmptyFolder();
  const std::string file = folder + "/KestrelOCR.log";
  // A log left by an earlier run could otherwise satisfy the final check.
  std::filesystem::remove(file);
  struct Row {
    const char* name;
    std::u16string path;
    HRESULT expected;
  };
  // The first row joins folder and file with a backslash, yet the log is read back through the
  // forward-slash path, so the engine has to convert separators. The two failing rows come after
  // it on purpose: the log line checked at the end shows that a refused path leaves the logging
  // already started in place.
  const Row rows[] = {
      {"a Windows-style path", kr::Utf8ToUtf16(folder) + u"\\KestrelOCR.log", S_OK},
      {"an empty path", u"", E_INVALIDARG},
      {"a folder that does not exist", kr::Utf8ToUtf16(folder) + u"/none/KestrelOCR.log",
       HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND)},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    vl::Bstr path(row.path);
    EXPECT_THAT(CallAt(engine_.get(), 92, path.get(), VARIANT_BOOL(-1)), HrIs(row.expected));
  }
  cv::Mat image = LoadPhototest(cv::IMREAD_GRAYSCALE);
  Road road(engine_.get(), image, 200);
  EXPECT_THAT(road.Process().process, HrIs(S_OK));
  EXPECT_THAT(ReadFile(file), ::testing::HasSubstr("Process page=1 dpi=200 languages=eng hr=00000000"));
}

TEST(ResolutionRule, WarnsOnlyForImplausibleTextHeights) {
  struct Row {
    const char* name;
    std::vector<int> heights;
    int dpi;
    int expected;
  };
  // Text height in points is pixels * 72 / dpi. 31 pixels at 186 dpi are 12 points and pass; at
  // 1200 dpi they are 1.86 points, and 200 is proposed, close to the 186 that would make them 12.
  // The borders shown as still fine are 40 points and 50 * 72 / 900 = 4 points. Zero means no
  // warning, which is also the answer for fewer than three lines or no resolution.
  const Row rows[] = {
      {"12-point lines at their resolution", {31, 31, 24, 31, 30}, 186, 0},
      {"the same page announced at 1200 dpi", {31, 31, 24, 31, 30}, 1200, 200},
      {"a 300 dpi page announced at 72 dpi", {50, 50, 48, 52}, 72, 300},
      {"a 72 dpi page announced at 600 dpi", {12, 12, 13}, 600, 72},
      {"40 points is still text", {40, 40, 40}, 72, 0},
      {"4 points is still text", {50, 50, 50}, 900, 0},
      {"fewer than three lines", {200, 200}, 72, 0},
      {"no resolution", {31, 31, 31}, 0, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(kr::EstimateResolution(row.heights, row.dpi), row.expected);
  }
}

TEST(ResolutionRule, TextHeightIsAcrossTheLineOnATurnedPage) {
  struct Row {
    const char* name;
    std::vector<std::pair<int, int>> boxes;  // width, height
    std::vector<int> expected;
  };
  // The direction is decided for the page as a whole and not line by line. In the third row the
  // box of 12 by 30 is narrower than it is high, yet its height is 30, because the other lines run
  // across; taking the shorter side of each box would give 12.
  const Row rows[] = {
      {"lines across the page", {{544, 30}, {582, 31}, {187, 24}}, {30, 31, 24}},
      {"a page turned a quarter", {{30, 544}, {31, 582}, {24, 187}}, {30, 31, 24}},
      {"a one-letter line among lines across", {{544, 30}, {12, 30}, {582, 31}}, {30, 30, 31}},
      {"no lines", {}, {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(kr::TextLineHeights(row.boxes), row.expected);
  }
}

// Widths around the eight pixels of a byte and the 32 of a word; bytes past the width hold grey,
// which is not page.
TEST(BilevelPage, ABlackAndWhiteGreyPageIsTheBilevelPageItWas) {
  struct Row {
    const char* name;
    LONG width, height, padding;
    int greyAt;  // the pixel made grey, or -1
  };
  const Row rows[] = {
      {"one pixel", 1, 1, 3, -1},        {"seven a row", 7, 3, 1, -1}, {"eight a row", 8, 2, 0, -1},
      {"nine a row", 9, 4, 7, -1},       {"33 a row", 33, 5, 3, -1},   {"a page row", 640, 6, 0, -1},
      {"grey first pixel", 33, 5, 3, 0}, {"grey last pixel", 33, 5, 3, 33 * 5 - 1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const LONG stride = row.width + row.padding;
    // Every byte starts as grey and only the pixels inside the width are overwritten below. A
    // conversion that looked at the padding would find grey there and refuse the page.
    std::vector<uint8_t> pixels(size_t(stride) * size_t(row.height), 128);
    // Works out as (x + y) % 3 == 0, so the pattern shifts by one from row to row, and a wrong bit
    // order or row offset shows up as wrong pixels.
    auto black = [](LONG x, LONG y) { return (x * 7 + y * 13) % 3 == 0; };
    for (LONG y = 0; y < row.height; ++y)
      for (LONG x = 0; x < row.width; ++x) pixels[size_t(y * stride + x)] = black(x, y) ? 0 : 255;
    // greyAt counts pixels without padding. For 33 * 5 - 1 = 164 the row is 4 and the column 32,
    // which with a stride of 36 is byte 176. The value 254 is one short of white, so even the
    // slightest grey must make the conversion return null.
    if (row.greyAt >= 0) pixels[size_t(row.greyAt / row.width * stride + row.greyAt % row.width)] = 254;
    kr::PageImage image;
    image.pixels = pixels.data();
    image.width = row.width, image.height = row.height, image.bytesPerRow = stride;
    Pix* pix = kr::BilevelFromGrey(image);
    if (row.greyAt >= 0) {
      EXPECT_EQ(pix, nullptr);
      continue;
    }
    ASSERT_NE(pix, nullptr);
    EXPECT_EQ(pixGetDepth(pix), 1);
    EXPECT_EQ(pixGetWidth(pix), row.width);
    EXPECT_EQ(pixGetHeight(pix), row.height);
    int wrong = 0;
    for (LONG y = 0; y < row.height; ++y)
      for (LONG x = 0; x < row.width; ++x) {
        l_uint32 bit = 0;
        pixGetPixel(pix, x, y, &bit);
        // In a one-bit Pix a set bit is black, the reverse of the grey input, where black is 0.
        wrong += (bit == 1) != black(x, y);
      }
    EXPECT_EQ(wrong, 0);
    pixDestroy(&pix);
  }
}

// On a turned page the line boxes are taller than wide. Measuring their long side as the text
// height would make the true resolution look implausible and raise the warning that must not
// appear here.
TEST_F(EngineTest, ATurnedPageAtItsResolutionGivesNoWarning) {
  cv::Mat image = cv::imread(vl::test::SamplesDir() + "/ocr/phototest-rotated-R.png", cv::IMREAD_GRAYSCALE);
  ASSERT_FALSE(image.empty());
  Road road(engine_.get(), image, 200);
  auto sink = vl::MakeCom<EventSink>();
  road.Connect(sink.get());
  PageRun run = road.Process();
  EXPECT_THAT(run.process, HrIs(S_OK));
  EXPECT_TRUE(sink->warnings.empty());
  EXPECT_FALSE(run.text.empty());
}

}  // namespace
