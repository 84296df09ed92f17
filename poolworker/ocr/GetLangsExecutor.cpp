// The GetLangs executor. Listing the engine's languages is not built yet: the item is told so.
#include "Executors.h"

namespace ocr {

HRESULT GetLangs_Executor_Impl::DoWork(IGetLangsWork* work) {
  if (!work) return E_INVALIDARG;
  HRESULT hr = E_NOTIMPL;
  work->SetStatus(hr);
  return hr;
}

}  // namespace ocr
