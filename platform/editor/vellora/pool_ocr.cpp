// The editor's OCR for vellora: page images go to PoolWorker's recognition through the
// process-pool stand-in, so the editor recognises with the system's own OCR.
#include "verbs.h"

#include "com/com.h"
#include "pool/recognize.h"

namespace vellora {

vl::editor::OcrProvider PoolOcrProvider() {
  return [](const vl::editor::OcrImage& image, std::vector<vl::editor::OcrWordBox>& words) -> HRESULT {
    vl::com::ScopedCoInit coinit;  // the pool's calls need a single-threaded apartment
    vl::pool::PageImageView view;
    view.pixels = image.grey;
    view.width = image.width;
    view.height = image.height;
    view.bytesPerRow = image.width;
    view.format = vl::pool::PagePixelFormat::Grey8;
    view.xDpi = view.yDpi = image.dpi;
    vl::pool::RecognizeOptions options;
    options.languages = image.languages;
    options.dpi = image.dpi;
    if (image.progress) options.progress = image.progress;
    vl::pool::RecognizeOutcome outcome;
    if (HRESULT hr = vl::pool::RecognizeImageBuffer(view, options, &outcome); FAILED(hr)) return hr;
    for (const vl::pool::OcrWord& w : outcome.page.words) {
      if (w.kind != 0 || w.text.empty()) continue;
      words.push_back({w.text, w.box.left, w.box.top, w.box.right, w.box.bottom});
    }
    return S_OK;
  };
}

}  // namespace vellora
