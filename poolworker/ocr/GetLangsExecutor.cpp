// The GetLangs executor: the engine's recognition languages as one string table.
#include "Executors.h"

#include "EngineLoader.h"
#include "Languages.h"
#include "WorkerSystem.h"

#include <vector>

namespace ocr {

namespace {
struct InitParams {
  BSTR engineFolder = nullptr;
  BSTR dataFolder = nullptr;
  BSTR logFolder = nullptr;
  LONG mode = 0;
  ~InitParams() {
    for (BSTR s : {engineFolder, dataFolder, logFolder}) System().SysFreeString(s);
  }
};
}  // namespace

HRESULT GetLangs_Executor_Impl::DoWork(IGetLangsWork* work) {
  if (!work) return E_INVALIDARG;
  InitParams init;
  vl::ComPtr<IEngine> engine;
  HRESULT hr = work->GetInitParams(&init.engineFolder, &init.dataFolder, &init.logFolder, &init.mode);
  if (SUCCEEDED(hr))
    hr = EngineLoader::Instance().Load(init.engineFolder, init.dataFolder, init.logFolder, init.mode, engine.put());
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
