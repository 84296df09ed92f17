// VARIANT lifetime and the VariantChangeType matrix, with exact results.
#include "com/dispatch.h"
#include "com/memory.h"
#include "com/object.h"
#include "com/variant.h"
#include "support/hr_matchers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

using vl::test::HrIs;

// These builders set vt together with the union member that vt names, since VariantChangeType
// reads the payload by the tag. The numeric ones own no memory, so a result may be dropped without
// VariantClear.
VARIANT I2(SHORT v) { VARIANT r; VariantInit(&r); r.vt = VT_I2; r.iVal = v; return r; }
VARIANT I4(LONG v) { VARIANT r; VariantInit(&r); r.vt = VT_I4; r.lVal = v; return r; }
VARIANT I8(LONGLONG v) { VARIANT r; VariantInit(&r); r.vt = VT_I8; r.llVal = v; return r; }
VARIANT UI4(ULONG v) { VARIANT r; VariantInit(&r); r.vt = VT_UI4; r.ulVal = v; return r; }
VARIANT R8(double v) { VARIANT r; VariantInit(&r); r.vt = VT_R8; r.dblVal = v; return r; }
VARIANT Bool(bool v) { VARIANT r; VariantInit(&r); r.vt = VT_BOOL; r.boolVal = v ? VARIANT_TRUE : VARIANT_FALSE; return r; }
// The returned VARIANT carries the BSTR out by plain struct copy, so ownership passes to the
// caller, who must clear it exactly once. Copying it by assignment and clearing both copies would
// free the string twice.
VARIANT Str(const char16_t* s) { VARIANT r; VariantInit(&r); r.vt = VT_BSTR; r.bstrVal = SysAllocString(s); return r; }
// Zeroing the 64-bit member makes pointer-sized payloads null, so Of(VT_UNKNOWN) is a valid null
// interface until a test stores a pointer in it.
VARIANT Of(VARTYPE vt) { VARIANT r; VariantInit(&r); r.vt = vt; r.llVal = 0; return r; }

// The converted value as text, so that one column of the table can hold every type.
std::string Show(const VARIANT& v) {
  // The type prefix lets one string comparison check both tag and value. A tag without a case of
  // its own prints its number, so a VT_DISPATCH result would show as "vt 9" and not match a row by
  // accident.
  switch (v.vt) {
    case VT_EMPTY: return "EMPTY";
    case VT_NULL: return "NULL";
    case VT_I2: return "I2:" + std::to_string(v.iVal);
    case VT_I4: return "I4:" + std::to_string(v.lVal);
    case VT_I8: return "I8:" + std::to_string(v.llVal);
    case VT_UI4: return "UI4:" + std::to_string(v.ulVal);
    case VT_R8: {
      char b[64];
      // Seventeen significant digits are enough to tell any two doubles apart, so a result that is
      // off by one bit fails the comparison. Exact values stay short: -3 prints as "R8:-3".
      std::snprintf(b, sizeof b, "R8:%.17g", v.dblVal);
      return b;
    }
    // The raw number is printed rather than true or false, because VARIANT_TRUE is -1. A
    // conversion that stored 1 would give "BOOL:1" and fail.
    case VT_BOOL: return "BOOL:" + std::to_string(v.boolVal);
    case VT_BSTR:
    case VT_LPWSTR: {
      std::string s = v.vt == VT_BSTR ? "BSTR:" : "LPWSTR:";
      const OLECHAR* p = v.vt == VT_BSTR ? v.bstrVal : v.pwszVal;
      // A BSTR carries its length, so embedded nulls count and a null BSTR gives 0. An LPWSTR is
      // scanned up to its terminator and so must not be null here.
      const UINT n = v.vt == VT_BSTR ? SysStringLen(v.bstrVal) : UINT(std::char_traits<char16_t>::length(p));
      // Each UTF-16 unit is cut down to one char, which keeps the text right for ASCII, and the
      // expected strings hold nothing else.
      for (UINT i = 0; i < n; ++i) s.push_back(char(p[i]));
      return s;
    }
    case VT_UNKNOWN: return v.punkVal ? "UNKNOWN:object" : "UNKNOWN:null";
    default: return "vt " + std::to_string(v.vt);
  }
}

// Some rows look alike but differ by rule. Halves go to the even neighbour: 2.5 gives 2, 3.5 gives
// 4 and -2.5 gives -2. I4 -1 to UI4 is an overflow, yet BOOL true to UI4 succeeds with 4294967295,
// the bit pattern of -1. Text that is no number is a type mismatch, while a number too large for
// the target, such as "40000" to I2, is an overflow.
TEST(VariantChangeType, Matrix) {
  struct Row {
    const char* name;
    // The row owns its source; for the Str rows that is an allocated BSTR, which the loop frees
    // after use.
    VARIANT src;
    VARTYPE to;
    HRESULT hr;
    const char* expected;  // unused when hr fails
  } rows[] = {
      {"empty to I4", Of(VT_EMPTY), VT_I4, S_OK, "I4:0"},
      {"empty to BSTR", Of(VT_EMPTY), VT_BSTR, S_OK, "BSTR:"},
      {"empty to BOOL", Of(VT_EMPTY), VT_BOOL, S_OK, "BOOL:0"},
      {"empty to NULL", Of(VT_EMPTY), VT_NULL, S_OK, "NULL"},
      {"empty to UNKNOWN", Of(VT_EMPTY), VT_UNKNOWN, S_OK, "UNKNOWN:null"},
      {"null to DISPATCH", Of(VT_NULL), VT_DISPATCH, DISP_E_TYPEMISMATCH, ""},
      {"null to I4", Of(VT_NULL), VT_I4, DISP_E_TYPEMISMATCH, ""},
      {"null to BSTR", Of(VT_NULL), VT_BSTR, DISP_E_TYPEMISMATCH, ""},
      {"I4 to NULL", I4(1), VT_NULL, DISP_E_TYPEMISMATCH, ""},
      {"anything to EMPTY", I4(5), VT_EMPTY, S_OK, "EMPTY"},
      {"I2 to I4", I2(-5), VT_I4, S_OK, "I4:-5"},
      {"I4 to I2", I4(-32768), VT_I2, S_OK, "I2:-32768"},
      {"I4 to I2 overflow", I4(32768), VT_I2, DISP_E_OVERFLOW, ""},
      {"I4 negative to UI4", I4(-1), VT_UI4, DISP_E_OVERFLOW, ""},
      {"UI4 max to I4", UI4(0xFFFFFFFFu), VT_I4, DISP_E_OVERFLOW, ""},
      {"UI4 max to I8", UI4(0xFFFFFFFFu), VT_I8, S_OK, "I8:4294967295"},
      {"I8 to I4 overflow", I8(1LL << 31), VT_I4, DISP_E_OVERFLOW, ""},
      {"I8 to R8", I8(-3), VT_R8, S_OK, "R8:-3"},
      {"R8 half rounds to even", R8(2.5), VT_I4, S_OK, "I4:2"},
      {"R8 other half rounds to even", R8(3.5), VT_I4, S_OK, "I4:4"},
      {"R8 negative half", R8(-2.5), VT_I2, S_OK, "I2:-2"},
      {"R8 overflow", R8(3e9), VT_I4, DISP_E_OVERFLOW, ""},
      {"R8 NaN", R8(std::nan("")), VT_I4, DISP_E_OVERFLOW, ""},
      {"R8 to UI4", R8(4294967295.0), VT_UI4, S_OK, "UI4:4294967295"},
      {"I4 to BOOL", I4(7), VT_BOOL, S_OK, "BOOL:-1"},
      {"R8 zero to BOOL", R8(0.0), VT_BOOL, S_OK, "BOOL:0"},
      {"BOOL true to I4", Bool(true), VT_I4, S_OK, "I4:-1"},
      {"BOOL true to UI4", Bool(true), VT_UI4, S_OK, "UI4:4294967295"},
      {"BOOL to R8", Bool(true), VT_R8, S_OK, "R8:-1"},
      {"BOOL true to BSTR", Bool(true), VT_BSTR, S_OK, "BSTR:True"},
      {"BOOL false to BSTR", Bool(false), VT_BSTR, S_OK, "BSTR:False"},
      {"I4 to BSTR", I4(-42), VT_BSTR, S_OK, "BSTR:-42"},
      {"I8 to BSTR", I8(-9223372036854775807LL - 1), VT_BSTR, S_OK, "BSTR:-9223372036854775808"},
      {"UI4 to BSTR", UI4(4000000000u), VT_BSTR, S_OK, "BSTR:4000000000"},
      {"R8 to BSTR", R8(1.5), VT_BSTR, S_OK, "BSTR:1.5"},
      {"R8 tenth to BSTR", R8(0.1), VT_BSTR, S_OK, "BSTR:0.1"},
      {"R8 large to BSTR", R8(1e20), VT_BSTR, S_OK, "BSTR:1E+20"},
      {"R8 small to BSTR", R8(1.25e-5), VT_BSTR, S_OK, "BSTR:1.25E-05"},
      {"I4 to LPWSTR", I4(12), VT_LPWSTR, S_OK, "LPWSTR:12"},
      {"BSTR to I4", Str(u" 123 "), VT_I4, S_OK, "I4:123"},
      {"BSTR plus sign", Str(u"+7"), VT_I4, S_OK, "I4:7"},
      {"BSTR real to I4", Str(u"2.5"), VT_I4, S_OK, "I4:2"},
      {"BSTR to R8", Str(u"-1.25"), VT_R8, S_OK, "R8:-1.25"},
      {"BSTR exponent to R8", Str(u"1E3"), VT_R8, S_OK, "R8:1000"},
      {"BSTR to I8", Str(u"9223372036854775807"), VT_I8, S_OK, "I8:9223372036854775807"},
      {"BSTR to UI4", Str(u"4294967295"), VT_UI4, S_OK, "UI4:4294967295"},
      {"BSTR overflow", Str(u"4294967296"), VT_UI4, DISP_E_OVERFLOW, ""},
      {"BSTR I2 overflow", Str(u"40000"), VT_I2, DISP_E_OVERFLOW, ""},
      {"BSTR not a number", Str(u"abc"), VT_I4, DISP_E_TYPEMISMATCH, ""},
      {"BSTR trailing text", Str(u"12x"), VT_I4, DISP_E_TYPEMISMATCH, ""},
      {"BSTR empty", Str(u""), VT_I4, DISP_E_TYPEMISMATCH, ""},
      {"BSTR comma decimal", Str(u"1,5"), VT_R8, DISP_E_TYPEMISMATCH, ""},
      {"BSTR -1 to BOOL", Str(u"-1"), VT_BOOL, S_OK, "BOOL:-1"},
      {"BSTR 0 to BOOL", Str(u"0"), VT_BOOL, S_OK, "BOOL:0"},
      {"BSTR true to BOOL", Str(u"true"), VT_BOOL, S_OK, "BOOL:-1"},
      {"BSTR False to BOOL", Str(u"False"), VT_BOOL, S_OK, "BOOL:0"},
      {"BSTR yes to BOOL", Str(u"yes"), VT_BOOL, DISP_E_TYPEMISMATCH, ""},
      {"BSTR to LPWSTR", Str(u"text"), VT_LPWSTR, S_OK, "LPWSTR:text"},
      {"BSTR to UNKNOWN", Str(u"x"), VT_UNKNOWN, DISP_E_TYPEMISMATCH, ""},
      {"I4 to DISPATCH", I4(1), VT_DISPATCH, DISP_E_TYPEMISMATCH, ""},
      {"error to I4", [] { VARIANT v = Of(VT_ERROR); v.scode = DISP_E_PARAMNOTFOUND; return v; }(), VT_I4,
       DISP_E_TYPEMISMATCH, ""},
      {"I4 to ERROR", I4(1), VT_ERROR, DISP_E_TYPEMISMATCH, ""},
      {"to a by-reference type", I4(1), VT_I4 | VT_BYREF, DISP_E_BADVARTYPE, ""},
  };
  // The reference is not const because VariantClear changes row.src. The checks use EXPECT, so a
  // failing row still reaches its clean-up and the later rows still run.
  for (Row& row : rows) {
    SCOPED_TRACE(row.name);
    VARIANT out;
    VariantInit(&out);
    EXPECT_THAT(VariantChangeType(&out, &row.src, 0, row.to), HrIs(row.hr));
    if (SUCCEEDED(row.hr)) {
      EXPECT_EQ(Show(out), row.expected);
    } else {
      // A failed conversion must leave the destination as VariantInit made it, with no
      // half-written result that the caller would have to free.
      EXPECT_EQ(out.vt, VT_EMPTY);
    }
    VariantClear(&out);
    // Source and result are cleared separately because each owns its own memory. In "BSTR to
    // LPWSTR" one holds a BSTR and the other a CoTaskMem string.
    VariantClear(&row.src);
  }
}

// The sources carry VT_BYREF and point at locals of this test, so those locals must outlive the
// loop and stay unchanged by it.
TEST(VariantChangeType, ByReferenceSourcesAreReadThrough) {
  LONG l = 41;
  BSTR text = SysAllocString(u"17");
  VARIANT inner = I4(9);
  struct Row {
    const char* name;
    VARTYPE vt;
    // The void pointer lets one column hold a LONG*, a BSTR* and a VARIANT*. For the BSTR row it
    // is the address of the string variable, not the string itself.
    void* ref;
    const char* expected;
  } rows[] = {
      {"I4 by reference", VT_I4 | VT_BYREF, &l, "BSTR:41"},
      {"BSTR by reference", VT_BSTR | VT_BYREF, &text, "BSTR:17"},
      {"VARIANT by reference", VT_VARIANT | VT_BYREF, &inner, "BSTR:9"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    VARIANT src;
    VariantInit(&src);
    src.vt = row.vt;
    // byref shares its storage with the typed reference members of the union, so vt alone tells
    // the conversion how to read the pointer.
    src.byref = row.ref;
    VARIANT out;
    VariantInit(&out);
    // In the BSTR row both sides are strings once the reference is followed. The result still has
    // to be a copy, because out is cleared below while text is read again after the loop.
    EXPECT_THAT(VariantChangeType(&out, &src, 0, VT_BSTR), HrIs(S_OK));
    EXPECT_EQ(Show(out), row.expected);
    VariantClear(&out);
    EXPECT_THAT(VariantClear(&src), HrIs(S_OK));  // a reference owns nothing
  }
  // A length of 2 shows that "17" survived both VariantClear calls of its row. The string is still
  // the test's own and is freed by hand.
  EXPECT_EQ(SysStringLen(text), 2u);
  SysFreeString(text);
}

// Source and destination are the same VARIANT, so the new value must be complete before the old
// one is released; otherwise a failure would lose the source.
TEST(VariantChangeType, InPlaceConversionReplacesTheSourceOnlyOnSuccess) {
  VARIANT v = Str(u"12");
  // On success the BSTR is replaced by a number, which leaves v with nothing to free. That is why
  // v, unlike s below, gets no VariantClear.
  EXPECT_THAT(VariantChangeType(&v, &v, 0, VT_I4), HrIs(S_OK));
  EXPECT_EQ(Show(v), "I4:12");
  VARIANT s = Str(u"nope");
  EXPECT_THAT(VariantChangeType(&s, &s, 0, VT_I4), HrIs(DISP_E_TYPEMISMATCH));
  EXPECT_EQ(Show(s), "BSTR:nope");
  VariantClear(&s);
}

// This interface adds no methods. It gives Plain something to implement that is not IDispatch, so
// a request for IDispatch is refused.
struct IPlain : IUnknown {};

}  // namespace

// The anonymous namespace is closed before this line and reopened after it, so the IID is declared
// at global scope, after IPlain and before the class that uses it.
VL_DECLARE_IID(IPlain, "5A8E2C11-3B4D-4E6F-8A9B-0C1D2E3F4A5B");

namespace {

class Plain final : public vl::ComObject<IPlain> {};

// An automation object with nothing but a default property, which is all a conversion to a plain
// value has to read.
class Valued final : public vl::ComObject<IDispatch> {
 public:
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* p, VARIANT* result, EXCEPINFO*,
                                   UINT*) override {
    // The flags must equal DISPATCH_PROPERTYGET exactly. A caller that also sets DISPATCH_METHOD,
    // giving 3 instead of 2, is turned away with DISP_E_MEMBERNOTFOUND.
    if (id != DISPID_VALUE || flags != DISPATCH_PROPERTYGET || p->cArgs != 0 || !result) return DISP_E_MEMBERNOTFOUND;
    result->vt = VT_I4;
    result->lVal = 77;
    return S_OK;
  }
};

TEST(VariantChangeType, InterfacesConvertByQueryInterface) {
  auto plain = vl::MakeCom<Plain>();
  auto valued = vl::MakeCom<Valued>();
  {
    VARIANT src = Of(VT_UNKNOWN);
    // The pointer is stored without AddRef, so src merely borrows the object and must not be
    // passed to VariantClear. valued keeps the object alive.
    src.punkVal = valued->Identity();
    VARIANT out;
    VariantInit(&out);
    EXPECT_THAT(VariantChangeType(&out, &src, 0, VT_DISPATCH), HrIs(S_OK));
    EXPECT_EQ(out.vt, VT_DISPATCH);
    EXPECT_EQ(out.pdispVal, static_cast<IDispatch*>(valued.get()));
    // One reference belongs to valued and one to out; the borrowed pointer in src is not counted.
    EXPECT_EQ(valued->RefCount(), 2u);
    VARIANT num;
    VariantInit(&num);
    // The number comes from the object's default property: the conversion calls Invoke, which
    // returns I4 77.
    EXPECT_THAT(VariantChangeType(&num, &out, 0, VT_I4), HrIs(S_OK));
    EXPECT_EQ(Show(num), "I4:77");
    // With VARIANT_NOVALUEPROP the default property is not read, and an interface pointer by
    // itself has no numeric value.
    EXPECT_THAT(VariantChangeType(&num, &out, VARIANT_NOVALUEPROP, VT_I4), HrIs(DISP_E_TYPEMISMATCH));
    VariantClear(&out);
    EXPECT_EQ(valued->RefCount(), 1u);
  }
  {
    VARIANT src = Of(VT_UNKNOWN);
    src.punkVal = plain->Identity();
    VARIANT out;
    VariantInit(&out);
    // The result of QueryInterface is passed on as it is, so the code is E_NOINTERFACE and not the
    // type mismatch other refused conversions give.
    EXPECT_THAT(VariantChangeType(&out, &src, 0, VT_DISPATCH), HrIs(E_NOINTERFACE));
    EXPECT_EQ(out.vt, VT_EMPTY);
    EXPECT_THAT(VariantChangeType(&out, &src, 0, VT_I4), HrIs(DISP_E_TYPEMISMATCH));
    src.punkVal = nullptr;
    // There is no object to query behind a null pointer, so the conversion succeeds and yields a
    // null pointer of the requested type.
    EXPECT_THAT(VariantChangeType(&out, &src, 0, VT_DISPATCH), HrIs(S_OK));
    EXPECT_EQ(out.vt, VT_DISPATCH);
    EXPECT_EQ(out.pdispVal, nullptr);
    EXPECT_EQ(plain->RefCount(), 1u);
  }
}

TEST(Variant, CopyAndClearOwnWhatTheyHold) {
  auto plain = vl::MakeCom<Plain>();
  VARIANT a = Of(VT_UNKNOWN);
  a.punkVal = plain->Identity();
  // Here a is meant to own its pointer, so the reference is added by hand; VariantClear gives it
  // back later.
  plain->AddRef();
  VARIANT b = Of(VT_BSTR);
  // The explicit length keeps the embedded null. SysAllocString would have stopped after "x" and
  // made a string of length 1.
  b.bstrVal = SysAllocStringLen(u"x\0y", 3);
  VARIANT c;
  VariantInit(&c);
  EXPECT_THAT(VariantCopy(&c, &a), HrIs(S_OK));
  // The three references are held by plain, a and c.
  EXPECT_EQ(plain->RefCount(), 3u);
  EXPECT_THAT(VariantCopy(&c, &b), HrIs(S_OK));  // releases the interface it held
  EXPECT_EQ(plain->RefCount(), 2u);
  // The copy must be a string of its own, since b and c are both cleared below and a shared
  // pointer would be freed twice.
  EXPECT_NE(c.bstrVal, b.bstrVal);
  EXPECT_EQ(SysStringLen(c.bstrVal), 3u);
  for (VARIANT* v : {&a, &b, &c}) EXPECT_THAT(VariantClear(v), HrIs(S_OK));
  EXPECT_EQ(plain->RefCount(), 1u);
  EXPECT_EQ(a.vt, VT_EMPTY);

  VARIANT w = Of(VT_LPWSTR);
  // Four bytes hold two UTF-16 units, the letter and its terminator.
  w.pwszVal = static_cast<LPWSTR>(CoTaskMemAlloc(4));
  w.pwszVal[0] = u'a';
  w.pwszVal[1] = 0;
  EXPECT_THAT(VariantClear(&w), HrIs(S_OK));  // freed with CoTaskMemFree (LeakSanitizer checks)

  // A tag that names no known type is refused, because VariantClear cannot tell what the payload
  // would own.
  VARIANT bad = Of(VARTYPE(0x7F));
  EXPECT_THAT(VariantClear(&bad), HrIs(DISP_E_BADVARTYPE));
  EXPECT_THAT(VariantClear(nullptr), HrIs(E_INVALIDARG));
}

}  // namespace
