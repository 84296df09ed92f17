// One GetLangs work item through a real PoolWorker, and the decoding of the block it sends back.
#include "pool/langs_item.h"

#include "pool/ocr_result.h"
#include "pool/pool_server.h"
#include "pool/worker_start.h"

#include "com/hresults.h"
#include "com/marshal.h"

namespace vl::pool {
namespace {

constexpr char16_t kGetLangs[] = u"{B2B0E1C1-FC3A-428E-B68C-212F716704CC}";

HRESULT Run(const ListLanguagesOptions& options, ListLanguagesOutcome* out) {
  const std::string worker = WorkerProgram(options.workerPath);
  PoolServer server;
  HRESULT hr = StartPool(server, options.workerStderr);
  if (FAILED(hr)) return hr;
  // The item must be queued before the worker runs: with an empty list GetWork tells a pulling
  // worker to stop, and RegisterWorker pushes nothing.
  server.AddWork(0, kGetLangs);
  server.LastItem().init = EngineInitFor(worker, options.engineFolder, options.dataFolder);
  server.SetSilenceTimeout(options.workerSilenceMs);
  hr = server.RunWorker(worker, options.push, &out->workerExitCode);
  // How the worker ended is copied before hr is tested, so that the caller learns it from a failed
  // run as well.
  out->workerSignal = server.workerSignal();
  out->workerSilent = server.workerSilent();
  if (FAILED(hr)) return hr;
  const WorkItem& item = server.items()[0];
  out->block = item.result;
  out->reported = !item.statuses.empty();
  if (!out->reported) {
    // Silence is tested before the signal because the pool ends a silent worker with SIGKILL: both
    // are then set, and the other order would report a timeout as a lost server.
    if (out->workerSilent) return RPC_E_TIMEOUT;
    if (out->workerSignal) return RPC_S_SERVER_UNAVAILABLE;
    // Only push mode records a DoWork result. A pulling worker that ends without a status has
    // nothing more exact to give than E_FAIL.
    return options.push && FAILED(item.doWorkResult) ? item.doWorkResult : E_FAIL;
  }
  // A worker may call SetStatus more than once; the last call decides.
  if (FAILED(item.statuses.back())) return item.statuses.back();
  return DecodeLanguageBlock(out->block.data(), out->block.size(), &out->languages);
}

}  // namespace

HRESULT DecodeLanguageBlock(const BYTE* data, size_t size, std::vector<OcrLanguage>* languages) {
  if (!languages) return E_POINTER;
  languages->clear();
  if (!data) return E_INVALIDARG;
  std::vector<std::u16string> strings;
  size_t used = 0;
  HRESULT hr = DecodeStringTable(data, size, &strings, &used);
  if (FAILED(hr)) return hr;
  // Eight strings make two languages; seven are refused, and so are bytes left over after the
  // table.
  if (used != size || strings.size() % 4) return E_INVALIDARG;
  for (size_t i = 0; i < strings.size(); i += 4)
    languages->push_back({std::move(strings[i]), std::move(strings[i + 1]), std::move(strings[i + 2]),
                          std::move(strings[i + 3])});
  return S_OK;
}

HRESULT ListLanguages(const ListLanguagesOptions& options, ListLanguagesOutcome* outcome) {
  if (!outcome) return E_POINTER;
  *outcome = {};
  const HRESULT hr = Run(options, outcome);
  outcome->status = hr;
  // Only the languages are dropped on failure; the raw block and the exit details stay in the
  // outcome.
  if (FAILED(hr)) outcome->languages.clear();
  return hr;
}

}  // namespace vl::pool
