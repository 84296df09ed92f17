// The operation factory; FieldScout's operations are added here as they are built.
#include "core/operation_factory.h"

namespace fieldscout {

HRESULT PluginOperationFactory::CreateOperation(IUnknown*, EditorAtom, IOperation** operation) {
  if (!operation) return E_POINTER;
  *operation = nullptr;
  if (!plugin_) return E_FAIL;
  return E_NOTIMPL;
}

}  // namespace fieldscout
