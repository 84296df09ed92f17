// The capture extension; the capture dialog itself comes with the camera feature.
#include "core/capture_launcher.h"

#include "core/plugin.h"

namespace fieldscout {

CaptureDialogLauncher::CaptureDialogLauncher(FieldScoutPlugin* plugin) : plugin_(plugin) {
  if (plugin_) plugin_->AddRef();
}

CaptureDialogLauncher::~CaptureDialogLauncher() {
  if (plugin_) plugin_->Release();
}

HRESULT CaptureDialogLauncher::RunCapture(IUnknown*, LPCWSTR, LPCWSTR, LPCWSTR, LONG, IHostBitmap** image) {
  if (!image) return E_POINTER;
  *image = nullptr;
  if (!plugin_) return E_FAIL;
  return E_NOTIMPL;
}

HRESULT CaptureDialogLauncher::RunCaptureWithSink(IUnknown*, LPCWSTR, LPCWSTR, LPCWSTR, LONG, IUnknown* sink) {
  if (!sink) return E_INVALIDARG;
  if (!plugin_) return E_FAIL;
  return E_NOTIMPL;
}

}  // namespace fieldscout
