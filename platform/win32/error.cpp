// The thread's last error and the recorded error mode.
#include "win32/error.h"

#include <atomic>

namespace {
thread_local DWORD t_lastError = ERROR_SUCCESS;
std::atomic<UINT> g_errorMode{0};
}  // namespace

extern "C" {
DWORD WINAPI GetLastError() { return t_lastError; }
void WINAPI SetLastError(DWORD error) { t_lastError = error; }
UINT WINAPI SetErrorMode(UINT mode) { return g_errorMode.exchange(mode); }
UINT WINAPI GetErrorMode() { return g_errorMode.load(); }
}
