// The GetLangs executor: the engine's recognition languages as one string table.
#include "Executors.h"

#include "EngineLoader.h"
#include "Languages.h"
#include "WorkerSystem.h"
#include "WorkerText.h"

#include <vector>

namespace ocr {

// Reads the parameters from the work item, gets the engine through the shared loader and sends its
// languages back as one byte block. Load must come before Languages, since it fills the list. The
// first failure skips the remaining steps, yet its HRESULT still reaches SetStatus.
HRESULT GetLangs_Executor_Impl::DoWork(IGetLangsWork* work) {
  if (!work) return E_INVALIDARG;
  pool::InitParams init;
  vl::ComPtr<IEngine> engine;
  HRESULT hr = init.Read(work);
  if (SUCCEEDED(hr))
    hr = EngineLoader::Instance().Load(init, engine.put());
  if (SUCCEEDED(hr)) {
    vl::ComPtr<LanguageCollection> languages = EngineLoader::Instance().Languages();
    std::vector<uint8_t> block;
    hr = BuildGetLangsBlock(languages.get(), &block);
    if (SUCCEEDED(hr)) hr = work->SetResult(block.data(), LONG(block.size()));
  }
  work->SetStatus(hr);
  return hr;
}

}  // namespace ocr
