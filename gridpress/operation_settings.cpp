// The operation's settings step: the settings dialog over the operation's options, with the
// text of its first input as the preview.
#include "gridpress/plugin.h"

#include "gridpress/gridpress_dialog.h"
#include "gridpress/operation_options.h"

namespace gridpress {

HRESULT GridPressOperation::ShowSettings(IWindow*, LONG) {
  IUtilityServices* utilities = plugin_->utilities();
  if (!utilities) return E_POINTER;
  vl::ComPtr<IUnknown> input;
  if (FAILED(utilities->GetInput(this, 0, input.put())) || !input) return E_INVALIDARG;
  std::u16string preview;
  HRESULT hr = ReadInput(input.get(), preview);
  if (FAILED(hr)) return hr;
  vl::ComPtr<IValueNode> options;
  hr = OptionsNode(options.put());
  if (FAILED(hr)) return hr;
  vl::ComPtr<IValueTree> confirmed;
  if (RunSettingsDialog(plugin_, options.get(), preview, layoutCache_, confirmed.put()) != kDialogOk || !confirmed)
    return HRESULT_CANCELLED;
  vl::ComPtr<IValueNode> root;
  hr = confirmed->GetRoot(root.put());
  if (FAILED(hr)) return hr;
  options = nullptr;
  hr = OptionsNode(options.put());
  if (FAILED(hr)) return hr;
  return options->CopyFrom(root.get());
}

}  // namespace gridpress
