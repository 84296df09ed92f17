// The recognised layout of one page as flat record arrays and two string tables, serialised into
// the 'OCR1' block and readable in-process through IRecognitionResult.
#pragma once

#include "com/object.h"

#include "kestrel/kestrel.h"

#include "InvokeByTypeInfo.h"
#include "Languages.h"
#include "PoolInterfaces.h"
#include "RecognitionRecords.h"
#include "RecordArray.h"

#include <string>
#include <vector>

struct IRecognitionResult : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE GetCharCount(int* count) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetChar(int index, ocr::OcrCharRecord* record) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetWordCount(int* count) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetWord(int index, ocr::OcrWordRecord* record) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetLineCount(int* count) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetLine(int index, ocr::OcrLineRecord* record) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetBlockCount(int* count) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetBlock(int index, ocr::OcrBlockRecord* record) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetCellCount(int* count) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetCell(int index, ocr::OcrCellRecord* record) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetFontName(int index, BSTR* name) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetFont(int index, ocr::OcrFontRecord* record) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetBarcodeText(int index, BSTR* text) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetGridCount(int* count) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetGrid(int index, ocr::OcrGridRecord* record) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetBarcodeCount(int* count) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetBarcode(int index, ocr::OcrBarcodeRecord* record) = 0;
};
VL_DECLARE_IID(IRecognitionResult, "A4E15FB4-240C-49ED-851B-E3A3CF71B2C0");

namespace ocr {

// What Build needs of the page run (all borrowed for the call).
struct ResultBuildParams {
  LanguageCollection* languages = nullptr;
  IKRPage* page = nullptr;
  int processedWidth = 0;
  int processedHeight = 0;
  int pageNumber = 0;
  OcrMatrix transform{1, 0, 0, 1, 0, 0};  // processed image -> input image
  int inputResolution = 0;                // vertical, dots per inch
  int processedResolution = 0;
  double resolutionRatio = 1.0;  // processed / input
  double angle = 0.0;            // total page angle, degrees
  IWorkProgress* progress = nullptr;
};

class RecognizeImage_Result
    : public vl::ComObject<IRecognitionResult, DispatchFace<RecognizeImage_Result, IRecognitionResult>> {
 public:
  // The type information of IRecognitionResult behind the object's IDispatch.
  static TypeInfoHolder& DispatchHolder();

  RecognizeImage_Result() = default;

  // Fills the records from the page's layout: S_OK, S_FALSE when the page has no blocks,
  // HRESULT_CANCELLED when the progress object asks to stop, or a failure.
  HRESULT Build(const ResultBuildParams& params);

  // Sizes `out` to exactly the block's length and writes it; E_OUTOFMEMORY when it cannot grow
  // or the block would not fit the 32-bit length the work item takes.
  HRESULT Serialize(std::vector<uint8_t>* out) const;
  // 88 + the arrays + both tables.
  uint64_t SerializedSize() const;

  HRESULT STDMETHODCALLTYPE GetCharCount(int* count) override { return Count(characters, count); }
  HRESULT STDMETHODCALLTYPE GetChar(int index, OcrCharRecord* record) override {
    return Record(characters, index, record);
  }
  HRESULT STDMETHODCALLTYPE GetWordCount(int* count) override { return Count(words, count); }
  HRESULT STDMETHODCALLTYPE GetWord(int index, OcrWordRecord* record) override { return Record(words, index, record); }
  HRESULT STDMETHODCALLTYPE GetLineCount(int* count) override { return Count(lines, count); }
  HRESULT STDMETHODCALLTYPE GetLine(int index, OcrLineRecord* record) override { return Record(lines, index, record); }
  HRESULT STDMETHODCALLTYPE GetBlockCount(int* count) override { return Count(blocks, count); }
  HRESULT STDMETHODCALLTYPE GetBlock(int index, OcrBlockRecord* record) override {
    return Record(blocks, index, record);
  }
  HRESULT STDMETHODCALLTYPE GetCellCount(int* count) override { return Count(cells, count); }
  HRESULT STDMETHODCALLTYPE GetCell(int index, OcrCellRecord* record) override { return Record(cells, index, record); }
  HRESULT STDMETHODCALLTYPE GetFontName(int index, BSTR* name) override { return String(fontNames, index, name); }
  HRESULT STDMETHODCALLTYPE GetFont(int index, OcrFontRecord* record) override { return Record(fonts, index, record); }
  HRESULT STDMETHODCALLTYPE GetBarcodeText(int index, BSTR* text) override {
    return String(barcodeTexts, index, text);
  }
  HRESULT STDMETHODCALLTYPE GetGridCount(int* count) override { return Count(grid, count); }
  HRESULT STDMETHODCALLTYPE GetGrid(int index, OcrGridRecord* record) override { return Record(grid, index, record); }
  HRESULT STDMETHODCALLTYPE GetBarcodeCount(int* count) override { return Count(barcodes, count); }
  HRESULT STDMETHODCALLTYPE GetBarcode(int index, OcrBarcodeRecord* record) override {
    return Record(barcodes, index, record);
  }

  RecordArray<OcrCharRecord> characters;
  RecordArray<OcrFontRecord> fonts;
  RecordArray<OcrWordRecord> words;
  RecordArray<OcrLineRecord> lines;
  RecordArray<OcrBlockRecord> blocks;
  RecordArray<OcrCellRecord> cells;
  RecordArray<OcrGridRecord> grid;
  RecordArray<OcrBarcodeRecord> barcodes;
  RecordArray<uint32_t> fontOrder;      // indexes into fonts, sorted by (flags, colour, name, size)
  RecordArray<uint32_t> fontNameOrder;  // indexes into fontNames, sorted by name
  std::vector<std::u16string> fontNames;
  std::vector<std::u16string> barcodeTexts;
  int lastLanguageId = -1;
  int lastLanguageIndex = 0;
  OcrFontRecord lastFont{};
  int lastFontIndex = -1;

 private:
  template <class T>
  static HRESULT Count(const RecordArray<T>& array, int* count) {
    if (!count) return E_POINTER;
    *count = array.count();
    return S_OK;
  }
  template <class T>
  static HRESULT Record(const RecordArray<T>& array, int index, T* record) {
    if (!record) return E_POINTER;
    if (index < 0 || index >= array.count()) return E_INVALIDARG;
    *record = array[index];
    return S_OK;
  }
  static HRESULT String(const std::vector<std::u16string>& table, int index, BSTR* out);
};

}  // namespace ocr
