// Start-up, pool connection and the worker object.
#include "WorkerModule.h"

#include "WorkerErrors.h"
#include "WorkerLog.h"
#include "WorkerSystem.h"

#include "com/classobj.h"

#include <cerrno>

namespace pool {

namespace {
constexpr UINT kQuietErrorMode = 0x8003;  // SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX
}

// Failures leave as exceptions; Run's GuardWorkerCall turns std::invalid_argument into
// E_INVALIDARG and an HResultError into the code it carries. Arguments after the second are
// ignored.
CommandLineArguments ParseCommandLine(int argc, const WCHAR* const* argv) {
  if (argc < 2 || !argv || !argv[0] || !argv[1]) throw std::invalid_argument("processPoolServerId");
  CommandLineArguments args{};
  HRESULT hr = System().CLSIDFromString(argv[0], &args.processPoolServerId);
  if (FAILED(hr)) throw vl::HResultError(hr);
  bool rangeError = false;
  // Conversion stops at the first non-digit, so "1x" gives 1 and text without digits gives 0, the
  // pull mode. "2" converts but is refused below.
  long mode = WideToLong(argv[1], &rangeError);
  if (rangeError || (mode != 0 && mode != 1)) throw std::invalid_argument("serverSideWorkQueueProcessing");
  args.serverSideWorkQueueProcessing = mode == 1;
  return args;
}

HRESULT WorkerModule::Run(int argc, const WCHAR* const* argv) {
  // System error boxes would hold up the process until someone answered them; with logging on they
  // stay enabled.
  if (!IsWorkerLogEnabled()) System().SetErrorMode(kQuietErrorMode);
  HRESULT hr = System().CoInitialize(nullptr);
  // A failed CoInitialize must not be paired with CoUninitialize, hence the early return.
  if (FAILED(hr)) {
    LPP_LOG("hr = %08x.", unsigned(hr));
    return hr;
  }
  // The session's COM pointers are locals of RunWorkerSession, so they are released before
  // CoUninitialize below.
  hr = GuardWorkerCall([&] {
    CommandLineArguments args = ParseCommandLine(argc, argv);
    return RunWorkerSession(*this, args.processPoolServerId, args.serverSideWorkQueueProcessing);
  });
  HRESULT logged = GuardWorkerCall([&] {
    System().CoUninitialize();
    LPP_LOG("hr = %08x.", unsigned(hr));
    return S_OK;
  });
  // A failure during the shutdown step replaces the session's own result.
  return FAILED(logged) ? logged : hr;
}

ULONG WorkerModule::Lock() { return System().CoAddRefServerProcess(); }

// Nothing waits for the module to fall idle: the process ends when the session returns.
ULONG WorkerModule::Unlock() { return System().CoReleaseServerProcess(); }

HRESULT RunWorkerSession(WorkerModule& module, REFCLSID serverId, bool serverSideWorkQueueProcessing) {
  LPP_LOG(".");
  // Must come before CoCreateInstance: the server is in another process, and calls to its
  // interface need the proxies.
  HRESULT hr = System().RegisterProxyStubs();
  if (FAILED(hr)) {
    LPP_LOG("hr = %08x.", unsigned(hr));
    return hr;
  }
  vl::ComPtr<IProcessPoolServer> server;
  hr = System().CoCreateInstance(serverId, nullptr, CLSCTX_LOCAL_SERVER, __uuidof(IProcessPoolServer),
                                 server.put_void());
  if (FAILED(hr)) {
    LPP_LOG("hr = %08x.", unsigned(hr));
    return hr;
  }
  vl::ComPtr<IProcessPoolWorker> worker;
  hr = CreatePoolWorkerObject(worker.put());
  if (FAILED(hr)) {
    LPP_LOG("hr = %08x.", unsigned(hr));
    return hr;
  }
  // The cast holds because CreatePoolWorkerObject makes exactly this type. The pointer is not
  // owned, so the module must outlive calls to DoWork, which returns E_UNEXPECTED until it is set.
  static_cast<PoolWorkerObject*>(worker.get())->SetDispatcher(&module);

  if (serverSideWorkQueueProcessing) {
    // The server calls back into the worker while this call is in progress.
    hr = server->RegisterWorker(worker.get());
  } else {
    // Only a failed GetWork ends the loop, so pull mode always returns a failure code.
    for (;;) {
      IUnknown* work = nullptr;
      LONG kind = 0;
      BSTR id = nullptr;
      hr = server->GetWork(&work, &kind, &id);
      if (FAILED(hr)) break;
      // The server learns an item's outcome from the executor's own report.
      (void)module.RunExecutor(work, kind, id);
      // The worker owns what GetWork returned and gives both back each round.
      System().SysFreeString(id);
      if (work) work->Release();
    }
  }
  return hr;
}

// Each worker object holds one server-process reference for its lifetime.
PoolWorkerObject::PoolWorkerObject() { WorkerModule::Lock(); }
PoolWorkerObject::~PoolWorkerObject() { WorkerModule::Unlock(); }

HRESULT PoolWorkerObject::GetProcessId(LONG* processId) {
  if (!processId) return E_POINTER;
  *processId = LONG(System().GetCurrentProcessId());
  return S_OK;
}

// In push mode the server's items arrive here and take the same RunExecutor path as pulled ones.
HRESULT PoolWorkerObject::DoWork(IUnknown* work, LONG executorKind, const WCHAR* executorId) {
  if (!dispatcher_) return E_UNEXPECTED;
  return dispatcher_->RunExecutor(work, executorKind, executorId);
}

HRESULT CreatePoolWorkerObject(IProcessPoolWorker** worker) {
  if (!worker) return E_POINTER;
  *worker = nullptr;
  auto object = vl::MakeCom<PoolWorkerObject>();
  if (!object) return E_OUTOFMEMORY;
  *worker = object.detach();
  return S_OK;
}

}  // namespace pool
