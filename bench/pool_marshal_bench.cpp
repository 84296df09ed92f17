// Calls between two processes: round trips of IWorkProgress::IsCancelled and a 10 MiB SetResult.
// The program forks a server process that publishes a class of a fresh CLSID.
#include "PoolInterfaces.h"
#include "PoolProxyStubs.h"

#include "com/com.h"

#include <benchmark/benchmark.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>
#include <vector>

namespace {

// One object answers for both benchmarks: SetResult is called through IRecognizeImageWork,
// IsCancelled through IWorkProgress. The other methods return fixed codes, as neither benchmark
// calls them.
class Item : public vl::ComObject<IRecognizeImageWork, IWorkProgress> {
 public:
  HRESULT STDMETHODCALLTYPE GetExecutor(LONG*, BSTR*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetCookie(UINT_PTR) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE GetLocalObject() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetStatus(LONG) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE Notify() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE GetInitParams(BSTR*, BSTR*, BSTR*, LONG*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetInputParams(BSTR*, RecognizeImageInputParams*, UINT_PTR*, IWorkProgress**) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE GetInputImage(const WCHAR*, RecognizeImageDescriptor*) override { return E_NOTIMPL; }
  // The bytes themselves are not read here, so server-side work adds almost nothing to the
  // measured transfer. An empty or null buffer gives S_FALSE, which still counts as success.
  HRESULT STDMETHODCALLTYPE SetResult(const BYTE* data, LONG length) override { return length && data ? S_OK : S_FALSE; }
  HRESULT STDMETHODCALLTYPE Begin() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE End() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE SetProgress(double, VARIANT_BOOL* c) override {
    *c = VARIANT_FALSE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE IsCancelled(VARIANT_BOOL* c) override {
    *c = VARIANT_FALSE;
    return S_OK;
  }
};

class Factory : public vl::ComObject<IClassFactory> {
 public:
  HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown*, REFIID iid, void** ppv) override {
    // QueryInterface takes the caller's reference before the temporary pointer drops its own at
    // the end of the statement.
    return vl::MakeCom<Item>()->QueryInterface(iid, ppv);
  }
  HRESULT STDMETHODCALLTYPE LockServer(BOOL) override { return S_OK; }
};

CLSID g_clsid;
// Filled in by main before the benchmarks run, because a benchmark function receives only its
// State.
vl::ComPtr<IWorkProgress> g_progress;
vl::ComPtr<IRecognizeImageWork> g_work;

void IsCancelledRoundTrip(benchmark::State& state) {
  VARIANT_BOOL cancel;
  for (auto _ : state) benchmark::DoNotOptimize(g_progress->IsCancelled(&cancel));
  state.counters["round_trips/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(IsCancelledRoundTrip);

void SetResult10MiB(benchmark::State& state) {
  // 10u << 20 is 10,485,760 bytes, allocated and filled once outside the timed loop.
  std::vector<BYTE> data(10u << 20, 0x5A);
  for (auto _ : state) benchmark::DoNotOptimize(g_work->SetResult(data.data(), LONG(data.size())));
}
BENCHMARK(SetResult10MiB)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // Must come before the fork, so that parent and child hold the same CLSID.
  CoCreateGuid(&g_clsid);
  pid_t child = fork();
  if (child == 0) {
    CoInitialize(nullptr);
    pool::RegisterProxyStubs();
    DWORD cookie;
    CoRegisterClassObject(g_clsid, vl::MakeCom<Factory>().get(), CLSCTX_LOCAL_SERVER, REGCLS_MULTIPLEUSE, &cookie);
    // The condition is never true and the wait has no time limit, so the child stays here until
    // the parent kills it.
    vl::com::internal::WaitInApartment(INFINITE, [] { return false; });
    _exit(0);
  }
  int rc = 1;
  {
    vl::com::ScopedCoInit coinit;
    pool::RegisterProxyStubs();
    HRESULT hr = REGDB_E_CLASSNOTREG;
    // The child may not have registered its class yet, so only that error is retried: at most 1000
    // tries with 10 ms sleeps, about 10 seconds. Another failure ends the loop.
    for (int i = 0; i < 1000 && hr == REGDB_E_CLASSNOTREG; ++i) {
      hr = CoCreateInstance(g_clsid, nullptr, CLSCTX_LOCAL_SERVER, IID_PPV_ARGS(g_work.put()));
      if (FAILED(hr)) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (SUCCEEDED(hr) && SUCCEEDED(g_work->QueryInterface(IID_PPV_ARGS(g_progress.put())))) {
      benchmark::Initialize(&argc, argv);
      benchmark::RunSpecifiedBenchmarks();
      benchmark::Shutdown();
      rc = 0;
    }
    // Both pointers are globals, so they are released by hand while coinit is still in scope and
    // the server process still runs.
    g_progress = nullptr;
    g_work = nullptr;
  }
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
  return rc;
}
