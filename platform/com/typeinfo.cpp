// Type information over static descriptions: TYPEATTR and FUNCDESC are built on request in
// one allocation each, so they stay valid until released whatever happens to the type info.
#include "com/typeinfo.h"

#include "com/typeinfo_internal.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

namespace vl::com::internal {

// Answers ITypeInfo2 from constant TypeDescription tables. CreateTypeInfo wraps a description in a
// TypeInfo that refers to it and, apart from its reference count, has no state of its own. Lookups
// search the function table in order, and descriptors are built in blocks that the caller hands
// back to the matching Release method. A late-bound call goes from a name to a member id through
// GetIDsOfNames, then to Invoke, which picks the function and calls it through the interface table
// or the object's own IDispatch. The internal helpers work out table slots and reduce declared
// types to basic variant types.
int SlotOf(const TypeDescription& desc, size_t funcIndex) {
  int slot = desc.inheritedSlots - 1;
  // The count starts one below the first own slot, so a leading -1 lands on inheritedSlots. With 3
  // inherited slots, entries -1, -1, 7, -1 give 3, 4, 7, 8. funcIndex must be below funcCount.
  for (size_t i = 0; i <= funcIndex; ++i) slot = desc.funcs[i].slot >= 0 ? desc.funcs[i].slot : slot + 1;
  return slot;
}

// Reduces a declared type to a basic VARTYPE and the pointer levels left on it. VT_EMPTY marks a
// type that cannot be reduced, such as an href with no entry or a record.
ResolvedType Resolve(const TypeDescription& owner, const TypeSpec& spec) {
  int pointers = spec.pointers;
  if (spec.vt != VT_USERDEFINED) return {spec.vt, pointers};
  if (spec.href >= owner.refCount || !owner.refs[spec.href]) return {VT_EMPTY, pointers};
  const TypeDescription& ref = *owner.refs[spec.href];
  switch (ref.kind) {
    case TKIND_ENUM:
      return {VT_I4, pointers};
    case TKIND_INTERFACE:
    case TKIND_DISPATCH:
      // An interface pointer is itself the value, so one level is dropped: one pointer to an
      // interface gives VT_UNKNOWN with 0 levels, two give VT_UNKNOWN with 1.
      return {ref.kind == TKIND_INTERFACE ? VARTYPE(VT_UNKNOWN) : VARTYPE(VT_DISPATCH), pointers > 0 ? pointers - 1 : 0};
    case TKIND_ALIAS: {
      // The alias names its target by an href into its own refs, so ref, not owner, is passed on.
      // The recursion ends only if aliases form no cycle. An alias for LONG* used with one more
      // pointer gives VT_I4 with 2 levels.
      ResolvedType inner = Resolve(ref, ref.alias);
      return {inner.vt, inner.pointers + pointers};
    }
    default:
      return {VT_EMPTY, pointers};
  }
}

// Follows aliases as Resolve does but returns the interface's description and ignores pointer
// levels; null for a type that is not an interface.
const TypeDescription* FindReferencedInterface(const TypeDescription& owner, const TypeSpec& spec) {
  if (spec.vt != VT_USERDEFINED || spec.href >= owner.refCount || !owner.refs[spec.href]) return nullptr;
  const TypeDescription& ref = *owner.refs[spec.href];
  if (ref.kind == TKIND_ALIAS) return FindReferencedInterface(ref, ref.alias);
  return ref.kind == TKIND_INTERFACE || ref.kind == TKIND_DISPATCH ? &ref : nullptr;
}

}  // namespace vl::com::internal

namespace {

using vl::com::FuncDescription;
using vl::com::ParamDescription;
using vl::com::TypeDescription;
using vl::com::TypeSpec;
using vl::com::internal::SlotOf;

// Ignores case for the letters a to z only; other characters must match exactly.
bool SameName(const char16_t* a, const OLECHAR* b) {
  auto fold = [](char16_t c) { return c >= u'a' && c <= u'z' ? char16_t(c - u'a' + u'A') : c; };
  for (; *a && *b; ++a, ++b)
    if (fold(*a) != fold(*b)) return false;
  return *a == 0 && *b == 0;
}

// Pointer levels of one element plus the base.
size_t TypeDescCount(const TypeSpec& t) { return size_t(t.pointers) + 1; }

// Writes spec into head, taking pointer levels from pool.
void FillTypeDesc(const TypeSpec& spec, TYPEDESC* head, TYPEDESC*& pool) {
  // For VT_I4 with 2 pointers, head becomes VT_PTR to pool[0], which is VT_PTR to pool[1], which
  // holds VT_I4. pool is a reference, so the next call goes on from the first unused entry.
  TYPEDESC* cur = head;
  for (int i = 0; i < spec.pointers; ++i) {
    cur->vt = VT_PTR;
    cur->lptdesc = pool++;
    cur = cur->lptdesc;
  }
  cur->vt = spec.vt;
  if (spec.vt == VT_USERDEFINED) {
    cur->hreftype = spec.href;
  } else {
    cur->lptdesc = nullptr;
  }
}

HRESULT MakeDefault(const vl::com::ParamDefault& d, VARIANT* v) {
  VariantInit(v);
  v->vt = d.vt;
  switch (d.vt) {
    case VT_BSTR:
      v->bstrVal = SysAllocString(d.s ? d.s : u"");
      return v->bstrVal ? S_OK : E_OUTOFMEMORY;
    case VT_R4:
      v->fltVal = float(d.r);
      return S_OK;
    case VT_R8:
    case VT_DATE:
      v->dblVal = d.r;
      return S_OK;
    case VT_BOOL:
      v->boolVal = d.i ? VARIANT_TRUE : VARIANT_FALSE;
      return S_OK;
    default: {
      // Integer kinds: store the value and let the conversion narrow it to its type.
      VARIANT wide;
      VariantInit(&wide);
      wide.vt = VT_I8;
      wide.llVal = d.i;
      // The destination must count as empty before the conversion writes to it: vt already names
      // the target type, but no value is there yet.
      v->vt = VT_EMPTY;
      return VariantChangeType(v, &wide, 0, d.vt);
    }
  }
}

class TypeInfo final : public vl::ComObject<ITypeInfo2> {
 public:
  explicit TypeInfo(const TypeDescription& desc) : d_(desc) {}

  HRESULT STDMETHODCALLTYPE GetTypeAttr(TYPEATTR** out) override {
    if (!out) return E_INVALIDARG;
    auto* a = static_cast<TYPEATTR*>(std::calloc(1, sizeof(TYPEATTR)));
    if (!a) return E_OUTOFMEMORY;
    a->guid = d_.guid;
    a->memidConstructor = MEMBERID_NIL;
    a->memidDestructor = MEMBERID_NIL;
    a->typekind = d_.kind;
    a->cbAlignment = alignof(void*);
    a->wTypeFlags = d_.typeFlags;
    if (d_.kind == TKIND_INTERFACE || d_.kind == TKIND_DISPATCH) {
      a->cbSizeInstance = sizeof(void*);
      a->cFuncs = WORD(d_.funcCount);
      // The table size comes from the highest slot, not the number of functions, as explicit slots
      // may leave gaps or come out of order. With 3 inherited slots and functions at 3 and 7, the
      // table has 8 slots, 64 bytes with 8-byte pointers.
      int slots = d_.kind == TKIND_DISPATCH ? 7 : d_.inheritedSlots;
      if (d_.kind == TKIND_INTERFACE)
        for (size_t i = 0; i < d_.funcCount; ++i) slots = std::max(slots, SlotOf(d_, i) + 1);
      a->cbSizeVft = WORD(slots * sizeof(void*));
    } else if (d_.kind == TKIND_ENUM) {
      a->cbSizeInstance = sizeof(INT);
    }
    if (d_.kind == TKIND_ALIAS) {
      // One level is enough for the aliases a description can state.
      a->tdescAlias.vt = d_.alias.pointers ? VARTYPE(VT_PTR) : d_.alias.vt;
      if (d_.alias.vt == VT_USERDEFINED && !d_.alias.pointers) a->tdescAlias.hreftype = d_.alias.href;
    }
    *out = a;
    return S_OK;
  }
  void STDMETHODCALLTYPE ReleaseTypeAttr(TYPEATTR* a) override { std::free(a); }

  HRESULT STDMETHODCALLTYPE GetFuncDesc(UINT index, FUNCDESC** out) override {
    if (!out) return E_INVALIDARG;
    *out = nullptr;
    if (index >= d_.funcCount) return TYPE_E_ELEMENTNOTFOUND;
    const FuncDescription& f = d_.funcs[index];
    size_t typeDescs = TypeDescCount(f.result), defaults = 0;
    for (size_t i = 0; i < f.paramCount; ++i) {
      typeDescs += TypeDescCount(f.params[i].type);
      if (f.params[i].flags & PARAMFLAG_FHASDEFAULT) ++defaults;
    }
    // One block: FUNCDESC, the parameters, the defaults, then the pointer levels.
    const size_t size = sizeof(FUNCDESC) + f.paramCount * sizeof(ELEMDESC) + defaults * sizeof(PARAMDESCEX) +
                        typeDescs * sizeof(TYPEDESC);
    // The zeroed memory matters on failure: a default that was not built stays VT_EMPTY, so
    // ReleaseFuncDesc can clear it.
    auto* block = static_cast<unsigned char*>(std::calloc(1, size));
    if (!block) return E_OUTOFMEMORY;
    auto* fd = reinterpret_cast<FUNCDESC*>(block);
    auto* params = reinterpret_cast<ELEMDESC*>(block + sizeof(FUNCDESC));
    auto* dflt = reinterpret_cast<PARAMDESCEX*>(params + f.paramCount);
    auto* pool = reinterpret_cast<TYPEDESC*>(dflt + defaults);
    fd->memid = f.memid;
    fd->lprgelemdescParam = f.paramCount ? params : nullptr;
    fd->funckind = d_.kind == TKIND_DISPATCH ? FUNC_DISPATCH : FUNC_PUREVIRTUAL;
    fd->invkind = f.invkind;
    fd->callconv = CC_STDCALL;
    fd->cParams = SHORT(f.paramCount);
    // A byte offset, not an index: slot 7 gives 56 with 8-byte pointers. Members of a
    // dispinterface are reached through IDispatch::Invoke, hence 0.
    fd->oVft = d_.kind == TKIND_DISPATCH ? 0 : SHORT(SlotOf(d_, index) * sizeof(void*));
    FillTypeDesc(f.result, &fd->elemdescFunc.tdesc, pool);
    HRESULT hr = S_OK;
    for (size_t i = 0; i < f.paramCount; ++i) {
      const ParamDescription& p = f.params[i];
      FillTypeDesc(p.type, &params[i].tdesc, pool);
      params[i].paramdesc.wParamFlags = p.flags;
      if (p.flags & PARAMFLAG_FOPT) ++fd->cParamsOpt;
      if (p.flags & PARAMFLAG_FHASDEFAULT) {
        dflt->cBytes = sizeof(PARAMDESCEX);
        if (SUCCEEDED(hr)) hr = MakeDefault(p.def, &dflt->varDefaultValue);
        params[i].paramdesc.pparamdescex = dflt++;
      }
    }
    if (FAILED(hr)) {
      ReleaseFuncDesc(fd);
      return hr;
    }
    *out = fd;
    return S_OK;
  }
  // Works from the descriptor alone, without d_. Defaults may own BSTRs, so they are cleared
  // before the single free that covers all parts of the block.
  void STDMETHODCALLTYPE ReleaseFuncDesc(FUNCDESC* fd) override {
    if (!fd) return;
    for (SHORT i = 0; i < fd->cParams; ++i) {
      PARAMDESC& p = fd->lprgelemdescParam[i].paramdesc;
      if ((p.wParamFlags & PARAMFLAG_FHASDEFAULT) && p.pparamdescex) VariantClear(&p.pparamdescex->varDefaultValue);
    }
    std::free(fd);
  }

  HRESULT STDMETHODCALLTYPE GetNames(MEMBERID memid, BSTR* names, UINT max, UINT* count) override {
    if (!names || !count) return E_INVALIDARG;
    *count = 0;
    const FuncDescription* f = FindMember(memid);
    if (!f) return TYPE_E_ELEMENTNOTFOUND;
    // Index 0 is the member's own name and index i is parameter i - 1. With 2 parameters and max
    // 2, the result is the member and its first parameter, count 2. The caller owns the strings.
    for (size_t i = 0; i <= f->paramCount && *count < max; ++i) {
      const char16_t* n = i == 0 ? f->name : f->params[i - 1].name;
      names[(*count)++] = SysAllocString(n ? n : u"");
    }
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE GetIDsOfNames(LPOLESTR* names, UINT n, MEMBERID* ids) override {
    if (!names || !ids || n == 0) return E_INVALIDARG;
    for (UINT i = 0; i < n; ++i) ids[i] = MEMBERID_NIL;
    const FuncDescription* f = nullptr;
    // The first entry with the name wins, so parameter names are looked up in that entry even when
    // a property has separate get and put entries.
    for (size_t i = 0; i < d_.funcCount && !f; ++i)
      if (names[0] && SameName(d_.funcs[i].name, names[0])) f = &d_.funcs[i];
    if (!f) return DISP_E_UNKNOWNNAME;
    ids[0] = f->memid;
    HRESULT hr = S_OK;
    // Further names are the member's parameters: their ids are their positions.
    for (UINT i = 1; i < n; ++i) {
      for (size_t p = 0; p < f->paramCount; ++p)
        if (names[i] && f->params[p].name && SameName(f->params[p].name, names[i])) ids[i] = MEMBERID(p);
      // An unknown parameter keeps MEMBERID_NIL and makes the call fail, while the other ids are
      // still filled in.
      if (ids[i] == MEMBERID_NIL) hr = DISP_E_UNKNOWNNAME;
    }
    return hr;
  }

  HRESULT STDMETHODCALLTYPE Invoke(void* instance, MEMBERID memid, WORD flags, DISPPARAMS* params, VARIANT* result,
                                   EXCEPINFO* excep, UINT* argErr) override {
    if (!instance || !params) return E_INVALIDARG;
    for (size_t i = 0; i < d_.funcCount; ++i) {
      const FuncDescription& f = d_.funcs[i];
      // Get and put entries can share a memid, so the kind must overlap the flags too. Flags 3
      // (function or property get) take the first entry of either kind.
      if (f.memid != memid || !(WORD(f.invkind) & flags)) continue;
      if (d_.kind == TKIND_DISPATCH) {
        // instance must already be an IDispatch pointer, as a cast from void* adjusts nothing. The
        // object has to answer the call itself; sending it back to this type information would
        // recurse without end.
        return static_cast<IDispatch*>(instance)->Invoke(memid, GUID_NULL, 0, flags, params, result, excep, argErr);
      }
      return vl::com::internal::InvokeThroughTable(d_, i, instance, params, result, excep, argErr);
    }
    return DISP_E_MEMBERNOTFOUND;
  }

  HRESULT STDMETHODCALLTYPE GetDocumentation(MEMBERID memid, BSTR* name, BSTR* doc, DWORD* ctx,
                                             BSTR* helpFile) override {
    const char16_t* n = nullptr;
    if (memid == MEMBERID_NIL) {
      n = d_.name;
    } else if (const FuncDescription* f = FindMember(memid)) {
      n = f->name;
    } else {
      return TYPE_E_ELEMENTNOTFOUND;
    }
    if (name) *name = SysAllocString(n ? n : u"");
    if (doc) *doc = nullptr;
    if (ctx) *ctx = 0;
    if (helpFile) *helpFile = nullptr;
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE GetRefTypeInfo(HREFTYPE href, ITypeInfo** out) override {
    if (!out) return E_INVALIDARG;
    *out = nullptr;
    if (href >= d_.refCount || !d_.refs[href]) return TYPE_E_ELEMENTNOTFOUND;
    return vl::com::CreateTypeInfo(*d_.refs[href], out);
  }

  HRESULT STDMETHODCALLTYPE GetTypeKind(TYPEKIND* kind) override {
    if (!kind) return E_INVALIDARG;
    *kind = d_.kind;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetTypeFlags(ULONG* flags) override {
    if (!flags) return E_INVALIDARG;
    *flags = d_.typeFlags;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetFuncIndexOfMemId(MEMBERID memid, INVOKEKIND kind, UINT* index) override {
    if (!index) return E_INVALIDARG;
    for (size_t i = 0; i < d_.funcCount; ++i) {
      // The kind must match exactly, unlike the mask test in Invoke, so a property's get and put
      // entries give different indexes.
      if (d_.funcs[i].memid == memid && d_.funcs[i].invkind == kind) {
        *index = UINT(i);
        return S_OK;
      }
    }
    return TYPE_E_ELEMENTNOTFOUND;
  }
  // Descriptions have functions only.
  HRESULT STDMETHODCALLTYPE GetVarIndexOfMemId(MEMBERID, UINT*) override { return TYPE_E_ELEMENTNOTFOUND; }
  HRESULT STDMETHODCALLTYPE GetVarDesc(UINT, VARDESC**) override { return TYPE_E_ELEMENTNOTFOUND; }
  void STDMETHODCALLTYPE ReleaseVarDesc(VARDESC*) override {}
  // Base interfaces are described by inheritedSlots only.
  HRESULT STDMETHODCALLTYPE GetRefTypeOfImplType(UINT, HREFTYPE*) override { return TYPE_E_ELEMENTNOTFOUND; }
  HRESULT STDMETHODCALLTYPE GetImplTypeFlags(UINT, INT*) override { return TYPE_E_ELEMENTNOTFOUND; }

  HRESULT STDMETHODCALLTYPE GetTypeComp(ITypeComp**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetDllEntry(MEMBERID, INVOKEKIND, BSTR*, BSTR*, WORD*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE AddressOfMember(MEMBERID, INVOKEKIND, void**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown*, REFIID, void**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetMops(MEMBERID, BSTR*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetContainingTypeLib(ITypeLib**, UINT*) override { return E_NOTIMPL; }

 private:
  // Returns the first entry with the id, or null; entries that share an id, such as get and put,
  // are not told apart.
  const FuncDescription* FindMember(MEMBERID memid) const {
    for (size_t i = 0; i < d_.funcCount; ++i)
      if (d_.funcs[i].memid == memid) return &d_.funcs[i];
    return nullptr;
  }

  // Borrowed, so the description must outlive every TypeInfo made from it, as static tables do.
  const TypeDescription& d_;
};

}  // namespace

namespace vl::com {

HRESULT CreateTypeInfo(const TypeDescription& desc, ITypeInfo** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  auto ti = MakeCom<TypeInfo>(desc);
  if (!ti) return E_OUTOFMEMORY;
  *out = ti.detach();
  return S_OK;
}

}  // namespace vl::com

extern "C" {

HRESULT DispGetIDsOfNames(ITypeInfo* ptinfo, LPOLESTR* rgszNames, UINT cNames, DISPID* rgdispid) {
  if (!ptinfo) return E_INVALIDARG;
  return ptinfo->GetIDsOfNames(rgszNames, cNames, rgdispid);
}

HRESULT DispInvoke(void* _this, ITypeInfo* ptinfo, DISPID dispidMember, WORD wFlags, DISPPARAMS* pparams,
                   VARIANT* pvarResult, EXCEPINFO* pexcepinfo, UINT* puArgErr) {
  if (!ptinfo) return E_INVALIDARG;
  // _this travels as void*, so it must already point to the interface ptinfo describes; a pointer
  // to another base of the same object would lead to the wrong table.
  return ptinfo->Invoke(_this, dispidMember, wFlags, pparams, pvarResult, pexcepinfo, puArgErr);
}

}  // extern "C"
