// The event sink; event and command handling grow here with the features they start.
#include "core/event_sink.h"

#include "com/comptr.h"
#include "com/hresult_error.h"
#include "core/atoms.h"
#include "formfinder/identify_command.h"

namespace fieldscout {

HRESULT PluginEventSink::GetTypeInfoCount(UINT* count) {
  if (!count) return E_POINTER;
  *count = 0;
  return S_OK;
}

void* PluginEventSink::QueryExtra(REFIID riid) {
  if (IsEqualIID(riid, __uuidof(IDispatch))) return static_cast<IDispatch*>(static_cast<IEventListener*>(this));
  return nullptr;
}

HRESULT PluginEventSink::OnEvent(EditorAtom, IUnknown* argument, IUnknown* data) {
  if (!plugin_ || !argument || !data) return S_FALSE;
  return S_OK;
}

HRESULT PluginEventSink::GetState(ICommand* command, IUnknown*, IUnknown*, LONG* state) {
  if (!state) return E_POINTER;
  if (!plugin_ || !command) return S_FALSE;  // unknown commands keep the state the editor gave
  return S_FALSE;
}

HRESULT PluginEventSink::Execute(LONG, ICommand* command, IUnknown*, IUnknown* target) {
  if (!plugin_ || !command) return S_FALSE;
  EditorAtom id = command->GetId();
  if (id && (id == PluginAtom(u"cmd.fieldScout") || id == PluginAtom(u"cmd.fieldScoutRgn"))) {
    vl::ComPtr<IDocumentView> view;
    if (target) target->QueryInterface(IID_PPV_ARGS(view.put()));
    return vl::ComBoundary(
        [&] { return RunFieldIdentifyCommand(*plugin_, view.get(), id == PluginAtom(u"cmd.fieldScoutRgn")); });
  }
  return S_FALSE;
}

}  // namespace fieldscout
