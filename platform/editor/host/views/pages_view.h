// The pages view of a document view in the stand-in editor: where its pages are on screen, the
// overlays painted over them, its information bar, its active tool and the scripted input that
// drives the tool. Tests and vellora use these calls; plug-ins see only the editor interfaces.
#pragma once

#include "com/comptr.h"
#include "editor/host/host.h"
#include "editor/host/views/draw_context.h"
#include "editor/sdk/sdk.h"

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace vl::editor {

// The window the pages are shown in and how: pages stack downwards with a margin between them,
// each centred across the window, scrolled up by scrollY pixels.
struct ViewLayout {
  LONG width = 800, height = 1000;  // client size in pixels
  LONG dpi = 96;
  LONG zoom = 100;      // percent: at 100 one point is dpi / 72 pixels
  LONG rotation = 0;    // the view's rotation, degrees clockwise, added to each page's own
  LONG scrollY = 0;
  LONG margin = 16;
};

HRESULT SetViewLayout(IDocumentView* view, const ViewLayout& layout);
ViewLayout GetViewLayout(IDocumentView* view);
// While held (until released with false), the view measures its pages once and reuses their
// placements whatever it is scrolled to: only for a caller that does not change the document's
// pages meanwhile, such as one that paints each page of a long document in turn.
HRESULT HoldViewPlacements(IDocumentView* view, bool hold);
// Scrolls so that the page's top sits one margin below the window's top.
HRESULT ScrollToPage(IDocumentView* view, LONG page);

// What the view did since it was opened (or ClearViewRecord).
struct ViewRecord {
  int redraws = 0;      // IPagesView::Redraw
  int refreshes = 0;    // IDocumentView::RefreshPane
  std::vector<UiRect> invalidated;  // IPagesView::InvalidateRect, in order
  bool captured = false;            // the window holds the mouse now
};
ViewRecord GetViewRecord(IDocumentView* view);
void ClearViewRecord(IDocumentView* view);

// A bar of the view's information bar as the plug-ins left it.
struct InfoBarState {
  std::u16string id;
  bool shown = false;
  std::u16string text;
  std::vector<EditorAtom> buttons;
  int flashes = 0;
};
struct InfoBarView {
  std::vector<InfoBarState> bars;
  int updates = 0;    // BeginUpdate
  int relayouts = 0;  // Relayout
};
InfoBarView GetInfoBar(IDocumentView* view);
// Presses the command's button on a shown bar of the view's information bar, as the user does:
// the command's handler executes it with code 9 and the view as target; E_INVALIDARG when no shown
// bar has the button.
HRESULT PressInfoBarButton(IDocumentView* view, std::u16string_view command);

// The whole window painted now: the pages as the engine draws them, then every overlay in the
// order it was added, then the information bar's shown bars as strips across the top.
struct ViewPicture {
  int width = 0, height = 0, stride = 0;
  std::vector<uint8_t> bgra;  // top-down rows, four bytes per pixel
  uint32_t Pixel(int x, int y) const;  // 0xAARRGGBB
};
HRESULT PaintView(IDocumentView* view, ViewPicture& picture);
// As PaintView, also giving the lines and polygons the overlays stroked (window pixels, in order).
HRESULT PaintView(IDocumentView* view, ViewPicture& picture, Strokes& strokes);
HRESULT SaveViewPicture(const ViewPicture& picture, const std::filesystem::path& png);

// Scripted input. Steps, separated by ";": "move X,Y", "down X,Y", "up X,Y", "click X,Y",
// "rclick X,Y", "drag X0,Y0 X1,Y1" (press, moves in four steps, release), "key NAME" (Delete also
// runs the editor's delete command through the active tool), "dpi N". Points are window pixels.
struct ViewStep {
  enum Kind { kMove, kDown, kUp, kRightDown, kKey, kDpi } kind = kMove;
  double x = 0, y = 0;
  LONG key = 0;  // virtual-key code
  LONG dpi = 0;
};
// Appends the parsed steps; false with a message for text it cannot read (steps stay untouched).
bool ParseViewSteps(std::string_view text, std::vector<ViewStep>& steps, std::string& error);
// Turns one step at a time into tool messages to the view's active tool; the first failure ends it.
HRESULT RunViewSteps(Host& host, IDocumentView* view, const std::vector<ViewStep>& steps);
HRESULT RunViewSteps(Host& host, IDocumentView* view, std::string_view steps);

// The cursor ids plug-ins set (IInteractionServices::SetCursor), in order.
const std::vector<LONG>& CursorLog(Host& host);

}  // namespace vl::editor
