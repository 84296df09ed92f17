// Synchronisation: critical sections, interlocked operations, one-time initialisation, named mutexes
// shared by the processes of one user, waits and time.
#pragma once

#include "win32/handle.h"
#include "win32/types.h"

// Recursive; the storage holds the system mutex.
struct CRITICAL_SECTION {
  alignas(8) unsigned char opaque[40];
  DWORD SpinCount;
  DWORD Initialised;
};
using LPCRITICAL_SECTION = CRITICAL_SECTION*;

union INIT_ONCE {
  void* Ptr;
};
using PINIT_ONCE = INIT_ONCE*;
using PINIT_ONCE_FN = BOOL(WINAPI*)(PINIT_ONCE initOnce, void* parameter, void** context);
#define INIT_ONCE_STATIC_INIT {nullptr}

constexpr DWORD SYNCHRONIZE = 0x00100000;
constexpr DWORD MUTEX_MODIFY_STATE = 0x0001;
constexpr DWORD MUTEX_ALL_ACCESS = 0x001F0001;

extern "C" {
void WINAPI InitializeCriticalSection(LPCRITICAL_SECTION cs);
BOOL WINAPI InitializeCriticalSectionAndSpinCount(LPCRITICAL_SECTION cs, DWORD spinCount);
BOOL WINAPI InitializeCriticalSectionEx(LPCRITICAL_SECTION cs, DWORD spinCount, DWORD flags);
void WINAPI EnterCriticalSection(LPCRITICAL_SECTION cs);
BOOL WINAPI TryEnterCriticalSection(LPCRITICAL_SECTION cs);
void WINAPI LeaveCriticalSection(LPCRITICAL_SECTION cs);
void WINAPI DeleteCriticalSection(LPCRITICAL_SECTION cs);

// Runs fn once per INIT_ONCE; concurrent callers wait for it. When fn returns FALSE the next caller
// tries again. context receives what fn stored (its two low bits are reserved).
BOOL WINAPI InitOnceExecuteOnce(PINIT_ONCE initOnce, PINIT_ONCE_FN fn, void* parameter, void** context);

// Named mutexes: recursive, owned by a thread, visible to every process of this user. Creating one that
// exists returns it with ERROR_ALREADY_EXISTS. A name is "Local\\" or "Global\\" plus at most 200
// characters without '\\' or control characters; otherwise ERROR_INVALID_NAME.
HANDLE WINAPI CreateMutexW(LPSECURITY_ATTRIBUTES attributes, BOOL initialOwner, LPCWSTR name);
HANDLE WINAPI CreateMutexA(LPSECURITY_ATTRIBUTES attributes, BOOL initialOwner, LPCSTR name);
HANDLE WINAPI OpenMutexW(DWORD access, BOOL inherit, LPCWSTR name);  // missing → ERROR_FILE_NOT_FOUND
BOOL WINAPI ReleaseMutex(HANDLE mutex);                               // not the owner → ERROR_NOT_OWNER
// WAIT_OBJECT_0, WAIT_TIMEOUT, WAIT_ABANDONED (the holder ended without releasing: now owned) or
// WAIT_FAILED.
DWORD WINAPI WaitForSingleObject(HANDLE handle, DWORD milliseconds);

void WINAPI Sleep(DWORD milliseconds);
DWORD WINAPI GetTickCount();
ULONGLONG WINAPI GetTickCount64();
}

// Interlocked operations return the new value (Increment/Decrement) or the previous one (the rest).
inline LONG InterlockedIncrement(LONG volatile* p) { return __atomic_add_fetch(p, 1, __ATOMIC_SEQ_CST); }
inline LONG InterlockedDecrement(LONG volatile* p) { return __atomic_sub_fetch(p, 1, __ATOMIC_SEQ_CST); }
inline LONG InterlockedExchange(LONG volatile* p, LONG v) { return __atomic_exchange_n(p, v, __ATOMIC_SEQ_CST); }
inline LONG InterlockedExchangeAdd(LONG volatile* p, LONG v) { return __atomic_fetch_add(p, v, __ATOMIC_SEQ_CST); }
inline LONG InterlockedCompareExchange(LONG volatile* p, LONG exchange, LONG comparand) {
  __atomic_compare_exchange_n(p, &comparand, exchange, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
  return comparand;
}
inline LONGLONG InterlockedIncrement64(LONGLONG volatile* p) { return __atomic_add_fetch(p, 1, __ATOMIC_SEQ_CST); }
inline LONGLONG InterlockedDecrement64(LONGLONG volatile* p) { return __atomic_sub_fetch(p, 1, __ATOMIC_SEQ_CST); }
inline LONGLONG InterlockedExchange64(LONGLONG volatile* p, LONGLONG v) {
  return __atomic_exchange_n(p, v, __ATOMIC_SEQ_CST);
}
inline LONGLONG InterlockedExchangeAdd64(LONGLONG volatile* p, LONGLONG v) {
  return __atomic_fetch_add(p, v, __ATOMIC_SEQ_CST);
}
inline LONGLONG InterlockedCompareExchange64(LONGLONG volatile* p, LONGLONG exchange, LONGLONG comparand) {
  __atomic_compare_exchange_n(p, &comparand, exchange, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
  return comparand;
}
inline void* InterlockedExchangePointer(void* volatile* p, void* v) {
  return __atomic_exchange_n(p, v, __ATOMIC_SEQ_CST);
}
inline void* InterlockedCompareExchangePointer(void* volatile* p, void* exchange, void* comparand) {
  __atomic_compare_exchange_n(p, &comparand, exchange, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
  return comparand;
}
