// Operations: the editor creates them by id through the factories plug-ins registered, and runs them.
#include "editor/host/host_internal.h"
#include "editor/host/forms/forms.h"
#include "editor/host/content/content_model.h"
#include "editor/host/selection/selection.h"

namespace vl::editor {

HRESULT CreateOperationByAtom(HostState& state, IHostApplication* application, EditorAtom id,
                              IOperation** operation) {
  if (!operation) return E_POINTER;
  *operation = nullptr;
  if (!id) return E_INVALIDARG;
  if (SUCCEEDED(CreateEditorOperation(state, id, operation))) return S_OK;
  if (SUCCEEDED(CreateContentOperation(state, id, operation))) return S_OK;
  if (SUCCEEDED(CreateSelectionOperation(state, id, operation))) return S_OK;
  if (SUCCEEDED(CreateOpenDocOperation(state, id, operation))) return S_OK;
  // Otherwise the first factory that makes the id wins. A copy,
  // because a factory may register or unregister others while it runs.
  std::vector<ComPtr<IOperationFactory>> factories = state.factories;
  for (auto& factory : factories) {
    ComPtr<IOperation> made;
    if (SUCCEEDED(factory->CreateOperation(application, id, made.put())) && made) {
      *operation = made.detach();
      return S_OK;
    }
  }
  return E_INVALIDARG;
}

HRESULT ExecuteOperationNow(IOperation* operation, LONG flags) {
  if (!operation) return E_INVALIDARG;
  ComPtr<IOperation> keep(operation);  // the run may drop the caller's reference
  return operation->Do(flags);
}

}  // namespace vl::editor
