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

#include <algorithm>
#include <cmath>
#include <cstdio>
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
  IHostApplication* app = plugin_->application();
  IUtilityServices* utilities = plugin_->utilities();
  if (!app || !utilities) return E_FAIL;

  vl::ComPtr<IValueTree> params;
  if (FAILED(GetParams(params.put())) || !params) return E_POINTER;
  vl::ComPtr<IValueNode> root;
  Check<IValueTree>(params->GetRoot(root.put()));
  vl::ComPtr<IValueNode> options = GetChildByPath(root.get(), u"Options");
  vl::ComPtr<IValueNode> inputNode = GetChildByPath(root.get(), u"Input");
  if (GetValueKind(inputNode.get()) != kValueObject) return E_INVALIDARG;
  if (vl::ComPtr<IUnknown> input = GetValueObject(inputNode.get())) input_ = input.query<IPdfDocument>();
  HRESULT hr = S_FALSE;
  if (!input_) return hr;

  // The undo group and the progress are closed however the run ends.
  struct RunScope {
    vl::ComPtr<IUndoHistory> history;
    vl::ComPtr<IProgress> progress;
    HRESULT* hr;
    ~RunScope() {
      if (history) history->EndGroup(*hr == S_OK ? 0 : static_cast<LONG>(static_cast<int16_t>(-1)));
      if (progress) progress->End();
    }
  } scope{nullptr, nullptr, &hr};
  vl::ComPtr<IDocumentView> view;
  if (!(flags & 0x4)) {
    app->GetDocumentView(input_.get(), view.put());
    if (view) {
      vl::ComPtr<IUndoHistory> history;
      view->GetUndoHistory(history.put());
      const EditorAtom title = PluginAtom(u"vevu.history.crop.title");
      if (history && SUCCEEDED(history->BeginGroup(title, title, title))) scope.history = history;
    }
  }

  vl::ComPtr<IPageList> pageList;
  Check<IPdfDocument>(input_->GetPages(pageList.put()));
  LONG pageCount = 0;
  Check<IPageList>(pageList->GetCount(&pageCount));

  vl::ComPtr<IProgress> progress;
  if (!(flags & 0x2)) {
    if (vl::ComPtr<IUnknown> given = GetValueObject(GetChildByPath(options.get(), u"Progress").get())) {
      HRESULT q = given->QueryInterface(IID_PPV_ARGS(progress.put()));
      if (FAILED(q) && q != E_NOINTERFACE) return hr = q;
    }
    if (!progress) Check<IHostApplication>(app->CreateProgress(progress.put()));
  }

  vl::ComPtr<PageQuadStore> store;
  GetDocumentQuadStore(input_.get(), store);
  if (!store) return hr;
  std::vector<std::pair<LONG, PageQuad>> marked;
  for (LONG i = 0; i < pageCount; ++i) {
    vl::ComPtr<IPdfPage> page;
    Check<IPageList>(pageList->GetPage(i, page.put()));
    const PageQuadEntry* entry = store->FindPageQuad(page.get());
    LONG index = -1;
    if (entry && SUCCEEDED(page->GetIndex(&index)) && index != -1) marked.emplace_back(i, entry->quad);
  }
  if (marked.empty()) return hr;
  const double markedCount = static_cast<double>(marked.size());
  if (progress) {
    progress->SetTotal(markedCount);
    progress->Begin();
    scope.progress = progress;
    progress->SetTitle(Text(app, u"vevu.applydetectscans.progress.title").c_str());
  }
  vl::ComPtr<IEventServer> events;
  auto fire = [&](std::u16string_view name) {
    if (!scope.history) return;
    if (!events) app->GetEventServer(events.put());
    vl::ComPtr<IEditorEvent> event;
    if (events && SUCCEEDED(events->CreateEvent(PluginAtom(name), 0, 0, event.put())) && event)
      events->FireEvent(event.get(), view.get());
  };
  fire(u"e.document.beforeChangePagesList");

  vl::ComPtr<IGeometryEngine> engine;
  pixelSift->GetGeometryEngine(engine.put());
  auto filter = vl::MakeCom<PageObjectFilter>(2);
  auto integerOption = vl::MakeCom<IntegerOption>(2);
  if (!filter || !integerOption) return hr = E_OUTOFMEMORY;
  vl::ComPtr<IDocumentLock> documentLock;
  if (HRESULT q = input_->QueryInterface(IID_PPV_ARGS(documentLock.put())); FAILED(q) && q != E_NOINTERFACE)
    return hr = q;
  vl::ComPtr<IPdfDocumentContent> documentContent = input_.query<IPdfDocumentContent>();

  // A page that fails after its render is reported and stays failed: a later page's success does
  // not hide it.
  HRESULT failure = S_OK;
  bool applied = false;
  LONG reached = 0;
  for (const auto& [i, q] : marked) {
    if (Cancelled(progress.get())) {
      hr = HRESULT_CANCELLED;
      break;
    }
    ++reached;
    AppliedPage record;
    record.index = i;
    auto fail = [&](const char* step, HRESULT why) {
      record.step = step;
      record.result = FAILED(why) ? why : E_FAIL;
      if (SUCCEEDED(failure)) failure = record.result;
    };
    vl::ComPtr<IPdfPage> page;
    Check<IPageList>(pageList->GetPage(i, page.put()));

    vl::ComPtr<IProgress> pageProgress;
    if (progress) {
      Check<IUtilityServices>(utilities->CreateSubProgress(progress.get(), 1.0, pageProgress.put()));
      std::u16string text = Text(app, u"vevu.applydetectscans.progress.text");
      if (markedCount > 1) {
        AppendCounter(text, reached, static_cast<LONG>(markedCount + 0.5));
      }
      progress->SetText(text.c_str());
    }

    double box[4] = {0, 0, 0, 0};
    Check<IPdfPage>(page->GetBox(kBoxCrop, box));
    const double x0 = box[0], y0 = box[1], y1 = box[3];
    if (QuadIsBox(q, box)) {
      if (pageProgress) pageProgress->SetPosition(1.0);
      pages_.push_back(record);
      continue;
    }

    // The walk: measure the images and strip the page's content.
    vl::ComPtr<IProgress> walkProgress;
    if (pageProgress) utilities->CreateSubProgress(pageProgress.get(), 0.4, walkProgress.put());
    PageAnalysisContext* made = nullptr;
    CreatePageAnalysisContext(plugin_, &made, false, options.get());
    vl::ComPtr<PageAnalysisContext> context;
    context.attach(made);
    if (!context) return hr = E_OUTOFMEMORY;
    ReadProgressAndPageRange(context.get(), input_.get());
    context->progress = walkProgress;
    auto composite = vl::MakeCom<PageContentActionGroup>();
    auto action = vl::MakeCom<ImageResolutionAction>();
    if (!composite || !action) return hr = E_OUTOFMEMORY;
    composite->Initialize(nullptr, context.get(), 1);
    action->Initialize(nullptr, context.get(), 8);
    composite->AddChild(action.get());
    HRESULT walkStatus = E_INVALIDARG;
    {
      auto documentProbe = vl::MakeCom<ObjectKindProbe>(input_.get());
      walkStatus = composite->Run(documentProbe.get());
    }
    vl::ComPtr<ICoreDocument> content;
    if (vl::ComPtr<IPdfPageContent> pageContent = page.query<IPdfPageContent>())
      pageContent->GetContentRoot(2, content.put());
    if (content) {
      auto walker = vl::MakeCom<PageObjectWalker>(composite.get(), input_.get(), context.get(), nullptr);
      if (!walker) return hr = E_OUTOFMEMORY;
      walker->Reset(0, kSourcePage);
      vl::ComPtr<IPdfPage> owner;
      content->GetOwnerPage(owner.put());
      walker->SetSource(owner.get(), kSourcePage);
      DocumentLockGuard lock = DocumentLockGuard::Acquire(documentLock, true);
      PageTask job = StartPageJob(walker.get(), content.get());
      walkStatus = job.result();
    }
    if (walkProgress) walkProgress->SetPosition(1.0);
    const int32_t dpi = PageResolution(*action);
    record.dpi = dpi;
    if (!content) {
      fail("content", E_POINTER);
      pages_.push_back(record);
      if (pageProgress) pageProgress->SetPosition(1.0);
      continue;
    }
    if (FAILED(walkStatus)) {
      if (walkStatus == HRESULT_CANCELLED) {
        hr = HRESULT_CANCELLED;
        break;
      }
      fail("walk", walkStatus);
      pages_.push_back(record);
      continue;
    }

    // The render of the unchanged page, without its text, at the images' resolution.
    vl::ComPtr<IProgress> renderProgress;
    if (pageProgress) utilities->CreateSubProgress(pageProgress.get(), 0.5, renderProgress.put());
    PageRenderContext renderContext;
    Check<IUnknown>(CopyHostInterfaces(&renderContext, plugin_));
    renderContext.progress = renderProgress;
    PageRenderRequest request;
    request.target = 0;
    request.page = page.get();
    request.resolution = dpi;
    request.colourMode = 1;
    request.objectFilter = filter.get();
    request.integerOption = integerOption.get();
    HRESULT rendered = S_OK;
    try {
      rendered = RenderPageToBitmap(&renderContext, &request);
    } catch (const vl::HResultError& e) {
      rendered = e.hr();
    }
    if (FAILED(rendered)) {
      hr = rendered;
      record.result = rendered;
      record.step = "render";
      pages_.push_back(record);
      break;
    }
    if (renderProgress) renderProgress->SetPosition(1.0);
    if (Cancelled(progress.get())) {
      hr = HRESULT_CANCELLED;
      break;
    }

    BYTE* pixels = nullptr;
    if (request.buffer) request.buffer->GetData(&pixels);
    vl::ComPtr<IPixelSiftImage> image;
    if (pixels)
      pixelSift->WrapImageBuffer(pixels, request.width, request.height, request.width * 3, PSF_FORMAT_BGR24,
                                 image.put());
    if (!image || !engine) {
      fail("image", E_FAIL);
      pages_.push_back(record);
      continue;
    }
    image->SetResolution(dpi);
    const float s = static_cast<float>(dpi) / 72.0f;
    float points[8];
    for (int k = 0; k < 4; ++k) {
      points[2 * k] = static_cast<float>((q[static_cast<size_t>(k)].x - x0) * s);
      points[2 * k + 1] = static_cast<float>((y1 - q[static_cast<size_t>(k)].y) * s);
    }
    float size[4] = {0, 0, 0, 0}, size2[8] = {0, 0, 0, 0, 0, 0, 0, 0};
    if (HRESULT r = engine->GetRectifiedSize(points, -1, size); r != S_OK) {
      fail("rectified size", r);
      pages_.push_back(record);
      continue;
    }
    engine->AdjustRectifiedSize(size, size2);
    vl::ComPtr<IPixelSiftImage> rectified;
    if (HRESULT r = engine->WarpPerspective(image.get(), points, size2, 0, 1, rectified.put()); r != S_OK || !rectified) {
      fail("warp", r);
      pages_.push_back(record);
      continue;
    }
    INT W = 0, H = 0, stride = 0;
    BYTE* rows = nullptr;
    rectified->GetWidth(&W);
    rectified->GetHeight(&H);
    rectified->GetStride(&stride);
    rectified->GetBuffer(&rows);
    record.width = W;
    record.height = H;
    vl::ComPtr<IHostBitmap> bitmap;
    if (plugin_->imaging()) plugin_->imaging()->CreateBitmap(W, H, kBitmapBgr24, 0xFFFFFF, bitmap.put());
    BYTE* target = nullptr;
    LONG targetStride = 0;
    if (!bitmap || !rows || FAILED(bitmap->GetPixels(&target, &targetStride)) || !target) {
      fail("bitmap", E_OUTOFMEMORY);
      pages_.push_back(record);
      continue;
    }
    // Row by row: each side has its own stride, and a row is only as long as the shorter one.
    const size_t rowBytes = std::min<size_t>({static_cast<size_t>(W) * 3, static_cast<size_t>(stride),
                                              static_cast<size_t>(targetStride)});
    for (INT l = 0; l < H; ++l)
      std::memcpy(target + static_cast<ptrdiff_t>(l) * targetStride, rows + static_cast<ptrdiff_t>(l) * stride,
                  rowBytes);
    vl::ComPtr<IImageObject> imageObject;
    if (documentContent) documentContent->NewImage(bitmap.get(), 0, imageObject.put());
    if (!imageObject) {
      fail("image object", E_FAIL);
      pages_.push_back(record);
      continue;
    }

    // The new content: the picture first, then what the walk kept, its text moved with the picture.
    const double width = static_cast<double>(static_cast<float>(W) / s);
    const double height = static_cast<double>(static_cast<float>(H) / s);
    vl::ComPtr<ICoreCollection> items;
    Check<ICoreDocument>(content->GetObjects(items.put()));
    LONG count = 0;
    Check<ICoreCollection>(items->GetCount(&count));
    {
      // Old page space -> render pixels -> rectified pixels -> new page space.
      const double toPixels[9] = {s, 0, 0, 0, -s, 0, -x0 * s, y1 * s, 1};
      double from[8], to[8], warp[9];
      for (int k = 0; k < 8; ++k) from[k] = points[k], to[k] = size2[k];
      const double toPage[9] = {width / W, 0, 0, 0, -height / H, 0, x0, y0 + height, 1};
      if (PerspectiveMap(from, to, warp)) {
        double map[9];
        Multiply3(toPixels, warp, map);
        Multiply3(map, toPage, map);
        for (LONG k = 0; k < count; ++k) {
          vl::ComPtr<IPageContentObject> object;
          LONG kind = -1;
          if (SUCCEEDED(items->GetItem(k, object.put())) && SUCCEEDED(object->GetKind(&kind)) &&
              kind == kContentText) {
            object->MapText(map);
            ++record.textObjects;
          }
        }
      }
    }
    vl::ComPtr<IPageContentObject> placed;
    Check<ICoreCollection>(items->InsertNew(kContentImage, count == 0 ? -1 : 0, placed.put()));
    LONG handle = 0;
    imageObject->GetHandle(&handle);
    Check<IPageContentObject>(placed->SetImage(handle));
    vl::ComPtr<IObjectMatrix> matrix;
    Check<IPageContentObject>(placed->GetSubObject(matrix.put()));
    matrix->SetMatrix(width, 0, 0, height, x0, y0);
    Check<IPageContentObject>(placed->SetSubObject(matrix.get()));
    matrix->SetMode(0);
    Check<IPageContentObject>(placed->SetSubObject(matrix.get()));

    vl::ComPtr<IOperation> replace;
    HRESULT replaced = app->CreateOperation(PluginAtom(u"op.replaceContent"), replace.put());
    if (SUCCEEDED(replaced) && replace) {
      vl::ComPtr<IValueTree> tree;
      vl::ComPtr<IValueNode> top;
      replace->GetParams(tree.put());
      if (tree) tree->GetRoot(top.put());
      SetInput(top.get(), input_.get());
      vl::ComPtr<IValueNode> replaceOptions = Child(top.get(), u"Options");
      SetValueByType(Child(replaceOptions.get(), u"TargetPage").get(), i);
      vl::ComPtr<IValueNode> newContent = Child(replaceOptions.get(), u"NewContent");
      if (GetValueKind(newContent.get()) == kValueEmpty || GetValueKind(newContent.get()) == kValueObject)
        SetValueObject(newContent.get(), content.get());
      vl::ComPtr<IValueNode> clone = Child(replaceOptions.get(), u"CloneNew");
      if (GetValueKind(clone.get()) == kValueEmpty || GetValueKind(clone.get()) == kValueBool)
        SetValueBool(clone.get(), false);
      replaced = replace->Do(0);
    } else if (SUCCEEDED(replaced)) {
      replaced = E_FAIL;
    }
    if (replaced != S_OK) {
      fail("replace content", replaced);
      pages_.push_back(record);
      continue;
    }
    applied = true;
    record.result = S_OK;

    vl::ComPtr<IOperation> crop;
    HRESULT cropped = app->CreateOperation(PluginAtom(u"op.document.cropPages"), crop.put());
    if (SUCCEEDED(cropped) && crop) {
      vl::ComPtr<IValueTree> tree;
      vl::ComPtr<IValueNode> top;
      crop->GetParams(tree.put());
      if (tree) tree->GetRoot(top.put());
      SetInput(top.get(), input_.get());
      vl::ComPtr<IValueNode> cropOptions = Child(top.get(), u"Options");
      vl::ComPtr<IValueNode> flagNode = Child(cropOptions.get(), u"Flags");
      if (GetValueKind(flagNode.get()) == kValueBool)
        SetValueBool(flagNode.get(), true);
      else
        SetValueByType(flagNode.get(), 2);
      vl::ComPtr<IValueNode> cropBox = Child(cropOptions.get(), u"CropBox");
      SetDouble(cropBox.get(), u"left", x0);
      SetDouble(cropBox.get(), u"bottom", y0);
      SetDouble(cropBox.get(), u"right", x0 + width);
      SetDouble(cropBox.get(), u"top", y0 + height);
      vl::ComPtr<IValueNode> range = Child(cropOptions.get(), u"PagesRange");
      SetValueByType(Child(range.get(), u"Type").get(), 6);
      char number[16];
      std::snprintf(number, sizeof number, "%d", static_cast<int>(i + 1));
      std::u16string pagesText;
      for (const char* c = number; *c; ++c) pagesText.push_back(static_cast<char16_t>(*c));
      if (vl::ComPtr<IValueNode> textNode = Child(range.get(), u"Text")) textNode->SetString(pagesText.c_str());
      if (pageProgress) {
        vl::ComPtr<IProgress> cropProgress;
        utilities->CreateSubProgress(pageProgress.get(), 0.1, cropProgress.put());
        SetValueObject(Child(cropOptions.get(), u"Progress").get(), cropProgress.get());
      }
      cropped = crop->Do(0);
    }
    if (FAILED(cropped)) {
      fail("crop", cropped);
    } else {
      double after[4];
      if (SUCCEEDED(page->GetBox(kBoxCrop, after))) std::copy(after, after + 4, record.cropBox);
    }
    pages_.push_back(record);
    if (pageProgress) pageProgress->SetPosition(1.0);
  }
  if (progress) progress->SetPosition(markedCount);
  fire(u"e.document.afterChangePagesList");
  if (hr != HRESULT_CANCELLED && !FAILED(hr)) hr = FAILED(failure) ? failure : applied ? S_OK : S_FALSE;
  return hr;
}

}  // namespace fieldscout
