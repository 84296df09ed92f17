// The detect-scanned-pages run: each page of the range drawn at 72 dpi in grey without its paths,
// text and shadings, PixelSift's sheet outline turned into page space, and the store filled.
#include "edges/detect_scanned_pages_operation.h"

#include "core/atoms.h"
#include "core/page_render.h"
#include "core/pixelsift_binding.h"
#include "core/plugin.h"
#include "core/utilities.h"
#include "core/values.h"
#include "edges/page_edges_dialog.h"
#include "edges/page_quad_store.h"


namespace fieldscout {
namespace {

// Run uses detected pixel positions directly as points. Another value here would need a scale
// factor where the quad is built.
constexpr LONG kDetectDpi = 72;
// Paths, text and shadings are left out, so that a scanned page shows only its images.
constexpr uint32_t kDetectObjectMask = 0x23;

// Gives an empty string when the text can't be fetched, so callers can use the result without a
// test.
std::u16string Text(IHostApplication* app, std::u16string_view id) {
  vl::Bstr text;
  if (FAILED(app->GetText(PluginAtom(id), text.put())) || !text) return {};
  return std::u16string(text.view());
}

bool Cancelled(IProgress* progress) {
  HRESULT ignored = S_OK;
  return IsProgressCancelled(progress, &ignored);
}

}  // namespace

DetectScannedPagesOperation::DetectScannedPagesOperation(FieldScoutPlugin* plugin, IHostApplication* application,
                                                         EditorAtom id)
    : PluginOperation(plugin), application_(application), id_(id) {}

HRESULT DetectScannedPagesOperation::GetId(EditorAtom* id) {
  if (!id) return E_POINTER;
  *id = id_;
  return S_OK;
}

HRESULT DetectScannedPagesOperation::ShowSettings(IWindow* parent, LONG) {
  return vl::ComBoundary([&] { return ShowPageEdgesSettings(plugin_, this, parent); });
}

// input_ is released once Run has finished, whatever code it gave, so the operation doesn't hold
// the document between runs.
HRESULT DetectScannedPagesOperation::Do(LONG) {
  HRESULT hr = vl::ComBoundary([&] { return Run(); });
  input_ = nullptr;
  return hr;
}

// Returns S_OK when a sheet was found on at least one page, S_FALSE when none was, and otherwise
// the code that stopped the loop. Quads are stored page by page, so pages finished before a stop
// keep their new quads in the store.
HRESULT DetectScannedPagesOperation::Run() {
  if (!plugin_) return E_FAIL;
  vl::ComPtr<IPixelSiftInstance> pixelSift;
  const HRESULT loaded = GetPixelSiftInstance(*plugin_, pixelSift.put());
  if (!pixelSift) return loaded;
  IHostApplication* app = plugin_->application();
  IUtilityServices* utilities = plugin_->utilities();
  if (!app || !utilities) return E_FAIL;

  vl::ComPtr<IValueTree> params;
  if (HRESULT p = GetParams(params.put()); FAILED(p)) return p;
  vl::ComPtr<IValueNode> root;
  Check<IValueTree>(params->GetRoot(root.put()));
  vl::ComPtr<IValueNode> options = GetChildByPath(root.get(), u"Options");
  vl::ComPtr<IValueNode> inputNode = GetChildByPath(root.get(), u"Input");
  // The input node must hold an object. An object that isn't a PDF document passes this test but
  // leaves input_ null, and the run then ends quietly with the load result.
  if (GetValueKind(inputNode.get()) != kValueObject) return E_INVALIDARG;
  if (vl::ComPtr<IUnknown> input = GetValueObject(inputNode.get())) input_ = input.query<IPdfDocument>();

  vl::ComPtr<IProgress> progress;
  if (vl::ComPtr<IUnknown> given = GetValueObject(GetChildByPath(options.get(), u"Progress").get())) {
    HRESULT q = given->QueryInterface(IID_PPV_ARGS(progress.put()));
    // A given object that isn't a progress counts as none given, and the application's own
    // progress is created below; another failure ends the run.
    if (FAILED(q) && q != E_NOINTERFACE) return q;
  }
  if (!input_) return loaded;

  vl::ComPtr<IPageList> pages;
  Check<IPdfDocument>(input_->GetPages(pages.put()));
  LONG pageCount = 0;
  Check<IPageList>(pages->GetCount(&pageCount));

  vl::ComPtr<IPageRangeControl> range;
  if (vl::ComPtr<IValueNode> rangeNode = GetChildByPath(root.get(), u"Options.PageRange")) {
    utilities->NewPageRange(range.put());
    if (!range) return loaded;
    Check<IPageRangeControl>(range->SetType(pageCount));
    Check<IPageRangeControl>(range->Bind(rangeNode.get(), 114));
  }

  HRESULT hr = S_FALSE;
  if (!progress) Check<IHostApplication>(app->CreateProgress(progress.put()));

  double total = pageCount;
  vl::ComPtr<IIndexSet> pageSet;
  if (range) {
    // The result is used as the number of selected pages and becomes the progress total. Zero or
    // less leads to the fallback below, where the total is the page count.
    total = range->IsValid();
    if (HRESULT r = utilities->NewIndexSet(pageSet.put()); FAILED(r) || !pageSet) return FAILED(r) ? r : E_FAIL;
    // A range stored for another, longer document selects nothing here (a one-page document never
    // shows the dialog that would correct it): every page is examined then.
    HRESULT r = total > 0 ? range->FillPageSet(pageSet.get()) : S_OK;
    if (FAILED(r)) return r;
    if (!(total > 0)) {
      total = pageCount;
      for (LONG i = 0; i < pageCount && SUCCEEDED(r); ++i) r = pageSet->Include(i, -1);
    }
    if (FAILED(r)) return r;
  }

  // Ends the run's progress however the run ends.
  struct ProgressRun {
    IProgress* progress = nullptr;
    ~ProgressRun() {
      if (progress) progress->End();
    }
  } progressRun;
  if (progress) {
    progress->SetTotal(total);
    progress->Begin();
    // Set only after Begin, so that End is called only for a progress that has begun.
    progressRun.progress = progress.get();
    progress->SetTitle(Text(app, u"vevu.detectscans.progress.title").c_str());
  }

  vl::ComPtr<PageQuadStore> store;
  GetDocumentQuadStore(input_.get(), store);
  // A store already on the document is reused, so quads of pages outside the range are kept. A new
  // one stays unattached until the end of the run.
  if (!store) store = vl::MakeCom<PageQuadStore>();
  if (!store) return E_OUTOFMEMORY;

  PageRenderContext context;
  Check<IUnknown>(CopyHostInterfaces(&context, plugin_));
  auto filter = vl::MakeCom<PageObjectFilter>(kDetectObjectMask);
  auto integerOption = vl::MakeCom<IntegerOption>(2);
  if (!filter || !integerOption) return E_OUTOFMEMORY;
  const LONG roundedTotal = static_cast<LONG>(total + 0.5);

  LONG examined = 0;
  for (LONG i = 0; pageSet && i < pageCount; ++i) {
    if (pageSet->Contains(i) != S_OK) continue;
    // Counts pages within the range, not the document. For pages 5 to 7, the page with index 5 is
    // the second of three.
    ++examined;
    if (Cancelled(progress.get())) {
      hr = HRESULT_CANCELLED;
      break;
    }
    vl::ComPtr<IPdfPage> page;
    Check<IPageList>(pages->GetPage(i, page.put()));

    vl::ComPtr<IProgress> pageProgress, renderProgress;
    if (progress) {
      // The run's total is a number of pages, so each page takes a share of 1.0. Rendering gets
      // 0.01 of that share, and the page's position is set to its end once its quad is stored.
      Check<IUtilityServices>(utilities->CreateSubProgress(progress.get(), 1.0, pageProgress.put()));
      std::u16string text = Text(app, u"vevu.detectscans.progress.text");
      if (total > 1.0) {
        AppendCounter(text, examined, roundedTotal);
      }
      progress->SetText(text.c_str());
      // Each step's whole is 1, so that its position moves the run's bar.
      if (pageProgress) pageProgress->SetTotal(1.0);
      if (pageProgress)
        Check<IUtilityServices>(utilities->CreateSubProgress(pageProgress.get(), 0.01, renderProgress.put()));
      if (renderProgress) renderProgress->SetTotal(1.0);
    }

    PageRenderRequest request;
    request.target = 0;
    request.page = page.get();
    request.resolution = kDetectDpi;
    request.colourMode = 0;
    request.objectFilter = filter.get();
    request.integerOption = integerOption.get();
    request.rotation = 0;
    context.progress = renderProgress;
    HRESULT rendered = S_OK;
    // A thrown error is turned into a result code, so both kinds of failure leave the loop the
    // same way and still reach the lines after it.
    try {
      rendered = RenderPageToBitmap(&context, &request);
    } catch (const vl::HResultError& e) {
      rendered = e.hr();
    }
    if (FAILED(rendered)) {
      hr = rendered;
      break;
    }
    if (renderProgress) renderProgress->SetPosition(1.0);
    // Checked again because the user may have cancelled during rendering; the bitmap may then be
    // incomplete and must not go to detection.
    if (Cancelled(progress.get())) {
      hr = HRESULT_CANCELLED;
      break;
    }

    BYTE* pixels = nullptr;
    if (request.buffer) request.buffer->GetData(&pixels);
    vl::ComPtr<IPixelSiftImage> image;
    // The width is also passed as the row length: one byte per grey pixel, with no padding. The
    // image is declared after the request, so it is released first, while the request's buffer
    // still exists.
    if (pixels) pixelSift->WrapImageBuffer(pixels, request.width, request.height, request.width, PSF_FORMAT_GREY8,
                                           image.put());
    // Without an image or an engine the page is passed over: its entry in the store and the run's
    // result stay as they were.
    if (!image) continue;
    vl::ComPtr<IGeometryEngine> engine;
    pixelSift->GetGeometryEngine(engine.put());
    if (!engine) continue;
    image->SetResolution(kDetectDpi);
    PSF_POINTF found[4] = {};
    const HRESULT r = engine->DetectQuad(image.get(), found);
    double box[4] = {0, 0, 0, 0};
    Check<IPdfPage>(page->GetBox(kBoxCrop, box));
    if (FAILED(r)) {
      hr = r;
      break;
    }
    const double x0 = box[0], y0 = box[1], x1 = box[2], y1 = box[3];
    PageQuad quad;
    // Only S_OK means that a sheet was found. Other success codes take the branch that marks the
    // whole page, and failures have already left the loop.
    if (r == S_OK) {
      // One pixel is one point at 72 dpi; y turns upward into page space.
      const double height = static_cast<double>(static_cast<LONG>(y1 - y0 + 0.5));
      // With a crop box from (10, 20) to (602, 812), the height is 792, so a corner at pixel (100,
      // 50) becomes x = 110 and y = 792 - 50 + 20 = 762.
      for (int k = 0; k < 4; ++k)
        quad[static_cast<size_t>(k)] = {static_cast<float>(x0 + found[k].x),
                                        static_cast<float>((height - found[k].y) + y0)};
      // Later pages without a sheet don't reset this, so one find is enough for S_OK.
      hr = S_OK;
    } else {
      // No sheet found: the quad is the crop box itself, going from top left to top right, bottom
      // right and bottom left. The apply step leaves a page with such a quad as it is.
      quad = {QuadPointF{float(x0), float(y1)}, QuadPointF{float(x1), float(y1)}, QuadPointF{float(x1), float(y0)},
              QuadPointF{float(x0), float(y0)}};
    }
    store->SetPageQuad(page.get(), quad);
    if (pageProgress) pageProgress->SetPosition(1.0);
  }

  if (progress) progress->SetPosition(total);
  // After a failure a newly made store isn't attached and its quads are lost, while a store that
  // was already on the document keeps the changes made so far.
  if (SUCCEEDED(hr) && !store->entries().empty())
    Check<IPdfDocument>(input_->SetCustomData(kPageQuadStoreCode, store->Identity()));
  return hr;
}

}  // namespace fieldscout
