// PageEdgesTool: the view tool with which the user corrects page-edge quads. The editor keeps it
// after the plug-in object is gone, so its back pointer is cleared then and checked before use.
// It keeps one PageEdgesViewMarker per document view it is attached to.
#pragma once

#include "com/object.h"
#include "edges/page_edges_view.h"
#include "editor/sdk/sdk.h"

#include <map>

namespace fieldscout {

class FieldScoutPlugin;
class PageEdgesTool;

// Handed to IHostApplication::RefreshTool: leaves the tool in the editor's active view.
class ToolClosedListener : public vl::ComObject<IToolClosedListener> {
 public:
  explicit ToolClosedListener(PageEdgesTool* tool) : tool_(tool) {}
  HRESULT STDMETHODCALLTYPE OnToolClosed() override;
  void Detach() { tool_ = nullptr; }

 private:
  PageEdgesTool* tool_;  // the tool owns the listener
};

class PageEdgesTool : public vl::ComObject<IEditorTool, ICommandHandler> {
 public:
  explicit PageEdgesTool(FieldScoutPlugin* plugin);

  // IEditorTool
  HRESULT STDMETHODCALLTYPE GetId(EditorAtom* id) override;
  HRESULT STDMETHODCALLTYPE GetName(BSTR* name) override;
  HRESULT STDMETHODCALLTYPE GetIcon(IIcon** icon) override;
  HRESULT STDMETHODCALLTYPE GetGroup(LONG* group) override;
  HRESULT STDMETHODCALLTYPE IsEnabled(VARIANT_BOOL* enabled) override;
  HRESULT STDMETHODCALLTYPE IsVisible(VARIANT_BOOL* visible) override;
  HRESULT STDMETHODCALLTYPE AttachView(IDocumentView* view) override;
  HRESULT STDMETHODCALLTYPE DetachView(IDocumentView* view) override;
  LONG STDMETHODCALLTYPE GetFlags() override { return 0; }
  HRESULT STDMETHODCALLTYPE OnMessage(IPagesView* view, IUnknown* message) override;
  HRESULT STDMETHODCALLTYPE WantsKeys(VARIANT_BOOL* wants) override;
  HRESULT STDMETHODCALLTYPE IsModal(VARIANT_BOOL* modal) override;

  // ICommandHandler: the editor's "cmd.delete" while the tool is active.
  HRESULT STDMETHODCALLTYPE Reserved3() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Reserved4() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetState(ICommand* command, IUnknown* argument, IUnknown* target, LONG* state) override;
  HRESULT STDMETHODCALLTYPE Reserved6() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Execute(LONG code, ICommand* command, IUnknown* argument, IUnknown* target) override;
  HRESULT STDMETHODCALLTYPE Reserved8() override { return E_NOTIMPL; }

  FieldScoutPlugin* plugin() const { return plugin_; }
  void Detach();
  IToolClosedListener* closedListener() const { return listener_.get(); }

  // Whether this tool is the view's active tool (by identity).
  bool IsActiveIn(IDocumentView* view) const;
  // The marker of a document view (borrowed), or null.
  PageEdgesViewMarker* MarkerOf(IDocumentView* view) const;
  PageEdgesViewMarker* MarkerOfTarget(IUnknown* target) const;
  size_t markerCount() const { return markers_.size(); }

  // The operations of the plug-in's commands and events on a view's marker.
  HRESULT AddQuadToCurrentPage(IDocumentView* view);
  HRESULT DeleteSelectedQuad(IDocumentView* view);
  HRESULT ResetSelectedQuad(IDocumentView* view);
  void ClearViewQuadSelection(IDocumentView* view, bool dropSelection);
  void SetViewQuadsVisible(IDocumentView* view, bool visible);
  void ReloadViewQuads(IDocumentView* view);
  void RelayoutVisibleQuads(IPagesView* pagesView, IUnknown* eventData);

 protected:
  ~PageEdgesTool() override;

 private:
  HRESULT HandleMouse(IPagesView* pagesView, IPagesViewHitTest* message, LONG code);
  FieldScoutPlugin* plugin_;
  vl::ComPtr<ToolClosedListener> listener_;
  std::map<uintptr_t, vl::ComPtr<PageEdgesViewMarker>> markers_;
};

}  // namespace fieldscout
