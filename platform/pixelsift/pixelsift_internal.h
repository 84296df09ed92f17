// What the PixelSift sources share: the image object behind IPixelSiftImage and the one place where
// OpenCV's exceptions become HRESULTs.
#pragma once

#include "pixelsift/pixelsift.h"
#include "com/object.h"

#include <opencv2/core.hpp>

#include <exception>
#include <new>
#include <vector>

namespace vl::psf {

// Bytes per pixel of a PixelSift format; 0 for a format PixelSift does not know.
int BytesPerPixel(INT format);

class Image final : public ComObject<IPixelSiftImage> {
 public:
  // Either owns `storage` or points into the caller's pixels (storage empty).
  Image(BYTE* pixels, INT width, INT height, INT stride, INT format, std::vector<BYTE> storage);

  HRESULT STDMETHODCALLTYPE GetBuffer(BYTE** pixels) override;
  HRESULT STDMETHODCALLTYPE GetStride(INT* stride) override;
  HRESULT STDMETHODCALLTYPE GetWidth(INT* width) override;
  HRESULT STDMETHODCALLTYPE GetHeight(INT* height) override;
  HRESULT STDMETHODCALLTYPE Reserved1() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Reserved2() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetResolution(INT dpi) override;

  // Our own image behind an interface pointer, or null for someone else's (borrowed).
  static Image* Find(IPixelSiftImage* image);

  INT format() const { return format_; }
  INT dpi() const { return dpi_; }
  // A header over the pixels (no copy), of the OpenCV type that matches the format.
  cv::Mat mat() const;
  // The pixels as 8-bit grey (a copy unless the image already is grey).
  cv::Mat grey() const;

 private:
  void* QueryExtra(REFIID riid) override;

  std::vector<BYTE> storage_;
  BYTE* pixels_;
  INT width_, height_, stride_, format_;
  INT dpi_ = 0;
};

// Runs f() and turns what it throws into an HRESULT; no exception leaves a method.
template <class F>
HRESULT Guard(F&& f) noexcept {
  try {
    return f();
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  } catch (const cv::Exception& e) {
    return e.code == cv::Error::StsNoMem ? E_OUTOFMEMORY : E_FAIL;
  } catch (...) {
    return E_FAIL;
  }
}

ComPtr<IFormDetector> NewFormDetector();
// The form detector's work on an 8-bit grey page; records in reading order.
std::vector<PSF_FORM_RECORD> DetectFormElements(const cv::Mat& grey, int dpi, bool radioButtons);

ComPtr<ILogoMatcher> NewLogoMatcher();

ComPtr<ICameraManager> NewCameraManager();

ComPtr<IGeometryEngine> NewGeometryEngine();
// The outline of a sheet that stands out from its background on an 8-bit grey image: true with
// its corners (top left, top right, bottom right, bottom left; pixels, y downward).
bool DetectSheetQuad(const cv::Mat& grey, PSF_POINTF corners[4]);

}  // namespace vl::psf
