// Late-bound calls over static type information: call kinds, argument conversion, the text and
// interface extras, result fix-ups, the call mechanism and the code-object test.
#include "InvokeByTypeInfo.h"

#include "Languages.h"
#include "RecognitionResult.h"

#include "com/com.h"
#include "support/hr_matchers.h"

#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

// The declaration order fixes the vtable slots. IUnknown takes slots 0 to 2, so get_Name is slot
// 3, Add slot 6 and Scale slot 7; tests below rely on the last two numbers, and kProbeFuncs has to
// list the methods in the same order.
struct IInvokeProbe : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE get_Name(BSTR* name) = 0;
  virtual HRESULT STDMETHODCALLTYPE TakeText(const WCHAR* text) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetChild(IUnknown** child) = 0;
  virtual HRESULT STDMETHODCALLTYPE Add(LONG a, LONG b, LONG* sum) = 0;
  virtual HRESULT STDMETHODCALLTYPE Scale(LONG value, double factor, float offset, LONG* scaled) = 0;
  virtual HRESULT STDMETHODCALLTYPE CopyText(LPWSTR* text) = 0;
  virtual HRESULT STDMETHODCALLTYPE Pad(LONG n, LONG* r) = 0;
};
VL_DECLARE_IID(IInvokeProbe, "6E0F1C2A-5B3D-4C8E-9A71-2D4F6B8E0C13");

namespace {

using vl::test::HrIs;
using namespace vl::com;


// Marks the parameter that the caller does not pass: its value comes back as the result of Invoke.
constexpr USHORT kRetval = PARAMFLAG_FOUT | PARAMFLAG_FRETVAL;
// The number after the type is the count of pointer levels: BSTR* is {VT_BSTR, 1}, while a plain
// LONG is just {VT_I4}.
const ParamDescription kNameParams[] = {{u"name", {VT_BSTR, 1}, kRetval}};
const ParamDescription kTextParams[] = {{u"text", {VT_LPWSTR}}};
const ParamDescription kChildParams[] = {{u"child", {VT_UNKNOWN, 1}, kRetval}};
const ParamDescription kAddParams[] = {{u"a", {VT_I4}}, {u"b", {VT_I4}}, {u"sum", {VT_I4, 1}, kRetval}};
const ParamDescription kScaleParams[] = {
    {u"value", {VT_I4}}, {u"factor", {VT_R8}}, {u"offset", {VT_R4}}, {u"scaled", {VT_I4, 1}, kRetval}};
const ParamDescription kCopyParams[] = {{u"text", {VT_LPWSTR, 1}, kRetval}};
// Pad can be called with no argument at all, in which case n takes the default 7 given here.
const ParamDescription kPadParams[] = {
    {u"n", {VT_I4}, PARAMFLAG_FIN | PARAMFLAG_FOPT | PARAMFLAG_FHASDEFAULT, {VT_I4, 7}},
    {u"r", {VT_I4, 1}, kRetval}};
// Rows hold member id, name, call kind, parameters and parameter count. The count includes the
// return value, so Add has 3 although a caller passes 2. A count that disagrees with its array
// would describe the wrong signature.
const FuncDescription kProbeFuncs[] = {
    {1, u"Name", INVOKE_PROPERTYGET, kNameParams, 1},   {2, u"TakeText", INVOKE_FUNC, kTextParams, 1},
    {3, u"GetChild", INVOKE_FUNC, kChildParams, 1},     {4, u"Add", INVOKE_FUNC, kAddParams, 3},
    {5, u"Scale", INVOKE_FUNC, kScaleParams, 4},        {6, u"CopyText", INVOKE_FUNC, kCopyParams, 1},
    {7, u"Pad", INVOKE_FUNC, kPadParams, 2},
};
// The 3 is the number of inherited IUnknown slots that come before the first row, and the 7 is the
// number of rows.
const TypeDescription kProbeType = {u"IInvokeProbe", IID_IInvokeProbe, TKIND_INTERFACE, 3, kProbeFuncs, 7};

// Counts loads across the whole test program, including those for Probe's shared holder, so a test
// has to compare it with a value taken at its own start.
int loads = 0;
HRESULT LoadProbeType(LCID, ITypeInfo** typeInfo) {
  ++loads;
  return CreateTypeInfo(kProbeType, typeInfo);
}
HRESULT FailToLoad(LCID, ITypeInfo**) { return TYPE_E_ELEMENTNOTFOUND; }

// Records what reaches the real methods, so that a test can tell a refused call from one that was
// made. The type information holder is a function-local static, hence one for all probes and
// created on first use.
class Probe : public vl::ComObject<IInvokeProbe, DispatchFace<Probe, IInvokeProbe>> {
 public:
  static TypeInfoHolder& DispatchHolder() {
    static TypeInfoHolder holder(LoadProbeType);
    return holder;
  }

  int calls = 0;
  // Kept for comparing the address only. The characters are copied into receivedText because text
  // converted for a call need not outlive it.
  const WCHAR* received = nullptr;
  std::u16string receivedText;

  HRESULT STDMETHODCALLTYPE get_Name(BSTR* name) override {
    ++calls;
    *name = SysAllocString(u"probe");
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE TakeText(const WCHAR* text) override {
    ++calls;
    received = text;
    receivedText = text ? text : u"";
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetChild(IUnknown** child) override {
    ++calls;
    *child = Identity();
    // The caller owns the interface it receives, so this reference belongs to the result and goes
    // when the result is cleared.
    AddRef();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Add(LONG a, LONG b, LONG* sum) override {
    ++calls;
    *sum = a + b;
    return S_OK;
  }
  // The cast drops the fraction: 10 * 2.5 + 0.5 is 25.5 and gives 25. A lost factor or value would
  // change the result clearly.
  HRESULT STDMETHODCALLTYPE Scale(LONG value, double factor, float offset, LONG* scaled) override {
    ++calls;
    *scaled = LONG(value * factor + offset);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE CopyText(LPWSTR* text) override {
    // Seven characters are the six letters and the terminator. The block comes from the task
    // allocator, as is usual for a string that the receiver frees.
    ++calls;
    *text = static_cast<LPWSTR>(CoTaskMemAlloc(7 * sizeof(WCHAR)));
    std::memcpy(*text, u"copied", 7 * sizeof(WCHAR));
    return S_OK;
  }
  // Returns n unchanged, so that the result shows which value was filled in for a missing
  // argument.
  HRESULT STDMETHODCALLTYPE Pad(LONG n, LONG* r) override {
    ++calls;
    *r = n;
    return S_OK;
  }
};

VARIANT Int(LONG v) {
  VARIANT x;
  VariantInit(&x);
  x.vt = VT_I4;
  x.lVal = v;
  return x;
}
// The variant owns a new BSTR, so it has to be cleared after use.
VARIANT Text(const char16_t* s) {
  VARIANT x;
  VariantInit(&x);
  x.vt = VT_BSTR;
  x.bstrVal = SysAllocString(s);
  return x;
}
// Only VT_R4 and VT_R8 make sense for vt, since anything but VT_R4 is stored as a double.
VARIANT Real(double d, VARTYPE vt = VT_R8) {
  VARIANT x;
  VariantInit(&x);
  x.vt = vt;
  if (vt == VT_R4) x.fltVal = float(d);
  else x.dblVal = d;
  return x;
}
// Takes no reference, so the variant must not be cleared. The pointer is stored without
// adjustment: an object has to be passed as its IUnknown address, and a pointer that is no object
// at all can be passed as well.
VARIANT Unknown(const void* p) {
  VARIANT x;
  VariantInit(&x);
  x.vt = VT_UNKNOWN;
  x.punkVal = static_cast<IUnknown*>(const_cast<void*>(p));
  return x;
}

constexpr char16_t kRawText[] = u"raw text";
// Stands for "the probe itself" in an argument list.
const void* const kProbeArg = reinterpret_cast<const void*>(1);

// One late-bound call and what it should leave behind. An argErr of 0xdeadbeef means that the call
// must not write it, and calls is 0 where the probe's method must not be reached.
struct InvokeCase {
  const char* name;
  MEMBERID memid;
  WORD flags;
  std::vector<std::function<VARIANT(Probe*)>> args;  // in declaration order
  HRESULT hr;
  VARTYPE resultType;
  LONG resultInt = 0;
  const char16_t* resultText = nullptr;
  UINT argErr = 0xdeadbeef;
  int calls = 1;
  const char16_t* received = nullptr;
};

// Drives the probe through IDispatch alone. Rows that fail before the call expect an empty result
// and no call; the others check the converted arguments through the result or through the text the
// probe received.
TEST(InvokeByTypeInfo, ConvertsCallsAndFixesUpResults) {
  // Both kinds together let a property getter be found by a caller that cannot tell a call from a
  // read. DISPATCH_METHOD alone does not find the getter of member 1.
  const WORD methodGet = DISPATCH_METHOD | DISPATCH_PROPERTYGET;
  // Text "40" and the double 2.0 both become LONG for Add and give 42. In the mismatch row argErr
  // counts in declaration order: "abc" is the second argument and gives 1, although reversing puts
  // it at index 0 of the passed array.
  const InvokeCase cases[] = {
      {"method or get on a get-only member", 1, methodGet, {}, S_OK, VT_BSTR, 0, u"probe"},
      {"method alone on a get-only member", 1, DISPATCH_METHOD, {}, DISP_E_MEMBERNOTFOUND, VT_EMPTY, 0, nullptr,
       0xdeadbeef, 0},
      {"no call kind calls nothing", 1, 0, {}, S_OK, VT_EMPTY, 0, nullptr, 0xdeadbeef, 0},
      {"wide string from a BSTR", 2, DISPATCH_METHOD, {[](Probe*) { return Text(u"hello"); }}, S_OK, VT_EMPTY, 0,
       nullptr, 0xdeadbeef, 1, u"hello"},
      {"wide string from a raw pointer in VT_UNKNOWN", 2, DISPATCH_METHOD,
       {[](Probe*) { return Unknown(kRawText); }}, S_OK, VT_EMPTY, 0, nullptr, 0xdeadbeef, 1, kRawText},
      {"a real object is no wide string", 2, DISPATCH_METHOD,
       {[](Probe* p) { return Unknown(p->Identity()); }}, DISP_E_TYPEMISMATCH, VT_EMPTY, 0, nullptr, 0, 0},
      {"interface result answering IDispatch", 3, DISPATCH_METHOD, {}, S_OK, VT_DISPATCH},
      {"too few arguments", 4, DISPATCH_METHOD, {[](Probe*) { return Int(1); }}, DISP_E_BADPARAMCOUNT, VT_EMPTY, 0,
       nullptr, 0xdeadbeef, 0},
      {"type mismatch names its parameter", 4, DISPATCH_METHOD,
       {[](Probe*) { return Int(1); }, [](Probe*) { return Text(u"abc"); }}, DISP_E_TYPEMISMATCH, VT_EMPTY, 0,
       nullptr, 1, 0},
      {"arguments converted to the declared types", 4, DISPATCH_METHOD,
       {[](Probe*) { return Text(u"40"); }, [](Probe*) { return Real(2.0); }}, S_OK, VT_I4, 42},
      {"floating-point parameters", 5, DISPATCH_METHOD,
       {[](Probe*) { return Int(10); }, [](Probe*) { return Real(2.5); }, [](Probe*) { return Real(0.5, VT_R4); }},
       S_OK, VT_I4, 25},
      {"unknown member", 99, methodGet, {}, DISP_E_MEMBERNOTFOUND, VT_EMPTY, 0, nullptr, 0xdeadbeef, 0},
      {"wide-string result becomes a BSTR", 6, DISPATCH_METHOD, {}, S_OK, VT_BSTR, 0, u"copied"},
      {"missing optional argument takes its default", 7, DISPATCH_METHOD, {}, S_OK, VT_I4, 7},
  };
  for (const InvokeCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto probe = vl::MakeCom<Probe>();
    std::vector<VARIANT> args;
    // DISPPARAMS carries the last argument first, so the declared order is walked backwards. The
    // arguments are built here because some need the row's own probe.
    for (auto it = c.args.rbegin(); it != c.args.rend(); ++it) args.push_back((*it)(probe.get()));
    DISPPARAMS params{args.data(), nullptr, UINT(args.size()), 0};
    VARIANT result;
    VariantInit(&result);
    UINT argErr = 0xdeadbeef;
    vl::ComPtr<IDispatch> dispatch;
    ASSERT_THAT(probe->QueryInterface(__uuidof(IDispatch), dispatch.put_void()), HrIs(S_OK));
    EXPECT_THAT(dispatch->Invoke(c.memid, GUID_NULL, 0, c.flags, &params, &result, nullptr, &argErr), HrIs(c.hr));
    EXPECT_EQ(result.vt, c.resultType);
    if (c.resultType == VT_I4) { EXPECT_EQ(result.lVal, c.resultInt); }
    if (c.resultType == VT_BSTR) { EXPECT_EQ(std::u16string(result.bstrVal), c.resultText); }
    // GetChild returns the probe itself as IUnknown. The result must have been asked for
    // IDispatch, which is the same pointer that the query above returned.
    if (c.resultType == VT_DISPATCH) { EXPECT_EQ(result.pdispVal, dispatch.get()); }
    EXPECT_EQ(argErr, c.argErr);
    EXPECT_EQ(probe->calls, c.calls);
    if (c.received) { EXPECT_EQ(probe->receivedText, c.received); }
    // Compares addresses, not text, so it applies to the raw pointer row only: there the method
    // must get the very pointer and not a copy.
    if (c.received == kRawText) { EXPECT_EQ(probe->received, kRawText); }
    // Has to come before the reference count check, since the GetChild result holds a reference to
    // the probe.
    VariantClear(&result);
    // Owned references go (the raw text pointer and the probe are not the arguments' own).
    for (VARIANT& v : args)
      if (v.vt != VT_UNKNOWN) VariantClear(&v);
    EXPECT_EQ(probe->RefCount(), 2u);  // the test's and `dispatch`
  }
}

// Lookups share one load, and a repeated lookup returns the same description. Cleanup discards
// what was fetched, so the next lookup loads again and the difference becomes 2.
TEST(InvokeByTypeInfo, DescriptionsAreFetchedOnceAndCountedFromTheFirstOwnFunction) {
  TypeInfoHolder holder(LoadProbeType);
  const int before = loads;
  const FUNCDESC* add = holder.FindFuncDesc(4, 0, INVOKE_FUNC);
  ASSERT_NE(add, nullptr);
  EXPECT_EQ(add->memid, 4);
  // A byte offset into the vtable: three inherited slots and three functions before Add make slot
  // 6, at 8 bytes per pointer.
  EXPECT_EQ(add->oVft, 6 * 8);
  EXPECT_EQ(holder.FindFuncDesc(4, 0, INVOKE_FUNC), add);
  // The call kind is part of the lookup: member 1 exists, but only as a property getter.
  EXPECT_EQ(holder.FindFuncDesc(1, 0, INVOKE_FUNC), nullptr);
  ASSERT_NE(holder.FindFuncDesc(1, 0, INVOKE_PROPERTYGET), nullptr);
  EXPECT_EQ(loads - before, 1);
  holder.Cleanup();
  EXPECT_NE(holder.FindFuncDesc(4, 0, INVOKE_FUNC), nullptr);
  EXPECT_EQ(loads - before, 2);
}

// The loader's own error does not reach the caller, who sees the same DISP_E_MEMBERNOTFOUND as for
// an unknown member. The probe is real, so a call made in spite of the failure would show in its
// counter.
TEST(InvokeByTypeInfo, TypeInformationThatDoesNotLoadLeavesEveryMemberUnknown) {
  TypeInfoHolder holder(FailToLoad);
  auto probe = vl::MakeCom<Probe>();
  DISPPARAMS params{nullptr, nullptr, 0, 0};
  EXPECT_EQ(holder.FindFuncDesc(1, 0, INVOKE_PROPERTYGET), nullptr);
  EXPECT_THAT(InvokeByTypeInfo(&holder, static_cast<IInvokeProbe*>(probe.get()), 1, GUID_NULL, 0,
                               DISPATCH_PROPERTYGET, &params, nullptr, nullptr, nullptr),
              HrIs(DISP_E_MEMBERNOTFOUND));
  EXPECT_EQ(probe->calls, 0);
}

TEST(CallThroughVtable, PassesIntegerAndFloatingPointWords) {
  auto probe = vl::MakeCom<Probe>();
  IInvokeProbe* object = probe.get();
  LONG scaled = 0;
  // One word for each machine-level argument: the object itself first, then the three inputs, then
  // the address for the result. Words whose kind is not set here travel as integers or pointers.
  CallWord words[5];
  words[0].bits = reinterpret_cast<uintptr_t>(object);
  words[1].bits = 10;
  const double factor = 2.5;
  // Copies the bit pattern; assigning the double to bits would convert it to an integer and lose
  // the fraction. The kind tells the call to pass it as floating point.
  std::memcpy(&words[2].bits, &factor, sizeof factor);
  words[2].kind = CallWord::kDouble;
  const float offset = 0.75f;
  std::memcpy(&words[3].bits, &offset, sizeof offset);
  words[3].kind = CallWord::kFloat;
  words[4].bits = reinterpret_cast<uintptr_t>(&scaled);
  // The first word of the object points to its vtable. Slot 7 is Scale, after three IUnknown
  // methods and the four declared before it.
  void* const* table = *reinterpret_cast<void* const* const*>(object);
  EXPECT_THAT(CallThroughVtable(words, 5, table[7]), HrIs(S_OK));
  // 10 * 2.5 + 0.75 is 25.75, cut to 25. A call without words has no object to call on and is
  // refused.
  EXPECT_EQ(scaled, 25);
  EXPECT_THAT(CallThroughVtable(words, 0, table[7]), HrIs(E_INVALIDARG));
}

// Used for its address only: readable memory that belongs to a loaded image but is no object.
int PlainFunction(int x) { return x + 1; }

TEST(IsCodeObject, AsksTheMemoryMapBeforeReadingAnything) {
  auto probe = vl::MakeCom<Probe>();
  void* heap = std::calloc(4, sizeof(void*));
  const long page = sysconf(_SC_PAGESIZE);
  void* gone = mmap(nullptr, size_t(page), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(gone, MAP_FAILED);
  munmap(gone, size_t(page));
  // A table of real functions in anonymous memory is not code of a loaded image.
  void* fake = mmap(nullptr, size_t(page), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(fake, MAP_FAILED);
  void** fakeTable = static_cast<void**>(fake);
  // Gives the page the shape of an object: its first word points to a table, and the three entries
  // there hold the page's own address. Only the kind of memory the entries point to tells it from
  // a real one.
  fakeTable[0] = &fakeTable[1];
  fakeTable[1] = fakeTable[2] = fakeTable[3] = reinterpret_cast<void*>(fakeTable);

  // Only the probe is an object whose table leads to code of a loaded image. The other rows each
  // break that chain at a different point, from a null pointer to a table with the wrong targets.
  const struct {
    const char* name;
    const void* p;
    bool expected;
  } cases[] = {
      {"a COM object", static_cast<IInvokeProbe*>(probe.get()), true},
      {"a function", reinterpret_cast<const void*>(&PlainFunction), false},
      {"zeroed heap memory", heap, false},
      {"text", kRawText, false},
      {"an unmapped address", gone, false},
      {"a table into anonymous memory", fake, false},
      {"null", nullptr, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(IsCodeObject(c.p), c.expected);
  }
  munmap(fake, size_t(page));
  std::free(heap);
}

// The language collection answers IDispatch over its own interface's description.
TEST(DispatchFace, LanguageCollectionAnswersLateBoundCalls) {
  auto languages = vl::MakeCom<ocr::LanguageCollection>();
  // The native name of German differs from its display name, so swapped output strings would be
  // noticed below.
  languages->Insert({u"English", u"English", u"English", u"eng"});
  languages->Insert({u"German", u"Deutsch", u"German", u"deu"});
  vl::ComPtr<IDispatch> dispatch;
  ASSERT_THAT(languages->QueryInterface(__uuidof(IDispatch), dispatch.put_void()), HrIs(S_OK));

  DISPID ids[1] = {};
  OLECHAR name[] = u"GetItem";
  LPOLESTR names[] = {name};
  ASSERT_THAT(dispatch->GetIDsOfNames(GUID_NULL, names, 1, 0, ids), HrIs(S_OK));

  VARIANT count;
  VariantInit(&count);
  DISPPARAMS none{nullptr, nullptr, 0, 0};
  DISPID countId = 0;
  OLECHAR countName[] = u"GetCount";
  LPOLESTR countNames[] = {countName};
  ASSERT_THAT(dispatch->GetIDsOfNames(GUID_NULL, countNames, 1, 0, &countId), HrIs(S_OK));
  EXPECT_THAT(dispatch->Invoke(countId, GUID_NULL, 0, DISPATCH_METHOD | DISPATCH_PROPERTYGET, &none, &count,
                               nullptr, nullptr),
              HrIs(S_OK));
  EXPECT_EQ(count.vt, VT_I4);
  EXPECT_EQ(count.lVal, 2);

  BSTR code = nullptr, display = nullptr, native = nullptr;
  // Reversed order again: args[3] is the index, args[2] the code, args[1] the display name and
  // args[0] the native name.
  VARIANT args[4];
  for (VARIANT& v : args) VariantInit(&v);
  args[3] = Int(1);
  BSTR* outs[] = {&code, &display, &native};
  for (int i = 0; i < 3; ++i) {
    // Output strings go by reference: each variant holds the address of a local BSTR that the
    // method fills, which is why Invoke gets no result variant. For i = 0 this is args[2], the
    // code.
    args[2 - i].vt = VT_BYREF | VT_BSTR;
    args[2 - i].pbstrVal = outs[i];
  }
  DISPPARAMS params{args, nullptr, 4, 0};
  EXPECT_THAT(dispatch->Invoke(ids[0], GUID_NULL, 0, DISPATCH_METHOD, &params, nullptr, nullptr, nullptr),
              HrIs(S_OK));
  ASSERT_TRUE(code && display && native);
  EXPECT_EQ(std::u16string(code), u"deu");
  EXPECT_EQ(std::u16string(display), u"German");
  EXPECT_EQ(std::u16string(native), u"Deutsch");
  // The method handed these strings over, so they are freed here.
  for (BSTR s : {code, display, native}) SysFreeString(s);

  // Indexes start at 0, so with two languages 2 is the first one out of range. The method's own
  // failure comes back as the result of Invoke.
  args[3] = Int(2);
  EXPECT_THAT(dispatch->Invoke(ids[0], GUID_NULL, 0, DISPATCH_METHOD, &params, nullptr, nullptr, nullptr),
              HrIs(E_INVALIDARG));
}

TEST(DispatchFace, RecognitionResultAnswersLateBoundCalls) {
  auto result = vl::MakeCom<ocr::RecognizeImage_Result>();
  vl::ComPtr<IDispatch> dispatch;
  ASSERT_THAT(result->QueryInterface(__uuidof(IDispatch), dispatch.put_void()), HrIs(S_OK));
  DISPPARAMS none{nullptr, nullptr, 0, 0};
  // Starts at -1 so that the expected 0 can only come from the call.
  VARIANT count = Int(-1);
  EXPECT_THAT(dispatch->Invoke(1, GUID_NULL, 0, DISPATCH_METHOD, &none, &count, nullptr, nullptr), HrIs(S_OK));
  EXPECT_EQ(count.vt, VT_I4);
  EXPECT_EQ(count.lVal, 0);
  // GetFontName(0) of an empty table; the method's own failure is the result.
  VARIANT index = Int(0);
  DISPPARAMS one{&index, nullptr, 1, 0};
  VARIANT name;
  VariantInit(&name);
  EXPECT_THAT(dispatch->Invoke(11, GUID_NULL, 0, DISPATCH_METHOD, &one, &name, nullptr, nullptr),
              HrIs(E_INVALIDARG));
  // A failed call leaves no value in the result.
  EXPECT_EQ(name.vt, VT_EMPTY);
}

}  // namespace
