// Loads the OCR engine library, creates the engine for an initialisation mode, keeps it with its
// language list for later work items and tears both down at process exit.
#pragma once

#include "com/comptr.h"
#include "kestrel/kestrel.h"

#include "Languages.h"
#include "WorkerText.h"

#include <mutex>
#include <string>

namespace ocr {

class EngineLoader {
 public:
  EngineLoader() = default;
  ~EngineLoader() { Teardown(); }
  EngineLoader(const EngineLoader&) = delete;
  EngineLoader& operator=(const EngineLoader&) = delete;

  // The process's loader; its teardown runs at normal process exit.
  static EngineLoader& Instance();

  // On S_OK *engine holds a new reference. A failure to load the library, bind its export or
  // create the engine is remembered and returned at once for every later call with the same four
  // parameters; other parameters try again.
  HRESULT Load(const WCHAR* engineFolder, const WCHAR* dataFolder, const WCHAR* logFolder, LONG mode,
               IEngine** engine);
  HRESULT Load(const pool::InitParams& init, IEngine** engine) {
    return Load(init.engineFolder.get(), init.dataFolder.get(), init.logFolder.get(), init.mode, engine);
  }

  // The engine's languages (null before the first engine); a new reference.
  vl::ComPtr<LanguageCollection> Languages();

  void Teardown();

 private:
  void DropEngine();

  std::recursive_mutex lock_;
  DWORD ownerThread_ = 0;
  vl::ComPtr<IEngine> engine_;
  HMODULE module_ = nullptr;
  HRESULT sticky_ = S_OK;
  // The parameters the remembered failure came from.
  struct Params {
    std::u16string engineFolder, dataFolder, logFolder;
    LONG mode = -1;
    bool operator==(const Params&) const = default;
  } failedParams_;
  vl::ComPtr<LanguageCollection> languages_;
  LONG mode_ = -1;
};

// The folder the engine writes its log into: logFolder when it is an existing absolute folder, else
// the worker's temporary folder.
std::u16string EngineLogFolder(const WCHAR* logFolder);

// "<folder>\Bin64\KREngine.dll", one backslash after the folder whatever it ends with.
std::u16string EngineModulePath(const WCHAR* engineFolder);

// Fills an empty collection from the engine's language list (auxiliary entries, entries without
// an object or an internal name are left out).
void FillLanguageCollection(LanguageCollection* collection, IEngine* engine);

}  // namespace ocr
