// Type information from a static description, and Invoke through it into a real interface table.
#include "com/object.h"
#include "com/typeinfo.h"
#include "support/hr_matchers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using vl::test::HrIs;

// Describes the interface ICalc in static tables, builds an ITypeInfo from them and checks both
// what it reports and what happens when DispInvoke calls a real object through it. The tables and
// the C++ declaration must agree in order and types, because a function is reached by its place in
// the interface table. Calc returns values that show which arguments arrived, and Thing serves as
// an object argument. The last part does the same for ISink, whose IDispatch methods come from
// DispatchFromTypeInfo and use the type information that Sink hands out.
struct IThing : IUnknown {
  virtual LONG STDMETHODCALLTYPE Id() = 0;
};

// The declaration order fixes the table slots: Add comes right after the three of IUnknown.
// kCalcFuncs must list the methods in this same order, or a call would land in another method with
// the wrong arguments.
struct ICalc : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Add(LONG a, double b, BSTR label, BSTR* out) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Scale(double* out) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_Scale(double v) = 0;
  virtual HRESULT STDMETHODCALLTYPE Mix(SHORT s, LONGLONG big, VARIANT_BOOL flag, LONG opt, LONGLONG* out) = 0;
  virtual HRESULT STDMETHODCALLTYPE Fail() = 0;
  virtual HRESULT STDMETHODCALLTYPE Echo(VARIANT v, VARIANT* out) = 0;
  virtual HRESULT STDMETHODCALLTYPE Kind(LONG kind, IThing* obj, LONG* out) = 0;
  virtual HRESULT STDMETHODCALLTYPE Twice(LONG* inout) = 0;
  virtual LONG STDMETHODCALLTYPE Plain(LONG a) = 0;
};

}  // namespace

VL_DECLARE_IID(ICalc, "0D3C1A2B-5E4F-4A6B-8C7D-9E0F1A2B3C4D");
VL_DECLARE_IID(IThing, "0D3C1A2B-5E4F-4A6B-8C7D-9E0F1A2B3C51");

namespace {

using vl::com::FuncDescription;
using vl::com::ParamDescription;
using vl::com::TypeDescription;

// A parameter with these flags is not passed by the caller of Invoke; its value comes back as the
// call's result.
constexpr USHORT kOutRetval = PARAMFLAG_FOUT | PARAMFLAG_FRETVAL;

const TypeDescription kColour = {u"Colour", VL_GUID("0D3C1A2B-5E4F-4A6B-8C7D-9E0F1A2B3C50"), TKIND_ENUM, 0};
const TypeDescription kThing = {u"IThing", __uuidof(IThing), TKIND_INTERFACE};
// A VT_USERDEFINED parameter names its type by index into this array: 0 is the enum, 1 is IThing.
const TypeDescription* const kRefs[] = {&kColour, &kThing};

// The number after the type counts pointer levels, so {VT_BSTR, 1} is a BSTR* and is reported as
// VT_PTR to VT_BSTR.
const ParamDescription kAddParams[] = {
    {u"a", {VT_I4}}, {u"b", {VT_R8}}, {u"label", {VT_BSTR}}, {u"out", {VT_BSTR, 1}, kOutRetval}};
const ParamDescription kGetScale[] = {{u"out", {VT_R8, 1}, kOutRetval}};
const ParamDescription kPutScale[] = {{u"v", {VT_R8}}};
// The parameter opt may be left out by the caller and is then passed as 5.
const ParamDescription kMixParams[] = {
    {u"s", {VT_I2}},
    {u"big", {VT_I8}},
    {u"flag", {VT_BOOL}},
    {u"opt", {VT_I4}, PARAMFLAG_FIN | PARAMFLAG_FOPT | PARAMFLAG_FHASDEFAULT, {VT_I4, 5}},
    {u"out", {VT_I8, 1}, kOutRetval}};
const ParamDescription kEchoParams[] = {{u"v", {VT_VARIANT}}, {u"out", {VT_VARIANT, 1}, kOutRetval}};
// The enum is passed by value, the interface through one pointer level; the last number in each
// selects the entry in kRefs.
const ParamDescription kKindParams[] = {
    {u"kind", {VT_USERDEFINED, 0, 0}}, {u"obj", {VT_USERDEFINED, 1, 1}}, {u"out", {VT_I4, 1}, kOutRetval}};
// Both in and out but no retval, so the caller has to pass a reference, which is written in place.
const ParamDescription kTwiceParams[] = {{u"inout", {VT_I4, 1}, PARAMFLAG_FIN | PARAMFLAG_FOUT}};
const ParamDescription kPlainParams[] = {{u"a", {VT_I4}}};

// The getter and setter of Scale share member id 2 and are told apart by their invoke kind, yet
// each takes its own slot. Plain alone names a return type; the entries without one return an
// HRESULT.
const FuncDescription kCalcFuncs[] = {
    {1, u"Add", INVOKE_FUNC, kAddParams, 4},
    {2, u"Scale", INVOKE_PROPERTYGET, kGetScale, 1},
    {2, u"Scale", INVOKE_PROPERTYPUT, kPutScale, 1},
    {3, u"Mix", INVOKE_FUNC, kMixParams, 5},
    {4, u"Fail", INVOKE_FUNC},
    {5, u"Echo", INVOKE_FUNC, kEchoParams, 2},
    {6, u"Kind", INVOKE_FUNC, kKindParams, 3},
    {7, u"Twice", INVOKE_FUNC, kTwiceParams, 1},
    {8, u"Plain", INVOKE_FUNC, kPlainParams, 1, {VT_I4}},
};
// The 3 is the number of inherited IUnknown slots that come before the first described function.
const TypeDescription kCalc = {u"ICalc", __uuidof(ICalc), TKIND_INTERFACE, 3, kCalcFuncs, std::size(kCalcFuncs),
                               kRefs, std::size(kRefs)};

class Calc final : public vl::ComObject<ICalc> {
 public:
  // Joins the label and the sum, so one string proves that all three inputs arrived in the right
  // order: 3, 0.5 and "sum" give "sum:3.5".
  HRESULT STDMETHODCALLTYPE Add(LONG a, double b, BSTR label, BSTR* out) override {
    char buf[64];
    std::snprintf(buf, sizeof buf, ":%g", a + b);
    std::u16string s(label, SysStringLen(label));
    for (const char* p = buf; *p; ++p) s.push_back(char16_t(*p));
    *out = SysAllocStringLen(s.data(), UINT(s.size()));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Scale(double* out) override {
    *out = scale_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Scale(double v) override {
    scale_ = v;
    return S_OK;
  }
  // With 7, 100, VARIANT_TRUE and the default 5 the result is 7 + 100 - 1 + 5 = 111.
  HRESULT STDMETHODCALLTYPE Mix(SHORT s, LONGLONG big, VARIANT_BOOL flag, LONG opt, LONGLONG* out) override {
    *out = s + big + flag + opt;  // flag: -1 or 0
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Fail() override { return E_ACCESSDENIED; }
  // VariantCopy clears its destination before copying, so out must already be a valid VARIANT. The
  // copy has its own string, independent of v.
  HRESULT STDMETHODCALLTYPE Echo(VARIANT v, VARIANT* out) override { return VariantCopy(out, &v); }
  // Kind 4 with an object whose Id is 3 gives 43, and with a null object 40, so the last digit
  // tells whether the right interface arrived.
  HRESULT STDMETHODCALLTYPE Kind(LONG kind, IThing* obj, LONG* out) override {
    *out = kind * 10 + (obj ? obj->Id() : 0);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Twice(LONG* inout) override {
    *inout *= 2;
    return S_OK;
  }
  // Returns its value directly, not as an HRESULT with an out parameter.
  LONG STDMETHODCALLTYPE Plain(LONG a) override { return a + 1; }

 private:
  double scale_ = 1.5;
};

// Answers IThing second, so that its IThing pointer is not its identity.
class Thing final : public vl::ComObject<ICalc, IThing> {
 public:
  // The ICalc methods are stubs; the tests use this class only for its identity and its IThing.
  HRESULT STDMETHODCALLTYPE Add(LONG, double, BSTR, BSTR*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_Scale(double*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_Scale(double) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Mix(SHORT, LONGLONG, VARIANT_BOOL, LONG, LONGLONG*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Fail() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Echo(VARIANT, VARIANT*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Kind(LONG, IThing*, LONG*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Twice(LONG*) override { return E_NOTIMPL; }
  LONG STDMETHODCALLTYPE Plain(LONG) override { return 0; }
  LONG STDMETHODCALLTYPE Id() override { return 3; }
};

vl::ComPtr<ITypeInfo> CalcInfo() {
  vl::ComPtr<ITypeInfo> ti;
  EXPECT_THAT(vl::com::CreateTypeInfo(kCalc, ti.put()), HrIs(S_OK));
  return ti;
}

TEST(TypeInfo, AttributesCountOwnFunctionsAndTheWholeTable) {
  auto ti = CalcInfo();
  TYPEATTR* a = nullptr;
  ASSERT_THAT(ti->GetTypeAttr(&a), HrIs(S_OK));
  EXPECT_EQ(a->typekind, TKIND_INTERFACE);
  // The getter and setter of Scale count as two functions.
  EXPECT_EQ(a->cFuncs, 9);
  // Three inherited slots and nine own ones, at eight bytes each.
  EXPECT_EQ(a->cbSizeVft, (3 + 9) * 8);
  EXPECT_TRUE(IsEqualGUID(a->guid, __uuidof(ICalc)));
  ti->ReleaseTypeAttr(a);

  vl::ComPtr<ITypeInfo2> ti2 = ti.query<ITypeInfo2>();
  ASSERT_TRUE(ti2);
  TYPEKIND kind;
  EXPECT_THAT(ti2->GetTypeKind(&kind), HrIs(S_OK));
  EXPECT_EQ(kind, TKIND_INTERFACE);
}

TEST(TypeInfo, FuncDescsCarryTypesFlagsDefaultsAndOffsets) {
  auto ti = CalcInfo();
  FUNCDESC* fd = nullptr;
  ASSERT_THAT(ti->GetFuncDesc(0, &fd), HrIs(S_OK));
  EXPECT_EQ(fd->memid, 1);
  EXPECT_EQ(fd->invkind, INVOKE_FUNC);
  EXPECT_EQ(fd->cParams, 4);
  // Add sits in slot 3, after QueryInterface, AddRef and Release.
  EXPECT_EQ(fd->oVft, 3 * 8);
  EXPECT_EQ(fd->elemdescFunc.tdesc.vt, VT_HRESULT);
  EXPECT_EQ(fd->lprgelemdescParam[1].tdesc.vt, VT_R8);
  EXPECT_EQ(fd->lprgelemdescParam[3].tdesc.vt, VT_PTR);
  EXPECT_EQ(fd->lprgelemdescParam[3].tdesc.lptdesc->vt, VT_BSTR);
  EXPECT_EQ(fd->lprgelemdescParam[3].paramdesc.wParamFlags, kOutRetval);
  ti->ReleaseFuncDesc(fd);

  ASSERT_THAT(ti->GetFuncDesc(3, &fd), HrIs(S_OK));
  // This refers into the FUNCDESC, so it must not be used after ReleaseFuncDesc.
  const PARAMDESC& opt = fd->lprgelemdescParam[3].paramdesc;
  EXPECT_EQ(opt.wParamFlags, PARAMFLAG_FIN | PARAMFLAG_FOPT | PARAMFLAG_FHASDEFAULT);
  ASSERT_NE(opt.pparamdescex, nullptr);
  EXPECT_EQ(opt.pparamdescex->varDefaultValue.vt, VT_I4);
  EXPECT_EQ(opt.pparamdescex->varDefaultValue.lVal, 5);
  EXPECT_EQ(fd->cParamsOpt, 1);
  // Function index 3 plus the three inherited slots gives slot 6.
  EXPECT_EQ(fd->oVft, 6 * 8);
  ti->ReleaseFuncDesc(fd);

  ASSERT_THAT(ti->GetFuncDesc(6, &fd), HrIs(S_OK));
  // Both references point into fd, which is therefore released only after the last use of objType.
  const TYPEDESC& kindType = fd->lprgelemdescParam[0].tdesc;
  const TYPEDESC& objType = fd->lprgelemdescParam[1].tdesc;
  EXPECT_EQ(kindType.vt, VT_USERDEFINED);
  ASSERT_EQ(objType.vt, VT_PTR);
  EXPECT_EQ(objType.lptdesc->vt, VT_USERDEFINED);
  vl::ComPtr<ITypeInfo> ref;
  // The handle is taken from the description and passed back, with no assumption about its value.
  ASSERT_THAT(ti->GetRefTypeInfo(kindType.hreftype, ref.put()), HrIs(S_OK));
  TYPEATTR* a = nullptr;
  ASSERT_THAT(ref->GetTypeAttr(&a), HrIs(S_OK));
  EXPECT_EQ(a->typekind, TKIND_ENUM);
  ref->ReleaseTypeAttr(a);
  ASSERT_THAT(ti->GetRefTypeInfo(objType.lptdesc->hreftype, ref.put()), HrIs(S_OK));
  BSTR name = nullptr;
  // MEMBERID_NIL asks for the name of the type itself, not of a member.
  EXPECT_THAT(ref->GetDocumentation(MEMBERID_NIL, &name, nullptr, nullptr, nullptr), HrIs(S_OK));
  EXPECT_EQ(std::u16string(name), u"IThing");
  SysFreeString(name);
  ti->ReleaseFuncDesc(fd);

  // The nine functions have indexes 0 to 8, so 9 is the first invalid one.
  EXPECT_THAT(ti->GetFuncDesc(9, &fd), HrIs(TYPE_E_ELEMENTNOTFOUND));
  EXPECT_THAT(ti->GetRefTypeInfo(7, ref.put()), HrIs(TYPE_E_ELEMENTNOTFOUND));
}

TEST(TypeInfo, FindsFunctionsByMemberIdAndKind) {
  // The temporary from CalcInfo ends here; ti2 holds a reference of its own.
  auto ti2 = CalcInfo().query<ITypeInfo2>();
  struct Row {
    const char* name;
    MEMBERID memid;
    INVOKEKIND kind;
    HRESULT hr;
    UINT index;
  } rows[] = {
      {"method", 1, INVOKE_FUNC, S_OK, 0},
      {"property get", 2, INVOKE_PROPERTYGET, S_OK, 1},
      {"property put", 2, INVOKE_PROPERTYPUT, S_OK, 2},
      {"wrong kind", 2, INVOKE_FUNC, TYPE_E_ELEMENTNOTFOUND, 0},
      {"unknown member", 99, INVOKE_FUNC, TYPE_E_ELEMENTNOTFOUND, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    UINT index = 0;
    EXPECT_THAT(ti2->GetFuncIndexOfMemId(row.memid, row.kind, &index), HrIs(row.hr));
    EXPECT_EQ(index, row.index);
  }
}

TEST(TypeInfo, NamesMapToIdsCaseInsensitively) {
  auto ti = CalcInfo();
  // The first name is the member, and later names are its parameters, whose ids are their
  // zero-based positions. So "add", "LABEL", "a" gives member 1, then 2 and 0. An unknown name
  // gets MEMBERID_NIL, while those already found keep their ids.
  struct Row {
    const char* name;
    std::vector<std::u16string> names;
    HRESULT hr;
    std::vector<MEMBERID> ids;
  } rows[] = {
      {"member", {u"Add"}, S_OK, {1}},
      {"other case", {u"sCALE"}, S_OK, {2}},
      {"member and parameters", {u"add", u"LABEL", u"a"}, S_OK, {1, 2, 0}},
      {"unknown parameter", {u"Add", u"zz"}, DISP_E_UNKNOWNNAME, {1, MEMBERID_NIL}},
      {"unknown member", {u"Nope"}, DISP_E_UNKNOWNNAME, {MEMBERID_NIL}},
  };
  // The row is not const because LPOLESTR needs a writable pointer to each name.
  for (Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::vector<LPOLESTR> names;
    for (auto& n : row.names) names.push_back(n.data());
    // Starts from a value that no row expects, so every id must have been written.
    std::vector<MEMBERID> ids(names.size(), 1234);
    EXPECT_THAT(DispGetIDsOfNames(ti.get(), names.data(), UINT(names.size()), ids.data()), HrIs(row.hr));
    EXPECT_EQ(ids, row.ids);
  }
  BSTR got[3] = {};
  UINT count = 0;
  // The function's name comes first, then its parameters. Kind has four names with out, but the
  // array holds three, so the count stops there.
  EXPECT_THAT(ti->GetNames(6, got, 3, &count), HrIs(S_OK));
  ASSERT_EQ(count, 3u);
  EXPECT_EQ(std::u16string(got[0]), u"Kind");
  EXPECT_EQ(std::u16string(got[2]), u"obj");
  for (BSTR b : got) SysFreeString(b);
}

VARIANT I4(LONG v) { VARIANT r; VariantInit(&r); r.vt = VT_I4; r.lVal = v; return r; }
VARIANT R8(double v) { VARIANT r; VariantInit(&r); r.vt = VT_R8; r.dblVal = v; return r; }
// Allocates a BSTR, which whoever holds the VARIANT must clear.
VARIANT Str(const char16_t* s) { VARIANT r; VariantInit(&r); r.vt = VT_BSTR; r.bstrVal = SysAllocString(s); return r; }

// Renders a result as its type number and text, so a row checks both at once: a BSTR "echo"
// becomes "8:echo" and a double 1.5 becomes "5:1.5".
std::string Show(const VARIANT& v) {
  VARIANT t;
  VariantInit(&t);
  // Handled before the conversion, which would turn an empty VARIANT into an empty string.
  if (v.vt == VT_EMPTY) return "EMPTY";
  if (FAILED(VariantChangeType(&t, &v, 0, VT_BSTR))) return "vt " + std::to_string(v.vt);
  std::string s = std::to_string(v.vt) + ":";
  // Keeps only the low part of each character, which is enough for the ASCII text used here.
  for (UINT i = 0; i < SysStringLen(t.bstrVal); ++i) s.push_back(char(t.bstrVal[i]));
  VariantClear(&t);
  return s;
}

TEST(Invoke, CallsThroughTheTableWithConvertedArguments) {
  auto ti = CalcInfo();
  auto calc = vl::MakeCom<Calc>();
  auto thing = vl::MakeCom<Thing>();
  auto other = vl::MakeCom<Calc>();
  VARIANT obj;
  VariantInit(&obj);
  obj.vt = VT_UNKNOWN;
  // The pointer is borrowed without an AddRef, so this VARIANT must not be cleared.
  obj.punkVal = thing->Identity();
  VARIANT notThing = obj;
  notThing.punkVal = other->Identity();
  struct Row {
    const char* name;
    MEMBERID memid;
    WORD flags;
    std::vector<VARIANT> args;  // in call order; reversed into rgvarg
    HRESULT hr;
    std::string result;
    UINT argErr;
  };
  std::vector<Row> rows;
  rows.push_back({"int, double and BSTR with a retval", 1, DISPATCH_METHOD, {I4(3), R8(0.5), Str(u"sum")}, S_OK,
                  "8:sum:3.5", 0});
  // The texts become 4 and 0.25 and the number becomes the label "7", hence "7:4.25".
  rows.push_back({"arguments converted", 1, DISPATCH_METHOD, {Str(u"4"), Str(u"0.25"), I4(7)}, S_OK, "8:7:4.25", 0});
  rows.push_back({"too few", 1, DISPATCH_METHOD, {I4(3), R8(0.5)}, DISP_E_BADPARAMCOUNT, "EMPTY", 0});
  rows.push_back({"too many", 1, DISPATCH_METHOD, {I4(1), R8(1), Str(u"x"), I4(2)}, DISP_E_BADPARAMCOUNT, "EMPTY", 0});
  // The reported index counts in rgvarg, where the arguments are reversed: the first of three is 2
  // and the middle one is 1.
  rows.push_back({"not convertible", 1, DISPATCH_METHOD, {Str(u"abc"), R8(1), Str(u"x")}, DISP_E_TYPEMISMATCH, "EMPTY",
                  2});
  rows.push_back({"second argument bad", 1, DISPATCH_METHOD, {I4(1), Str(u"x"), Str(u"x")}, DISP_E_TYPEMISMATCH,
                  "EMPTY", 1});
  rows.push_back({"unknown member", 42, DISPATCH_METHOD, {}, DISP_E_MEMBERNOTFOUND, "EMPTY", 0});
  // Member 2 exists, but only as a property, so a plain method call doesn't find it.
  rows.push_back({"method kind of a property", 2, DISPATCH_METHOD, {}, DISP_E_MEMBERNOTFOUND, "EMPTY", 0});
  rows.push_back({"property get", 2, DISPATCH_PROPERTYGET, {}, S_OK, "5:1.5", 0});
  // Callers that can't tell a method from a property read pass both flags; the getter matches.
  rows.push_back({"method or get", 2, DISPATCH_METHOD | DISPATCH_PROPERTYGET, {}, S_OK, "5:1.5", 0});
  // The text becomes 100 and the 1 becomes VARIANT_TRUE, which is -1, so the missing fourth
  // argument adds its default 5 to give 111.
  rows.push_back({"optional taken from its default", 3, DISPATCH_METHOD, {I4(7), Str(u"100"), I4(1)}, S_OK, "20:111",
                  0});
  rows.push_back({"optional given", 3, DISPATCH_METHOD, {I4(7), I4(100), I4(0), I4(1)}, S_OK, "20:108", 0});
  // The method's own error code is not returned; it is found in the scode of the EXCEPINFO.
  rows.push_back({"failure travels as an exception", 4, DISPATCH_METHOD, {}, DISP_E_EXCEPTION, "EMPTY", 0});
  rows.push_back({"VARIANT by value", 5, DISPATCH_METHOD, {Str(u"echo")}, S_OK, "8:echo", 0});
  // The argument holds the object's identity, not its IThing pointer, so the call must query for
  // IThing to get 43.
  rows.push_back({"enum and the named interface", 6, DISPATCH_METHOD, {I4(4), obj}, S_OK, "3:43", 0});
  rows.push_back({"object without the interface", 6, DISPATCH_METHOD, {I4(4), notThing}, DISP_E_TYPEMISMATCH,
                  "EMPTY", 0});
  rows.push_back({"empty interface is null", 6, DISPATCH_METHOD, {I4(4), VARIANT{}}, S_OK, "3:40", 0});
  rows.push_back({"value returned directly", 8, DISPATCH_METHOD, {I4(9)}, S_OK, "3:10", 0});
  for (Row& row : rows) {
    SCOPED_TRACE(row.name);
    // This copies the VARIANTs but not their strings, so rgvarg shares them with row.args and only
    // one of the two may be cleared.
    std::vector<VARIANT> rgvarg(row.args.rbegin(), row.args.rend());
    DISPPARAMS dp{rgvarg.data(), nullptr, UINT(rgvarg.size()), 0};
    VARIANT result;
    VariantInit(&result);
    EXCEPINFO ex{};
    UINT argErr = 0;
    // The cast matters because DispInvoke takes a void pointer and calls through the table it
    // finds there; it must be exactly the ICalc pointer.
    EXPECT_THAT(DispInvoke(static_cast<ICalc*>(calc.get()), ti.get(), row.memid, row.flags, &dp, &result, &ex, &argErr),
                HrIs(row.hr));
    EXPECT_EQ(Show(result), row.result);
    EXPECT_EQ(argErr, row.argErr);
    if (row.hr == DISP_E_EXCEPTION) {
      EXPECT_THAT(ex.scode, HrIs(E_ACCESSDENIED));
    }
    VariantClear(&result);
    // Only strings are owned here. Clearing the object arguments would release references that
    // were never added.
    for (VARIANT& v : row.args)
      if (v.vt == VT_BSTR) VariantClear(&v);
  }
  // Back at one reference, which shows that the calls released any interface they queried.
  EXPECT_EQ(calc->RefCount(), 1u);
  EXPECT_EQ(thing->RefCount(), 1u);
  EXPECT_EQ(other->RefCount(), 1u);
}

TEST(Invoke, PropertyPutTakesTheNamedValueAndByReferenceArgumentsAreWritten) {
  auto ti = CalcInfo();
  auto calc = vl::MakeCom<Calc>();
  VARIANT value = Str(u"2.75");
  // A property put passes its new value as an argument named DISPID_PROPERTYPUT, so the one
  // argument is also counted as named.
  DISPID put = DISPID_PROPERTYPUT;
  DISPPARAMS dp{&value, &put, 1, 1};
  EXPECT_THAT(DispInvoke(static_cast<ICalc*>(calc.get()), ti.get(), 2, DISPATCH_PROPERTYPUT, &dp, nullptr, nullptr,
                         nullptr),
              HrIs(S_OK));
  VariantClear(&value);
  double scale = 0;
  calc->get_Scale(&scale);
  // The scale starts at 1.5, so 2.75 can only come from the converted text.
  EXPECT_EQ(scale, 2.75);

  LONG n = 21;
  VARIANT ref;
  VariantInit(&ref);
  // The VARIANT holds the address of n, and the method doubles n itself.
  ref.vt = VT_BYREF | VT_I4;
  ref.plVal = &n;
  DISPPARAMS one{&ref, nullptr, 1, 0};
  EXPECT_THAT(DispInvoke(static_cast<ICalc*>(calc.get()), ti.get(), 7, DISPATCH_METHOD, &one, nullptr, nullptr, nullptr),
              HrIs(S_OK));
  EXPECT_EQ(n, 42);

  // An [in, out] parameter needs a reference of its own type.
  VARIANT byValue = I4(1);
  // Starts at 99 so that the expected index 0 must have been written.
  UINT argErr = 99;
  DISPPARAMS bad{&byValue, nullptr, 1, 0};
  EXPECT_THAT(DispInvoke(static_cast<ICalc*>(calc.get()), ti.get(), 7, DISPATCH_METHOD, &bad, nullptr, nullptr, &argErr),
              HrIs(DISP_E_TYPEMISMATCH));
  EXPECT_EQ(argErr, 0u);
}

// An event sink whose IDispatch answers from type information.
struct ISink : IDispatch {
  virtual HRESULT STDMETHODCALLTYPE OnEvent(LONG code, BSTR text) = 0;
};

}  // namespace

VL_DECLARE_IID(ISink, "0D3C1A2B-5E4F-4A6B-8C7D-9E0F1A2B3C60");

namespace {

const ParamDescription kOnEventParams[] = {{u"code", {VT_I4}}, {u"text", {VT_BSTR}}};
const FuncDescription kSinkFuncs[] = {{1, u"OnEvent", INVOKE_FUNC, kOnEventParams, 2}};
// Seven inherited slots this time: three of IUnknown and four of IDispatch.
const TypeDescription kSink = {u"ISink", __uuidof(ISink), TKIND_INTERFACE, 7, kSinkFuncs, 1};

// Implements only OnEvent and supplies the type information; the base class answers the IDispatch
// methods from it. Received events are collected in log as "code:text".
class Sink final : public vl::ComObject<vl::com::DispatchFromTypeInfo<ISink>> {
 public:
  explicit Sink(bool withTypeInfo) {
    // Without this ti_ stays null, which stands for a sink that has no type information.
    if (withTypeInfo) vl::com::CreateTypeInfo(kSink, ti_.put());
  }
  HRESULT STDMETHODCALLTYPE OnEvent(LONG code, BSTR text) override {
    log.push_back(std::to_string(code) + ":" + std::string(text, text + SysStringLen(text)));
    return S_OK;
  }
  std::vector<std::string> log;

 protected:
  // Returns a borrowed pointer; ti_ keeps the reference.
  ITypeInfo* DispatchTypeInfo() override { return ti_.get(); }

 private:
  vl::ComPtr<ITypeInfo> ti_;
};

TEST(DispatchFromTypeInfo, InvokeReachesTheMethodAndIDispatchIsAnswered) {
  auto sink = vl::MakeCom<Sink>(true);
  vl::ComPtr<IDispatch> disp;
  ASSERT_THAT(sink->QueryInterface(IID_PPV_ARGS(disp.put())), HrIs(S_OK));
  vl::ComPtr<ISink> typed;
  ASSERT_THAT(sink->QueryInterface(IID_PPV_ARGS(typed.put())), HrIs(S_OK));
  // ISink derives from IDispatch, so both queries must give the same pointer.
  EXPECT_EQ(static_cast<IDispatch*>(typed.get()), disp.get());
  UINT count = 9;
  EXPECT_THAT(disp->GetTypeInfoCount(&count), HrIs(S_OK));
  EXPECT_EQ(count, 1u);

  std::u16string name = u"onevent";
  LPOLESTR names[] = {name.data()};
  DISPID id = 0;
  ASSERT_THAT(disp->GetIDsOfNames(GUID_NULL, names, 1, 0, &id), HrIs(S_OK));
  EXPECT_EQ(id, 1);
  // Arguments are in reverse order, the text before the code.
  VARIANT args[2] = {Str(u"hello"), I4(6501)};
  DISPPARAMS dp{args, nullptr, 2, 0};
  EXPECT_THAT(disp->Invoke(id, GUID_NULL, 0, DISPATCH_METHOD, &dp, nullptr, nullptr, nullptr), HrIs(S_OK));
  // Only the string owns memory; the number needs no clearing.
  VariantClear(&args[0]);
  EXPECT_EQ(sink->log, std::vector<std::string>{"6501:hello"});
}

TEST(DispatchFromTypeInfo, WithoutTypeInformationNothingIsCallable) {
  auto sink = vl::MakeCom<Sink>(false);
  UINT count = 9;
  EXPECT_THAT(sink->GetTypeInfoCount(&count), HrIs(S_OK));
  EXPECT_EQ(count, 0u);
  // Starts non-null to show that the failing call clears it.
  ITypeInfo* ti = reinterpret_cast<ITypeInfo*>(0xdeadbeef);
  EXPECT_THAT(sink->GetTypeInfo(0, 0, &ti), HrIs(DISP_E_BADINDEX));
  EXPECT_EQ(ti, nullptr);
  DISPPARAMS none{nullptr, nullptr, 0, 0};
  EXPECT_THAT(sink->Invoke(1, GUID_NULL, 0, DISPATCH_METHOD, &none, nullptr, nullptr, nullptr), HrIs(E_NOTIMPL));
}

}  // namespace
