// The type information behind the IDispatch of the language collection and the recognition
// result: static descriptions of their own interfaces (the worker has no type library), member ids
// in slot order from 1.
#include "Languages.h"
#include "RecognitionResult.h"

namespace ocr {
namespace {

using vl::com::FuncDescription;
using vl::com::ParamDescription;
using vl::com::TypeDescription;

// Describes two COM interfaces as constant tables and turns them into an ITypeInfo on request.
// Parameter arrays feed the function tables, these feed one TypeDescription per interface, and the
// two loader functions hand that description to CreateTypeInfo. DispatchHolder of either class
// keeps one function-static holder built on its loader, so the objects of a class share it. Array
// lengths and record indexes are written by hand next to the arrays, so a change to an array has
// to be carried over to them.
constexpr USHORT kOut = PARAMFLAG_FOUT;
constexpr USHORT kRetval = PARAMFLAG_FOUT | PARAMFLAG_FRETVAL;

// ILanguageCollection
const ParamDescription kCountParams[] = {{u"count", {VT_I4, 1}, kRetval}};
// With three strings to hand back none is marked as the return value; they are plain out
// parameters, and only the index goes in.
const ParamDescription kItemParams[] = {{u"index", {VT_I4}},
                                        {u"code", {VT_BSTR, 1}, kOut},
                                        {u"displayName", {VT_BSTR, 1}, kOut},
                                        {u"nativeName", {VT_BSTR, 1}, kOut}};
const FuncDescription kLanguageFuncs[] = {
    {1, u"GetCount", INVOKE_FUNC, kCountParams, 1},
    {2, u"GetItem", INVOKE_FUNC, kItemParams, 4},
};
const TypeDescription kLanguageCollectionType = {u"ILanguageCollection", IID_ILanguageCollection, TKIND_INTERFACE,
                                                 3, kLanguageFuncs, 2};

// IRecognitionResult: the records are flat structures, reached through a pointer.
const TypeDescription kCharRecord = {u"OcrCharRecord", GUID_NULL, TKIND_RECORD};
const TypeDescription kWordRecord = {u"OcrWordRecord", GUID_NULL, TKIND_RECORD};
const TypeDescription kLineRecord = {u"OcrLineRecord", GUID_NULL, TKIND_RECORD};
const TypeDescription kBlockRecord = {u"OcrBlockRecord", GUID_NULL, TKIND_RECORD};
const TypeDescription kCellRecord = {u"OcrCellRecord", GUID_NULL, TKIND_RECORD};
const TypeDescription kFontRecord = {u"OcrFontRecord", GUID_NULL, TKIND_RECORD};
const TypeDescription kGridRecord = {u"OcrGridRecord", GUID_NULL, TKIND_RECORD};
const TypeDescription kBarcodeRecord = {u"OcrBarcodeRecord", GUID_NULL, TKIND_RECORD};
// The order here is what the href of a record parameter counts: 4 in kCellParams selects
// kCellRecord. A record inserted in the middle would shift the meaning of the later numbers.
const TypeDescription* const kRecords[] = {&kCharRecord, &kWordRecord, &kLineRecord, &kBlockRecord,
                                           &kCellRecord, &kFontRecord, &kGridRecord, &kBarcodeRecord};

// The record getters share this pair of parameters and differ in href alone, the index into
// kRecords.
#define VL_RECORD_PARAMS(name, href) \
  const ParamDescription name[] = {{u"index", {VT_I4}}, {u"record", {VT_USERDEFINED, 1, href}, kOut}}
VL_RECORD_PARAMS(kCharParams, 0);
VL_RECORD_PARAMS(kWordParams, 1);
VL_RECORD_PARAMS(kLineParams, 2);
VL_RECORD_PARAMS(kBlockParams, 3);
VL_RECORD_PARAMS(kCellParams, 4);
VL_RECORD_PARAMS(kFontParams, 5);
VL_RECORD_PARAMS(kGridParams, 6);
VL_RECORD_PARAMS(kBarcodeParams, 7);
#undef VL_RECORD_PARAMS
// Serves both GetFontName and GetBarcodeText. The text is marked as the return value, as the
// counts are, while the records are plain out parameters.
const ParamDescription kTextParams[] = {{u"index", {VT_I4}}, {u"text", {VT_BSTR, 1}, kRetval}};

// The ids follow the slots, not the subject, so a count need not stand beside its getter:
// GetBarcodeText is 13, GetBarcodeCount 16 and GetBarcode 17. The last number of an entry is the
// length of its parameter array.
const FuncDescription kResultFuncs[] = {
    {1, u"GetCharCount", INVOKE_FUNC, kCountParams, 1},  {2, u"GetChar", INVOKE_FUNC, kCharParams, 2},
    {3, u"GetWordCount", INVOKE_FUNC, kCountParams, 1},  {4, u"GetWord", INVOKE_FUNC, kWordParams, 2},
    {5, u"GetLineCount", INVOKE_FUNC, kCountParams, 1},  {6, u"GetLine", INVOKE_FUNC, kLineParams, 2},
    {7, u"GetBlockCount", INVOKE_FUNC, kCountParams, 1}, {8, u"GetBlock", INVOKE_FUNC, kBlockParams, 2},
    {9, u"GetCellCount", INVOKE_FUNC, kCountParams, 1},  {10, u"GetCell", INVOKE_FUNC, kCellParams, 2},
    {11, u"GetFontName", INVOKE_FUNC, kTextParams, 2},   {12, u"GetFont", INVOKE_FUNC, kFontParams, 2},
    {13, u"GetBarcodeText", INVOKE_FUNC, kTextParams, 2}, {14, u"GetGridCount", INVOKE_FUNC, kCountParams, 1},
    {15, u"GetGrid", INVOKE_FUNC, kGridParams, 2},       {16, u"GetBarcodeCount", INVOKE_FUNC, kCountParams, 1},
    {17, u"GetBarcode", INVOKE_FUNC, kBarcodeParams, 2},
};
// 17 is the length of kResultFuncs and 8 that of kRecords; the hrefs above are resolved against
// this record list.
const TypeDescription kRecognitionResultType = {
    u"IRecognitionResult", IID_IRecognitionResult, TKIND_INTERFACE, 3, kResultFuncs, 17, kRecords, 8};

// The descriptions hold for every locale.
HRESULT LoadLanguageCollectionType(LCID, ITypeInfo** typeInfo) {
  return vl::com::CreateTypeInfo(kLanguageCollectionType, typeInfo);
}
HRESULT LoadRecognitionResultType(LCID, ITypeInfo** typeInfo) {
  return vl::com::CreateTypeInfo(kRecognitionResultType, typeInfo);
}

}  // namespace

// The function-local static is built on the first call, and the language guarantees that threads
// arriving together build it once.
TypeInfoHolder& LanguageCollection::DispatchHolder() {
  static TypeInfoHolder holder(LoadLanguageCollectionType);
  return holder;
}

TypeInfoHolder& RecognizeImage_Result::DispatchHolder() {
  static TypeInfoHolder holder(LoadRecognitionResultType);
  return holder;
}

}  // namespace ocr
