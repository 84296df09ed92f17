// In-process stand-ins for the pool server's objects: work items that record their reports, a
// scripted server, and a scoped replacement of the worker's system table.
#pragma once

#include "com/object.h"

#include "PoolInterfaces.h"
#include "WorkerSystem.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace pooltest {

// Restores the worker's system table when it goes out of scope.
class ScopedSystem {
 public:
  ScopedSystem() = default;
  ~ScopedSystem() { System() = DefaultSystem(); }
  WorkerSystem& operator*() { return System(); }
  WorkerSystem* operator->() { return &System(); }
};

inline BSTR NewBstr(const char16_t* text) { return System().SysAllocString(text); }

// A work item of one work interface; every call but SetStatus fails loudly.
template <class WorkInterface>
class FakeWork : public vl::ComObject<WorkInterface> {
 public:
  std::vector<LONG> statuses;

  HRESULT STDMETHODCALLTYPE GetExecutor(LONG*, BSTR*) override { return Unexpected("GetExecutor"); }
  HRESULT STDMETHODCALLTYPE SetCookie(UINT_PTR) override { return Unexpected("SetCookie"); }
  HRESULT STDMETHODCALLTYPE GetLocalObject() override { return Unexpected("GetLocalObject"); }
  HRESULT STDMETHODCALLTYPE SetStatus(LONG status) override {
    statuses.push_back(status);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Notify() override { return Unexpected("Notify"); }

 protected:
  static HRESULT Unexpected(const char* what) {
    ADD_FAILURE() << "unexpected call " << what;
    return E_NOTIMPL;
  }
  void* QueryExtra(REFIID iid) override {
    if (IsEqualIID(iid, __uuidof(IProcessPoolWork))) return static_cast<IProcessPoolWork*>(this);
    return nullptr;
  }
};

// Refuses its initialisation parameters, so the executor ends before it needs an engine.
class FakeRecognizeWork : public FakeWork<IRecognizeImageWork> {
 public:
  static constexpr HRESULT kInitRefused = E_ACCESSDENIED;
  HRESULT STDMETHODCALLTYPE GetInitParams(BSTR*, BSTR*, BSTR*, LONG*) override { return kInitRefused; }
  HRESULT STDMETHODCALLTYPE GetInputParams(BSTR*, RecognizeImageInputParams*, UINT_PTR*, IWorkProgress**) override {
    return Unexpected("GetInputParams");
  }
  HRESULT STDMETHODCALLTYPE GetInputImage(const WCHAR*, RecognizeImageDescriptor*) override {
    return Unexpected("GetInputImage");
  }
  HRESULT STDMETHODCALLTYPE SetResult(const BYTE*, LONG) override { return Unexpected("SetResult"); }
};

// Refuses its initialisation parameters, so the executor ends before it needs an engine.
class FakeGetLangsWork : public FakeWork<IGetLangsWork> {
 public:
  static constexpr HRESULT kInitRefused = E_ACCESSDENIED;
  HRESULT STDMETHODCALLTYPE GetInitParams(BSTR*, BSTR*, BSTR*, LONG*) override { return kInitRefused; }
  HRESULT STDMETHODCALLTYPE SetResult(const BYTE*, LONG) override { return Unexpected("SetResult"); }
};

// A work item that answers neither work interface.
class PlainWork : public vl::ComObject<IProcessPoolWork> {
 public:
  std::vector<LONG> statuses;
  HRESULT STDMETHODCALLTYPE GetExecutor(LONG*, BSTR*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetCookie(UINT_PTR) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetLocalObject() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetStatus(LONG status) override {
    statuses.push_back(status);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Notify() override { return E_NOTIMPL; }
};

struct ScriptedItem {
  HRESULT hr;                 // what GetWork returns
  vl::ComPtr<IUnknown> work;  // handed out on success
  LONG kind;
  std::u16string id;
};

// Hands out a script of items in pull mode; in push mode runs `push` with the worker.
class FakeServer : public vl::ComObject<IProcessPoolServer> {
 public:
  std::vector<ScriptedItem> script;
  size_t next = 0;
  std::function<HRESULT(IProcessPoolWorker*)> push;
  int registerCalls = 0;

  HRESULT STDMETHODCALLTYPE GetWork(IUnknown** work, LONG* kind, BSTR* id) override {
    if (next >= script.size()) {
      ADD_FAILURE() << "GetWork called after the script ended";
      return E_UNEXPECTED;
    }
    const ScriptedItem& item = script[next++];
    if (FAILED(item.hr)) return item.hr;
    *work = item.work.get();
    if (*work) (*work)->AddRef();
    *kind = item.kind;
    *id = NewBstr(item.id.c_str());
    return item.hr;
  }
  HRESULT STDMETHODCALLTYPE RegisterWorker(IProcessPoolWorker* worker) override {
    ++registerCalls;
    return push ? push(worker) : E_NOTIMPL;
  }
};

}  // namespace pooltest
