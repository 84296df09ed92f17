// VARIANT lifetime and conversion. Conversions go through three shapes: a number (signed,
// unsigned or real), text, or an interface; text is read and written in the invariant C
// locale whatever the LCID says.
#include "com/variant.h"

#include "com/dispatch.h"
#include "com/hresults.h"
#include "com/memory.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

namespace {

// Clears, copies and converts VARIANTs. A conversion enters at VariantChangeTypeEx, which takes a
// dereferenced private copy of the source through VariantCopyInd, lets Coerce build the result in
// a second local, and only then replaces the destination, so a failed conversion leaves the
// destination as it was. Coerce picks the route: numbers pass through a Number to NumberTo, text
// is parsed into a Number first, and objects are asked for their value property or another
// interface. No state is shared between calls; whoever receives a result owns it and must clear
// it.
bool IsIntegerType(VARTYPE vt) {
  switch (vt) {
    case VT_I1: case VT_I2: case VT_I4: case VT_I8: case VT_INT:
    case VT_UI1: case VT_UI2: case VT_UI4: case VT_UI8: case VT_UINT:
      return true;
    default:
      return false;
  }
}
bool IsUnsignedType(VARTYPE vt) {
  return vt == VT_UI1 || vt == VT_UI2 || vt == VT_UI4 || vt == VT_UI8 || vt == VT_UINT;
}
bool IsNumberType(VARTYPE vt) { return IsIntegerType(vt) || vt == VT_R4 || vt == VT_R8 || vt == VT_BOOL; }

// Types whose value VariantClear/VariantCopy understand (by value or VT_BYREF).
bool IsKnownType(VARTYPE vt) {
  const VARTYPE base = vt & VT_TYPEMASK;
  // Refuses arrays, vectors and the reserved bit: VT_ARRAY | VT_I4 is 0x2003, and taking away
  // 0x0FFF and 0x4000 still leaves 0x2000.
  if ((vt & ~(VT_TYPEMASK | VT_BYREF)) != 0) return false;
  switch (base) {
    case VT_EMPTY: case VT_NULL:
      return !(vt & VT_BYREF);
    case VT_I1: case VT_I2: case VT_I4: case VT_I8: case VT_INT: case VT_UI1: case VT_UI2: case VT_UI4:
    case VT_UI8: case VT_UINT: case VT_R4: case VT_R8: case VT_CY: case VT_DATE: case VT_BSTR:
    case VT_DISPATCH: case VT_ERROR: case VT_BOOL: case VT_UNKNOWN: case VT_LPWSTR:
      return true;
    case VT_VARIANT:
      // A variant holds another variant only by pointer, so VT_VARIANT without VT_BYREF is
      // refused.
      return (vt & VT_BYREF) != 0;
    default:
      return false;
  }
}

// kind tells which of i, u and r holds the value; the other two stay 0. The separate unsigned
// member carries values above the signed 64-bit maximum without loss.
struct Number {
  enum Kind { kSigned, kUnsigned, kReal } kind;
  LONGLONG i = 0;
  ULONGLONG u = 0;
  double r = 0;
};

// Callers check IsNumberType first, because a type not listed here is read as a double.
Number ReadNumber(const VARIANT& v) {
  switch (v.vt) {
    case VT_I1: return {Number::kSigned, v.cVal};
    case VT_I2: return {Number::kSigned, v.iVal};
    case VT_I4: return {Number::kSigned, v.lVal};
    case VT_INT: return {Number::kSigned, v.intVal};
    case VT_I8: return {Number::kSigned, v.llVal};
    case VT_BOOL: return {Number::kSigned, v.boolVal ? -1 : 0};
    case VT_UI1: return {Number::kUnsigned, 0, v.bVal};
    case VT_UI2: return {Number::kUnsigned, 0, v.uiVal};
    case VT_UI4: return {Number::kUnsigned, 0, v.ulVal};
    case VT_UINT: return {Number::kUnsigned, 0, v.uintVal};
    case VT_UI8: return {Number::kUnsigned, 0, v.ullVal};
    case VT_R4: return {Number::kReal, 0, 0, v.fltVal};
    default: return {Number::kReal, 0, 0, v.dblVal};
  }
}

// Both limits are inclusive. hi is unsigned so that one pair of members can hold the lowest signed
// and the highest unsigned 64-bit value.
struct Range {
  LONGLONG lo;
  ULONGLONG hi;
};

Range RangeOf(VARTYPE vt) {
  switch (vt) {
    case VT_I1: return {-128, 127};
    case VT_I2: return {-32768, 32767};
    case VT_I4: case VT_INT: return {std::numeric_limits<int32_t>::min(), 0x7FFFFFFFull};
    case VT_I8: return {std::numeric_limits<int64_t>::min(), 0x7FFFFFFFFFFFFFFFull};
    case VT_UI1: return {0, 0xFF};
    case VT_UI2: return {0, 0xFFFF};
    case VT_UI4: case VT_UINT: return {0, 0xFFFFFFFFull};
    default: return {0, 0xFFFFFFFFFFFFFFFFull};
  }
}

// Stores the low bits that fit the member and checks no range, which is NumberTo's task. A
// negative value arrives as its 64-bit pattern: -2 is 0xFFFFFFFFFFFFFFFE, and VT_I2 keeps 0xFFFE,
// which is -2 again.
void StoreInteger(VARIANT* d, VARTYPE vt, ULONGLONG bits) {
  d->vt = vt;
  switch (vt) {
    case VT_I1: d->cVal = CHAR(bits); break;
    case VT_I2: d->iVal = SHORT(bits); break;
    case VT_I4: d->lVal = LONG(bits); break;
    case VT_INT: d->intVal = INT(bits); break;
    case VT_I8: d->llVal = LONGLONG(bits); break;
    case VT_UI1: d->bVal = BYTE(bits); break;
    case VT_UI2: d->uiVal = USHORT(bits); break;
    case VT_UI4: d->ulVal = ULONG(bits); break;
    case VT_UINT: d->uintVal = UINT(bits); break;
    default: d->ullVal = bits; break;
  }
}

// Expects a number type in vt. Each overflow returns before d is touched.
HRESULT NumberTo(const Number& n, VARTYPE vt, VARIANT* d) {
  if (vt == VT_BOOL) {
    const bool set = n.kind == Number::kSigned ? n.i != 0 : n.kind == Number::kUnsigned ? n.u != 0 : n.r != 0;
    d->vt = VT_BOOL;
    d->boolVal = set ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
  }
  if (vt == VT_R8 || vt == VT_R4) {
    const double r = n.kind == Number::kSigned ? double(n.i) : n.kind == Number::kUnsigned ? double(n.u) : n.r;
    if (vt == VT_R4) {
      // Infinity and NaN pass into a float as they are; only a finite value too large for it, such
      // as 1e39, overflows.
      if (std::isfinite(r) && std::fabs(r) > std::numeric_limits<float>::max()) return DISP_E_OVERFLOW;
      d->vt = VT_R4;
      d->fltVal = float(r);
    } else {
      d->vt = VT_R8;
      d->dblVal = r;
    }
    return S_OK;
  }
  const Range range = RangeOf(vt);
  if (n.kind == Number::kSigned) {
    // The cast is limited to positive values, since -1 as ULONGLONG would exceed every hi. With
    // VT_UI1, -1 fails against lo 0 and 300 fails against hi 255.
    if (n.i < range.lo || (n.i > 0 && ULONGLONG(n.i) > range.hi)) return DISP_E_OVERFLOW;
    StoreInteger(d, vt, ULONGLONG(n.i));
    return S_OK;
  }
  if (n.kind == Number::kUnsigned) {
    if (n.u > range.hi) return DISP_E_OVERFLOW;
    StoreInteger(d, vt, n.u);
    return S_OK;
  }
  // Reals round half to even, as the Automation conversions do.
  if (!std::isfinite(n.r)) return DISP_E_OVERFLOW;
  // Follows the current rounding mode, by default half to even: 2.5 gives 2 and 3.5 gives 4.
  const double r = std::nearbyint(n.r);
  // The upper bound is exclusive at hi + 1 because the 64-bit limits are not exact as doubles: for
  // VT_UI8 hi becomes 2^64, and 2^64 itself must be refused. For VT_UI1, 255.4 rounds to 255 and
  // passes, while 255.5 rounds to 256 and overflows.
  if (r < double(range.lo) || r >= double(range.hi) + 1.0) return DISP_E_OVERFLOW;
  // Casting a negative double straight to an unsigned type is undefined, so it goes through
  // LONGLONG.
  StoreInteger(d, vt, r < 0 ? ULONGLONG(LONGLONG(r)) : ULONGLONG(r));
  return S_OK;
}

// ASCII text of a BSTR without surrounding blanks; false when it holds other characters.
bool AsciiTrimmed(const OLECHAR* s, UINT n, std::string* out) {
  out->clear();
  for (UINT i = 0; i < n; ++i) {
    // Checked before narrowing: U+0131 cut to a char would become 0x31, the digit 1.
    if (s[i] > 0x7F) return false;
    out->push_back(char(s[i]));
  }
  const auto first = out->find_first_not_of(" \t");
  if (first == std::string::npos) {
    // Blank text is a success with an empty result; ParseNumber turns that into a type mismatch.
    out->clear();
    return true;
  }
  *out = out->substr(first, out->find_last_not_of(" \t") - first + 1);
  return true;
}

// The whole string must be used up: from_chars alone would accept "12a" as 12.
template <class T>
bool ParseAll(const std::string& s, T* v) {
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), *v);
  return ec == std::errc() && end == s.data() + s.size();
}

HRESULT ParseNumber(const OLECHAR* s, UINT n, Number* out) {
  std::string t;
  if (!AsciiTrimmed(s, n, &t) || t.empty()) return DISP_E_TYPEMISMATCH;
  // from_chars takes no plus sign, so one is removed here; "++5" still fails on the next test.
  if (t[0] == '+') t.erase(0, 1);
  if (t.empty() || t[0] == '+') return DISP_E_TYPEMISMATCH;
  LONGLONG i;
  ULONGLONG u;
  double r;
  // Integers are tried before reals to keep all their digits: "5" is signed,
  // "18446744073709551615" fits only the unsigned form, and "1.5" or "1e3" is real.
  if (ParseAll(t, &i)) {
    *out = {Number::kSigned, i};
  } else if (t[0] != '-' && ParseAll(t, &u)) {
    *out = {Number::kUnsigned, 0, u};
  } else if (ParseAll(t, &r)) {
    *out = {Number::kReal, 0, 0, r};
  } else {
    return DISP_E_TYPEMISMATCH;
  }
  return S_OK;
}

// Only a is lowered, so b must be given in lower case.
bool EqualsNoCase(const std::string& a, const char* b) {
  if (a.size() != std::strlen(b)) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != b[i]) return false;
  return true;
}

// A boolean target tries the two words first and then falls through to the number route, so "0"
// gives false and "2" gives true.
HRESULT TextTo(const OLECHAR* s, UINT n, VARTYPE vt, VARIANT* d) {
  if (vt == VT_BOOL) {
    std::string t;
    if (AsciiTrimmed(s, n, &t)) {
      if (EqualsNoCase(t, "true") || EqualsNoCase(t, "false")) {
        d->vt = VT_BOOL;
        d->boolVal = EqualsNoCase(t, "true") ? VARIANT_TRUE : VARIANT_FALSE;
        return S_OK;
      }
    }
  }
  Number num;
  HRESULT hr = ParseNumber(s, n, &num);
  if (FAILED(hr)) return hr;
  return NumberTo(num, vt, d);
}

std::u16string NumberText(const VARIANT& v) {
  char buf[64];
  char* end = buf;
  switch (v.vt) {
    case VT_BOOL:
      return v.boolVal ? u"True" : u"False";
    case VT_R4:
      // Seven significant digits for a float and fifteen for a double hide binary noise: 0.1 + 0.2
      // as a double prints as 0.3.
      end = std::to_chars(buf, buf + sizeof buf, v.fltVal, std::chars_format::general, 7).ptr;
      break;
    case VT_R8:
      end = std::to_chars(buf, buf + sizeof buf, v.dblVal, std::chars_format::general, 15).ptr;
      break;
    default: {
      const Number n = ReadNumber(v);
      end = n.kind == Number::kSigned ? std::to_chars(buf, buf + sizeof buf, n.i).ptr
                                      : std::to_chars(buf, buf + sizeof buf, n.u).ptr;
    }
  }
  std::u16string out;
  // The exponent letter is written in upper case, so 1e+20 becomes 1E+20.
  for (char* p = buf; p != end; ++p) out.push_back(*p == 'e' ? u'E' : char16_t(*p));
  if (out == u"inf") return u"1.#INF";
  if (out == u"-inf") return u"-1.#INF";
  return out;
}

// On success d owns the new text; when the allocation fails d is not written.
HRESULT StoreText(const OLECHAR* s, UINT n, VARTYPE vt, VARIANT* d) {
  if (vt == VT_BSTR) {
    BSTR b = SysAllocStringLen(s, n);
    if (!b) return E_OUTOFMEMORY;
    d->vt = VT_BSTR;
    d->bstrVal = b;
    return S_OK;
  }
  // n is widened before the terminator is added, so the sum cannot wrap in 32 bits.
  auto* w = static_cast<LPWSTR>(CoTaskMemAlloc((size_t(n) + 1) * sizeof(WCHAR)));
  if (!w) return E_OUTOFMEMORY;
  if (n) std::memcpy(w, s, n * sizeof(WCHAR));
  w[n] = 0;
  d->vt = VT_LPWSTR;
  d->pwszVal = w;
  return S_OK;
}

UINT WideLen(LPCWSTR s) {
  UINT n = 0;
  while (s && s[n]) ++n;
  return n;
}

// Converts a by-value source into an empty result; src is left as it is.
HRESULT Coerce(const VARIANT& src, LCID lcid, USHORT flags, VARTYPE vt, VARIANT* d) {
  const VARTYPE from = src.vt;
  if (vt == VT_EMPTY) {
    d->vt = VT_EMPTY;
    return S_OK;
  }
  if (vt == VT_NULL) {
    if (from != VT_EMPTY && from != VT_NULL) return DISP_E_TYPEMISMATCH;
    d->vt = VT_NULL;
    return S_OK;
  }
  // Stands before the checks below, so a known type without a conversion, such as VT_DATE or
  // VT_ERROR, still converts to itself. VariantCopy clears d first, which is why d must come in
  // initialised.
  if (from == vt) return VariantCopy(d, &src);
  if (from == VT_NULL || from == VT_ERROR || vt == VT_ERROR) return DISP_E_TYPEMISMATCH;

  if (from == VT_DISPATCH && !(flags & VARIANT_NOVALUEPROP) && vt != VT_UNKNOWN) {
    // An object converts through its value property.
    if (!src.pdispVal) return DISP_E_TYPEMISMATCH;
    DISPPARAMS none{nullptr, nullptr, 0, 0};
    VARIANT value;
    VariantInit(&value);
    HRESULT hr = src.pdispVal->Invoke(DISPID_VALUE, GUID_NULL, lcid, DISPATCH_PROPERTYGET, &none, &value, nullptr,
                                      nullptr);
    if (FAILED(hr)) return DISP_E_TYPEMISMATCH;
    // The added flag stops the recursion from asking another object for its value, so an object is
    // followed one step at most.
    hr = value.vt == VT_DISPATCH ? DISP_E_TYPEMISMATCH : Coerce(value, lcid, flags | VARIANT_NOVALUEPROP, vt, d);
    VariantClear(&value);
    return hr;
  }

  if (vt == VT_UNKNOWN || vt == VT_DISPATCH) {
    // Empty converts to a null interface pointer, and a null pointer below also converts with
    // success.
    if (from == VT_EMPTY) {
      d->vt = vt;
      d->punkVal = nullptr;
      return S_OK;
    }
    if (from != VT_UNKNOWN && from != VT_DISPATCH) return DISP_E_TYPEMISMATCH;
    IUnknown* p = src.punkVal;
    d->vt = vt;
    d->punkVal = nullptr;
    if (!p) return S_OK;
    HRESULT hr = p->QueryInterface(vt == VT_DISPATCH ? __uuidof(IDispatch) : __uuidof(IUnknown),
                                   reinterpret_cast<void**>(&d->punkVal));
    // Reset so that the caller's VariantClear does not release a pointer from a failed query.
    if (FAILED(hr)) d->vt = VT_EMPTY;
    return hr;
  }
  if (from == VT_UNKNOWN || from == VT_DISPATCH) return DISP_E_TYPEMISMATCH;

  const bool fromText = from == VT_BSTR || from == VT_LPWSTR;
  const OLECHAR* text = !fromText ? nullptr : from == VT_BSTR ? src.bstrVal : src.pwszVal;
  // A BSTR carries its length, so embedded zeros survive; LPWSTR text ends at its first zero. A
  // null pointer of either kind counts as empty text.
  const UINT textLen = !fromText ? 0 : from == VT_BSTR ? SysStringLen(src.bstrVal) : WideLen(src.pwszVal);

  if (vt == VT_BSTR || vt == VT_LPWSTR) {
    if (from == VT_EMPTY) return StoreText(u"", 0, vt, d);
    if (fromText) return StoreText(text ? text : u"", textLen, vt, d);
    if (IsNumberType(from)) {
      const std::u16string t = NumberText(src);
      return StoreText(t.data(), UINT(t.size()), vt, d);
    }
    return DISP_E_TYPEMISMATCH;
  }
  if (IsNumberType(vt)) {
    if (from == VT_EMPTY) return NumberTo({Number::kSigned, 0}, vt, d);
    if (fromText) return TextTo(text ? text : u"", textLen, vt, d);
    if (IsNumberType(from)) {
      // TRUE is all bits set in an unsigned type.
      if (from == VT_BOOL && IsUnsignedType(vt)) {
        // VT_UI1 gets 255 and VT_UI2 65535. Through NumberTo the -1 that ReadNumber gives for TRUE
        // would overflow.
        StoreInteger(d, vt, src.boolVal ? ~0ull : 0);
        return S_OK;
      }
      return NumberTo(ReadNumber(src), vt, d);
    }
    return DISP_E_TYPEMISMATCH;
  }
  return DISP_E_BADVARTYPE;
}

}  // namespace

extern "C" {

// Reads and frees nothing, so it suits raw memory; on a variant that owns something it would leak.
// The value itself is left unset.
void VariantInit(VARIANTARG* v) {
  v->vt = VT_EMPTY;
  v->wReserved1 = v->wReserved2 = v->wReserved3 = 0;
}

// A VT_BYREF type matches none of the owning cases, so what it points to is left alone. Resetting
// vt makes a second clear harmless.
HRESULT VariantClear(VARIANTARG* v) {
  if (!v) return E_INVALIDARG;
  if (!IsKnownType(v->vt)) return DISP_E_BADVARTYPE;
  switch (v->vt) {
    case VT_BSTR:
      SysFreeString(v->bstrVal);
      break;
    case VT_UNKNOWN:
    case VT_DISPATCH:
      if (v->punkVal) v->punkVal->Release();
      break;
    case VT_LPWSTR:
      CoTaskMemFree(v->pwszVal);
      break;
    default:
      break;
  }
  v->vt = VT_EMPTY;
  v->llVal = 0;
  return S_OK;
}

HRESULT VariantCopy(VARIANTARG* dest, const VARIANTARG* src) {
  if (!dest || !src) return E_INVALIDARG;
  if (dest == src) return S_OK;
  if (!IsKnownType(src->vt)) return DISP_E_BADVARTYPE;
  // Starts as a bitwise copy; the switch then gives it its own text or reference. By-reference
  // values keep pointing to the same place.
  VARIANT copy = *src;
  switch (src->vt) {
    case VT_BSTR:
      if (src->bstrVal) {
        // Copied by byte length, which keeps embedded zeros and an odd byte count.
        copy.bstrVal = SysAllocStringByteLen(reinterpret_cast<LPCSTR>(src->bstrVal), SysStringByteLen(src->bstrVal));
        if (!copy.bstrVal) return E_OUTOFMEMORY;
      }
      break;
    case VT_LPWSTR:
      if (src->pwszVal) {
        VARIANT t;
        HRESULT hr = StoreText(src->pwszVal, WideLen(src->pwszVal), VT_LPWSTR, &t);
        if (FAILED(hr)) return hr;
        copy.pwszVal = t.pwszVal;
      }
      break;
    case VT_UNKNOWN:
    case VT_DISPATCH:
      // The new reference is taken before dest is cleared, as dest may hold the last one to the
      // same object.
      if (src->punkVal) src->punkVal->AddRef();
      break;
    default:
      break;
  }
  // dest must already be a valid variant, since its old content is freed here. If that fails, the
  // finished copy is undone.
  HRESULT hr = VariantClear(dest);
  if (FAILED(hr)) {
    VariantClear(&copy);
    return hr;
  }
  *dest = copy;
  return S_OK;
}

HRESULT VariantCopyInd(VARIANT* dest, const VARIANTARG* src) {
  if (!dest || !src) return E_INVALIDARG;
  if (!(src->vt & VT_BYREF)) return VariantCopy(dest, src);
  if (!IsKnownType(src->vt) || !src->byref) return E_INVALIDARG;
  const VARTYPE base = src->vt & VT_TYPEMASK;
  if (base == VT_VARIANT) {
    // Only one level of reference is followed.
    if (src->pvarVal->vt & VT_BYREF) return E_INVALIDARG;
    return VariantCopy(dest, src->pvarVal);
  }
  // v borrows the pointed-to value and is not cleared; VariantCopy makes the copy that dest owns.
  VARIANT v;
  VariantInit(&v);
  v.vt = base;
  switch (base) {
    // Selected by size alone, as the union shares its bytes: a VT_R4 is moved as the same 32 bits
    // through lVal.
    case VT_I1: case VT_UI1: v.bVal = *src->pbVal; break;
    case VT_I2: case VT_UI2: case VT_BOOL: v.iVal = *src->piVal; break;
    case VT_I4: case VT_UI4: case VT_INT: case VT_UINT: case VT_ERROR: case VT_R4: v.lVal = *src->plVal; break;
    default: v.llVal = *src->pllVal; break;  // 8-byte values and pointers
  }
  return VariantCopy(dest, &v);
}

HRESULT VariantChangeType(VARIANTARG* dest, const VARIANTARG* src, USHORT flags, VARTYPE vt) {
  return VariantChangeTypeEx(dest, src, LOCALE_USER_DEFAULT, flags, vt);
}

HRESULT VariantChangeTypeEx(VARIANTARG* dest, const VARIANTARG* src, LCID lcid, USHORT flags, VARTYPE vt) {
  if (!dest || !src) return E_INVALIDARG;
  if (vt & (VT_BYREF | VT_ARRAY | VT_VECTOR | VT_RESERVED)) return DISP_E_BADVARTYPE;
  VARIANT value;
  VariantInit(&value);
  HRESULT hr = VariantCopyInd(&value, src);
  if (FAILED(hr)) return hr;
  VARIANT result;
  VariantInit(&result);
  hr = Coerce(value, lcid, flags, vt, &result);
  VariantClear(&value);
  if (FAILED(hr)) {
    VariantClear(&result);
    return hr;
  }
  // dest may be src: it is replaced only now.
  VariantClear(dest);
  *dest = result;
  return S_OK;
}

}  // extern "C"
