// PoolWorker's outer shell: the command line, the module's run, the session with the pool server
// (pull or push) and the worker object the server calls back.
#pragma once

#include "com/object.h"
#include "win32/types.h"

#include "PoolInterfaces.h"

#include <mutex>

namespace pool {

struct CommandLineArguments {
  CLSID processPoolServerId;
  // false: the worker pulls work items; true: the server pushes them to the worker.
  bool serverSideWorkQueueProcessing;
};

// Throws std::invalid_argument ("processPoolServerId", "serverSideWorkQueueProcessing") or the
// CLSID parser's failure as vl::HResultError.
CommandLineArguments ParseCommandLine(int argc, const WCHAR* const* argv);

class WorkerModule {
 public:
  // The program's whole run; the result is the exit code.
  HRESULT Run(int argc, const WCHAR* const* argv);

  // Kind 0: a built-in executor by CLSID; kind 1: "module!{CLSID}". Never throws.
  HRESULT RunExecutor(IUnknown* work, LONG kind, const WCHAR* executorId);

  static ULONG Lock();
  static ULONG Unlock();
};

HRESULT RunWorkerSession(WorkerModule& module, REFCLSID serverId, bool serverSideWorkQueueProcessing);

class PoolWorkerObject : public vl::ComObject<IProcessPoolWorker> {
 public:
  PoolWorkerObject();
  void SetDispatcher(WorkerModule* dispatcher) { dispatcher_ = dispatcher; }

  HRESULT STDMETHODCALLTYPE GetProcessId(LONG* processId) override;
  HRESULT STDMETHODCALLTYPE DoWork(IUnknown* work, LONG executorKind, const WCHAR* executorId) override;

 protected:
  ~PoolWorkerObject() override;

 private:
  // Initialised with the object; no method takes it.
  std::recursive_mutex lock_;
  WorkerModule* dispatcher_ = nullptr;
};

HRESULT CreatePoolWorkerObject(IProcessPoolWorker** worker);

}  // namespace pool
