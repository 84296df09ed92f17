// RenderProgress: every method succeeds; the stop flag is the only state that crosses threads.
#include "gridpress/render_progress.h"

#include <new>

namespace gridpress {

// Holds the figures, texts and flags that a render reports, and answers its polls for
// cancellation. Begin lowers the stop flag and End raises it, so a poll after End reads cancelled
// until the next Begin. Stop, in the header, also sets a latch that Begin leaves alone.
HRESULT RenderProgress::GetTotal(double* total) {
  if (total) *total = total_;
  return S_OK;
}
HRESULT RenderProgress::SetTotal(double total) {
  total_ = total;
  return S_OK;
}
HRESULT RenderProgress::GetPosition(double* position) {
  if (position) *position = position_;
  return S_OK;
}
HRESULT RenderProgress::SetPosition(double position) {
  position_ = position;
  return S_OK;
}

// Null empties the slot, and the slot's own buffer is left as it is. A failed allocation is
// returned as E_OUTOFMEMORY instead of being thrown across the COM call.
HRESULT RenderProgress::Store(std::u16string& slot, LPCWSTR text) {
  if (text == slot.c_str()) return S_OK;
  try {
    if (text)
      slot = text;
    else
      slot.clear();
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  return S_OK;
}
HRESULT RenderProgress::SetText(LPCWSTR text) { return Store(texts_[0], text); }
HRESULT RenderProgress::SetTitle(LPCWSTR text) { return Store(texts_[1], text); }
HRESULT RenderProgress::SetExtraText(LPCWSTR) { return S_OK; }
HRESULT RenderProgress::SetExtraText2(LPCWSTR) { return S_OK; }

HRESULT RenderProgress::GetFlags(LONG* flags) {
  if (flags) *flags = flags_;
  return S_OK;
}
HRESULT RenderProgress::SetFlags(LONG flags) {
  flags_ = flags;
  return S_OK;
}
HRESULT RenderProgress::ModifyFlags(LONG flags, LONG mask) {
  flags_ = flags;
  mask_ = mask;
  return S_OK;
}
HRESULT RenderProgress::Begin() {
  stop_.store(0);
  return S_OK;
}
HRESULT RenderProgress::End() {
  stop_.store(-1);
  return S_OK;
}
HRESULT RenderProgress::IsCancelled(VARIANT_BOOL* cancelled) {
  // The latch is asked first: after Stop and then Begin, stop_ is 0 but the answer is still -1,
  // the VARIANT_BOOL for true.
  if (cancelled) *cancelled = latched_.load() ? VARIANT_BOOL(-1) : stop_.load();
  return S_OK;
}
HRESULT RenderProgress::GetCancelSource(ICancelSource** source) {
  if (source) *source = nullptr;
  return S_OK;
}

}  // namespace gridpress
