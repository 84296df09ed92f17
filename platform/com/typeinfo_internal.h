// Shared between the type information and the call through the interface table.
#pragma once

#include "com/typeinfo.h"

namespace vl::com::internal {

// The interface-table slot of each function of desc (explicit, or the one after the previous).
int SlotOf(const TypeDescription& desc, size_t funcIndex);

// A type as the call sees it: the base VARTYPE and how many pointers lead to it, with
// user-defined types resolved (enum -> VT_I4, interface -> VT_UNKNOWN, dispatch interface ->
// VT_DISPATCH, alias -> its type; anything else VT_EMPTY) and a pointer to an interface type
// counted as the interface itself.
struct ResolvedType {
  VARTYPE vt;
  int pointers;
};
ResolvedType Resolve(const TypeDescription& owner, const TypeSpec& spec);

// The interface a user-defined parameter type names (through aliases), or null.
const TypeDescription* FindReferencedInterface(const TypeDescription& owner, const TypeSpec& spec);

// ITypeInfo::Invoke for a function of desc on `instance` (an interface pointer).
HRESULT InvokeThroughTable(const TypeDescription& desc, size_t funcIndex, void* instance, DISPPARAMS* params,
                           VARIANT* result, EXCEPINFO* excep, UINT* argErr);

}  // namespace vl::com::internal
