// FieldFinderOperation: "op.fields.identify", finds the form fields of flat or scanned pages.
#pragma once

#include "com/comptr.h"
#include "core/operation_factory.h"
#include "editor/sdk/sdk.h"
#include "formfinder/run_steps.h"

#include <optional>
#include <string>

namespace fieldscout {

class FieldScoutPlugin;

// The options a run reads from "Options" at its start.
struct FieldFinderOptions {
  bool considerFieldsWithContent = false;
  bool considerOnlyNameAbove = true;
  bool identifyRadioGroups = true;
  // Codes joined by "+"; empty optional: the run was given no language text.
  std::optional<std::u16string> languages = std::u16string(u"eng");
};

// Reads the options node into options: each flag is true only when its node is a true boolean;
// a string "Languages" replaces the languages, anything else clears them.
void ReadFieldFinderOptions(IValueNode* options, FieldFinderOptions& out);

class FieldFinderOperation : public PluginOperation {
 public:
  FieldFinderOperation(FieldScoutPlugin* plugin, IHostApplication* application, EditorAtom id)
      : PluginOperation(plugin), application_(application), id_(id) {
    run_.plugin = plugin;
    run_.application = application;
  }

  HRESULT STDMETHODCALLTYPE GetId(EditorAtom* id) override;
  HRESULT STDMETHODCALLTYPE Do(LONG flags) override;
  HRESULT STDMETHODCALLTYPE ShowSettings(IWindow* parent, LONG reserved) override;

  const FieldFinderOptions& options() const { return options_; }
  const formfinder::FieldFinderRunState& run() const { return run_; }

 private:
  LPCWSTR ParamsRoot() const override { return u"OperationRoot"; }

  [[maybe_unused]] IHostApplication* application_;  // the factory's, not used by the run
  EditorAtom id_;
  FieldFinderOptions options_;
  formfinder::FieldFinderRunState run_;
};

// The form editing the run needs is not permitted, or the editor refuses the document.
constexpr HRESULT kFormEditingRefused = static_cast<HRESULT>(0x82191006);
// The run's page range selects none of the document's pages (ERROR_INVALID_DATA).
constexpr HRESULT kNoPageInRange = static_cast<HRESULT>(0x8007000D);

}  // namespace fieldscout
