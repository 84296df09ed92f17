// DetectScannedPagesOperation: finds the scanned sheet's edges on each page of a range and marks
// them in the document's page quad store.
#pragma once

#include "core/operation_factory.h"
#include "editor/sdk/sdk.h"

namespace fieldscout {

class FieldScoutPlugin;

class DetectScannedPagesOperation : public PluginOperation {
 public:
  // The plug-in builds it itself, with the id 0.
  DetectScannedPagesOperation(FieldScoutPlugin* plugin, IHostApplication* application, EditorAtom id = 0);

  HRESULT STDMETHODCALLTYPE GetId(EditorAtom* id) override;
  HRESULT STDMETHODCALLTYPE ShowSettings(IWindow* parent, LONG reserved) override;
  // The flags are not consulted: only the quad store changes, so there is no undo group.
  HRESULT STDMETHODCALLTYPE Do(LONG flags) override;

 protected:
  ~DetectScannedPagesOperation() override = default;
  LPCWSTR ParamsRoot() const override { return u"DetectEdgesOpParamsRoot"; }

 private:
  HRESULT Run();

  vl::ComPtr<IHostApplication> application_;
  vl::ComPtr<IPdfDocument> input_;  // during Do only
  EditorAtom id_;
};

}  // namespace fieldscout
