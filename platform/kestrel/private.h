// Recovering the engine's own objects from the interface pointers callers hand back to it.
#pragma once

#include "com/unknown.h"

namespace kr {

// T answers QueryInterface(T::kPrivateIid) with its own this; borrowed, null when p is not a T.
template <class T>
T* Recover(IUnknown* p) {
  if (!p) return nullptr;
  void* self = nullptr;
  if (FAILED(p->QueryInterface(T::kPrivateIid, &self)) || !self) return nullptr;
  T* t = static_cast<T*>(self);
  p->Release();
  return t;
}

}  // namespace kr
