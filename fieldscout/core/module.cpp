// FieldScout.dll's one export: the factory of the plug-in object.
#include "core/plugin.h"

#include "win32/types.h"

extern "C" VL_EXPORT HRESULT FieldScout_CreatePlugin(void*, void*, IEditorPlugin** plugin) {
  if (!plugin) return E_POINTER;
  *plugin = nullptr;
  auto object = vl::MakeCom<fieldscout::FieldScoutPlugin>();
  if (!object) return E_OUTOFMEMORY;
  return object->QueryInterface(__uuidof(IEditorPlugin), reinterpret_cast<void**>(plugin));
}
