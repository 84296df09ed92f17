// Class objects: IClassFactory, the process's class registry, object creation and the
// server-process lock count.
#pragma once

#include "com/hresults.h"
#include "com/unknown.h"

struct IClassFactory : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* pUnkOuter, REFIID riid, void** ppvObject) = 0;
  virtual HRESULT STDMETHODCALLTYPE LockServer(BOOL fLock) = 0;
};
VL_DECLARE_IID(IClassFactory, "00000001-0000-0000-C000-000000000046");

enum CLSCTX : DWORD {
  CLSCTX_INPROC_SERVER = 0x1,
  CLSCTX_INPROC_HANDLER = 0x2,
  CLSCTX_LOCAL_SERVER = 0x4,
  CLSCTX_REMOTE_SERVER = 0x10,
  CLSCTX_ALL = CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER | CLSCTX_LOCAL_SERVER | CLSCTX_REMOTE_SERVER,
  CLSCTX_SERVER = CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER | CLSCTX_REMOTE_SERVER,
};

enum REGCLS : DWORD {
  REGCLS_SINGLEUSE = 0,
  REGCLS_MULTIPLEUSE = 1,
  REGCLS_MULTI_SEPARATE = 2,
  REGCLS_SUSPENDED = 4,
  REGCLS_SURROGATE = 8,
};

struct COSERVERINFO;

extern "C" {
// Requires an initialised thread (CO_E_NOTINITIALIZED otherwise). The class object is kept
// until CoRevokeClassObject.
HRESULT CoRegisterClassObject(REFCLSID rclsid, IUnknown* pUnk, DWORD dwClsContext, DWORD flags,
                              DWORD* lpdwRegister);
HRESULT CoRevokeClassObject(DWORD dwRegister);
HRESULT CoGetClassObject(REFCLSID rclsid, DWORD dwClsContext, COSERVERINFO* pServerInfo, REFIID riid,
                         LPVOID* ppv);
// REGDB_E_CLASSNOTREG when no registered class object serves the context.
HRESULT CoCreateInstance(REFCLSID rclsid, IUnknown* pUnkOuter, DWORD dwClsContext, REFIID riid, LPVOID* ppv);
ULONG CoAddRefServerProcess();
ULONG CoReleaseServerProcess();
}

namespace vl::com::internal {

// Where classes outside this process are found and published. The channel between processes
// installs one; without it CLSCTX_LOCAL_SERVER registrations stay in-process only and
// out-of-process look-ups give REGDB_E_CLASSNOTREG.
struct LocalServerBridge {
  // Publishes a class object registered with CLSCTX_LOCAL_SERVER; the cookie identifies it.
  virtual HRESULT Publish(REFCLSID clsid, IUnknown* classObject, DWORD cookie) = 0;
  virtual void Unpublish(DWORD cookie) = 0;
  // Connects to a running server of clsid and returns its class object (as riid).
  virtual HRESULT GetRemoteClassObject(REFCLSID clsid, REFIID riid, void** ppv) = 0;

 protected:
  ~LocalServerBridge() = default;
};

// Borrowed; set once at start-up, before any class registration that needs it.
void SetLocalServerBridge(LocalServerBridge* bridge);

}  // namespace vl::com::internal
