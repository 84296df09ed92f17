// The page-edges tool: attach and detach per view, the mouse messages that select and drag quads,
// the editor's delete command, and the operations the plug-in's commands call.
#include "core/page_edges_tool.h"

#include "core/atoms.h"
#include "core/plugin.h"
#include "core/utilities.h"

#include <algorithm>
#include <cmath>

namespace fieldscout {
namespace {

// Lets the user select, drag and delete page-edge quads in the editor's views. AttachView puts a
// marker on a view as an overlay and files it under the view's pointer; the mouse handler, the
// delete command and the plug-in's operations then look it up there, and do nothing for a view
// without one. A press selects a quad and captures the mouse, moves change it and repaint the area
// it touched, and the release writes it back. These steps share the marker's selected page, hot
// page and last point. Detach drops the plug-in pointer and the markers together, and AttachView
// refuses to work afterwards.
uintptr_t ViewKey(IDocumentView* view) { return reinterpret_cast<uintptr_t>(view); }

// COM promises one fixed pointer per object only for IUnknown, so two interfaces of the same
// object compare equal only after this query.
vl::ComPtr<IUnknown> IdentityOf(IUnknown* object) {
  vl::ComPtr<IUnknown> identity;
  if (object) object->QueryInterface(IID_PPV_ARGS(identity.put()));
  return identity;
}

// Gives -1 for no page and for a failed call, even if that call wrote to the index first.
// HandleMouse reads -1 as no selected page.
LONG IndexOf(IPdfPage* page) {
  LONG index = -1;
  if (page && FAILED(page->GetIndex(&index))) index = -1;
  return index;
}

vl::ComPtr<IWindow> WindowOf(IPagesView* pagesView) {
  vl::ComPtr<IWindow> window;
  if (pagesView) Check<IPagesView>(pagesView->GetWindow(window.put()));
  return window;
}

// A missing document or page list raises E_POINTER, and failed editor calls raise through Check,
// so callers need an exception boundary around them.
vl::ComPtr<IPdfPage> PageOfDocument(IDocumentView* view, LONG index) {
  vl::ComPtr<IPdfDocument> document;
  Check<IDocumentView>(view->GetDocument(document.put()));
  if (!document) throw vl::HResultError(E_POINTER);
  vl::ComPtr<IPageList> pages;
  Check<IPdfDocument>(document->GetPages(pages.put()));
  if (!pages) throw vl::HResultError(E_POINTER);
  vl::ComPtr<IPdfPage> page;
  Check<IPageList>(pages->GetPage(index, page.put()));
  return page;
}

// The pointer converted for one page, truncated to whole page units.
QuadPoint PointOnPage(IPagesLayout* layout, LONG index, const double* screen) {
  // The casts cut toward zero: 12.9 becomes 12, and -0.4 becomes 0, which puts a point just
  // outside the page edge on it.
  double point[2] = {0, 0};
  Check<IPagesLayout>(layout->ScreenPointToPage(index, screen, -1, point));
  return {static_cast<int>(point[0]), static_cast<int>(point[1])};
}

// The values are whole page units in spite of the name; HandleMouse converts them with
// PageToScreen before it repaints.
struct ScreenBounds {
  int left = 0, top = 0, right = 0, bottom = 0;
};

// Finds the smallest upright box around the corners and rounds each side to the nearest unit, so
// 10.4 gives 10 and 10.5 gives 11. A model without corners gives an all-zero box.
ScreenBounds QuadScreenBounds(const QuadModel& model) {
  if (model.corners.empty()) return {};
  float x0 = model.corners[0].x, y0 = model.corners[0].y, x1 = x0, y1 = y0;
  for (const QuadPointF& c : model.corners) x0 = std::min(x0, c.x), y0 = std::min(y0, c.y), x1 = std::max(x1, c.x),
                                            y1 = std::max(y1, c.y);
  return {int(std::lround(x0)), int(std::lround(y0)), int(std::lround(x1)), int(std::lround(y1))};
}

}  // namespace

HRESULT ToolClosedListener::OnToolClosed() {
  // Both pointers can be gone by now: the tool's destructor clears the first and
  // PageEdgesTool::Detach the second.
  if (!tool_ || !tool_->plugin()) return S_FALSE;
  return vl::ComBoundary([&] {
    FieldScoutPlugin* plugin = tool_->plugin();
    vl::ComPtr<IDocumentView> view;
    if (IHostApplication* app = plugin->application()) Check<IHostApplication>(app->GetActiveView(view.put()));
    if (view) LeavePageEdgesTool(plugin, view.get());
    return S_OK;
  });
}

PageEdgesTool::PageEdgesTool(FieldScoutPlugin* plugin) : plugin_(plugin), listener_(vl::MakeCom<ToolClosedListener>(this)) {}

// The listener is reference counted and may outlive the tool, but its pointer back is a plain one,
// so it has to be cleared here.
PageEdgesTool::~PageEdgesTool() {
  if (listener_) listener_->Detach();
}

// Clearing both together keeps the rule that a marker in the map means a live plug-in pointer.
// Execute and the quad operations rely on it when they pass plugin_ on after finding a marker.
void PageEdgesTool::Detach() {
  plugin_ = nullptr;
  markers_.clear();
}

HRESULT PageEdgesTool::GetId(EditorAtom* id) {
  if (!id) return E_POINTER;
  *id = PluginAtom(u"detectEdges.tool");
  // The id is filled in either way; S_FALSE tells the caller that the plug-in is gone.
  return plugin_ ? S_OK : S_FALSE;
}

HRESULT PageEdgesTool::GetName(BSTR* name) {
  if (!name) return E_POINTER;
  *name = vl::Bstr(u"Detect Edges Tool").detach();
  // The string now belongs to the caller, who frees it; a null one means the allocation failed.
  return *name ? S_OK : E_OUTOFMEMORY;
}

HRESULT PageEdgesTool::GetIcon(IIcon** icon) {
  if (icon) *icon = nullptr;
  return E_NOTIMPL;
}

HRESULT PageEdgesTool::GetGroup(LONG* group) {
  if (!group) return E_POINTER;
  *group = 0;
  return S_OK;
}

HRESULT PageEdgesTool::IsEnabled(VARIANT_BOOL* enabled) {
  if (!enabled) return E_POINTER;
  *enabled = VARIANT_TRUE;
  return S_OK;
}

HRESULT PageEdgesTool::IsVisible(VARIANT_BOOL* visible) {
  if (!visible) return E_POINTER;
  *visible = VARIANT_TRUE;
  return S_OK;
}

HRESULT PageEdgesTool::WantsKeys(VARIANT_BOOL* wants) {
  if (!wants) return E_POINTER;
  *wants = VARIANT_TRUE;
  return S_OK;
}

HRESULT PageEdgesTool::IsModal(VARIANT_BOOL* modal) {
  if (!modal) return E_POINTER;
  *modal = VARIANT_FALSE;
  return S_OK;
}

bool PageEdgesTool::IsActiveIn(IDocumentView* view) const {
  if (!view) return false;
  vl::ComPtr<IUnknown> active;
  if (FAILED(view->GetActiveTool(active.put())) || !active) return false;
  // The cast to IEditorTool picks one of the two COM bases, since a direct conversion to IUnknown
  // would be ambiguous. Both temporaries live until the comparison is done.
  return IdentityOf(active.get()).get() ==
         IdentityOf(static_cast<IEditorTool*>(const_cast<PageEdgesTool*>(this))).get();
}

// Looks up by the raw interface pointer, not by COM identity, so the view must be the same pointer
// that AttachView was given.
PageEdgesViewMarker* PageEdgesTool::MarkerOf(IDocumentView* view) const {
  auto it = markers_.find(ViewKey(view));
  return it == markers_.end() ? nullptr : it->second.get();
}

// Commands may name their target as a pages view, a document view or a document window; the first
// interface that answers leads to the document view. Another kind of target, or a failed lookup,
// gives null.
PageEdgesViewMarker* PageEdgesTool::MarkerOfTarget(IUnknown* target) const {
  if (!target) return nullptr;
  vl::ComPtr<IDocumentView> view;
  if (auto pagesView = vl::ComPtr<IUnknown>(target).query<IPagesView>()) {
    pagesView->GetDocumentView(view.put());
  } else if (auto asView = vl::ComPtr<IUnknown>(target).query<IDocumentView>()) {
    view = asView;
  } else if (auto window = vl::ComPtr<IUnknown>(target).query<IDocumentWindow>()) {
    window->GetDocumentView(view.put());
  }
  return view ? MarkerOf(view.get()) : nullptr;
}

HRESULT PageEdgesTool::AttachView(IDocumentView* view) {
  if (!view) return E_INVALIDARG;
  if (!plugin_) return E_UNEXPECTED;
  return vl::ComBoundary([&] {
    vl::ComPtr<IDocumentWindow> window;
    Check<IDocumentView>(view->GetWindow(window.put()));
    vl::ComPtr<IPagesView> pagesView;
    if (window) Check<IDocumentWindow>(window->GetPagesView(pagesView.put()));
    // The marker is built and its overlay added before the map changes, so a failure up to that
    // point leaves an earlier marker of this view in use.
    auto marker = vl::MakeCom<PageEdgesViewMarker>(plugin_, view);
    if (!marker) return E_OUTOFMEMORY;
    if (pagesView) {
      marker->UpdateForDpi(WindowOf(pagesView.get()).get());
      Check<IPagesView>(pagesView->AddOverlay(4, marker->Identity(), 0));
    }
    // The earlier marker is a borrowed pointer that the map keeps alive, so its overlay must come
    // off before the assignment below replaces the entry.
    if (PageEdgesViewMarker* earlier = MarkerOf(view); earlier && pagesView)
      pagesView->RemoveOverlay(4, earlier->Identity());
    markers_[ViewKey(view)] = marker;
    return S_OK;
  });
}

HRESULT PageEdgesTool::DetachView(IDocumentView* view) {
  if (!view) return E_INVALIDARG;
  return vl::ComBoundary([&] {
    auto it = markers_.find(ViewKey(view));
    if (it != markers_.end()) {
      // This reference keeps the marker alive after the erase, because it is still needed to name
      // the overlay to remove.
      vl::ComPtr<PageEdgesViewMarker> marker = it->second;
      markers_.erase(it);
      if (vl::ComPtr<IPagesView> pagesView = marker->PagesView())
        Check<IPagesView>(pagesView->RemoveOverlay(4, marker->Identity()));
    }
    // Runs even when the view had no marker, so the view's quad store goes and the info bar is
    // updated in that case too.
    if (plugin_) {
      RemoveDocumentQuadStore(plugin_, view);
      UpdatePageEdgesInfoBar(plugin_, view, true);
    }
    return S_OK;
  });
}

HRESULT PageEdgesTool::OnMessage(IPagesView* pagesView, IUnknown* message) {
  if (!pagesView || !message) return E_INVALIDARG;
  auto hit = vl::ComPtr<IUnknown>(message).query<IPagesViewHitTest>();
  if (!hit) return E_INVALIDARG;
  return vl::ComBoundary([&] {
    LONG code = 0;
    Check<IPagesViewHitTest>(hit->GetCode(&code));
    // These four codes share one handler because each needs the same hit test and capture state
    // first.
    if (code == kToolMouseMove || code == kToolLeftDown || code == kToolLeftUp || code == kToolRightDown)
      return HandleMouse(pagesView, hit.get(), code);
    ToolMessageRecord record{};
    Check<IPagesViewHitTest>(hit->GetRecord(&record));
    if (code == kToolDpiChanged) {
      // Only the markers of the view whose window changed its DPI follow it.
      vl::ComPtr<IDocumentView> view;
      Check<IPagesView>(pagesView->GetDocumentView(view.put()));
      if (PageEdgesViewMarker* marker = view ? MarkerOf(view.get()) : nullptr)
        marker->UpdateForDpi(WindowOf(pagesView).get());
    }
    return S_OK;
  });
}

// Works in three steps: convert the pointer to page units, find the quad under it unless a drag
// holds the mouse, then act on the message. While captured, page stays null, found false and hit
// -1, and the point is measured on the selected page.
HRESULT PageEdgesTool::HandleMouse(IPagesView* pagesView, IPagesViewHitTest* message, LONG code) {
  int hit = -1;
  bool found = false;
  vl::ComPtr<IPdfPage> page;
  vl::ComPtr<IPagesLayout> layout;
  Check<IPagesView>(pagesView->GetLayout(layout.put()));
  if (!layout) return E_POINTER;
  vl::ComPtr<IVisiblePages> visible;
  Check<IPagesLayout>(layout->GetVisiblePages(visible.put()));
  if (!visible) return E_POINTER;
  vl::ComPtr<IDocumentView> view;
  Check<IPagesView>(pagesView->GetDocumentView(view.put()));
  PageEdgesViewMarker* marker = view ? MarkerOf(view.get()) : nullptr;
  if (!marker) return S_OK;
  vl::ComPtr<IWindow> window = WindowOf(pagesView);
  if (!window) return E_POINTER;
  // Check hands the success code back, so S_OK can be told apart from other successes, which count
  // as not captured.
  const bool captured = Check<IWindow>(window->HasMouseCapture()) == S_OK;

  double screen[2] = {0, 0};
  Check<IPagesViewHitTest>(message->ScreenToPage(screen));
  QuadPoint point;
  const LONG selectedIndex = marker->selectedPage ? IndexOf(marker->selectedPage.get()) : -1;
  // Keeps a drag in the selected page's units even when the pointer has moved over another page.
  // Without a selection the point is set by the hit test below.
  if (selectedIndex != -1) point = PointOnPage(layout.get(), selectedIndex, screen);

  if (!captured) {
    LONG count = 0;
    Check<IVisiblePages>(visible->GetCount(&count));
    std::vector<VisiblePageEntry> order;
    for (LONG i = 0; i < count; ++i) {
      VisiblePageEntry entry{};
      Check<IVisiblePages>(visible->GetEntry(i, &entry));
      // The selected page is tested first so that its quad wins where hit areas overlap. With
      // pages 3, 4, 5 visible and 4 selected, the order is 4, 3, 5.
      if (entry.page == selectedIndex) order.insert(order.begin(), entry);
      else order.push_back(entry);
    }
    for (const VisiblePageEntry& entry : order) {
      vl::ComPtr<IPdfPage> candidate = PageOfDocument(view.get(), entry.page);
      QuadPoint at = PointOnPage(layout.get(), entry.page, screen);
      QuadModel* model = marker->QuadForPage(candidate.get());
      if (!model) continue;
      LONG rotation = 0;
      Check<IPdfPage>(candidate->GetRotation(&rotation));
      // Page and view rotation are added and passed as quarter turns, and the zoom as a factor: 90
      // and 90 degrees give 2, and a zoom of 150 gives 1.5.
      auto [hitQuad, cursor] = model->HitTestPageQuad(at, true, (rotation + entry.rotation) / 90, entry.zoom / 100.0);
      if (hitQuad) {
        found = true;
        hit = cursor;
        page = candidate;
        point = at;
        break;
      }
    }
    // No quad was hit, but the page under the pointer is still kept: a press makes it the hot
    // page, on which AddQuadToCurrentPage works.
    if (!found) {
      hit = -1;
      LONG index = -1;
      double at[2] = {0, 0};
      if (Check<IPagesLayout>(layout->PageAtPoint(screen, &index, at)) == S_OK && index >= 0) {
        page = PageOfDocument(view.get(), index);
        point = {static_cast<int>(at[0]), static_cast<int>(at[1])};
      }
    }
  }

  // Must run before the selection is assigned, since it compares the old selected page with the
  // new one.
  auto refreshIfChanged = [&](bool dropping) {
    if (marker->selectedPage.get() != page.get() || dropping) marker->RefreshView();
  };
  switch (code) {
    case kToolRightDown: {
      // A press beside the quad on its own page leaves both page pointers equal, so the lost
      // selection has to be noticed separately.
      const bool dropping = !found && marker->selectedPage;
      refreshIfChanged(dropping);
      marker->hotPage = page;
      marker->selectedPage = found ? page : nullptr;
      break;
    }
    case kToolLeftDown: {
      const bool dropping = !found && marker->selectedPage;
      refreshIfChanged(dropping);
      marker->lastPoint = point;
      marker->hotPage = page;
      if (found) {
        marker->selectedPage = page;
        bool degenerate = true;
        QuadModel* model = marker->QuadForPage(page.get(), &degenerate);
        // The anchor is where a drag of the whole quad begins, so it is set only for a press
        // inside the quad and not on a degenerate one.
        if (hit == kQuadCursorInside && model && !degenerate)
          model->dragAnchor = {float(point.x), float(point.y)};
        // From here until the release, messages skip the hit test and the drag stays with this
        // quad, even when the pointer leaves it.
        Check<IWindow>(window->CaptureMouse());
      } else {
        marker->selectedPage = nullptr;
      }
      break;
    }
    case kToolLeftUp: {
      bool degenerate = true;
      QuadModel* model = marker->hotPage ? marker->QuadForPage(marker->hotPage.get(), &degenerate) : nullptr;
      if (model && !degenerate) {
        // Corner and edge at -1 make a move shift the whole quad, so both are cleared to keep this
        // drag's handle out of the next one.
        model->selectedCorner = -1;
        model->selectedEdge = -1;
        model->dragAnchor = {0, 0};
        marker->WriteBackQuads(pagesView);
        // The hit test is skipped during a drag, so hit is normally -1 here; the next move without
        // capture sets the cursor for what lies under it.
        if (IInteractionServices* ui = plugin_ ? plugin_->interaction() : nullptr)
          Check<IInteractionServices>(ui->SetCursor(hit));
      }
      Check<IWindow>(window->ReleaseMouse());
      break;
    }
    case kToolMouseMove: {
      // Without a drag a move changes no quad and only shows the cursor for the part under the
      // pointer, or -1 for none.
      if (!marker->selectedPage || !captured) {
        if (IInteractionServices* ui = plugin_ ? plugin_->interaction() : nullptr) {
          Check<IInteractionServices>(ui->BeginSetCursor());
          Check<IInteractionServices>(ui->SetCursor(hit));
          Check<IInteractionServices>(ui->EndSetCursor());
        }
        break;
      }
      bool degenerate = true;
      QuadModel* model = marker->QuadForPage(marker->selectedPage.get(), &degenerate);
      if (!model || degenerate) break;
      // Taken before the move because the place the quad leaves must be repainted as well.
      const ScreenBounds before = QuadScreenBounds(*model);
      bool changed = false;
      if (model->selectedCorner == -1 && model->selectedEdge == -1) {
        marker->lastPoint = point;
        changed = model->MoveQuadWhole({float(point.x), float(point.y)});
      } else {
        // Corners and edges stop at the model's bounds: with right at 600, an x of 650 becomes
        // 600. std::clamp needs left not above right and top not above bottom, otherwise its
        // behaviour is undefined.
        marker->lastPoint = {std::clamp(point.x, model->bounds.left, model->bounds.right),
                             std::clamp(point.y, model->bounds.top, model->bounds.bottom)};
        // A selected corner takes precedence if an edge is selected too.
        changed = model->selectedCorner != -1 ? model->MoveQuadCorner(model->selectedCorner, marker->lastPoint)
                                              : model->DragQuadEdge(model->selectedEdge, marker->lastPoint);
      }
      if (changed) {
        const ScreenBounds after = QuadScreenBounds(*model);
        // The union of old and new box: a quad moved from 100..300 to 120..320 repaints 100..320,
        // which also wipes the old outline.
        const double rect[4] = {double(std::min(before.left, after.left)), double(std::min(before.top, after.top)),
                                double(std::max(before.right, after.right)),
                                double(std::max(before.bottom, after.bottom))};
        UiRect dirty{};
        Check<IPagesLayout>(layout->PageToScreen(IndexOf(marker->selectedPage.get()), rect, -1, &dirty));
        // The box covers the corners but not the outline and handles drawn around them. An outline
        // width of 2 and a handle radius of 5 add 14 on each side.
        const LONG grow = 2 * (marker->outlineWidth + marker->handleRadius);
        dirty = {dirty.left - grow, dirty.top - grow, dirty.right + grow, dirty.bottom + grow};
        Check<IPagesView>(pagesView->InvalidateRect(&dirty));
      }
      break;
    }
    default: break;
  }
  return S_OK;
}

HRESULT PageEdgesTool::GetState(ICommand* command, IUnknown*, IUnknown* target, LONG* state) {
  if (!command || !state) return E_POINTER;
  *state = -1;
  // Other commands keep the -1 set above; the delete command gets 0 only while the target's marker
  // has a selected page.
  if (command->GetId() != PluginAtom(u"cmd.delete")) return S_OK;
  PageEdgesViewMarker* marker = MarkerOfTarget(target);
  if (marker && marker->selectedPage) *state = 0;
  return S_OK;
}

HRESULT PageEdgesTool::Execute(LONG, ICommand* command, IUnknown*, IUnknown* target) {
  if (!command) return E_POINTER;
  if (command->GetId() != PluginAtom(u"cmd.delete")) return S_FALSE;
  return vl::ComBoundary([&] {
    PageEdgesViewMarker* marker = MarkerOfTarget(target);
    if (!marker) return S_FALSE;
    HRESULT hr = marker->DeleteSelectedQuad();
    // Updated after the deletion, so that the bar reflects the quads that remain, and whatever
    // result the deletion gave.
    UpdatePageEdgesInfoBar(plugin_, marker->view(), true);
    return hr;
  });
}

// Works on the marker's hot page, the one the last left or right press landed on. There is no
// exception boundary here, so a raised editor error reaches the caller.
HRESULT PageEdgesTool::AddQuadToCurrentPage(IDocumentView* view) {
  PageEdgesViewMarker* marker = MarkerOf(view);
  if (!marker) return S_FALSE;
  HRESULT hr = marker->AddQuadForHotPage();
  UpdatePageEdgesInfoBar(plugin_, view, true);
  return hr;
}

HRESULT PageEdgesTool::DeleteSelectedQuad(IDocumentView* view) {
  PageEdgesViewMarker* marker = MarkerOf(view);
  if (!marker) return S_FALSE;
  HRESULT hr = marker->DeleteSelectedQuad();
  UpdatePageEdgesInfoBar(plugin_, view, true);
  return hr;
}

HRESULT PageEdgesTool::ResetSelectedQuad(IDocumentView* view) {
  PageEdgesViewMarker* marker = MarkerOf(view);
  return marker ? marker->ResetSelectedQuad() : S_FALSE;
}

// Does one of two separate things: with dropSelection it forgets the selected page and does not
// repaint; otherwise it keeps the selection and refreshes the pane, provided the view has a pages
// view.
void PageEdgesTool::ClearViewQuadSelection(IDocumentView* view, bool dropSelection) {
  PageEdgesViewMarker* marker = MarkerOf(view);
  if (!marker) return;
  if (dropSelection) {
    marker->selectedPage = nullptr;
    return;
  }
  vl::ComPtr<IUnknown> pane;
  Check<IDocumentView>(view->GetSubView(u"pagesView", pane.put()));
  if (pane) Check<IDocumentView>(view->RefreshPane(-1));
}

void PageEdgesTool::SetViewQuadsVisible(IDocumentView* view, bool visible) {
  // Sets the flag without asking for a repaint.
  if (PageEdgesViewMarker* marker = MarkerOf(view)) marker->visible = visible;
}

void PageEdgesTool::ReloadViewQuads(IDocumentView* view) {
  if (PageEdgesViewMarker* marker = MarkerOf(view)) marker->ReloadQuads();
}

void PageEdgesTool::RelayoutVisibleQuads(IPagesView* pagesView, IUnknown* eventData) {
  // Leaves before any interface query when no view has a marker, which keeps scrolling cheap while
  // the tool is unused.
  if (markers_.empty() || !pagesView) return;
  auto scroll = vl::ComPtr<IUnknown>(eventData).query<IPagesViewScroll>();
  if (!scroll) return;
  LONG dx = 0, dy = 0;
  Check<IPagesViewScroll>(scroll->GetScrollOffset(&dx, &dy));
  vl::ComPtr<IDocumentView> view;
  Check<IPagesView>(pagesView->GetDocumentView(view.put()));
  if (PageEdgesViewMarker* marker = view ? MarkerOf(view.get()) : nullptr)
    marker->RelayoutVisibleQuads(pagesView, dx, dy);
}

}  // namespace fieldscout
