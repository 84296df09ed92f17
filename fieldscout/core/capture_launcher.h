// CaptureDialogLauncher: the "CAMCAP" extension object. It holds a reference on the plug-in.
#pragma once

#include "com/object.h"
#include "editor/sdk/capture.h"

namespace fieldscout {

// Declares the object through which the editor starts a capture; each call works on its own
// dialog, and the plug-in pointer is the one field kept between calls.
class FieldScoutPlugin;

class CaptureDialogLauncher : public vl::ComObject<ICaptureExtension> {
 public:
  explicit CaptureDialogLauncher(FieldScoutPlugin* plugin);

  HRESULT STDMETHODCALLTYPE RunCapture(IUnknown*, LPCWSTR caption, LPCWSTR description, IUnknown* imageFilter,
                                       LONG, IHostBitmap** image) override;
  HRESULT STDMETHODCALLTYPE RunCaptureWithSink(IUnknown*, LPCWSTR caption, LPCWSTR description,
                                               IUnknown* imageFilter, LONG, IUnknown* sink) override;

 protected:
  ~CaptureDialogLauncher() override;

 private:
  // May be null; the run methods then return E_FAIL for a non-null image or sink.
  FieldScoutPlugin* plugin_;  // counted
};

}  // namespace fieldscout
