// PageEdgesViewMarker: the page-edges tool's overlay of one document view. It holds a working copy
// of each marked page's quad in page units, draws them over the pages, and writes them back to the
// document's quad store when a drag ends. Also the helpers that leave the tool and keep the
// information bar in step with the store.
#pragma once

#include "com/object.h"
#include "edges/page_quad_store.h"
#include "edges/quad_model.h"
#include "editor/sdk/sdk.h"

#include <cstdint>
#include <map>

namespace fieldscout {

class FieldScoutPlugin;

class PageEdgesViewMarker : public vl::ComObject<IViewOverlay> {
 public:
  // view: the document view the marker belongs to (not counted; the tool drops the marker when
  // the view leaves it).
  PageEdgesViewMarker(FieldScoutPlugin* plugin, IDocumentView* view);

  HRESULT STDMETHODCALLTYPE Draw(IPagesView* view, IUnknown* reserved, IDrawContext* context,
                                 IVisiblePages* pages) override;

  // Line width, handle radius and outline width for the window's DPI (at least 96).
  void UpdateForDpi(IWindow* window);
  // The page's model, or null; degenerate when its first edge is shorter than 1 unit.
  QuadModel* QuadForPage(IPdfPage* page, bool* degenerate = nullptr);
  void SetMarkerQuad(IPdfPage* page, const PageQuad& corners, const double box[4]);
  void EraseMarkerQuad(IPdfPage* page) { models_.erase(Key(page)); }
  void ClearModels() { models_.clear(); }
  size_t modelCount() const { return models_.size(); }

  // Copies every model of a live page into the store's existing entry (never adds one).
  void WriteBackQuads(IPagesView* pagesView);
  // The models again from the store's live entries; selection and hot page cleared.
  void ReloadQuads();
  // "cmd.addnewquad": a quad over the hot page's box, into the marker and the store.
  HRESULT AddQuadForHotPage();
  HRESULT DeleteSelectedQuad();
  HRESULT ResetSelectedQuad();
  // After a scroll by (dx, dy): the parts of quads that reach outside their pages are painted again.
  void RelayoutVisibleQuads(IPagesView* pagesView, LONG dx, LONG dy);

  // The pages view of the marker's document view (null when it has none).
  vl::ComPtr<IPagesView> PagesView() const;
  void RefreshView();

  IDocumentView* view() const { return view_; }
  bool visible = true;
  // Held, so that a page removed meanwhile can still be asked for its index.
  vl::ComPtr<IPdfPage> selectedPage;
  vl::ComPtr<IPdfPage> hotPage;
  QuadPoint lastPoint;
  int lineWidth = 3, handleRadius = 9, outlineWidth = 1;
  vl::ComPtr<IUnknown> quadPen, outlinePen, selectedPen, handleBrush;

  static uintptr_t Key(IPdfPage* page) { return reinterpret_cast<uintptr_t>(page); }

 private:
  ~PageEdgesViewMarker() override = default;
  void DrawHandle(IDrawContext* context, const double* at);
  [[maybe_unused]] FieldScoutPlugin* plugin_;
  IDocumentView* view_;
  std::map<uintptr_t, QuadModel> models_;
};

// The page box (kind 1) of a page as the four corners of a quad: top left, top right, bottom
// right, bottom left (y up).
PageQuad BoxQuad(const double box[4]);

// True when the page-edges tool was not the view's active tool; otherwise the view switches to the
// editor's hand tool (none when the editor has no "tool.hand") and false. The document's quad
// store is removed either way.
bool LeavePageEdgesTool(FieldScoutPlugin* plugin, IDocumentView* view);
// Shows the information bar "pagesedges.ibar" while the document has a live marked quad, and hides
// it otherwise; flash draws the eye to a shown bar. The view stays the caller's.
void UpdatePageEdgesInfoBar(FieldScoutPlugin* plugin, IDocumentView* view, bool flash);
// Whether the document of view has a store entry for a page that is still in it.
bool HasLiveQuads(IDocumentView* view);

}  // namespace fieldscout
