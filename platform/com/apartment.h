// Apartments: per-thread COM initialisation with its model and count, the initialise spies,
// and the process-wide IID -> proxy/stub CLSID map.
#pragma once

#include "com/hresults.h"
#include "com/largeint.h"
#include "com/unknown.h"

#include <type_traits>

enum COINIT : DWORD {
  COINIT_MULTITHREADED = 0x0,
  COINIT_APARTMENTTHREADED = 0x2,
  COINIT_DISABLE_OLE1DDE = 0x4,
  COINIT_SPEED_OVER_MEMORY = 0x8,
};

enum APTTYPE : INT {
  APTTYPE_CURRENT = -1,
  APTTYPE_STA = 0,
  APTTYPE_MTA = 1,
  APTTYPE_NA = 2,
  APTTYPE_MAINSTA = 3,
};

enum APTTYPEQUALIFIER : INT {
  APTTYPEQUALIFIER_NONE = 0,
  APTTYPEQUALIFIER_IMPLICIT_MTA = 1,
  APTTYPEQUALIFIER_NA_ON_MTA = 2,
  APTTYPEQUALIFIER_NA_ON_STA = 3,
  APTTYPEQUALIFIER_NA_ON_IMPLICIT_MTA = 4,
  APTTYPEQUALIFIER_NA_ON_MAINSTA = 5,
  APTTYPEQUALIFIER_APPLICATION_STA = 6,
};

// Called around the thread's CoInitialize(Ex)/CoUninitialize with its apartment count.
struct IInitializeSpy : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE PreInitialize(DWORD dwCoInit, DWORD dwCurThreadAptRefs) = 0;
  virtual HRESULT STDMETHODCALLTYPE PostInitialize(HRESULT hrCoInit, DWORD dwCoInit, DWORD dwNewThreadAptRefs) = 0;
  virtual HRESULT STDMETHODCALLTYPE PreUninitialize(DWORD dwCurThreadAptRefs) = 0;
  virtual HRESULT STDMETHODCALLTYPE PostUninitialize(DWORD dwNewThreadAptRefs) = 0;
};
VL_DECLARE_IID(IInitializeSpy, "00000034-0000-0000-C000-000000000046");

extern "C" {
HRESULT CoInitialize(LPVOID pvReserved);
HRESULT CoInitializeEx(LPVOID pvReserved, DWORD dwCoInit);
void CoUninitialize();
HRESULT CoGetApartmentType(APTTYPE* pAptType, APTTYPEQUALIFIER* pAptQualifier);
// The spy lives on the calling thread; the cookie is only valid there.
HRESULT CoRegisterInitializeSpy(IInitializeSpy* pSpy, ULARGE_INTEGER* puliCookie);
HRESULT CoRevokeInitializeSpy(ULARGE_INTEGER uliCookie);
// GUID_NULL as rclsid removes the entry.
HRESULT CoRegisterPSClsid(REFIID riid, REFCLSID rclsid);
HRESULT CoGetPSClsid(REFIID riid, CLSID* pClsid);
}

namespace vl::com {

// Scoped CoInitializeEx: uninitialises only when the initialisation succeeded.
class ScopedCoInit {
 public:
  explicit ScopedCoInit(DWORD coinit = COINIT_APARTMENTTHREADED) : hr_(CoInitializeEx(nullptr, coinit)) {}
  ~ScopedCoInit() {
    if (SUCCEEDED(hr_)) CoUninitialize();
  }
  ScopedCoInit(const ScopedCoInit&) = delete;
  ScopedCoInit& operator=(const ScopedCoInit&) = delete;
  HRESULT hr() const { return hr_; }

 private:
  HRESULT hr_;
};

}  // namespace vl::com

namespace vl::com::internal {

// Every blocking wait of an apartment goes through here. In a single-threaded apartment a
// waiting thread must serve the calls that arrive for its objects meanwhile: the channel
// between processes installs a pump per thread that does that. Without a pump the wait just
// sleeps between polls of `done`.
struct ApartmentPump {
  // Waits until something arrives, wakeFd (when not -1) becomes readable or the timeout
  // passes, serving incoming calls; returns S_OK when it served something or was woken,
  // S_FALSE on timeout, a failure to stop.
  virtual HRESULT PumpOnce(DWORD timeoutMs, int wakeFd) = 0;
  // Wakes a thread blocked in PumpOnce (from any thread).
  virtual void Wake() = 0;

 protected:
  ~ApartmentPump() = default;
};

// Installs the calling thread's pump (null removes it); borrowed, must outlive its use.
void SetApartmentPump(ApartmentPump* pump);
ApartmentPump* FindApartmentPump();

// Waits until done() returns true (S_OK), the timeout in milliseconds passes (S_FALSE;
// INFINITE for none) or the pump fails (its HRESULT, e.g. RPC_E_DISCONNECTED). done() is asked
// again whenever a call was served or wakeFd (when not -1) became readable, so a waiter whose
// condition no call announces (a child process ending: its pidfd) sees it at once.
HRESULT WaitInApartmentRaw(DWORD timeoutMs, int wakeFd, bool (*done)(void*), void* ctx);

template <class F>
HRESULT WaitInApartment(DWORD timeoutMs, F&& done, int wakeFd = -1) {
  return WaitInApartmentRaw(
      timeoutMs, wakeFd, [](void* c) { return (*static_cast<std::remove_reference_t<F>*>(c))(); }, &done);
}

// True when the calling thread is in an apartment (STA or MTA).
bool IsThreadInitialized();

}  // namespace vl::com::internal
