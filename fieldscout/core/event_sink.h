// PluginEventSink: the editor's event listener and command handler for FieldScout. It points back
// to the plug-in without holding a reference; the plug-in clears that pointer when it lets the sink
// go, because the editor keeps the sink (subscriptions) after the plug-in object is gone.
#pragma once

#include "com/object.h"
#include "core/utilities.h"
#include "editor/sdk/sdk.h"

namespace fieldscout {

class FieldScoutPlugin;

class PluginEventSink : public vl::ComObject<IEventListener>, public ICommandHandler {
 public:
  explicit PluginEventSink(FieldScoutPlugin* plugin) : plugin_(plugin) {}

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
    return ComObject::QueryInterface(riid, ppv);
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ComObject::AddRef(); }
  ULONG STDMETHODCALLTYPE Release() override { return ComObject::Release(); }

  // IDispatch: the sink has no type information of its own.
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override;
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
    return E_NOTIMPL;
  }

  // IEventListener
  HRESULT STDMETHODCALLTYPE OnEvent(EditorAtom event, IUnknown* argument, IUnknown* data) override;

  // ICommandHandler (handed to the editor directly, not through QueryInterface)
  HRESULT STDMETHODCALLTYPE Reserved3() override { return slot_defaults::NotImplemented(); }
  HRESULT STDMETHODCALLTYPE Reserved4() override { return slot_defaults::NotImplemented(); }
  HRESULT STDMETHODCALLTYPE GetState(ICommand* command, IUnknown* argument, IUnknown* target,
                                     LONG* state) override;
  HRESULT STDMETHODCALLTYPE Reserved6() override { return slot_defaults::NotImplemented(); }
  HRESULT STDMETHODCALLTYPE Execute(LONG code, ICommand* command, IUnknown* argument, IUnknown* target) override;
  HRESULT STDMETHODCALLTYPE Reserved8() override { return slot_defaults::NotImplemented(); }

  ICommandHandler* handler() { return this; }
  FieldScoutPlugin* plugin() const { return plugin_; }
  // Called by the plug-in when it lets the sink go; later calls find no plug-in.
  void Detach() { plugin_ = nullptr; }

 protected:
  void* QueryExtra(REFIID riid) override;

 private:
  FieldScoutPlugin* plugin_;
};

}  // namespace fieldscout
