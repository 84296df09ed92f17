// Parameter descriptors of every marshalled method of the pool interfaces, their two proxy
// files, and the per-apartment registration of the proxy/stub class.
#include "PoolProxyStubs.h"

#include "ExitCallbackList.h"
#include "PoolInterfaces.h"

#include "com/classobj.h"
#include "com/guid_text.h"
#include "com/object.h"

#include <atomic>
#include <cstring>
#include <cstdlib>
#include <memory>
#include <typeinfo>
#include <vector>

namespace pool {
namespace {

using K = NdrKind;

constexpr NdrParam kGetExecutor[] = {{K::Int32Out, 0}, {K::BstrOut, 0}};
constexpr NdrParam kUIntPtr[] = {{K::UInt64In, 0}};
constexpr NdrParam kLong[] = {{K::Int32In, 0}};
// Each entry pairs a descriptor array with its length written by hand, so a new parameter means
// changing both. A method without parameters has a null array and 0.
const NdrMethod kWorkMethods[] = {
    {kGetExecutor, 2, false}, {kUIntPtr, 1, false}, {nullptr, 0, true}, {kLong, 1, false}, {nullptr, 0, false}};
// The 3 and 5 are the first vtable slot and the number of methods: slots 0 to 2 belong to
// IUnknown, so these methods take 3 to 7. The interfaces that name this one as their base,
// kGetLangs and kRecognize, therefore start at 8; a method added here moves their start too.
const NdrInterface kWork{&IID_IProcessPoolWork, nullptr, 3, 5, kWorkMethods, &typeid(IProcessPoolWork)};

const NdrParam kSubmitWork[] = {{K::InterfaceIn, 0, &IID_IProcessPoolWork}};
constexpr NdrParam kSignal[] = {{K::UInt64In, 0}, {K::Int32In, 0}};
const NdrMethod kClientMethods[] = {{kSubmitWork, 1, false}, {kSignal, 2, false}};
const NdrInterface kClient{&IID_IProcessPoolClient, nullptr, 3, 2, kClientMethods, &typeid(IProcessPoolClient)};

constexpr NdrParam kConfigure[] = {{K::GuidIn, 0}, {K::WideStringIn, 0}, {K::Int32In, 0}, {K::Int32In, 0}};
const NdrMethod kManagerMethods[] = {{kConfigure, 4, false}};
const NdrInterface kManager{&IID_IProcessPoolManager, nullptr, 3, 1, kManagerMethods, &typeid(IProcessPoolManager)};

const NdrMethod kAbortableMethods[] = {{kUIntPtr, 1, false}, {nullptr, 0, true}};
const NdrInterface kAbortable{&IID_IProcessPoolAbortable, nullptr, 3, 2, kAbortableMethods, &typeid(IProcessPoolAbortable)};

const NdrParam kGetWork[] = {{K::InterfaceOut, 0, &IID_IUnknown}, {K::Int32Out, 0}, {K::BstrOut, 0}};
const NdrParam kRegisterWorker[] = {{K::InterfaceIn, 0, &IID_IProcessPoolWorker}};
const NdrMethod kServerMethods[] = {{kGetWork, 3, false}, {kRegisterWorker, 1, false}};
const NdrInterface kServer{&IID_IProcessPoolServer, nullptr, 3, 2, kServerMethods, &typeid(IProcessPoolServer)};

constexpr NdrParam kGetProcessId[] = {{K::Int32Out, 0}};
const NdrParam kDoWork[] = {{K::InterfaceIn, 0, &IID_IUnknown}, {K::Int32In, 0}, {K::WideStringIn, 0}};
const NdrMethod kWorkerMethods[] = {{kGetProcessId, 1, false}, {kDoWork, 3, false}};
const NdrInterface kWorker{&IID_IProcessPoolWorker, nullptr, 3, 2, kWorkerMethods, &typeid(IProcessPoolWorker)};

constexpr NdrParam kGetInitParams[] = {{K::BstrOut, 0}, {K::BstrOut, 0}, {K::BstrOut, 0}, {K::Int32Out, 0}};
// The data's length is parameter 1.
constexpr NdrParam kSetResult[] = {{K::BytesIn, 1}, {K::Int32In, 0}};
const NdrMethod kGetLangsMethods[] = {{kGetInitParams, 4, false}, {kSetResult, 2, false}};
const NdrInterface kGetLangs{&IID_IGetLangsWork, &kWork, 8, 2, kGetLangsMethods, &typeid(IGetLangsWork)};

constexpr NdrParam kSetProgress[] = {{K::DoubleIn, 0}, {K::Int16Out, 0}};
constexpr NdrParam kIsCancelled[] = {{K::Int16Out, 0}};
const NdrMethod kProgressMethods[] = {
    {nullptr, 0, false}, {nullptr, 0, false}, {kSetProgress, 2, false}, {kIsCancelled, 1, false}};
const NdrInterface kProgress{&IID_IWorkProgress, nullptr, 3, 4, kProgressMethods, &typeid(IWorkProgress)};

const NdrParam kGetInputParams[] = {
    {K::BstrOut, 0}, {K::LongsOut, 6}, {K::UInt64Out, 0}, {K::InterfaceOut, 0, &IID_IWorkProgress}};
constexpr NdrParam kGetInputImage[] = {{K::WideStringIn, 0}, {K::LongsOut, 7}};
const NdrMethod kRecognizeMethods[] = {
    {kGetInitParams, 4, false}, {kGetInputParams, 4, false}, {kGetInputImage, 2, false}, {kSetResult, 2, false}};
const NdrInterface kRecognize{&IID_IRecognizeImageWork, &kWork, 8, 4, kRecognizeMethods, &typeid(IRecognizeImageWork)};

// The closing null is the only mark of the end: the loops in RegisterProxyStubs and
// UnregisterProxyStubs walk the list until they meet it.
const NdrInterface* const kFile1Interfaces[] = {&kWork, &kClient, &kManager, &kAbortable, &kServer, &kWorker, nullptr};
const NdrInterface* const kFile2Interfaces[] = {&kGetLangs, &kProgress, &kRecognize, nullptr};

}  // namespace

const ProxyFileInfo kPoolProxyFile1{kFile1Interfaces};
const ProxyFileInfo kPoolProxyFile2{kFile2Interfaces};

namespace {

// The program's table; null entries are skipped when the list is built.
const ProxyFileInfo* const kProxyFileTable[] = {&kPoolProxyFile1, nullptr, &kPoolProxyFile2};

// Registration state shared by the whole process. The STA flag is kept apart, per thread, in
// t_staRegistered.
struct ProcessState {
  const ProxyFileInfo** fileList = nullptr;
  CLSID clsid{};
  bool haveClsid = false;
  // Storage for the class object that NdrDllGetClassObject sets up. It is published by
  // compare-exchange, so one buffer wins even if two threads get here together.
  std::atomic<void*> factoryBuffer{nullptr};
  DWORD cookie = 0;
  bool exitAdded = false;
  bool mtaRegistered = false;
};

ProcessState& Proc() {
  static ProcessState s;
  return s;
}

// A single-threaded apartment belongs to one thread, so its flag does too; the multithreaded
// apartment is common to the process and uses ProcessState::mtaRegistered.
thread_local bool t_staRegistered = false;

// Passes the COM initialization events through unchanged and acts only after an uninitialize.
// PostInitialize has to hand back the hr it was given, because that becomes the result of the
// caller's CoInitializeEx.
class ApartmentInitSpy final : public vl::ComObject<IInitializeSpy> {
 public:
  ApartmentInitSpy(ApartmentCallback cb, int arg) : callback_(cb), argument_(arg) {}
  HRESULT STDMETHODCALLTYPE PreInitialize(DWORD, DWORD) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE PostInitialize(HRESULT hr, DWORD, DWORD) override { return hr; }
  HRESULT STDMETHODCALLTYPE PreUninitialize(DWORD) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE PostUninitialize(DWORD newRefs) override {
    // newRefs is the number of initializations the thread still holds. After two CoInitialize
    // calls the first CoUninitialize gives 1 and does nothing; the second gives 0 and runs the
    // callback. The member is cleared before the call, so the callback cannot run a second time,
    // even if it uninitializes COM itself.
    if (newRefs == 0 && callback_) {
      ApartmentCallback cb = callback_;
      callback_ = nullptr;
      cb(argument_);
    }
    return S_OK;
  }

 private:
  ApartmentCallback callback_;
  int argument_;
};

// Owns one reference to a registered spy together with the cookie that revokes it. Copying is
// deleted because two holders would revoke and release the same spy. A spy is registered per
// thread, so a holder must be dropped on the thread that made it, which the thread-local t_holders
// ensures.
struct SpyHolder {
  IInitializeSpy* spy = nullptr;
  ULARGE_INTEGER cookie{};
  ApartmentCallback callback = nullptr;
  int argument = 0;
  SpyHolder() = default;
  SpyHolder(const SpyHolder&) = delete;
  SpyHolder& operator=(const SpyHolder&) = delete;
  ~SpyHolder() { Drop(); }
  void Drop() {
    if (!spy) return;
    CoRevokeInitializeSpy(cookie);
    spy->Release();
    spy = nullptr;
  }
};

// Destroyed with the thread: every spy revoked and released.
thread_local std::vector<std::unique_ptr<SpyHolder>> t_holders;

// Runs from the spy on the thread that is leaving COM, so t_staRegistered here is that thread's
// own flag. Once it is cleared, a later RegisterProxyStubs call does the registration again.
void ClearFlag(int apartmentType) {
  if (apartmentType == APTTYPE_MTA)
    Proc().mtaRegistered = false;
  else
    t_staRegistered = false;
}

// Packs the non-null table entries into a null-terminated list. With two files among three
// entries, n is 2 and three slots are allocated; the last one is never written and ends the list
// only because the allocator returns zeroed memory.
bool BuildFileList() {
  size_t n = 0;
  for (const ProxyFileInfo* f : kProxyFileTable)
    if (f) ++n;
  auto** list = static_cast<const ProxyFileInfo**>(ProxyFileListAlloc(n + 1, sizeof(ProxyFileInfo*)));
  if (!list) return false;
  size_t i = 0;
  for (const ProxyFileInfo* f : kProxyFileTable)
    if (f) list[i++] = f;
  Proc().fileList = list;
  return true;
}

// Exit callback for the buffer allocated in RegisterProxyStubs. It frees the buffer only when the
// reference count reads 0, so a class object that is still referenced stays in memory. calloc
// zeroed the buffer, so one that was never set up also reads 0.
void FreeFactoryBufferAtExit() {
  // The class factory's count sits after its vtable pointer.
  void* b = Proc().factoryBuffer.load();
  LONG refs;
  std::memcpy(&refs, static_cast<uint8_t*>(b) + sizeof(void*), sizeof refs);
  if (refs == 0 && Proc().factoryBuffer.compare_exchange_strong(b, nullptr)) std::free(b);
}

}  // namespace

// Takes the first place whose holder is missing or has no spy, otherwise appends. With an empty
// list the place is 0 and the result 1, which leaves 0 free to mean failure.
int InstallApartmentSpy(ApartmentCallback callback, int argument) {
  size_t place = t_holders.size();
  for (size_t i = 0; i < t_holders.size(); ++i)
    if (!t_holders[i] || !t_holders[i]->spy) {
      place = i;
      break;
    }
  auto holder = std::make_unique<SpyHolder>();
  auto spy = vl::MakeCom<ApartmentInitSpy>(callback, argument);
  // On failure the new holder still has a null spy, so its destructor revokes nothing and the
  // thread's list is unchanged.
  if (FAILED(CoRegisterInitializeSpy(spy.get(), &holder->cookie))) return 0;
  holder->spy = spy.detach();
  holder->callback = callback;
  holder->argument = argument;
  if (place == t_holders.size())
    t_holders.push_back(std::move(holder));
  else
    t_holders[place] = std::move(holder);
  return int(place + 1);
}

HRESULT RegisterProxyStubs() {
  APTTYPE type;
  APTTYPEQUALIFIER qualifier;
  // Fails on a thread that has not initialized COM, so CoInitialize has to come first, as it does
  // in WorkerModule::Run.
  HRESULT hr = CoGetApartmentType(&type, &qualifier);
  if (FAILED(hr)) return hr;
  // Picks the flag that covers the caller's apartment: the main STA counts as an STA, and other
  // apartment types are refused.
  bool* flag;
  if (type == APTTYPE_STA || type == APTTYPE_MAINSTA)
    flag = &t_staRegistered;
  else if (type == APTTYPE_MTA)
    flag = &Proc().mtaRegistered;
  else
    return E_UNEXPECTED;
  if (*flag) return S_OK;
  ProcessState& p = Proc();
  if (!p.fileList) {
    if (!BuildFileList()) return E_OUTOFMEMORY;
    if (!p.haveClsid) {
      HRESULT g = CoCreateGuid(&p.clsid);
      if (FAILED(g)) return g;
      p.haveClsid = true;
    }
  }
  if (!p.factoryBuffer.load()) {
    void* b = std::calloc(1, kPSFactoryBufferSize);
    if (!b) return E_OUTOFMEMORY;
    void* expected = nullptr;
    // A thread that loses the exchange frees its own buffer and goes on with the stored one. Only
    // the winner adds the exit callback, so it is added once for the stored buffer.
    if (p.factoryBuffer.compare_exchange_strong(expected, b))
      ExitCallbackList::Instance().Add(&FreeFactoryBufferAtExit);
    else
      std::free(b);
  }
  IUnknown* classObject = nullptr;
  hr = NdrDllGetClassObject(p.clsid, __uuidof(IUnknown), reinterpret_cast<void**>(&classObject), p.fileList, &p.clsid,
                            p.factoryBuffer.load());
  if (FAILED(hr)) return hr;
  DWORD cookie = 0;
  hr = CoRegisterClassObject(p.clsid, classObject, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &cookie);
  // COM holds its own reference while the class is registered, so the local one is released before
  // the result is checked, on success and failure alike.
  classObject->Release();
  if (FAILED(hr)) return hr;
  p.cookie = cookie;
  for (const ProxyFileInfo* const* f = p.fileList; *f; ++f)
    for (const NdrInterface* const* i = (*f)->interfaces; *i; ++i) hr = CoRegisterPSClsid(*(*i)->iid, p.clsid);
  if (FAILED(hr)) return hr;
  // ClearFlag needs to tell only MTA from the rest, so the main STA is passed as APTTYPE_STA. The
  // flag is set after this point, so each early return above leaves it false and the next call
  // tries again.
  InstallApartmentSpy(&ClearFlag, type == APTTYPE_MTA ? APTTYPE_MTA : APTTYPE_STA);
  *flag = true;
  if (!p.exitAdded) {
    p.exitAdded = true;
    ExitCallbackList::Instance().Add([] { UnregisterProxyStubs(); });
  }
  return S_OK;
}

// A replacement must return zeroed memory, since BuildFileList never writes the end mark, and
// memory that std::free accepts, since UnregisterProxyStubs frees the list that way.
void* (*ProxyFileListAlloc)(size_t count, size_t size) = [](size_t count, size_t size) {
  return std::calloc(count, size);
};

HRESULT UnregisterProxyStubs() {
  ProcessState& p = Proc();
  if (p.fileList)
    for (const ProxyFileInfo* const* f = p.fileList; *f; ++f)
      for (const NdrInterface* const* i = (*f)->interfaces; *i; ++i)
        if (CoRegisterPSClsid(*(*i)->iid, GUID_NULL) == CO_E_NOTINITIALIZED) break;
  HRESULT hr = CoRevokeClassObject(p.cookie);
  // The list is freed only after the loop above has walked it and the class object created over it
  // has been revoked.
  std::free(p.fileList);
  p.fileList = nullptr;
  p.haveClsid = false;
  p.cookie = 0;
  return hr;
}

// Gives GUID_NULL again after UnregisterProxyStubs, which clears haveClsid.
CLSID ProxyStubClsid() { return Proc().haveClsid ? Proc().clsid : GUID_NULL; }

}  // namespace pool
