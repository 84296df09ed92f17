// The identify-form-fields operation: its parameters, options and run.
#include "formfinder/field_finder_operation.h"

#include "core/atoms.h"
#include "core/page_render.h"
#include "core/pixelsift_binding.h"
#include "core/platform.h"
#include "core/plugin.h"
#include "core/utilities.h"
#include "core/values.h"
#include "formfinder/editor_adapters.h"
#include "formfinder/identify_command.h"
#include "formfinder/options_dialog.h"

#include <cstring>

namespace fieldscout {
namespace {

std::u16string Text(IHostApplication* app, std::u16string_view id) {
  vl::Bstr text;
  if (FAILED(app->GetText(PluginAtom(id), text.put())) || !text) return {};
  return std::u16string(text.view());
}

bool ReadFlag(IValueNode* options, LPCWSTR key) {
  vl::ComPtr<IValueNode> node = GetChildByPath(options, key);
  if (GetValueKind(node.get()) != kValueBool) return false;
  VARIANT_BOOL value = VARIANT_FALSE;
  return SUCCEEDED(node->GetBool(&value)) && value != VARIANT_FALSE;
}

}  // namespace

void ReadFieldFinderOptions(IValueNode* options, FieldFinderOptions& out) {
  out.considerFieldsWithContent = ReadFlag(options, u"ConsiderFieldsWithContent");
  out.considerOnlyNameAbove = ReadFlag(options, u"ConsiderOnlyNameAbove");
  out.identifyRadioGroups = ReadFlag(options, u"IdentifyRadioGroups");
  vl::ComPtr<IValueNode> languages = GetChildByPath(options, u"Languages");
  if (GetValueKind(languages.get()) == kValueString) {
    vl::Bstr text = vl::Bstr::adopt(GetValueString(languages.get()));
    out.languages = std::u16string(text.view());
  } else {
    out.languages.reset();
  }
}

HRESULT FieldFinderOperation::GetId(EditorAtom* id) {
  if (!id) return E_POINTER;
  *id = id_;
  return S_OK;
}

HRESULT FieldFinderOperation::ShowSettings(IWindow* parent, LONG) {
  return vl::ComBoundary([&]() -> HRESULT {
    vl::ComPtr<IValueTree> params;
    if (HRESULT p = GetParams(params.put()); FAILED(p)) return p;
    vl::ComPtr<IValueNode> root;
    Check<IValueTree>(params->GetRoot(root.put()));
    vl::ComPtr<IUnknown> input = GetValueObject(GetChildByPath(root.get(), u"Input").get());
    if (!input || !input.query<IPdfDocument>()) return E_INVALIDARG;
    auto dialog = vl::MakeCom<FieldFinderOptionsDialog>(parent, plugin_, params.get());
    if (!dialog) return E_OUTOFMEMORY;
    if (HRESULT filled = dialog->FillLanguageMap(); FAILED(filled)) {
      if (plugin_) ReportLibraryLoadError(*plugin_, u"OCR plugin");
      return filled;
    }
    return dialog->RunFieldFinderOptionsDialog() == 1 ? S_OK : HRESULT_CANCELLED;
  });
}

namespace {

// Closes the run's undo group however the run ends, exceptions included. While fields are being
// made a failure rolls the group back: the user is told none were made, so none may stay.
struct UndoGroup {
  vl::ComPtr<IUndoHistory> history;
  bool rollBack = false;
  ~UndoGroup() {
    if (history) history->EndGroup(rollBack ? kUndoGroupRollBack : 0);
  }
};

// Ends the run's progress however the page loop ends.
struct ProgressRun {
  IProgress* progress = nullptr;
  double total = 0;
  ~ProgressRun() {
    if (!progress) return;
    progress->SetPosition(total);
    progress->End();
  }
};

// One run over the pages of the range: what its page steps share.
class IdentifyRun {
 public:
  IdentifyRun(FieldScoutPlugin& plugin, formfinder::FieldFinderRunState& run, const FieldFinderOptions& options,
              IPixelSiftInstance* pixelSift, IValueNode* optionsNode)
      : plugin_(plugin), app_(plugin.application()), utilities_(plugin.utilities()), run_(run), options_(options),
        pixelSift_(pixelSift), optionsNode_(optionsNode) {}

  HRESULT status = S_FALSE, second = S_FALSE;

  // "Progress" queried for IProgress: E_NOINTERFACE leaves none and the editor's is taken, any
  // other failure of the query ends the run. The editor may give none: the progress is optional.
  HRESULT TakeProgress(IValueNode* root) {
    if (vl::ComPtr<IUnknown> given = GetValueObject(GetChildByPath(root, u"Progress").get())) {
      HRESULT q = given->QueryInterface(IID_PPV_ARGS(progress_.put()));
      if (FAILED(q) && q != E_NOINTERFACE) return q;
    }
    if (!progress_) Check<IHostApplication>(app_->CreateProgress(progress_.put()));
    return S_OK;
  }

  // The page range where the command and the options dialog write it: the page set, the region
  // in region mode, and the run's total. Without a range no page is processed.
  HRESULT ReadPageRange(IValueNode* root, LONG pageCount) {
    total_ = pageCount;
    vl::ComPtr<IValueNode> rangeNode = GetChildByPath(root, u"Options.PageRange");
    if (!rangeNode) return S_OK;
    vl::ComPtr<IPageRangeControl> range;
    if (HRESULT r = utilities_->NewPageRange(range.put()); !range) return FAILED(r) ? r : E_FAIL;
    Check<IPageRangeControl>(range->SetType(pageCount));
    LONG type = 0;
    vl::ComPtr<IValueNode> typeNode = GetChildByPath(rangeNode.get(), u"Type");
    if (GetValueKind(typeNode.get()) == kValueInt) {
      typeNode->GetInt(&type);
    } else if (GetValueKind(typeNode.get()) == kValueBool) {
      VARIANT_BOOL flag = VARIANT_FALSE;
      typeNode->GetBool(&flag);
      type = flag ? 1 : 0;
    }
    Check<IPageRangeControl>(range->Bind(rangeNode.get(), type == kPageRangeRegion ? 8 : 114));
    total_ = range->IsValid();
    // A range that selects none of the pages is no "nothing found": it is refused, as the dialog
    // refuses it when it is typed.
    if (total_ < 1 && pageCount > 0) return kNoPageInRange;
    if (HRESULT r = utilities_->NewIndexSet(pageSet_.put()); FAILED(r) || !pageSet_) return FAILED(r) ? r : E_FAIL;
    if (range->IsRegion()) {
      LONG page = -1;
      Check<IPageRangeControl>(range->GetRegion(&page, region_));
      regionMode_ = true;
      Check<IIndexSet>(pageSet_->Include(page, -1));
    } else if (HRESULT r = range->FillPageSet(pageSet_.get()); FAILED(r)) {
      return r;
    }
    return S_OK;
  }

  // The run's progress begins; `end` ends it when the run is over.
  void BeginProgress(ProgressRun& end) {
    if (!progress_) return;
    Check<IProgress>(progress_->SetTotal(total_));
    Check<IProgress>(progress_->Begin());
    end.progress = progress_.get();
    end.total = total_;
    progress_->SetTitle(Text(app_, u"vevu.iff.progress.title").c_str());
  }

  // Every page of the set through the page steps; the loop ends where a step says so.
  HRESULT RunPages(IPageList* pages, LONG pageCount) {
    firstCandidate_ = run_.candidates.size();
    for (LONG i = 0; i < pageCount; ++i) {
      if (!pageSet_ || pageSet_->Contains(i) != S_OK) continue;
      ++processed_;
      if (HRESULT r = RunPage(pages, i); r != S_OK) return FAILED(r) ? r : S_OK;
    }
    return S_OK;
  }

 private:
  bool Cancelled() {
    HRESULT result = S_OK;
    return IsProgressCancelled(progress_.get(), &result);
  }
  void CancelBoth() { status = second = HRESULT_CANCELLED; }
  vl::ComPtr<IProgress> SubProgress(IProgress* parent, double weight) {
    vl::ComPtr<IProgress> sub;
    if (parent) Check<IUtilityServices>(utilities_->CreateSubProgress(parent, weight, sub.put()));
    return sub;
  }
  void StepText(IProgress* pageProgress, std::u16string_view id) {
    if (pageProgress) pageProgress->SetExtraText(Text(app_, id).c_str());
  }
  const double* RegionRect() const { return regionMode_ ? region_ : nullptr; }

  // The page steps of page i: S_OK to go on with the next page, S_FALSE when the loop ends, a
  // failure that ends the run at once.
  HRESULT RunPage(IPageList* pages, LONG i) {
    run_.BeginPage();
    if (status == HRESULT_CANCELLED) return S_FALSE;
    if (Cancelled()) {
      CancelBoth();
      return S_FALSE;
    }
    vl::ComPtr<IProgress> pageProgress = SubProgress(progress_.get(), 1.0);
    if (pageProgress) pageProgress->SetTotal(7);
    ShowPageCounter();
    vl::ComPtr<IPdfPage> page;
    Check<IPageList>(pages->GetPage(i, page.put()));

    // Text step.
    bool pageHasText = false;
    if (!TextStep(page.get(), pageProgress.get(), pageHasText)) return S_FALSE;

    // Render step: 300 dpi grey with the text left out.
    PageRenderRequest request;
    auto integerOption = vl::MakeCom<IntegerOption>(2);
    auto filter = vl::MakeCom<PageObjectFilter>(2);
    if (!integerOption || !filter) return E_OUTOFMEMORY;
    request.integerOption = integerOption.get();
    request.objectFilter = filter.get();
    if (HRESULT r = RenderStep(page.get(), pageProgress.get(), request); r != S_OK) return r;
    if (status == HRESULT_CANCELLED) return S_FALSE;
    if (Cancelled()) {
      CancelBoth();
      return S_FALSE;
    }

    // Detect step.
    vl::ComPtr<IFormDetectionResult> result;
    INT count = 0;
    if (!DetectStep(request, pageProgress.get(), result, count)) return S_FALSE;
    bool pageEnded = false;
    if (status != HRESULT_CANCELLED && Cancelled()) {
      CancelBoth();
      pageEnded = true;
    }

    if (!pageEnded && result && count != 0) {
      FormElementSteps(page.get(), i, request, result.get(), pageProgress.get(), pageHasText);
    } else if (!pageEnded && pageHasText && run_.candidates.size() > firstCandidate_) {
      // No form elements (or no detector result): the text's own fill-in lines and boxes still
      // take their labels and lose those that carry text or are too small.
      LabelTextCandidates(page.get(), i);
    }

    if (pageProgress) pageProgress->SetPosition(7);
    firstCandidate_ = run_.candidates.size();
    return S_OK;
  }

  void ShowPageCounter() {
    if (!progress_) return;
    std::u16string text = Text(app_, u"vevu.iff.progress.text");
    if (total_ > 1) {
      AppendCounter(text, processed_, static_cast<LONG>(total_ + 0.5));
    }
    progress_->SetText(text.c_str());
  }

  // Fill-in runs and check-box characters of the page's text; false when the loop ends.
  bool TextStep(IPdfPage* page, IProgress* pageProgress, bool& pageHasText) {
    vl::ComPtr<IProgress> textProgress = SubProgress(pageProgress, 2.0);
    StepText(pageProgress, u"vevu.iff.progress.textanalize");
    HRESULT r = formfinder::CollectPageTextRuns(run_, page, textProgress.get(), RegionRect());
    if (r == S_OK) {
      status = S_OK;
      pageHasText = true;
    } else if (FAILED(r)) {
      status = r;
      return false;
    }
    return true;
  }

  // The page (or region) rendered into the request's buffer: S_OK, S_FALSE when the loop ends, or a
  // failure that ends the run at once.
  HRESULT RenderStep(IPdfPage* page, IProgress* pageProgress, PageRenderRequest& request) {
    vl::ComPtr<IProgress> renderProgress = SubProgress(pageProgress, 2.0);
    StepText(pageProgress, u"vevu.iff.progress.rasterizing");
    request.target = 0;
    request.page = page;
    request.rect = RegionRect();
    request.resolution = 300;
    request.colourMode = 0;
    // The page as it is read: a scan stored sideways and shown upright is recognised upright, a
    // form turned after it was made as it was drawn (the candidates and words are in that space).
    request.rotation = formfinder::ReadingRotation(run_, page);
    PageRenderContext context;
    if (HRESULT c = CopyHostInterfaces(&context, &plugin_); FAILED(c)) return c;
    context.progress = renderProgress;
    if (HRESULT r = RenderPageToBitmap(&context, &request); FAILED(r)) {
      status = r;
      return S_FALSE;
    }
    if (renderProgress) {
      double renderTotal = 0;
      renderProgress->GetTotal(&renderTotal);
      renderProgress->SetPosition(renderTotal);
    }
    return S_OK;
  }

  // PixelSift's form detector over the rendered pixels; false when the loop ends.
  bool DetectStep(const PageRenderRequest& request, IProgress* pageProgress,
                  vl::ComPtr<IFormDetectionResult>& result, INT& count) {
    vl::ComPtr<IProgress> detectProgress = SubProgress(pageProgress, 2.0);
    StepText(pageProgress, u"vevu.iff.progress.identifying");
    vl::ComPtr<IPixelSiftImage> image;
    BYTE* pixels = nullptr;
    if (request.buffer && SUCCEEDED(request.buffer->GetData(&pixels)) && pixels)
      pixelSift_->WrapImageBuffer(pixels, request.width, request.height, request.width, PSF_FORMAT_GREY8,
                                  image.put());
    if (image) {
      vl::ComPtr<IFormDetector> detector;
      HRESULT d = pixelSift_->GetFormDetector(detector.put());
      image->SetResolution(300);
      if (detector)
        d = detector->Detect(image.get(), options_.identifyRadioGroups ? PSF_DETECT_RADIO_BUTTONS : 0, result.put());
      if (FAILED(d)) {
        status = d;
        return false;
      }
      if (d == S_OK && result && SUCCEEDED(result->GetCount(&count)) && count >= 1) status = second = S_OK;
    }
    if (detectProgress) {
      detectProgress->SetTotal(1.0);
      detectProgress->SetPosition(1.0);
    }
    return true;
  }

  // OCR of the page with the detector's elements whited out, their candidates, the words of the
  // text and of the OCR, and the labels.
  void FormElementSteps(IPdfPage* page, LONG i, const PageRenderRequest& request, IFormDetectionResult* result,
                        IProgress* pageProgress, bool pageHasText) {
    vl::ComPtr<IProgress> ocrProgress = SubProgress(pageProgress, 3.0);
    StepText(pageProgress, u"vevu.iff.progress.textocr");
    vl::ComPtr<IUnknown> ocrText;
    Check<IFormDetectionResult>(formfinder::SetOcrMask(run_, result));
    HRESULT r = formfinder::OcrPageViaPlugin(run_, ocrText, &request, ocrProgress.get(), optionsNode_);
    if (FAILED(r)) {
      // A later page may still succeed; the error stands only when nothing after it does.
      status = second = r;
      if (pageHasText) LabelTextCandidates(page, i);
      return;
    }
    if (Cancelled() || second == HRESULT_CANCELLED) {
      second = HRESULT_CANCELLED;
      status = second;
      return;
    }
    if (ocrProgress) {
      ocrProgress->SetTotal(1.0);
      ocrProgress->SetPosition(1.0);
    }
    const double* regionRect = RegionRect();
    const size_t firstDetected = run_.candidates.size();
    Check<IFormDetectionResult>(formfinder::AddDetectorCandidates(run_, request, result, regionRect));
    Check<IPdfPage>(formfinder::BuildPageTextLines(run_, page));
    Check<IPdfPage>(formfinder::BuildOcrTextLines(run_, ocrText.get(), page, regionRect));
    formfinder::SortTextLines(run_);
    formfinder::FitCandidatesToText(run_, firstCandidate_, firstDetected);
    formfinder::GroupRadioButtons(run_, firstCandidate_, i);
    formfinder::MatchFieldLabels(run_, firstCandidate_, i);
    status = second = run_.candidates.empty() ? S_FALSE : S_OK;
  }

  // Labels for the page's own fill-in lines and boxes from its text.
  void LabelTextCandidates(IPdfPage* page, LONG pageIndex) {
    Check<IPdfPage>(formfinder::BuildPageTextLines(run_, page));
    formfinder::SortTextLines(run_);
    formfinder::FitCandidatesToText(run_, firstCandidate_, run_.candidates.size());
    formfinder::MatchFieldLabels(run_, firstCandidate_, pageIndex);
  }

  FieldScoutPlugin& plugin_;
  IHostApplication* app_;
  IUtilityServices* utilities_;
  formfinder::FieldFinderRunState& run_;
  const FieldFinderOptions& options_;
  IPixelSiftInstance* pixelSift_;
  IValueNode* optionsNode_;
  vl::ComPtr<IProgress> progress_;
  double total_ = 0;
  vl::ComPtr<IIndexSet> pageSet_;
  bool regionMode_ = false;
  double region_[4] = {0, 0, 0, 0};
  size_t firstCandidate_ = 0;
  LONG processed_ = 0;
};

// The undo group of the run, unless flag 0x4 asks for none.
void BeginUndoGroup(IHostApplication* app, IPdfDocument* document, LONG flags, UndoGroup& undo) {
  if (flags & 0x4) return;
  vl::ComPtr<IDocumentView> view;
  Check<IHostApplication>(app->GetDocumentView(document, view.put()));
  vl::ComPtr<IUndoHistory> history;
  if (view) Check<IDocumentView>(view->GetUndoHistory(history.put()));
  if (!history) return;
  EditorAtom title = PluginAtom(u"vevu.history.title");
  Check<IUndoHistory>(history->BeginGroup(title, title, title));
  undo.history = history;
}

}  // namespace

HRESULT FieldFinderOperation::Do(LONG flags) {
  return vl::ComBoundary([&]() -> HRESULT {
    if (!plugin_) return E_FAIL;
    vl::ComPtr<IPixelSiftInstance> pixelSift;
    HRESULT hr = GetPixelSiftInstance(*plugin_, pixelSift.put());
    if (!pixelSift) return hr;
    IHostApplication* app = plugin_->application();
    if (!app || !plugin_->utilities()) return E_FAIL;

    run_.candidates.clear();
    formfinder::ResetCheckBoxCodes(run_);

    vl::ComPtr<IValueTree> params;
    if (HRESULT p = GetParams(params.put()); FAILED(p)) return p;
    vl::ComPtr<IValueNode> root;
    Check<IValueTree>(params->GetRoot(root.put()));
    vl::ComPtr<IValueNode> options = GetChildByPath(root.get(), u"Options");
    ReadFieldFinderOptions(options.get(), options_);
    run_.labelOptions = {options_.identifyRadioGroups, options_.considerFieldsWithContent,
                         options_.considerOnlyNameAbove};

    vl::ComPtr<IUnknown> input = GetValueObject(GetChildByPath(root.get(), u"Input").get());
    if (!input) return E_INVALIDARG;
    vl::ComPtr<IPdfDocument> document = input.query<IPdfDocument>();
    if (!document) return S_FALSE;
    // The document and what the run made for it are let go however the run ends.
    struct RunEnd {
      formfinder::FieldFinderRunState& run;
      ~RunEnd() { formfinder::EndRun(run); }
    } runEnd{run_};
    Check<IPdfDocument>(formfinder::CollectExistingFields(run_, document.get()));
    if (document->CheckPermission(7, 2, 0) != 1 || IsDocumentRefused(document.get()))
      return kFormEditingRefused;

    UndoGroup undo;
    BeginUndoGroup(app, document.get(), flags, undo);

    vl::ComPtr<IPageList> pages;
    Check<IPdfDocument>(document->GetPages(pages.put()));
    LONG pageCount = 0;
    Check<IPageList>(pages->GetCount(&pageCount));

    IdentifyRun identify(*plugin_, run_, options_, pixelSift.get(), options.get());
    if (HRESULT p = identify.TakeProgress(root.get()); FAILED(p)) return p;
    if (HRESULT r = identify.ReadPageRange(root.get(), pageCount); FAILED(r)) return r;
    ProgressRun progressEnd;  // after the fields are made, as the bar is full only then
    identify.BeginProgress(progressEnd);
    if (HRESULT r = identify.RunPages(pages.get(), pageCount); FAILED(r)) return r;

    HRESULT status = identify.status;
    if (status >= 0 && !run_.candidates.empty()) {
      undo.rollBack = true;
      status = Check<IPdfDocument>(formfinder::CreateFormFields(run_, document.get()));
      undo.rollBack = false;
    } else if (status >= 0) {
      status = S_FALSE;
    }
    return status;
  });
}

}  // namespace fieldscout
