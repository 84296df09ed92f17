// The page steps over the editor's objects. Until the page text, form fields and OCR of the
// editor are reachable these find nothing, so a run renders, detects and reports without fields.
#include "formfinder/run_steps.h"

#include "core/page_render.h"

namespace fieldscout::formfinder {

void ResetCheckBoxCodes(FieldFinderRunState& run) { run.checkBoxCodes.reset(); }

HRESULT CollectExistingFields(FieldFinderRunState&, IPdfDocument*) { return S_OK; }

HRESULT CollectPageTextRuns(FieldFinderRunState&, IPdfPage*, IProgress*, const double*) { return S_FALSE; }

HRESULT AddDetectorCandidates(FieldFinderRunState&, const PageRenderRequest&, IFormDetectionResult*, const double*) {
  return S_OK;
}

HRESULT OcrPageViaPlugin(FieldFinderRunState&, vl::ComPtr<IUnknown>& text, const PageRenderRequest* request,
                         IProgress*, IValueNode*) {
  text.reset();
  return request ? S_FALSE : E_INVALIDARG;
}

HRESULT BuildPageTextLines(FieldFinderRunState&, IPdfPage*) { return S_FALSE; }

HRESULT BuildOcrTextLines(FieldFinderRunState&, IUnknown*, IPdfPage*, const double*) { return S_FALSE; }

void SortTextLines(FieldFinderRunState& run) { SortTextLines(run.textLines); }

void GroupRadioButtons(FieldFinderRunState&, size_t, int32_t) {}

void MatchFieldLabels(FieldFinderRunState&, size_t, int32_t) {}

HRESULT CreateFormFields(FieldFinderRunState&, IPdfDocument*) { return S_FALSE; }

bool IsDocumentRefused(IPdfDocument*) { return false; }

}  // namespace fieldscout::formfinder
