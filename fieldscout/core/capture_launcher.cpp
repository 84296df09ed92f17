// The capture extension: the editor's way into the capture dialog.
#include "core/capture_launcher.h"

#include "com/hresult_error.h"

#include "core/plugin.h"
#include "edges/capture_dialog.h"

namespace fieldscout {
namespace {

// Lets the editor open the capture dialog and get pictures back in one of two ways. RunCapture
// hands over one bitmap after the dialog has closed; RunCaptureWithSink gives the dialog a sink
// instead. Both build a new dialog over the editor's main window, set its texts and filter, and
// then run it, so the settings are in place before it opens.
vl::ComPtr<ICaptureImageFilter> FilterOf(IUnknown* filter) {
  return filter ? vl::ComPtr<IUnknown>(filter).query<ICaptureImageFilter>() : nullptr;
}

vl::ComPtr<IWindow> MainWindow(FieldScoutPlugin* plugin) {
  vl::ComPtr<IWindow> main;
  if (IHostApplication* app = plugin->application()) app->GetMainWindow(main.put());
  return main;
}

}  // namespace

CaptureDialogLauncher::CaptureDialogLauncher(FieldScoutPlugin* plugin) : plugin_(plugin) {
  // Matched by the Release in the destructor, which keeps the plug-in alive as long as this
  // object.
  if (plugin_) plugin_->AddRef();
}

CaptureDialogLauncher::~CaptureDialogLauncher() {
  if (plugin_) plugin_->Release();
}

HRESULT CaptureDialogLauncher::RunCapture(IUnknown*, LPCWSTR caption, LPCWSTR description, IUnknown* imageFilter,
                                          LONG, IHostBitmap** image) {
  // Clearing the result first means that a later failure leaves the caller with null and not an
  // old pointer.
  if (!image) return E_POINTER;
  *image = nullptr;
  if (!plugin_) return E_FAIL;
  return vl::ComBoundary([&] {
    auto dialog = vl::MakeCom<CaptureImageDialog>(MainWindow(plugin_).get(), plugin_, nullptr);
    if (!dialog) return E_OUTOFMEMORY;
    dialog->SetCaptureTexts(description, caption);
    dialog->SetImageFilter(FilterOf(imageFilter).get());
    dialog->RunCaptureDialog();
    *image = dialog->TakeResult().detach();
    return S_OK;
  });
}

HRESULT CaptureDialogLauncher::RunCaptureWithSink(IUnknown*, LPCWSTR caption, LPCWSTR description,
                                                  IUnknown* imageFilter, LONG, IUnknown* sink) {
  if (!sink) return E_INVALIDARG;
  if (!plugin_) return E_FAIL;
  // Queried before a dialog is made, so an object without ICaptureSink is refused with
  // E_INVALIDARG and no window opens.
  vl::ComPtr<ICaptureSink> target = vl::ComPtr<IUnknown>(sink).query<ICaptureSink>();
  if (!target) return E_INVALIDARG;
  return vl::ComBoundary([&] {
    auto dialog = vl::MakeCom<CaptureImageDialog>(MainWindow(plugin_).get(), plugin_, target.get());
    if (!dialog) return E_OUTOFMEMORY;
    dialog->SetCaptureTexts(description, caption);
    dialog->SetImageFilter(FilterOf(imageFilter).get());
    dialog->RunCaptureDialog();
    return S_OK;
  });
}

}  // namespace fieldscout
