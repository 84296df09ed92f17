// Document views as operations see them: the view's document and its undo history.
#pragma once

#include "editor/sdk/base.h"

// Changes made between BeginGroup and EndGroup are undone as one step.
struct IUndoHistory : public IUnknown {
  // Atoms of the group's title, description and tip.
  virtual HRESULT STDMETHODCALLTYPE BeginGroup(EditorAtom title, EditorAtom description, EditorAtom tip) = 0;
  // flags 0: the group is kept as one undo step.
  virtual HRESULT STDMETHODCALLTYPE EndGroup(LONG flags) = 0;
};
VL_DECLARE_IID(IUndoHistory, "801EF6AD-7DD2-4A93-BC1B-5004FB755286");

struct IDocumentView : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE GetDocument(IPdfDocument** document) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetUndoHistory(IUndoHistory** history) = 0;
  // Selects the objects of a selection (a field set) in the view.
  virtual HRESULT STDMETHODCALLTYPE SelectObject(IUnknown* selection) = 0;
};
VL_DECLARE_IID(IDocumentView, "FDC9B522-4F89-489A-A109-B85D495A11F1");
