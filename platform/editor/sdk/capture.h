// The camera-capture extension a plug-in registers with the editor under "CAMCAP", and the two
// objects its caller may hand in.
#pragma once

#include "editor/sdk/sdk.h"

// Removes the background of a captured picture, in place.
struct ICaptureImageFilter : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Process(IHostBitmap* bitmap) = 0;
};
VL_DECLARE_IID(ICaptureImageFilter, "0E6B7C2D-3F51-4A8E-9B04-6D2C1A7F5E93");

// Receives every picture the user accepts while the capture dialog stays open.
struct ICaptureSink : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE AcceptImage(IHostBitmap* bitmap, LPCWSTR cameraName) = 0;
};
VL_DECLARE_IID(ICaptureSink, "8D1F4E60-2A7B-4C35-B9E8-1F0A6C3D5B27");

struct ICaptureExtension : public IUnknown {
  // Runs the capture dialog; out receives the accepted picture, or null when closed without OK.
  // imageFilter: an ICaptureImageFilter, or null.
  virtual HRESULT STDMETHODCALLTYPE RunCapture(IUnknown* unused1, LPCWSTR caption, LPCWSTR description,
                                               IUnknown* imageFilter, LONG unused2, IHostBitmap** image) = 0;
  // As RunCapture, with every accepted picture handed to sink (an ICaptureSink) while the dialog
  // stays open.
  virtual HRESULT STDMETHODCALLTYPE RunCaptureWithSink(IUnknown* unused1, LPCWSTR caption, LPCWSTR description,
                                                       IUnknown* imageFilter, LONG unused2, IUnknown* sink) = 0;
};
VL_DECLARE_IID(ICaptureExtension, "4C3C4063-6280-429D-B6A5-F34F36538A65");
