// The standard late-bound call: arguments from DISPPARAMS (last first, named ones by position
// or DISPID_PROPERTYPUT) converted to the declared types, then a call through the interface
// table with libffi.
#include "com/typeinfo_internal.h"

#include <ffi.h>

#include <cstring>
#include <vector>

namespace vl::com::internal {
namespace {

// The by-value VARIANT: 24 bytes, passed in memory like any struct of its size.
ffi_type* VariantFfiType() {
  // libffi walks the element list up to the null entry; three 8-byte members make up the 24 bytes.
  static ffi_type* elements[] = {&ffi_type_uint64, &ffi_type_uint64, &ffi_type_uint64, nullptr};
  static ffi_type type = {sizeof(VARIANT), alignof(VARIANT), FFI_TYPE_STRUCT, elements};
  return &type;
}

// Null means the type cannot be passed, which InvokeThroughTable reports as DISP_E_BADVARTYPE.
// VT_VOID does give a type, valid only for a result, so the parameter checks exclude it
// separately.
ffi_type* FfiTypeOf(VARTYPE vt) {
  switch (vt) {
    case VT_I1: return &ffi_type_sint8;
    case VT_UI1: return &ffi_type_uint8;
    case VT_I2: case VT_BOOL: return &ffi_type_sint16;
    case VT_UI2: return &ffi_type_uint16;
    case VT_I4: case VT_INT: case VT_ERROR: case VT_HRESULT: return &ffi_type_sint32;
    case VT_UI4: case VT_UINT: return &ffi_type_uint32;
    case VT_I8: case VT_CY: case VT_INT_PTR: return &ffi_type_sint64;
    case VT_UI8: case VT_UINT_PTR: return &ffi_type_uint64;
    case VT_R4: return &ffi_type_float;
    case VT_R8: case VT_DATE: return &ffi_type_double;
    case VT_BSTR: case VT_LPWSTR: case VT_UNKNOWN: case VT_DISPATCH: case VT_PTR: return &ffi_type_pointer;
    case VT_VARIANT: return VariantFfiType();
    case VT_VOID: return &ffi_type_void;
    default: return nullptr;
  }
}

// Storage for one argument. libffi gets its address and reads as many bytes as the matching
// ffi_type says.
union Word {
  int8_t i8;
  uint8_t u8;
  int16_t i16;
  uint16_t u16;
  int32_t i32;
  uint32_t u32;
  int64_t i64;
  uint64_t u64;
  float f;
  double d;
  void* p;
};

// The value of v (of type vt) as the argument word of that type.
void ToWord(const VARIANT& v, VARTYPE vt, Word* w) {
  w->u64 = 0;
  switch (vt) {
    case VT_I1: case VT_UI1: w->u8 = v.bVal; break;
    case VT_I2: case VT_UI2: case VT_BOOL: w->u16 = v.uiVal; break;
    case VT_I4: case VT_UI4: case VT_INT: case VT_UINT: case VT_ERROR: case VT_HRESULT: w->u32 = v.ulVal; break;
    case VT_R4: w->f = v.fltVal; break;
    case VT_R8: case VT_DATE: w->d = v.dblVal; break;
    default: w->u64 = v.ullVal; break;  // 8-byte integers and pointers
  }
}

// A returned value of type vt into a variant of that type.
void FromReturn(VARTYPE vt, const void* ret, VARIANT* out) {
  VariantInit(out);
  out->vt = vt;
  out->llVal = 0;
  // libffi widens integer results narrower than ffi_arg to a full ffi_arg, so they are read whole
  // and cut down below. Floating-point values are not widened that way and are copied from the raw
  // bytes.
  const ffi_arg a = *static_cast<const ffi_arg*>(ret);
  switch (vt) {
    case VT_I1: out->cVal = CHAR(a); break;
    case VT_UI1: out->bVal = BYTE(a); break;
    case VT_I2: case VT_BOOL: out->iVal = SHORT(a); break;
    case VT_UI2: out->uiVal = USHORT(a); break;
    case VT_I4: case VT_INT: case VT_ERROR: case VT_UI4: case VT_UINT: out->ulVal = ULONG(a); break;
    case VT_R4: std::memcpy(&out->fltVal, ret, sizeof(float)); break;
    case VT_R8: case VT_DATE: std::memcpy(&out->dblVal, ret, sizeof(double)); break;
    default: std::memcpy(&out->llVal, ret, sizeof(LONGLONG)); break;
  }
}

// Builds the default in a wide form and leaves the exact type to the caller's conversion: a
// default of 5 for a VT_I4 parameter starts as VT_I8 and goes through VariantChangeType.
HRESULT MakeDefault(const ParamDefault& d, VARIANT* v) {
  VariantInit(v);
  switch (d.vt) {
    case VT_BSTR:
      v->vt = VT_BSTR;
      v->bstrVal = SysAllocString(d.s ? d.s : u"");
      return v->bstrVal ? S_OK : E_OUTOFMEMORY;
    case VT_R4: case VT_R8: case VT_DATE:
      v->vt = VT_R8;
      v->dblVal = d.r;
      return S_OK;
    case VT_BOOL:
      v->vt = VT_BOOL;
      v->boolVal = d.i ? VARIANT_TRUE : VARIANT_FALSE;
      return S_OK;
    default:
      v->vt = VT_I8;
      v->llVal = d.i;
      return S_OK;
  }
}

// Owns the temporaries of one call.
struct Temps {
  explicit Temps(size_t n) : v(n) {
    for (VARIANT& x : v) VariantInit(&x);
  }
  ~Temps() {
    // Runs on every return path of InvokeThroughTable, so converted strings and queried interfaces
    // live through the call and are freed afterwards.
    for (VARIANT& x : v) VariantClear(&x);
  }
  std::vector<VARIANT> v;
};

}  // namespace

// Maps the supplied arguments to parameters, converts each into a word or an address, then calls
// the table slot with instance as the hidden first argument. Errors found before ffi_call return
// without the method having run. For a bad argument, argErr receives its index in rgvarg.
HRESULT InvokeThroughTable(const TypeDescription& desc, size_t funcIndex, void* instance, DISPPARAMS* dp,
                           VARIANT* result, EXCEPINFO* excep, UINT* argErr) {
  const FuncDescription& f = desc.funcs[funcIndex];
  const size_t n = f.paramCount;
  if (dp->cArgs && !dp->rgvarg) return E_INVALIDARG;
  if (dp->cNamedArgs > dp->cArgs || (dp->cNamedArgs && !dp->rgdispidNamedArgs)) return E_INVALIDARG;

  // The value n stands for "no retval parameter", as real indexes end at n - 1.
  size_t retval = n;
  for (size_t i = 0; i < n; ++i)
    if (f.params[i].flags & PARAMFLAG_FRETVAL) retval = i;
  const size_t inputs = retval < n ? n - 1 : n;
  if (dp->cArgs > inputs) return DISP_E_BADPARAMCOUNT;

  // Where each parameter's argument is in rgvarg (-1: not given).
  const UINT named = dp->cNamedArgs, positional = dp->cArgs - named;
  std::vector<long> where(n, -1);
  for (size_t i = 0, k = 0; i < n; ++i) {
    if (i == retval) continue;
    // Positional arguments are stored last first, after the named ones. With cArgs 3 and one
    // named, parameter 0 takes rgvarg[2], parameter 1 takes rgvarg[1], and rgvarg[0] is left for
    // the named one.
    if (k < positional) where[i] = long(dp->cArgs - 1 - k);
    ++k;
  }
  for (UINT k = 0; k < named; ++k) {
    const DISPID id = dp->rgdispidNamedArgs[k];
    long param = -1;
    if (id == DISPID_PROPERTYPUT && (f.invkind & (INVOKE_PROPERTYPUT | INVOKE_PROPERTYPUTREF)) && inputs > 0) {
      // The new value of a property put goes to the last input: with an index and a value, inputs
      // is 2 and param is 1.
      param = long(inputs - 1);
    } else if (id >= 0 && size_t(id) < inputs) {
      param = id;
    }
    // Also refuses a parameter that already has an argument, whether positional or named. Named
    // arguments fill the front of rgvarg, so k is an index into it as well.
    if (param < 0 || where[size_t(param)] >= 0) {
      if (argErr) *argErr = k;
      return DISP_E_PARAMNOTFOUND;
    }
    where[size_t(param)] = long(k);
  }

  // Per parameter a converted value and a default; one more for the returned value.
  Temps temps(2 * n + 1);
  // Slots 0 to n-1 hold converted values, slot n the returned value and slots n+1 to 2n the
  // defaults; for n = 2 that is 0-1, 2 and 3-4.
  VARIANT& retVar = temps.v[n];
  // These vectors must not be resized from here on, because values holds addresses of elements in
  // words.
  std::vector<Word> words(n + 1);
  std::vector<ffi_type*> types(n + 1);
  std::vector<void*> values(n + 1);
  words[0].p = instance;
  types[0] = &ffi_type_pointer;
  values[0] = &words[0];

  bool hasRetval = false;
  for (size_t i = 0; i < n; ++i) {
    const ParamDescription& p = f.params[i];
    const ResolvedType r = Resolve(desc, p.type);
    Word& w = words[i + 1];
    VARIANT& tmp = temps.v[i];
    // Pointer is the preset for the retval and by-reference cases; the by-value branches below
    // replace it.
    types[i + 1] = &ffi_type_pointer;
    values[i + 1] = &w;
    if (i == retval) {
      if (r.pointers != 1 || !FfiTypeOf(r.vt) || r.vt == VT_VOID) return DISP_E_BADVARTYPE;
      hasRetval = true;
      retVar.vt = r.vt == VT_VARIANT ? VARTYPE(VT_EMPTY) : r.vt;
      retVar.llVal = 0;
      // A VARIANT retval is filled in whole by the method. For other types the method writes only
      // the payload, so the tag is set beforehand: a long* result gets VT_I4 and the address of
      // llVal.
      w.p = r.vt == VT_VARIANT ? static_cast<void*>(&retVar) : static_cast<void*>(&retVar.llVal);
      continue;
    }
    const UINT argIndex = where[i] >= 0 ? UINT(where[i]) : 0;
    auto mismatch = [&] {
      if (argErr) *argErr = argIndex;
      return DISP_E_TYPEMISMATCH;
    };
    VARIANT* arg = where[i] >= 0 ? &dp->rgvarg[where[i]] : nullptr;
    // A caller can skip an optional argument explicitly with this error value; treating it as
    // missing lets a declared default apply.
    if (arg && arg->vt == VT_ERROR && arg->scode == DISP_E_PARAMNOTFOUND && (p.flags & PARAMFLAG_FOPT)) arg = nullptr;
    if (!arg) {
      // A missing argument: the default, or "not given" for an optional one.
      VARIANT& given = temps.v[n + 1 + i];
      if (p.flags & PARAMFLAG_FHASDEFAULT) {
        HRESULT hr = MakeDefault(p.def, &given);
        if (FAILED(hr)) return hr;
      } else if (p.flags & PARAMFLAG_FOPT) {
        given.vt = VT_ERROR;
        given.scode = DISP_E_PARAMNOTFOUND;
      } else {
        return DISP_E_BADPARAMCOUNT;
      }
      arg = &given;
    }

    if (r.pointers > 1) return mismatch();
    if (r.pointers == 1) {
      if (r.vt == VT_VARIANT) {
        // Without VT_BYREF the method gets the address of the argument's own VARIANT, so anything
        // it writes lands there.
        w.p = arg->vt == (VT_BYREF | VT_VARIANT) ? static_cast<void*>(arg->pvarVal) : static_cast<void*>(arg);
      } else if (arg->vt == (VT_BYREF | r.vt)) {
        // The exact by-reference type passes the caller's storage straight through, so for
        // VT_BYREF | VT_I4 the method writes into the caller's own variable.
        w.p = arg->byref;
      } else if (!(p.flags & PARAMFLAG_FOUT)) {
        // An input passed by reference: a converted copy will do.
        if (FAILED(VariantChangeType(&tmp, arg, 0, r.vt))) return mismatch();
        w.p = &tmp.llVal;
      } else {
        // An out parameter needs the exact by-reference type, since a value written into a
        // converted copy would never reach the caller.
        return mismatch();
      }
      continue;
    }
    if (r.vt == VT_VARIANT) {
      types[i + 1] = VariantFfiType();
      // Points at the VARIANT itself rather than at a Word, which is too small for it.
      values[i + 1] = arg->vt == (VT_BYREF | VT_VARIANT) ? arg->pvarVal : arg;
      continue;
    }
    types[i + 1] = FfiTypeOf(r.vt);
    if (!types[i + 1] || r.vt == VT_VOID) return DISP_E_BADVARTYPE;
    const VARIANT* src = arg;
    if (arg->vt != r.vt) {
      if (FAILED(VariantChangeType(&tmp, arg, 0, r.vt))) return mismatch();
      src = &tmp;
    }
    // A parameter of a named interface type gets that interface, not whichever one was given.
    const TypeDescription* itf = FindReferencedInterface(desc, p.type);
    // A null interface pointer skips the query and is passed on as null.
    if (itf && src->punkVal) {
      void* asked = nullptr;
      if (FAILED(src->punkVal->QueryInterface(itf->guid, &asked))) return mismatch();
      // Comes after the query because src may be tmp itself; clearing earlier could release the
      // object being asked. The new reference then belongs to tmp and is released after the call.
      VariantClear(&tmp);
      tmp.vt = VT_UNKNOWN;
      tmp.punkVal = static_cast<IUnknown*>(asked);
      src = &tmp;
    }
    ToWord(*src, r.vt, &w);
  }

  const ResolvedType rt = Resolve(desc, f.result);
  ffi_type* rtype = rt.pointers ? &ffi_type_pointer : FfiTypeOf(rt.vt);
  // A VARIANT returned by value is refused: it needs 24 bytes, more than the ret union holds.
  if (!rtype || (rt.vt == VT_VARIANT && !rt.pointers)) return DISP_E_BADVARTYPE;

  const int slot = SlotOf(desc, funcIndex);
  // The first word of a COM object is the pointer to its function table.
  void** table = *static_cast<void***>(instance);
  ffi_cif cif;
  if (ffi_prep_cif(&cif, FFI_DEFAULT_ABI, unsigned(n + 1), rtype, types.data()) != FFI_OK) return E_UNEXPECTED;
  union {
    ffi_arg a;
    double d;
    void* p;
    uint64_t u;
  } ret;
  ret.u = 0;
  ffi_call(&cif, FFI_FN(table[slot]), &ret, values.data());

  if (rt.vt == VT_HRESULT && !rt.pointers) {
    const HRESULT hr = HRESULT(int32_t(ret.a));
    if (FAILED(hr)) {
      // The method's failure travels as an exception, as Automation reports it.
      if (excep) {
        // Overwrites the structure without freeing anything, so its string fields come back null
        // and only scode carries information.
        std::memset(excep, 0, sizeof *excep);
        excep->scode = hr;
      }
      return DISP_E_EXCEPTION;
    }
  } else if (rt.vt != VT_VOID || rt.pointers) {
    // A direct, non-HRESULT result takes precedence, and a retval parameter is not consulted. A
    // void method falls through to the retval step below.
    if (result) {
      // Frees the old content, so the caller must pass an initialised VARIANT.
      VariantClear(result);
      FromReturn(rt.pointers ? VARTYPE(VT_BYREF | rt.vt) : rt.vt, &ret, result);
    }
    return S_OK;
  }
  if (hasRetval && result) {
    VariantClear(result);
    *result = retVar;
    // The copy above moved ownership to result; emptying retVar keeps Temps from freeing the same
    // string or interface again.
    VariantInit(&retVar);
  }
  return S_OK;
}

}  // namespace vl::com::internal
