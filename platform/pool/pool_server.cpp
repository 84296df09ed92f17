// The pool server's objects: the server (pull: GetWork; push: RegisterWorker pushes every item
// through DoWork), its class factory, and the work items that record what the worker reports.
#include "pool/pool_server.h"

#include "PoolInterfaces.h"
#include "PoolProxyStubs.h"
#include "editor/sdk/page_mapping_name.h"

#include "com/com.h"
#include "com/marshal.h"
#include "win32/error.h"
#include "win32/mapping.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <chrono>
#include <cstring>

extern char** environ;

namespace vl::pool {
namespace {

// What GetWork answers when nothing is left: the worker is to stop.
constexpr HRESULT kNoMoreWork = E_ABORT;

int64_t SteadyMilliseconds() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

size_t ImageBytes(const RecognizeInput& input) {
  return input.bytesPerRow > 0 && input.height > 0 ? size_t(input.bytesPerRow) * size_t(input.height) : 0;
}

// The progress object of one RecognizeImage item.
class PoolProgress : public vl::ComObject<IWorkProgress> {
 public:
  PoolProgress(PoolServer* server, size_t index) : server_(server), index_(index) {}
  HRESULT STDMETHODCALLTYPE Begin() override {
    ++item().begins;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE End() override {
    ++item().ends;
    return S_OK;
  }
  // The flag is written only to ask for a stop, so an in-process caller's own flag stays as it was.
  // The percentage comes from another process: a value that is no number is dropped, any other is
  // held to 0-100 before it becomes a whole percent.
  HRESULT STDMETHODCALLTYPE SetProgress(double percent, VARIANT_BOOL* cancel) override {
    if (!std::isfinite(percent)) return S_OK;
    const int whole = int(std::clamp(percent, 0.0, 100.0));
    item().progress.push_back(whole);
    const auto& ask = item().recognize->progress;
    if (ask && ask(whole)) {
      item().cancelAnswered = true;
      if (cancel) *cancel = VARIANT_TRUE;
    }
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE IsCancelled(VARIANT_BOOL* cancel) override {
    if (!cancel) return E_POINTER;
    const auto& ask = item().recognize->cancelled;
    const bool stop = ask && ask();
    if (stop) item().cancelAnswered = true;
    *cancel = stop ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
  }

 private:
  WorkItem& item() {
    server_->Heard();
    return server_->Item(index_);
  }
  PoolServer* server_;
  size_t index_;
};

class PoolWork : public vl::ComObject<IRecognizeImageWork, IGetLangsWork> {
 public:
  PoolWork(PoolServer* server, size_t index) : server_(server), index_(index) {}
  HRESULT STDMETHODCALLTYPE GetExecutor(LONG* kind, BSTR* id) override {
    if (!kind || !id) return E_POINTER;
    *kind = item().kind;
    *id = SysAllocString(item().executorId.c_str());
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetCookie(UINT_PTR) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE GetLocalObject() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetStatus(LONG status) override {
    item().statuses.push_back(status);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Notify() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE GetInitParams(BSTR* p1, BSTR* p2, BSTR* p3, LONG* p4) override {
    if (!p1 || !p2 || !p3 || !p4) return E_POINTER;
    const EngineInit& init = item().init;
    *p1 = SysAllocString(init.engineFolder.c_str());
    *p2 = SysAllocString(init.dataFolder.c_str());
    *p3 = SysAllocString(init.logFolder.c_str());
    *p4 = init.mode;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetInputParams(BSTR* languages, RecognizeImageInputParams* params, UINT_PTR* size,
                                           IWorkProgress** progress) override {
    if (!languages || !params || !size || !progress) return E_POINTER;
    *languages = nullptr;
    *progress = nullptr;
    *size = 0;
    *params = {};
    RecognizeInput* input = item().recognize.get();
    if (!input) return E_NOTIMPL;
    if (input->beforeInput) {
      HRESULT hr = input->beforeInput();
      if (FAILED(hr)) return hr;
    }
    *params = input->switches;
    *size = ImageBytes(*input);
    *languages = SysAllocString(input->languages.c_str());
    *progress = vl::MakeCom<PoolProgress>(server_, index_).detach();
    return S_OK;
  }
  // The worker created the mapping with the size GetInputParams gave; a view of exactly that size
  // fails on a smaller object, so nothing is written past it.
  HRESULT STDMETHODCALLTYPE GetInputImage(const WCHAR* name, RecognizeImageDescriptor* descriptor) override {
    if (!name || !descriptor) return E_POINTER;
    *descriptor = {};
    RecognizeInput* input = item().recognize.get();
    if (!input) return E_NOTIMPL;
    // Only a page mapping's name: any other would let the worker direct the pixels into an object
    // of the pool's choosing.
    if (!vl::sdk::IsPageMappingName(name)) return E_INVALIDARG;
    item().mappingName = name;
    const size_t bytes = ImageBytes(*input);
    HANDLE mapping = OpenFileMappingW(FILE_MAP_WRITE, FALSE, name);
    if (!mapping) return HRESULT_FROM_WIN32(GetLastError());
    // Both sides have it open now: its name is needed no more, and a worker that dies leaves nothing.
    VlRemoveObjectName(mapping);
    void* view = MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0, bytes);
    const DWORD error = view ? ERROR_SUCCESS : GetLastError();
    if (view) {
      if (bytes) std::memcpy(view, input->pixels, bytes);
      UnmapViewOfFile(view);
    }
    CloseHandle(mapping);
    if (!view) return HRESULT_FROM_WIN32(error);
    item().imageWritten = true;
    *descriptor = {input->width,       input->height,      input->bytesPerRow, input->xResolution,
                   input->yResolution, input->pixelFormat, input->pageIndex};
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetResult(const BYTE* data, LONG length) override {
    if (length < 0 || (!data && length)) return E_INVALIDARG;
    item().result.assign(data, data + length);
    return S_OK;
  }

 protected:
  void* QueryExtra(REFIID iid) override {
    if (IsEqualIID(iid, __uuidof(IProcessPoolWork))) return static_cast<IProcessPoolWork*>(
        static_cast<IRecognizeImageWork*>(this));
    return nullptr;
  }

 private:
  WorkItem& item() {
    server_->Heard();
    return server_->Item(index_);
  }
  PoolServer* server_;
  size_t index_;
};

class ServerObject : public vl::ComObject<IProcessPoolServer> {
 public:
  explicit ServerObject(PoolServer* s) : server_(s) {}
  HRESULT STDMETHODCALLTYPE GetWork(IUnknown** work, LONG* kind, BSTR* id) override {
    server_->Heard();
    if (!work || !kind || !id) return E_POINTER;
    *work = nullptr;
    *id = nullptr;
    size_t index;
    WorkItem* item = server_->NextItem(&index);
    if (!item) return kNoMoreWork;
    *work = static_cast<IRecognizeImageWork*>(vl::MakeCom<PoolWork>(server_, index).detach());
    *kind = item->kind;
    *id = SysAllocString(item->executorId.c_str());
    return server_->getWorkResult();
  }
  HRESULT STDMETHODCALLTYPE RegisterWorker(IProcessPoolWorker* worker) override {
    server_->Heard();
    if (!worker) return E_POINTER;
    LONG pid = 0;
    HRESULT hr = worker->GetProcessId(&pid);
    if (FAILED(hr)) return hr;
    server_->Heard();
    server_->SetWorkerProcessId(pid);
    size_t index;
    while (WorkItem* item = server_->NextItem(&index)) {
      auto work = vl::MakeCom<PoolWork>(server_, index);
      const std::u16string id = item->executorId;
      HRESULT r = worker->DoWork(static_cast<IRecognizeImageWork*>(work.get()), item->kind, id.c_str());
      server_->Heard();
      server_->Item(index).doWorkResult = r;
      // A worker that went silent or away takes no further items.
      if (r == RPC_E_TIMEOUT || r == RPC_E_DISCONNECTED || r == RPC_S_SERVER_UNAVAILABLE) return r;
    }
    return S_OK;
  }

 private:
  PoolServer* server_;
};

class ServerFactory : public vl::ComObject<IClassFactory> {
 public:
  explicit ServerFactory(PoolServer* s) : server_(s) {}
  HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID iid, void** ppv) override {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (outer) return CLASS_E_NOAGGREGATION;
    return vl::MakeCom<ServerObject>(server_)->QueryInterface(iid, ppv);
  }
  HRESULT STDMETHODCALLTYPE LockServer(BOOL) override { return S_OK; }

 private:
  PoolServer* server_;
};

std::string ClsidText(REFCLSID c) {
  WCHAR t[39];
  StringFromGUID2(c, t, 39);
  return std::string(t, t + 38);
}

}  // namespace

PoolServer::PoolServer() = default;

PoolServer::~PoolServer() {
  if (cookie_) CoRevokeClassObject(cookie_);
}

HRESULT PoolServer::Start() {
  HRESULT hr = ::pool::RegisterProxyStubs();
  if (FAILED(hr)) return hr;
  hr = CoCreateGuid(&clsid_);
  if (FAILED(hr)) return hr;
  auto factory = vl::MakeCom<ServerFactory>(this);
  return CoRegisterClassObject(clsid_, factory.get(), CLSCTX_LOCAL_SERVER, REGCLS_MULTIPLEUSE, &cookie_);
}

void PoolServer::AddWork(LONG kind, std::u16string executorId) {
  WorkItem item;
  item.kind = kind;
  item.executorId = std::move(executorId);
  items_.push_back(std::move(item));
}

void PoolServer::Heard() { lastHeardMs_ = SteadyMilliseconds(); }

WorkItem* PoolServer::NextItem(size_t* index) {
  if (next_ >= items_.size() && !(more_ && more_() && next_ < items_.size())) return nullptr;
  *index = next_;
  return &items_[next_++];
}

HRESULT PoolServer::RunWorker(const std::string& workerPath, bool push, int* exitCode) {
  return RunWorkerWithArgs(workerPath, {ClsidText(clsid_), push ? "1" : "0"}, exitCode);
}

HRESULT PoolServer::RunWorkerWithArgs(const std::string& workerPath, const std::vector<std::string>& args,
                                      int* exitCode) {
  if (!exitCode) return E_POINTER;
  *exitCode = -1;
  // The worker's argument vector is exactly the tokens: no program name before them.
  std::vector<std::string> copy = args;
  std::vector<char*> argv;
  for (auto& a : copy) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (!workerStderr_.empty())
    posix_spawn_file_actions_addopen(&actions, 2, workerStderr_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, workerPath.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
  spawnedPid_ = LONG(pid);
  workerSignal_ = 0;
  workerSilent_ = false;
  Heard();
  // The pool's own calls to the worker (push mode) give up after the same silence.
  const DWORD callTimeout = vl::com::CallSilenceTimeout();
  vl::com::SetCallSilenceTimeout(silenceMs_);
  int status = 0;
  bool exited = false;
  // The worker's end wakes the wait through its pidfd: it closes its channel before it has
  // finished exiting, so nothing else would announce it before the slice ran out (tens of
  // milliseconds on every run). Without pidfds the slices still find it.
  const int pidfd = int(syscall(SYS_pidfd_open, pid, 0));
  // Serve the worker's calls while waiting for it to end.
  // In slices, as a worker that never connects wakes nothing.
  HRESULT hr = S_OK;
  while (!exited && SUCCEEDED(hr)) {
    hr = vl::com::internal::WaitInApartment(
        50,
        [&] {
          if (!exited && waitpid(pid, &status, WNOHANG) == pid) exited = true;
          return exited;
        },
        pidfd);
    if (!exited && silenceMs_ != INFINITE && SteadyMilliseconds() - lastHeardMs_ >= int64_t(silenceMs_)) {
      // Hung or stopped: it would never end by itself.
      workerSilent_ = true;
      break;
    }
  }
  vl::com::SetCallSilenceTimeout(callTimeout);
  if (pidfd >= 0) close(pidfd);
  if (!exited) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
  }
  *exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  workerSignal_ = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  return FAILED(hr) ? hr : S_OK;
}

}  // namespace vl::pool
