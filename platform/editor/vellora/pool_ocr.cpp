// The editor's OCR for vellora: page images go to PoolWorker's recognition through the
// process-pool stand-in, so the editor recognises with the system's own OCR. The pages of one OCR
// run share one worker, which loads the engine once for them.
#include "verbs.h"

#include "com/com.h"
#include "pool/recognize.h"

namespace vellora {

vl::editor::OcrProvider PoolOcrProvider() {
  return [](vl::editor::OcrRun& run) -> HRESULT {
    vl::com::ScopedCoInit coinit;  // the pool's calls need a single-threaded apartment
    vl::editor::OcrImage current;
    vl::pool::RecognizeOptions options;
    if (!run.languages.empty()) options.languages = run.languages;
    options.progress = [&current](int percent) { return current.progress && current.progress(percent); };
    vl::pool::RecognizeSession session(options);
    return session.Run(
        [&](size_t, vl::pool::PageImageView* view) -> HRESULT {
          current = {};
          HRESULT hr = run.nextPage(current);
          if (hr != S_OK) return hr;
          view->pixels = current.grey;
          view->width = current.width;
          view->height = current.height;
          view->bytesPerRow = current.width;
          view->format = vl::pool::PagePixelFormat::Grey8;
          view->xDpi = view->yDpi = current.dpi;
          return S_OK;
        },
        [&](size_t, vl::pool::RecognizeOutcome& outcome) -> HRESULT {
          if (FAILED(outcome.status)) return outcome.status;
          std::vector<vl::editor::OcrWordBox> words;
          for (const vl::pool::OcrWord& w : outcome.page.words)
            if (w.kind == 0 && !w.text.empty()) words.push_back({w.text, w.box.left, w.box.top, w.box.right, w.box.bottom});
          return run.pageDone(words);
        });
  };
}

}  // namespace vellora
