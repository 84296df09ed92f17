// Apartments per thread.
#include "com/apartment.h"

extern "C" {
HRESULT CoInitialize(LPVOID) { return E_NOTIMPL; }
HRESULT CoInitializeEx(LPVOID, DWORD) { return E_NOTIMPL; }
void CoUninitialize() {}
HRESULT CoGetApartmentType(APTTYPE*, APTTYPEQUALIFIER*) { return E_NOTIMPL; }
HRESULT CoRegisterInitializeSpy(IInitializeSpy*, ULARGE_INTEGER*) { return E_NOTIMPL; }
HRESULT CoRevokeInitializeSpy(ULARGE_INTEGER) { return E_NOTIMPL; }
HRESULT CoRegisterPSClsid(REFIID, REFCLSID) { return E_NOTIMPL; }
HRESULT CoGetPSClsid(REFIID, CLSID*) { return E_NOTIMPL; }
}
namespace vl::com::internal {
void SetApartmentPump(ApartmentPump*) {}
ApartmentPump* FindApartmentPump() { return nullptr; }
HRESULT WaitInApartmentRaw(DWORD, bool (*)(void*), void*) { return E_NOTIMPL; }
bool IsThreadInitialized() { return false; }
}  // namespace vl::com::internal
