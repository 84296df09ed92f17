// The operation's settings step. Until the settings dialog is built this is a dialog that the
// user confirms as it opens: the options stay as they are.
#include "gridpress/plugin.h"

namespace gridpress {

HRESULT GridPressOperation::ShowSettings(IWindow*, LONG) {
  IUtilityServices* utilities = plugin_->utilities();
  if (!utilities) return E_POINTER;
  vl::ComPtr<IUnknown> input;
  if (FAILED(utilities->GetInput(this, 0, input.put())) || !input) return E_INVALIDARG;
  std::u16string preview;
  return ReadInput(input.get(), preview);
}

}  // namespace gridpress
