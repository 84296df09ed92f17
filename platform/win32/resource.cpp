// Not yet implemented.
#include "win32/resource.h"
#include "win32/error.h"
extern "C" {
HRSRC FindResourceW(HMODULE module, LPCWSTR name, LPCWSTR type) { SetLastError(120); return nullptr; }
HRSRC FindResourceExW(HMODULE module, LPCWSTR type, LPCWSTR name, WORD language) { SetLastError(120); return nullptr; }
HGLOBAL LoadResource(HMODULE module, HRSRC resource) { SetLastError(120); return nullptr; }
LPVOID LockResource(HGLOBAL resourceData) { SetLastError(120); return nullptr; }
DWORD SizeofResource(HMODULE module, HRSRC resource) { SetLastError(120); return 0; }
BOOL FreeResource(HGLOBAL resourceData) { SetLastError(120); return 0; }
void* vl_win32_RegisterResources(const void* anchor, const VlResourceEntry* entries, size_t count) { SetLastError(120); return nullptr; }
void vl_win32_UnregisterResources(void* cookie) { SetLastError(120); }
}
