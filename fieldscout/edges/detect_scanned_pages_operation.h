// DetectScannedPagesOperation: finds the scanned sheet's edges on each page of a range and marks
// them in the document's page quad store.
#pragma once

#include "com/object.h"
#include "editor/sdk/sdk.h"

namespace fieldscout {

class FieldScoutPlugin;

class DetectScannedPagesOperation : public vl::ComObject<IOperation> {
 public:
  // The plug-in builds it itself, with the id 0.
  DetectScannedPagesOperation(FieldScoutPlugin* plugin, IHostApplication* application, EditorAtom id = 0);

  HRESULT STDMETHODCALLTYPE GetId(EditorAtom* id) override;
  HRESULT STDMETHODCALLTYPE GetParams(IValueTree** params) override;
  HRESULT STDMETHODCALLTYPE ShowSettings(IWindow* parent, LONG reserved) override;
  // The flags are not consulted: only the quad store changes, so there is no undo group.
  HRESULT STDMETHODCALLTYPE Do(LONG flags) override;

 protected:
  ~DetectScannedPagesOperation() override = default;

 private:
  HRESULT Run();

  FieldScoutPlugin* plugin_;  // not counted: the plug-in outlives its operations' use
  vl::ComPtr<IHostApplication> application_;
  vl::ComPtr<IPdfDocument> input_;  // during Do only
  vl::ComPtr<IValueTree> params_;
  EditorAtom id_;
};

}  // namespace fieldscout
