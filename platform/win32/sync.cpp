// Not yet implemented.
#include "win32/sync.h"
#include "win32/error.h"
extern "C" {
void InitializeCriticalSection(LPCRITICAL_SECTION cs) { SetLastError(120); }
BOOL InitializeCriticalSectionAndSpinCount(LPCRITICAL_SECTION cs, DWORD spinCount) { SetLastError(120); return 0; }
BOOL InitializeCriticalSectionEx(LPCRITICAL_SECTION cs, DWORD spinCount, DWORD flags) { SetLastError(120); return 0; }
void EnterCriticalSection(LPCRITICAL_SECTION cs) { SetLastError(120); }
BOOL TryEnterCriticalSection(LPCRITICAL_SECTION cs) { SetLastError(120); return 0; }
void LeaveCriticalSection(LPCRITICAL_SECTION cs) { SetLastError(120); }
void DeleteCriticalSection(LPCRITICAL_SECTION cs) { SetLastError(120); }
BOOL InitOnceExecuteOnce(PINIT_ONCE initOnce, PINIT_ONCE_FN fn, void* parameter, void** context) { SetLastError(120); return 0; }
HANDLE CreateMutexW(LPSECURITY_ATTRIBUTES attributes, BOOL initialOwner, LPCWSTR name) { SetLastError(120); return nullptr; }
HANDLE CreateMutexA(LPSECURITY_ATTRIBUTES attributes, BOOL initialOwner, LPCSTR name) { SetLastError(120); return nullptr; }
HANDLE OpenMutexW(DWORD access, BOOL inherit, LPCWSTR name) { SetLastError(120); return nullptr; }
BOOL ReleaseMutex(HANDLE mutex) { SetLastError(120); return 0; }
DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds) { SetLastError(120); return 0; }
void Sleep(DWORD milliseconds) { SetLastError(120); }
DWORD GetTickCount() { SetLastError(120); return 0; }
ULONGLONG GetTickCount64() { SetLastError(120); return 0; }
}
