// RenderProgress: the progress and stop flag that previews render with; End from any thread
// stops a running render at its next row, field or column.
#pragma once

#include "com/object.h"
#include "editor/sdk/utility.h"

#include <atomic>
#include <string>

namespace gridpress {

class RenderProgress final : public vl::ComObject<IProgress> {
 public:
  HRESULT STDMETHODCALLTYPE GetTotal(double* total) override;
  HRESULT STDMETHODCALLTYPE SetTotal(double total) override;
  HRESULT STDMETHODCALLTYPE GetPosition(double* position) override;
  HRESULT STDMETHODCALLTYPE SetPosition(double position) override;
  HRESULT STDMETHODCALLTYPE SetText(LPCWSTR text) override;
  HRESULT STDMETHODCALLTYPE SetTitle(LPCWSTR text) override;
  HRESULT STDMETHODCALLTYPE SetExtraText(LPCWSTR) override;
  HRESULT STDMETHODCALLTYPE SetExtraText2(LPCWSTR) override;
  HRESULT STDMETHODCALLTYPE GetFlags(LONG* flags) override;
  HRESULT STDMETHODCALLTYPE SetFlags(LONG flags) override;
  HRESULT STDMETHODCALLTYPE ModifyFlags(LONG flags, LONG mask) override;
  HRESULT STDMETHODCALLTYPE Begin() override;
  HRESULT STDMETHODCALLTYPE End() override;
  HRESULT STDMETHODCALLTYPE IsCancelled(VARIANT_BOOL* cancelled) override;
  HRESULT STDMETHODCALLTYPE GetCancelSource(ICancelSource** source) override;

  bool Stopped() const { return stop_.load(std::memory_order_relaxed) != 0 || latched_.load(); }
  // A stop that a later Begin does not clear: a preview asked to stop before its render began
  // still reads as cancelled.
  void Stop() {
    latched_.store(true);
    End();
  }

 private:
  HRESULT Store(std::u16string& slot, LPCWSTR text);

  double total_ = 0;
  double position_ = 0;
  std::u16string texts_[2];
  LONG flags_ = 0;
  LONG mask_ = 0;
  // Written by the UI thread, read by the preview thread.
  std::atomic<VARIANT_BOOL> stop_{0};
  std::atomic<bool> latched_{false};
};

}  // namespace gridpress
