// Executor dispatch: built-in executors by CLSID, executor modules by "module!{CLSID}".
#include "ExecutorDispatch.h"

#include "com/comptr.h"

#include "PoolInterfaces.h"
#include "WorkerErrors.h"
#include "WorkerModule.h"
#include "WorkerSystem.h"
#include "WorkerText.h"
#include "Executors.h"

#include <cstring>
#include <string>

namespace pool {

const ExecutorTableRow ExecutorTable[2] = {
    {CLSID_RecognizeImageExecutor, RecognizeImageExecutorEntry},
    {CLSID_GetLangsExecutor, GetLangsExecutorEntry},
};

namespace {

// Nothing ran for the item; a push-mode server must not read this as success.
constexpr HRESULT kNoSuchExecutor = VL_HR(0x80040154);  // REGDB_E_CLASSNOTREG

bool IsPathSeparator(char16_t c) { return c == u'\\' || c == u'/'; }

// Module names from the server are only ever loaded as file paths: an absolute path as it is, a
// bare file name from the worker program's own folder. Anything else (an empty name, which the
// loader would take for the program itself; a relative path, which would be looked up from the
// current folder) names no module.
bool ResolveModulePath(std::u16string_view name, std::u16string* path) {
  if (name.empty()) return false;
  if (IsAbsolutePath(name)) {
    *path = name;
    return true;
  }
  for (char16_t c : name)
    if (IsPathSeparator(c) || c == u':') return false;
  if (name == u"." || name == u"..") return false;
  path->clear();
  for (const char* p = System().ProgramFolder(); *p; ++p) path->push_back(char16_t(static_cast<unsigned char>(*p)));
  path->append(name);
  return true;
}

// The outcome of an item that no executor reported on: a server waiting for the item's status
// must hear of it, in pull mode as in push mode.
void ReportToItem(IUnknown* work, HRESULT hr) {
  if (!work) return;
  vl::ComPtr<IProcessPoolWork> item;
  if (SUCCEEDED(work->QueryInterface(__uuidof(IProcessPoolWork), item.put_void())) && item) item->SetStatus(hr);
}

template <class Work, class Impl>
HRESULT RunBuiltInExecutor(IUnknown* work) {
  // Stateless, made on first use, lives until the process ends.
  static Impl impl;
  vl::ComPtr<Work> typed;
  HRESULT hr = GuardWorkerCall([&] {
    if (work) work->QueryInterface(__uuidof(Work), typed.put_void());
    return S_OK;
  });
  if (FAILED(hr) || !typed) {
    ReportToItem(work, FAILED(hr) ? hr : E_INVALIDARG);
    return FAILED(hr) ? hr : E_INVALIDARG;
  }
  // The executor reports on every way out but the exceptions that leave it.
  bool thrown = false;
  hr = GuardWorkerCall([&] {
    try {
      return impl.DoWork(typed.get());
    } catch (...) {
      thrown = true;
      throw;
    }
  });
  if (thrown) typed->SetStatus(hr);
  return hr;
}

}  // namespace

HRESULT RecognizeImageExecutorEntry(IUnknown* work) {
  return RunBuiltInExecutor<IRecognizeImageWork, ocr::RecognizeImage_Executor_Impl>(work);
}

HRESULT GetLangsExecutorEntry(IUnknown* work) {
  return RunBuiltInExecutor<IGetLangsWork, ocr::GetLangs_Executor_Impl>(work);
}

DynamicExecutorId ParseDynamicExecutorId(const WCHAR* executorId) {
  std::u16string_view text = executorId ? std::u16string_view(executorId) : std::u16string_view();
  size_t bang = text.find(u'!');
  if (text.empty() || bang == std::u16string_view::npos) throw std::invalid_argument("Invalid dynamic executor id");
  DynamicExecutorId id{text.substr(0, bang), GUID_NULL};
  HRESULT hr = System().CLSIDFromString(executorId + bang + 1, &id.executorId);
  if (FAILED(hr)) throw vl::HResultError(hr);
  return id;
}

HRESULT RunDynamicExecutor(const DynamicExecutorId& id, IUnknown* work, bool* reached) {
  std::u16string path;
  if (!ResolveModulePath(id.moduleName, &path)) return HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND);
  // A module loaded here stays loaded for the life of the process.
  System().SetLastError(0);
  HMODULE module = System().GetModuleHandleW(path.c_str());
  if (!module) module = System().LoadLibraryW(path.c_str());
  FARPROC proc = module ? System().GetProcAddress(module, "ProcessPool_RunExecutor") : nullptr;
  if (!proc) return HResultFromWin32Failure(System().GetLastError());
  RunExecutorExport run;
  std::memcpy(&run, &proc, sizeof run);
  if (reached) *reached = true;
  // The module reports to the work item itself; an exception it lets out ends the process.
  return [&]() noexcept { return run(&id.executorId, work); }();
}

HRESULT WorkerModule::RunExecutor(IUnknown* work, LONG kind, const WCHAR* executorId) {
  bool reached = false;  // an executor took the item, and reports on it itself
  const HRESULT hr = GuardWorkerCall([&]() -> HRESULT {
    if (kind == kBuiltInExecutor) {
      CLSID clsid{};
      HRESULT hr = System().CLSIDFromString(executorId, &clsid);
      if (FAILED(hr)) return hr;
      for (const ExecutorTableRow& row : ExecutorTable)
        if (IsEqualCLSID(row.clsid, clsid)) {
          reached = true;
          return row.entry(work);
        }
      return kNoSuchExecutor;
    }
    if (kind == kModuleExecutor) return RunDynamicExecutor(ParseDynamicExecutorId(executorId), work, &reached);
    return E_INVALIDARG;
  });
  if (!reached && FAILED(hr)) ReportToItem(work, hr);
  return hr;
}

}  // namespace pool
