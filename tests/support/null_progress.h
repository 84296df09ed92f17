// A progress that takes everything and asks nothing: test doubles override what they watch.
#pragma once

#include "com/object.h"
#include "editor/sdk/sdk.h"

namespace vl::test {

// Accepts progress calls by returning S_OK and keeps no state, so a test double derived from it
// overrides just the calls it looks at. IsCancelled and GetCancelSource are not answered here but
// left to the base classes.
class NullProgress : public vl::ComObject<IProgress> {
 public:
  // Succeeds without writing the total, so the caller's variable keeps its earlier value; the
  // other getters here do the same.
  HRESULT STDMETHODCALLTYPE GetTotal(double*) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE SetTotal(double) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE GetPosition(double*) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE SetPosition(double) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE SetText(LPCWSTR) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE SetTitle(LPCWSTR) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE SetExtraText(LPCWSTR) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE SetExtraText2(LPCWSTR) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE GetFlags(LONG*) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE SetFlags(LONG) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE ModifyFlags(LONG, LONG) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE Begin() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE End() override { return S_OK; }
};

}  // namespace vl::test
