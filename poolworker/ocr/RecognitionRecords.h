// The fixed-size records of a recognised page. They are the wire layout of the 'OCR1' block
// (little-endian, no padding beyond the natural alignment the offsets already have).
#pragma once

#include "win32/types.h"

#include <cstddef>
#include <cstdint>

namespace ocr {

// Rectangles in image space are stored left, bottom, right, top (bottom is the larger y).
struct OcrRect {
  float left, bottom, right, top;
};
// Boxes in text space: min s, min t, max s, max t.
struct OcrTextBox {
  float minS, minT, maxS, maxT;
};
struct OcrMatrix {
  double a, b, c, d, e, f;
};

enum OcrBlockKind : uint32_t { kTextBlock = 1, kRegionBlock = 2, kTableBlock = 3, kBarcodeBlock = 4 };

struct OcrBlockRecord {
  uint32_t kind;
  int32_t page;
  int32_t firstLine;
  int32_t lineCount;
  int32_t firstCell;
  int32_t cellCount;
  OcrRect rect;
  OcrMatrix transform;  // processed image -> input image
  float angle;          // total page angle, degrees
  int32_t parentCell;
  int32_t firstGrid;
  int32_t gridCount;
  int32_t barcode;
  uint32_t colour;
};

struct OcrLineRecord {
  int32_t block;
  int32_t parentCell;
  int32_t firstWord;
  int32_t wordCount;
  OcrTextBox box;
  OcrMatrix matrix;  // text space -> image space
};

enum OcrWordKind : int32_t { kOrdinaryWord = 0, kObjectPlaceholder = 1, kFirstTabWord = 2 };

struct OcrWordRecord {
  int32_t block;
  int32_t line;
  int32_t firstChar;
  int32_t charCount;
  int32_t direction;  // 0, or 2 for right to left
  OcrTextBox box;
  int32_t kind;
};

enum OcrCharFlags : uint32_t {
  kCharAlways = 0x1,
  kCharHorizontal = 0x2,
  kCharOwnBaseline = 0x4,
  kCharCjkWord = 0x8,
};

struct OcrCharRecord {
  uint32_t code;
  int32_t word;
  int32_t font;
  uint32_t flags;
  int32_t language;  // index in the engine's language list, -1 when not found
  float one;         // always 1.0
  OcrRect rect;
  OcrTextBox box;
  float baselineStartS, baselineStartT;
  float baselineEndS, baselineEndT;
  float baselineStartS2, baselineStartT2;
  float horizontalScale;
};

struct OcrFontRecord {
  uint32_t style;
  int32_t name;  // index in the font-name table, -1 for none
  float size;
  uint32_t colour;
};

struct OcrCellRecord {
  int32_t table;
  int32_t firstLine;
  int32_t lineCount;
  int32_t zero0;
  int32_t zero1;
  int32_t value8;
  int32_t value11;
  int32_t value10;
  float value9;
};

struct OcrGridRecord {
  int32_t table;
  int32_t zero0;
  int32_t zero1;
  float thickness;
  float startX, startY;
  float endX, endY;
};

struct OcrBarcodeRecord {
  int32_t text;        // index in the barcode-text table, -1 when empty
  int32_t secondText;  // likewise
};

static_assert(sizeof(OcrBlockRecord) == 112 && offsetof(OcrBlockRecord, transform) == 40 &&
              offsetof(OcrBlockRecord, angle) == 88 && offsetof(OcrBlockRecord, colour) == 108);
static_assert(sizeof(OcrLineRecord) == 80 && offsetof(OcrLineRecord, matrix) == 32);
static_assert(sizeof(OcrWordRecord) == 40 && offsetof(OcrWordRecord, kind) == 36);
static_assert(sizeof(OcrCharRecord) == 84 && offsetof(OcrCharRecord, box) == 40 &&
              offsetof(OcrCharRecord, baselineStartS2) == 72 && offsetof(OcrCharRecord, horizontalScale) == 80);
static_assert(sizeof(OcrFontRecord) == 16);
static_assert(sizeof(OcrCellRecord) == 36 && offsetof(OcrCellRecord, value9) == 32);
static_assert(sizeof(OcrGridRecord) == 32 && offsetof(OcrGridRecord, startX) == 16);
static_assert(sizeof(OcrBarcodeRecord) == 8);

}  // namespace ocr
