// The RecognizeImage executor. Recognition itself is not built yet: the item is told so.
#include "Executors.h"

namespace ocr {

HRESULT RecognizeImage_Executor_Impl::DoWork(IRecognizeImageWork* work) {
  if (!work) return E_INVALIDARG;
  HRESULT hr = E_NOTIMPL;
  work->SetStatus(hr);
  return hr;
}

}  // namespace ocr
