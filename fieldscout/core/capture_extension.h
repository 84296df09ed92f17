// The camera-capture extension FieldScout registers with the editor under "CAMCAP".
#pragma once

#include "editor/sdk/sdk.h"

struct ICaptureExtension : public IUnknown {
  // Runs the capture dialog; out receives the accepted picture, or null when closed without OK.
  virtual HRESULT STDMETHODCALLTYPE RunCapture(IUnknown* unused1, LPCWSTR caption, LPCWSTR description,
                                               LPCWSTR imageFilter, LONG unused2, IHostBitmap** image) = 0;
  // As RunCapture, with every accepted picture handed to sink while the dialog stays open.
  virtual HRESULT STDMETHODCALLTYPE RunCaptureWithSink(IUnknown* unused1, LPCWSTR caption, LPCWSTR description,
                                                       LPCWSTR imageFilter, LONG unused2, IUnknown* sink) = 0;
};
VL_DECLARE_IID(ICaptureExtension, "4C3C4063-6280-429D-B6A5-F34F36538A65");
