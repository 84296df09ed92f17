// IPixelSiftImage: pixels in a buffer of the image's own or in the caller's, seen by OpenCV as a
// cv::Mat header over the same bytes.
#include "pixelsift/pixelsift_internal.h"

#include <opencv2/imgproc.hpp>

namespace vl::psf {
namespace {

// Lets the library recognise its own images behind an interface pointer; never handed out.
constexpr IID kImageImplIid = VL_GUID("6E1A3C52-94B0-4F7D-8D0B-2C61F3A5E9D4");

}  // namespace

int BytesPerPixel(INT format) {
  switch (format) {
    case PSF_FORMAT_GREY8: return 1;
    case PSF_FORMAT_BGR24: return 3;
    case PSF_FORMAT_BGRA32:
    case PSF_FORMAT_BGRX32: return 4;
    default: return 0;
  }
}

Image::Image(BYTE* pixels, INT width, INT height, INT stride, INT format, std::vector<BYTE> storage)
    : storage_(std::move(storage)),
      pixels_(storage_.empty() ? pixels : storage_.data()),
      width_(width),
      height_(height),
      stride_(stride),
      format_(format) {}

HRESULT Image::GetBuffer(BYTE** pixels) {
  if (!pixels) return E_POINTER;
  *pixels = pixels_;
  return S_OK;
}

HRESULT Image::GetStride(INT* stride) {
  if (!stride) return E_POINTER;
  *stride = stride_;
  return S_OK;
}

HRESULT Image::GetWidth(INT* width) {
  if (!width) return E_POINTER;
  *width = width_;
  return S_OK;
}

HRESULT Image::GetHeight(INT* height) {
  if (!height) return E_POINTER;
  *height = height_;
  return S_OK;
}

HRESULT Image::SetResolution(INT dpi) {
  if (dpi <= 0) return E_INVALIDARG;
  dpi_ = dpi;
  return S_OK;
}

void* Image::QueryExtra(REFIID riid) {
  return IsEqualIID(riid, kImageImplIid) ? this : nullptr;
}

Image* Image::Find(IPixelSiftImage* image) {
  if (!image) return nullptr;
  void* impl = nullptr;
  if (FAILED(image->QueryInterface(kImageImplIid, &impl)) || !impl) return nullptr;
  auto* self = static_cast<Image*>(impl);
  self->Release();  // borrowed: the caller holds the image
  return self;
}

cv::Mat Image::mat() const {
  int type = CV_8UC1;
  switch (BytesPerPixel(format_)) {
    case 3: type = CV_8UC3; break;
    case 4: type = CV_8UC4; break;
    default: break;
  }
  return cv::Mat(height_, width_, type, pixels_, static_cast<size_t>(stride_));
}

cv::Mat Image::grey() const {
  cv::Mat m = mat();
  if (m.empty()) return m;
  cv::Mat g;
  switch (m.channels()) {
    case 1: return m;
    case 3: cv::cvtColor(m, g, cv::COLOR_BGR2GRAY); break;
    default: cv::cvtColor(m, g, cv::COLOR_BGRA2GRAY); break;
  }
  return g;
}

}  // namespace vl::psf
