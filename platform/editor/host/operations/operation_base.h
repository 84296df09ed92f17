// What the editor's own operations share: the id they were made with, a parameter tree built by
// the operation, kind 3, and no dispatch members.
#pragma once

#include "com/comptr.h"
#include "com/object.h"
#include "editor/sdk/sdk.h"

namespace vl::editor {

class HostOperation : public ComObject<IOperation> {
 public:
  explicit HostOperation(EditorAtom id) : id_(id) {}

  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override {
    if (!count) return E_POINTER;
    *count = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
    return E_NOTIMPL;
  }

  HRESULT STDMETHODCALLTYPE GetId(EditorAtom* id) override {
    if (!id) return E_POINTER;
    *id = id_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetParams(IValueTree** params) override {
    if (!params) return E_POINTER;
    *params = ComPtr<IValueTree>(params_).detach();
    return params_ ? S_OK : E_FAIL;
  }
  HRESULT STDMETHODCALLTYPE GetKind(LONG* kind) override {
    if (!kind) return E_POINTER;
    *kind = 3;
    return S_OK;
  }
  // The editor's operations have no settings of their own to show.
  HRESULT STDMETHODCALLTYPE ShowSettings(IWindow*, LONG) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE Reserved12(LONG, VARIANT*) override { return E_NOTIMPL; }

 protected:
  EditorAtom id_;
  ComPtr<IValueTree> params_;  // built by the operation's Init
};

}  // namespace vl::editor
