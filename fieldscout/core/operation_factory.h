// PluginOperationFactory makes FieldScout's own operations when the editor asks for their ids;
// PluginOperation is what every operation of the plug-in shares towards the editor.
#pragma once

#include "com/comptr.h"
#include "com/object.h"
#include "com/typeinfo.h"
#include "editor/sdk/sdk.h"

#include <atomic>

namespace fieldscout {

class FieldScoutPlugin;

class PluginOperationFactory : public vl::ComObject<IOperationFactory> {
 public:
  explicit PluginOperationFactory(FieldScoutPlugin* plugin) : plugin_(plugin) {}

  HRESULT STDMETHODCALLTYPE CreateOperation(IUnknown* application, EditorAtom id, IOperation** operation) override;

  void Detach() { plugin_ = nullptr; }

 private:
  FieldScoutPlugin* plugin_;
};

// One entry of an operation's interface map: an IID answered with the object itself. A map ends
// with an entry whose iid is null.
struct OperationInterfaceEntry {
  const IID* iid;
};

class PluginOperation : public vl::com::DispatchFromTypeInfo<IOperation> {
 public:
  PluginOperation(const PluginOperation&) = delete;
  PluginOperation& operator=(const PluginOperation&) = delete;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override;
  ULONG STDMETHODCALLTYPE AddRef() override;
  ULONG STDMETHODCALLTYPE Release() override;

  // The tree parsed from resource 103 under ParamsRoot(), built once, then the same tree.
  HRESULT STDMETHODCALLTYPE GetParams(IValueTree** params) override;
  HRESULT STDMETHODCALLTYPE GetKind(LONG* kind) override;
  HRESULT STDMETHODCALLTYPE Reserved12(LONG, VARIANT*) override { return E_NOTIMPL; }

  ULONG RefCount() const { return static_cast<ULONG>(refs_.load()); }

 protected:
  explicit PluginOperation(FieldScoutPlugin* plugin) : plugin_(plugin) {}
  virtual ~PluginOperation() = default;

  // The operations add no dispatch members of their own: IDispatch describes IOperation.
  ITypeInfo* DispatchTypeInfo() override;

  // The class information: the interfaces the class answers besides IUnknown.
  virtual const OperationInterfaceEntry* InterfaceMap() const;
  virtual LPCWSTR ParamsRoot() const = 0;

  FieldScoutPlugin* plugin_;        // not counted: the plug-in outlives its operations' use
  vl::ComPtr<IValueTree> params_;  // null until the first GetParams

 private:
  std::atomic<LONG> refs_{0};
};

// The parameter tree of an operation: resource 103 parsed under root.
HRESULT LoadOperationParams(FieldScoutPlugin* plugin, LPCWSTR root, vl::ComPtr<IValueTree>& cache,
                            IValueTree** params);

}  // namespace fieldscout
