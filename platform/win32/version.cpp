// Not yet implemented.
#include "win32/version.h"
#include "win32/error.h"
extern "C" {
DWORD GetFileVersionInfoSizeW(LPCWSTR fileName, DWORD* handle) { SetLastError(120); return 0; }
BOOL GetFileVersionInfoW(LPCWSTR fileName, DWORD handle, DWORD size, LPVOID data) { SetLastError(120); return 0; }
BOOL VerQueryValueW(LPCVOID block, LPCWSTR subBlock, LPVOID* buffer, UINT* len) { SetLastError(120); return 0; }
}
