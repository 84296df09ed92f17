// PluginOperationFactory: makes FieldScout's own operations when the editor asks for their ids.
#pragma once

#include "com/object.h"
#include "editor/sdk/sdk.h"

namespace fieldscout {

class FieldScoutPlugin;

class PluginOperationFactory : public vl::ComObject<IOperationFactory> {
 public:
  explicit PluginOperationFactory(FieldScoutPlugin* plugin) : plugin_(plugin) {}

  HRESULT STDMETHODCALLTYPE CreateOperation(IUnknown* unused, EditorAtom id, IOperation** operation) override;

  void Detach() { plugin_ = nullptr; }

 private:
  FieldScoutPlugin* plugin_;
};

}  // namespace fieldscout
