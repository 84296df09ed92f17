// Every engine method sits at the position its callers use (zero-based, QueryInterface = 0).
#include "kestrel/kestrel.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

namespace {

// Itanium C++ ABI: a pointer to a virtual member function holds 1 + the byte offset of its entry
// in the interface table.
template <class C, class M>
long SlotOf(M C::*method) {
  // Mirrors the two words that make up a pointer to member function under this ABI, so that SlotOf
  // can read them as plain integers. The order of the fields matters: the bytes are copied over as
  // they lie, and swapping ptr and adj would make the function read the wrong word.
  struct Rep {
    // For a non-virtual method this word is the address of the function; for a virtual one it is
    // the marked offset. SlotOf relies on the mark being in the low bit of this word. The Arm
    // variant of the ABI keeps the mark in adj instead, so this reading is tied to the generic
    // layout, as on x86-64.
    uintptr_t ptr;
    // The adjustment to the object pointer in bytes. It plays no part in the result, but it has to
    // be here for Rep to have the full size of the member pointer.
    ptrdiff_t adj;
  } rep;
  // The copy below takes sizeof rep bytes out of method, so the sizes must agree: a smaller member
  // pointer would be read past its end, and a larger one would be cut short. An ABI with another
  // representation stops here at compile time instead of yielding wrong positions. With 8-byte
  // pointers both sides are 16.
  static_assert(sizeof(method) == sizeof(Rep));
  // The language has no cast from a pointer to member to an integer, and reading it through a
  // pointer to Rep would break the aliasing rules. Copying the bytes is the defined way to look at
  // them.
  std::memcpy(&rep, &method, sizeof rep);
  // Table offsets are multiples of the pointer size, so adding 1 makes ptr odd for every virtual
  // method, the first entry included: offset 0 is held as 1. The result -1 equals none of the
  // expected positions, so a method that stops being virtual fails its check rather than passing
  // by chance.
  if ((rep.ptr & 1) == 0) return -1;  // not virtual
  // Takes the mark off and turns bytes into entries. With 8-byte pointers, a method at position 7
  // has byte offset 56 and is held as 57, and (57 - 1) / 8 gives 7 again.
  return static_cast<long>((rep.ptr - 1) / sizeof(void*));
}

// One method to check. The rows are plain data, so that a single loop can compare them all and a
// new method needs just one more line in the table.
struct SlotRow {
  // Used just to label a failure. It is typed by hand beside the member pointer and nothing ties
  // the two together, so change both when a row is copied.
  const char* name;
  // What SlotOf read from the declaration as compiled, or -1 for a method that is not virtual.
  long actual;
  // The position as a literal, deliberately not derived from the header, since it is what the
  // header is held against. It is a long like the result of SlotOf, so the comparison mixes no
  // types.
  long expected;
};

// Works from the declarations alone: no object is created and no engine method is called. A
// virtual method added, removed or moved in an interface shifts the entries after it while callers
// still compile, and this is where such a shift shows. Positions between the listed ones are not
// checked by themselves, but a change in their number moves the next listed method: IKRRect is
// listed at 7, 9, 11 and 13, so one entry lost between the first two would put get_Top at 8.
TEST(KestrelSlots, EveryCalledMethodSitsAtItsPosition) {
  // The QueryInterface row spells out the class and signature, which picks one member even if the
  // name is overloaded; the other rows let the compiler deduce both. Where a method's name ends in
  // a number, as in put_Mode67 or get_Value8, that number is its expected position, so the name
  // and the literal must change together.
  const SlotRow rows[] = {
      {"IUnknown::QueryInterface", SlotOf<IUnknown, HRESULT(REFIID, void**)>(&IUnknown::QueryInterface), 0},
      {"IConnectionPointContainer::FindConnectionPoint", SlotOf(&IConnectionPointContainer::FindConnectionPoint), 4},
      {"IConnectionPoint::Advise", SlotOf(&IConnectionPoint::Advise), 5},
      {"IConnectionPoint::Unadvise", SlotOf(&IConnectionPoint::Unadvise), 6},
      {"IKRProcessingEvents::OnProgress", SlotOf(&IKRProcessingEvents::OnProgress), 3},
      {"IKRProcessingEvents::OnWarning", SlotOf(&IKRProcessingEvents::OnWarning), 4},
      {"IKRRect::get_Left", SlotOf(&IKRRect::get_Left), 7},
      {"IKRRect::get_Top", SlotOf(&IKRRect::get_Top), 9},
      {"IKRRect::get_Width", SlotOf(&IKRRect::get_Width), 11},
      {"IKRRect::get_Height", SlotOf(&IKRRect::get_Height), 13},
      {"IKRRegion::get_Count", SlotOf(&IKRRegion::get_Count), 10},
      {"IKRRegion::GetLeft", SlotOf(&IKRRegion::GetLeft), 11},
      {"IKRRegion::GetTop", SlotOf(&IKRRegion::GetTop), 12},
      {"IKRRegion::GetRight", SlotOf(&IKRRegion::GetRight), 13},
      {"IKRRegion::GetBottom", SlotOf(&IKRRegion::GetBottom), 14},
      {"IKRRegion::get_BoundingRect", SlotOf(&IKRRegion::get_BoundingRect), 27},
      {"ICharParams::get_IsItalic", SlotOf(&ICharParams::get_IsItalic), 8},
      {"ICharParams::get_IsBold", SlotOf(&ICharParams::get_IsBold), 10},
      {"ICharParams::get_IsUnderlined", SlotOf(&ICharParams::get_IsUnderlined), 12},
      {"ICharParams::get_IsStrikeout", SlotOf(&ICharParams::get_IsStrikeout), 14},
      {"ICharParams::get_IsSuperscript", SlotOf(&ICharParams::get_IsSuperscript), 16},
      {"ICharParams::get_IsSubscript", SlotOf(&ICharParams::get_IsSubscript), 18},
      {"ICharParams::get_IsSmallCaps", SlotOf(&ICharParams::get_IsSmallCaps), 20},
      {"ICharParams::get_LanguageId", SlotOf(&ICharParams::get_LanguageId), 27},
      {"ICharParams::get_LanguageName", SlotOf(&ICharParams::get_LanguageName), 29},
      {"ICharParams::get_FontSize", SlotOf(&ICharParams::get_FontSize), 31},
      {"ICharParams::get_FontName", SlotOf(&ICharParams::get_FontName), 33},
      {"ICharParams::get_FontFamily", SlotOf(&ICharParams::get_FontFamily), 34},
      {"ICharParams::get_HorizontalScale", SlotOf(&ICharParams::get_HorizontalScale), 36},
      {"ICharParams::get_Baseline", SlotOf(&ICharParams::get_Baseline), 40},
      {"ICharParams::get_Color", SlotOf(&ICharParams::get_Color), 42},
      {"ICharParams::get_Left", SlotOf(&ICharParams::get_Left), 44},
      {"ICharParams::get_Top", SlotOf(&ICharParams::get_Top), 45},
      {"ICharParams::get_Right", SlotOf(&ICharParams::get_Right), 46},
      {"ICharParams::get_Bottom", SlotOf(&ICharParams::get_Bottom), 47},
      {"IKRWord::get_Start", SlotOf(&IKRWord::get_Start), 10},
      {"IKRWords::get_Count", SlotOf(&IKRWords::get_Count), 10},
      {"IKRWords::Item", SlotOf(&IKRWords::Item), 11},
      {"IKRTab::get_Type", SlotOf(&IKRTab::get_Type), 10},
      {"IKRTabs::get_Count", SlotOf(&IKRTabs::get_Count), 10},
      {"IKRTabs::Item", SlotOf(&IKRTabs::Item), 11},
      {"IKRLine::get_Left", SlotOf(&IKRLine::get_Left), 8},
      {"IKRLine::get_Top", SlotOf(&IKRLine::get_Top), 9},
      {"IKRLine::get_Right", SlotOf(&IKRLine::get_Right), 10},
      {"IKRLine::get_Bottom", SlotOf(&IKRLine::get_Bottom), 11},
      {"IKRLine::get_Baseline", SlotOf(&IKRLine::get_Baseline), 12},
      {"IKRLine::get_FirstChar", SlotOf(&IKRLine::get_FirstChar), 13},
      {"IKRLine::get_CharCount", SlotOf(&IKRLine::get_CharCount), 14},
      {"IKRLines::get_Count", SlotOf(&IKRLines::get_Count), 10},
      {"IKRLines::Item", SlotOf(&IKRLines::Item), 11},
      {"IKRParagraph::get_Lines", SlotOf(&IKRParagraph::get_Lines), 10},
      {"IKRParagraph::get_Words", SlotOf(&IKRParagraph::get_Words), 11},
      {"IKRParagraph::get_Text", SlotOf(&IKRParagraph::get_Text), 16},
      {"IKRParagraph::get_Length", SlotOf(&IKRParagraph::get_Length), 17},
      {"IKRParagraph::GetCharParams", SlotOf(&IKRParagraph::GetCharParams), 18},
      {"IKRParagraph::GetInitialCharParams", SlotOf(&IKRParagraph::GetInitialCharParams), 22},
      {"IKRParagraph::get_InitialCount", SlotOf(&IKRParagraph::get_InitialCount), 23},
      {"IKRParagraph::get_Tabs", SlotOf(&IKRParagraph::get_Tabs), 27},
      {"IKRParagraphs::get_Count", SlotOf(&IKRParagraphs::get_Count), 10},
      {"IKRParagraphs::Item", SlotOf(&IKRParagraphs::Item), 11},
      {"IKROrientation::get_Rotation", SlotOf(&IKROrientation::get_Rotation), 8},
      {"IKROrientation::get_Mode", SlotOf(&IKROrientation::get_Mode), 11},
      {"IKRText::get_Paragraphs", SlotOf(&IKRText::get_Paragraphs), 8},
      {"IKRText::get_Orientation", SlotOf(&IKRText::get_Orientation), 11},
      {"IKRTableCell::get_Value8", SlotOf(&IKRTableCell::get_Value8), 8},
      {"IKRTableCell::get_Value9", SlotOf(&IKRTableCell::get_Value9), 9},
      {"IKRTableCell::get_Value10", SlotOf(&IKRTableCell::get_Value10), 10},
      {"IKRTableCell::get_Value11", SlotOf(&IKRTableCell::get_Value11), 11},
      {"IKRTableCell::get_Block", SlotOf(&IKRTableCell::get_Block), 12},
      {"IKRTableCells::get_Count", SlotOf(&IKRTableCells::get_Count), 10},
      {"IKRTableCells::Item", SlotOf(&IKRTableCells::Item), 11},
      {"IKRSeparator::get_Position", SlotOf(&IKRSeparator::get_Position), 8},
      {"IKRSeparator::GetEdgeType", SlotOf(&IKRSeparator::GetEdgeType), 10},
      {"IKRSeparators::get_Count", SlotOf(&IKRSeparators::get_Count), 10},
      {"IKRSeparators::Item", SlotOf(&IKRSeparators::Item), 11},
      {"IKRBlock::get_Type", SlotOf(&IKRBlock::get_Type), 8},
      {"IKRBlock::get_Region", SlotOf(&IKRBlock::get_Region), 9},
      {"IKRBlock::get_Color", SlotOf(&IKRBlock::get_Color), 13},
      {"IKRBlock::GetAsTextBlock", SlotOf(&IKRBlock::GetAsTextBlock), 20},
      {"IKRBlock::GetAsBarcodeBlock", SlotOf(&IKRBlock::GetAsBarcodeBlock), 21},
      {"IKRBlock::GetAsPictureBlock", SlotOf(&IKRBlock::GetAsPictureBlock), 22},
      {"IKRBlock::GetAsTableBlock", SlotOf(&IKRBlock::GetAsTableBlock), 23},
      {"IKRBlock::GetAsRegionBlock", SlotOf(&IKRBlock::GetAsRegionBlock), 28},
      {"ITextBlock::get_Text", SlotOf(&ITextBlock::get_Text), 32},
      {"IBarcodeBlock::get_SecondText", SlotOf(&IBarcodeBlock::get_SecondText), 38},
      {"IBarcodeBlock::get_Text", SlotOf(&IBarcodeBlock::get_Text), 39},
      {"ITableBlock::get_Cells", SlotOf(&ITableBlock::get_Cells), 31},
      {"ITableBlock::get_VerticalSeparators", SlotOf(&ITableBlock::get_VerticalSeparators), 32},
      {"ITableBlock::get_HorizontalSeparators", SlotOf(&ITableBlock::get_HorizontalSeparators), 33},
      {"IKRBlocks::get_Count", SlotOf(&IKRBlocks::get_Count), 10},
      {"IKRBlocks::Item", SlotOf(&IKRBlocks::Item), 11},
      {"IKRLayout::GetBlocks", SlotOf(&IKRLayout::GetBlocks), 25},
      {"IKRImage::get_Width", SlotOf(&IKRImage::get_Width), 8},
      {"IKRImage::get_Height", SlotOf(&IKRImage::get_Height), 9},
      {"IKRImage::get_Resolution", SlotOf(&IKRImage::get_Resolution), 11},
      {"IImageDocument::get_RotationType", SlotOf(&IImageDocument::get_RotationType), 12},
      {"IImageDocument::get_SkewCorrected", SlotOf(&IImageDocument::get_SkewCorrected), 14},
      {"IImageDocument::get_SkewAngle", SlotOf(&IImageDocument::get_SkewAngle), 15},
      {"IImageDocument::get_Image", SlotOf(&IImageDocument::get_Image), 18},
      {"IImageDocument::put_Resolution", SlotOf(&IImageDocument::put_Resolution), 25},
      {"IImageDocument::Prepare", SlotOf(&IImageDocument::Prepare), 41},
      {"IKRLanguage::get_TextLanguage", SlotOf(&IKRLanguage::get_TextLanguage), 8},
      {"IKRLanguage::get_InternalName", SlotOf(&IKRLanguage::get_InternalName), 9},
      {"IKRLanguage::get_DisplayName", SlotOf(&IKRLanguage::get_DisplayName), 10},
      {"IKRLanguage::get_Type", SlotOf(&IKRLanguage::get_Type), 11},
      {"IKRLanguages::get_Count", SlotOf(&IKRLanguages::get_Count), 10},
      {"IKRLanguages::Item", SlotOf(&IKRLanguages::Item), 11},
      {"ILanguageDatabase::CreateCompoundTextLanguage", SlotOf(&ILanguageDatabase::CreateCompoundTextLanguage), 10},
      {"IBitmapOptions::put_Option9", SlotOf(&IBitmapOptions::put_Option9), 9},
      {"IRecognizerParams::put_TextLanguage", SlotOf(&IRecognizerParams::put_TextLanguage), 27},
      {"IRecognizerParams::put_Mode67", SlotOf(&IRecognizerParams::put_Mode67), 67},
      {"IExtractionDetailParams::put_Flags9", SlotOf(&IExtractionDetailParams::put_Flags9), 9},
      {"IExtractionDetailParams::put_Ratio28", SlotOf(&IExtractionDetailParams::put_Ratio28), 28},
      {"IObjectsExtractionParams::put_Flag9", SlotOf(&IObjectsExtractionParams::put_Flag9), 9},
      {"IObjectsExtractionParams::get_DetailParams", SlotOf(&IObjectsExtractionParams::get_DetailParams), 10},
      {"IObjectsExtractionParams::put_Flag21", SlotOf(&IObjectsExtractionParams::put_Flag21), 21},
      {"IObjectsExtractionParams::put_Flag41", SlotOf(&IObjectsExtractionParams::put_Flag41), 41},
      {"IObjectsExtractionParams::put_Flag50", SlotOf(&IObjectsExtractionParams::put_Flag50), 50},
      {"IPagePreprocessingParams::put_Flag11", SlotOf(&IPagePreprocessingParams::put_Flag11), 11},
      {"IPagePreprocessingParams::put_Mode24", SlotOf(&IPagePreprocessingParams::put_Mode24), 24},
      {"IPagePreprocessingParams::put_Mode32", SlotOf(&IPagePreprocessingParams::put_Mode32), 32},
      {"IPageAnalysisParams::put_Mode28", SlotOf(&IPageAnalysisParams::put_Mode28), 28},
      {"IPageAnalysisParams::put_Flag30", SlotOf(&IPageAnalysisParams::put_Flag30), 30},
      {"IPageAnalysisParams::put_Flag32", SlotOf(&IPageAnalysisParams::put_Flag32), 32},
      {"IPageProcessingParams::get_PageAnalysisParams", SlotOf(&IPageProcessingParams::get_PageAnalysisParams), 8},
      {"IPageProcessingParams::get_RecognizerParams", SlotOf(&IPageProcessingParams::get_RecognizerParams), 10},
      {"IPageProcessingParams::get_PagePreprocessingParams", SlotOf(&IPageProcessingParams::get_PagePreprocessingParams), 14},
      {"IPageProcessingParams::get_ObjectsExtractionParams", SlotOf(&IPageProcessingParams::get_ObjectsExtractionParams), 18},
      {"IDocumentProcessingParams::get_PageProcessingParams", SlotOf(&IDocumentProcessingParams::get_PageProcessingParams), 9},
      {"IKRPage::get_Engine", SlotOf(&IKRPage::get_Engine), 7},
      {"IKRPage::get_ImageDocument", SlotOf(&IKRPage::get_ImageDocument), 8},
      {"IKRPage::get_Layout", SlotOf(&IKRPage::get_Layout), 9},
      {"IKRPages::Item", SlotOf(&IKRPages::Item), 11},
      {"IKRDocument::Process", SlotOf(&IKRDocument::Process), 8},
      {"IKRDocument::AddImageDocument", SlotOf(&IKRDocument::AddImageDocument), 23},
      {"IKRDocument::get_Pages", SlotOf(&IKRDocument::get_Pages), 25},
      {"IKRDocument::Close", SlotOf(&IKRDocument::Close), 33},
      {"IEngine::get_Languages", SlotOf(&IEngine::get_Languages), 15},
      {"IEngine::CreateDocumentProcessingParams", SlotOf(&IEngine::CreateDocumentProcessingParams), 30},
      {"IEngine::CreateBitmapOptions", SlotOf(&IEngine::CreateBitmapOptions), 42},
      {"IEngine::CreateCharParams", SlotOf(&IEngine::CreateCharParams), 59},
      {"IEngine::CreateLanguageDatabase", SlotOf(&IEngine::CreateLanguageDatabase), 65},
      {"IEngine::CreateKRDocument", SlotOf(&IEngine::CreateKRDocument), 67},
      {"IEngine::OpenBitmapBits", SlotOf(&IEngine::OpenBitmapBits), 86},
      {"IEngine::StartLogging", SlotOf(&IEngine::StartLogging), 92},
  };
  // Goes through the whole table even after a mismatch, so one run shows how far a shift reaches.
  for (const SlotRow& row : rows) {
    // The check below prints only the two numbers and the expressions row.actual and row.expected,
    // which are the same for each row. The trace adds the method's name to the failure, and it
    // ends with the iteration, so names do not pile up.
    SCOPED_TRACE(row.name);
    // Does not stop the test on failure. An extra entry ahead of IKRRegion::GetLeft, for example,
    // would report 12 against 11 there and one too many for each later IKRRegion row; the first of
    // these failures marks the place to look.
    EXPECT_EQ(row.actual, row.expected);
  }
}

// A block-specific interface extends the block: the shared positions answer through either pointer.
TEST(KestrelSlots, BlockInterfacesKeepTheBlockPositions) {
  // The same position as the IKRBlock::get_Type row above, so the two literals must change
  // together. If the derived interface does not redeclare the method, the member pointer has the
  // base's type and SlotOf deduces the base as its class.
  EXPECT_EQ(SlotOf(&ITextBlock::get_Type), 8);
  // Agrees with the IKRBlock::get_Region row. The table's own methods are listed from 31 on, well
  // after the shared ones.
  EXPECT_EQ(SlotOf(&ITableBlock::get_Region), 9);
  // Agrees with the IKRBlock::get_Color row. Each of the three checks takes a different derived
  // interface and a different shared method, so between them they sample the block's part rather
  // than cover it.
  EXPECT_EQ(SlotOf(&IBarcodeBlock::get_Color), 13);
}

}  // namespace
