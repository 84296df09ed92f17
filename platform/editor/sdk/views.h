// Document views: the view's document, its undo history, its window, its active tool and its
// information bar.
#pragma once

#include "editor/sdk/base.h"
#include "editor/sdk/selection.h"

// Changes made between BeginGroup and EndGroup are undone as one step.
struct IUndoHistory : public IUnknown {
  // Atoms of the group's title, description and tip.
  virtual HRESULT STDMETHODCALLTYPE BeginGroup(EditorAtom title, EditorAtom description, EditorAtom tip) = 0;
  // flags are one value, not bits: kUndoGroupRollBack undoes the group's changes and leaves no
  // undo step; any other value (0, or -1 for an operation that keeps what it finished although it
  // did not succeed) keeps the group as one undo step. A group inside another cannot be rolled
  // back on its own: E_NOTIMPL, and its changes stay part of the outer group.
  virtual HRESULT STDMETHODCALLTYPE EndGroup(LONG flags) = 0;
};
constexpr LONG kUndoGroupRollBack = 2;
VL_DECLARE_IID(IUndoHistory, "801EF6AD-7DD2-4A93-BC1B-5004FB755286");

// The strip above a view's pages that shows the registered bars (IHostApplication::RegisterInfoBar)
// by id. Changes show after Relayout.
struct IInfoBar : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE BeginUpdate() = 0;
  // S_OK when the bar is shown, S_FALSE when not.
  virtual HRESULT STDMETHODCALLTYPE IsShown(LPCWSTR bar) = 0;
  virtual HRESULT STDMETHODCALLTYPE Show(LPCWSTR bar, LONG flags) = 0;
  virtual HRESULT STDMETHODCALLTYPE Hide(LPCWSTR bar) = 0;
  // A button that executes the command (code 9) through its handler; position -1 appends.
  virtual HRESULT STDMETHODCALLTYPE AddButton(LPCWSTR bar, EditorAtom command, LONG position, LONG flags,
                                              LPCWSTR text) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetText(LPCWSTR bar, LPCWSTR text) = 0;
  virtual HRESULT STDMETHODCALLTYPE Relayout() = 0;
  // Draws the user's eye to the bar.
  virtual HRESULT STDMETHODCALLTYPE Flash(LPCWSTR bar, IUnknown* reserved1, LONG reserved2) = 0;
};
VL_DECLARE_IID(IInfoBar, "5D29B7E4-8A13-4C6F-B0E2-7F4A19C3D685");

struct IDocumentView : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE GetDocument(IPdfDocument** document) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetUndoHistory(IUndoHistory** history) = 0;
  // Selects the objects of a selection (a field set) in the view.
  virtual HRESULT STDMETHODCALLTYPE SelectObject(IUnknown* selection) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetWindow(IDocumentWindow** window) = 0;
  // S_FALSE and null without an active tool.
  virtual HRESULT STDMETHODCALLTYPE GetActiveTool(IUnknown** tool) = 0;
  // Detaches the active tool from the view and attaches the new one (null: none).
  virtual HRESULT STDMETHODCALLTYPE SetActiveTool(IUnknown* tool) = 0;
  // A pane of the view by name ("pagesView"); S_FALSE and null when it has none of that name.
  virtual HRESULT STDMETHODCALLTYPE GetSubView(LPCWSTR name, IUnknown** pane) = 0;
  // Repaints the view's panes; flags -1: all of them.
  virtual HRESULT STDMETHODCALLTYPE RefreshPane(LONG flags) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetInfoBar(IInfoBar** bar) = 0;
  // What the user selected in the view (ISelection; ISnapshotSelection or IContentSelection);
  // S_FALSE and null when nothing is selected.
  virtual HRESULT STDMETHODCALLTYPE GetSelection(ISelection** selection) = 0;
  // The page index the view shows most of.
  virtual HRESULT STDMETHODCALLTYPE GetCurrentPage(LONG* page) = 0;
};
VL_DECLARE_IID(IDocumentView, "FDC9B522-4F89-489A-A109-B85D495A11F1");
