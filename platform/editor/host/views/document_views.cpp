// Document views: the windows the editor shows documents in, each with the document's undo history,
// and the page-range preset a command takes from the view's selection.
#include "editor/host/host_internal.h"

#include "editor/host/documents/documents.h"
#include "editor/host/views/view_objects.h"

namespace vl::editor {
namespace {

class UndoHistory : public ComObject<IUndoHistory> {
 public:
  UndoHistory(HostState& state, ComPtr<IPdfDocument> document) : state_(state), document_(std::move(document)) {}

  HRESULT STDMETHODCALLTYPE BeginGroup(EditorAtom title, EditorAtom, EditorAtom) override {
    if (HRESULT hr = state_.Enter("IUndoHistory::BeginGroup", AtomText(title)); FAILED(hr)) return hr;
    // Nested groups keep the position of the outermost one, since that is the point a rollback
    // returns to. It has to be read before the group opens.
    if (open_ == 0)
      if (HRESULT hr = DocumentHistoryPosition(document_.get(), &begunAt_); FAILED(hr)) return hr;
    if (HRESULT hr = BeginDocumentGroup(document_.get(), ToUtf8(AtomText(title))); FAILED(hr)) return hr;
    // Counted once the document has opened its group, so a BeginGroup that failed must not be
    // paired with an EndGroup.
    ++open_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE EndGroup(LONG flags) override {
    if (HRESULT hr = state_.Enter("IUndoHistory::EndGroup"); FAILED(hr)) return hr;
    if (open_ == 0) return E_UNEXPECTED;
    // The group counts as closed from here on, whatever the document calls below return.
    --open_;
    if (flags != kUndoGroupRollBack) return EndDocumentGroup(document_.get());
    // begunAt_ knows just the outermost start, so an inner group cannot be rolled back alone. With
    // two groups open, a rollback closes the inner one, keeps its edits, returns E_NOTIMPL and
    // leaves the outer group open.
    if (open_ > 0) {
      EndDocumentGroup(document_.get());
      return E_NOTIMPL;
    }
    return RollBackDocumentGroup(document_.get(), begunAt_);
  }

 private:
  HostState& state_;
  ComPtr<IPdfDocument> document_;
  int open_ = 0;
  int begunAt_ = 0;  // the history's position before the outermost group
};

// Owns its history, pages pane and info bar for its whole life; selection and tool come and go.
// The pages pane gets a plain pointer back to the view, which adds no reference and so makes no
// cycle.
class DocumentView : public ComObject<IDocumentView> {
 public:
  DocumentView(HostState& state, ComPtr<IPdfDocument> document)
      : state_(state),
        document_(document),
        history_(MakeCom<UndoHistory>(state, document).get()),
        pages_(MakeCom<PagesView>(state, this)),
        infoBar_(MakeCom<InfoBar>(state)) {}
  ~DocumentView() override {
    // A caller may still hold the pane from GetSubView after the view is gone, so the pane is told
    // to let go of its back pointer.
    if (pages_) pages_->Orphan();
  }

  HRESULT STDMETHODCALLTYPE GetDocument(IPdfDocument** document) override {
    if (!document) return E_POINTER;
    if (HRESULT hr = state_.Enter("IDocumentView::GetDocument"); FAILED(hr)) {
      *document = nullptr;
      return hr;
    }
    return document_.copy_to(document);
  }
  HRESULT STDMETHODCALLTYPE GetUndoHistory(IUndoHistory** history) override {
    if (!history) return E_POINTER;
    *history = nullptr;
    if (HRESULT hr = state_.Enter("IDocumentView::GetUndoHistory"); FAILED(hr)) return hr;
    if (!history_) return E_OUTOFMEMORY;
    return history_.copy_to(history);
  }
  HRESULT STDMETHODCALLTYPE SelectObject(IUnknown* selection) override {
    if (HRESULT hr = state_.Enter("IDocumentView::SelectObject"); FAILED(hr)) return hr;
    // Stored before the event fires, so a listener that asks the view for its selection gets the
    // new one. The event also fires when the same object is selected again.
    selection_ = ComPtr<IUnknown>(selection);
    if (!state_.events) return S_OK;
    return state_.events->Fire(AtomOf(u"e.docSelection.changed"), state_.application.get(),
                               static_cast<IDocumentView*>(this));
  }
  HRESULT STDMETHODCALLTYPE GetWindow(IDocumentWindow** window) override {
    if (!window) return E_POINTER;
    *window = nullptr;
    if (HRESULT hr = state_.Enter("IDocumentView::GetWindow"); FAILED(hr)) return hr;
    return DocumentWindowOf(state_, static_cast<IDocumentView*>(this), window);
  }
  HRESULT STDMETHODCALLTYPE GetActiveTool(IUnknown** tool) override {
    if (!tool) return E_POINTER;
    *tool = nullptr;
    if (HRESULT hr = state_.Enter("IDocumentView::GetActiveTool"); FAILED(hr)) return hr;
    // No active tool is not an error: the caller gets S_FALSE and a null pointer.
    if (!tool_) return S_FALSE;
    return tool_.copy_to(tool);
  }
  HRESULT STDMETHODCALLTYPE SetActiveTool(IUnknown* tool) override {
    if (HRESULT hr = state_.Enter("IDocumentView::SetActiveTool"); FAILED(hr)) return hr;
    // COM promises equal pointers for one object only for IUnknown, so tools are kept and compared
    // by that. Passing the active tool again through another interface gives S_FALSE, with no
    // detach or attach.
    ComPtr<IUnknown> next = Identity(tool);
    if (next.get() == tool_.get()) return S_FALSE;
    // Checked before the old tool is touched, so a refused object leaves the active tool in place.
    // Null passes and just takes the current tool off.
    if (next && !next.query<IEditorTool>()) return E_INVALIDARG;
    // The old tool leaves first; a detach that activates yet another tool wins over this call.
    ComPtr<IUnknown> old = std::exchange(tool_, nullptr);
    if (auto leaving = old.query<IEditorTool>()) leaving->DetachView(this);
    if (tool_) return S_FALSE;
    // Set before AttachView, so a tool that asks the view for the active tool while attaching
    // finds itself.
    tool_ = next;
    if (auto coming = next.query<IEditorTool>()) {
      if (HRESULT hr = coming->AttachView(this); FAILED(hr)) {
        // The old tool is already detached and is not put back; after a failed attach the view has
        // no tool.
        tool_ = nullptr;
        return hr;
      }
    }
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetSubView(LPCWSTR name, IUnknown** pane) override {
    if (!pane) return E_POINTER;
    *pane = nullptr;
    if (HRESULT hr = state_.Enter("IDocumentView::GetSubView", name ? name : u""); FAILED(hr)) return hr;
    // The one pane known by name is pagesView, matched with case; other names and null give
    // S_FALSE with a null pane.
    if (!name || std::u16string_view(name) != u"pagesView" || !pages_) return S_FALSE;
    *pane = pages_->Identity();
    (*pane)->AddRef();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE RefreshPane(LONG) override {
    if (HRESULT hr = state_.Enter("IDocumentView::RefreshPane"); FAILED(hr)) return hr;
    // Nothing is painted here, the request is just counted in the pane's record.
    if (pages_) ++pages_->record.refreshes;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetInfoBar(IInfoBar** bar) override {
    if (!bar) return E_POINTER;
    *bar = nullptr;
    if (HRESULT hr = state_.Enter("IDocumentView::GetInfoBar"); FAILED(hr)) return hr;
    if (!infoBar_) return E_OUTOFMEMORY;
    return ComPtr<IInfoBar>(infoBar_.get()).copy_to(bar);
  }
  HRESULT STDMETHODCALLTYPE GetSelection(ISelection** selection) override {
    if (!selection) return E_POINTER;
    *selection = nullptr;
    if (HRESULT hr = state_.Enter("IDocumentView::GetSelection"); FAILED(hr)) return hr;
    // The selection is kept as a bare IUnknown, so whether it is an ISelection is asked anew on
    // each call. The reference gained by the query passes to the caller through detach.
    auto shown = selection_ ? selection_.query<ISelection>() : nullptr;
    if (!shown) return S_FALSE;  // nothing, or a selection of fields
    *selection = shown.detach();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetCurrentPage(LONG* page) override {
    if (!page) return E_POINTER;
    *page = 0;
    if (HRESULT hr = state_.Enter("IDocumentView::GetCurrentPage"); FAILED(hr)) return hr;
    if (pages_) *page = pages_->CurrentPage();
    return S_OK;
  }

  const ComPtr<IUnknown>& selection() const { return selection_; }
  PagesView* pages() const { return pages_.get(); }
  InfoBar* infoBar() const { return infoBar_.get(); }
  const ComPtr<IUnknown>& tool() const { return tool_; }

 private:
  // Needed as a member: inside the class, the Identity() inherited from ComObject would hide a
  // free function of that name.
  static ComPtr<IUnknown> Identity(IUnknown* object) {
    ComPtr<IUnknown> identity;
    if (object) object->QueryInterface(IID_PPV_ARGS(identity.put()));
    return identity;
  }
  HostState& state_;
  ComPtr<IPdfDocument> document_;
  ComPtr<IUndoHistory> history_;
  ComPtr<IUnknown> selection_;
  ComPtr<PagesView> pages_;
  ComPtr<InfoBar> infoBar_;
  ComPtr<IUnknown> tool_;
};

ComPtr<IUnknown> Identity(IUnknown* object) {
  ComPtr<IUnknown> identity;
  if (object) object->QueryInterface(IID_PPV_ARGS(identity.put()));
  return identity;
}

}  // namespace

HRESULT OpenDocumentView(HostState& state, IPdfDocument* document, IDocumentView** view) {
  if (!view) return E_POINTER;
  *view = nullptr;
  if (!document) return E_INVALIDARG;
  // One document can be reached through several interface pointers; its IUnknown is the same for
  // all of them. The list holds a reference to it, so the address cannot be reused by another
  // document while the entry exists.
  ComPtr<IUnknown> key = Identity(document);
  for (auto& [doc, open] : state.views)
    if (doc.get() == key.get()) {
      state.activeView = open;
      return open.copy_to(view);
    }
  auto made = MakeCom<DocumentView>(state, ComPtr<IPdfDocument>(document));
  if (!made) return E_OUTOFMEMORY;
  ComPtr<IDocumentView> opened(made.get());
  state.views.emplace_back(key, opened);
  state.activeView = opened;
  return opened.copy_to(view);
}

// The pointer is borrowed: the view owns the pane, so keep the view alive while using it. A null
// view gives null.
PagesView* PagesViewOf(IDocumentView* view) {
  auto* own = dynamic_cast<DocumentView*>(view);
  return own ? own->pages() : nullptr;
}

InfoBar* InfoBarOf(IDocumentView* view) {
  auto* own = dynamic_cast<DocumentView*>(view);
  return own ? own->infoBar() : nullptr;
}

ComPtr<IUnknown> ActiveToolOf(IDocumentView* view) {
  auto* own = dynamic_cast<DocumentView*>(view);
  return own ? own->tool() : nullptr;
}

ComPtr<IUnknown> ViewSelection(IDocumentView* view) {
  auto* own = dynamic_cast<DocumentView*>(view);
  return own ? own->selection() : nullptr;
}

HRESULT FindDocumentView(HostState& state, IPdfDocument* document, IDocumentView** view) {
  if (!view) return E_POINTER;
  *view = nullptr;
  if (!document) return E_INVALIDARG;
  ComPtr<IUnknown> key = Identity(document);
  for (auto& [doc, open] : state.views)
    if (doc.get() == key.get()) return open.copy_to(view);
  return S_FALSE;  // the document is not shown in a window
}

HRESULT InitPageRangeNode(HostState& state, IValueNode* node, LONG, LONG type) {
  if (!node) return E_INVALIDARG;
  if (type == kPageRangeRegion) {
    // The region the user selected in the view.
    if (state.selectionPage < 0) return E_UNEXPECTED;
    node->WriteInt(u"Type", kPageRangeRegion);
    node->WriteInt(u"Page", state.selectionPage);
    // The keys follow the order of selectionRect, so X0 takes element 0 and Y1 element 3.
    const char16_t* keys[] = {u"X0", u"Y0", u"X1", u"Y1"};
    for (int k = 0; k < 4; ++k) node->WriteDouble(keys[k], state.selectionRect[k]);
    return S_OK;
  }
  // Other presets keep what the node holds; an empty node selects every page.
  LONG current = 0;
  if (node->ReadInt(u"Type", 0, &current) != S_OK) {
    VARIANT_BOOL flag = VARIANT_FALSE;
    // Type may be stored as a number or as a flag; either counts as already set and is left alone.
    // Only when both reads fail to return S_OK is the default written.
    if (node->ReadBool(u"Type", VARIANT_FALSE, &flag) != S_OK) node->WriteInt(u"Type", kPageRangeAll);
  }
  return S_OK;
}

}  // namespace vl::editor
