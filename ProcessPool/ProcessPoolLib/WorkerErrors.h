// The worker's exception types and the one rule that turns an exception back into an HRESULT,
// used by the outermost function, the dispatcher and every built-in executor's entry.
#pragma once

#include "com/hresult_error.h"
#include "win32/types.h"

#include <cstdint>
#include <new>
#include <stdexcept>

namespace pool {

// A failed system call; carries the GetLastError value taken when it was thrown.
class Win32Error : public std::exception {
 public:
  explicit Win32Error(DWORD code) noexcept : code_(code) {}
  DWORD code() const noexcept { return code_; }
  const char* what() const noexcept override { return "Win32 error"; }

 private:
  DWORD code_;
};

// A call that failed because the other process is gone, stopped or unreachable (RPC facility, or
// a Win32 RPC status code), not because the object refused it.
constexpr bool IsRpcFailure(HRESULT hr) {
  const uint32_t u = static_cast<uint32_t>(hr);
  if (hr >= 0) return false;
  if (((u >> 16) & 0x1FFF) == 1) return true;  // FACILITY_RPC
  return ((u >> 16) & 0x1FFF) == 7 && (u & 0xFFFF) >= 1700 && (u & 0xFFFF) < 2000;
}

// A Win32 error code as an HRESULT for a call that failed. A code of 0 (the system recorded no
// reason) still reports a failure: E_FAIL, never S_OK. Negative codes already are HRESULTs.
constexpr HRESULT HResultFromWin32Failure(DWORD code) {
  if (code == 0) return E_FAIL;
  if (static_cast<HRESULT>(code) < 0) return static_cast<HRESULT>(code);
  return static_cast<HRESULT>(0x80070000u | (code & 0xFFFFu));
}

// Call inside catch (...): out of memory, invalid argument, Win32 error, COM error, anything else.
inline HRESULT HResultFromWorkerException() noexcept {
  try {
    throw;
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  } catch (const std::invalid_argument&) {
    return E_INVALIDARG;
  } catch (const Win32Error& e) {
    return HResultFromWin32Failure(e.code());
  } catch (const vl::HResultError& e) {
    return e.hr();
  } catch (...) {
    return E_FAIL;
  }
}

template <class F>
HRESULT GuardWorkerCall(F&& f) noexcept {
  try {
    return f();
  } catch (...) {
    return HResultFromWorkerException();
  }
}

}  // namespace pool
