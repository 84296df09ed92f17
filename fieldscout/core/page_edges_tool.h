// PageEdgesTool: the view tool with which the user corrects page-edge quads. The editor keeps it
// after the plug-in object is gone, so its back pointer is cleared then and checked before use.
#pragma once

#include "com/object.h"
#include "editor/sdk/sdk.h"

namespace fieldscout {

class FieldScoutPlugin;

class PageEdgesTool : public vl::ComObject<IEditorTool> {
 public:
  explicit PageEdgesTool(FieldScoutPlugin* plugin) : plugin_(plugin) {}

  HRESULT STDMETHODCALLTYPE GetId(EditorAtom* id) override;

  FieldScoutPlugin* plugin() const { return plugin_; }
  void Detach() { plugin_ = nullptr; }

 private:
  FieldScoutPlugin* plugin_;
};

}  // namespace fieldscout
