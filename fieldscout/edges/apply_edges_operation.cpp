// The apply-edges run: per marked page a walk that measures and strips the page's images, a
// render at their resolution, PixelSift's rectification of the quad, and the editor's
// "op.replaceContent" and "op.document.cropPages" inside one undo group.
#include "edges/apply_edges_operation.h"

#include "core/atoms.h"
#include "core/page_analysis_context.h"
#include "core/page_jobs.h"
#include "core/page_render.h"
#include "core/pixelsift_binding.h"
#include "core/plugin.h"
#include "core/utilities.h"
#include "core/values.h"
#include "edges/page_content_actions.h"
#include "edges/page_edges_dialog.h"
#include "edges/page_quad_store.h"
#include "win32/string.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace fieldscout {
namespace {


std::u16string Text(IHostApplication* app, std::u16string_view id) {
  vl::Bstr text;
  if (FAILED(app->GetText(PluginAtom(id), text.put())) || !text) return {};
  return std::u16string(text.view());
}

bool Cancelled(IProgress* progress) {
  HRESULT ignored = S_OK;
  return IsProgressCancelled(progress, &ignored);
}

// Every edge axis-parallel and on the page box.
bool QuadIsBox(const PageQuad& q, const double* box) {
  for (int k = 0; k < 4; ++k) {
    const QuadPointF& a = q[static_cast<size_t>(k)];
    const QuadPointF& b = q[static_cast<size_t>((k + 1) % 4)];
    const double dx = std::fabs(double(b.x) - a.x), dy = std::fabs(double(b.y) - a.y);
    if (dx < 0.01) {
      if (std::fabs(a.x - box[0]) >= 0.01 && std::fabs(a.x - box[2]) >= 0.01) return false;
    } else if (dy < 0.01) {
      if (std::fabs(a.y - box[1]) >= 0.01 && std::fabs(a.y - box[3]) >= 0.01) return false;
    } else {
      return false;
    }
  }
  return true;
}

// 3x3 products, row vectors.
void Multiply3(const double* x, const double* y, double* out) {
  double r[9];
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) r[3 * i + j] = x[3 * i] * y[j] + x[3 * i + 1] * y[3 + j] + x[3 * i + 2] * y[6 + j];
  std::copy(r, r + 9, out);
}

vl::ComPtr<IValueNode> Child(IValueNode* node, LPCWSTR key) {
  vl::ComPtr<IValueNode> child;
  if (node) node->GetOrAddChild(key, child.put());
  return child;
}

void SetInput(IValueNode* root, IPdfDocument* document) {
  vl::ComPtr<IValueNode> input = Child(root, u"Input");
  if (!input) return;
  if (input->GetKind() == kValueArray) input = GetArrayItem(input.get(), 0);
  const LONG kind = GetValueKind(input.get());
  if (kind == kValueEmpty || kind == kValueObject) SetValueObject(input.get(), document);
}

void SetDouble(IValueNode* node, LPCWSTR key, double value) {
  vl::ComPtr<IValueNode> child = Child(node, key);
  const LONG kind = GetValueKind(child.get());
  if (child && (kind == kValueEmpty || kind == kValueDouble)) child->SetDouble(value);
}

}  // namespace

bool PerspectiveMap(const double from[8], const double to[8], double map[9]) {
  // u = (h0 x + h3 y + h6) / (h2 x + h5 y + 1), v = (h1 x + h4 y + h7) / (...), h8 = 1.
  double a[8][9] = {};
  for (int k = 0; k < 4; ++k) {
    const double x = from[2 * k], y = from[2 * k + 1], u = to[2 * k], v = to[2 * k + 1];
    double* r = a[2 * k];
    r[0] = x, r[1] = 0, r[2] = -u * x, r[3] = y, r[4] = 0, r[5] = -u * y, r[6] = 1, r[7] = 0, r[8] = u;
    r = a[2 * k + 1];
    r[0] = 0, r[1] = x, r[2] = -v * x, r[3] = 0, r[4] = y, r[5] = -v * y, r[6] = 0, r[7] = 1, r[8] = v;
  }
  for (int c = 0; c < 8; ++c) {
    int pivot = c;
    for (int r = c + 1; r < 8; ++r)
      if (std::fabs(a[r][c]) > std::fabs(a[pivot][c])) pivot = r;
    if (!(std::fabs(a[pivot][c]) > 1e-12)) return false;
    std::swap(a[c], a[pivot]);
    for (int r = 0; r < 8; ++r) {
      if (r == c) continue;
      const double f = a[r][c] / a[c][c];
      for (int k = c; k < 9; ++k) a[r][k] -= f * a[c][k];
    }
  }
  for (int i = 0; i < 8; ++i) map[i] = a[i][8] / a[i][i];
  map[8] = 1;
  return true;
}

namespace {

// A marked page: its index and its quad from the store.
struct MarkedPage {
  LONG index;
  PageQuad quad;
};

// What the steps of one page hand on to the next.
struct PageWork {
  LONG index = -1;
  PageQuad quad{};
  vl::ComPtr<IPdfPage> page;
  vl::ComPtr<IProgress> progress;  // the page's share of the run's progress
  double box[4] = {0, 0, 0, 0};    // the page box the quad lives in
  vl::ComPtr<ICoreDocument> content;  // the stripped content
  int32_t dpi = 72;
  float scale = 1;  // render pixels per page unit
  PageRenderRequest render;
  float points[8] = {};  // the quad in render pixels
  float target[8] = {};  // the rectified picture's corners
  vl::ComPtr<IPixelSiftImage> rectified;
  vl::ComPtr<IImageObject> picture;
  double width = 0, height = 0;  // the picture's extent on the page
  AppliedPage record;
};

// How a page step ends: on to the page's next step, on to the next page, or out of the loop.
enum class Next { kStep, kPage, kStop };

// One run of the operation over a document whose "Input" was read: the run's steps in order,
// then the steps of each marked page.
class ApplyEdgesRun {
 public:
  ApplyEdgesRun(FieldScoutPlugin& plugin, IPixelSiftInstance* pixelSift, IPdfDocument* document,
                vl::ComPtr<IValueNode> options, LONG flags, std::vector<AppliedPage>& pages)
      : plugin_(plugin),
        app_(plugin.application()),
        utilities_(plugin.utilities()),
        pixelSift_(pixelSift),
        document_(document),
        options_(std::move(options)),
        flags_(flags),
        pages_(pages) {}
  // The undo group and the progress are closed however the run ends.
  ~ApplyEdgesRun() {
    if (history_) history_->EndGroup(hr_ == S_OK ? 0 : static_cast<LONG>(static_cast<int16_t>(-1)));
    if (progressBegun_) progress_->End();
  }
  ApplyEdgesRun(const ApplyEdgesRun&) = delete;
  ApplyEdgesRun& operator=(const ApplyEdgesRun&) = delete;

  HRESULT Execute() {
    OpenUndoGroup();
    Check<IPdfDocument>(document_->GetPages(pageList_.put()));
    Check<IPageList>(pageList_->GetCount(&pageCount_));
    if (HRESULT q = OpenProgress(); FAILED(q)) return hr_ = q;
    if (!CollectMarkedPages()) return hr_;
    BeginProgress();
    FirePagesListEvent(u"e.document.beforeChangePagesList");
    if (HRESULT prepared = PrepareDrawing(); FAILED(prepared)) return hr_ = prepared;
    for (const MarkedPage& marked : marked_)
      if (ApplyPage(marked) == Next::kStop) break;
    if (progress_) progress_->SetPosition(static_cast<double>(marked_.size()));
    FirePagesListEvent(u"e.document.afterChangePagesList");
    // A page that failed stays failed: a later page's success does not hide it.
    if (hr_ != HRESULT_CANCELLED && !FAILED(hr_)) hr_ = FAILED(failure_) ? failure_ : applied_ ? S_OK : S_FALSE;
    return hr_;
  }

 private:
  // Without flag 0x4, one undo group around everything the editor's operations change.
  void OpenUndoGroup() {
    if (flags_ & 0x4) return;
    app_->GetDocumentView(document_, view_.put());
    if (!view_) return;
    vl::ComPtr<IUndoHistory> history;
    view_->GetUndoHistory(history.put());
    const EditorAtom title = PluginAtom(u"vevu.history.crop.title");
    if (history && SUCCEEDED(history->BeginGroup(title, title, title))) history_ = history;
  }

  // Without flag 0x2, the given progress or the editor's own.
  HRESULT OpenProgress() {
    if (flags_ & 0x2) return S_OK;
    if (vl::ComPtr<IUnknown> given = GetValueObject(GetChildByPath(options_.get(), u"Progress").get())) {
      const HRESULT q = given->QueryInterface(IID_PPV_ARGS(progress_.put()));
      if (FAILED(q) && q != E_NOINTERFACE) return q;
    }
    if (!progress_) Check<IHostApplication>(app_->CreateProgress(progress_.put()));
    return S_OK;
  }

  // The pages of the document that the store marks; false when there is none.
  bool CollectMarkedPages() {
    GetDocumentQuadStore(document_, store_);
    if (!store_) return false;
    for (LONG i = 0; i < pageCount_; ++i) {
      vl::ComPtr<IPdfPage> page;
      Check<IPageList>(pageList_->GetPage(i, page.put()));
      const PageQuadEntry* entry = store_->FindPageQuad(page.get());
      LONG index = -1;
      if (entry && SUCCEEDED(page->GetIndex(&index)) && index != -1) marked_.push_back({i, entry->quad});
    }
    return !marked_.empty();
  }

  void BeginProgress() {
    if (!progress_) return;
    progress_->SetTotal(static_cast<double>(marked_.size()));
    progress_->Begin();
    progressBegun_ = true;
    progress_->SetTitle(Text(app_, u"vevu.applydetectscans.progress.title").c_str());
  }

  // The page-list events, only inside an undo group.
  void FirePagesListEvent(std::u16string_view name) {
    if (!history_) return;
    if (!events_) app_->GetEventServer(events_.put());
    vl::ComPtr<IEditorEvent> event;
    if (events_ && SUCCEEDED(events_->CreateEvent(PluginAtom(name), 0, 0, event.put())) && event)
      events_->FireEvent(event.get(), view_.get());
  }

  // What every page's steps share: the geometry engine, the render's filter and option, the lock.
  HRESULT PrepareDrawing() {
    pixelSift_->GetGeometryEngine(engine_.put());
    filter_ = vl::MakeCom<PageObjectFilter>(2);
    integerOption_ = vl::MakeCom<IntegerOption>(2);
    if (!filter_ || !integerOption_) return E_OUTOFMEMORY;
    if (HRESULT q = document_->QueryInterface(IID_PPV_ARGS(documentLock_.put())); FAILED(q) && q != E_NOINTERFACE)
      return q;
    documentContent_ = vl::ComPtr<IPdfDocument>(document_).query<IPdfDocumentContent>();
    return S_OK;
  }

  // The steps of one marked page, each ending the page or the loop when it must.
  Next ApplyPage(const MarkedPage& marked) {
    if (Cancelled(progress_.get())) return Stop(HRESULT_CANCELLED);
    ++reached_;
    PageWork work;
    work.index = marked.index;
    work.quad = marked.quad;
    work.record.index = marked.index;
    Check<IPageList>(pageList_->GetPage(marked.index, work.page.put()));
    StartPageProgress(work);
    Next next = SkipWholePage(work);
    for (auto step : {&ApplyEdgesRun::WalkContent, &ApplyEdgesRun::RenderPage, &ApplyEdgesRun::RectifyQuad,
                      &ApplyEdgesRun::MakePicture, &ApplyEdgesRun::BuildNewContent, &ApplyEdgesRun::ReplaceContent,
                      &ApplyEdgesRun::CropPage}) {
      if (next != Next::kStep) break;
      next = (this->*step)(work);
    }
    if (next == Next::kStop) return next;
    pages_.push_back(work.record);
    if (work.progress) work.progress->SetPosition(1.0);
    return Next::kPage;
  }

  Next Stop(HRESULT why) {
    hr_ = why;
    return Next::kStop;
  }

  // The page is left as it is; the run's result reports the first such failure.
  Next Fail(PageWork& work, const char* step, HRESULT why) {
    work.record.step = step;
    work.record.result = FAILED(why) ? why : E_FAIL;
    if (SUCCEEDED(failure_)) failure_ = work.record.result;
    return Next::kPage;
  }

  // A step's share of the page's progress. Its whole is 1, so that its position moves the bar.
  vl::ComPtr<IProgress> SubProgress(IProgress* parent, double weight) {
    vl::ComPtr<IProgress> sub;
    if (parent && SUCCEEDED(utilities_->CreateSubProgress(parent, weight, sub.put())) && sub) sub->SetTotal(1.0);
    return sub;
  }

  // The page's share of the run's progress and its counter text.
  void StartPageProgress(PageWork& work) {
    if (!progress_) return;
    Check<IUtilityServices>(utilities_->CreateSubProgress(progress_.get(), 1.0, work.progress.put()));
    if (work.progress) work.progress->SetTotal(1.0);
    std::u16string text = Text(app_, u"vevu.applydetectscans.progress.text");
    const double count = static_cast<double>(marked_.size());
    if (count > 1) {
      AppendCounter(text, reached_, static_cast<LONG>(count + 0.5));
    }
    progress_->SetText(text.c_str());
  }

  // A quad on the page box leaves the page as it is. A corner dragged beyond the box
  // is brought back onto it: the page draws nothing there for the picture to show.
  Next SkipWholePage(PageWork& work) {
    Check<IPdfPage>(work.page->GetBox(kBoxCrop, work.box));
    if (QuadIsBox(work.quad, work.box)) return Next::kPage;
    for (QuadPointF& corner : work.quad) {
      corner.x = static_cast<float>(std::clamp<double>(corner.x, work.box[0], work.box[2]));
      corner.y = static_cast<float>(std::clamp<double>(corner.y, work.box[1], work.box[3]));
    }
    return QuadIsBox(work.quad, work.box) ? Next::kPage : Next::kStep;
  }

  // One walk measures the images' resolution and strips the page's content.
  Next WalkContent(PageWork& work) {
    vl::ComPtr<IProgress> walkProgress = SubProgress(work.progress.get(), 0.4);
    PageAnalysisContext* made = nullptr;
    CreatePageAnalysisContext(&plugin_, &made, false, options_.get());
    vl::ComPtr<PageAnalysisContext> context;
    context.attach(made);
    if (!context) throw vl::HResultError(E_OUTOFMEMORY);
    ReadProgressAndPageRange(context.get(), document_);
    context->progress = walkProgress;
    auto composite = vl::MakeCom<PageContentActionGroup>();
    auto action = vl::MakeCom<ImageResolutionAction>();
    if (!composite || !action) throw vl::HResultError(E_OUTOFMEMORY);
    composite->Initialize(nullptr, context.get(), 1);
    action->Initialize(nullptr, context.get(), 8);
    composite->AddChild(action.get());
    // The composite handles content objects only: on the document it changes nothing.
    auto documentProbe = vl::MakeCom<ObjectKindProbe>(document_);
    HRESULT walked = composite->Run(documentProbe.get());
    if (vl::ComPtr<IPdfPageContent> pageContent = work.page.query<IPdfPageContent>())
      pageContent->GetContentRoot(2, work.content.put());
    if (work.content) {
      auto walker = vl::MakeCom<PageObjectWalker>(composite.get(), document_, context.get(), nullptr);
      if (!walker) throw vl::HResultError(E_OUTOFMEMORY);
      walker->Reset(0, kSourcePage);
      vl::ComPtr<IPdfPage> owner;
      work.content->GetOwnerPage(owner.put());
      walker->SetSource(owner.get(), kSourcePage);
      DocumentLockGuard lock = DocumentLockGuard::Acquire(documentLock_, true);
      PageTask job = StartPageJob(walker.get(), work.content.get());
      walked = job.result();
    }
    if (walkProgress) walkProgress->SetPosition(1.0);
    work.dpi = PageResolution(*action);
    work.record.dpi = work.dpi;
    if (!work.content) return Fail(work, "content", E_POINTER);
    if (walked == HRESULT_CANCELLED) return Stop(HRESULT_CANCELLED);
    if (FAILED(walked)) return Fail(work, "walk", walked);
    return Next::kStep;
  }

  // The unchanged page without its text at the images' resolution. A failed render
  // ends the run; a page larger than the editor draws at that resolution is left as it is.
  Next RenderPage(PageWork& work) {
    work.scale = static_cast<float>(work.dpi) / 72.0f;
    const double s = work.dpi / 72.0;
    const double w = std::floor((work.box[2] - work.box[0]) * s + 0.5);
    const double h = std::floor((work.box[3] - work.box[1]) * s + 0.5);
    if (w > kMaxPixelSide || h > kMaxPixelSide || w * 3 * h > static_cast<double>(kMaxPixelBytes)) {
      work.record.renderWidth = static_cast<int64_t>(w);
      work.record.renderHeight = static_cast<int64_t>(h);
      return Fail(work, "too large", E_OUTOFMEMORY);
    }
    vl::ComPtr<IProgress> renderProgress = SubProgress(work.progress.get(), 0.5);
    PageRenderContext renderContext;
    Check<IUnknown>(CopyHostInterfaces(&renderContext, &plugin_));
    renderContext.progress = renderProgress;
    PageRenderRequest& request = work.render;
    request.target = 0;
    request.page = work.page.get();
    request.resolution = work.dpi;
    request.colourMode = 1;
    request.objectFilter = filter_.get();
    request.integerOption = integerOption_.get();
    HRESULT rendered = S_OK;
    try {
      rendered = RenderPageToBitmap(&renderContext, &request);
    } catch (const vl::HResultError& e) {
      rendered = e.hr();
    }
    if (FAILED(rendered)) {
      work.record.result = rendered;
      work.record.step = "render";
      pages_.push_back(work.record);
      return Stop(rendered);
    }
    if (renderProgress) renderProgress->SetPosition(1.0);
    if (Cancelled(progress_.get())) return Stop(HRESULT_CANCELLED);
    return Next::kStep;
  }

  // PixelSift's upright picture of the quad.
  Next RectifyQuad(PageWork& work) {
    BYTE* pixels = nullptr;
    if (work.render.buffer) work.render.buffer->GetData(&pixels);
    vl::ComPtr<IPixelSiftImage> image;
    if (pixels)
      pixelSift_->WrapImageBuffer(pixels, work.render.width, work.render.height, work.render.width * 3,
                                  PSF_FORMAT_BGR24, image.put());
    if (!image || !engine_) return Fail(work, "image", E_FAIL);
    image->SetResolution(work.dpi);
    const double x0 = work.box[0], y1 = work.box[3];
    for (int k = 0; k < 4; ++k) {
      work.points[2 * k] = static_cast<float>((work.quad[static_cast<size_t>(k)].x - x0) * work.scale);
      work.points[2 * k + 1] = static_cast<float>((y1 - work.quad[static_cast<size_t>(k)].y) * work.scale);
    }
    float size[4] = {0, 0, 0, 0};
    if (HRESULT r = engine_->GetRectifiedSize(work.points, -1, size); r != S_OK) return Fail(work, "rectified size", r);
    engine_->AdjustRectifiedSize(size, work.target);
    const HRESULT r = engine_->WarpPerspective(image.get(), work.points, work.target, 0, 1, work.rectified.put());
    if (r != S_OK || !work.rectified) return Fail(work, "warp", r);
    return Next::kStep;
  }

  // The rectified pixels as an image of the document.
  Next MakePicture(PageWork& work) {
    INT W = 0, H = 0, stride = 0;
    BYTE* rows = nullptr;
    work.rectified->GetWidth(&W);
    work.rectified->GetHeight(&H);
    work.rectified->GetStride(&stride);
    work.rectified->GetBuffer(&rows);
    work.record.width = W;
    work.record.height = H;
    vl::ComPtr<IHostBitmap> bitmap;
    if (plugin_.imaging()) plugin_.imaging()->CreateBitmap(W, H, kBitmapBgr24, 0xFFFFFF, bitmap.put());
    BYTE* target = nullptr;
    LONG targetStride = 0;
    if (!bitmap || !rows || FAILED(bitmap->GetPixels(&target, &targetStride)) || !target)
      return Fail(work, "bitmap", E_OUTOFMEMORY);
    // Row by row: each side has its own stride, and a row is only as long as the shorter one.
    const size_t rowBytes = std::min<size_t>(
        {static_cast<size_t>(W) * 3, static_cast<size_t>(stride), static_cast<size_t>(targetStride)});
    for (INT l = 0; l < H; ++l)
      std::memcpy(target + static_cast<ptrdiff_t>(l) * targetStride, rows + static_cast<ptrdiff_t>(l) * stride,
                  rowBytes);
    if (documentContent_) documentContent_->NewImage(bitmap.get(), 0, work.picture.put());
    if (!work.picture) return Fail(work, "image object", E_FAIL);
    work.width = static_cast<double>(static_cast<float>(W) / work.scale);
    work.height = static_cast<double>(static_cast<float>(H) / work.scale);
    FitPictureOnPage(work);
    return Next::kStep;
  }

  // The crop box cannot reach beyond the media box: a picture larger than the room from the box's
  // lower-left corner is drawn smaller, whole, rather than cut.
  void FitPictureOnPage(PageWork& work) {
    double media[4];
    if (FAILED(work.page->GetBox(kBoxMedia, media))) return;
    const double roomX = media[2] - work.box[0], roomY = media[3] - work.box[1];
    if (!(roomX > 0 && roomY > 0) || (work.width <= roomX && work.height <= roomY)) return;
    const double k = std::min(roomX / work.width, roomY / work.height);
    work.width *= k;
    work.height *= k;
  }

  // The picture first, then what the walk kept, its text moved with the picture.
  Next BuildNewContent(PageWork& work) {
    vl::ComPtr<ICoreCollection> items;
    Check<ICoreDocument>(work.content->GetObjects(items.put()));
    LONG count = 0;
    Check<ICoreCollection>(items->GetCount(&count));
    work.record.textObjects += MapTextOntoPicture(work, items.get(), count);
    vl::ComPtr<IPageContentObject> placed;
    Check<ICoreCollection>(items->InsertNew(kContentImage, count == 0 ? -1 : 0, placed.put()));
    LONG handle = 0;
    work.picture->GetHandle(&handle);
    Check<IPageContentObject>(placed->SetImage(handle));
    vl::ComPtr<IObjectMatrix> matrix;
    Check<IPageContentObject>(placed->GetSubObject(matrix.put()));
    matrix->SetMatrix(work.width, 0, 0, work.height, work.box[0], work.box[1]);
    Check<IPageContentObject>(placed->SetSubObject(matrix.get()));
    matrix->SetMode(0);
    Check<IPageContentObject>(placed->SetSubObject(matrix.get()));
    return Next::kStep;
  }

  // The text objects of the stripped content through old page space -> render pixels -> rectified
  // pixels -> new page space; how many were moved.
  LONG MapTextOntoPicture(const PageWork& work, ICoreCollection* items, LONG count) {
    const double s = work.scale, x0 = work.box[0], y0 = work.box[1], y1 = work.box[3];
    const double toPixels[9] = {s, 0, 0, 0, -s, 0, -x0 * s, y1 * s, 1};
    double from[8], to[8], warp[9];
    for (int k = 0; k < 8; ++k) from[k] = work.points[k], to[k] = work.target[k];
    if (!PerspectiveMap(from, to, warp)) return 0;
    const double W = work.record.width, H = work.record.height;
    const double toPage[9] = {work.width / W, 0, 0, 0, -work.height / H, 0, x0, y0 + work.height, 1};
    double map[9];
    Multiply3(toPixels, warp, map);
    Multiply3(map, toPage, map);
    LONG moved = 0;
    for (LONG k = 0; k < count; ++k) {
      vl::ComPtr<IPageContentObject> object;
      LONG kind = -1;
      if (SUCCEEDED(items->GetItem(k, object.put())) && SUCCEEDED(object->GetKind(&kind)) && kind == kContentText) {
        object->MapText(map);
        ++moved;
      }
    }
    return moved;
  }

  // The editor installs the new content.
  Next ReplaceContent(PageWork& work) {
    vl::ComPtr<IOperation> replace;
    HRESULT replaced = app_->CreateOperation(PluginAtom(u"op.replaceContent"), replace.put());
    if (SUCCEEDED(replaced) && replace) {
      vl::ComPtr<IValueNode> top = OperationRoot(replace.get());
      SetInput(top.get(), document_);
      vl::ComPtr<IValueNode> options = Child(top.get(), u"Options");
      SetValueByType(Child(options.get(), u"TargetPage").get(), work.index);
      vl::ComPtr<IValueNode> newContent = Child(options.get(), u"NewContent");
      if (GetValueKind(newContent.get()) == kValueEmpty || GetValueKind(newContent.get()) == kValueObject)
        SetValueObject(newContent.get(), work.content.get());
      vl::ComPtr<IValueNode> clone = Child(options.get(), u"CloneNew");
      if (GetValueKind(clone.get()) == kValueEmpty || GetValueKind(clone.get()) == kValueBool)
        SetValueBool(clone.get(), false);
      replaced = replace->Do(0);
    } else if (SUCCEEDED(replaced)) {
      replaced = E_FAIL;
    }
    if (replaced != S_OK) return Fail(work, "replace content", replaced);
    applied_ = true;
    work.record.result = S_OK;
    work.record.replaced = true;
    return Next::kStep;
  }

  // The crop box becomes the picture's extent; a failure keeps the new content.
  Next CropPage(PageWork& work) {
    const double x0 = work.box[0], y0 = work.box[1];
    vl::ComPtr<IOperation> crop;
    HRESULT cropped = app_->CreateOperation(PluginAtom(u"op.document.cropPages"), crop.put());
    if (SUCCEEDED(cropped) && crop) {
      vl::ComPtr<IValueNode> top = OperationRoot(crop.get());
      SetInput(top.get(), document_);
      vl::ComPtr<IValueNode> options = Child(top.get(), u"Options");
      vl::ComPtr<IValueNode> flagNode = Child(options.get(), u"Flags");
      if (GetValueKind(flagNode.get()) == kValueBool)
        SetValueBool(flagNode.get(), true);
      else
        SetValueByType(flagNode.get(), 2);
      vl::ComPtr<IValueNode> cropBox = Child(options.get(), u"CropBox");
      SetDouble(cropBox.get(), u"left", x0);
      SetDouble(cropBox.get(), u"bottom", y0);
      SetDouble(cropBox.get(), u"right", x0 + work.width);
      SetDouble(cropBox.get(), u"top", y0 + work.height);
      vl::ComPtr<IValueNode> range = Child(options.get(), u"PagesRange");
      SetValueByType(Child(range.get(), u"Type").get(), 6);
      WCHAR pagesText[16] = {};
      swprintf_s(pagesText, 16, u"%d", static_cast<int>(work.index + 1));
      if (vl::ComPtr<IValueNode> textNode = Child(range.get(), u"Text")) textNode->SetString(pagesText);
      if (vl::ComPtr<IProgress> cropProgress = SubProgress(work.progress.get(), 0.1))
        SetValueObject(Child(options.get(), u"Progress").get(), cropProgress.get());
      cropped = crop->Do(0);
    }
    if (FAILED(cropped)) {
      Fail(work, "crop", cropped);
    } else {
      double after[4];
      if (SUCCEEDED(work.page->GetBox(kBoxCrop, after))) std::copy(after, after + 4, work.record.cropBox);
    }
    return Next::kPage;
  }

  static vl::ComPtr<IValueNode> OperationRoot(IOperation* operation) {
    vl::ComPtr<IValueTree> tree;
    vl::ComPtr<IValueNode> top;
    operation->GetParams(tree.put());
    if (tree) tree->GetRoot(top.put());
    return top;
  }

  FieldScoutPlugin& plugin_;
  IHostApplication* app_;
  IUtilityServices* utilities_;
  IPixelSiftInstance* pixelSift_;
  IPdfDocument* document_;
  vl::ComPtr<IValueNode> options_;
  LONG flags_;
  std::vector<AppliedPage>& pages_;

  HRESULT hr_ = S_FALSE;
  HRESULT failure_ = S_OK;  // the first page failure
  bool applied_ = false;
  LONG reached_ = 0;  // marked pages reached so far
  vl::ComPtr<IDocumentView> view_;
  vl::ComPtr<IUndoHistory> history_;
  vl::ComPtr<IProgress> progress_;
  bool progressBegun_ = false;
  vl::ComPtr<IEventServer> events_;
  vl::ComPtr<IPageList> pageList_;
  LONG pageCount_ = 0;
  vl::ComPtr<PageQuadStore> store_;
  std::vector<MarkedPage> marked_;
  vl::ComPtr<IGeometryEngine> engine_;
  vl::ComPtr<PageObjectFilter> filter_;
  vl::ComPtr<IntegerOption> integerOption_;
  vl::ComPtr<IDocumentLock> documentLock_;
  vl::ComPtr<IPdfDocumentContent> documentContent_;
};

}  // namespace

ApplyEdgesOperation::ApplyEdgesOperation(FieldScoutPlugin* plugin, IHostApplication* application, EditorAtom id)
    : PluginOperation(plugin), application_(application), id_(id) {}

HRESULT ApplyEdgesOperation::GetId(EditorAtom* id) {
  if (!id) return E_POINTER;
  *id = id_;
  return S_OK;
}

HRESULT ApplyEdgesOperation::ShowSettings(IWindow* parent, LONG) {
  return vl::ComBoundary([&] { return ShowPageEdgesSettings(plugin_, this, parent); });
}

HRESULT ApplyEdgesOperation::Do(LONG flags) {
  HRESULT hr = vl::ComBoundary([&] { return Run(flags); });
  input_ = nullptr;
  return hr;
}

HRESULT ApplyEdgesOperation::Run(LONG flags) {
  pages_.clear();
  if (!plugin_) return E_FAIL;
  vl::ComPtr<IPixelSiftInstance> pixelSift;
  const HRESULT loaded = GetPixelSiftInstance(*plugin_, pixelSift.put());
  if (!pixelSift) return loaded;
  if (!plugin_->application() || !plugin_->utilities()) return E_FAIL;

  vl::ComPtr<IValueTree> params;
  if (FAILED(GetParams(params.put())) || !params) return E_POINTER;
  vl::ComPtr<IValueNode> root;
  Check<IValueTree>(params->GetRoot(root.put()));
  vl::ComPtr<IValueNode> inputNode = GetChildByPath(root.get(), u"Input");
  if (GetValueKind(inputNode.get()) != kValueObject) return E_INVALIDARG;
  if (vl::ComPtr<IUnknown> input = GetValueObject(inputNode.get())) input_ = input.query<IPdfDocument>();
  if (!input_) return S_FALSE;
  ApplyEdgesRun run(*plugin_, pixelSift.get(), input_.get(), GetChildByPath(root.get(), u"Options"), flags, pages_);
  return run.Execute();
}

}  // namespace fieldscout
