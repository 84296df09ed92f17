// UiEventHandler: the base of FieldScout's dialog and control handlers. The editor's event codes
// become calls of hooks, then every event not consumed reaches the class's OnEvent.
#pragma once

#include "com/comptr.h"
#include "com/object.h"
#include "editor/sdk/sdk.h"

#include <cstdint>

namespace fieldscout {

class UiEventHandler : public vl::ComObject<IWindowEventHandler> {
 public:
  UiEventHandler() = default;

  // IDispatch: the handlers add no dispatch members.
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override {
    if (!count) return E_POINTER;
    *count = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
    return E_NOTIMPL;
  }

  HRESULT STDMETHODCALLTYPE GetWindow(IWindow** window) override;
  LONG STDMETHODCALLTYPE Reserved8() override { return 0; }
  LONG STDMETHODCALLTYPE HandleEvent(IWindow* window, IWindowEvent* event) override;
  LONG STDMETHODCALLTYPE Reserved10() override { return 0; }

  IWindow* window() const { return window_; }
  IControlContainer* container() const { return container_.get(); }

 protected:
  ~UiEventHandler() override = default;
  void* QueryExtra(REFIID iid) override {
    return IsEqualIID(iid, __uuidof(IDispatch)) ? static_cast<IDispatch*>(static_cast<IWindowEventHandler*>(this))
                                                : nullptr;
  }

  // Runs the dialog of the plug-in's layout resource (101) modally with this handler: 1 when it
  // ended with OK, 2 otherwise (also when it could not be made).
  LONG RunModalFromResource(IInteractionServices* interaction, IWindow* owner, LPCWSTR dialogName);

  // The generic handler; its result is HandleEvent's.
  virtual LONG OnEvent(IWindow* window, UiEventRecord* record, IWindowEvent* event) {
    (void)window, (void)record, (void)event;
    return 0;
  }
  // Null detaches.
  virtual void Attach(IWindow* window);
  virtual void Initialize();

  // Per-event hooks (codes 6501, 6502, 6503, 6504, 6500, 6471, 6519, 6520, 6541, 6542, 6543,
  // 6544). A and C answer 0 to consume their event.
  virtual LONG HookA() { return 1; }
  virtual void HookB() {}
  virtual LONG HookC(LONGLONG sender) {
    (void)sender;
    return 1;
  }
  virtual void HookD(LONGLONG sender) { (void)sender; }
  virtual void HookE() {}
  virtual void HookF() {}
  virtual void HookG() {}
  virtual void HookH() {}
  virtual void HookI(LONG value) { (void)value; }
  virtual void HookJ(LONG value) { (void)value; }
  virtual void HookK(LONG value) { (void)value; }
  virtual void HookL(LONG value) { (void)value; }

  virtual void OnInit() {}
  virtual void OnCreate(uint32_t flag) { (void)flag; }
  virtual void BeforeCreate(uint32_t flag) { (void)flag; }
  virtual void AfterCreate(uint32_t flag) { (void)flag; }
  // Detach runs them as second, first, third.
  virtual void OnDetachFirst() {}
  virtual void OnDetachSecond() {}
  virtual void OnDetachThird() {}

  vl::ComPtr<IUnknown> attached_;           // released at detach
  IWindow* window_ = nullptr;               // borrowed while attached
  // Held: the stand-in editor makes a container object per request.
  vl::ComPtr<IControlContainer> container_;
  uint32_t flags_ = 1;
};

// A new page-range object for the document's pages, loaded from node (the editor's control first
// initialises the node unless the editor is quiet); null when the editor gives none.
vl::ComPtr<IPageRangeControl> NewBoundPageRange(IHostApplication* app, IUtilityServices* utilities,
                                                IPdfDocument* document, IValueNode* node);

}  // namespace fieldscout
