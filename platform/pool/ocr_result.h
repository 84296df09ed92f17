// The editor's side of the 'OCR1' block that a RecognizeImage work item receives: the block is
// checked whole and read into a page of blocks, lines, words and characters.
#pragma once

#include "win32/types.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace vl::pool {

// A rectangle in the pixels of the input image (y downwards): left <= right, top <= bottom.
struct OcrBox {
  float left = 0, top = 0, right = 0, bottom = 0;
};

struct OcrChar {
  char16_t code = 0;
  int32_t word = -1;
  int32_t font = -1;
  uint32_t flags = 0;
  int32_t language = -1;  // index in the engine's language list, -1 when unknown
  float weight = 0;       // the record's score field (the worker always writes 1.0)
  OcrBox box;
};

struct OcrWord {
  int32_t block = -1, line = -1;
  int32_t firstChar = 0, charCount = 0;
  int32_t direction = 0;  // 2: right to left
  int32_t kind = 0;       // 0 ordinary, 1 object placeholder, 2 to 5 tabs
  std::u16string text;
  OcrBox box;              // union of its characters' boxes
};

struct OcrLine {
  int32_t block = -1, parentCell = -1;
  int32_t firstWord = 0, wordCount = 0;
  OcrBox box;  // union of its words' boxes
};

struct OcrTextBlock {
  uint32_t kind = 0;  // 1 text, 2 picture or region, 3 table, 4 barcode
  int32_t firstLine = 0, lineCount = 0;
  int32_t firstCell = 0, cellCount = 0;
  int32_t parentCell = -1;
  OcrBox box;
  std::array<double, 6> transform{1, 0, 0, 1, 0, 0};  // processed image -> input image
  float angle = 0;
};

struct OcrFont {
  uint32_t flags = 0;
  int32_t name = -1;  // index in fontNames
  float size = 0;     // points
  uint32_t colour = 0;
};

struct OcrPage {
  std::vector<OcrTextBlock> blocks;
  std::vector<OcrLine> lines;
  std::vector<OcrWord> words;
  std::vector<OcrChar> chars;
  std::vector<OcrFont> fonts;
  std::vector<std::u16string> fontNames;
  std::vector<std::u16string> barcodeTexts;
  size_t cells = 0, gridSegments = 0, barcodes = 0;

  // Words joined by " ", lines by "\n", blocks by an empty line.
  std::u16string Text() const;
};

// S_OK with *page filled; E_INVALIDARG (and *page empty) when the block is not a well-formed
// 'OCR1' block: wrong tags, sizes that disagree, or indexes outside their arrays.
HRESULT DecodeOcrBlock(const BYTE* data, size_t size, OcrPage* page);

// The strings of one 'ASTR' table starting at data (the GetLangs block is one such table);
// *used gets the table's size. E_INVALIDARG when the table is malformed or runs past size.
HRESULT DecodeStringTable(const BYTE* data, size_t size, std::vector<std::u16string>* strings, size_t* used);

}  // namespace vl::pool
