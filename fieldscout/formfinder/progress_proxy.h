// HostInterfaceProxy: lets the editor's OCR operation move the run's progress bar without
// replacing the run's own texts.
#pragma once

#include "com/comptr.h"
#include "com/object.h"
#include "editor/sdk/utility.h"

namespace fieldscout::formfinder {

// Stands between an operation and the progress it reports to: totals, positions, flags, begin and
// end, and cancellation pass straight through to the wrapped object, while texts and titles are
// swallowed. With no wrapped object the forwarding methods answer S_FALSE.
class HostInterfaceProxy : public vl::ComObject<IProgress> {
 public:
  explicit HostInterfaceProxy(IProgress* inner) : inner_(inner) {}

  // S_FALSE is a success code, so a caller testing with FAILED goes on. The output is not written
  // in that case, here as in the other getters.
  HRESULT STDMETHODCALLTYPE GetTotal(double* total) override { return inner_ ? inner_->GetTotal(total) : S_FALSE; }
  HRESULT STDMETHODCALLTYPE SetTotal(double total) override { return inner_ ? inner_->SetTotal(total) : S_FALSE; }
  HRESULT STDMETHODCALLTYPE GetPosition(double* position) override {
    return inner_ ? inner_->GetPosition(position) : S_FALSE;
  }
  HRESULT STDMETHODCALLTYPE SetPosition(double position) override {
    return inner_ ? inner_->SetPosition(position) : S_FALSE;
  }
  // The run's texts stay.
  HRESULT STDMETHODCALLTYPE SetText(LPCWSTR) override { return S_OK; }
  // S_OK tells the caller that the text was taken, although it goes nowhere.
  HRESULT STDMETHODCALLTYPE SetTitle(LPCWSTR) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE SetExtraText(LPCWSTR) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE SetExtraText2(LPCWSTR) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE GetFlags(LONG* flags) override { return inner_ ? inner_->GetFlags(flags) : S_FALSE; }
  HRESULT STDMETHODCALLTYPE SetFlags(LONG flags) override { return inner_ ? inner_->SetFlags(flags) : S_FALSE; }
  HRESULT STDMETHODCALLTYPE ModifyFlags(LONG value, LONG mask) override {
    return inner_ ? inner_->ModifyFlags(value, mask) : S_FALSE;
  }
  HRESULT STDMETHODCALLTYPE Begin() override { return inner_ ? inner_->Begin() : S_FALSE; }
  HRESULT STDMETHODCALLTYPE End() override { return inner_ ? inner_->End() : S_FALSE; }
  // Passed through so that cancelling the run's progress is also seen by the operation holding the
  // proxy.
  HRESULT STDMETHODCALLTYPE IsCancelled(VARIANT_BOOL* cancelled) override {
    return inner_ ? inner_->IsCancelled(cancelled) : S_FALSE;
  }
  HRESULT STDMETHODCALLTYPE GetCancelSource(ICancelSource** source) override {
    return inner_ ? inner_->GetCancelSource(source) : S_FALSE;
  }

 private:
  // The reference keeps the run's progress alive for as long as someone holds the proxy.
  vl::ComPtr<IProgress> inner_;
};

}  // namespace fieldscout::formfinder
