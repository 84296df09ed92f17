// The one exception type that carries an HRESULT (and, for editor calls, the failing IID), and
// the one conversion back to an HRESULT at a COM boundary. No exception crosses a module.
#pragma once

#include "com/guid.h"

#include <exception>
#include <new>
#include <stdexcept>

namespace vl {

class HResultError : public std::exception {
 public:
  explicit HResultError(HRESULT hr, const IID& iid = GUID_NULL) noexcept : hr_(hr), iid_(iid) {}
  HRESULT hr() const noexcept { return hr_; }
  const IID& iid() const noexcept { return iid_; }
  const char* what() const noexcept override { return "HRESULT error"; }

 private:
  HRESULT hr_;
  IID iid_;
};

// Throws when hr failed; returns hr otherwise (S_FALSE passes).
inline HRESULT ThrowIfFailed(HRESULT hr, const IID& iid = GUID_NULL) {
  if (FAILED(hr)) throw HResultError(hr, iid);
  return hr;
}

// Call inside a catch(...) block: turns the current exception into an HRESULT.
inline HRESULT HResultFromCurrentException() noexcept {
  try {
    throw;
  } catch (const HResultError& e) {
    return e.hr();
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  } catch (const std::invalid_argument&) {
    return E_INVALIDARG;
  } catch (...) {
    return E_FAIL;
  }
}

// Runs f at a COM boundary: f returns an HRESULT; any exception becomes one.
template <class F>
HRESULT ComBoundary(F&& f) noexcept {
  try {
    return f();
  } catch (...) {
    return HResultFromCurrentException();
  }
}

}  // namespace vl
