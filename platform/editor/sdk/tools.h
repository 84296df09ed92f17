// Interactive view tools that plug-ins register with the editor.
#pragma once

#include "editor/sdk/base.h"

struct IEditorTool : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE GetId(EditorAtom* id) = 0;
};
VL_DECLARE_IID(IEditorTool, "AF17D7BE-6CF1-4FF2-A8A0-B93B97502BD5");
