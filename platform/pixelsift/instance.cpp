// The root object and the module's export: images, the geometry engine, the form detector, the
// logo matcher and the cameras.
#include "pixelsift/pixelsift_internal.h"

namespace vl::psf {
namespace {

// Stride may exceed the packed row, which leaves padding at the end of each row, but may not fall
// short of it: a BGR24 image 10 pixels wide needs at least 30 bytes. As width and bpp are
// positive, this also turns away zero and negative strides.
HRESULT CheckLayout(INT width, INT height, INT stride, INT format) {
  const int bpp = BytesPerPixel(format);
  if (bpp == 0 || width <= 0 || height <= 0) return E_INVALIDARG;
  // Widened to 64 bits because width * bpp can pass the INT range: 600,000,000 BGRA32 pixels make
  // a row of 2,400,000,000 bytes.
  if (static_cast<int64_t>(stride) < static_cast<int64_t>(width) * bpp) return E_INVALIDARG;
  return S_OK;
}

// Holds no state of its own: each getter builds a new object per call, and detach() passes its
// reference to the caller, who must release it. Out pointers are nulled before the other checks,
// so a failed call leaves null there.
class Instance final : public ComObject<IPixelSiftInstance> {
 public:
  HRESULT STDMETHODCALLTYPE GetGeometryEngine(IGeometryEngine** engine) override {
    if (!engine) return E_POINTER;
    *engine = nullptr;
    return Guard([&] {
      ComPtr<IGeometryEngine> e = NewGeometryEngine();
      if (!e) return E_OUTOFMEMORY;
      *engine = e.detach();
      return S_OK;
    });
  }

  HRESULT STDMETHODCALLTYPE GetFormDetector(IFormDetector** detector) override {
    if (!detector) return E_POINTER;
    *detector = nullptr;
    return Guard([&] {
      ComPtr<IFormDetector> d = NewFormDetector();
      if (!d) return E_OUTOFMEMORY;
      *detector = d.detach();
      return S_OK;
    });
  }

  HRESULT STDMETHODCALLTYPE Reserved1() override { return E_NOTIMPL; }

  HRESULT STDMETHODCALLTYPE CreateImage(INT width, INT height, INT stride, INT format,
                                        IPixelSiftImage** image) override {
    if (!image) return E_POINTER;
    *image = nullptr;
    if (HRESULT hr = CheckLayout(width, height, stride, format); FAILED(hr)) return hr;
    return Guard([&] {
      // CheckLayout has made both factors positive, so the casts keep their values and the buffer
      // is never empty, which is how Image knows to use it instead of the null pointer passed
      // below. Height 50 at stride 304 gives 15,200 zeroed bytes.
      std::vector<BYTE> storage(static_cast<size_t>(stride) * static_cast<size_t>(height));
      ComPtr<Image> img = MakeCom<Image>(nullptr, width, height, stride, format, std::move(storage));
      if (!img) return E_OUTOFMEMORY;
      *image = img.detach();
      return S_OK;
    });
  }

  HRESULT STDMETHODCALLTYPE WrapImageBuffer(void* pixels, INT width, INT height, INT stride, INT format,
                                            IPixelSiftImage** image) override {
    if (!image) return E_POINTER;
    *image = nullptr;
    if (!pixels) return E_POINTER;
    if (HRESULT hr = CheckLayout(width, height, stride, format); FAILED(hr)) return hr;
    return Guard([&] {
      // The empty vector makes Image keep the caller's pointer without copying, so the buffer must
      // hold stride * height bytes and outlive the image's use.
      ComPtr<Image> img = MakeCom<Image>(static_cast<BYTE*>(pixels), width, height, stride, format,
                                         std::vector<BYTE>{});
      if (!img) return E_OUTOFMEMORY;
      *image = img.detach();
      return S_OK;
    });
  }

  HRESULT STDMETHODCALLTYPE GetCameraManager(ICameraManager** manager) override {
    if (!manager) return E_POINTER;
    *manager = nullptr;
    return Guard([&] {
      ComPtr<ICameraManager> m = NewCameraManager();
      if (!m) return E_OUTOFMEMORY;
      *manager = m.detach();
      return S_OK;
    });
  }

  HRESULT STDMETHODCALLTYPE Reserved2() override { return E_NOTIMPL; }

  HRESULT STDMETHODCALLTYPE GetLogoMatcher(ILogoMatcher** matcher) override {
    if (!matcher) return E_POINTER;
    *matcher = nullptr;
    return Guard([&] {
      ComPtr<ILogoMatcher> m = NewLogoMatcher();
      if (!m) return E_OUTOFMEMORY;
      *matcher = m.detach();
      return S_OK;
    });
  }
};

}  // namespace
}  // namespace vl::psf

extern "C" VL_EXPORT HRESULT PSF_GetInstance(IPixelSiftInstance** instance) {
  if (!instance) return E_POINTER;
  *instance = nullptr;
  return vl::psf::Guard([&] {
    // A new root per call, not a shared one.
    vl::ComPtr<vl::psf::Instance> root = vl::MakeCom<vl::psf::Instance>();
    if (!root) return E_OUTOFMEMORY;
    *instance = root.detach();
    return S_OK;
  });
}
