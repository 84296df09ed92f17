// FindLogosOperation, the editor operation "op.findLogos": every checked logo of the logo database
// looked for in a page image through PixelSift's logo engine.
#pragma once

#include "core/operation_factory.h"
#include "editor/sdk/sdk.h"

namespace fieldscout {

class FieldScoutPlugin;

// PixelSift's pixel format for an editor bitmap format, or 0 for one PixelSift cannot take.
INT PixelSiftFormatOf(LONG editorFormat);

class FindLogosOperation : public PluginOperation {
 public:
  FindLogosOperation(FieldScoutPlugin* plugin, EditorAtom id) : PluginOperation(plugin), id_(id) {}

  HRESULT STDMETHODCALLTYPE GetId(EditorAtom* id) override;
  // Refreshes "Options.HasSelectedItems" on every call.
  HRESULT STDMETHODCALLTYPE GetParams(IValueTree** params) override;
  // The logo-database manager, with no document; S_OK whatever the dialog's outcome.
  HRESULT STDMETHODCALLTYPE ShowSettings(IWindow* parent, LONG reserved) override;
  // S_OK with "Output" and "Options.ResRegions" set after a search (also one that finds nothing);
  // S_FALSE without a checked logo; a failure leaves both outputs as they were. A PixelSift that
  // cannot be loaded is reported as a library load error and fails the run with the load's error.
  HRESULT STDMETHODCALLTYPE Do(LONG flags) override;

 protected:
  ~FindLogosOperation() override = default;
  LPCWSTR ParamsRoot() const override { return u"FindLogosOperationRoot"; }

 private:
  HRESULT Run();

  EditorAtom id_;
};

}  // namespace fieldscout
