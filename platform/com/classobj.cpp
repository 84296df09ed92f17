// The class registry.
#include "com/classobj.h"

extern "C" {
HRESULT CoRegisterClassObject(REFCLSID, IUnknown*, DWORD, DWORD, DWORD*) { return E_NOTIMPL; }
HRESULT CoRevokeClassObject(DWORD) { return E_NOTIMPL; }
HRESULT CoGetClassObject(REFCLSID, DWORD, COSERVERINFO*, REFIID, LPVOID*) { return E_NOTIMPL; }
HRESULT CoCreateInstance(REFCLSID, IUnknown*, DWORD, REFIID, LPVOID*) { return E_NOTIMPL; }
ULONG CoAddRefServerProcess() { return 0; }
ULONG CoReleaseServerProcess() { return 0; }
}
namespace vl::com::internal {
void SetLocalServerBridge(LocalServerBridge*) {}
}
