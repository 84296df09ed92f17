// Late-bound calls over a class's own type information: function descriptions cached per member
// and call kind, arguments converted to the declared types (with the worker's extras for text
// and interface parameters), the method called through the interface table with libffi.
#include "InvokeByTypeInfo.h"

#include "com/bstr.h"
#include "com/memory.h"
#include "win32/mapping.h"
#include "win32/memory.h"

#include <ffi.h>

#include <cstring>
#include <new>
#include <vector>

namespace {

// The process-wide lock of every holder's cache; never destroyed, as holders are static.
class CacheLock {
 public:
  CacheLock() { EnterCriticalSection(Section()); }
  ~CacheLock() { LeaveCriticalSection(Section()); }
  CacheLock(const CacheLock&) = delete;
  CacheLock& operator=(const CacheLock&) = delete;

 private:
  // The function-local static has the section initialised exactly once, by whichever thread asks
  // first. It is allocated and left alone so that a holder destroyed late in the process can still
  // lock it in Cleanup.
  static CRITICAL_SECTION* Section() {
    static CRITICAL_SECTION* section = [] {
      auto* cs = new CRITICAL_SECTION;
      InitializeCriticalSection(cs);
      return cs;
    }();
    return section;
  }
};

// Turns the single-bit values 1, 2, 4 and 8 into the index 0 to 3 of Cache::byKind. A combination
// such as 3 gives -1, which FindFuncDesc answers with null.
int KindIndex(INVOKEKIND kind) {
  switch (kind) {
    case INVOKE_FUNC: return 0;
    case INVOKE_PROPERTYGET: return 1;
    case INVOKE_PROPERTYPUT: return 2;
    case INVOKE_PROPERTYPUTREF: return 3;
  }
  return -1;
}

using RefTypeCache = std::unordered_map<HREFTYPE, ResolvedParamType>;
ResolvedParamType ResolveIn(ITypeInfo* typeInfo, const TYPEDESC& type, int depth, RefTypeCache* cache);

// A user-defined type through the type information it refers to.
ResolvedParamType ResolveReference(ITypeInfo* typeInfo, HREFTYPE href, int depth) {
  vl::ComPtr<ITypeInfo> ref;
  // The depth limit ends a chain of aliases that would otherwise recurse without end; the type at
  // that depth counts as unresolved, VT_EMPTY.
  if (!typeInfo || depth > 8 || FAILED(typeInfo->GetRefTypeInfo(href, ref.put())) || !ref) return {};
  TYPEATTR* attr = nullptr;
  if (FAILED(ref->GetTypeAttr(&attr)) || !attr) return {};
  ResolvedParamType r;
  switch (attr->typekind) {
    case TKIND_ENUM: r = {VT_I4, 0}; break;
    case TKIND_INTERFACE: r = {VT_UNKNOWN, 0}; break;
    case TKIND_DISPATCH: r = {VT_DISPATCH, 0}; break;
    // The handles inside the alias's target belong to `ref`. They are resolved against it and
    // without the holder's cache, where the same handle number may stand for another type.
    case TKIND_ALIAS: r = ResolveIn(ref.get(), attr->tdescAlias, depth + 1, nullptr); break;
    default: break;
  }
  ref->ReleaseTypeAttr(attr);
  return r;
}

// `cache` (the handles of the holder's own type information) is null inside referenced types.
ResolvedParamType ResolveIn(ITypeInfo* typeInfo, const TYPEDESC& type, int depth, RefTypeCache* cache) {
  if (type.vt == VT_USERDEFINED) {
    if (!cache) return ResolveReference(typeInfo, type.hreftype, depth);
    auto hit = cache->find(type.hreftype);
    if (hit != cache->end()) return hit->second;
    ResolvedParamType r = ResolveReference(typeInfo, type.hreftype, depth);
    // An unresolved type is stored too, so its handle keeps answering VT_EMPTY until Cleanup.
    cache->emplace(type.hreftype, r);
    return r;
  }
  if (type.vt != VT_PTR) return {type.vt, 0};
  if (!type.lptdesc || depth > 8) return {};
  ResolvedParamType inner = ResolveIn(typeInfo, *type.lptdesc, depth + 1, cache);
  // IFoo* is written as a pointer to the user-defined interface: that pointer is the interface.
  const bool isInterface = inner.vt == VT_UNKNOWN || inner.vt == VT_DISPATCH;
  // IFoo* ends here as {VT_UNKNOWN, 0}. For IFoo** the outer call finds VT_PTR in lptdesc and adds
  // one, giving {VT_UNKNOWN, 1}; a pointer to an enum gives {VT_I4, 1}.
  if (type.lptdesc->vt == VT_USERDEFINED && isInterface && inner.indirections == 0) return inner;
  ++inner.indirections;
  return inner;
}

}  // namespace

// The first successful load decides the locale: later calls keep that type information whatever
// lcid they pass, until Cleanup. The loader's reference is taken over without another AddRef, and
// a failed load changes nothing, so the next call tries again.
bool TypeInfoHolder::LoadLocked(LCID lcid) {
  if (typeInfo_) return true;
  ITypeInfo* loaded = nullptr;
  if (!loader_ || FAILED(loader_(lcid, &loaded)) || !loaded) return false;
  typeInfo_ = loaded;
  return true;
}

HRESULT TypeInfoHolder::GetTypeInfo(LCID lcid, ITypeInfo** typeInfo) {
  if (!typeInfo) return E_POINTER;
  *typeInfo = nullptr;
  CacheLock lock;
  if (!LoadLocked(lcid)) return TYPE_E_ELEMENTNOTFOUND;
  // Counted while the lock is held, so that a Cleanup on another thread cannot release the type
  // information before the caller owns its reference.
  typeInfo_->AddRef();
  *typeInfo = typeInfo_;
  return S_OK;
}

const FUNCDESC* TypeInfoHolder::FindFuncDesc(MEMBERID memid, LCID lcid, INVOKEKIND kind) {
  const int k = KindIndex(kind);
  if (k < 0) return nullptr;
  CacheLock lock;
  // The cache is made on first need; when it cannot be allocated, the member simply counts as not
  // found.
  if (!cache_) cache_ = new (std::nothrow) Cache;
  if (!cache_) return nullptr;
  auto& map = cache_->byKind[k];
  auto hit = map.find(memid);
  if (hit != map.end() && hit->second->invkind == kind) return hit->second;
  if (!LoadLocked(lcid)) return nullptr;

  vl::ComPtr<ITypeInfo2> typeInfo2;
  if (FAILED(typeInfo_->QueryInterface(__uuidof(ITypeInfo2), typeInfo2.put_void()))) return nullptr;
  TYPEATTR* attr = nullptr;
  if (FAILED(typeInfo_->GetTypeAttr(&attr)) || !attr) return nullptr;
  // Descriptions are counted from the first entry the type's own functions follow.
  int first = attr->cbSizeVft / 8;
  // For an interface, a 72-byte table has 9 slots; with 4 functions of its own, `first` becomes 9
  // - (4 + 3) = 2, the inherited slots beyond the three of IUnknown. The member's own index is
  // added to that below.
  if (attr->typekind == TKIND_INTERFACE) first -= attr->cFuncs + 3;
  typeInfo_->ReleaseTypeAttr(attr);
  UINT index = 0;
  if (first < 0 || FAILED(typeInfo2->GetFuncIndexOfMemId(memid, kind, &index))) return nullptr;
  FUNCDESC* desc = nullptr;
  if (FAILED(typeInfo_->GetFuncDesc(UINT(first) + index, &desc)) || !desc) return nullptr;
  if (hit != map.end()) {
    typeInfo_->ReleaseFuncDesc(hit->second);
    hit->second = desc;
  } else {
    map.emplace(memid, desc);
  }
  return desc;
}

// Needs the type information loaded: before that, a user-defined type resolves to VT_EMPTY.
// InvokeOneKind meets this by calling FindFuncDesc first.
ResolvedParamType TypeInfoHolder::Resolve(const TYPEDESC& type) {
  CacheLock lock;
  return ResolveIn(typeInfo_, type, 0, cache_ ? &cache_->refTypes : nullptr);
}

// Descriptions go back to the type information that issued them, so they are released before it. A
// cache without type information has empty maps, because entries are added only after a successful
// load. The holder may be used again afterwards and then loads afresh.
void TypeInfoHolder::Cleanup() {
  CacheLock lock;
  if (cache_) {
    for (auto& map : cache_->byKind)
      for (auto& entry : map) typeInfo_->ReleaseFuncDesc(entry.second);
    delete cache_;
    cache_ = nullptr;
  }
  for (ITypeInfo** p : {&typeInfo_, &secondTypeInfo_}) {
    if (*p) (*p)->Release();
    *p = nullptr;
  }
}

namespace {

// The variants one call owns: converted arguments, missing ones, the result when the caller
// passed none.
struct CallTemps {
  // Both lists get their final size here and never grow, since argument words hold addresses of
  // their elements during the call. Initialising each variant lets the destructor clear them all,
  // whichever parameter an early return stopped at.
  explicit CallTemps(size_t n) : converted(n), missing(n) {
    for (auto* list : {&converted, &missing})
      for (VARIANT& v : *list) VariantInit(&v);
    VariantInit(&result);
  }
  ~CallTemps() {
    for (auto* list : {&converted, &missing})
      for (VARIANT& v : *list) VariantClear(&v);
    VariantClear(&result);
  }
  CallTemps(const CallTemps&) = delete;
  CallTemps& operator=(const CallTemps&) = delete;
  std::vector<VARIANT> converted, missing;
  VARIANT result;
};

// The number of bytes of the variant's value that belong to type t. A by-reference value is an
// address whatever it points to, so that test comes before the switch.
size_t ValueSize(VARTYPE t) {
  if (t & VT_BYREF) return sizeof(void*);
  switch (t) {
    case VT_I1: case VT_UI1: return 1;
    case VT_I2: case VT_UI2: case VT_BOOL: return 2;
    case VT_I4: case VT_UI4: case VT_INT: case VT_UINT: case VT_ERROR: case VT_HRESULT: case VT_R4: return 4;
    default: return 8;
  }
}

// The value of v, of type t, as the next argument word.
CallWord WordOf(const VARIANT& v, VARTYPE t) {
  // Bytes beyond the value stay zero: a VT_I2 of -1 gives bits 0xFFFF. The kind is chosen by exact
  // type, so VT_BYREF | VT_R4 remains an integer word, as an address must.
  CallWord w;
  std::memcpy(&w.bits, &v.llVal, ValueSize(t));
  if (t == VT_R4) w.kind = CallWord::kFloat;
  if (t == VT_R8 || t == VT_DATE) w.kind = CallWord::kDouble;
  return w;
}

CallWord PointerWord(const void* p) {
  CallWord w;
  w.bits = reinterpret_cast<uintptr_t>(p);
  return w;
}

// Collects the words in the order object, declared parameters, result address, calls the method's
// slot, then turns the result into a type an automation caller can hold. The method is not called
// unless every argument has been accepted.
HRESULT InvokeOneKind(TypeInfoHolder* holder, void* object, MEMBERID memid, LCID lcid, INVOKEKIND kind,
                      DISPPARAMS* params, VARIANT* result, UINT* argErr) {
  const FUNCDESC* desc = holder->FindFuncDesc(memid, lcid, kind);
  if (!desc) return DISP_E_MEMBERNOTFOUND;
  const size_t count = desc->cParams > 0 ? size_t(desc->cParams) : 0;
  const size_t given = params->cArgs;
  CallTemps temps(count);
  std::vector<CallWord> words;
  words.reserve(count + 2);
  words.push_back(PointerWord(object));

  const ELEMDESC* retvalParam = nullptr;
  for (size_t i = 0; i < count; ++i) {
    const ELEMDESC& param = desc->lprgelemdescParam[i];
    const USHORT flags = param.paramdesc.wParamFlags;
    VARIANT* arg = nullptr;
    // With three arguments given, parameter 0 reads rgvarg[2] and parameter 2 reads rgvarg[0]. A
    // [retval] parameter that the caller supplies itself is handled here like any other.
    if (i < given) {
      // Arguments are stored last first.
      arg = &params->rgvarg[given - 1 - i];
    } else if (flags & PARAMFLAG_FRETVAL) {
      retvalParam = &param;
      continue;
    } else if (flags & (PARAMFLAG_FOPT | PARAMFLAG_FHASDEFAULT)) {
      arg = &temps.missing[i];
      if ((flags & PARAMFLAG_FHASDEFAULT) && param.paramdesc.pparamdescex) {
        HRESULT hr = VariantCopy(arg, &param.paramdesc.pparamdescex->varDefaultValue);
        if (FAILED(hr)) return hr;
      } else {
        // VT_NULL marks the omitted argument: an interface parameter turns it into a null pointer
        // below, and a VARIANT parameter receives it as it is.
        arg->vt = VT_NULL;
      }
    } else {
      return DISP_E_BADPARAMCOUNT;
    }

    auto mismatch = [&] {
      if (argErr) *argErr = UINT(i);
      return DISP_E_TYPEMISMATCH;
    };
    const ResolvedParamType type = holder->Resolve(param.tdesc);
    // VT_BYREF can express one indirection only. IFoo** still passes, as the interface pointer
    // itself is not counted, while VARIANT** is refused.
    if (type.indirections > 1) return mismatch();
    const VARTYPE t = VARTYPE(type.vt | (type.indirections ? VT_BYREF : 0));

    if (type.vt == VT_VARIANT) {
      // A variant that only refers to another one is unwrapped, so the method works on the
      // caller's own VARIANT.
      VARIANT* v = arg->vt == (VT_BYREF | VT_VARIANT) ? arg->pvarVal : arg;
      if (type.indirections) {
        words.push_back(PointerWord(v));
      } else {
        CallWord w = PointerWord(v);
        w.kind = CallWord::kMemory;
        w.size = sizeof(VARIANT);
        words.push_back(w);
      }
    } else if (arg->vt == t) {
      words.push_back(WordOf(*arg, t));
    } else if ((t == VT_DISPATCH || t == VT_UNKNOWN) && (arg->vt == VT_EMPTY || arg->vt == VT_NULL)) {
      words.push_back(PointerWord(nullptr));
    } else if (t == VT_LPWSTR && arg->vt == VT_BSTR) {
      // A BSTR points at its first character and ends with a zero, so it serves as LPWSTR without
      // a copy; the caller keeps ownership.
      words.push_back(PointerWord(arg->bstrVal));
    } else if (t == VT_LPWSTR && arg->vt == VT_UNKNOWN && !IsCodeObject(arg->punkVal)) {
      // The caller's raw text pointer, wrapped as an IUnknown.
      words.push_back(PointerWord(arg->punkVal));
    } else if (t == (VT_BYREF | VT_LPWSTR) && !(flags & PARAMFLAG_FOUT) && arg->vt == (VT_BYREF | VT_BSTR)) {
      // Restricted to parameters that are not [out]: a method that stored a new text here would
      // leave the caller with a BSTR variable that holds no BSTR.
      words.push_back(PointerWord(arg->pbstrVal));
    } else {
      VARIANT& converted = temps.converted[i];
      // The converted value belongs to `temps`, which keeps a new text or reference alive until
      // the method has returned.
      if (FAILED(VariantChangeType(&converted, arg, 0, t))) return mismatch();
      words.push_back(WordOf(converted, t));
    }
  }

  // The result: the value the [retval] parameter points to, or a declared result other than the
  // call's own HRESULT, written through an address passed last.
  VARTYPE resultType = VT_VOID;
  if (retvalParam) {
    // Only the base type matters: [retval] BSTR* resolves to {VT_BSTR, 1}, and VT_BSTR becomes the
    // type of the result variant.
    resultType = holder->Resolve(retvalParam->tdesc).vt;
  } else {
    const ResolvedParamType declared = holder->Resolve(desc->elemdescFunc.tdesc);
    if (declared.vt != VT_HRESULT && declared.vt != VT_EMPTY) resultType = declared.vt;
  }
  VARIANT* out = result ? result : &temps.result;
  if (resultType != VT_VOID) {
    // Whatever `result` held is overwritten without being released, so the caller must pass a
    // variant that owns nothing.
    VariantInit(out);
    if (resultType == VT_VARIANT) {
      words.push_back(PointerWord(out));
    } else {
      out->vt = resultType;
      // The full 8 bytes are zeroed, so a method that writes fewer, or nothing, leaves a defined
      // value.
      out->llVal = 0;
      words.push_back(PointerWord(&out->llVal));
    }
  }

  if (desc->oVft < 0) return DISP_E_MEMBERNOTFOUND;
  // The object's first word is its interface table, so `object` must point to the very interface
  // that the type information describes. oVft counts bytes: 56 selects slot 7.
  void* const* table = *static_cast<void* const* const*>(object);
  HRESULT hr = CallThroughVtable(words.data(), UINT(words.size()), table[size_t(desc->oVft) / sizeof(void*)]);

  if (resultType != VT_VOID) {
    // QueryInterface adds a reference of its own, so the original one is released and the caller
    // still receives exactly one.
    if (out->vt == VT_UNKNOWN && out->punkVal) {
      IDispatch* dispatch = nullptr;
      if (SUCCEEDED(out->punkVal->QueryInterface(__uuidof(IDispatch), reinterpret_cast<void**>(&dispatch)))) {
        out->punkVal->Release();
        out->vt = VT_DISPATCH;
        out->pdispVal = dispatch;
      }
    } else if (out->vt == VT_LPWSTR) {
      // Done even when the method failed: as a BSTR the text can be freed by VariantClear, which
      // does not handle VT_LPWSTR. The method's text must come from the COM task allocator,
      // because it is freed here.
      LPWSTR text = out->pwszVal;
      out->vt = VT_BSTR;
      out->bstrVal = text ? SysAllocString(text) : nullptr;
      if (text && !out->bstrVal) {
        out->vt = VT_ERROR;
        out->scode = E_OUTOFMEMORY;
      }
      CoTaskMemFree(text);
    }
    // A failed method hands nothing back.
    if (FAILED(hr)) VariantClear(out);
  }
  return hr;
}

}  // namespace

HRESULT InvokeByTypeInfo(TypeInfoHolder* holder, void* object, MEMBERID memid, REFIID, LCID lcid, WORD flags,
                         DISPPARAMS* params, VARIANT* result, EXCEPINFO*, UINT* argErr) {
  if (!holder || !object || !params || (params->cArgs && !params->rgvarg)) return E_INVALIDARG;
  HRESULT hr = S_OK;
  // With flags 3, a member that is only a property fails as a method with DISP_E_MEMBERNOTFOUND,
  // and the property get then decides the result.
  for (INVOKEKIND kind : {INVOKE_FUNC, INVOKE_PROPERTYGET, INVOKE_PROPERTYPUT, INVOKE_PROPERTYPUTREF}) {
    if (!(flags & WORD(kind))) continue;
    hr = InvokeOneKind(holder, object, memid, lcid, kind, params, result, argErr);
    if (SUCCEEDED(hr)) return hr;
  }
  return hr;
}

HRESULT CallThroughVtable(const CallWord* words, UINT count, void* address) {
  if (!words || count == 0 || !address) return E_INVALIDARG;
  // All four lists are sized before the loop because libffi keeps pointers into them, from
  // ffi_prep_cif until the call is over.
  std::vector<ffi_type*> types(count);
  std::vector<void*> values(count);
  // A value passed in memory is described as a structure of 8-byte words.
  std::vector<ffi_type> structs(count);
  std::vector<std::vector<ffi_type*>> members(count);
  for (UINT i = 0; i < count; ++i) {
    const CallWord& w = words[i];
    values[i] = const_cast<uint64_t*>(&w.bits);
    switch (w.kind) {
      case CallWord::kInteger: types[i] = &ffi_type_uint64; break;
      case CallWord::kFloat: types[i] = &ffi_type_float; break;
      case CallWord::kDouble: types[i] = &ffi_type_double; break;
      case CallWord::kMemory:
        // The structure is built from whole 8-byte words, so other sizes cannot be described: 24
        // bytes become three members, followed by the null that ends libffi's member list.
        if (!w.bits || w.size == 0 || w.size % 8) return E_INVALIDARG;
        members[i].assign(w.size / 8, &ffi_type_uint64);
        members[i].push_back(nullptr);
        structs[i] = ffi_type{w.size, 8, FFI_TYPE_STRUCT, members[i].data()};
        types[i] = &structs[i];
        // libffi takes the address of each value. For this kind `bits` already is that address,
        // while the other kinds point at `bits` itself.
        values[i] = reinterpret_cast<void*>(uintptr_t(w.bits));
        break;
      default: return E_INVALIDARG;
    }
  }
  ffi_cif cif;
  if (ffi_prep_cif(&cif, FFI_DEFAULT_ABI, count, &ffi_type_sint32, types.data()) != FFI_OK) return E_INVALIDARG;
  // libffi widens a small integer result to a full ffi_arg, so the buffer must have that size; the
  // HRESULT is its low 32 bits.
  ffi_arg ret = 0;
  ffi_call(&cif, reinterpret_cast<void (*)()>(address), &ret, values.data());
  return HRESULT(int32_t(ret));
}

namespace {

// [p, p + size) lies in committed readable memory, as the process's memory map describes it.
bool IsReadable(uintptr_t p, size_t size) {
  // Rejects a range that wraps past the end of the address space, for which the loop below would
  // never run and the answer would be true.
  if (p + size < p) return false;
  const uintptr_t end = p + size;
  for (uintptr_t at = p; at < end;) {
    MEMORY_BASIC_INFORMATION info{};
    if (VirtualQuery(reinterpret_cast<const void*>(at), &info, sizeof info) != sizeof info) return false;
    const DWORD readable = PAGE_READONLY | PAGE_READWRITE | PAGE_EXECUTE_READ | PAGE_EXECUTE_READWRITE;
    if (info.State != MEM_COMMIT || !(info.Protect & readable) || info.RegionSize == 0) return false;
    // Continues at the end of the region just checked, so a word that straddles two regions needs
    // both to be readable.
    at = reinterpret_cast<uintptr_t>(info.BaseAddress) + info.RegionSize;
  }
  return true;
}

// One word at p, which the memory map says is readable. Byte by byte and outside the address
// sanitizer's view: p may be any address, such as the start of a short text.
__attribute__((no_sanitize_address, noinline)) uintptr_t ReadWord(uintptr_t p) {
  const volatile unsigned char* bytes = reinterpret_cast<const volatile unsigned char*>(p);
  uintptr_t word = 0;
  for (size_t i = 0; i < sizeof word; ++i) word |= uintptr_t(bytes[i]) << (8 * i);
  return word;
}

// p is in the code of a loaded image: executable memory backed by a module's file.
bool IsImageCode(uintptr_t p) {
  MEMORY_BASIC_INFORMATION info{};
  if (VirtualQuery(reinterpret_cast<const void*>(p), &info, sizeof info) != sizeof info) return false;
  const DWORD executable = PAGE_EXECUTE | PAGE_EXECUTE_READ | PAGE_EXECUTE_READWRITE;
  return info.State == MEM_COMMIT && info.Type == MEM_IMAGE && (info.Protect & executable);
}

}  // namespace

// Separates real objects from text pointers passed as IUnknown. Each address is checked before it
// is read. For the UTF-16 text "ABCD" the first word is 0x0044004300420041, which is then looked
// up as a table address and fails unless readable memory lies there. The three entries tested are
// those of QueryInterface, AddRef and Release.
bool IsCodeObject(const void* p) {
  if (!p) return false;
  const auto at = reinterpret_cast<uintptr_t>(p);
  if (!IsReadable(at, sizeof(void*))) return false;
  const uintptr_t table = ReadWord(at);
  if (!IsReadable(table, 3 * sizeof(void*))) return false;
  for (size_t i = 0; i < 3; ++i)
    if (!IsImageCode(ReadWord(table + i * sizeof(void*)))) return false;
  return true;
}
