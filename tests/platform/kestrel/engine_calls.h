// Calling the engine the way its callers do: by zero-based position in the interface table.
#pragma once

#include "com/comptr.h"
#include "com/object.h"
#include "kestrel/kestrel.h"

#include <gtest/gtest.h>

namespace kestrel_test {

template <class... A>
HRESULT CallAt(void* object, int slot, A... args) {
  using Fn = HRESULT (*)(void*, A...);
  return reinterpret_cast<Fn>((*static_cast<void***>(object))[slot])(object, args...);
}

// An object from a getter at slot: (out) or (index, out).
template <class T, class... A>
vl::ComPtr<T> GetAt(void* object, int slot, A... args) {
  vl::ComPtr<T> out;
  HRESULT hr = CallAt(object, slot, args..., out.put());
  EXPECT_EQ(hr, S_OK) << "slot " << slot;
  return out;
}

template <class... A>
LONG LongAt(void* object, int slot, A... args) {
  LONG v = -12345;
  EXPECT_EQ(CallAt(object, slot, args..., &v), S_OK) << "slot " << slot;
  return v;
}

inline std::u16string StringAt(void* object, int slot) {
  vl::Bstr text;
  EXPECT_EQ(CallAt(object, slot, text.put()), S_OK) << "slot " << slot;
  return std::u16string(text.get() ? text.get() : u"", SysStringLen(text.get()));
}

// Records the events; cancels at the first progress event at or above cancelAt, or at a warning.
class EventSink : public vl::ComObject<IKRProcessingEvents> {
 public:
  int cancelAt = 1000;
  bool cancelOnWarning = false;
  std::vector<int> progress;
  std::vector<std::u16string> warnings;
  bool eventAfterCancel = false;

  HRESULT STDMETHODCALLTYPE OnProgress(IUnknown* sender, LONG percentage, VARIANT_BOOL* cancel) override {
    if (cancelled_) eventAfterCancel = true;
    progress.push_back(percentage);
    if (sender == nullptr) ADD_FAILURE() << "progress without sender";
    if (percentage >= cancelAt) *cancel = VARIANT_TRUE, cancelled_ = true;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE OnWarning(IUnknown*, BSTR text, VARIANT_BOOL* cancel) override {
    if (cancelled_) eventAfterCancel = true;
    warnings.emplace_back(text, SysStringLen(text));
    if (cancelOnWarning) *cancel = VARIANT_TRUE, cancelled_ = true;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE OnReserved5(IUnknown*) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE OnReserved6(IUnknown*) override { return S_OK; }

 private:
  bool cancelled_ = false;
};

}  // namespace kestrel_test
