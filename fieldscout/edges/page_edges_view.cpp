// The page-edges view marker and the quad-store helpers of the tool and the commands.
#include "edges/page_edges_view.h"

#include "core/atoms.h"
#include "core/page_edges_tool.h"
#include "core/plugin.h"
#include "core/utilities.h"

#include <algorithm>
#include <cmath>

namespace fieldscout {
namespace {

// Draws a quad with handles on the visible pages that have one, and keeps two copies of the quads
// in step. The document carries a PageQuadStore; the marker holds a QuadModel per page to draw
// from. ReloadQuads goes from store to models, WriteBackQuads the other way, and add, delete and
// reset change both. hotPage and selectedPage can outlive their page's place in the document, so
// the index is asked for again before they are used. The free functions at the end drop the store
// when the tool is left and match the info bar to the marked pages.
constexpr int kBoundsMargin = 300;

vl::ComPtr<IPdfDocument> DocumentOfView(IDocumentView* view) {
  vl::ComPtr<IPdfDocument> document;
  if (view) Check<IDocumentView>(view->GetDocument(document.put()));
  return document;
}

vl::ComPtr<IPageList> PagesOfView(IDocumentView* view) {
  vl::ComPtr<IPageList> pages;
  if (vl::ComPtr<IPdfDocument> document = DocumentOfView(view)) Check<IPdfDocument>(document->GetPages(pages.put()));
  return pages;
}

// -1 stands for no page or one that can no longer tell its index. Callers use it to find out
// whether a remembered page is still part of the document.
LONG IndexOf(IPdfPage* page) {
  LONG index = -1;
  if (page && FAILED(page->GetIndex(&index))) index = -1;
  return index;
}

// Halves go away from zero on both sides: 2.5 becomes 3 and -2.5 becomes -3, where a bare floor(v
// + 0.5) would give -2.
double RoundHalfAway(double v) { return v < 0 ? -std::floor(-v + 0.5) : std::floor(v + 0.5); }

vl::ComPtr<IUnknown> MakePen(IInteractionServices* ui, ULONG first, ULONG second, double width, LONG dash) {
  vl::ComPtr<IUnknown> pen;
  if (!ui) return pen;
  Check<IInteractionServices>(ui->CreatePen(first, width, pen.put()));
  if (auto style = pen.query<IPen>()) {
    style->SetColours(first, second);
    if (dash) style->SetDashStyle(dash);
  }
  return pen;
}

void SetPenWidth(IUnknown* pen, int width) {
  if (auto style = vl::ComPtr<IUnknown>(pen).query<IPen>()) style->SetWidth(static_cast<float>(width));
}

}  // namespace

PageQuad BoxQuad(const double box[4]) {
  // The box is x0, y0, x1, y1. A box of 0, 0, 612, 792 gives the corners (0,792), (612,792),
  // (612,0), (0,0). Neighbours in this order share an edge, which Draw relies on when it joins
  // corner e to corner e + 1.
  const float x0 = float(box[0]), y0 = float(box[1]), x1 = float(box[2]), y1 = float(box[3]);
  return {QuadPointF{x0, y1}, QuadPointF{x1, y1}, QuadPointF{x1, y0}, QuadPointF{x0, y0}};
}

PageEdgesViewMarker::PageEdgesViewMarker(FieldScoutPlugin* plugin, IDocumentView* view)
    : plugin_(plugin), view_(view) {
  IInteractionServices* ui = plugin ? plugin->interaction() : nullptr;
  quadPen = MakePen(ui, 0xFF00A5FF, 0xFF00A5FF, lineWidth, 0);
  outlinePen = MakePen(ui, 0xFF000000, 0xFF000000, outlineWidth, 0);
  // This pen keeps its width of 3; UpdateForDpi resizes only the other two.
  selectedPen = MakePen(ui, 0xFF00A5FF, 0xFFFF3700, 3, kPenDashDot);
  if (ui) Check<IInteractionServices>(ui->CreateBrush(0xFF00FFFF, handleBrush.put()));
}

vl::ComPtr<IPagesView> PageEdgesViewMarker::PagesView() const {
  vl::ComPtr<IPagesView> pagesView;
  if (!view_) return pagesView;
  vl::ComPtr<IDocumentWindow> window;
  Check<IDocumentView>(view_->GetWindow(window.put()));
  if (window) Check<IDocumentWindow>(window->GetPagesView(pagesView.put()));
  return pagesView;
}

void PageEdgesViewMarker::RefreshView() {
  if (!view_) return;
  vl::ComPtr<IUnknown> pane;
  Check<IDocumentView>(view_->GetSubView(u"pagesView", pane.put()));
  if (pane) Check<IDocumentView>(view_->RefreshPane(-1));
  if (vl::ComPtr<IPagesView> pagesView = PagesView()) Check<IPagesView>(pagesView->Redraw());
}

void PageEdgesViewMarker::UpdateForDpi(IWindow* window) {
  if (!window) return;
  LONG dpi = 0;
  Check<IWindow>(window->GetDpi(&dpi));
  // The low 16 bits are used, and less than 96 counts as 96. At 96 dpi the line is 2, the handle
  // radius 5 and the outline 1; at 144 dpi they are 3, 8 and 2.
  const double d = std::max<LONG>(dpi & 0xFFFF, 96);
  lineWidth = static_cast<int>(RoundHalfAway(d * 2 / 96));
  handleRadius = static_cast<int>(lineWidth * 2.5 + 0.5);
  outlineWidth = static_cast<int>(RoundHalfAway(d / 96));
  SetPenWidth(quadPen.get(), lineWidth);
  SetPenWidth(outlinePen.get(), outlineWidth);
  // A model has its own copy of the radius, so existing ones must follow or they would no longer
  // match the handles as drawn.
  for (auto& [key, model] : models_) model.radius = handleRadius;
}

QuadModel* PageEdgesViewMarker::QuadForPage(IPdfPage* page, bool* degenerate) {
  auto it = models_.find(Key(page));
  if (it == models_.end()) return nullptr;
  const auto& c = it->second.corners;
  // A degenerate model is still returned, so the caller has to look at the flag. When the page has
  // no model the flag is not written; set it beforehand if it is read without checking the
  // pointer.
  if (degenerate) *degenerate = c.size() < 2 || std::hypot(c[1].x - c[0].x, c[1].y - c[0].y) < 1.0;
  return &it->second;
}

void PageEdgesViewMarker::SetMarkerQuad(IPdfPage* page, const PageQuad& corners, const double box[4]) {
  // The bounds reach 300 units past the box on each side: 0, 0, 612, 792 becomes -300, -300, 912,
  // 1092. Corners may therefore lie outside the page, which is why RelayoutVisibleQuads has to
  // repaint there.
  const QuadBounds bounds{static_cast<int>(box[0]) - kBoundsMargin, static_cast<int>(box[1]) - kBoundsMargin,
                          static_cast<int>(box[2]) + kBoundsMargin, static_cast<int>(box[3]) + kBoundsMargin};
  QuadModel model(std::vector<QuadPointF>(corners.begin(), corners.end()), bounds);
  model.radius = handleRadius;
  // Draw reads the edge midpoints from the handles, so they must be built before the model is
  // stored. Storing replaces an earlier quad of the same page.
  model.RebuildEdgeHandles();
  models_[Key(page)] = std::move(model);
}

void PageEdgesViewMarker::DrawHandle(IDrawContext* context, const double* at) {
  const float r = static_cast<float>(handleRadius);
  const float x = static_cast<float>(at[0]), y = static_cast<float>(at[1]);
  const float square[4] = {x - r, y - r, x + r, y + r};
  // One brush serves all handles, so its gradient is moved to the current square before each is
  // drawn.
  if (auto gradient = handleBrush.query<IGradientBrush>()) {
    const UiPointF from{square[0], square[1]}, to{square[2], square[3]};
    gradient->SetGradient(&from, &to, 0xFF00A5FF);
  }
  Check<IDrawContext>(context->DrawRect(square, handleBrush.get(), outlinePen.get(), 0, 0, r, r, 1.0));
}

HRESULT PageEdgesViewMarker::Draw(IPagesView* pagesView, IUnknown*, IDrawContext* context, IVisiblePages* pages) {
  if (!visible || !pagesView || !context || !pages) return S_OK;
  return vl::ComBoundary([&] {
    vl::ComPtr<PageQuadStore> store;
    if (GetDocumentQuadStore(pagesView, store) != S_OK) return S_OK;
    vl::ComPtr<IPagesLayout> layout;
    Check<IPagesView>(pagesView->GetLayout(layout.put()));
    vl::ComPtr<IPageList> list = PagesOfView(view_);
    if (!layout || !list) return E_POINTER;
    // Page indices start at 0, so neither -2 for no selection nor -1 for a page that is gone can
    // match a visible page.
    const LONG selectedIndex = selectedPage ? IndexOf(selectedPage.get()) : -2;
    LONG count = 0;
    Check<IVisiblePages>(pages->GetCount(&count));
    for (LONG i = 0; i < count; ++i) {
      VisiblePageEntry entry{};
      Check<IVisiblePages>(pages->GetEntry(i, &entry));
      vl::ComPtr<IPdfPage> page;
      Check<IPageList>(list->GetPage(entry.page, page.put()));
      // Drawn only when the first edge is longer than one unit (hit tests refuse it below one).
      QuadModel* model = QuadForPage(page.get());
      if (!model || model->corners.size() != 4 ||
          !(std::hypot(model->corners[1].x - model->corners[0].x, model->corners[1].y - model->corners[0].y) > 1.0))
        continue;
      auto screen = [&](QuadPointF p, double* out) {
        const double point[2] = {p.x, p.y};
        Check<IPagesLayout>(layout->PagePointToScreen(entry.page, point, -1, out));
      };
      IUnknown* pen = selectedIndex == entry.page ? selectedPen.get() : quadPen.get();
      for (int e = 0; e < 4; ++e) {
        double a[2], b[2], mid[2];
        screen(model->corners[e], a);
        screen(model->corners[(e + 1) % 4], b);
        const UiPointF segment[2] = {{float(a[0]), float(a[1])}, {float(b[0]), float(b[1])}};
        Check<IDrawContext>(context->DrawPolygon(segment, 2, pen, 0, 1.0));
        screen(model->handles[e].mid, mid);
        DrawHandle(context, mid);
      }
      // A corner is the end of two edges, so corner handles wait until the four edges are drawn;
      // otherwise a later edge would run across them.
      for (int c = 0; c < 4; ++c) {
        double at[2];
        screen(model->corners[c], at);
        DrawHandle(context, at);
      }
    }
    return S_OK;
  });
}

namespace {

// Calls visit(store, page) for every page of the view's document while the document has a quad store.
template <class Visit>
void VisitStorePages(IDocumentView* view, Visit&& visit) {
  vl::ComPtr<PageQuadStore> store;
  if (GetDocumentQuadStore(view, store) != S_OK) return;
  vl::ComPtr<IPageList> list = PagesOfView(view);
  if (!list) return;
  LONG count = 0;
  Check<IPageList>(list->GetCount(&count));
  for (LONG i = 0; i < count; ++i) {
    vl::ComPtr<IPdfPage> page;
    Check<IPageList>(list->GetPage(i, page.put()));
    visit(store.get(), page.get());
  }
}

}  // namespace

void PageEdgesViewMarker::WriteBackQuads(IPagesView*) {
  VisitStorePages(view_, [this](PageQuadStore* store, IPdfPage* page) {
    // A page without a four-corner model is passed over, and its entry in the store stays as it
    // is.
    QuadModel* model = QuadForPage(page);
    if (!model || model->corners.size() != 4) return;
    PageQuad quad;
    std::copy(model->corners.begin(), model->corners.end(), quad.begin());
    store->UpdatePageQuad(page, quad);
  });
}

void PageEdgesViewMarker::ReloadQuads() {
  // Cleared before the store is looked up, so a document without a store ends up with no quads and
  // no hot or selected page.
  models_.clear();
  hotPage = nullptr;
  selectedPage = nullptr;
  VisitStorePages(view_, [this](PageQuadStore* store, IPdfPage* page) {
    const PageQuadEntry* entry = store->FindPageQuad(page);
    // An entry can outlast its page; such an entry gets no model.
    if (!entry || !IsLivePage(entry->page.get())) return;
    double box[4];
    Check<IPdfPage>(page->GetBox(kBoxCrop, box));
    SetMarkerQuad(page, entry->quad, box);
  });
}

HRESULT PageEdgesViewMarker::AddQuadForHotPage() {
  if (hotPage && IndexOf(hotPage.get()) != -1) {
    double box[4];
    Check<IPdfPage>(hotPage->GetBox(kBoxCrop, box));
    const PageQuad quad = BoxQuad(box);
    SetMarkerQuad(hotPage.get(), quad, box);
    vl::ComPtr<PageQuadStore> store;
    if (GetDocumentQuadStore(view_, store) == S_OK) {
      store->SetPageQuad(hotPage.get(), quad);
    } else if (vl::ComPtr<IPdfDocument> document = DocumentOfView(view_)) {
      store = vl::MakeCom<PageQuadStore>();
      if (!store) return E_OUTOFMEMORY;
      // The new store is filled before it is attached to the document, so whoever finds it there
      // finds the quad as well.
      store->SetPageQuad(hotPage.get(), quad);
      Check<IPdfDocument>(document->SetCustomData(kPageQuadStoreCode, store->Identity()));
    }
  }
  // This runs even when no quad was made. The selection can then be null or a page that is gone,
  // which DeleteSelectedQuad and ResetSelectedQuad check for.
  selectedPage = hotPage;
  hotPage = nullptr;
  RefreshView();
  return S_OK;
}

HRESULT PageEdgesViewMarker::DeleteSelectedQuad() {
  vl::ComPtr<PageQuadStore> store;
  if (!selectedPage || GetDocumentQuadStore(view_, store) != S_OK) return S_FALSE;
  if (IndexOf(selectedPage.get()) == -1) {
    selectedPage = nullptr;
    return S_FALSE;
  }
  // Both copies have to go: a quad left in the store would come back with ReloadQuads, and one
  // left in the models would still be drawn while the document has a store.
  store->ErasePageQuad(selectedPage.get());
  EraseMarkerQuad(selectedPage.get());
  if (vl::ComPtr<IPagesView> pagesView = PagesView()) Check<IPagesView>(pagesView->Redraw());
  selectedPage = nullptr;
  return S_OK;
}

HRESULT PageEdgesViewMarker::ResetSelectedQuad() {
  vl::ComPtr<PageQuadStore> store;
  if (!selectedPage || GetDocumentQuadStore(view_, store) != S_OK) return S_FALSE;
  if (IndexOf(selectedPage.get()) == -1) {
    selectedPage = nullptr;
    return S_FALSE;
  }
  double box[4];
  Check<IPdfPage>(selectedPage->GetBox(kBoxCrop, box));
  const PageQuad quad = BoxQuad(box);
  SetMarkerQuad(selectedPage.get(), quad, box);
  // The store gets the same quad as the model, so a later ReloadQuads does not bring the old
  // corners back. The selection is kept.
  store->UpdatePageQuad(selectedPage.get(), quad);
  if (vl::ComPtr<IPagesView> pagesView = PagesView()) Check<IPagesView>(pagesView->Redraw());
  return S_OK;
}

namespace {

// Invalidates the part of rect that is inside the client area but outside the page, as up to four
// strips that do not overlap. For rect 0, 0, 100, 100 and page 20, 20, 80, 80 these are the
// full-width bands from 0 to 20 and 80 to 100, then the left and right pieces between 20 and 80.
// Empty strips are dropped.
void InvalidateOutsidePage(IPagesView* pagesView, const UiRect& client, const UiRect& rect, const UiRect& page) {
  UiRect r{std::max(rect.left, client.left), std::max(rect.top, client.top), std::min(rect.right, client.right),
           std::min(rect.bottom, client.bottom)};
  if (r.left >= r.right || r.top >= r.bottom) return;
  if (r.left >= page.left && r.right <= page.right && r.top >= page.top && r.bottom <= page.bottom) return;
  const UiRect parts[4] = {{r.left, r.top, r.right, std::min(r.bottom, page.top)},
                           {r.left, std::max(r.top, page.bottom), r.right, r.bottom},
                           {r.left, std::max(r.top, page.top), std::min(r.right, page.left), std::min(r.bottom, page.bottom)},
                           {std::max(r.left, page.right), std::max(r.top, page.top), r.right, std::min(r.bottom, page.bottom)}};
  for (const UiRect& part : parts)
    if (part.left < part.right && part.top < part.bottom) Check<IPagesView>(pagesView->InvalidateRect(&part));
}

UiRect Shifted(UiRect r, LONG dx, LONG dy) { return {r.left + dx, r.top + dy, r.right + dx, r.bottom + dy}; }

}  // namespace

void PageEdgesViewMarker::RelayoutVisibleQuads(IPagesView* pagesView, LONG dx, LONG dy) {
  if (!pagesView || (dx == 0 && dy == 0)) return;
  vl::ComPtr<IPagesLayout> layout;
  Check<IPagesView>(pagesView->GetLayout(layout.put()));
  vl::ComPtr<IVisiblePages> visible;
  if (layout) Check<IPagesLayout>(layout->GetVisiblePages(visible.put()));
  vl::ComPtr<IWindow> window;
  Check<IPagesView>(pagesView->GetWindow(window.put()));
  vl::ComPtr<IPageList> list = PagesOfView(view_);
  if (!layout || !visible || !window || !list) return;
  LONG count = 0, pageCount = 0;
  Check<IVisiblePages>(visible->GetCount(&count));
  Check<IPageList>(list->GetCount(&pageCount));
  if (count == 0 || pageCount == 0) return;
  VisiblePageEntry first{}, last{};
  Check<IVisiblePages>(visible->GetEntry(0, &first));
  Check<IVisiblePages>(visible->GetEntry(count - 1, &last));
  UiRect client{};
  Check<IWindow>(window->GetClientRect(&client));
  // A quad can reach past its page, so five pages on either side of the visible ones are included.
  // With pages 10 to 12 visible out of 14, the loop runs from 5 to 13. The smaller and larger
  // index are picked because the order of the entries is not relied on.
  const LONG from = std::max<LONG>(std::min(first.page, last.page) - 5, 0);
  const LONG to = std::min<LONG>(std::max(first.page, last.page) + 5, pageCount - 1);
  for (LONG i = from; i <= to; ++i) {
    vl::ComPtr<IPdfPage> page;
    Check<IPageList>(list->GetPage(i, page.put()));
    bool degenerate = true;
    QuadModel* model = QuadForPage(page.get(), &degenerate);
    if (!model || degenerate) continue;
    UiRect pageRect{};
    Check<IPagesLayout>(layout->GetPageRect(i, &pageRect));
    // The corners can be moved apart freely, so the rectangle is taken over all of them and not
    // from two opposite ones.
    double bounds[4] = {model->corners[0].x, model->corners[0].y, model->corners[0].x, model->corners[0].y};
    for (const QuadPointF& c : model->corners) {
      bounds[0] = std::min<double>(bounds[0], c.x), bounds[1] = std::min<double>(bounds[1], c.y);
      bounds[2] = std::max<double>(bounds[2], c.x), bounds[3] = std::max<double>(bounds[3], c.y);
    }
    UiRect quadRect{};
    Check<IPagesLayout>(layout->PageToScreen(i, bounds, -1, &quadRect));
    // Handles and their outline stick out beyond the corners. At 96 dpi this is 1 + 5 + 1 = 7 on
    // each side.
    const LONG grow = outlineWidth + handleRadius + 1;
    quadRect = {quadRect.left - grow, quadRect.top - grow, quadRect.right + grow, quadRect.bottom + grow};
    // The overhang is repainted where the quad is now and where it lies after a shift by dx and
    // dy; leaving out one of the two could leave remains or gaps beside the page.
    InvalidateOutsidePage(pagesView, client, quadRect, pageRect);
    InvalidateOutsidePage(pagesView, client, Shifted(quadRect, dx, dy), Shifted(pageRect, dx, dy));
  }
}

bool HasLiveQuads(IDocumentView* view) {
  vl::ComPtr<PageQuadStore> store;
  if (!view || GetDocumentQuadStore(view, store) != S_OK) return false;
  vl::ComPtr<IPageList> list = PagesOfView(view);
  if (!list) return false;
  LONG count = 0;
  Check<IPageList>(list->GetCount(&count));
  for (LONG i = 0; i < count; ++i) {
    vl::ComPtr<IPdfPage> page;
    Check<IPageList>(list->GetPage(i, page.put()));
    const PageQuadEntry* entry = store->FindPageQuad(page.get());
    if (entry && IsLivePage(entry->page.get())) return true;
  }
  return false;
}

// The store is removed whether or not the tool is active. False means that the active tool was
// changed here; true means that there was no tool to switch away from in this view.
bool LeavePageEdgesTool(FieldScoutPlugin* plugin, IDocumentView* view) {
  if (!plugin || !view) return true;
  RemoveDocumentQuadStore(plugin, view);
  PageEdgesTool* tool = plugin->pageEdgesTool();
  if (!tool || !tool->IsActiveIn(view)) return true;
  IHostApplication* app = plugin->application();
  vl::ComPtr<IUnknown> hand;
  LONG count = 0;
  if (app) Check<IHostApplication>(app->GetToolCount(&count));
  for (LONG i = 0; i < count && !hand; ++i) {
    vl::ComPtr<IUnknown> candidate;
    Check<IHostApplication>(app->GetTool(i, candidate.put()));
    auto asTool = candidate.query<IEditorTool>();
    EditorAtom id = 0;
    if (asTool && SUCCEEDED(asTool->GetId(&id)) && id == PluginAtom(u"tool.hand")) hand = candidate;
  }
  // hand is still null here when there is no application or no tool has that id.
  Check<IDocumentView>(view->SetActiveTool(hand.get()));
  return false;
}

void UpdatePageEdgesInfoBar(FieldScoutPlugin* plugin, IDocumentView* view, bool flash) {
  if (!plugin || !view) return;
  const bool marked = HasLiveQuads(view);
  vl::ComPtr<IInfoBar> bar;
  Check<IDocumentView>(view->GetInfoBar(bar.put()));
  if (!bar) return;
  constexpr const char16_t* kBar = u"pagesedges.ibar";
  Check<IInfoBar>(bar->BeginUpdate());
  if (marked) {
    // Buttons and text are added only when the bar is not yet shown, since this function can run
    // repeatedly and would add the buttons again.
    if (Check<IInfoBar>(bar->IsShown(kBar)) != S_OK) {
      Check<IInfoBar>(bar->Show(kBar, 0));
      Check<IInfoBar>(bar->AddButton(kBar, PluginAtom(u"cmd.apply.marked.edges"), -1, 0, u""));
      Check<IInfoBar>(bar->AddButton(kBar, PluginAtom(u"cmd.remove.marked.edges"), -1, 0, u""));
      vl::Bstr text;
      if (IHostApplication* app = plugin->application())
        Check<IHostApplication>(app->GetText(PluginAtom(u"vevu.pagesedges.ibar.text"), text.put()));
      Check<IInfoBar>(bar->SetText(kBar, text.get() ? text.get() : u""));
    }
  } else {
    Check<IInfoBar>(bar->Hide(kBar));
  }
  // Reached on both branches, so BeginUpdate is followed by a Relayout whether the bar was shown
  // or hidden.
  Check<IInfoBar>(bar->Relayout());
  if (flash && marked) Check<IInfoBar>(bar->Flash(kBar, nullptr, 0));
}

}  // namespace fieldscout
