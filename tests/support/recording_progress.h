// A progress that remembers what it is told (texts, titles, positions, flags, Begin and End) and
// can report cancellation from a given check on: for tests that look at what a run reports.
#pragma once

#include "com/object.h"
#include "editor/sdk/sdk.h"

#include <string>
#include <vector>

namespace vl::test {

class RecordingProgress : public vl::ComObject<IProgress> {
 public:
  HRESULT STDMETHODCALLTYPE GetTotal(double* t) override { return Out(t, total); }
  HRESULT STDMETHODCALLTYPE SetTotal(double t) override {
    total = t;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetPosition(double* p) override { return Out(p, positions.empty() ? 0.0 : positions.back()); }
  HRESULT STDMETHODCALLTYPE SetPosition(double p) override {
    positions.push_back(p);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetText(LPCWSTR t) override { return Note(texts, t); }
  HRESULT STDMETHODCALLTYPE SetTitle(LPCWSTR t) override { return Note(titles, t); }
  HRESULT STDMETHODCALLTYPE SetExtraText(LPCWSTR t) override { return Note(extraTexts, t); }
  HRESULT STDMETHODCALLTYPE SetExtraText2(LPCWSTR t) override { return Note(extraTexts2, t); }
  HRESULT STDMETHODCALLTYPE GetFlags(LONG* f) override { return Out(f, flags.empty() ? 0 : flags.back()); }
  HRESULT STDMETHODCALLTYPE SetFlags(LONG f) override {
    flags.push_back(f);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE ModifyFlags(LONG, LONG) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE Begin() override {
    ++begins;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE End() override {
    ++ends;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE IsCancelled(VARIANT_BOOL* c) override {
    return Out(c, static_cast<VARIANT_BOOL>(cancelAfter >= 0 && ++checks > cancelAfter ? VARIANT_TRUE : VARIANT_FALSE));
  }
  HRESULT STDMETHODCALLTYPE GetCancelSource(ICancelSource** s) override { return Out(s, static_cast<ICancelSource*>(nullptr)); }

  double total = 0;
  std::vector<double> positions;
  std::vector<std::u16string> texts, titles, extraTexts, extraTexts2;
  std::vector<LONG> flags;  // every SetFlags value; the last is the current one
  int begins = 0, ends = 0, checks = 0;
  int cancelAfter = -1;  // checks that pass before cancellation is reported (-1: never)

 private:
  template <class T>
  static HRESULT Out(T* out, T value) {
    if (!out) return E_POINTER;
    *out = value;
    return S_OK;
  }
  static HRESULT Note(std::vector<std::u16string>& list, LPCWSTR t) {
    list.emplace_back(t ? t : u"");
    return S_OK;
  }
};

}  // namespace vl::test
