// KREngine.dll's exports: the engine over Tesseract.
#include "kestrel/backend.h"
#include "kestrel/bstr.h"
#include "kestrel/tesseract_recognizer.h"

#include <exception>

// Builds a Tesseract recogniser over dataFolder and hands it to the engine objects with no call
// log; the other input parameters are ignored. Exceptions are turned into HRESULTs so none crosses
// the C boundary.
extern "C" VL_EXPORT HRESULT InitializeEngine(LPCWSTR, LPCWSTR, LPCWSTR, BSTR dataFolder, BSTR, SHORT,
                                              IEngine** engine) {
  if (!engine) return E_POINTER;
  *engine = nullptr;
  try {
    std::shared_ptr<kr::Recognizer> recognizer;
    // An empty folder falls back to TESSDATA_PREFIX or a built-in path.
    HRESULT hr = kr::CreateTesseractRecognizer(kr::Utf16ToUtf8(kr::BstrView(dataFolder)), &recognizer);
    if (FAILED(hr)) return hr;
    return kr::CreateEngine(std::move(recognizer), nullptr, engine);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  } catch (...) {
    return E_FAIL;
  }
}

// The engine keeps no state outside its objects.
extern "C" VL_EXPORT HRESULT DeinitializeEngine() { return S_OK; }
