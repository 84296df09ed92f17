// IFormDetector: form elements of a page rendering without its text.
#include "pixelsift/pixelsift_internal.h"

namespace vl::psf {
namespace {

class FormDetector final : public ComObject<IFormDetector> {
 public:
  HRESULT STDMETHODCALLTYPE Detect(IPixelSiftImage* image, BYTE flags, IFormDetectionResult** result) override {
    if (!result) return E_POINTER;
    *result = nullptr;
    return E_NOTIMPL;
  }
};

}  // namespace

ComPtr<IFormDetector> NewFormDetector() { return MakeCom<FormDetector>(); }

}  // namespace vl::psf
