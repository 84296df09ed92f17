// The operation factory: the editor creates FieldScout's operations through it by id.
#include "core/operation_factory.h"

#include "core/atoms.h"
#include "core/plugin.h"
#include "formfinder/field_finder_operation.h"

namespace fieldscout {

HRESULT PluginOperationFactory::CreateOperation(IUnknown* application, EditorAtom id, IOperation** operation) {
  if (!operation) return E_POINTER;
  *operation = nullptr;
  if (!application) return E_INVALIDARG;
  IHostApplication* own = plugin_ ? plugin_->application() : nullptr;
  if (!own) return E_FAIL;
  if (application != own) {
    // Another interface of the same object is the same application.
    vl::ComPtr<IUnknown> given, held;
    if (HRESULT hr = application->QueryInterface(IID_PPV_ARGS(given.put())); FAILED(hr)) return hr;
    if (HRESULT hr = own->QueryInterface(IID_PPV_ARGS(held.put())); FAILED(hr)) return hr;
    if (given.get() != held.get()) return E_INVALIDARG;
  }
  if (id && id == PluginAtom(u"op.fields.identify")) {
    auto made = vl::MakeCom<FieldFinderOperation>(plugin_, own, id);
    if (!made) return E_OUTOFMEMORY;
    *operation = made.detach();
    return S_OK;
  }
  // "op.findLogos" comes with the logo finder.
  return E_INVALIDARG;
}

}  // namespace fieldscout
