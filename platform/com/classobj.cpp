// The process's class registry: class objects registered by apartments, found by CLSID and
// context; the seam for classes served by other processes is LocalServerBridge.
#include "com/classobj.h"

#include "com/apartment_internal.h"

#include <atomic>
#include <map>
#include <mutex>
#include <vector>

namespace vl::com::internal {
namespace {

// Keeps a process-wide table of class objects keyed by cookie, with one mutex over the table, the
// cookie counter and the bridge pointer. Registering stores an entry with its own reference and
// offers local-server ones to the bridge; a look-up searches the table first and turns to the
// bridge only when nothing matches. Entries leave by explicit revocation or when their apartment
// ends. Bridge calls, QueryInterface and Release run after the mutex is dropped, because they may
// re-enter these functions and std::mutex is not recursive.
struct Entry {
  CLSID clsid;
  IUnknown* object;  // owned reference
  DWORD context;
  DWORD flags;
  uint64_t apartment;
  bool used = false;  // REGCLS_SINGLEUSE: handed out once
};

struct Registry {
  std::mutex m;
  std::map<DWORD, Entry> entries;
  // Starts at 1 because CoRegisterClassObject stores 0 in the caller's cookie to mean that nothing
  // was registered.
  DWORD nextCookie = 1;
  LocalServerBridge* bridge = nullptr;
};

Registry& Reg() {
  static Registry r;
  return r;
}

std::atomic<ULONG> g_serverRefs{0};

constexpr DWORD kSupportedContexts = CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER | CLSCTX_LOCAL_SERVER;

// An ended apartment's class objects go with it, as its registrations cannot be used any more.
void RevokeApartment(uint64_t apartment) {
  std::vector<Entry> gone;
  LocalServerBridge* bridge;
  std::vector<DWORD> cookies;
  {
    auto& r = Reg();
    std::lock_guard lock(r.m);
    bridge = r.bridge;
    for (auto it = r.entries.begin(); it != r.entries.end();) {
      if (it->second.apartment == apartment) {
        cookies.push_back(it->first);
        gone.push_back(it->second);
        it = r.entries.erase(it);
      } else {
        ++it;
      }
    }
  }
  // The entries are already out of the table, so this loop needs no lock; cookies[i] and gone[i]
  // were pushed together and describe the same entry.
  for (size_t i = 0; i < gone.size(); ++i) {
    if (bridge && (gone[i].context & CLSCTX_LOCAL_SERVER)) bridge->Unpublish(cookies[i]);
    gone[i].object->Release();
  }
}

void InstallTeardownHook() {
  static std::once_flag once;
  std::call_once(once, [] { SetApartmentTeardownHook(&RevokeApartment); });
}

// A new reference to the registered class object, or null.
IUnknown* FindLocal(REFCLSID clsid, DWORD context) {
  auto& r = Reg();
  std::lock_guard lock(r.m);
  // The map is ordered by cookie, so the earliest usable registration wins when several match.
  for (auto& [cookie, e] : r.entries) {
    if (!IsEqualCLSID(e.clsid, clsid) || !(e.context & context)) continue;
    // REGCLS_SINGLEUSE is 0 and cannot be tested as a bit, hence the comparison of the whole
    // value.
    if (e.flags == REGCLS_SINGLEUSE && e.used) continue;
    e.used = true;
    // Must happen under the lock: otherwise a concurrent revocation could release the last
    // reference before the caller has its own.
    e.object->AddRef();
    return e.object;
  }
  return nullptr;
}

}  // namespace

void SetLocalServerBridge(LocalServerBridge* bridge) {
  auto& r = Reg();
  std::lock_guard lock(r.m);
  // Entries registered earlier are not published to the new bridge; only CoRegisterClassObject
  // calls Publish.
  r.bridge = bridge;
}

}  // namespace vl::com::internal

using namespace vl::com::internal;

extern "C" {

HRESULT CoRegisterClassObject(REFCLSID rclsid, IUnknown* pUnk, DWORD dwClsContext, DWORD flags,
                              DWORD* lpdwRegister) {
  if (!lpdwRegister || !pUnk) return E_INVALIDARG;
  *lpdwRegister = 0;
  // Needs at least one supported bit and none outside CLSCTX_ALL (0x17): 0x14 passes, 0x10 alone
  // has no supported bit, and 0x24 fails because of 0x20.
  if (!(dwClsContext & kSupportedContexts) || (dwClsContext & ~DWORD(CLSCTX_ALL))) return E_INVALIDARG;
  const uint64_t apartment = CurrentApartmentId();
  if (apartment == 0) return CO_E_NOTINITIALIZED;
  InstallTeardownHook();
  auto& r = Reg();
  DWORD cookie;
  LocalServerBridge* bridge;
  pUnk->AddRef();
  {
    std::lock_guard lock(r.m);
    cookie = r.nextCookie++;
    // Dropping the suspended bit lets FindLocal recognise single use by equality: flags 4 become
    // 0, and 5 become 1.
    r.entries[cookie] = Entry{rclsid, pUnk, dwClsContext, flags & ~DWORD(REGCLS_SUSPENDED), apartment};
    bridge = r.bridge;
  }
  if (bridge && (dwClsContext & CLSCTX_LOCAL_SERVER)) {
    HRESULT hr = bridge->Publish(rclsid, pUnk, cookie);
    if (FAILED(hr)) {
      // Takes the entry out again and releases its reference. It also calls Unpublish, so a bridge
      // must accept a cookie whose Publish failed. The caller's cookie stays 0.
      CoRevokeClassObject(cookie);
      return hr;
    }
  }
  *lpdwRegister = cookie;
  return S_OK;
}

HRESULT CoRevokeClassObject(DWORD dwRegister) {
  auto& r = Reg();
  Entry e;
  LocalServerBridge* bridge;
  {
    std::lock_guard lock(r.m);
    auto it = r.entries.find(dwRegister);
    if (it == r.entries.end()) return CO_E_OBJNOTREG;
    e = it->second;
    // Erasing under the lock lets only one of two racing revocations take the entry, so its
    // reference is released once; the other gets CO_E_OBJNOTREG.
    r.entries.erase(it);
    bridge = r.bridge;
  }
  if (bridge && (e.context & CLSCTX_LOCAL_SERVER)) bridge->Unpublish(dwRegister);
  e.object->Release();
  return S_OK;
}

HRESULT CoGetClassObject(REFCLSID rclsid, DWORD dwClsContext, COSERVERINFO*, REFIID riid, LPVOID* ppv) {
  if (!ppv) return E_INVALIDARG;
  *ppv = nullptr;
  if (!CanCallCom()) return CO_E_NOTINITIALIZED;
  if (IUnknown* obj = FindLocal(rclsid, dwClsContext)) {
    // A failure here is final: the bridge is not tried once a local entry has matched.
    HRESULT hr = obj->QueryInterface(riid, ppv);
    obj->Release();
    return hr;
  }
  LocalServerBridge* bridge;
  {
    auto& r = Reg();
    std::lock_guard lock(r.m);
    bridge = r.bridge;
  }
  if (bridge && (dwClsContext & CLSCTX_LOCAL_SERVER)) return bridge->GetRemoteClassObject(rclsid, riid, ppv);
  return REGDB_E_CLASSNOTREG;
}

HRESULT CoCreateInstance(REFCLSID rclsid, IUnknown* pUnkOuter, DWORD dwClsContext, REFIID riid, LPVOID* ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  IClassFactory* factory = nullptr;
  HRESULT hr = CoGetClassObject(rclsid, dwClsContext, nullptr, __uuidof(IClassFactory),
                                reinterpret_cast<void**>(&factory));
  if (FAILED(hr)) return hr;
  hr = factory->CreateInstance(pUnkOuter, riid, ppv);
  factory->Release();
  return hr;
}

ULONG CoAddRefServerProcess() { return ++g_serverRefs; }

ULONG CoReleaseServerProcess() {
  ULONG cur = g_serverRefs.load();
  // A failed exchange reloads cur and the test runs again, so the count never drops below zero:
  // from 1 it goes to 0 and returns 0, and from 0 it stays there.
  while (cur > 0 && !g_serverRefs.compare_exchange_weak(cur, cur - 1)) {
  }
  return cur > 0 ? cur - 1 : 0;
}

}  // extern "C"
