// The IUnknown of the run time's own single-threaded helper objects (channels, stubs, remote
// class factories): one interface, a count that starts at 1 for its creator.
#pragma once

#include "com/unknown.h"

#include <atomic>

namespace vl::com::internal {

template <class I>
class LocalObject : public I {
 public:
  virtual ~LocalObject() = default;
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    if (IsEqualIID(riid, __uuidof(IUnknown)) || IsEqualIID(riid, __uuidof(I))) {
      *ppv = static_cast<I*>(this);
      AddRef();
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  ULONG STDMETHODCALLTYPE Release() override {
    ULONG n = --refs_;
    if (n == 0) delete this;
    return n;
  }

 private:
  std::atomic<ULONG> refs_{1};
};

}  // namespace vl::com::internal
