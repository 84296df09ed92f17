// ComObject<Impl, Interfaces...>: reference counting and QueryInterface over a list of interfaces.
// The first interface's IUnknown is the object's identity.
#pragma once

#include "com/comptr.h"

#include <atomic>
#include <tuple>
#include <new>
#include <utility>

namespace vl {

template <class... Interfaces>
class ComObject : public Interfaces... {
  static_assert(sizeof...(Interfaces) > 0);
  using First = std::tuple_element_t<0, std::tuple<Interfaces...>>;

 public:
  ComObject() = default;
  ComObject(const ComObject&) = delete;
  ComObject& operator=(const ComObject&) = delete;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (IsEqualIID(riid, __uuidof(IUnknown))) {
      *ppv = Identity();
    } else if (!(TryCast<Interfaces>(riid, ppv) || ...)) {
      if (void* extra = QueryExtra(riid)) {
        *ppv = extra;
      } else {
        return E_NOINTERFACE;
      }
    }
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  ULONG STDMETHODCALLTYPE Release() override {
    ULONG n = --refs_;
    if (n == 0) {
      OnFinalRelease();
      delete this;
    }
    return n;
  }

  IUnknown* Identity() { return static_cast<IUnknown*>(static_cast<First*>(this)); }
  ULONG RefCount() const { return refs_.load(); }

 protected:
  virtual ~ComObject() = default;
  // Extra interfaces an object answers beyond its list (base interfaces, aggregates); borrowed.
  virtual void* QueryExtra(REFIID) { return nullptr; }
  virtual void OnFinalRelease() {}

 private:
  template <class I>
  bool TryCast(REFIID riid, void** ppv) {
    if (IsEqualIID(riid, __uuidof(I))) {
      *ppv = static_cast<I*>(this);
      return true;
    }
    return false;
  }

  std::atomic<ULONG> refs_{0};
};

// Creates an object with one reference owned by the returned ComPtr.
template <class T, class... Args>
ComPtr<T> MakeCom(Args&&... args) {
  T* p = new (std::nothrow) T(std::forward<Args>(args)...);
  ComPtr<T> r(p);
  return r;
}

}  // namespace vl
