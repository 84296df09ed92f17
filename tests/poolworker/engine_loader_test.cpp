// The engine loader against an engine library stood in for through the worker's system table:
// path, remembered failures, mode changes, owner thread, teardown; and the engine's language list.
#include "EngineLoader.h"
#include "OcrLog.h"
#include "WorkerSystem.h"
#include "support/hr_matchers.h"
#include "support/test_paths.h"

#include "win32/file.h"
#include "win32/string.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

using ocr::EngineLoader;
using vl::test::HrIs;

// Level 2: the engine's own log is started at each engine creation. The level is read once.
const bool kLogLevel2 = setenv("ZOCR_ENABLE_LOG", "2", 1) == 0;
// Filled through the system table's debug output entry. It is global because that entry is a plain
// function pointer and can carry no state of its own.
std::vector<std::string> g_logLines;
void CaptureLine(const char* text) { g_logLines.push_back(text); }

// Marks the test as failed without stopping it, then returns an error so that the calling code
// still gets a defined answer.
HRESULT Unexpected(const char* what) {
  ADD_FAILURE() << "unexpected engine call " << what;
  return E_NOTIMPL;
}

class FakeTextLanguage : public vl::ComObject<ITextLanguage> {};

// One entry of the engine's language list. The names are kept as bare pointers, so they must
// outlive the object; the callers here pass literals.
class FakeLanguage : public vl::ComObject<IKRLanguage> {
 public:
  FakeLanguage(LONG type, const char16_t* internal, const char16_t* display, bool hasObject)
      : type_(type), internal_(internal), display_(display), hasObject_(hasObject) {}
  // Detaching hands the new object's reference to the caller. With hasObject false the out pointer
  // is null and the call fails, which is how an entry without a language object is staged.
  HRESULT STDMETHODCALLTYPE get_TextLanguage(ITextLanguage** language) override {
    *language = hasObject_ ? vl::MakeCom<FakeTextLanguage>().detach() : nullptr;
    return hasObject_ ? S_OK : E_FAIL;
  }
  HRESULT STDMETHODCALLTYPE get_InternalName(BSTR* name) override {
    *name = System().SysAllocString(internal_);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_DisplayName(BSTR* name) override {
    *name = System().SysAllocString(display_);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Type(LONG* type) override {
    *type = type_;
    return S_OK;
  }

 private:
  LONG type_;
  const char16_t* internal_;
  const char16_t* display_;
  bool hasObject_;
};

class FakeLanguages : public vl::ComObject<IKRLanguages> {
 public:
  std::vector<vl::ComPtr<FakeLanguage>> items;
  HRESULT STDMETHODCALLTYPE get_Count(LONG* count) override {
    *count = LONG(items.size());
    return S_OK;
  }
  // The index counts from zero. One outside the list, negative ones included, makes at() throw
  // instead of returning an error code.
  HRESULT STDMETHODCALLTYPE Item(LONG index, IKRLanguage** language) override {
    *language = vl::ComPtr<IKRLanguage>(items.at(size_t(index)).get()).detach();
    return S_OK;
  }
};

class FakeEngine : public vl::ComObject<IEngine> {
 public:
  std::vector<std::u16string> logs;
  // Builds a fresh list on each call. Of its five entries German and English are usable. The
  // others each lack one thing: osd is auxiliary, Nameless has no internal name and French has no
  // language object. Tests that expect a count of 2 rely on this mix.
  HRESULT STDMETHODCALLTYPE get_Languages(IKRLanguages** languages) override {
    auto list = vl::MakeCom<FakeLanguages>();
    list->items.push_back(vl::MakeCom<FakeLanguage>(KR_LANGUAGE_TEXT, u"German", u"German", true));
    list->items.push_back(vl::MakeCom<FakeLanguage>(KR_LANGUAGE_AUXILIARY, u"osd", u"osd", true));
    list->items.push_back(vl::MakeCom<FakeLanguage>(KR_LANGUAGE_TEXT, u"English", u"", true));
    list->items.push_back(vl::MakeCom<FakeLanguage>(KR_LANGUAGE_TEXT, u"", u"Nameless", true));
    list->items.push_back(vl::MakeCom<FakeLanguage>(KR_LANGUAGE_TEXT, u"French", u"French", false));
    *languages = list.detach();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE CreateDocumentProcessingParams(IDocumentProcessingParams**) override {
    return Unexpected("CreateDocumentProcessingParams");
  }
  HRESULT STDMETHODCALLTYPE CreateBitmapOptions(IBitmapOptions**) override { return Unexpected("CreateBitmapOptions"); }
  HRESULT STDMETHODCALLTYPE CreateCharParams(ICharParams**) override { return Unexpected("CreateCharParams"); }
  HRESULT STDMETHODCALLTYPE CreateLanguageDatabase(ILanguageDatabase**) override {
    return Unexpected("CreateLanguageDatabase");
  }
  HRESULT STDMETHODCALLTYPE CreateKRDocument(IKRDocument**) override { return Unexpected("CreateKRDocument"); }
  HRESULT STDMETHODCALLTYPE OpenBitmapBits(LONG, LONG, LONG, LONG, LONG, LONG, LONGLONG, IBitmapOptions*,
                                           IImageDocument**) override {
    return Unexpected("OpenBitmapBits");
  }
  // Copies each path, so a test can compare the whole sequence and notice a second start as well
  // as a wrong path.
  HRESULT STDMETHODCALLTYPE StartLogging(BSTR path, VARIANT_BOOL) override {
    logs.push_back(path);
    return S_OK;
  }
};

// What the stand-in library saw, and how it is to answer.
struct Library {
  // Module names in the order they were asked for, failed loads included, so the size counts
  // attempts rather than successes.
  std::vector<std::u16string> loads;
  DWORD loadError = 0;  // non-zero: LoadLibraryExW fails with it
  int frees = 0;
  // When false, looking up InitializeEngine gives null while DeinitializeEngine is still found.
  bool hasInit = true;
  // Independent of initCreates, so a test can stage a success code that comes without an engine.
  HRESULT initResult = S_OK;
  bool initCreates = true;
  int inits = 0;
  int deinits = 0;
  std::u16string dataFolder, logFolder;
  // Holds no reference. It may be read only while the loader still keeps the engine, that is,
  // before Teardown.
  FakeEngine* lastEngine = nullptr;
} g_lib;

// A non-null marker to compare against. The fakes never look behind it, and it must not reach the
// real FreeLibrary.
HMODULE const kModule = reinterpret_cast<HMODULE>(0x1000);

// Counts the call before anything can fail, so refused initialisations show in inits too. The
// folders are copied because the strings belong to the caller. When initCreates is false the out
// pointer is left untouched, and the loader has to cope with whatever it put there.
HRESULT FakeInitialize(LPCWSTR, LPCWSTR, LPCWSTR, BSTR data, BSTR log, SHORT reserved, IEngine** engine) {
  ++g_lib.inits;
  EXPECT_EQ(reserved, 0);
  g_lib.dataFolder = data;
  g_lib.logFolder = log;
  if (g_lib.initCreates) {
    auto e = vl::MakeCom<FakeEngine>();
    g_lib.lastEngine = e.get();
    *engine = e.detach();
  }
  return g_lib.initResult;
}
HRESULT FakeDeinitialize() {
  ++g_lib.deinits;
  return S_OK;
}

// Copies the bits of a function pointer into the generic type that GetProcAddress returns. The
// argument must be a function pointer of the same size, and the loader has to convert it back to
// the true signature before calling it.
template <class F>
FARPROC AsProc(F f) {
  FARPROC p;
  std::memcpy(&p, &f, sizeof p);
  return p;
}

class EngineLoaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The variable is set during static initialisation, before a test can cause the level to be
    // read. Without it the engine log would not be started and the log folder test would have
    // nothing to compare.
    ASSERT_TRUE(kLogLevel2);
    // Counters, staged errors and the engine pointer are global, so each test starts from fresh
    // defaults here.
    g_lib = Library{};
    g_logLines.clear();
    System().OutputDebugStringA = &CaptureLine;
    // Folders on E: exist, "E:\\file" is a file; the temporary folder is T:\\tmp\\.
    System().GetFileAttributesW = [](const WCHAR* path) -> DWORD {
      const std::u16string p = path;
      // The one file is checked before the drive prefix; in the other order "E:\file" would count
      // as a folder.
      if (p == u"E:\\file") return FILE_ATTRIBUTE_NORMAL;
      return p.rfind(u"E:", 0) == 0 ? FILE_ATTRIBUTE_DIRECTORY : INVALID_FILE_ATTRIBUTES;
    };
    System().GetTempPathW = [](DWORD size, WCHAR* buffer) -> DWORD {
      const std::u16string temp = u"T:\\tmp\\";
      // Follows the Windows contract: a buffer that is too small yields the size needed with the
      // terminator, a success yields the length without it. The text has 7 characters, so a size
      // of 7 returns 8, and a size of 8 is filled and returns 7.
      if (size <= temp.size()) return DWORD(temp.size() + 1);
      temp.copy(buffer, temp.size());
      buffer[temp.size()] = 0;
      return DWORD(temp.size());
    };
    System().LoadLibraryExW = [](const WCHAR* name, HANDLE, DWORD flags) -> HMODULE {
      EXPECT_EQ(flags, DWORD(LOAD_WITH_ALTERED_SEARCH_PATH));
      // Recorded before the staged error is looked at, so that failing loads are counted as well.
      g_lib.loads.push_back(name);
      if (g_lib.loadError) {
        // Set through the same table the worker uses, so the loader finds this code when it asks
        // for the last error.
        System().SetLastError(g_lib.loadError);
        return nullptr;
      }
      return kModule;
    };
    System().FreeLibrary = [](HMODULE m) -> BOOL {
      EXPECT_EQ(m, kModule);
      ++g_lib.frees;
      return TRUE;
    };
    System().GetProcAddress = [](HMODULE m, const char* name) -> FARPROC {
      EXPECT_EQ(m, kModule);
      if (std::strcmp(name, "InitializeEngine") == 0 && g_lib.hasInit) return AsProc(&FakeInitialize);
      if (std::strcmp(name, "DeinitializeEngine") == 0) return AsProc(&FakeDeinitialize);
      return nullptr;
    };
  }
  // The loader is torn down while the fakes are still installed. With the real table back first,
  // it would free the marker module through the real library call.
  void TearDown() override {
    loader_.Teardown();
    System() = DefaultSystem();
  }

  // Loads through the fixture's loader and gives back at once the reference it received, leaving
  // the loader as the engine's owner. The data and log folders end in different separators on
  // purpose, so that trimming can be checked.
  HRESULT Load(LONG mode, const WCHAR* folder = u"C:\\Kestrel") {
    IEngine* engine = nullptr;
    HRESULT hr = loader_.Load(folder, u"D:\\data\\", u"E:\\logs/", mode, &engine);
    if (engine) engine->Release();
    return hr;
  }

  EngineLoader loader_;
};

TEST_F(EngineLoaderTest, ModulePathHasOneSeparatorAfterTheFolder) {
  struct Case {
    const char16_t* folder;
    const char16_t* path;
  };
  // A backslash is added only where the folder does not already end in a separator. A trailing
  // forward slash counts as one and is kept, so the third path mixes both kinds.
  for (const Case& c : {Case{u"C:\\Kestrel", u"C:\\Kestrel\\Bin64\\KREngine.dll"},
                        Case{u"C:\\Kestrel\\", u"C:\\Kestrel\\Bin64\\KREngine.dll"},
                        Case{u"/opt/kestrel/", u"/opt/kestrel/Bin64\\KREngine.dll"}}) {
    EXPECT_EQ(ocr::EngineModulePath(c.folder), c.path);
  }
}

TEST_F(EngineLoaderTest, CreatesTheEngineOnceAndPassesTrimmedFolders) {
  EXPECT_THAT(Load(0), HrIs(S_OK));
  // The same parameters again must be answered from the engine already made, which is why one load
  // and one initialisation are expected below.
  EXPECT_THAT(Load(0), HrIs(S_OK));
  EXPECT_EQ(g_lib.loads, std::vector<std::u16string>{u"C:\\Kestrel\\Bin64\\KREngine.dll"});
  EXPECT_EQ(g_lib.inits, 1);
  EXPECT_EQ(g_lib.dataFolder, u"D:\\data");
  EXPECT_EQ(g_lib.logFolder, u"E:\\logs");
  // The fixture tears the same loader down once more afterwards, so Teardown has to tolerate being
  // called when nothing is left.
  loader_.Teardown();
  EXPECT_EQ(g_lib.deinits, 1);
  EXPECT_EQ(g_lib.frees, 1);
}

TEST_F(EngineLoaderTest, ModeChangeRecreatesTheEngineFromTheSameModule) {
  ASSERT_THAT(Load(0), HrIs(S_OK));
  // Holding the first list keeps its memory in use, so the second list cannot land at the same
  // address and the comparison of pointers below means something.
  auto first = loader_.Languages();
  ASSERT_THAT(Load(1), HrIs(S_OK));
  EXPECT_EQ(g_lib.inits, 2);
  // The engine of mode 0 is shut down before its successor counts, but the module stays loaded:
  // one load and no free across both modes.
  EXPECT_EQ(g_lib.deinits, 1);
  EXPECT_EQ(g_lib.loads.size(), 1u);
  EXPECT_EQ(g_lib.frees, 0);
  auto second = loader_.Languages();
  ASSERT_TRUE(second);
  EXPECT_NE(first.get(), second.get()) << "the language list is rebuilt";
  EXPECT_EQ(second->count(), 2);
}

// A failure is remembered for the parameters it came from: the same four fail at once without
// touching the library again, any other parameters try again (and here succeed).
TEST_F(EngineLoaderTest, FailuresAreRememberedForTheirOwnParametersOnly) {
  struct Case {
    const char* name;
    // A lambda without captures, so it fits a plain function pointer; it stages the failure by
    // changing g_lib.
    void (*arrange)();
    const char16_t* folder;
    HRESULT expected;
    int loads;  // library loads of the failing call
    int frees;
  };
  // Failures after a successful load must also free the module, hence one load and one free; a
  // failed load has nothing to free. The result for a missing module keeps the system error in its
  // low bits: 126 is 0x7E, giving 0x83FF007E.
  const Case cases[] = {
      {"module not found", [] { g_lib.loadError = ERROR_MOD_NOT_FOUND; }, u"C:\\Kestrel", VL_HR(0x83FF007E), 1, 0},
      {"export missing", [] { g_lib.hasInit = false; }, u"C:\\Kestrel", E_FAIL, 1, 1},
      {"init fails", [] { g_lib.initCreates = false, g_lib.initResult = HRESULT_FROM_WIN32(2); }, u"C:\\Kestrel",
       VL_HR(0x80070002), 1, 1},
      {"init succeeds without an engine", [] { g_lib.initCreates = false; }, u"C:\\Kestrel", E_FAIL, 1, 1},
      // Neither an empty nor a relative folder is looked up from the current drive or folder.
      {"empty folder", [] {}, u"", VL_HR(0x83FF007E), 0, 0},
      {"relative folder", [] {}, u"Kestrel", VL_HR(0x83FF007E), 0, 0},
  };
  struct Other {
    const char* name;
    const char16_t* folder;
    const char16_t* data;
    LONG mode;
  };
  // Each row differs from the failing call in just one parameter. A null folder means that the
  // failing call's own folder is kept.
  const Other others[] = {{"engine folder", u"C:\\Other", u"", 0},
                          {"data folder", nullptr, u"D:\\data", 0},
                          {"mode", nullptr, u"", 1}};
  for (const auto& c : cases) {
    for (const Other& other : others) {
      SCOPED_TRACE(std::string(c.name) + ", then another " + other.name);
      g_lib = Library{};
      c.arrange();
      // Remembered failures belong to a loader object, so every combination gets a new one instead
      // of the fixture's.
      EngineLoader loader;
      IEngine* engine = reinterpret_cast<IEngine*>(0);
      EXPECT_THAT(loader.Load(c.folder, u"", u"", 0, &engine), HrIs(c.expected));
      EXPECT_EQ(engine, nullptr);
      // The library is repaired but its counters are kept. For the staged library faults, a second
      // failure can therefore come only from what the loader remembered.
      g_lib.loadError = 0, g_lib.hasInit = true, g_lib.initCreates = true, g_lib.initResult = S_OK;
      EXPECT_THAT(loader.Load(c.folder, u"", u"", 0, &engine), HrIs(c.expected));
      EXPECT_EQ(int(g_lib.loads.size()), c.loads) << "the same parameters never reach the library again";
      EXPECT_EQ(g_lib.frees, c.frees);
      // Changing the data folder or mode helps only if the folder itself can be used. "C:\Kestrel"
      // starts with C and then succeeds; the empty folder and "Kestrel" do not, so they fail again
      // with the same code.
      const bool usable = other.folder || (c.folder[0] == u'C');
      const HRESULT hr = loader.Load(other.folder ? other.folder : c.folder, other.data, u"", other.mode, &engine);
      EXPECT_THAT(hr, HrIs(usable ? S_OK : c.expected));
      if (engine) engine->Release();
      engine = nullptr;
      loader.Teardown();
    }
  }
}

// The engine writes its log into an existing absolute folder only, else into the temporary folder.
TEST_F(EngineLoaderTest, LogFolderIsAnExistingAbsoluteFolderOrTheTemporaryOne) {
  struct Case {
    const char16_t* logFolder;
    const char16_t* passed;  // InitializeEngine's fifth argument
    const char16_t* logFile;
  };
  // The folder argument is passed trimmed, while the log file path keeps a separator that was
  // given: "E:\logs/" becomes "E:\logs" for the engine but "E:\logs/KestrelOCR.log" for the file.
  // Without a separator a backslash is inserted.
  const Case cases[] = {
      {u"E:\\logs/", u"E:\\logs", u"E:\\logs/KestrelOCR.log"},
      {u"E:\\logs", u"E:\\logs", u"E:\\logs\\KestrelOCR.log"},
      {u"", u"T:\\tmp", u"T:\\tmp\\KestrelOCR.log"},
      {nullptr, u"T:\\tmp", u"T:\\tmp\\KestrelOCR.log"},
      {u"logs", u"T:\\tmp", u"T:\\tmp\\KestrelOCR.log"},
      {u"F:\\missing", u"T:\\tmp", u"T:\\tmp\\KestrelOCR.log"},
      {u"E:\\file", u"T:\\tmp", u"T:\\tmp\\KestrelOCR.log"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.logFolder ? vl::win32::Utf16ToUtf8(c.logFolder) : "(null)");
    g_logLines.clear();
    EngineLoader loader;
    IEngine* engine = nullptr;
    ASSERT_THAT(loader.Load(u"C:\\Kestrel", u"", c.logFolder, 0, &engine), HrIs(S_OK));
    // Releasing this reference leaves the loader's own, which keeps lastEngine readable until the
    // Teardown at the end of the pass.
    engine->Release();
    EXPECT_EQ(g_lib.logFolder, c.passed);
    ASSERT_NE(g_lib.lastEngine, nullptr);
    // Comparing the whole vector also demands that logging was started exactly once for this
    // engine.
    EXPECT_EQ(g_lib.lastEngine->logs, std::vector<std::u16string>{c.logFile});
    const bool fellBack = std::u16string(c.passed) == u"T:\\tmp";
    const bool said = std::any_of(g_logLines.begin(), g_logLines.end(), [](const std::string& l) {
      return l.find("not an existing absolute folder") != std::string::npos;
    });
    // The message must appear when the temporary folder was used, null and empty names included,
    // and must be absent otherwise.
    EXPECT_EQ(said, fellBack);
    loader.Teardown();
  }
}

TEST_F(EngineLoaderTest, EngineIsRefusedToAnotherThread) {
  ASSERT_THAT(Load(0), HrIs(S_OK));
  HRESULT other = S_OK;
  // Joined at once, so the two threads do not overlap: the refusal rests on which thread calls,
  // not on timing.
  std::thread([&] { other = Load(0); }).join();
  EXPECT_THAT(other, HrIs(E_INVALIDARG));
  EXPECT_THAT(Load(0), HrIs(S_OK)) << "nothing is remembered";
}

TEST(EngineLanguagesTest, AuxiliaryNamelessAndObjectlessEntriesAreLeftOut) {
  auto engine = vl::MakeCom<FakeEngine>();
  auto collection = vl::MakeCom<ocr::LanguageCollection>();
  // Works on the fake engine directly, without a loader. The entries come out by display name, so
  // English precedes German although the engine lists German first.
  ocr::FillLanguageCollection(collection.get(), engine.get());
  ASSERT_EQ(collection->count(), 2);
  EXPECT_EQ(collection->entries()[0].displayName, u"English");  // empty display name: the internal one
  EXPECT_EQ(collection->entries()[0].code, u"eng");
  EXPECT_EQ(collection->entries()[1].nativeName, u"Deutsch");
  ocr::FillLanguageCollection(collection.get(), engine.get());
  EXPECT_EQ(collection->count(), 2) << "a filled collection is left as it is";
}

TEST(OcrLogTest, LevelFromTheVariable) {
  struct Case {
    const char16_t* value;
    DWORD length;
    int level;
  };
  // Numbers are limited to 0 through 2: 7 becomes 2 and -1 becomes 0, and text that is no number
  // gives 0. The length is passed apart from the text and can disagree with it; 17 beside an empty
  // text also gives 0.
  for (const Case& c : {Case{u"7", 1, 2}, Case{u"-1", 2, 0}, Case{u"x", 1, 0}, Case{u"", 0, 0}, Case{u"1", 1, 1},
                        Case{u"2", 1, 2}, Case{u"", 17, 0}}) {
    SCOPED_TRACE(std::string(c.value, c.value + std::char_traits<char16_t>::length(c.value)));
    EXPECT_EQ(ocr::OcrLogLevelFromValue(c.value, c.length), c.level);
  }
}

// The real library loader: a folder without Bin64 fails with "module not found".
TEST(EngineLoaderSystemTest, FolderWithoutTheLibraryGivesModuleNotFound) {
  std::u16string folder;
  // Widens byte by byte, which is right only for a path in plain ASCII.
  for (char ch : vl::test::BinDir() + "/no-such-engine") folder += char16_t(ch);
  EngineLoader loader;
  IEngine* engine = nullptr;
  EXPECT_THAT(loader.Load(folder.c_str(), u"", u"", 0, &engine), HrIs(VL_HR(0x83FF007E)));
}

}  // namespace
