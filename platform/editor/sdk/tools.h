// Interactive view tools that plug-ins register with the editor, and the messages the editor
// sends the active tool of a pages view.
#pragma once

#include "editor/sdk/base.h"

struct IIcon;

// Codes of IPagesViewHitTest::GetCode.
enum ToolMessageCode : LONG {
  kToolKeyDown = 256,
  kToolMouseMove = 512,
  kToolLeftDown = 513,
  kToolLeftUp = 514,
  kToolRightDown = 516,
  kToolDpiChanged = 6542,
};

// What came with a message: the key's virtual-key code, or the new dots per inch of a DPI change
// (in the low 16 bits).
struct ToolMessageRecord {
  LONG code;
  LONG key;
  LONG dpi;
};

// A message to a tool. Points are pixels of the pages view's window, y down.
struct IPagesViewHitTest : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE GetCode(LONG* code) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetRecord(ToolMessageRecord* record) = 0;
  // The pointer in the pages view's coordinates (x, y).
  virtual HRESULT STDMETHODCALLTYPE ScreenToPage(double* point) = 0;
};
VL_DECLARE_IID(IPagesViewHitTest, "6E4A2D91-0B7C-4F35-9A18-C2E5D7B40F63");

// What a tool hands IHostApplication::RefreshTool: the editor calls it (at once or later) when the
// tool is to be left.
struct IToolClosedListener : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE OnToolClosed() = 0;
};
VL_DECLARE_IID(IToolClosedListener, "B2E07C4D-93A1-4F68-8D25-E6F1A09B37C2");

struct IEditorTool : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE GetId(EditorAtom* id) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetName(BSTR* name) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetIcon(IIcon** icon) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetGroup(LONG* group) = 0;
  virtual HRESULT STDMETHODCALLTYPE IsEnabled(VARIANT_BOOL* enabled) = 0;
  virtual HRESULT STDMETHODCALLTYPE IsVisible(VARIANT_BOOL* visible) = 0;
  // The editor made the tool active in the view, or the view leaves it.
  virtual HRESULT STDMETHODCALLTYPE AttachView(IDocumentView* view) = 0;
  virtual HRESULT STDMETHODCALLTYPE DetachView(IDocumentView* view) = 0;
  virtual LONG STDMETHODCALLTYPE GetFlags() = 0;
  // message answers IPagesViewHitTest.
  virtual HRESULT STDMETHODCALLTYPE OnMessage(IPagesView* view, IUnknown* message) = 0;
  virtual HRESULT STDMETHODCALLTYPE WantsKeys(VARIANT_BOOL* wants) = 0;
  virtual HRESULT STDMETHODCALLTYPE IsModal(VARIANT_BOOL* modal) = 0;
};
VL_DECLARE_IID(IEditorTool, "AF17D7BE-6CF1-4FF2-A8A0-B93B97502BD5");
