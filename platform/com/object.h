// ComObject<Impl, Interfaces...>: reference counting and QueryInterface over a list of interfaces.
// The first interface's IUnknown is the object's identity.
#pragma once

#include "com/comptr.h"
#include "com/dispatch.h"

#include <atomic>
#include <tuple>
#include <type_traits>
#include <new>
#include <utility>

namespace vl::com {

// An entry of ComObject's list may be a helper that implements an interface (it names it as
// `VlInterface`); the IID answered is that interface's.
template <class T>
struct InterfaceOf {
  using type = T;
};
template <class T>
  requires requires { typename T::VlInterface; }
struct InterfaceOf<T> {
  using type = typename T::VlInterface;
};

// The interface an interface derives from, beyond IUnknown and IDispatch (which are found on
// their own): VL_DECLARE_INTERFACE_BASE(IDerived, IBase) at global namespace.
template <class I>
struct InterfaceBase {
  using type = void;
};

}  // namespace vl::com

#define VL_DECLARE_INTERFACE_BASE(Interface, Base) \
  template <>                                      \
  struct vl::com::InterfaceBase<Interface> {       \
    using type = Base;                             \
  }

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
  template <class Entry>
  bool TryCast(REFIID riid, void** ppv) {
    using I = typename com::InterfaceOf<Entry>::type;
    I* p = static_cast<I*>(static_cast<Entry*>(this));
    if (IsEqualIID(riid, __uuidof(I))) {
      *ppv = p;
      return true;
    }
    return TryBase<I>(riid, p, ppv);
  }
  // An object answers the IIDs of the interfaces its listed ones derive from.
  template <class I>
  static bool TryBase(REFIID riid, I* p, void** ppv) {
    using B = typename com::InterfaceBase<I>::type;
    if constexpr (!std::is_void_v<B>) {
      if (IsEqualIID(riid, __uuidof(B))) {
        *ppv = static_cast<B*>(p);
        return true;
      }
      return TryBase<B>(riid, static_cast<B*>(p), ppv);
    } else if constexpr (std::is_base_of_v<IDispatch, I> && !std::is_same_v<IDispatch, I>) {
      if (IsEqualIID(riid, __uuidof(IDispatch))) {
        *ppv = static_cast<IDispatch*>(p);
        return true;
      }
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
