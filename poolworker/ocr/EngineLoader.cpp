// The engine loader, the OCR log switch and the engine's language list.
#include "EngineLoader.h"

#include "ExitCallbackList.h"
#include "OcrLog.h"
#include "WorkerSystem.h"
#include "WorkerText.h"

#include "win32/file.h"
#include "win32/module.h"
#include "win32/string.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace ocr {

namespace {

// Keeps one OCR engine for the process and hands out references to it. Load holds the lock from
// start to end: it answers from a remembered failure or the existing engine, otherwise it loads
// the library, binds its initialiser, creates the engine and fills the language list that
// Languages returns. The module outlives a change of mode, while engine, languages, mode and owner
// thread belong together and are set anew with each engine. Teardown drops the engine before it
// unloads the library.
constexpr HRESULT kEngineLoadFacility = VL_HR(0x83FF0000);

bool EndsWithSeparator(std::u16string_view s) { return !s.empty() && (s.back() == u'\\' || s.back() == u'/'); }

// Strips a single separator, so a text ending in two keeps one; null becomes the empty string.
std::u16string WithoutOneTrailingSeparator(const WCHAR* text) {
  std::u16string s = text ? text : u"";
  if (EndsWithSeparator(s)) s.pop_back();
  return s;
}

// Looks up an export and copies the pointer's bits into the wanted function type, which must have
// the same size as FARPROC. A missing export gives null, which callers test before the call.
template <class F>
F Bind(HMODULE module, const char* name) {
  FARPROC p = System().GetProcAddress(module, name);
  F f = nullptr;
  if (p) std::memcpy(&f, &p, sizeof f);
  return f;
}

}  // namespace

// Limits the level to 0 to 2: "7" gives 2, "-1" gives 0. A length of 0 means unset or empty, and
// one above 15 means the value did not fit the caller's 16-unit buffer, whose content is then not
// read.
int OcrLogLevelFromValue(const WCHAR* value, DWORD length) {
  if (length < 1 || length > 15) return 0;
  bool rangeError = false;
  long n = pool::WideToLong(value, &rangeError);
  if (rangeError || n < 0) return 0;
  return n > 2 ? 2 : int(n);
}

// Read once on first use, so later changes of the environment variable have no effect in this
// process.
int OcrLogLevel() {
  static const int level = [] {
    WCHAR buffer[16] = {};
    DWORD n = System().GetEnvironmentVariableW(u"ZOCR_ENABLE_LOG", buffer, 16);
    return OcrLogLevelFromValue(buffer, n);
  }();
  return level;
}

std::u16string EngineLogFolder(const WCHAR* logFolder) {
  const std::u16string folder = logFolder ? logFolder : u"";
  if (pool::IsAbsolutePath(folder) && System().GetFileAttributesW(folder.c_str()) == FILE_ATTRIBUTE_DIRECTORY)
    return folder;
  WCHAR temp[MAX_PATH + 1] = {};
  const DWORD n = System().GetTempPathW(MAX_PATH + 1, temp);
  // GetTempPathW returns 0 on failure and the needed size when the buffer is too small; both cases
  // give an empty folder.
  std::u16string fallback = n > 0 && n <= MAX_PATH ? std::u16string(temp, n) : std::u16string();
  OCR_LOG("Log folder \"%s\" is not an existing absolute folder, the engine logs into \"%s\"",
          vl::win32::Utf16ToUtf8(folder).c_str(), vl::win32::Utf16ToUtf8(fallback).c_str());
  return fallback;
}

std::u16string EngineModulePath(const WCHAR* engineFolder) {
  std::u16string path = engineFolder ? engineFolder : u"";
  if (!EndsWithSeparator(path)) path += u'\\';
  path += u"Bin64\\KREngine.dll";
  return path;
}

EngineLoader& EngineLoader::Instance() {
  // Never destroyed. The teardown runs with the program's exit callbacks, before the exit functions:
  // the OCR library registers its static objects with those when the engine is first made, after
  // this, so a teardown among them would release the engine into destroyed caches.
  static EngineLoader* loader = [] {
    auto* created = new EngineLoader();
    pool::ExitCallbackList::Instance().Add([] { Instance().Teardown(); });
    return created;
  }();
  return *loader;
}

// Releases the engine and its languages before the library's deinitialise export runs, and leaves
// the module loaded. Without an engine it returns at once, so a remembered failure is not wiped
// when Load calls it.
void EngineLoader::DropEngine() {
  if (!engine_) return;
  engine_ = nullptr;
  languages_ = nullptr;
  mode_ = -1;
  sticky_ = S_OK;
  if (module_)
    if (auto deinit = Bind<PFN_DeinitializeEngine>(module_, "DeinitializeEngine")) deinit();
}

// Can run more than once: after the first pass both the engine and the module are null and nothing
// is left to do.
void EngineLoader::Teardown() {
  std::lock_guard guard(lock_);
  DropEngine();
  if (module_) {
    System().FreeLibrary(module_);
    module_ = nullptr;
  }
}

vl::ComPtr<LanguageCollection> EngineLoader::Languages() {
  std::lock_guard guard(lock_);
  return languages_;
}

HRESULT EngineLoader::Load(const WCHAR* engineFolder, const WCHAR* dataFolder, const WCHAR* logFolder, LONG mode,
                           IEngine** engine) {
  if (!engine) return E_POINTER;
  if (*engine) {
    (*engine)->Release();
    *engine = nullptr;
  }
  std::lock_guard guard(lock_);
  Params params{engineFolder ? engineFolder : u"", dataFolder ? dataFolder : u"", logFolder ? logFolder : u"", mode};
  if (FAILED(sticky_)) {
    // Another caller's parameters are no reason to refuse these.
    if (params == failedParams_) return sticky_;
    sticky_ = S_OK;
  }

  // mode_ is -1 while there is no engine, so a first load also comes through here and DropEngine
  // does nothing.
  if (mode != mode_) {
    // A second lock on the same thread, which works only because lock_ is a recursive mutex.
    std::lock_guard inner(lock_);
    DropEngine();  // the module stays loaded
  }

  // For an unchanged mode the existing engine is returned whatever folders are passed. It is given
  // out only on the thread that created it.
  if (engine_) {
    if (System().GetCurrentThreadId() != ownerThread_) return E_INVALIDARG;
    *engine = vl::ComPtr<IEngine>(engine_).detach();
    return S_OK;
  }

  if (!module_) {
    std::u16string path = EngineModulePath(engineFolder);
    HMODULE module = nullptr;
    // A relative folder is never handed to the loader; the error set instead takes the same
    // failure path as a missing library.
    if (pool::IsAbsolutePath(engineFolder ? engineFolder : u"")) {
      module = System().LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    } else {
      System().SetLastError(ERROR_MOD_NOT_FOUND);
    }
    if (!module) {
      // Puts the low 16 bits of the system error under the facility: ERROR_MOD_NOT_FOUND, 126,
      // becomes 0x83FF007E.
      HRESULT hr = HRESULT(uint32_t(kEngineLoadFacility) | (System().GetLastError() & 0xFFFF));
      OCR_LOG("KREngine.dll load failed: path=\"%s\", error=%08X", vl::win32::Utf16ToUtf8(path).c_str(),
              unsigned(hr));
      sticky_ = hr;
      failedParams_ = params;
      return hr;
    }
    module_ = module;
  }

  auto init = Bind<PFN_InitializeEngine>(module_, "InitializeEngine");
  if (!init) {
    System().FreeLibrary(module_);
    module_ = nullptr;
    sticky_ = E_FAIL;
    failedParams_ = params;
    return E_FAIL;
  }

  // Declared outside the try, so an engine already created is still adopted below when a later
  // step, such as building the log path, throws.
  IEngine* created = nullptr;
  try {
    std::u16string data = WithoutOneTrailingSeparator(dataFolder);
    const std::u16string logFolderUsed = EngineLogFolder(logFolder);
    std::u16string log = WithoutOneTrailingSeparator(logFolderUsed.c_str());
    pool::OwnedBstr dataBstr(System().SysAllocString(data.c_str()));
    pool::OwnedBstr logBstr(System().SysAllocString(log.c_str()));
    if (!dataBstr.get() || !logBstr.get()) throw std::bad_alloc();
    HRESULT hr = init(nullptr, nullptr, nullptr, dataBstr.get(), logBstr.get(), 0, &created);
    // The pointer decides success, not hr; a success code without an engine is turned into E_FAIL.
    if (created) {
      OCR_LOG("KREngine initialized successfully!");
      if (OcrLogLevel() == 2) {
        std::u16string logPath = logFolderUsed;
        if (!EndsWithSeparator(logPath)) logPath += u'\\';
        logPath += u"KestrelOCR.log";
        OCR_LOG("Kestrel OCR started logging to: %s!", vl::win32::Utf16ToUtf8(logPath).c_str());
        pool::OwnedBstr pathBstr(System().SysAllocString(logPath.c_str()));
        created->StartLogging(pathBstr.get(), -1);
      }
    } else {
      sticky_ = FAILED(hr) ? hr : E_FAIL;
      OCR_LOG("KREngine initialization failed: %08X!", unsigned(sticky_));
    }
  } catch (...) {
    OCR_LOG("KREngine init failed: unknown exception!");
  }
  // Takes over the reference that init returned without adding one.
  engine_ = vl::ComPtr<IEngine>::adopt(created);

  if (!engine_) {
    System().FreeLibrary(module_);
    module_ = nullptr;
    // Covers the exception path, where sticky_ has not been set yet.
    if (!FAILED(sticky_)) sticky_ = E_FAIL;
    failedParams_ = params;
    return sticky_;
  }

  mode_ = mode;
  // Later calls are compared with this thread before they get the engine.
  ownerThread_ = System().GetCurrentThreadId();
  *engine = vl::ComPtr<IEngine>(engine_).detach();
  languages_ = vl::MakeCom<LanguageCollection>();
  FillLanguageCollection(languages_.get(), engine_.get());
  return S_OK;
}

void FillLanguageCollection(LanguageCollection* collection, IEngine* engine) {
  // A collection that already has entries is left alone, so a repeated call adds no duplicates.
  if (!collection || !engine || collection->count() > 0) return;
  vl::ComPtr<IKRLanguages> languages;
  if (FAILED(engine->get_Languages(languages.put())) || !languages) return;
  LONG count = 0;
  if (FAILED(languages->get_Count(&count))) return;
  for (LONG i = 0; i < count; ++i) {
    vl::ComPtr<IKRLanguage> language;
    // An entry that cannot be read is skipped, and the rest of the list is still used.
    if (FAILED(languages->Item(i, language.put())) || !language) continue;
    LONG type = 0;
    if (FAILED(language->get_Type(&type)) || type == KR_LANGUAGE_AUXILIARY) continue;
    vl::ComPtr<ITextLanguage> object;
    if (FAILED(language->get_TextLanguage(object.put())) || !object) continue;
    pool::OwnedBstr internal, display;
    if (FAILED(language->get_InternalName(internal.put())) || !internal.get() || !internal.get()[0]) continue;
    // The result is not checked: without a display name the entry falls back to its internal name.
    language->get_DisplayName(display.put());
    try {
      collection->Insert(MakeLanguageEntry(internal.get(), display.get() ? display.get() : u""));
    } catch (const std::bad_alloc&) {
      // Out of memory ends the fill quietly; the languages inserted so far stay usable.
      return;
    }
  }
}

}  // namespace ocr
