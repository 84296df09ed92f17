// The geometry engine: the outline of a scanned or photographed sheet on its background (found in
// sheetdetect.cpp), and the perspective rectification of such an outline into an upright picture.
#include "pixelsift/pixelsift_internal.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <array>
#include <cmath>

namespace vl::psf {

namespace {

bool FiniteQuad(const float* quad) {
  for (int i = 0; i < 8; ++i)
    if (!std::isfinite(quad[i])) return false;
  return true;
}

float Distance(const float* quad, int i, int j) {
  return std::hypot(quad[2 * j] - quad[2 * i], quad[2 * j + 1] - quad[2 * i + 1]);
}

// The largest upright picture that is warped in one piece.
constexpr float kMaxRectifiedSide = 30000.0f;

class GeometryEngine final : public ComObject<IGeometryEngine> {
 public:
  HRESULT STDMETHODCALLTYPE DetectQuad(IPixelSiftImage* image, PSF_POINTF corners[4]) override {
    if (!image || !corners) return E_POINTER;
    Image* own = Image::Find(image);
    if (!own) return E_INVALIDARG;
    return Guard([&] { return DetectSheetQuad(own->grey(), corners) ? S_OK : S_FALSE; });
  }

  // The upright picture is as wide as the longer of the top and bottom sides and as high as the
  // longer of the left and right ones.
  HRESULT STDMETHODCALLTYPE GetRectifiedSize(const float quad[8], INT, float size[4]) override {
    if (!quad || !size) return E_POINTER;
    if (!FiniteQuad(quad)) return E_INVALIDARG;
    const float width = std::max(Distance(quad, 0, 1), Distance(quad, 3, 2));
    const float height = std::max(Distance(quad, 0, 3), Distance(quad, 1, 2));
    if (width < 1.0f || height < 1.0f) return E_INVALIDARG;
    size[0] = 0;
    size[1] = 0;
    size[2] = width;
    size[3] = height;
    return S_OK;
  }

  // Whole pixels, at least one and at most kMaxRectifiedSide on each side.
  HRESULT STDMETHODCALLTYPE AdjustRectifiedSize(const float size[4], float targetQuad[8]) override {
    if (!size || !targetQuad) return E_POINTER;
    if (!std::isfinite(size[2]) || !std::isfinite(size[3])) return E_INVALIDARG;
    const float w = std::clamp(std::round(size[2]), 1.0f, kMaxRectifiedSide);
    const float h = std::clamp(std::round(size[3]), 1.0f, kMaxRectifiedSide);
    const float quad[8] = {0, 0, w, 0, w, h, 0, h};
    std::copy(quad, quad + 8, targetQuad);
    return S_OK;
  }

  // The target quad's bounding box gives the result's size; the result has the source's format.
  HRESULT STDMETHODCALLTYPE WarpPerspective(IPixelSiftImage* image, const float sourceQuad[8],
                                            const float targetQuad[8], INT, INT,
                                            IPixelSiftImage** result) override {
    if (!result) return E_POINTER;
    *result = nullptr;
    if (!image || !sourceQuad || !targetQuad) return E_POINTER;
    Image* own = Image::Find(image);
    if (!own) return E_INVALIDARG;
    if (!FiniteQuad(sourceQuad) || !FiniteQuad(targetQuad)) return E_INVALIDARG;
    return Guard([&]() -> HRESULT {
      cv::Point2f src[4], dst[4];
      float maxX = 0, maxY = 0;
      for (int k = 0; k < 4; ++k) {
        src[k] = {sourceQuad[2 * k], sourceQuad[2 * k + 1]};
        dst[k] = {targetQuad[2 * k], targetQuad[2 * k + 1]};
        maxX = std::max(maxX, dst[k].x);
        maxY = std::max(maxY, dst[k].y);
      }
      if (maxX < 1.0f || maxY < 1.0f || maxX > kMaxRectifiedSide || maxY > kMaxRectifiedSide) return E_INVALIDARG;
      const cv::Mat h = cv::getPerspectiveTransform(src, dst);
      const int width = static_cast<int>(std::ceil(maxX)), height = static_cast<int>(std::ceil(maxY));
      const int bpp = BytesPerPixel(own->format());
      const INT stride = static_cast<INT>((static_cast<int64_t>(width) * bpp + 3) / 4 * 4);
      std::vector<BYTE> storage(static_cast<size_t>(stride) * static_cast<size_t>(height));
      ComPtr<Image> out = MakeCom<Image>(nullptr, width, height, stride, own->format(), std::move(storage));
      if (!out) return E_OUTOFMEMORY;
      cv::Mat target = out->mat();
      cv::warpPerspective(own->mat(), target, h, target.size(), cv::INTER_LINEAR, cv::BORDER_REPLICATE);
      if (own->dpi() > 0) out->SetResolution(own->dpi());
      *result = out.detach();
      return S_OK;
    });
  }

  HRESULT STDMETHODCALLTYPE Reserved1() override { return E_NOTIMPL; }
};

}  // namespace

ComPtr<IGeometryEngine> NewGeometryEngine() { return MakeCom<GeometryEngine>(); }

}  // namespace vl::psf
