/*
 * Finds the quadrilaterals that the active tool draws over a document's pages by painting the view
 * and searching the recorded strokes for closed four-line outlines. The centre of an outline
 * decides its page, and the view's layout turns its corners into page coordinates. Results gather
 * in a map keyed by page, so a page yields at most one quad. A separate test tells whether a quad
 * merely traces the page's crop box.
 */
#include "marked_quads.h"

#include "editor/host/views/pages_view.h"

#include <algorithm>
#include <cmath>
#include <map>

namespace vellora {
namespace {

vl::ComPtr<IPagesLayout> LayoutOf(IDocumentView* view) {
  vl::ComPtr<IDocumentWindow> window;
  vl::ComPtr<IPagesView> pagesView;
  vl::ComPtr<IPagesLayout> layout;
  if (!view || FAILED(view->GetWindow(window.put())) || !window || FAILED(window->GetPagesView(pagesView.put())) ||
      !pagesView || FAILED(pagesView->GetLayout(layout.put())))
    return {};
  return layout;
}

// Four lines stroked one after the other, each starting where the one before ended, the last
// ending where the first started.
void ReadOutlines(const vl::editor::Strokes& s, IPagesLayout* layout, std::map<LONG, MarkedQuad>& found) {
  auto meets = [](const UiPointF& a, const UiPointF& b) { return a.x == b.x && a.y == b.y; };
  for (size_t i = 0; i + 4 <= s.size(); ++i) {
    bool outline = true;
    // The modulo closes the loop: at k = 3 the end of the fourth line is compared with the start
    // of the first. Points must match exactly, without tolerance.
    for (size_t k = 0; k < 4 && outline; ++k)
      outline = s[i + k].size() == 2 && meets(s[i + k][1], s[i + (k + 1) % 4][0]);
    if (!outline) continue;
    MarkedQuad quad;
    double centre[2] = {0, 0};
    for (int k = 0; k < 4; ++k) {
      quad.screen[k][0] = s[i + k][0].x;
      quad.screen[k][1] = s[i + k][0].y;
      centre[0] += quad.screen[k][0] / 4;
      centre[1] += quad.screen[k][1] / 4;
    }
    double inside[2];
    if (layout->PageAtPoint(centre, &quad.page, inside) != S_OK || quad.page < 0) continue;
    for (int k = 0; k < 4; ++k) layout->ScreenPointToPage(quad.page, quad.screen[k], -1, quad.corners[k]);
    // A later outline on the same page replaces an earlier one.
    found[quad.page] = quad;
    // With the loop's own increment this skips all four lines used, so none of them can start
    // another outline.
    i += 3;
  }
}

}  // namespace

// A null only means no page filter; it is consulted only when everyPage is set.
std::vector<MarkedQuad> MarkedQuads(IDocumentView* view, bool everyPage, const std::set<LONG>* only) {
  std::map<LONG, MarkedQuad> found;
  // Outlines are the active tool's drawing: without one there is nothing to paint for.
  vl::ComPtr<IUnknown> tool;
  if (!view || view->GetActiveTool(tool.put()) != S_OK || !tool) return {};
  vl::ComPtr<IPagesLayout> layout = LayoutOf(view);
  vl::ComPtr<IPdfDocument> doc;
  vl::ComPtr<IPageList> pages;
  LONG count = 0;
  if (!layout || FAILED(view->GetDocument(doc.put())) || !doc || FAILED(doc->GetPages(pages.put())) ||
      FAILED(pages->GetCount(&count)))
    return {};
  vl::editor::ViewPicture picture;
  vl::editor::Strokes strokes;
  if (!everyPage) {
    if (SUCCEEDED(vl::editor::PaintView(view, picture, strokes))) ReadOutlines(strokes, layout.get(), found);
  } else {
    const vl::editor::ViewLayout shown = vl::editor::GetViewLayout(view);
    // Painting changes nothing: the pages are measured once, not once for each page painted.
    struct Hold {
      IDocumentView* view;
      ~Hold() { vl::editor::HoldViewPlacements(view, false); }
    } hold{view};
    vl::editor::HoldViewPlacements(view, true);
    for (LONG i = 0; i < count; ++i) {
      if (only && !only->count(i)) continue;
      vl::editor::ViewLayout at = shown;
      // Measured at scroll 0, the page's top can serve directly as a scroll offset. With margin 10
      // and a page from 1210 to 2010, scrollY becomes 1200 and the height at least 820.
      at.scrollY = 0;
      UiRect rect{};
      if (FAILED(vl::editor::SetViewLayout(view, at)) || FAILED(layout->GetPageRect(i, &rect))) break;
      // The whole page in the window, so that its outline is under the view's pages.
      at.scrollY = rect.top - at.margin;
      at.height = std::min<LONG>(8000, std::max<LONG>(at.height, rect.bottom - rect.top + 2 * at.margin));
      std::map<LONG, MarkedQuad> painted;
      if (SUCCEEDED(vl::editor::SetViewLayout(view, at)) && SUCCEEDED(vl::editor::PaintView(view, picture, strokes)))
        ReadOutlines(strokes, layout.get(), painted);
      // Neighbouring pages may be painted too; only page i's outline is kept from this pass.
      if (auto it = painted.find(i); it != painted.end()) found[i] = it->second;
    }
    // Also reached after a break, and before hold releases the placements.
    vl::editor::SetViewLayout(view, shown);
  }
  std::vector<MarkedQuad> quads;
  for (const auto& [page, quad] : found) quads.push_back(quad);
  return quads;
}

bool IsPageBox(IDocumentView* view, const MarkedQuad& quad) {
  vl::ComPtr<IPdfDocument> doc;
  vl::ComPtr<IPageList> pages;
  vl::ComPtr<IPdfPage> page;
  double box[4] = {0, 0, 0, 0};
  if (SUCCEEDED(view->GetDocument(doc.put())) && doc && SUCCEEDED(doc->GetPages(pages.put())) &&
      SUCCEEDED(pages->GetPage(quad.page, page.put())))
    page->GetBox(kBoxCrop, box);
  const auto& q = quad.corners;
  auto near = [](double a, double b) { return std::fabs(a - b) < 1e-3; };
  // Corner 0 must be the box's left top and corner 2 its right bottom: for a box 0 0 612 792, (0,
  // 792) and (612, 0). An outline begun at another corner does not match.
  return near(q[0][0], box[0]) && near(q[0][1], box[3]) && near(q[2][0], box[2]) && near(q[2][1], box[1]);
}

}  // namespace vellora
