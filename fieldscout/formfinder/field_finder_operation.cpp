// The identify-form-fields operation: its parameters, options and run.
#include "formfinder/field_finder_operation.h"

#include "core/atoms.h"
#include "core/page_render.h"
#include "core/pixelsift_binding.h"
#include "core/platform.h"
#include "core/plugin.h"
#include "core/utilities.h"
#include "core/values.h"
#include "formfinder/identify_command.h"
#include "formfinder/options_dialog.h"

#include <cstdio>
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
    return dialog->RunFieldFinderOptionsDialog() == 1 ? S_OK : kCancelledResult;
  });
}

HRESULT FieldFinderOperation::Do(LONG flags) {
  return vl::ComBoundary([&]() -> HRESULT {
    if (!plugin_) return E_FAIL;
    vl::ComPtr<IPixelSiftInstance> pixelSift;
    HRESULT hr = GetPixelSiftInstance(*plugin_, pixelSift.put());
    if (!pixelSift) return hr;
    IHostApplication* app = plugin_->application();
    IUtilityServices* utilities = plugin_->utilities();
    if (!app || !utilities) return E_FAIL;

    HRESULT status = S_FALSE, second = S_FALSE;
    run_.existingRects.clear();
    run_.names = formfinder::FieldNames();
    run_.candidates.clear();
    run_.medianHeight = 0;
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
    Check<IPdfDocument>(formfinder::CollectExistingFields(run_, document.get()));
    if (document->CheckPermission(7, 2, 0) != 1 || IsDocumentRefused(document.get()))
      return kFormEditingRefused;

    // Every end from here on closes the undo group, exceptions included.
    struct UndoGroup {
      vl::ComPtr<IUndoHistory> history;
      ~UndoGroup() {
        if (history) history->EndGroup(0);
      }
    } undo;
    if (!(flags & 0x4)) {
      vl::ComPtr<IDocumentView> view;
      Check<IHostApplication>(app->GetDocumentView(document.get(), view.put()));
      vl::ComPtr<IUndoHistory> history;
      if (view) Check<IDocumentView>(view->GetUndoHistory(history.put()));
      if (history) {
        EditorAtom title = PluginAtom(u"vevu.history.title");
        Check<IUndoHistory>(history->BeginGroup(title, title, title));
        undo.history = history;
      }
    }

    vl::ComPtr<IPageList> pages;
    Check<IPdfDocument>(document->GetPages(pages.put()));
    LONG pageCount = 0;
    Check<IPageList>(pages->GetCount(&pageCount));

    vl::ComPtr<IProgress> progress;
    if (vl::ComPtr<IUnknown> given = GetValueObject(GetChildByPath(root.get(), u"Progress").get())) {
      HRESULT q = given->QueryInterface(IID_PPV_ARGS(progress.put()));
      if (FAILED(q) && q != E_NOINTERFACE) return q;
    }
    if (!progress) Check<IHostApplication>(app->CreateProgress(progress.put()));

    // The page range is where the command and the options dialog write it.
    double total = pageCount;
    vl::ComPtr<IPageRangeControl> range;
    vl::ComPtr<IIndexSet> pageSet;
    bool regionMode = false;
    double region[4] = {0, 0, 0, 0};
    if (vl::ComPtr<IValueNode> rangeNode = GetChildByPath(root.get(), u"Options.PageRange")) {
      if (HRESULT r = utilities->NewPageRange(range.put()); !range) return FAILED(r) ? r : E_FAIL;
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
      total = range->IsValid();
      if (HRESULT r = utilities->NewIndexSet(pageSet.put()); FAILED(r) || !pageSet) return FAILED(r) ? r : E_FAIL;
      if (range->IsRegion()) {
        LONG page = -1;
        Check<IPageRangeControl>(range->GetRegion(&page, region));
        regionMode = true;
        Check<IIndexSet>(pageSet->Include(page, -1));
      } else if (HRESULT r = range->FillPageSet(pageSet.get()); FAILED(r)) {
        return r;
      }
    }

    // Ends the run's progress however the loop ends.
    struct ProgressRun {
      IProgress* progress = nullptr;
      double total = 0;
      ~ProgressRun() {
        if (!progress) return;
        progress->SetPosition(total);
        progress->End();
      }
    } progressRun;
    Check<IProgress>(progress->SetTotal(total));
    Check<IProgress>(progress->Begin());
    progressRun.progress = progress.get();  // fields, not a temporary: its end would run at once
    progressRun.total = total;
    progress->SetTitle(Text(app, u"vevu.iff.progress.title").c_str());

    auto cancelled = [&] {
      HRESULT result = S_OK;
      return IsProgressCancelled(progress.get(), &result);
    };
    auto subProgress = [&](IProgress* parent, double weight) {
      vl::ComPtr<IProgress> sub;
      if (parent) Check<IUtilityServices>(utilities->CreateSubProgress(parent, weight, sub.put()));
      return sub;
    };
    auto stepText = [&](IProgress* pageProgress, std::u16string_view id) {
      if (pageProgress) pageProgress->SetExtraText(Text(app, id).c_str());
    };
    const double* regionRect = regionMode ? region : nullptr;
    const LONG roundedTotal = static_cast<LONG>(total + 0.5);
    size_t firstCandidate = run_.candidates.size();
    LONG processed = 0;

    for (LONG i = 0; i < pageCount; ++i) {
      if (!pageSet || pageSet->Contains(i) != S_OK) continue;
      ++processed;
      run_.BeginPage();
      if (status == kCancelledResult) break;
      if (cancelled()) {
        status = second = kCancelledResult;
        break;
      }
      vl::ComPtr<IProgress> pageProgress = subProgress(progress.get(), 1.0);
      if (pageProgress) pageProgress->SetTotal(7);
      std::u16string text = Text(app, u"vevu.iff.progress.text");
      if (total > 1) {
        char counter[32];
        std::snprintf(counter, sizeof counter, "(%d/%d)", static_cast<int>(processed), static_cast<int>(roundedTotal));
        for (const char* c = counter; *c; ++c) text.push_back(static_cast<char16_t>(*c));
      }
      progress->SetText(text.c_str());

      vl::ComPtr<IPdfPage> page;
      Check<IPageList>(pages->GetPage(i, page.put()));

      // Text step.
      bool pageHasText = false;
      vl::ComPtr<IProgress> textProgress = subProgress(pageProgress.get(), 2.0);
      stepText(pageProgress.get(), u"vevu.iff.progress.textanalize");
      HRESULT r = formfinder::CollectPageTextRuns(run_, page.get(), textProgress.get(), regionRect);
      if (r == S_OK) {
        status = S_OK;
        pageHasText = true;
      } else if (FAILED(r)) {
        status = r;
        break;
      }

      // Render step: 300 dpi grey with the text left out.
      vl::ComPtr<IProgress> renderProgress = subProgress(pageProgress.get(), 2.0);
      stepText(pageProgress.get(), u"vevu.iff.progress.rasterizing");
      auto integerOption = vl::MakeCom<IntegerOption>(2);
      auto filter = vl::MakeCom<PageObjectFilter>(2);
      if (!integerOption || !filter) return E_OUTOFMEMORY;
      PageRenderRequest request;
      request.target = 0;
      request.page = page.get();
      request.rect = regionRect;
      request.resolution = 300;
      request.colourMode = 0;
      request.rotation = 0;
      request.integerOption = integerOption.get();
      request.objectFilter = filter.get();
      PageRenderContext context;
      if (HRESULT c = CopyHostInterfaces(&context, plugin_); FAILED(c)) return c;
      context.progress = renderProgress;
      r = RenderPageToBitmap(&context, &request);
      if (FAILED(r)) {
        status = r;
        break;
      }
      if (renderProgress) {
        double renderTotal = 0;
        renderProgress->GetTotal(&renderTotal);
        renderProgress->SetPosition(renderTotal);
      }
      if (status == kCancelledResult) break;
      if (cancelled()) {
        status = second = kCancelledResult;
        break;
      }

      // Detect step.
      vl::ComPtr<IProgress> detectProgress = subProgress(pageProgress.get(), 2.0);
      stepText(pageProgress.get(), u"vevu.iff.progress.identifying");
      vl::ComPtr<IPixelSiftImage> image;
      vl::ComPtr<IFormDetectionResult> result;
      BYTE* pixels = nullptr;
      if (request.buffer && SUCCEEDED(request.buffer->GetData(&pixels)) && pixels)
        pixelSift->WrapImageBuffer(pixels, request.width, request.height, request.width, PSF_FORMAT_GREY8,
                                   image.put());
      INT count = 0;
      if (image) {
        vl::ComPtr<IFormDetector> detector;
        HRESULT d = pixelSift->GetFormDetector(detector.put());
        image->SetResolution(300);
        if (detector)
          d = detector->Detect(image.get(), options_.identifyRadioGroups ? PSF_DETECT_RADIO_BUTTONS : 0, result.put());
        if (FAILED(d)) {
          status = d;
          break;
        }
        if (d == S_OK && result && SUCCEEDED(result->GetCount(&count)) && count >= 1) status = second = S_OK;
      }
      if (detectProgress) {
        detectProgress->SetTotal(1.0);
        detectProgress->SetPosition(1.0);
      }
      bool pageEnded = false;
      if (status != kCancelledResult && cancelled()) {
        status = second = kCancelledResult;
        pageEnded = true;
      }

      if (!pageEnded && result && count != 0) {
        vl::ComPtr<IProgress> ocrProgress = subProgress(pageProgress.get(), 3.0);
        stepText(pageProgress.get(), u"vevu.iff.progress.textocr");
        vl::ComPtr<IUnknown> ocrText;
        Check<IFormDetectionResult>(formfinder::SetOcrMask(run_, result.get()));
        r = formfinder::OcrPageViaPlugin(run_, ocrText, &request, ocrProgress.get(), options.get());
        if (FAILED(r)) {
          // A later page may still succeed; the error stands only when nothing after it does.
          status = second = r;
          if (pageHasText) LabelTextCandidates(page.get(), firstCandidate, i);
        } else if (cancelled() || second == kCancelledResult) {
          second = kCancelledResult;
          status = second;
        } else {
          if (ocrProgress) {
            ocrProgress->SetTotal(1.0);
            ocrProgress->SetPosition(1.0);
          }
          Check<IFormDetectionResult>(formfinder::AddDetectorCandidates(run_, request, result.get(), regionRect));
          Check<IPdfPage>(formfinder::BuildPageTextLines(run_, page.get()));
          Check<IPdfPage>(formfinder::BuildOcrTextLines(run_, ocrText.get(), page.get(), regionRect));
          formfinder::SortTextLines(run_);
          formfinder::GroupRadioButtons(run_, firstCandidate, i);
          formfinder::MatchFieldLabels(run_, firstCandidate, i);
          status = second = run_.candidates.empty() ? S_FALSE : S_OK;
        }
      } else if (!pageEnded && pageHasText && run_.candidates.size() > firstCandidate) {
        // No form elements (or no detector result): the text's own fill-in lines and boxes still
        // take their labels and lose those that carry text or are too small.
        LabelTextCandidates(page.get(), firstCandidate, i);
      }

      if (pageProgress) pageProgress->SetPosition(7);
      firstCandidate = run_.candidates.size();
    }

    if (status >= 0)
      status = run_.candidates.empty() ? S_FALSE : Check<IPdfDocument>(formfinder::CreateFormFields(run_, document.get()));
    return status;
  });
}

void FieldFinderOperation::LabelTextCandidates(IPdfPage* page, size_t first, LONG pageIndex) {
  Check<IPdfPage>(formfinder::BuildPageTextLines(run_, page));
  formfinder::SortTextLines(run_);
  formfinder::MatchFieldLabels(run_, first, pageIndex);
}

}  // namespace fieldscout
