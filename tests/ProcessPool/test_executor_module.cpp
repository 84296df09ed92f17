// An executor module: reports the first 32 bits of the executor CLSID it was given to the work
// item it was handed (unqueried), and returns S_FALSE.
#include "PoolInterfaces.h"

extern "C" VL_EXPORT HRESULT ProcessPool_RunExecutor(const CLSID* executorId, IUnknown* work) {
  if (!executorId || !work) return E_POINTER;
  IProcessPoolWork* item = nullptr;
  HRESULT hr = work->QueryInterface(__uuidof(IProcessPoolWork), reinterpret_cast<void**>(&item));
  if (FAILED(hr)) return hr;
  item->SetStatus(static_cast<LONG>(executorId->Data1));
  item->Release();
  return S_FALSE;
}
