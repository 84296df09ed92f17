// KREngine.dll for the pool tests: the scripted engine with the page of scripted_page.h, so that a
// real PoolWorker sends that page's 'OCR1' block.
#include "scripted_page.h"

#include "kestrel/backend.h"
#include "kestrel/scripted.h"

extern "C" VL_EXPORT HRESULT InitializeEngine(LPCWSTR, LPCWSTR, LPCWSTR, BSTR, BSTR, SHORT, IEngine** engine) {
  if (!engine) return E_POINTER;
  *engine = nullptr;
  try {
    kr::ScriptedScript script;
    kr::BlockInfo& block = script.layout.blocks.emplace_back();
    block.rects.push_back({pooltest::kLeft, pooltest::kTop, pooltest::kLeft + 2 * pooltest::kCharWidth,
                           pooltest::kTop + pooltest::kHeight});
    block.paragraphs.push_back(
        kr::ScriptedLine(u"ab", pooltest::kLeft, pooltest::kTop, pooltest::kCharWidth, pooltest::kHeight));
    return kr::CreateScriptedEngine(std::move(script), nullptr, engine);
  } catch (...) {
    return E_OUTOFMEMORY;
  }
}

extern "C" VL_EXPORT HRESULT DeinitializeEngine() { return S_OK; }
