// A view tool that answers every call but GetId with E_NOTIMPL: the base of tests' probe tools.
#pragma once

#include "com/object.h"
#include "editor/sdk/sdk.h"

namespace vl::test {

// Refuses the calls it overrides with E_NOTIMPL, so a probe tool derived from it implements just
// what its test exercises. Nothing is written through the out pointers, so a caller must check the
// result before it reads them.
class ToolStub : public vl::ComObject<IEditorTool> {
 public:
  HRESULT STDMETHODCALLTYPE GetName(BSTR*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetIcon(IIcon**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetGroup(LONG*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE IsEnabled(VARIANT_BOOL*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE IsVisible(VARIANT_BOOL*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE AttachView(IDocumentView*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE DetachView(IDocumentView*) override { return E_NOTIMPL; }
  // Returns the flags themselves, not an HRESULT, so it cannot report E_NOTIMPL; 0 means no flag
  // is set.
  LONG STDMETHODCALLTYPE GetFlags() override { return 0; }
  HRESULT STDMETHODCALLTYPE OnMessage(IPagesView*, IUnknown*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE WantsKeys(VARIANT_BOOL*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE IsModal(VARIANT_BOOL*) override { return E_NOTIMPL; }
};

}  // namespace vl::test
