// The view's selections: an area snapshot that draws itself through the page, a content selection
// over a page's parsed content, and the extraction of the image under a content selection.
#include "editor/host/selection/selection.h"

#include "com/object.h"
#include "editor/host/documents/documents.h"
#include "editor/host/host_internal.h"
#include "editor/host/operations/operation_base.h"
#include "editor/host/values/values_internal.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace vl::editor {
namespace {

// The smallest and largest density an image is extracted at: no image is shown coarser than the
// screen, and a huge scan does not become a bitmap beyond what a picture needs.
constexpr double kExtractMinDpi = 72;
constexpr double kExtractMaxDpi = 300;

// A null view gives a null document, which PageOf in turn answers with null, so callers need only
// one test.
ComPtr<IPdfDocument> DocumentOfView(IDocumentView* view) {
  ComPtr<IPdfDocument> document;
  if (view) view->GetDocument(document.put());
  return document;
}

// Serves as the page number check as well: a null result means no document, a negative index or a
// page the list does not deliver.
ComPtr<IPdfPage> PageOf(IPdfDocument* document, LONG index) {
  ComPtr<IPageList> pages;
  ComPtr<IPdfPage> page;
  if (!document || FAILED(document->GetPages(pages.put())) || !pages || index < 0 ||
      FAILED(pages->GetPage(index, page.put())))
    return nullptr;
  return page;
}

// The page's area as the page shows it: the matrix from page space to the drawing's pixels and the
// drawing's size at dpi.
HRESULT AreaPlacement(IPdfPage* page, const double* rect, double dpi, double matrix[6], long long& width,
                      long long& height) {
  double area[4];
  if (rect) {
    std::copy(rect, rect + 4, area);
  } else if (HRESULT hr = page->GetBox(kBoxCrop, area); FAILED(hr)) {
    return hr;
  }
  double m[6];
  if (HRESULT hr = page->GetMatrix(m); FAILED(hr)) return hr;
  // The bounds start inverted, so the first corner sets all four of them.
  double x0 = 1e300, y0 = 1e300, x1 = -1e300, y1 = -1e300;
  for (int k = 0; k < 4; ++k) {
    // Bit 0 of k picks left or right and bit 1 bottom or top. All four corners are needed, since
    // the page's matrix may rotate the area and any corner can become an extreme.
    const double x = area[k & 1 ? 2 : 0], y = area[k & 2 ? 3 : 1];
    const double dx = m[0] * x + m[2] * y + m[4], dy = m[1] * x + m[3] * y + m[5];
    x0 = std::min(x0, dx), y0 = std::min(y0, dy), x1 = std::max(x1, dx), y1 = std::max(y1, dy);
  }
  const double s = dpi / 72.0;
  // An area 200 by 100 points in displayed space at 144 dpi has s = 2 and gives 400 by 200 pixels.
  const double w = std::round((x1 - x0) * s), h = std::round((y1 - y0) * s);
  // The tests are written as negations so that NaN fails them too. The limit on each side comes
  // before the casts to integers, which keeps those within range.
  if (!(s > 0) || !(w >= 1 && h >= 1) || w > kMaxPixelSide || h > kMaxPixelSide) return E_INVALIDARG;
  // Two sides within their limit can still need too many bytes together; a result of 0 is taken as
  // refusal.
  if (CheckedPixelBytes(static_cast<long long>(w) * 4, static_cast<long long>(h)) == 0) return E_INVALIDARG;
  // Displayed space (y upwards) to pixels (y downwards), after the page's own matrix.
  matrix[0] = s * m[0], matrix[1] = -s * m[1], matrix[2] = s * m[2], matrix[3] = -s * m[3];
  // The offsets bring the area's left edge to pixel column 0 and its top edge to row 0. With an
  // identity page matrix, s = 2 and an area from (10, 20) to (210, 120), they are -20 and 240: y =
  // 120 lands on row 0 and y = 20 on row 200.
  matrix[4] = s * (m[4] - x0), matrix[5] = s * (y1 - m[5]);
  width = static_cast<long long>(w);
  height = static_cast<long long>(h);
  return S_OK;
}

// Stores only the page, the area and the settings; each Render draws afresh from the document, so
// a change of page, resolution or scale takes effect at the next call.
class SnapshotSelection final : public ComObject<ISelection, ISnapshotSelection> {
 public:
  // The document, not its view: the view holds its selection.
  SnapshotSelection(ComPtr<IPdfDocument> document, LONG page, const double rect[4])
      : document_(std::move(document)), page_(page) {
    std::copy(rect, rect + 4, rect_);
  }

  // An area always counts as an item, because SelectPageArea refuses empty ones before it creates
  // a snapshot.
  HRESULT STDMETHODCALLTYPE HasItems() override { return S_OK; }

  HRESULT STDMETHODCALLTYPE GetResolution(LONG* dpi) override {
    if (!dpi) return E_POINTER;
    *dpi = dpi_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetResolution(LONG dpi) override {
    if (dpi < 1) return E_INVALIDARG;
    dpi_ = dpi;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetOption(SHORT* option) override {
    if (!option) return E_POINTER;
    *option = option_;
    return S_OK;
  }
  // Any value is stored, but Render draws only with option 0 and answers E_NOTIMPL for the others.
  HRESULT STDMETHODCALLTYPE SetOption(SHORT option) override {
    option_ = option;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetScale(double* percent) override {
    if (!percent) return E_POINTER;
    *percent = scale_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetScale(double percent) override {
    // The negated comparison rejects NaN along with zero and negative values; infinity needs its
    // own test.
    if (!(percent > 0) || !std::isfinite(percent)) return E_INVALIDARG;
    scale_ = percent;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetPage(LONG* page) override {
    if (!page) return E_POINTER;
    *page = page_;
    return S_OK;
  }
  // The area stays as it is and is applied to the new page. An invalid page number leaves the old
  // one in place.
  HRESULT STDMETHODCALLTYPE SetPage(LONG page) override {
    if (!PageOf(document_.get(), page)) return E_INVALIDARG;
    page_ = page;
    return S_OK;
  }
  // Tells the size of the result before any bitmap is made. It uses the same AreaPlacement call as
  // Render, so both agree on the size and refuse the same areas.
  HRESULT STDMETHODCALLTYPE Prepare(LONGLONG* pixels) override {
    if (!pixels) return E_POINTER;
    *pixels = 0;
    ComPtr<IPdfPage> page = PageOf(document_.get(), page_);
    if (!page) return E_INVALIDARG;
    double matrix[6];
    long long w = 0, h = 0;
    if (HRESULT hr = AreaPlacement(page.get(), rect_, dpi(), matrix, w, h); FAILED(hr)) return hr;
    *pixels = w * h;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Render(IHostBitmap** bitmap) override {
    if (!bitmap) return E_POINTER;
    *bitmap = nullptr;
    // Checked before the page is looked up, so an unsupported option is reported even when the
    // page is gone.
    if (option_ != 0) return E_NOTIMPL;
    ComPtr<IPdfPage> page = PageOf(document_.get(), page_);
    if (!page) return E_INVALIDARG;
    return RenderPageArea(page.get(), rect_, dpi(), bitmap);
  }

 private:
  // The scale is a percentage of the resolution: 150 dpi at 200 percent renders at 300 dpi.
  double dpi() const { return dpi_ * scale_ / 100.0; }
  ComPtr<IPdfDocument> document_;
  LONG page_;
  double rect_[4];
  LONG dpi_ = kSnapshotDefaultDpi;
  SHORT option_ = 0;
  double scale_ = kSnapshotDefaultScale;
};

// Holds chosen content objects together with their parse and page, so ExtractImageOperation can
// get from an object back to the page it is drawn on.
class ContentSelection final : public ComObject<ISelection, IContentSelection> {
 public:
  ContentSelection(ComPtr<ICoreDocument> content, ComPtr<IPdfPage> page, LONG kind,
                   std::vector<ComPtr<IPageContentObject>> items)
      : content_(std::move(content)), page_(std::move(page)), kind_(kind), items_(std::move(items)) {}

  HRESULT STDMETHODCALLTYPE HasItems() override { return items_.empty() ? S_FALSE : S_OK; }
  HRESULT STDMETHODCALLTYPE GetKind(LONG* kind) override {
    if (!kind) return E_POINTER;
    *kind = kind_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetCount(LONG* count) override {
    if (!count) return E_POINTER;
    *count = static_cast<LONG>(items_.size());
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetItem(LONG index, IUnknown** item) override {
    if (!item) return E_POINTER;
    *item = nullptr;
    // An index out of range is a success code with a null item, so callers must test the pointer
    // or compare with S_OK.
    if (index < 0 || static_cast<size_t>(index) >= items_.size()) return S_FALSE;
    *item = ComPtr<IUnknown>(items_[static_cast<size_t>(index)].get()).detach();
    return S_OK;
  }

  // The selected object that the item is (by identity), or null.
  IPageContentObject* Find(IUnknown* item) const {
    ComPtr<IUnknown> key;
    // COM guarantees one IUnknown pointer per object, whichever interface is asked, so identities
    // are compared instead of the interface pointers themselves.
    if (item) item->QueryInterface(IID_PPV_ARGS(key.put()));
    for (const auto& object : items_) {
      ComPtr<IUnknown> identity;
      object->QueryInterface(IID_PPV_ARGS(identity.put()));
      // The null test keeps a null item, whose key is null, from matching an object that gives no
      // identity. The returned pointer is borrowed and lives as long as this selection.
      if (identity && identity.get() == key.get()) return object.get();
    }
    return nullptr;
  }
  IPdfPage* page() const { return page_.get(); }

 private:
  ComPtr<ICoreDocument> content_;  // the parse the items belong to
  ComPtr<IPdfPage> page_;
  LONG kind_;
  std::vector<ComPtr<IPageContentObject>> items_;
};

// The image of a content object drawn as the page shows it: the page area under the image's unit
// square, at the image's own density within the limits above.
HRESULT DrawImageObject(IPdfPage* page, IPageContentObject* object, IHostBitmap** bitmap) {
  LONG kind = 0, width = 0, height = 0;
  // Image masks are drawn like images; every other kind of object is refused before its placement
  // is read.
  if (FAILED(object->GetKind(&kind)) || (kind != kContentImage && kind != kContentImageMask)) return E_INVALIDARG;
  ComPtr<IObjectMatrix> placement;
  double m[6];
  if (HRESULT hr = object->GetSubObject(placement.put()); FAILED(hr) || !placement) return FAILED(hr) ? hr : E_FAIL;
  if (HRESULT hr = placement->GetMatrix(m); FAILED(hr)) return hr;
  // The result is not tested: if no size is written, width and height stay 0 and the density stays
  // at the minimum.
  object->GetImageSize(&width, &height);
  double rect[4] = {1e300, 1e300, -1e300, -1e300};
  for (int k = 0; k < 4; ++k) {
    const double u = k & 1 ? 1 : 0, v = k & 2 ? 1 : 0;
    // PDF places an image by mapping the unit square through its matrix. The box around the four
    // mapped corners is the area to draw, so for a rotated image it also takes in page content
    // beside the image.
    const double x = m[0] * u + m[2] * v + m[4], y = m[1] * u + m[3] * v + m[5];
    rect[0] = std::min(rect[0], x), rect[1] = std::min(rect[1], y);
    rect[2] = std::max(rect[2], x), rect[3] = std::max(rect[3], y);
  }
  // The lengths of the square's two mapped sides in points; unlike the width and height of the
  // box, they stay right when the image is rotated.
  const double across = std::hypot(m[0], m[1]), down = std::hypot(m[2], m[3]);
  double dpi = kExtractMinDpi;
  // Pixels per inch along this side: 600 pixels across 288 points are 72 * 600 / 288 = 150 dpi.
  // The denser of the two directions wins, and a side of zero length is skipped to avoid dividing
  // by zero.
  if (across > 0 && width > 0) dpi = std::max(dpi, 72.0 * width / across);
  if (down > 0 && height > 0) dpi = std::max(dpi, 72.0 * height / down);
  // The upper limit is applied last: 3000 pixels across 360 points would be 600 dpi and are drawn
  // at 300.
  return RenderPageArea(page, rect, std::min(dpi, kExtractMaxDpi), bitmap);
}

// Reads a view from Input and a content object from Options, Entry, and leaves the drawn bitmap
// under Output.
class ExtractImageOperation final : public HostOperation {
 public:
  ExtractImageOperation(HostState& state, EditorAtom id) : HostOperation(id), state_(state) {}
  // Builds the tree that Do reads, so it must succeed first; CreateSelectionOperation hands out no
  // operation without it.
  HRESULT Init() {
    params_ = NewValueTree();
    if (!params_) return E_OUTOFMEMORY;
    ComPtr<IValueNode> root, node;
    if (HRESULT hr = params_->GetRoot(root.put()); FAILED(hr)) return hr;
    if (HRESULT hr = root->GetOrAddChild(u"Input", node.put()); FAILED(hr)) return hr;
    if (HRESULT hr = root->GetOrAddChild(u"Output", node.put()); FAILED(hr)) return hr;
    ComPtr<IValueNode> options;
    if (HRESULT hr = root->GetOrAddChild(u"Options", options.put()); FAILED(hr)) return hr;
    // With both options at their default of false, Do answers E_NOTIMPL; a caller has to set
    // ExtractVisually first.
    if (HRESULT hr = options->WriteBool(u"ExtractVisually", VARIANT_FALSE); FAILED(hr)) return hr;
    if (HRESULT hr = options->WriteBool(u"SaveIntoFile", VARIANT_FALSE); FAILED(hr)) return hr;
    return options->GetOrAddChild(u"Entry", node.put());
  }

  HRESULT STDMETHODCALLTYPE Do(LONG) override {
    if (HRESULT hr = state_.Enter("op.document.extractImage::Do"); FAILED(hr)) return hr;
    ComPtr<IValueNode> root;
    if (HRESULT hr = params_->GetRoot(root.put()); FAILED(hr)) return hr;
    // Input without a value, or with an object that is no view, ends as a null view and
    // E_INVALIDARG below.
    ComPtr<IDocumentView> view = ValueObject(ValueChild(root.get(), u"Input").get()).query<IDocumentView>();
    ComPtr<IValueNode> options = ValueChild(root.get(), u"Options");
    if (!view || !options) return E_INVALIDARG;
    VARIANT_BOOL visually = VARIANT_FALSE, intoFile = VARIANT_FALSE;
    options->ReadBool(u"ExtractVisually", VARIANT_FALSE, &visually);
    options->ReadBool(u"SaveIntoFile", VARIANT_FALSE, &intoFile);
    // The image's own pixels and the file output are not asked for by any caller.
    if (!visually || intoFile) return E_NOTIMPL;
    // The entry must be an object of the view's current content selection: that says its page.
    ComPtr<IUnknown> entry = ValueObject(ValueChild(options.get(), u"Entry").get());
    // The cast gives null for an area snapshot as well as for no selection, and both then end as
    // E_INVALIDARG.
    auto* selection = dynamic_cast<ContentSelection*>(ViewSelection(view.get()).get());
    IPageContentObject* object = selection ? selection->Find(entry.get()) : nullptr;
    if (!object) return E_INVALIDARG;
    ComPtr<IHostBitmap> bitmap;
    if (HRESULT hr = DrawImageObject(selection->page(), object, bitmap.put()); FAILED(hr)) return hr;
    ComPtr<IValueNode> output;
    // Output is touched only after the drawing has succeeded, so a failed run leaves an earlier
    // result there.
    if (HRESULT hr = root->GetOrAddChild(u"Output", output.put()); FAILED(hr)) return hr;
    return output->SetObject(bitmap.get());
  }

 private:
  HostState& state_;
};

// A null selection is passed on as it is; ClearSelection relies on that.
HRESULT Select(IDocumentView* view, IUnknown* selection) {
  if (!view) return E_INVALIDARG;
  return view->SelectObject(selection);
}

}  // namespace

// A null rect means the page's crop box. *bitmap is null on every failure past the pointer check,
// including a failed drawing, since made is handed over only at the end.
HRESULT RenderPageArea(IPdfPage* page, const double* rect, double dpi, IHostBitmap** bitmap) {
  if (!bitmap) return E_POINTER;
  *bitmap = nullptr;
  if (!page) return E_INVALIDARG;
  double matrix[6];
  long long w = 0, h = 0;
  if (HRESULT hr = AreaPlacement(page, rect, dpi, matrix, w, h); FAILED(hr)) return hr;
  ComPtr<IHostBitmap> made;
  // The bitmap starts as opaque white, so parts of the page without content come out as paper and
  // not as transparent pixels.
  if (HRESULT hr = NewHostBitmap(static_cast<LONG>(w), static_cast<LONG>(h), kBitmapBgra32, 0xFFFFFFFF, made.put());
      FAILED(hr))
    return hr;
  // The device rectangle is the whole bitmap; the matrix has already moved the area's top left
  // corner to (0, 0).
  const LONG device[4] = {0, 0, static_cast<LONG>(w), static_cast<LONG>(h)};
  if (HRESULT hr = page->DrawToBitmap(made.get(), device, matrix, nullptr, nullptr, nullptr); FAILED(hr)) return hr;
  *bitmap = made.detach();
  return S_OK;
}

HRESULT SelectPageArea(IDocumentView* view, LONG page, const double rect[4]) {
  ComPtr<IPdfDocument> document = DocumentOfView(view);
  if (!rect || !PageOf(document.get(), page)) return E_INVALIDARG;
  // The corners may come in any order, as from a drag upwards or to the left: {200, 50, 20, 120}
  // becomes {20, 50, 200, 120}.
  const double area[4] = {std::min(rect[0], rect[2]), std::min(rect[1], rect[3]), std::max(rect[0], rect[2]),
                          std::max(rect[1], rect[3])};
  // Areas without width or height are refused, and the negated test refuses NaN too.
  if (!(area[2] > area[0] && area[3] > area[1])) return E_INVALIDARG;
  auto snapshot = MakeCom<SnapshotSelection>(document, page, area);
  if (!snapshot) return E_OUTOFMEMORY;
  return Select(view, static_cast<ISelection*>(snapshot.get()));
}

// index counts only objects of the given kind, not all objects on the page. With image, text,
// image on the page, the image kind and index 1 select the third object.
HRESULT SelectContentObject(IDocumentView* view, LONG page, LONG kind, LONG index) {
  ComPtr<IPdfPage> pdfPage = PageOf(DocumentOfView(view).get(), page);
  if (!pdfPage) return E_INVALIDARG;
  auto access = pdfPage.query<IPdfPageContent>();
  ComPtr<ICoreDocument> content;
  ComPtr<ICoreCollection> objects;
  if (!access) return E_NOINTERFACE;
  if (HRESULT hr = access->GetContentRoot(2, content.put()); FAILED(hr)) return hr;
  if (HRESULT hr = content->GetObjects(objects.put()); FAILED(hr)) return hr;
  LONG count = 0, seen = 0;
  objects->GetCount(&count);
  for (LONG i = 0; i < count; ++i) {
    ComPtr<IPageContentObject> object;
    LONG k = -1;
    // An object that cannot be read is skipped and not counted, so it does not stop the search,
    // but later objects of its kind move up by one index.
    if (FAILED(objects->GetItem(i, object.put())) || !object || FAILED(object->GetKind(&k)) || k != kind) continue;
    if (seen++ != index) continue;
    // The selection receives the parse and the page along with the object, so they outlive this
    // function's own references.
    auto selection = MakeCom<ContentSelection>(content, pdfPage, kind, std::vector<ComPtr<IPageContentObject>>{object});
    if (!selection) return E_OUTOFMEMORY;
    return Select(view, static_cast<ISelection*>(selection.get()));
  }
  // Nothing matched, which includes a negative index. The view's present selection stays, since
  // Select was never called.
  return S_FALSE;
}

HRESULT ClearSelection(IDocumentView* view) { return Select(view, nullptr); }

// Any other operation name is refused with E_INVALIDARG, and *operation stays null unless Init has
// succeeded.
HRESULT CreateSelectionOperation(HostState& state, EditorAtom id, IOperation** operation) {
  if (!operation) return E_POINTER;
  *operation = nullptr;
  if (AtomText(id) != u"op.document.extractImage") return E_INVALIDARG;
  auto op = MakeCom<ExtractImageOperation>(state, id);
  if (!op) return E_OUTOFMEMORY;
  if (HRESULT hr = op->Init(); FAILED(hr)) return hr;
  *operation = op.detach();
  return S_OK;
}

}  // namespace vl::editor
