// The page steps of an identify-form-fields run over the editor's objects: what the run keeps
// between pages and runs, and the steps FieldFinderOperation::Do calls in its page loop.
#pragma once

#include "com/comptr.h"
#include "editor/sdk/sdk.h"
#include "pixelsift/pixelsift.h"

#include "formfinder/candidates.h"
#include "formfinder/glyphs.h"
#include "formfinder/labels.h"
#include "formfinder/naming.h"
#include "formfinder/page_text.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace fieldscout {
class FieldScoutPlugin;
struct PageRenderRequest;
}  // namespace fieldscout

namespace fieldscout::formfinder {

// What the step bodies keep between calls over the editor's objects: the run's document, its form
// writer and the glyph samples (run_steps.cpp).
struct StepData;

// What one FieldFinderOperation keeps. The run fields are reset by the operation at the start
// of every run; the glyph samples stay for the object's life.
struct FieldFinderRunState {
  FieldScoutPlugin* plugin = nullptr;       // not counted
  IHostApplication* application = nullptr;  // not counted
  LabelOptions labelOptions;

  // Per run.
  std::vector<FieldCandidate> candidates;  // all pages, in the order of finding

  // Per page: cleared by the operation before each page.
  NarrowedLines narrowedLines;
  std::vector<TextLine> textLines;

  // Made by the first step that needs it; the operation never looks inside.
  std::shared_ptr<StepData> stepData;

  // Clears the per-page records.
  void BeginPage() {
    narrowedLines.clear();
    textLines.clear();
  }
};

// Rebuilds the check-box code set (and starts the font samples of this run).
void ResetCheckBoxCodes(FieldFinderRunState& run);

// The rotation the page is read at, which its render turns it by: the page's rotation, or 0 for a
// page whose text reads upright in its own space (a form turned after it was made).
int32_t ReadingRotation(FieldFinderRunState& run, IPdfPage* page);

// The document's field names and widget rectangles into the run.
HRESULT CollectExistingFields(FieldFinderRunState& run, IPdfDocument* document);

// Fill-in runs and check-box characters of the page's text layer become candidates; a region
// (x0, y0, x1, y1 in page units, or null) limits the lines. 0 when at least one candidate was
// added, 1 when none, a negative HRESULT on failure, HRESULT_CANCELLED when cancelled.
HRESULT CollectPageTextRuns(FieldFinderRunState& run, IPdfPage* page, IProgress* progress, const double* region);

// One candidate per record of the detector's result for the rendered page (or region) of the
// request: page index, rotation and the region or page box come from the request.
HRESULT AddDetectorCandidates(FieldFinderRunState& run, const PageRenderRequest& request,
                              IFormDetectionResult* result, const double* region);

// The detector's records for the next OcrPageViaPlugin: the recognizer reads the outlines of
// empty boxes, combs and buttons as letters (which would then drop the very fields found), so the
// page it gets has them whited out (and its dark panels turned into their negative, light letters
// on dark read as dark ones on paper). The records apply to one OCR call.
HRESULT SetOcrMask(FieldFinderRunState& run, IFormDetectionResult* result);

// Recognises the request's rendered pixels through the editor's "op.document.OCRPages2" on a
// temporary one-page document; `text` receives the recognised page's text layer.
HRESULT OcrPageViaPlugin(FieldFinderRunState& run, vl::ComPtr<IUnknown>& text, const PageRenderRequest* request,
                         IProgress* progress, IValueNode* options);

// The words of the page's own text layer into the run's text lines (not OCR, no offset).
// S_FALSE when the page has no text.
HRESULT BuildPageTextLines(FieldFinderRunState& run, IPdfPage* page);

// The words of OCR text into the run's text lines; in region mode they are shifted back by the
// region's offset from the page box (both as displayed).
HRESULT BuildOcrTextLines(FieldFinderRunState& run, IUnknown* ocrText, IPdfPage* page, const double* region);

// Label steps over the page's candidates from index `first` on.
void SortTextLines(FieldFinderRunState& run);
// The page's candidates (from `pageFirst` on; the detector's from `firstDetected` on) fitted to
// the page's words (text and OCR) before the label search (candidates.h): words of several
// bracketed captions split (SplitBracketedCaptions); the text's fill-in runs set on a detected
// rule give way to it (DropRunsOnRules), those in small print get room above them
// (RoomAboveSmallPrintRuns); fill-in lines are split at the
// captions of their parts, boxes fitted only without ConsiderFieldsWithContent; the empty room
// after a colon caption becomes a field (AddFieldsAfterColonCaptions); blocks of ruled
// lines become one field each (JoinWritingBlocks); rules over section headings go
// (DropSectionRules), and so do the blocks kept for the office's use (DropOfficeUseBlocks) and
// notaries' certificates (DropNotaryBlocks); then
// the page's signature lines are named after their captions (NameSignatureLines) and lone lines
// at the foot of an empty space take that space (RoomAboveLoneLines).
void FitCandidatesToText(FieldFinderRunState& run, size_t pageFirst, size_t firstDetected);
void GroupRadioButtons(FieldFinderRunState& run, size_t first, int32_t page);
// The label search, then the fields labelled with a sign before them named after the caption
// before the sign (NameBeyondSigns).
void MatchFieldLabels(FieldFinderRunState& run, size_t first, int32_t page);

// Lets go of the run's document and of what was made for it (the form writer and the fields it
// created); the glyph samples stay.
void EndRun(FieldFinderRunState& run);

// The surviving candidates become fields and widgets of the document: S_OK when at least one
// widget was created, S_FALSE when none, a failure of the editor otherwise.
HRESULT CreateFormFields(FieldFinderRunState& run, IPdfDocument* document);

}  // namespace fieldscout::formfinder
