// The objects behind a document view's pages view and information bar (host-internal).
#pragma once

#include "editor/host/host_internal.h"
#include "editor/host/views/pages_view.h"

#include <utility>

namespace vl::editor {

class PagesView;

// The pages view's window: its size and DPI come from the view's layout; it holds the mouse
// capture and passes invalidation to the view.
class PagesWindow final : public ComObject<IWindow> {
 public:
  explicit PagesWindow(PagesView* view) : view_(view) {}
  void Orphan() { view_ = nullptr; }
  bool captured() const { return captured_; }

  HRESULT STDMETHODCALLTYPE GetId(EditorAtom* id) override;
  HRESULT STDMETHODCALLTYPE GetHandle(HWND* handle) override;
  HRESULT STDMETHODCALLTYPE GetNativeWindow(HWND* handle) override;
  HRESULT STDMETHODCALLTYPE GetRootWindow(IWindow** root) override;
  HRESULT STDMETHODCALLTYPE GetParent(IWindow** parent) override;
  HRESULT STDMETHODCALLTYPE RunModal(LONG, LONG*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE EndDialog(LONG) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Destroy() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetClientRect(UiRect* rect) override;
  HRESULT STDMETHODCALLTYPE GetWindowRect(UiRect* rect) override { return GetClientRect(rect); }
  HRESULT STDMETHODCALLTYPE SetWindowRect(const UiRect*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetRect(const UiRect*, LONG) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetDpi(LONG* dpi) override;
  HRESULT STDMETHODCALLTYPE SetText(LPCWSTR) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetText(BSTR* text) override;
  HRESULT STDMETHODCALLTYPE Show(LONG, LONG) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE IsVisible() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE Enable(LONG) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE IsEnabled() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE SetStyle(ULONG, ULONG) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetExtendedStyle(ULONG) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetEventHandler(IWindowEventHandler*, IWindowEventHandler*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE AddEventHandler(IWindowEventHandler*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE QueryControl(REFIID, LONG, void** control) override;
  HRESULT STDMETHODCALLTYPE SetTimer(ULONG_PTR, LONG, LONG) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE KillTimer(ULONG_PTR) override { return S_FALSE; }
  HRESULT STDMETHODCALLTYPE PostMessage(UINT, ULONG_PTR, LONG_PTR) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE CaptureMouse() override {
    captured_ = true;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE ReleaseMouse() override {
    captured_ = false;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE HasMouseCapture() override { return captured_ ? S_OK : S_FALSE; }
  HRESULT STDMETHODCALLTYPE InvalidateRect(const UiRect* rect, LONG erase) override;
  HRESULT STDMETHODCALLTYPE GetSystemMetric(LONG, LONG* value) override;
  HRESULT STDMETHODCALLTYPE HasFocus() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE SetFocus(LONG) override { return S_OK; }

 private:
  PagesView* view_;  // the view owns the window
  bool captured_ = false;
};

// Where one page is drawn: its crop box, total rotation and scale, and its rectangle on screen.
struct PagePlacement {
  LONG index = -1;
  double box[4] = {0, 0, 0, 0};
  LONG rotation = 0;   // page's own plus the view's, degrees clockwise
  LONG viewRotation = 0;
  double scale = 1;    // pixels per point
  double left = 0, top = 0;
  double width = 0, height = 0;  // on screen, after rotation
};

class PagesView final : public ComObject<IPagesView, IPagesLayout> {
 public:
  // owner: the document view that holds this object (not counted).
  PagesView(HostState& state, IDocumentView* owner);
  ~PagesView() override;
  void Orphan();

  HRESULT STDMETHODCALLTYPE ShowNotice(LPCWSTR text, LONG, ULONG textColour, ULONG frameColour, LONG duration,
                                       LONG) override;
  HRESULT STDMETHODCALLTYPE GetDocumentView(IDocumentView** view) override;
  HRESULT STDMETHODCALLTYPE AddOverlay(LONG kind, IUnknown* overlay, LONG flags) override;
  HRESULT STDMETHODCALLTYPE RemoveOverlay(LONG kind, IUnknown* overlay) override;
  HRESULT STDMETHODCALLTYPE GetLayout(IPagesLayout** layout) override;
  HRESULT STDMETHODCALLTYPE Redraw() override;
  HRESULT STDMETHODCALLTYPE InvalidateRect(const UiRect* rect) override;
  HRESULT STDMETHODCALLTYPE GetWindow(IWindow** window) override;

  HRESULT STDMETHODCALLTYPE GetVisiblePages(IVisiblePages** pages) override;
  HRESULT STDMETHODCALLTYPE PagePointToScreen(LONG page, const double* point, LONG, double* screen) override;
  HRESULT STDMETHODCALLTYPE ScreenPointToPage(LONG page, const double* screen, LONG, double* point) override;
  HRESULT STDMETHODCALLTYPE PageAtPoint(const double* screen, LONG* page, double* point) override;
  HRESULT STDMETHODCALLTYPE PageToScreen(LONG page, const double* rect, LONG, UiRect* screen) override;
  HRESULT STDMETHODCALLTYPE GetPageRect(LONG page, UiRect* rect) override;

  ViewLayout layout;
  ViewRecord record;
  IDocumentView* owner() const { return owner_; }
  PagesWindow* window() const { return window_.get(); }
  // Placements of every page of the document, in index order.
  HRESULT Place(std::vector<PagePlacement>& placements);
  // While held, the pages are measured once and their placements reused (moved with the scroll)
  // until the hold ends: for a caller that paints page after page of a document it leaves alone.
  void HoldPlacements(bool hold);
  // strokes: when set, receives what the overlays stroke.
  HRESULT Paint(ViewPicture& picture, Strokes* strokes = nullptr);
  // The page that takes up most of the window's height (0 for a document without pages).
  LONG CurrentPage();
  // Scrolls the pages up by dy pixels and tells the listeners of "e.pagesView.endLayoutChanging".
  HRESULT ScrollBy(LONG dy);

 private:
  HRESULT Placement(LONG page, PagePlacement& placement);
  HostState& state_;
  IDocumentView* owner_;
  ComPtr<PagesWindow> window_;
  std::vector<std::pair<LONG, ComPtr<IUnknown>>> overlays_;
  bool holding_ = false;
  bool held_ = false;
  ViewLayout heldLayout_;
  std::vector<PagePlacement> heldPlacements_;  // at the scroll of heldLayout_
};

struct InfoBarEntry {
  InfoBarState state;
};

class InfoBar final : public ComObject<IInfoBar> {
 public:
  explicit InfoBar(HostState& state) : state_(state) {}
  HRESULT STDMETHODCALLTYPE BeginUpdate() override;
  HRESULT STDMETHODCALLTYPE IsShown(LPCWSTR bar) override;
  HRESULT STDMETHODCALLTYPE Show(LPCWSTR bar, LONG flags) override;
  HRESULT STDMETHODCALLTYPE Hide(LPCWSTR bar) override;
  HRESULT STDMETHODCALLTYPE AddButton(LPCWSTR bar, EditorAtom command, LONG position, LONG flags,
                                      LPCWSTR text) override;
  HRESULT STDMETHODCALLTYPE SetText(LPCWSTR bar, LPCWSTR text) override;
  HRESULT STDMETHODCALLTYPE Relayout() override;
  HRESULT STDMETHODCALLTYPE Flash(LPCWSTR bar, IUnknown*, LONG) override;
  // The user presses the command's button on a shown bar: its handler executes it with code 9.
  HRESULT Press(IDocumentView* owner, EditorAtom command);
  InfoBarView view;

 private:
  InfoBarState* Find(LPCWSTR bar, bool make);
  HostState& state_;
};

// The parts of a document view made by document_views.cpp (null for views of another editor).
PagesView* PagesViewOf(IDocumentView* view);
InfoBar* InfoBarOf(IDocumentView* view);
// The view's active tool (null: none), its identity.
ComPtr<IUnknown> ActiveToolOf(IDocumentView* view);

}  // namespace vl::editor
