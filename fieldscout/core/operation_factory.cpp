// The operation factory, and the part every FieldScout operation shares.
#include "core/operation_factory.h"

#include "core/atoms.h"
#include "core/platform.h"
#include "core/plugin.h"
#include "core/utilities.h"
#include "formfinder/field_finder_operation.h"
#include "logos/find_logos_operation.h"

#include <cstring>
#include <iterator>
#include <string>

namespace fieldscout {

// Creates the plug-in's operations for the editor and supplies the COM behaviour they share. A
// request must come from the application the plug-in holds; its id then picks the class, and the
// new object leaves with one reference owned by the caller. Later calls on it rely on the
// interface map, the reference count and a type description built from static tables. The
// parameter tree is parsed on first demand and kept in the operation.
HRESULT PluginOperationFactory::CreateOperation(IUnknown* application, EditorAtom id, IOperation** operation) {
  if (!operation) return E_POINTER;
  *operation = nullptr;
  if (!application) return E_INVALIDARG;
  // Detach clears plugin_, so a request made after it ends in E_FAIL.
  IHostApplication* own = plugin_ ? plugin_->application() : nullptr;
  if (!own) return E_FAIL;
  if (application != own) {
    // Another interface of the same object is the same application.
    vl::ComPtr<IUnknown> given, held;
    // COM promises one pointer per object only for IUnknown, so both sides are asked for it before
    // the comparison.
    if (HRESULT hr = application->QueryInterface(IID_PPV_ARGS(given.put())); FAILED(hr)) return hr;
    if (HRESULT hr = own->QueryInterface(IID_PPV_ARGS(held.put())); FAILED(hr)) return hr;
    if (given.get() != held.get()) return E_INVALIDARG;
  }
  // Testing id first keeps 0 from matching, whatever PluginAtom gives.
  if (id && id == PluginAtom(u"op.fields.identify")) {
    auto* made = new (std::nothrow) FieldFinderOperation(plugin_, own, id);
    if (!made) return E_OUTOFMEMORY;
    // The count starts at 0; this makes it 1, the caller's reference, and the matching Release
    // deletes the object.
    made->AddRef();
    *operation = made;
    return S_OK;
  }
  if (id && id == PluginAtom(u"op.findLogos")) {
    auto* made = new (std::nothrow) FindLogosOperation(plugin_, id);
    if (!made) return E_OUTOFMEMORY;
    made->AddRef();
    *operation = made;
    return S_OK;
  }
  return E_INVALIDARG;
}

namespace {

// IUnknown is not listed because QueryInterface answers it before walking the map.
const OperationInterfaceEntry kOperationInterfaces[] = {
    {&__uuidof(IOperation)},
    {&__uuidof(IDispatch)},
    {nullptr},
};

}  // namespace

const OperationInterfaceEntry* PluginOperation::InterfaceMap() const { return kOperationInterfaces; }

HRESULT PluginOperation::QueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  const OperationInterfaceEntry* map = InterfaceMap();
  if (!map) return E_INVALIDARG;
  bool found = IsEqualIID(riid, __uuidof(IUnknown));
  for (; !found && map->iid; ++map) found = IsEqualIID(riid, *map->iid);
  if (!found) return E_NOINTERFACE;
  // IOperation's first base is the identity of every interface the map lists.
  *ppv = static_cast<IOperation*>(this);
  AddRef();
  return S_OK;
}

ULONG PluginOperation::AddRef() { return static_cast<ULONG>(++refs_); }

ULONG PluginOperation::Release() {
  // The new count is kept in a local because refs_ no longer exists after the delete.
  const LONG n = --refs_;
  if (n == 0) delete this;
  return static_cast<ULONG>(n);
}

namespace {

using vl::com::FuncDescription;
using vl::com::ParamDescription;
using vl::com::TypeDescription;

constexpr USHORT kRetval = PARAMFLAG_FOUT | PARAMFLAG_FRETVAL;

// The interfaces IOperation's methods take, by href.
const TypeDescription kValueTreeType = {u"IValueTree", __uuidof(IValueTree), TKIND_INTERFACE};
const TypeDescription kWindowType = {u"IWindow", __uuidof(IWindow), TKIND_INTERFACE};
// The order matters: parameter descriptions refer to these by position, 0 for IValueTree and 1 for
// IWindow.
const TypeDescription* const kOperationRefs[] = {&kValueTreeType, &kWindowType};

const ParamDescription kIdParams[] = {{u"id", {VT_I4, 1}, kRetval}};
// IValueTree** is two levels of pointer to entry 0 of kOperationRefs; IWindow* below is one level
// to entry 1.
const ParamDescription kParamsParams[] = {{u"params", {VT_USERDEFINED, 2, 0}, kRetval}};
const ParamDescription kKindParams[] = {{u"kind", {VT_I4, 1}, kRetval}};
const ParamDescription kDoParams[] = {{u"flags", {VT_I4}}};
const ParamDescription kShowSettingsParams[] = {{u"parent", {VT_USERDEFINED, 1, 1}}, {u"reserved", {VT_I4}}};
const ParamDescription kReservedParams[] = {{u"code", {VT_I4}}, {u"value", {VT_VARIANT, 1}, PARAMFLAG_FOUT}};
// The last number in a row is the length of its parameter array, so the two must change together.
const FuncDescription kOperationFuncs[] = {
    {1, u"GetId", INVOKE_FUNC, kIdParams, 1},
    {2, u"GetParams", INVOKE_FUNC, kParamsParams, 1},
    {3, u"GetKind", INVOKE_FUNC, kKindParams, 1},
    {4, u"Do", INVOKE_FUNC, kDoParams, 1},
    {5, u"ShowSettings", INVOKE_FUNC, kShowSettingsParams, 2},
    {6, u"Reserved12", INVOKE_FUNC, kReservedParams, 2},
};
const TypeDescription kOperationType = {u"IOperation",
                                        __uuidof(IOperation),
                                        TKIND_INTERFACE,
                                        7,
                                        kOperationFuncs,
                                        std::size(kOperationFuncs),
                                        kOperationRefs,
                                        std::size(kOperationRefs),
                                        TYPEFLAG_FDUAL | TYPEFLAG_FOLEAUTOMATION};

}  // namespace

ITypeInfo* PluginOperation::DispatchTypeInfo() {
  // Built once for the module and kept until it is unloaded, as a loaded type library would be.
  static const vl::ComPtr<ITypeInfo> typeInfo = [] {
    vl::ComPtr<ITypeInfo> made;
    // A failure is kept too: the static stays null and the build is not tried again.
    if (FAILED(vl::com::CreateTypeInfo(kOperationType, made.put()))) made = nullptr;
    return made;
  }();
  // The pointer is borrowed; the static keeps the reference.
  return typeInfo.get();
}

HRESULT PluginOperation::GetParams(IValueTree** params) {
  // Check can raise during the load, while a COM caller expects an HRESULT.
  return vl::ComBoundary([&] { return LoadOperationParams(plugin_, ParamsRoot(), params_, params); });
}

HRESULT PluginOperation::GetKind(LONG* kind) {
  if (!kind) return E_POINTER;
  *kind = 3;
  return S_OK;
}

// A filled cache is returned without looking at plugin or root, so one cache must serve only one
// root.
HRESULT LoadOperationParams(FieldScoutPlugin* plugin, LPCWSTR root, vl::ComPtr<IValueTree>& cache,
                            IValueTree** params) {
  if (!params) return E_POINTER;
  *params = nullptr;
  if (!cache && plugin) {
    IUtilityServices* utilities = plugin->utilities();
    // The editor's parser reads UTF-16: the bytes are decoded as the settings defaults are.
    std::u16string wide;
    if (!LoadModuleResourceText(utilities, 103, wide)) return E_FAIL;
    vl::Bstr rootName{std::u16string_view(root)};
    // The length is in bytes: 100 characters are passed as 200.
    Check<IUtilityServices>(utilities->ParseXmlTree(
        wide.c_str(), static_cast<LONG>(wide.size() * sizeof(char16_t)), rootName.get(), cache.put()));
  }
  // The tree is null here without a plug-in, or when the parser succeeds but gives none.
  if (!cache) return E_FAIL;
  return cache.copy_to(params);
}

}  // namespace fieldscout
