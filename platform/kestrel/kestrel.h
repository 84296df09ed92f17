// The OCR engine's interfaces as its callers see them. Callers reach methods by zero-based position
// in the interface table (QueryInterface = 0), so every interface lists its methods in table order
// and fills the positions nobody calls with KR_UNUSED slots: position N is the N-th virtual function
// (pinned by tests/platform/kestrel/slots_test.cpp).
//
// The module KREngine.dll exports InitializeEngine and DeinitializeEngine (below). Values are LONG
// (32-bit), VARIANT_BOOL (0 / -1), double, BSTR (caller frees what a get_ returns) and interface
// pointers (caller releases). Coordinates are pixels of the image given to OpenBitmapBits, origin at
// the top left, right and bottom exclusive.
#pragma once

#include "com/bstr.h"
#include "com/unknown.h"
#include "com/variant.h"
#include "win32/types.h"

// A position that must exist but that no caller uses.
#define KR_UNUSED(n) \
  virtual HRESULT STDMETHODCALLTYPE Unused##n() { return E_NOTIMPL; }

// IEngine::OpenBitmapBits colour types. Rows are top-down; 24-bit pixels are stored B, G, R.
constexpr LONG KR_COLOR_GRAY8 = 1;
constexpr LONG KR_COLOR_BGR24 = 2;

// IKRBlock::get_Type.
constexpr LONG KR_BLOCK_TEXT = 0;
constexpr LONG KR_BLOCK_PICTURE = 1;
constexpr LONG KR_BLOCK_TABLE = 2;
constexpr LONG KR_BLOCK_BARCODE = 3;
constexpr LONG KR_BLOCK_REGION = 6;

// IKROrientation::get_Mode.
constexpr LONG KR_TEXT_HORIZONTAL = 0;
constexpr LONG KR_TEXT_VERTICAL = 2;

// IKRTab::get_Type.
constexpr LONG KR_TAB_LEFT = 1;
constexpr LONG KR_TAB_CENTER = 2;
constexpr LONG KR_TAB_RIGHT = 3;
constexpr LONG KR_TAB_DECIMAL = 4;

// IKRSeparator::GetEdgeType: a drawn edge; other values are edges without a line.
constexpr LONG KR_EDGE_NONE = 0;
constexpr LONG KR_EDGE_VISIBLE = 3;

// ICharParams::get_FontFamily.
constexpr LONG KR_FONT_SERIF = 0;
constexpr LONG KR_FONT_SANS = 1;
constexpr LONG KR_FONT_FIXED = 2;

// IImageDocument::get_RotationType: how processing turned the image.
constexpr LONG KR_ROTATE_NONE = 0;
constexpr LONG KR_ROTATE_90 = 1;
constexpr LONG KR_ROTATE_270 = 2;
constexpr LONG KR_ROTATE_180 = 3;

// IKRLanguage::get_Type: recognition languages and the engine's auxiliary data (script and
// orientation detection), which is no language to recognise.
constexpr LONG KR_LANGUAGE_TEXT = 0;
constexpr LONG KR_LANGUAGE_AUXILIARY = 4;

// A baseline that is not known.
constexpr LONG KR_NO_BASELINE = 0x7FFFFFFF;

// Connection points (Windows' own interfaces and IIDs).
struct IConnectionPointContainer;
struct IEnumConnections;
struct IEnumConnectionPoints;

struct IConnectionPoint : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE GetConnectionInterface(IID* iid) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetConnectionPointContainer(IConnectionPointContainer** container) = 0;
  virtual HRESULT STDMETHODCALLTYPE Advise(IUnknown* sink, DWORD* cookie) = 0;
  virtual HRESULT STDMETHODCALLTYPE Unadvise(DWORD cookie) = 0;
  virtual HRESULT STDMETHODCALLTYPE EnumConnections(IEnumConnections** connections) = 0;
};
VL_DECLARE_IID(IConnectionPoint, "B196B286-BAB4-101A-B69C-00AA00341D07");

struct IConnectionPointContainer : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE EnumConnectionPoints(IEnumConnectionPoints** points) = 0;
  virtual HRESULT STDMETHODCALLTYPE FindConnectionPoint(REFIID iid, IConnectionPoint** point) = 0;
};
VL_DECLARE_IID(IConnectionPointContainer, "B196B284-BAB4-101A-B69C-00AA00341D07");

// Processing events of a page, fired during IKRDocument::Process on the calling thread. The caller
// implements it and advises it on the page's connection point.
struct IKRProcessingEvents : IUnknown {
  // percentage 0..100; setting *cancel to VARIANT_TRUE (-1) stops this Process (it then returns
  // HRESULT_CANCELLED).
  virtual HRESULT STDMETHODCALLTYPE OnProgress(IUnknown* sender, LONG percentage, VARIANT_BOOL* cancel) = 0;
  // A warning text, e.g. the resolution check's (README.md); the same *cancel as above.
  virtual HRESULT STDMETHODCALLTYPE OnWarning(IUnknown* sender, BSTR text, VARIANT_BOOL* cancel) = 0;
  // Not fired by this engine.
  virtual HRESULT STDMETHODCALLTYPE OnReserved5(IUnknown* sender) = 0;
  virtual HRESULT STDMETHODCALLTYPE OnReserved6(IUnknown* sender) = 0;
};
VL_DECLARE_IID(IKRProcessingEvents, "12001042-0000-1056-976E-008048D53AE3");

struct IKRRect;
struct IKRRegion;
struct ICharParams;
struct IKRWord;
struct IKRWords;
struct IKRTab;
struct IKRTabs;
struct IKRLine;
struct IKRLines;
struct IKRParagraph;
struct IKRParagraphs;
struct IKROrientation;
struct IKRText;
struct IKRTableCell;
struct IKRTableCells;
struct IKRSeparator;
struct IKRSeparators;
struct IKRBlock;
struct ITextBlock;
struct IBarcodeBlock;
struct IPictureBlock;
struct ITableBlock;
struct IRegionBlock;
struct IKRBlocks;
struct IKRLayout;
struct IKRImage;
struct IImageDocument;
struct ITextLanguage;
struct IKRLanguage;
struct IKRLanguages;
struct ILanguageDatabase;
struct IBitmapOptions;
struct IRecognizerParams;
struct IExtractionDetailParams;
struct IObjectsExtractionParams;
struct IPagePreprocessingParams;
struct IPageAnalysisParams;
struct IPageProcessingParams;
struct IDocumentProcessingParams;
struct IKRPage;
struct IKRPages;
struct IKRDocument;
struct IEngine;

// A rectangle in image pixels.
struct IKRRect : IUnknown {
  KR_UNUSED(3) KR_UNUSED(4) KR_UNUSED(5) KR_UNUSED(6)
  virtual HRESULT STDMETHODCALLTYPE get_Left(LONG* value) = 0;  // 7
  KR_UNUSED(8)
  virtual HRESULT STDMETHODCALLTYPE get_Top(LONG* value) = 0;  // 9
  KR_UNUSED(10)
  virtual HRESULT STDMETHODCALLTYPE get_Width(LONG* value) = 0;  // 11
  KR_UNUSED(12)
  virtual HRESULT STDMETHODCALLTYPE get_Height(LONG* value) = 0;  // 13
};
VL_DECLARE_IID(IKRRect, "69B19350-95A1-4E1B-868C-D025E58540F4");

// A block's region: a union of rectangles (right and bottom exclusive).
struct IKRRegion : IUnknown {
  KR_UNUSED(3) KR_UNUSED(4) KR_UNUSED(5) KR_UNUSED(6) KR_UNUSED(7) KR_UNUSED(8) KR_UNUSED(9)
  virtual HRESULT STDMETHODCALLTYPE get_Count(LONG* count) = 0;  // 10
  virtual HRESULT STDMETHODCALLTYPE GetLeft(LONG index, LONG* value) = 0;  // 11
  virtual HRESULT STDMETHODCALLTYPE GetTop(LONG index, LONG* value) = 0;  // 12
  virtual HRESULT STDMETHODCALLTYPE GetRight(LONG index, LONG* value) = 0;  // 13
  virtual HRESULT STDMETHODCALLTYPE GetBottom(LONG index, LONG* value) = 0;  // 14
  KR_UNUSED(15) KR_UNUSED(16) KR_UNUSED(17) KR_UNUSED(18) KR_UNUSED(19) KR_UNUSED(20) KR_UNUSED(21) KR_UNUSED(22)
  KR_UNUSED(23) KR_UNUSED(24) KR_UNUSED(25) KR_UNUSED(26)
  virtual HRESULT STDMETHODCALLTYPE get_BoundingRect(IKRRect** rect) = 0;  // 27
};
VL_DECLARE_IID(IKRRegion, "885612B5-5CC8-4331-BC1B-EA9D51A87764");

// Parameters of one character; filled by IKRParagraph::GetCharParams.
struct ICharParams : IUnknown {
  KR_UNUSED(3) KR_UNUSED(4) KR_UNUSED(5) KR_UNUSED(6) KR_UNUSED(7)
  virtual HRESULT STDMETHODCALLTYPE get_IsItalic(VARIANT_BOOL* value) = 0;  // 8
  KR_UNUSED(9)
  virtual HRESULT STDMETHODCALLTYPE get_IsBold(VARIANT_BOOL* value) = 0;  // 10
  KR_UNUSED(11)
  virtual HRESULT STDMETHODCALLTYPE get_IsUnderlined(VARIANT_BOOL* value) = 0;  // 12
  KR_UNUSED(13)
  virtual HRESULT STDMETHODCALLTYPE get_IsStrikeout(VARIANT_BOOL* value) = 0;  // 14
  KR_UNUSED(15)
  virtual HRESULT STDMETHODCALLTYPE get_IsSuperscript(VARIANT_BOOL* value) = 0;  // 16
  KR_UNUSED(17)
  virtual HRESULT STDMETHODCALLTYPE get_IsSubscript(VARIANT_BOOL* value) = 0;  // 18
  KR_UNUSED(19)
  virtual HRESULT STDMETHODCALLTYPE get_IsSmallCaps(VARIANT_BOOL* value) = 0;  // 20
  KR_UNUSED(21) KR_UNUSED(22) KR_UNUSED(23) KR_UNUSED(24) KR_UNUSED(25) KR_UNUSED(26)
  virtual HRESULT STDMETHODCALLTYPE get_LanguageId(LONG* lcid) = 0;  // 27: Windows language id of the character's language, 0 when unknown
  KR_UNUSED(28)
  virtual HRESULT STDMETHODCALLTYPE get_LanguageName(BSTR* name) = 0;  // 29: internal language name (IKRLanguage::get_InternalName)
  KR_UNUSED(30)
  virtual HRESULT STDMETHODCALLTYPE get_FontSize(LONG* size) = 0;  // 31: 1/20 point
  KR_UNUSED(32)
  virtual HRESULT STDMETHODCALLTYPE get_FontName(BSTR* name) = 0;  // 33
  virtual HRESULT STDMETHODCALLTYPE get_FontFamily(LONG* family) = 0;  // 34: KR_FONT_SERIF, KR_FONT_SANS or KR_FONT_FIXED
  KR_UNUSED(35)
  virtual HRESULT STDMETHODCALLTYPE get_HorizontalScale(LONG* perMille) = 0;  // 36: 1000 = unscaled
  KR_UNUSED(37) KR_UNUSED(38) KR_UNUSED(39)
  virtual HRESULT STDMETHODCALLTYPE get_Baseline(LONG* y) = 0;  // 40: KR_NO_BASELINE when unknown
  KR_UNUSED(41)
  virtual HRESULT STDMETHODCALLTYPE get_Color(LONG* rgb) = 0;  // 42: -1 = none
  KR_UNUSED(43)
  virtual HRESULT STDMETHODCALLTYPE get_Left(LONG* value) = 0;  // 44
  virtual HRESULT STDMETHODCALLTYPE get_Top(LONG* value) = 0;  // 45
  virtual HRESULT STDMETHODCALLTYPE get_Right(LONG* value) = 0;  // 46
  virtual HRESULT STDMETHODCALLTYPE get_Bottom(LONG* value) = 0;  // 47
  virtual HRESULT STDMETHODCALLTYPE get_Confidence(LONG* percent) = 0;  // 48: recognition confidence 0..100
};
VL_DECLARE_IID(ICharParams, "B3F35703-8F24-4701-9E6E-54613FFCBB9B");

// A word of a paragraph.
struct IKRWord : IUnknown {
  KR_UNUSED(3) KR_UNUSED(4) KR_UNUSED(5) KR_UNUSED(6) KR_UNUSED(7) KR_UNUSED(8) KR_UNUSED(9)
  virtual HRESULT STDMETHODCALLTYPE get_Start(LONG* index) = 0;  // 10: index of its first character in the paragraph text
};
VL_DECLARE_IID(IKRWord, "1E3CD762-D336-4C1D-8211-A0F302987E27");

struct IKRWords : IUnknown {
  KR_UNUSED(3) KR_UNUSED(4) KR_UNUSED(5) KR_UNUSED(6) KR_UNUSED(7) KR_UNUSED(8) KR_UNUSED(9)
  virtual HRESULT STDMETHODCALLTYPE get_Count(LONG* count) = 0;  // 10
  virtual HRESULT STDMETHODCALLTYPE Item(LONG index, IKRWord** word) = 0;  // 11
};
VL_DECLARE_IID(IKRWords, "A1C06FD3-0941-4A66-8AA1-42F6B89E50DB");

// A tab character of a paragraph.
struct IKRTab : IUnknown {
  KR_UNUSED(3) KR_UNUSED(4) KR_UNUSED(5) KR_UNUSED(6) KR_UNUSED(7) KR_UNUSED(8) KR_UNUSED(9)
  virtual HRESULT STDMETHODCALLTYPE get_Type(LONG* type) = 0;  // 10: KR_TAB_LEFT .. KR_TAB_DECIMAL
};
VL_DECLARE_IID(IKRTab, "88426685-8D35-4F8E-BF6C-0298D2429646");

// The tabs of a paragraph in text order.
struct IKRTabs : IUnknown {
  KR_UNUSED(3) KR_UNUSED(4) KR_UNUSED(5) KR_UNUSED(6) KR_UNUSED(7) KR_UNUSED(8) KR_UNUSED(9)
  virtual HRESULT STDMETHODCALLTYPE get_Count(LONG* count) = 0;  // 10
  virtual HRESULT STDMETHODCALLTYPE Item(LONG index, IKRTab** tab) = 0;  // 11
};
VL_DECLARE_IID(IKRTabs, "6CE0AF9A-A0F2-4A34-B0EC-79D607CB1AE6");

// A text line: box in image pixels, baseline, and its characters in the paragraph text.
struct IKRLine : IUnknown {
  KR_UNUSED(3) KR_UNUSED(4) KR_UNUSED(5) KR_UNUSED(6) KR_UNUSED(7)
  virtual HRESULT STDMETHODCALLTYPE get_Left(LONG* value) = 0;  // 8
  virtual HRESULT STDMETHODCALLTYPE get_Top(LONG* value) = 0;  // 9
  virtual HRESULT STDMETHODCALLTYPE get_Right(LONG* value) = 0;  // 10
  virtual HRESULT STDMETHODCALLTYPE get_Bottom(LONG* value) = 0;  // 11
  virtual HRESULT STDMETHODCALLTYPE get_Baseline(LONG* y) = 0;  // 12: KR_NO_BASELINE when unknown
  virtual HRESULT STDMETHODCALLTYPE get_FirstChar(LONG* index) = 0;  // 13
  virtual HRESULT STDMETHODCALLTYPE get_CharCount(LONG* count) = 0;  // 14
};
VL_DECLARE_IID(IKRLine, "D9EDF494-B496-40CB-9DB4-7A621EC81690");

struct IKRLines : IUnknown {
  KR_UNUSED(3) KR_UNUSED(4) KR_UNUSED(5) KR_UNUSED(6) KR_UNUSED(7) KR_UNUSED(8) KR_UNUSED(9)
  virtual HRESULT STDMETHODCALLTYPE get_Count(LONG* count) = 0;  // 10
  virtual HRESULT STDMETHODCALLTYPE Item(LONG index, IKRLine** line) = 0;  // 11
};
VL_DECLARE_IID(IKRLines, "B1AE2B59-5BE6-4D30-97A6-0DC2A0EB34E3");

// A paragraph: words joined by spaces, lines by "\n"; one character parameter set per UTF-16 unit.
struct IKRParagraph : IUnknown {
  KR_UNUSED(3) KR_UNUSED(4) KR_UNUSED(5) KR_UNUSED(6) KR_UNUSED(7) KR_UNUSED(8) KR_UNUSED(9)
  virtual HRESULT STDMETHODCALLTYPE get_Lines(IKRLines** lines) = 0;  // 10
  virtual HRESULT STDMETHODCALLTYPE get_Words(IKRWords** words) = 0;  // 11
  KR_UNUSED(12) KR_UNUSED(13) KR_UNUSED(14) KR_UNUSED(15)
  virtual HRESULT STDMETHODCALLTYPE get_Text(BSTR* text) = 0;  // 16
  virtual HRESULT STDMETHODCALLTYPE get_Length(LONG* length) = 0;  // 17
  virtual HRESULT STDMETHODCALLTYPE GetCharParams(LONG index, ICharParams* params) = 0;  // 18: fills params for text[index]
  KR_UNUSED(19) KR_UNUSED(20) KR_UNUSED(21)
  virtual HRESULT STDMETHODCALLTYPE GetInitialCharParams(LONG position, ICharParams* params) = 0;  // 22: for the initial characters (drop capitals)
  virtual HRESULT STDMETHODCALLTYPE get_InitialCount(LONG* count) = 0;  // 23
  KR_UNUSED(24) KR_UNUSED(25) KR_UNUSED(26)
  virtual HRESULT STDMETHODCALLTYPE get_Tabs(IKRTabs** tabs) = 0;  // 27
};
VL_DECLARE_IID(IKRParagraph, "0BD84928-3232-4A15-B986-CF226BFC60C1");

struct IKRParagraphs : IUnknown {
  KR_UNUSED(3) KR_UNUSED(4) KR_UNUSED(5) KR_UNUSED(6) KR_UNUSED(7) KR_UNUSED(8) KR_UNUSED(9)
  virtual HRESULT STDMETHODCALLTYPE get_Count(LONG* count) = 0;  // 10
  virtual HRESULT STDMETHODCALLTYPE Item(LONG index, IKRParagraph** paragraph) = 0;  // 11
};
VL_DECLARE_IID(IKRParagraphs, "0C6BB50F-27F5-45CF-816E-C1B1FDF5CF1F");

// Text orientation of a text block.
struct IKROrientation : IUnknown {
  KR_UNUSED(3) KR_UNUSED(4) KR_UNUSED(5) KR_UNUSED(6) KR_UNUSED(7)
  virtual HRESULT STDMETHODCALLTYPE get_Rotation(LONG* rotation) = 0;  // 8: 0 upright, 1, 2, 3: clockwise quarter turns
  KR_UNUSED(9) KR_UNUSED(10)
  virtual HRESULT STDMETHODCALLTYPE get_Mode(LONG* mode) = 0;  // 11: KR_TEXT_HORIZONTAL or KR_TEXT_VERTICAL
};
VL_DECLARE_IID(IKROrientation, "0DE9D826-916D-447E-B22A-FC0D3488A069");

// The text of a text block.
struct IKRText : IUnknown {
  KR_UNUSED(3) KR_UNUSED(4) KR_UNUSED(5) KR_UNUSED(6) KR_UNUSED(7)
  virtual HRESULT STDMETHODCALLTYPE get_Paragraphs(IKRParagraphs** paragraphs) = 0;  // 8
  KR_UNUSED(9) KR_UNUSED(10)
  virtual HRESULT STDMETHODCALLTYPE get_Orientation(IKROrientation** orientation) = 0;  // 11
};
VL_DECLARE_IID(IKRText, "31BF757F-F583-4150-A4E6-E460DC3757A8");

// A table cell: four values the caller stores as given, and its content block.
struct IKRTableCell : IUnknown {
  KR_UNUSED(3) KR_UNUSED(4) KR_UNUSED(5) KR_UNUSED(6) KR_UNUSED(7)
  virtual HRESULT STDMETHODCALLTYPE get_Value8(LONG* value) = 0;  // 8
  virtual HRESULT STDMETHODCALLTYPE get_Value9(LONG* value) = 0;  // 9
  virtual HRESULT STDMETHODCALLTYPE get_Value10(LONG* value) = 0;  // 10
  virtual HRESULT STDMETHODCALLTYPE get_Value11(LONG* value) = 0;  // 11
  virtual HRESULT STDMETHODCALLTYPE get_Block(IKRBlock** block) = 0;  // 12
};
VL_DECLARE_IID(IKRTableCell, "43255DE0-0AE5-4CB6-93AA-5AD87E23971D");

struct IKRTableCells : IUnknown {
  KR_UNUSED(3) KR_UNUSED(4) KR_UNUSED(5) KR_UNUSED(6) KR_UNUSED(7) KR_UNUSED(8) KR_UNUSED(9)
  virtual HRESULT STDMETHODCALLTYPE get_Count(LONG* count) = 0;  // 10
  virtual HRESULT STDMETHODCALLTYPE Item(LONG index, IKRTableCell** cell) = 0;  // 11
};
VL_DECLARE_IID(IKRTableCells, "84D63759-F2EB-4AEE-9038-B04412B30216");

// A table separator line: its coordinate (y for horizontal, x for vertical) and the type of its edge at each separator of the other direction.
struct IKRSeparator : IUnknown {
  KR_UNUSED(3) KR_UNUSED(4) KR_UNUSED(5) KR_UNUSED(6) KR_UNUSED(7)
  virtual HRESULT STDMETHODCALLTYPE get_Position(LONG* value) = 0;  // 8
  KR_UNUSED(9)
  virtual HRESULT STDMETHODCALLTYPE GetEdgeType(LONG index, LONG* type) = 0;  // 10: KR_EDGE_VISIBLE marks a drawn edge
};
VL_DECLARE_IID(IKRSeparator, "8326A744-F103-4F1F-A5A5-21B2F7B3A30E");

struct IKRSeparators : IUnknown {
  KR_UNUSED(3) KR_UNUSED(4) KR_UNUSED(5) KR_UNUSED(6) KR_UNUSED(7) KR_UNUSED(8) KR_UNUSED(9)
  virtual HRESULT STDMETHODCALLTYPE get_Count(LONG* count) = 0;  // 10
  virtual HRESULT STDMETHODCALLTYPE Item(LONG index, IKRSeparator** separator) = 0;  // 11
};
VL_DECLARE_IID(IKRSeparators, "FD23F8A5-A823-4210-B30E-E13621C3DD7B");

// A layout block; the type-specific interfaces extend it.
struct IKRBlock : IUnknown {
  KR_UNUSED(3) KR_UNUSED(4) KR_UNUSED(5) KR_UNUSED(6) KR_UNUSED(7)
  virtual HRESULT STDMETHODCALLTYPE get_Type(LONG* type) = 0;  // 8: KR_BLOCK_*
  virtual HRESULT STDMETHODCALLTYPE get_Region(IKRRegion** region) = 0;  // 9
  KR_UNUSED(10) KR_UNUSED(11) KR_UNUSED(12)
  virtual HRESULT STDMETHODCALLTYPE get_Color(LONG* rgb) = 0;  // 13: background, -1 = none
  KR_UNUSED(14) KR_UNUSED(15) KR_UNUSED(16) KR_UNUSED(17) KR_UNUSED(18) KR_UNUSED(19)
  virtual HRESULT STDMETHODCALLTYPE GetAsTextBlock(ITextBlock** block) = 0;  // 20
  virtual HRESULT STDMETHODCALLTYPE GetAsBarcodeBlock(IBarcodeBlock** block) = 0;  // 21
  virtual HRESULT STDMETHODCALLTYPE GetAsPictureBlock(IPictureBlock** block) = 0;  // 22
  virtual HRESULT STDMETHODCALLTYPE GetAsTableBlock(ITableBlock** block) = 0;  // 23
  KR_UNUSED(24) KR_UNUSED(25) KR_UNUSED(26) KR_UNUSED(27)
  virtual HRESULT STDMETHODCALLTYPE GetAsRegionBlock(IRegionBlock** block) = 0;  // 28
};
VL_DECLARE_IID(IKRBlock, "763F7F30-21B4-4692-B7AB-2325D9EB446D");

struct ITextBlock : IKRBlock {
  KR_UNUSED(29) KR_UNUSED(30) KR_UNUSED(31)
  virtual HRESULT STDMETHODCALLTYPE get_Text(IKRText** text) = 0;  // 32
};
VL_DECLARE_IID(ITextBlock, "767EBCA2-A402-49A4-ABEA-48A10F5A7E2C");

struct IBarcodeBlock : IKRBlock {
  KR_UNUSED(29) KR_UNUSED(30) KR_UNUSED(31) KR_UNUSED(32) KR_UNUSED(33) KR_UNUSED(34) KR_UNUSED(35) KR_UNUSED(36)
  KR_UNUSED(37)
  virtual HRESULT STDMETHODCALLTYPE get_SecondText(BSTR* text) = 0;  // 38
  virtual HRESULT STDMETHODCALLTYPE get_Text(BSTR* text) = 0;  // 39
};
VL_DECLARE_IID(IBarcodeBlock, "EADBB83E-D9E2-491D-A41B-7106CCDC6A42");

struct IPictureBlock : IKRBlock {
};
VL_DECLARE_IID(IPictureBlock, "24716D20-29F4-4AB1-95B9-5B1F5E511E1E");

struct ITableBlock : IKRBlock {
  KR_UNUSED(29) KR_UNUSED(30)
  virtual HRESULT STDMETHODCALLTYPE get_Cells(IKRTableCells** cells) = 0;  // 31
  virtual HRESULT STDMETHODCALLTYPE get_VerticalSeparators(IKRSeparators** separators) = 0;  // 32
  virtual HRESULT STDMETHODCALLTYPE get_HorizontalSeparators(IKRSeparators** separators) = 0;  // 33
};
VL_DECLARE_IID(ITableBlock, "005DA9C6-6DB9-46E2-83C3-AA98E11F9EE1");

struct IRegionBlock : IKRBlock {
};
VL_DECLARE_IID(IRegionBlock, "B9551FD6-8A2A-449C-882C-DFD4C9F87C41");

struct IKRBlocks : IUnknown {
  KR_UNUSED(3) KR_UNUSED(4) KR_UNUSED(5) KR_UNUSED(6) KR_UNUSED(7) KR_UNUSED(8) KR_UNUSED(9)
  virtual HRESULT STDMETHODCALLTYPE get_Count(LONG* count) = 0;  // 10
  virtual HRESULT STDMETHODCALLTYPE Item(LONG index, IKRBlock** block) = 0;  // 11
};
VL_DECLARE_IID(IKRBlocks, "775382B6-59D1-4330-A919-9AD1239B64B0");

// The layout of a processed page.
struct IKRLayout : IUnknown {
  KR_UNUSED(3) KR_UNUSED(4) KR_UNUSED(5) KR_UNUSED(6) KR_UNUSED(7) KR_UNUSED(8) KR_UNUSED(9) KR_UNUSED(10)
  KR_UNUSED(11) KR_UNUSED(12) KR_UNUSED(13) KR_UNUSED(14) KR_UNUSED(15) KR_UNUSED(16) KR_UNUSED(17) KR_UNUSED(18)
  KR_UNUSED(19) KR_UNUSED(20) KR_UNUSED(21) KR_UNUSED(22) KR_UNUSED(23) KR_UNUSED(24)
  virtual HRESULT STDMETHODCALLTYPE GetBlocks(LONG reserved, IKRBlocks** blocks) = 0;  // 25: reserved = 0
};
VL_DECLARE_IID(IKRLayout, "FAD45376-DF96-4F69-9F01-BB7D752DB560");

// The pixels an image document holds.
struct IKRImage : IUnknown {
  KR_UNUSED(3) KR_UNUSED(4) KR_UNUSED(5) KR_UNUSED(6) KR_UNUSED(7)
  virtual HRESULT STDMETHODCALLTYPE get_Width(LONG* value) = 0;  // 8
  virtual HRESULT STDMETHODCALLTYPE get_Height(LONG* value) = 0;  // 9
  KR_UNUSED(10)
  virtual HRESULT STDMETHODCALLTYPE get_Resolution(LONG* dpi) = 0;  // 11: vertical
};
VL_DECLARE_IID(IKRImage, "410A8EA8-4809-4236-87A8-FB4450F72583");

// A page image handed to the engine; after processing it also reports what processing found.
struct IImageDocument : IUnknown {
  KR_UNUSED(3) KR_UNUSED(4) KR_UNUSED(5) KR_UNUSED(6) KR_UNUSED(7) KR_UNUSED(8) KR_UNUSED(9) KR_UNUSED(10)
  KR_UNUSED(11)
  virtual HRESULT STDMETHODCALLTYPE get_RotationType(LONG* type) = 0;  // 12: KR_ROTATE_*
  KR_UNUSED(13)
  virtual HRESULT STDMETHODCALLTYPE get_SkewCorrected(VARIANT_BOOL* value) = 0;  // 14
  virtual HRESULT STDMETHODCALLTYPE get_SkewAngle(double* radians) = 0;  // 15
  KR_UNUSED(16) KR_UNUSED(17)
  virtual HRESULT STDMETHODCALLTYPE get_Image(IKRImage** image) = 0;  // 18
  KR_UNUSED(19) KR_UNUSED(20) KR_UNUSED(21) KR_UNUSED(22) KR_UNUSED(23) KR_UNUSED(24)
  virtual HRESULT STDMETHODCALLTYPE put_Resolution(LONG dpi) = 0;  // 25: the resolution to recognise at (both directions)
  KR_UNUSED(26) KR_UNUSED(27) KR_UNUSED(28) KR_UNUSED(29) KR_UNUSED(30) KR_UNUSED(31) KR_UNUSED(32) KR_UNUSED(33)
  KR_UNUSED(34) KR_UNUSED(35) KR_UNUSED(36) KR_UNUSED(37) KR_UNUSED(38) KR_UNUSED(39) KR_UNUSED(40)
  virtual HRESULT STDMETHODCALLTYPE Prepare(LONG mode, LONG options) = 0;  // 41: accepted and ignored
};
VL_DECLARE_IID(IImageDocument, "F1F373A2-1353-4E91-A979-87B947BA8CB3");

// A recognition language (one or several languages together).
struct ITextLanguage : IUnknown {
};
VL_DECLARE_IID(ITextLanguage, "5C7BE09D-0C1F-4A71-B775-C22804624E94");

// An installed recognition language.
struct IKRLanguage : IUnknown {
  KR_UNUSED(3) KR_UNUSED(4) KR_UNUSED(5) KR_UNUSED(6) KR_UNUSED(7)
  virtual HRESULT STDMETHODCALLTYPE get_TextLanguage(ITextLanguage** language) = 0;  // 8
  virtual HRESULT STDMETHODCALLTYPE get_InternalName(BSTR* name) = 0;  // 9
  virtual HRESULT STDMETHODCALLTYPE get_DisplayName(BSTR* name) = 0;  // 10
  virtual HRESULT STDMETHODCALLTYPE get_Type(LONG* type) = 0;  // 11: KR_LANGUAGE_*
};
VL_DECLARE_IID(IKRLanguage, "331B1534-2685-41A2-9D30-937B259A91DD");

struct IKRLanguages : IUnknown {
  KR_UNUSED(3) KR_UNUSED(4) KR_UNUSED(5) KR_UNUSED(6) KR_UNUSED(7) KR_UNUSED(8) KR_UNUSED(9)
  virtual HRESULT STDMETHODCALLTYPE get_Count(LONG* count) = 0;  // 10
  virtual HRESULT STDMETHODCALLTYPE Item(LONG index, IKRLanguage** language) = 0;  // 11
};
VL_DECLARE_IID(IKRLanguages, "AFCABF9E-B951-426A-A080-C149EC1F201C");

struct ILanguageDatabase : IUnknown {
  KR_UNUSED(3) KR_UNUSED(4) KR_UNUSED(5) KR_UNUSED(6) KR_UNUSED(7) KR_UNUSED(8) KR_UNUSED(9)
  virtual HRESULT STDMETHODCALLTYPE CreateCompoundTextLanguage(BSTR internalNames, ITextLanguage** language) = 0;  // 10: internal names separated by ","
};
VL_DECLARE_IID(ILanguageDatabase, "338E9EB5-0AAF-4BCC-9D90-AF88BB01F362");

// Options of IEngine::OpenBitmapBits.
struct IBitmapOptions : IUnknown {
  KR_UNUSED(3) KR_UNUSED(4) KR_UNUSED(5) KR_UNUSED(6) KR_UNUSED(7) KR_UNUSED(8)
  virtual HRESULT STDMETHODCALLTYPE put_Option9(LONG value) = 0;  // 9
};
VL_DECLARE_IID(IBitmapOptions, "8A6DD9C4-0F3D-4EBB-9EC0-6567B329D44B");

struct IRecognizerParams : IUnknown {
  KR_UNUSED(3) KR_UNUSED(4) KR_UNUSED(5) KR_UNUSED(6) KR_UNUSED(7) KR_UNUSED(8) KR_UNUSED(9) KR_UNUSED(10)
  KR_UNUSED(11) KR_UNUSED(12) KR_UNUSED(13) KR_UNUSED(14) KR_UNUSED(15) KR_UNUSED(16) KR_UNUSED(17) KR_UNUSED(18)
  KR_UNUSED(19) KR_UNUSED(20) KR_UNUSED(21) KR_UNUSED(22) KR_UNUSED(23) KR_UNUSED(24) KR_UNUSED(25) KR_UNUSED(26)
  virtual HRESULT STDMETHODCALLTYPE put_TextLanguage(ITextLanguage* language) = 0;  // 27
  KR_UNUSED(28) KR_UNUSED(29) KR_UNUSED(30) KR_UNUSED(31) KR_UNUSED(32) KR_UNUSED(33) KR_UNUSED(34) KR_UNUSED(35)
  KR_UNUSED(36) KR_UNUSED(37) KR_UNUSED(38) KR_UNUSED(39) KR_UNUSED(40) KR_UNUSED(41) KR_UNUSED(42) KR_UNUSED(43)
  KR_UNUSED(44) KR_UNUSED(45) KR_UNUSED(46) KR_UNUSED(47) KR_UNUSED(48) KR_UNUSED(49) KR_UNUSED(50) KR_UNUSED(51)
  KR_UNUSED(52) KR_UNUSED(53) KR_UNUSED(54) KR_UNUSED(55) KR_UNUSED(56) KR_UNUSED(57) KR_UNUSED(58) KR_UNUSED(59)
  KR_UNUSED(60) KR_UNUSED(61) KR_UNUSED(62) KR_UNUSED(63) KR_UNUSED(64) KR_UNUSED(65) KR_UNUSED(66)
  virtual HRESULT STDMETHODCALLTYPE put_Mode67(LONG value) = 0;  // 67
};
VL_DECLARE_IID(IRecognizerParams, "0A21CE9A-F616-4523-8FFB-10DFB245B1CF");

struct IExtractionDetailParams : IUnknown {
  KR_UNUSED(3) KR_UNUSED(4) KR_UNUSED(5) KR_UNUSED(6) KR_UNUSED(7) KR_UNUSED(8)
  virtual HRESULT STDMETHODCALLTYPE put_Flags9(LONG value) = 0;  // 9
  KR_UNUSED(10) KR_UNUSED(11) KR_UNUSED(12) KR_UNUSED(13) KR_UNUSED(14) KR_UNUSED(15) KR_UNUSED(16) KR_UNUSED(17)
  KR_UNUSED(18) KR_UNUSED(19) KR_UNUSED(20) KR_UNUSED(21) KR_UNUSED(22) KR_UNUSED(23) KR_UNUSED(24) KR_UNUSED(25)
  KR_UNUSED(26) KR_UNUSED(27)
  virtual HRESULT STDMETHODCALLTYPE put_Ratio28(double value) = 0;  // 28
};
VL_DECLARE_IID(IExtractionDetailParams, "C10AA2B4-0474-480D-9A98-F72F1E53A683");

struct IObjectsExtractionParams : IUnknown {
  KR_UNUSED(3) KR_UNUSED(4) KR_UNUSED(5) KR_UNUSED(6) KR_UNUSED(7) KR_UNUSED(8)
  virtual HRESULT STDMETHODCALLTYPE put_Flag9(VARIANT_BOOL value) = 0;  // 9
  virtual HRESULT STDMETHODCALLTYPE get_DetailParams(IExtractionDetailParams** params) = 0;  // 10
  KR_UNUSED(11) KR_UNUSED(12) KR_UNUSED(13) KR_UNUSED(14) KR_UNUSED(15) KR_UNUSED(16) KR_UNUSED(17) KR_UNUSED(18)
  KR_UNUSED(19) KR_UNUSED(20)
  virtual HRESULT STDMETHODCALLTYPE put_Flag21(VARIANT_BOOL value) = 0;  // 21
  KR_UNUSED(22) KR_UNUSED(23) KR_UNUSED(24) KR_UNUSED(25) KR_UNUSED(26) KR_UNUSED(27) KR_UNUSED(28) KR_UNUSED(29)
  KR_UNUSED(30) KR_UNUSED(31) KR_UNUSED(32) KR_UNUSED(33) KR_UNUSED(34) KR_UNUSED(35) KR_UNUSED(36) KR_UNUSED(37)
  KR_UNUSED(38) KR_UNUSED(39) KR_UNUSED(40)
  virtual HRESULT STDMETHODCALLTYPE put_Flag41(VARIANT_BOOL value) = 0;  // 41
  KR_UNUSED(42) KR_UNUSED(43) KR_UNUSED(44) KR_UNUSED(45) KR_UNUSED(46) KR_UNUSED(47) KR_UNUSED(48) KR_UNUSED(49)
  virtual HRESULT STDMETHODCALLTYPE put_Flag50(VARIANT_BOOL value) = 0;  // 50
};
VL_DECLARE_IID(IObjectsExtractionParams, "BAE1F433-57E8-411D-BCC9-A5930240A70A");

struct IPagePreprocessingParams : IUnknown {
  KR_UNUSED(3) KR_UNUSED(4) KR_UNUSED(5) KR_UNUSED(6) KR_UNUSED(7) KR_UNUSED(8) KR_UNUSED(9) KR_UNUSED(10)
  virtual HRESULT STDMETHODCALLTYPE put_Flag11(VARIANT_BOOL value) = 0;  // 11
  KR_UNUSED(12) KR_UNUSED(13) KR_UNUSED(14) KR_UNUSED(15) KR_UNUSED(16) KR_UNUSED(17) KR_UNUSED(18) KR_UNUSED(19)
  KR_UNUSED(20) KR_UNUSED(21) KR_UNUSED(22) KR_UNUSED(23)
  virtual HRESULT STDMETHODCALLTYPE put_Mode24(LONG value) = 0;  // 24
  KR_UNUSED(25) KR_UNUSED(26) KR_UNUSED(27) KR_UNUSED(28) KR_UNUSED(29) KR_UNUSED(30) KR_UNUSED(31)
  virtual HRESULT STDMETHODCALLTYPE put_Mode32(LONG value) = 0;  // 32
};
VL_DECLARE_IID(IPagePreprocessingParams, "F43492F4-FE0C-46B5-9F04-48B6D63D14CC");

struct IPageAnalysisParams : IUnknown {
  KR_UNUSED(3) KR_UNUSED(4) KR_UNUSED(5) KR_UNUSED(6) KR_UNUSED(7) KR_UNUSED(8) KR_UNUSED(9) KR_UNUSED(10)
  KR_UNUSED(11) KR_UNUSED(12) KR_UNUSED(13) KR_UNUSED(14) KR_UNUSED(15) KR_UNUSED(16) KR_UNUSED(17) KR_UNUSED(18)
  KR_UNUSED(19) KR_UNUSED(20) KR_UNUSED(21) KR_UNUSED(22) KR_UNUSED(23) KR_UNUSED(24) KR_UNUSED(25) KR_UNUSED(26)
  KR_UNUSED(27)
  virtual HRESULT STDMETHODCALLTYPE put_Mode28(LONG value) = 0;  // 28
  KR_UNUSED(29)
  virtual HRESULT STDMETHODCALLTYPE put_Flag30(VARIANT_BOOL value) = 0;  // 30
  KR_UNUSED(31)
  virtual HRESULT STDMETHODCALLTYPE put_Flag32(VARIANT_BOOL value) = 0;  // 32
};
VL_DECLARE_IID(IPageAnalysisParams, "22EE1B85-9F2A-49B1-BAF9-A210B5D84B9B");

struct IPageProcessingParams : IUnknown {
  KR_UNUSED(3) KR_UNUSED(4) KR_UNUSED(5) KR_UNUSED(6) KR_UNUSED(7)
  virtual HRESULT STDMETHODCALLTYPE get_PageAnalysisParams(IPageAnalysisParams** params) = 0;  // 8
  KR_UNUSED(9)
  virtual HRESULT STDMETHODCALLTYPE get_RecognizerParams(IRecognizerParams** params) = 0;  // 10
  KR_UNUSED(11) KR_UNUSED(12) KR_UNUSED(13)
  virtual HRESULT STDMETHODCALLTYPE get_PagePreprocessingParams(IPagePreprocessingParams** params) = 0;  // 14
  KR_UNUSED(15) KR_UNUSED(16) KR_UNUSED(17)
  virtual HRESULT STDMETHODCALLTYPE get_ObjectsExtractionParams(IObjectsExtractionParams** params) = 0;  // 18
};
VL_DECLARE_IID(IPageProcessingParams, "1EBB5DD6-0805-4138-8728-57A1C0BEB49E");

struct IDocumentProcessingParams : IUnknown {
  KR_UNUSED(3) KR_UNUSED(4) KR_UNUSED(5) KR_UNUSED(6) KR_UNUSED(7) KR_UNUSED(8)
  virtual HRESULT STDMETHODCALLTYPE get_PageProcessingParams(IPageProcessingParams** params) = 0;  // 9
};
VL_DECLARE_IID(IDocumentProcessingParams, "8386784E-F7E7-4749-A737-70B1FBE7D5C8");

// A page of a document; also answers IConnectionPointContainer for IKRProcessingEvents.
struct IKRPage : IUnknown {
  KR_UNUSED(3) KR_UNUSED(4) KR_UNUSED(5) KR_UNUSED(6)
  virtual HRESULT STDMETHODCALLTYPE get_Engine(IEngine** engine) = 0;  // 7
  virtual HRESULT STDMETHODCALLTYPE get_ImageDocument(IImageDocument** imageDocument) = 0;  // 8
  virtual HRESULT STDMETHODCALLTYPE get_Layout(IKRLayout** layout) = 0;  // 9
};
VL_DECLARE_IID(IKRPage, "05AFB9B1-FD63-4194-8D11-5EBF2F875B99");

struct IKRPages : IUnknown {
  KR_UNUSED(3) KR_UNUSED(4) KR_UNUSED(5) KR_UNUSED(6) KR_UNUSED(7) KR_UNUSED(8) KR_UNUSED(9) KR_UNUSED(10)
  virtual HRESULT STDMETHODCALLTYPE Item(LONG index, IKRPage** page) = 0;  // 11
};
VL_DECLARE_IID(IKRPages, "CD00603E-500F-4E9C-AC8E-869A88A2B921");

struct IKRDocument : IUnknown {
  KR_UNUSED(3) KR_UNUSED(4) KR_UNUSED(5) KR_UNUSED(6) KR_UNUSED(7)
  virtual HRESULT STDMETHODCALLTYPE Process(IDocumentProcessingParams* params) = 0;  // 8: recognises every page; fires IKRProcessingEvents on each page
  KR_UNUSED(9) KR_UNUSED(10) KR_UNUSED(11) KR_UNUSED(12) KR_UNUSED(13) KR_UNUSED(14) KR_UNUSED(15) KR_UNUSED(16)
  KR_UNUSED(17) KR_UNUSED(18) KR_UNUSED(19) KR_UNUSED(20) KR_UNUSED(21) KR_UNUSED(22)
  virtual HRESULT STDMETHODCALLTYPE AddImageDocument(IImageDocument* imageDocument) = 0;  // 23
  KR_UNUSED(24)
  virtual HRESULT STDMETHODCALLTYPE get_Pages(IKRPages** pages) = 0;  // 25
  KR_UNUSED(26) KR_UNUSED(27) KR_UNUSED(28) KR_UNUSED(29) KR_UNUSED(30) KR_UNUSED(31) KR_UNUSED(32)
  virtual HRESULT STDMETHODCALLTYPE Close() = 0;  // 33: drops the pages and their results
};
VL_DECLARE_IID(IKRDocument, "D15FDD3B-3115-4F04-B964-8DFB2AF4074E");

// The engine object InitializeEngine creates.
struct IEngine : IUnknown {
  KR_UNUSED(3) KR_UNUSED(4) KR_UNUSED(5) KR_UNUSED(6) KR_UNUSED(7) KR_UNUSED(8) KR_UNUSED(9) KR_UNUSED(10)
  KR_UNUSED(11) KR_UNUSED(12) KR_UNUSED(13) KR_UNUSED(14)
  virtual HRESULT STDMETHODCALLTYPE get_Languages(IKRLanguages** languages) = 0;  // 15
  KR_UNUSED(16) KR_UNUSED(17) KR_UNUSED(18) KR_UNUSED(19) KR_UNUSED(20) KR_UNUSED(21) KR_UNUSED(22) KR_UNUSED(23)
  KR_UNUSED(24) KR_UNUSED(25) KR_UNUSED(26) KR_UNUSED(27) KR_UNUSED(28) KR_UNUSED(29)
  virtual HRESULT STDMETHODCALLTYPE CreateDocumentProcessingParams(IDocumentProcessingParams** params) = 0;  // 30
  KR_UNUSED(31) KR_UNUSED(32) KR_UNUSED(33) KR_UNUSED(34) KR_UNUSED(35) KR_UNUSED(36) KR_UNUSED(37) KR_UNUSED(38)
  KR_UNUSED(39) KR_UNUSED(40) KR_UNUSED(41)
  virtual HRESULT STDMETHODCALLTYPE CreateBitmapOptions(IBitmapOptions** options) = 0;  // 42
  KR_UNUSED(43) KR_UNUSED(44) KR_UNUSED(45) KR_UNUSED(46) KR_UNUSED(47) KR_UNUSED(48) KR_UNUSED(49) KR_UNUSED(50)
  KR_UNUSED(51) KR_UNUSED(52) KR_UNUSED(53) KR_UNUSED(54) KR_UNUSED(55) KR_UNUSED(56) KR_UNUSED(57) KR_UNUSED(58)
  virtual HRESULT STDMETHODCALLTYPE CreateCharParams(ICharParams** params) = 0;  // 59
  KR_UNUSED(60) KR_UNUSED(61) KR_UNUSED(62) KR_UNUSED(63) KR_UNUSED(64)
  virtual HRESULT STDMETHODCALLTYPE CreateLanguageDatabase(ILanguageDatabase** database) = 0;  // 65
  KR_UNUSED(66)
  virtual HRESULT STDMETHODCALLTYPE CreateKRDocument(IKRDocument** document) = 0;  // 67
  KR_UNUSED(68) KR_UNUSED(69) KR_UNUSED(70) KR_UNUSED(71) KR_UNUSED(72) KR_UNUSED(73) KR_UNUSED(74) KR_UNUSED(75)
  KR_UNUSED(76) KR_UNUSED(77) KR_UNUSED(78) KR_UNUSED(79) KR_UNUSED(80) KR_UNUSED(81) KR_UNUSED(82) KR_UNUSED(83)
  KR_UNUSED(84) KR_UNUSED(85)
  virtual HRESULT STDMETHODCALLTYPE OpenBitmapBits(LONG colorType, LONG width, LONG height, LONG bytesPerRow, LONG xDpi, LONG yDpi, LONGLONG pixels, IBitmapOptions* options, IImageDocument** imageDocument) = 0;  // 86: wraps the caller's pixels (KR_COLOR_GRAY8 or KR_COLOR_BGR24 at address pixels, kept until the image document is released) without copying them
  KR_UNUSED(87) KR_UNUSED(88) KR_UNUSED(89) KR_UNUSED(90) KR_UNUSED(91)
  virtual HRESULT STDMETHODCALLTYPE StartLogging(BSTR path, VARIANT_BOOL append) = 0;  // 92: writes the engine's own log to path
};
VL_DECLARE_IID(IEngine, "C6C7DE02-5A99-41E5-BC58-401C034BF7A0");

// Module exports.
//
// InitializeEngine(reserved1, reserved2, reserved3, dataFolder, logFolder, reserved4, engine):
// reserved1..3 may be null and are ignored, reserved4 is 0. dataFolder names the folder of the
// engine's language data; empty means the TESSDATA_PREFIX environment variable, else the system's
// folder. logFolder is where the caller keeps the engine's log (see IEngine::StartLogging). On
// success *engine holds a new reference. Without language data (no folder, or no language in it)
// the call fails with HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND) and *engine stays null.
//
// DeinitializeEngine(): called once the engine object has been released.
using PFN_InitializeEngine = HRESULT (*)(LPCWSTR reserved1, LPCWSTR reserved2, LPCWSTR reserved3, BSTR dataFolder,
                                         BSTR logFolder, SHORT reserved4, IEngine** engine);
using PFN_DeinitializeEngine = HRESULT (*)();

extern "C" {
VL_EXPORT HRESULT InitializeEngine(LPCWSTR reserved1, LPCWSTR reserved2, LPCWSTR reserved3, BSTR dataFolder,
                                   BSTR logFolder, SHORT reserved4, IEngine** engine);
VL_EXPORT HRESULT DeinitializeEngine();
}
