// The pages view: page placement and the conversions between page space and the window, painting
// (the engine's rendering of each visible page, then the overlays, then the information bar), and
// the view's records for tests.
#include "editor/host/views/view_objects.h"

#include "editor/host/documents/documents.h"
#include "editor/host/documents/pdf_seam.h"
#include "editor/host/views/draw_context.h"
#include "editor/host/painting/text_seam.h"

#include <algorithm>
#include <cmath>

namespace vl::editor {
namespace {

// What "e.pagesView.endLayoutChanging" hands its listeners: how far the pages moved.
class PagesScroll final : public ComObject<IPagesViewScroll> {
 public:
  // MakeCom does not reveal failure here, so ScrollBy checks the pointer it gets before firing.
  // The offset is how far the pages moved, the opposite sign of the scroll position's change.
  PagesScroll(LONG dx, LONG dy) : dx_(dx), dy_(dy) {}
  HRESULT STDMETHODCALLTYPE GetScrollOffset(LONG* dx, LONG* dy) override {
    if (!dx || !dy) return E_POINTER;
    *dx = dx_, *dy = dy_;
    return S_OK;
  }

 private:
  LONG dx_, dy_;
};

// A snapshot of the entries GetVisiblePages collected: scrolling or zooming afterwards does not
// change a list already handed out.
class VisiblePages final : public ComObject<IVisiblePages> {
 public:
  explicit VisiblePages(std::vector<VisiblePageEntry> entries) : entries_(std::move(entries)) {}
  HRESULT STDMETHODCALLTYPE GetCount(LONG* count) override {
    if (!count) return E_POINTER;
    *count = static_cast<LONG>(entries_.size());
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetEntry(LONG index, VisiblePageEntry* entry) override {
    if (!entry) return E_POINTER;
    // The sign is tested before the cast, as a negative index would turn into a huge size_t.
    if (index < 0 || static_cast<size_t>(index) >= entries_.size()) return E_INVALIDARG;
    *entry = entries_[index];
    return S_OK;
  }

 private:
  std::vector<VisiblePageEntry> entries_;
};

// The remainder of a negative number is negative in C++, hence the second step: -90 gives -90,
// then 270; 450 gives 90, then 450, then 90. The rotation switches rely on getting 0, 90, 180 or
// 270.
LONG Normalised(LONG degrees) { return ((degrees % 360) + 360) % 360; }

// Page space to window pixels and back. (u, v) is the point on the unrotated page in points from
// its top-left corner, y down; the rotation turns the page clockwise within its own rectangle.
void ToScreen(const PagePlacement& p, double x, double y, double* out) {
  const double w = p.box[2] - p.box[0], h = p.box[3] - p.box[1];
  // Page space has y running up, so v is measured down from the box's top edge, box[3].
  const double u = x - p.box[0], v = p.box[3] - y;
  double a = u, b = v;
  switch (p.rotation) {
    // At 90 degrees the page's top-left corner (u = 0, v = 0) lands at a = h, b = 0, the top right
    // of the turned page, which is a clockwise turn.
    case 90: a = h - v, b = u; break;
    case 180: a = w - u, b = h - v; break;
    case 270: a = v, b = w - u; break;
    default: break;
  }
  out[0] = p.left + a * p.scale;
  out[1] = p.top + b * p.scale;
}

// The exact inverse of ToScreen: undo offset and scale, undo the turn, then flip y back. A change
// to one switch needs its counterpart in the other. The scale must not be zero; Place keeps it
// positive. Points off the page are converted too, giving coordinates outside the box.
void ToPage(const PagePlacement& p, double sx, double sy, double* out) {
  const double w = p.box[2] - p.box[0], h = p.box[3] - p.box[1];
  const double a = (sx - p.left) / p.scale, b = (sy - p.top) / p.scale;
  double u = a, v = b;
  switch (p.rotation) {
    case 90: u = b, v = h - a; break;
    case 180: u = w - a, v = h - b; break;
    case 270: u = w - b, v = a; break;
    default: break;
  }
  out[0] = p.box[0] + u;
  out[1] = p.box[3] - v;
}

// The comparisons are strict, so a page that merely touches the window's edge does not count as
// visible.
bool Intersects(const PagePlacement& p, const ViewLayout& layout) {
  return p.left < layout.width && p.left + p.width > 0 && p.top < layout.height && p.top + p.height > 0;
}

UiRect RectOf(const PagePlacement& p) {
  return {LONG(std::floor(p.left)), LONG(std::floor(p.top)), LONG(std::ceil(p.left + p.width)),
          LONG(std::ceil(p.top + p.height))};
}

// Null stands for each way of having no pages: no view, no document, or a failed call. Callers
// turn it into their own error.
ComPtr<IPageList> PagesOf(IDocumentView* view) {
  if (!view) return nullptr;
  ComPtr<IPdfDocument> document;
  if (FAILED(view->GetDocument(document.put())) || !document) return nullptr;
  ComPtr<IPageList> pages;
  if (FAILED(document->GetPages(pages.put()))) return nullptr;
  return pages;
}

constexpr uint32_t kBackground = 0xFF808080;

// Words in argb from x on the baseline y, limited to the area left, top, right, bottom.
HRESULT PaintText(ViewPicture& picture, int left, int top, int right, int bottom, float x, float y, float size,
                  std::u16string_view text, uint32_t argb) {
  // The area is cut to the picture first, since the pointer computed below would otherwise reach
  // outside the buffer.
  left = std::max(left, 0), top = std::max(top, 0);
  right = std::min(right, picture.width), bottom = std::min(bottom, picture.height);
  if (right <= left || bottom <= top || text.empty()) return S_OK;
  uint8_t* area = picture.bgra.data() + size_t(top) * size_t(picture.stride) + size_t(left) * 4;
  // The painter sees the clipped area as its whole surface, so the text position is made relative
  // to the area's corner. Text that starts left of the area is thus cut rather than shifted.
  return vl_paint_text(area, right - left, bottom - top, picture.stride, x - float(left), y - float(top), size,
                       ToUtf8(text).c_str(), argb, nullptr);
}

// The shown bars as strips across the top of the window, one under the other: the bar's text at
// the left, its buttons with their commands' captions at the right.
HRESULT PaintInfoBars(HostState& state, const InfoBarView& bars, const ViewLayout& layout, ViewPicture& picture,
                      IDrawContext* context) {
  // Sizes are given for 96 dpi and scaled: at 144 dpi the scale is 1.5, so a bar is 42 pixels high
  // with 19.5 pixel text and padding of 12.
  const float scale = float(std::max<LONG>(layout.dpi, 1)) / 96.f;
  const float height = std::round(28 * scale), textSize = 13 * scale, pad = std::round(8 * scale);
  ComPtr<IUnknown> edge = NewPen(0xFF806020, 1), face = NewBrush(0xFFF0F0F0);
  float top = 0;
  for (const InfoBarState& shown : bars.bars) {
    if (!shown.shown) continue;
    ULONG colour = 0xFFFFF4C2;
    // A registered colour of 0 keeps the default. Other colours get full alpha, so the strip hides
    // the page beneath it.
    for (const InfoBarRecord& registered : state.infoBars)
      if (registered.id == shown.id && registered.colour) colour = 0xFF000000 | registered.colour;
    ComPtr<IUnknown> fill = NewBrush(colour);
    const float strip[4] = {0, top, float(layout.width), top + height};
    context->DrawRect(strip, fill.get(), edge.get(), 0, 0, 0, 0, 1.0);
    // Puts the baseline a little below the middle so the letters look centred: at 96 dpi that is
    // round(14 + 4.55) = 19 pixels below the strip's top.
    const float baseline = top + std::round(height / 2 + textSize * 0.35f);
    // Buttons from the right end, the last added rightmost.
    float right = float(layout.width) - pad;
    // Walking backwards while right moves left keeps the buttons in the order they were added,
    // read from left to right.
    for (auto it = shown.buttons.rbegin(); it != shown.buttons.rend(); ++it) {
      const std::u16string caption = CommandCaption(state, *it);
      float width = 0;
      if (HRESULT hr = vl_measure_text(textSize, ToUtf8(caption).c_str(), &width); FAILED(hr)) return hr;
      const float box[4] = {std::round(right - width - 2 * pad), top + std::round(4 * scale), right,
                            top + height - std::round(4 * scale)};
      context->DrawRect(box, face.get(), edge.get(), 0, 0, 3 * scale, 3 * scale, 1.0);
      // The caption is clipped to its own button, so one wider than the room left cannot run over
      // its neighbours.
      if (HRESULT hr = PaintText(picture, int(box[0]), int(box[1]), int(box[2]), int(box[3]), box[0] + pad, baseline,
                                 textSize, caption, 0xFF202020);
          FAILED(hr))
        return hr;
      // right now marks the end of the free space: the next button ends there, and after the loop
      // the bar's text is clipped there.
      right = box[0] - pad;
    }
    if (HRESULT hr = PaintText(picture, 0, int(top), int(right), int(top + height), pad, baseline, textSize,
                               shown.text, 0xFF202020);
        FAILED(hr))
      return hr;
    // Reached for shown bars alone, so a hidden bar leaves no gap.
    top += height;
  }
  return S_OK;
}

}  // namespace

// --- the window -----------------------------------------------------------------------------

HRESULT PagesWindow::GetId(EditorAtom* id) {
  if (!id) return E_POINTER;
  *id = AtomOf(u"pagesView");
  return S_OK;
}
HRESULT PagesWindow::GetHandle(HWND* handle) {
  // The handle is this object's address, not a window the system created. It can tell windows
  // apart but means nothing to system calls.
  if (!handle) return E_POINTER;
  *handle = reinterpret_cast<HWND>(this);
  return S_OK;
}
HRESULT PagesWindow::GetNativeWindow(HWND* handle) { return GetHandle(handle); }
HRESULT PagesWindow::GetRootWindow(IWindow** root) {
  if (!root) return E_POINTER;
  // The window is its own root, and the caller receives a reference it must release.
  AddRef();
  *root = this;
  return S_OK;
}
HRESULT PagesWindow::GetParent(IWindow** parent) {
  // Having no parent is a regular answer, S_FALSE with null, not an error.
  if (!parent) return E_POINTER;
  *parent = nullptr;
  return S_FALSE;
}
HRESULT PagesWindow::GetClientRect(UiRect* rect) {
  if (!rect) return E_POINTER;
  // The view's destructor calls Orphan on the window, and a caller may still hold the window after
  // that, so the methods that need the view check for it.
  if (!view_) return E_UNEXPECTED;
  *rect = {0, 0, view_->layout.width, view_->layout.height};
  return S_OK;
}
HRESULT PagesWindow::GetDpi(LONG* dpi) {
  if (!dpi) return E_POINTER;
  if (!view_) return E_UNEXPECTED;
  *dpi = view_->layout.dpi;
  return S_OK;
}
HRESULT PagesWindow::GetText(BSTR* text) {
  if (!text) return E_POINTER;
  *text = NewBstr(u"");
  return *text ? S_OK : E_OUTOFMEMORY;
}
HRESULT PagesWindow::QueryControl(REFIID, LONG, void** control) {
  // The output is cleared even though the call fails, so the caller is not left with a stale
  // pointer.
  if (control) *control = nullptr;
  return E_NOINTERFACE;
}
HRESULT PagesWindow::InvalidateRect(const UiRect* rect, LONG) {
  if (!view_) return E_UNEXPECTED;
  return view_->InvalidateRect(rect);
}
HRESULT PagesWindow::GetSystemMetric(LONG, LONG* value) {
  if (!value) return E_POINTER;
  *value = 0;
  return S_OK;
}

// --- the view -------------------------------------------------------------------------------

HRESULT PagesView::ScrollBy(LONG dy) {
  // No movement, no event: listeners hear only of real changes.
  if (dy == 0) return S_OK;
  layout.scrollY += dy;
  // Scrolling down by dy moves the pages up, so the offset is negated: a dy of 50 reports -50. The
  // layout is updated before the event so that listeners asking for placements get the new ones.
  auto scroll = MakeCom<PagesScroll>(0, -dy);
  if (!scroll || !state_.events) return scroll ? S_OK : E_OUTOFMEMORY;
  return state_.events->Fire(AtomOf(u"e.pagesView.endLayoutChanging"), scroll.get(), static_cast<IPagesView*>(this));
}

PagesView::PagesView(HostState& state, IDocumentView* owner)
    : state_(state), owner_(owner), window_(MakeCom<PagesWindow>(this)) {}

PagesView::~PagesView() {
  // The window points back at this view without keeping it alive, so it is told to let go before
  // the view disappears.
  if (window_) window_->Orphan();
}

// Called when the document view goes away. owner_ is a plain pointer without a reference, so it
// must be cleared here; GetDocumentView answers S_FALSE from then on.
void PagesView::Orphan() {
  owner_ = nullptr;
  overlays_.clear();
}

HRESULT PagesView::ShowNotice(LPCWSTR text, LONG, ULONG textColour, ULONG frameColour, LONG duration, LONG) {
  // Enter runs before the argument check and may refuse the call. The interface methods here
  // follow this pattern and change no state when it fails.
  if (HRESULT hr = state_.Enter("IPagesView::ShowNotice", text ? text : u""); FAILED(hr)) return hr;
  if (!text) return E_INVALIDARG;
  // Notices are only recorded; Paint does not draw them.
  state_.notices.push_back({text, textColour, frameColour, duration});
  return S_OK;
}

HRESULT PagesView::GetDocumentView(IDocumentView** view) {
  if (!view) return E_POINTER;
  *view = nullptr;
  if (HRESULT hr = state_.Enter("IPagesView::GetDocumentView"); FAILED(hr)) return hr;
  if (!owner_) return S_FALSE;
  owner_->AddRef();
  *view = owner_;
  return S_OK;
}

HRESULT PagesView::AddOverlay(LONG kind, IUnknown* overlay, LONG) {
  if (HRESULT hr = state_.Enter("IPagesView::AddOverlay"); FAILED(hr)) return hr;
  auto painter = ComPtr<IUnknown>(overlay).query<IViewOverlay>();
  if (!painter) return E_INVALIDARG;
  // COM guarantees one IUnknown pointer per object, while its other interfaces may differ in
  // address. Comparing identities therefore recognises an overlay whichever interface it was
  // passed as.
  ComPtr<IUnknown> identity = painter.query<IUnknown>();
  // The kind is ignored here: adding the same object under a second kind changes nothing, and it
  // stays listed under the first.
  for (auto& [k, o] : overlays_)
    if (o.get() == identity.get()) return S_FALSE;  // painted once however often it is added
  overlays_.emplace_back(kind, identity);
  return S_OK;
}

HRESULT PagesView::RemoveOverlay(LONG kind, IUnknown* overlay) {
  if (HRESULT hr = state_.Enter("IPagesView::RemoveOverlay"); FAILED(hr)) return hr;
  if (!overlay) return E_INVALIDARG;
  ComPtr<IUnknown> identity = ComPtr<IUnknown>(overlay).query<IUnknown>();
  // Unlike adding, removal needs the kind to match as well. An overlay added as kind 1 and then as
  // kind 2 is listed under 1, so removing it with 2 answers S_FALSE.
  auto it = std::find_if(overlays_.begin(), overlays_.end(),
                         [&](auto& entry) { return entry.first == kind && entry.second.get() == identity.get(); });
  if (it == overlays_.end()) return S_FALSE;
  overlays_.erase(it);
  return S_OK;
}

HRESULT PagesView::GetLayout(IPagesLayout** layout) {
  if (!layout) return E_POINTER;
  *layout = nullptr;
  if (HRESULT hr = state_.Enter("IPagesView::GetLayout"); FAILED(hr)) return hr;
  AddRef();
  *layout = static_cast<IPagesLayout*>(this);
  return S_OK;
}

HRESULT PagesView::Redraw() {
  if (HRESULT hr = state_.Enter("IPagesView::Redraw"); FAILED(hr)) return hr;
  // Nothing is painted here; the request is counted, and a picture comes only from Paint.
  ++record.redraws;
  return S_OK;
}

HRESULT PagesView::InvalidateRect(const UiRect* rect) {
  if (HRESULT hr = state_.Enter("IPagesView::InvalidateRect"); FAILED(hr)) return hr;
  // A null rectangle stands for the whole window and is recorded as such, using the size at the
  // time of the call.
  record.invalidated.push_back(rect ? *rect : UiRect{0, 0, layout.width, layout.height});
  return S_OK;
}

HRESULT PagesView::GetWindow(IWindow** window) {
  if (!window) return E_POINTER;
  *window = nullptr;
  if (HRESULT hr = state_.Enter("IPagesView::GetWindow"); FAILED(hr)) return hr;
  if (!window_) return E_OUTOFMEMORY;
  return ComPtr<IWindow>(window_.get()).copy_to(window);
}

// Every call drops the stored placements, including a repeated hold with true, which is the way to
// have the pages measured afresh while holding.
void PagesView::HoldPlacements(bool hold) {
  holding_ = hold;
  held_ = false;
  heldPlacements_.clear();
}

// Stacks the pages in one column, in window pixels with scrolling already taken off. The list
// covers all pages, visible or not, indexed by page number. On failure it may be partly filled.
HRESULT PagesView::Place(std::vector<PagePlacement>& placements) {
  placements.clear();
  // Measuring reads every page of the document: for a long one, far more than the painting.
  const auto sameGeometry = [](const ViewLayout& a, const ViewLayout& b) {
    // Height is left out because no placement depends on it, and scrollY because it merely shifts
    // the column, which the reuse below makes up for.
    return a.width == b.width && a.dpi == b.dpi && a.zoom == b.zoom && a.rotation == b.rotation &&
           a.margin == b.margin;
  };
  // Only the layout is compared, not the document: pages added, removed or resized while holding
  // go unnoticed until HoldPlacements is called again.
  if (held_ && sameGeometry(heldLayout_, layout)) {
    placements = heldPlacements_;
    // Held at scrollY 100 and now at 150, dy is -50: each page sits 50 pixels higher than when it
    // was measured.
    const double dy = double(heldLayout_.scrollY) - double(layout.scrollY);
    for (PagePlacement& p : placements) p.top += dy;
    return S_OK;
  }
  ComPtr<IPageList> pages = PagesOf(owner_);
  if (!pages) return E_UNEXPECTED;
  LONG count = 0;
  if (HRESULT hr = pages->GetCount(&count); FAILED(hr)) return hr;
  // Points are 1/72 inch. At zoom 100 and 96 dpi the scale is 1.333, so a page 612 points wide
  // takes 816 pixels. The lower limits of 1 keep the scale positive, which ToPage needs for its
  // division.
  const double scale = std::max<LONG>(layout.zoom, 1) / 100.0 * std::max<LONG>(layout.dpi, 1) / 72.0;
  double top = layout.margin - layout.scrollY;
  for (LONG i = 0; i < count; ++i) {
    ComPtr<IPdfPage> page;
    if (HRESULT hr = pages->GetPage(i, page.put()); FAILED(hr)) return hr;
    PagePlacement p;
    p.index = i;
    if (HRESULT hr = page->GetBox(kBoxCrop, p.box); FAILED(hr)) return hr;
    // The rotation call's result is not checked; starting from 0 treats a page that reports none
    // as upright.
    LONG own = 0;
    page->GetRotation(&own);
    // viewRotation is the user's turn alone, which GetVisiblePages reports; rotation adds the
    // page's own and drives the geometry.
    p.viewRotation = Normalised(layout.rotation);
    p.rotation = Normalised(own + layout.rotation);
    p.scale = scale;
    const double w = (p.box[2] - p.box[0]) * scale, h = (p.box[3] - p.box[1]) * scale;
    // A quarter turn swaps the sides on screen, while box and scale still describe the unrotated
    // page.
    const bool turned = p.rotation == 90 || p.rotation == 270;
    p.width = turned ? h : w;
    p.height = turned ? w : h;
    // Centres the page: 816 pixels in a window of 1000 start at 92. A page too wide for that
    // starts at the margin and runs off the right side, so its left edge stays reachable.
    p.left = std::max<double>(layout.margin, std::floor((layout.width - p.width) / 2));
    p.top = top;
    top += p.height + layout.margin;
    placements.push_back(p);
  }
  // Stored only after every page was measured, since the error returns above leave before this
  // point.
  if (holding_) {
    heldPlacements_ = placements;
    heldLayout_ = layout;
    held_ = true;
  }
  return S_OK;
}

// The page with the most visible height wins, and on a tie the earlier one. In a window 600 high
// showing 200 pixels of page 0 and 390 of page 1, the answer is 1. With nothing visible, or if
// placing fails, it is 0.
LONG PagesView::CurrentPage() {
  std::vector<PagePlacement> all;
  if (FAILED(Place(all))) return 0;
  LONG best = 0;
  double most = 0;
  for (const PagePlacement& p : all) {
    const double shown = std::min<double>(p.top + p.height, layout.height) - std::max<double>(p.top, 0);
    if (shown > most) most = shown, best = p.index;
  }
  return best;
}

// Lays out the whole document for a single page, because a page's top depends on the heights
// before it. Callers asking in a loop can use HoldPlacements to avoid measuring each time.
HRESULT PagesView::Placement(LONG page, PagePlacement& placement) {
  std::vector<PagePlacement> all;
  if (HRESULT hr = Place(all); FAILED(hr)) return hr;
  if (page < 0 || static_cast<size_t>(page) >= all.size()) return E_INVALIDARG;
  placement = all[page];
  return S_OK;
}

HRESULT PagesView::GetVisiblePages(IVisiblePages** pages) {
  if (!pages) return E_POINTER;
  *pages = nullptr;
  if (HRESULT hr = state_.Enter("IPagesLayout::GetVisiblePages"); FAILED(hr)) return hr;
  std::vector<PagePlacement> all;
  if (HRESULT hr = Place(all); FAILED(hr)) return hr;
  std::vector<VisiblePageEntry> entries;
  for (const PagePlacement& p : all)
    if (Intersects(p, layout)) entries.push_back({p.index, p.viewRotation, layout.zoom});
  *pages = MakeCom<VisiblePages>(std::move(entries)).detach();
  // detach passes the new object's reference to the caller; a failed allocation shows up as null.
  return *pages ? S_OK : E_OUTOFMEMORY;
}

// The page need not be visible: the result may lie outside the window, with negative coordinates
// for a page scrolled off the top.
HRESULT PagesView::PagePointToScreen(LONG page, const double* point, LONG, double* screen) {
  if (!point || !screen) return E_POINTER;
  PagePlacement p;
  if (HRESULT hr = Placement(page, p); FAILED(hr)) return hr;
  ToScreen(p, point[0], point[1], screen);
  return S_OK;
}

HRESULT PagesView::ScreenPointToPage(LONG page, const double* screen, LONG, double* point) {
  if (!point || !screen) return E_POINTER;
  PagePlacement p;
  if (HRESULT hr = Placement(page, p); FAILED(hr)) return hr;
  ToPage(p, screen[0], screen[1], point);
  return S_OK;
}

// Answers S_FALSE with page -1 between pages or beside them, leaving point untouched. point is
// optional and gets the position in page space on a hit.
HRESULT PagesView::PageAtPoint(const double* screen, LONG* page, double* point) {
  if (!screen || !page) return E_POINTER;
  *page = -1;
  std::vector<PagePlacement> all;
  if (HRESULT hr = Place(all); FAILED(hr)) return hr;
  for (const PagePlacement& p : all) {
    if (!Intersects(p, layout)) continue;
    // Left and top edges count as inside, right and bottom do not, so a position on the bottom
    // edge is not counted as part of the page.
    if (screen[0] >= p.left && screen[0] < p.left + p.width && screen[1] >= p.top && screen[1] < p.top + p.height) {
      *page = p.index;
      if (point) ToPage(p, screen[0], screen[1], point);
      return S_OK;
    }
  }
  return S_FALSE;
}

HRESULT PagesView::PageToScreen(LONG page, const double* rect, LONG, UiRect* screen) {
  if (!rect || !screen) return E_POINTER;
  PagePlacement p;
  if (HRESULT hr = Placement(page, p); FAILED(hr)) return hr;
  double a[2], b[2];
  ToScreen(p, rect[0], rect[1], a);
  ToScreen(p, rect[2], rect[3], b);
  // Flipping y and turning the page change which corner comes first, so the sides are sorted. On
  // an upright page 792 high at scale 1 and window origin 0, y from 700 to 750 maps to 92 and 42,
  // giving top 42 and bottom 92. Rounding goes outwards.
  screen->left = LONG(std::floor(std::min(a[0], b[0])));
  screen->top = LONG(std::floor(std::min(a[1], b[1])));
  screen->right = LONG(std::ceil(std::max(a[0], b[0])));
  screen->bottom = LONG(std::ceil(std::max(a[1], b[1])));
  return S_OK;
}

HRESULT PagesView::GetPageRect(LONG page, UiRect* rect) {
  if (!rect) return E_POINTER;
  PagePlacement p;
  if (HRESULT hr = Placement(page, p); FAILED(hr)) return hr;
  *rect = RectOf(p);
  return S_OK;
}

HRESULT PagesView::Paint(ViewPicture& picture, Strokes* strokes) {
  // The upper limit keeps the buffer to at most 8000 * 8000 * 4 = 256 million bytes.
  if (layout.width <= 0 || layout.height <= 0 || layout.width > 8000 || layout.height > 8000) return E_INVALIDARG;
  picture.width = layout.width;
  picture.height = layout.height;
  picture.stride = layout.width * 4;
  picture.bgra.assign(size_t(picture.stride) * size_t(picture.height), 0);
  for (size_t i = 0; i < picture.bgra.size(); i += 4) {
    picture.bgra[i] = kBackground & 0xFF;
    picture.bgra[i + 1] = (kBackground >> 8) & 0xFF;
    picture.bgra[i + 2] = (kBackground >> 16) & 0xFF;
    picture.bgra[i + 3] = 0xFF;
  }
  std::vector<PagePlacement> all;
  if (HRESULT hr = Place(all); FAILED(hr)) return hr;
  ComPtr<IPageList> pages = PagesOf(owner_);
  for (const PagePlacement& p : all) {
    if (!Intersects(p, layout)) continue;
    const UiRect r = RectOf(p);
    // Only the part inside the window is rendered, so a highly zoomed page costs no more memory
    // than the window.
    const LONG x0 = std::max<LONG>(r.left, 0), y0 = std::max<LONG>(r.top, 0);
    const LONG x1 = std::min<LONG>(r.right, layout.width), y1 = std::min<LONG>(r.bottom, layout.height);
    if (x1 <= x0 || y1 <= y0) continue;
    ComPtr<IPdfPage> page;
    if (HRESULT hr = pages->GetPage(p.index, page.put()); FAILED(hr)) return hr;
    // The matrix through three mapped points: page space straight to window pixels.
    double o[2], ex[2], ey[2];
    ToScreen(p, 0, 0, o);
    ToScreen(p, 1, 0, ex);
    ToScreen(p, 0, 1, ey);
    // Differences from the mapped origin give the linear part, the origin itself the translation.
    // For an upright page this is {s, 0, 0, -s, ...}: the minus sign is page space running up.
    // Taking it from ToScreen keeps the rendering aligned with the point conversions at every
    // rotation.
    const double matrix[6] = {ex[0] - o[0], ex[1] - o[1], ey[0] - o[0], ey[1] - o[1], o[0], o[1]};
    const LONG device[4] = {x0, y0, x1, y1};
    const LONG row = (x1 - x0) * 3;
    // Filled with white, so whatever the renderer leaves untouched looks like paper. Rows are
    // packed at three bytes per pixel, without padding.
    std::vector<BYTE> bgr(size_t(row) * size_t(y1 - y0), 0xFF);
    if (HRESULT hr = page->DrawToBuffer(bgr.data(), row, 1, device, matrix, nullptr, nullptr, nullptr); FAILED(hr))
      return hr;
    // Copies the clipped block to its place in the window and widens it from three to four bytes,
    // setting the pixels opaque.
    for (LONG y = y0; y < y1; ++y) {
      const BYTE* from = bgr.data() + size_t(y - y0) * size_t(row);
      uint8_t* to = picture.bgra.data() + size_t(y) * size_t(picture.stride) + size_t(x0) * 4;
      for (LONG x = x0; x < x1; ++x, from += 3, to += 4) to[0] = from[0], to[1] = from[1], to[2] = from[2], to[3] = 0xFF;
    }
  }
  // The surface points into picture.bgra, so that vector must not be resized while the contexts
  // are in use.
  PixelSurface surface{picture.bgra.data(), picture.width, picture.height, picture.stride, int(layout.dpi)};
  ComPtr<IDrawContext> context = NewPixelDrawContext(surface);
  // Only overlays paint through the recording context; the information bars use the plain one, so
  // their lines do not end up in strokes.
  ComPtr<IDrawContext> overlayContext = strokes ? NewRecordingDrawContext(surface, strokes) : context;
  if (!context || !overlayContext) return E_OUTOFMEMORY;
  // Overlays may remove themselves while painting: they are painted from a copy.
  auto overlays = overlays_;
  for (auto& [kind, overlay] : overlays) {
    ComPtr<IVisiblePages> visible;
    // Each overlay gets a fresh list, so it sees the layout as it is after the overlays before it
    // ran.
    if (HRESULT hr = GetVisiblePages(visible.put()); FAILED(hr)) return hr;
    auto painter = overlay.query<IViewOverlay>();
    if (HRESULT hr = painter->Draw(this, nullptr, overlayContext.get(), visible.get()); FAILED(hr)) return hr;
  }
  // Painted last so that the bars cover both pages and overlays. A view without an information bar
  // is finished at this point.
  if (InfoBar* bar = InfoBarOf(owner_)) return PaintInfoBars(state_, bar->view, layout, picture, context.get());
  return S_OK;
}

// --- the information bar ----------------------------------------------------------------------

InfoBarState* InfoBar::Find(LPCWSTR bar, bool make) {
  if (!bar) return nullptr;
  for (InfoBarState& s : view.bars)
    if (s.id == bar) return &s;
  if (!make) return nullptr;
  InfoBarState made;
  made.id = bar;
  // Adding a bar may move the others in memory, so a pointer from Find is good only until the next
  // bar is made.
  view.bars.push_back(std::move(made));
  return &view.bars.back();
}

HRESULT InfoBar::BeginUpdate() {
  if (HRESULT hr = state_.Enter("IInfoBar::BeginUpdate"); FAILED(hr)) return hr;
  ++view.updates;
  return S_OK;
}
HRESULT InfoBar::IsShown(LPCWSTR bar) {
  if (HRESULT hr = state_.Enter("IInfoBar::IsShown", bar ? bar : u""); FAILED(hr)) return hr;
  if (!bar) return E_INVALIDARG;
  InfoBarState* s = Find(bar, false);
  // A bar that was never shown and one that is hidden both answer S_FALSE.
  return s && s->shown ? S_OK : S_FALSE;
}
HRESULT InfoBar::Show(LPCWSTR bar, LONG) {
  if (HRESULT hr = state_.Enter("IInfoBar::Show", bar ? bar : u""); FAILED(hr)) return hr;
  if (!bar) return E_INVALIDARG;
  // Only bars the editor was told about can be shown.
  bool known = std::any_of(state_.infoBars.begin(), state_.infoBars.end(),
                           [&](const InfoBarRecord& r) { return r.id == bar; });
  if (!known) return E_INVALIDARG;
  InfoBarState* s = Find(bar, true);
  s->shown = true;
  // Showing starts with no buttons, even if the bar was already visible, so buttons are added
  // after Show. The text is kept.
  s->buttons.clear();
  return S_OK;
}
HRESULT InfoBar::Hide(LPCWSTR bar) {
  if (HRESULT hr = state_.Enter("IInfoBar::Hide", bar ? bar : u""); FAILED(hr)) return hr;
  if (!bar) return E_INVALIDARG;
  InfoBarState* s = Find(bar, false);
  if (!s || !s->shown) return S_FALSE;
  // The record stays, so the text returns with the next Show.
  s->shown = false;
  return S_OK;
}
HRESULT InfoBar::AddButton(LPCWSTR bar, EditorAtom command, LONG, LONG, LPCWSTR) {
  if (HRESULT hr = state_.Enter("IInfoBar::AddButton", AtomText(command)); FAILED(hr)) return hr;
  // Find does not create a bar here, so Show must have been called for it at least once. Buttons
  // added while it is hidden are lost at the next Show.
  InfoBarState* s = Find(bar, false);
  if (!s || !command) return E_INVALIDARG;
  s->buttons.push_back(command);
  return S_OK;
}
// Acts like a click: only a button on a shown bar counts. The loop ends with the command's result,
// so the bars are not walked further after a command that may have changed them, and a command
// present on two bars runs once.
HRESULT InfoBar::Press(IDocumentView* owner, EditorAtom command) {
  for (const InfoBarState& bar : view.bars)
    if (bar.shown && std::find(bar.buttons.begin(), bar.buttons.end(), command) != bar.buttons.end())
      return ExecuteCommandCode(state_, command, 9, owner);
  return E_INVALIDARG;
}
HRESULT InfoBar::SetText(LPCWSTR bar, LPCWSTR text) {
  if (HRESULT hr = state_.Enter("IInfoBar::SetText", text ? text : u""); FAILED(hr)) return hr;
  InfoBarState* s = Find(bar, false);
  if (!s) return E_INVALIDARG;
  // Null text empties the bar's text instead of failing.
  s->text = text ? text : u"";
  return S_OK;
}
HRESULT InfoBar::Relayout() {
  if (HRESULT hr = state_.Enter("IInfoBar::Relayout"); FAILED(hr)) return hr;
  ++view.relayouts;
  return S_OK;
}
HRESULT InfoBar::Flash(LPCWSTR bar, IUnknown*, LONG) {
  if (HRESULT hr = state_.Enter("IInfoBar::Flash", bar ? bar : u""); FAILED(hr)) return hr;
  InfoBarState* s = Find(bar, false);
  // Flashing a hidden or unknown bar is S_FALSE; for a shown one only the count goes up.
  if (!s || !s->shown) return S_FALSE;
  ++s->flashes;
  return S_OK;
}

// --- for tests and vellora --------------------------------------------------------------------

uint32_t ViewPicture::Pixel(int x, int y) const {
  // Outside the picture the result is 0, whose alpha of 0 sets it apart from the opaque background
  // and page pixels.
  if (x < 0 || y < 0 || x >= width || y >= height) return 0;
  const uint8_t* p = bgra.data() + size_t(y) * size_t(stride) + size_t(x) * 4;
  // Puts the stored blue, green, red, alpha bytes together as 0xAARRGGBB, the order the pens and
  // brushes use for their colours.
  return uint32_t(p[3]) << 24 | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
}

HRESULT SetViewLayout(IDocumentView* view, const ViewLayout& layout) {
  PagesView* pages = PagesViewOf(view);
  if (!pages) return E_INVALIDARG;
  // Negative quarter turns pass, as -90 % 90 is 0; Place normalises them to 270. The largest size
  // is checked only when painting.
  if (layout.width <= 0 || layout.height <= 0 || layout.zoom <= 0 || layout.dpi <= 0 || layout.rotation % 90)
    return E_INVALIDARG;
  // Replaces the whole layout, scroll position included, without the event that ScrollBy fires.
  pages->layout = layout;
  return S_OK;
}

HRESULT HoldViewPlacements(IDocumentView* view, bool hold) {
  PagesView* pages = PagesViewOf(view);
  if (!pages) return E_INVALIDARG;
  pages->HoldPlacements(hold);
  return S_OK;
}

ViewLayout GetViewLayout(IDocumentView* view) {
  PagesView* pages = PagesViewOf(view);
  return pages ? pages->layout : ViewLayout{};
}

HRESULT ScrollToPage(IDocumentView* view, LONG page) {
  PagesView* pages = PagesViewOf(view);
  if (!pages) return E_INVALIDARG;
  std::vector<PagePlacement> all;
  if (HRESULT hr = pages->Place(all); FAILED(hr)) return hr;
  if (page < 0 || static_cast<size_t>(page) >= all.size()) return E_INVALIDARG;
  // The page's top already has the current scroll taken off, so the difference is the distance
  // still to go. With margin 10 and a first page 1056 high, page 1 starts at 1076: scrolling by
  // 1066 leaves it one margin below the window's top.
  return pages->ScrollBy(static_cast<LONG>(std::lround(all[page].top)) - pages->layout.margin);
}

ViewRecord GetViewRecord(IDocumentView* view) {
  PagesView* pages = PagesViewOf(view);
  if (!pages) return {};
  ViewRecord record = pages->record;
  // Capture is read from the window at the time of the call and set in the copy, so clearing the
  // record does not affect it.
  record.captured = pages->window() && pages->window()->captured();
  return record;
}

void ClearViewRecord(IDocumentView* view) {
  if (PagesView* pages = PagesViewOf(view)) pages->record = {};
}

InfoBarView GetInfoBar(IDocumentView* view) {
  InfoBar* bar = InfoBarOf(view);
  // A copy, which later calls on the bar do not change; a view without a bar gives an empty one.
  return bar ? bar->view : InfoBarView{};
}

HRESULT PressInfoBarButton(IDocumentView* view, std::u16string_view command) {
  InfoBar* bar = InfoBarOf(view);
  return bar ? bar->Press(view, AtomOf(command)) : E_INVALIDARG;
}

HRESULT PaintView(IDocumentView* view, ViewPicture& picture) {
  PagesView* pages = PagesViewOf(view);
  return pages ? pages->Paint(picture) : E_INVALIDARG;
}

HRESULT PaintView(IDocumentView* view, ViewPicture& picture, Strokes& strokes) {
  PagesView* pages = PagesViewOf(view);
  // Cleared before the view is checked, so strokes of an earlier painting do not survive a failed
  // call.
  strokes.clear();
  return pages ? pages->Paint(picture, &strokes) : E_INVALIDARG;
}

HRESULT SaveViewPicture(const ViewPicture& picture, const std::filesystem::path& png) {
  if (picture.bgra.empty()) return E_INVALIDARG;
  // The file wants red first.
  std::vector<uint8_t> rgba(picture.bgra);
  // Swaps blue and red in the copy, leaving the caller's picture in its own order.
  for (size_t i = 0; i + 3 < rgba.size(); i += 4) std::swap(rgba[i], rgba[i + 2]);
  return vl_pdf_write_png(png.string().c_str(), picture.width, picture.height, 4, rgba.data(), picture.stride);
}

// A reference to the host's live list, not a copy: it reflects later entries and must not be used
// after the host is gone.
const std::vector<LONG>& CursorLog(Host& host) { return host.state().cursors; }

}  // namespace vl::editor
