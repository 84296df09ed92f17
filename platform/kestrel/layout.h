// The engine's page layout as plain data, and the COM objects that expose it. Both engines
// (Tesseract and scripted) fill a PageLayout; the objects only read it.
#pragma once

#include "kestrel/kestrel.h"

#include <memory>
#include <string>
#include <vector>

namespace kr {

struct CharInfo {
  LONG left = 0, top = 0, right = 0, bottom = 0;
  LONG baseline = KR_NO_BASELINE;
  bool italic = false, bold = false, underlined = false, strikeout = false;
  bool superscript = false, subscript = false, smallCaps = false;
  LONG languageId = 0;
  std::u16string languageName;
  LONG fontSize = 0;  // 1/20 point
  std::u16string fontName;
  LONG fontFamily = KR_FONT_SERIF;
  LONG horizontalScale = 1000;
  LONG color = -1;
  LONG confidence = 100;  // percent
};

struct LineInfo {
  LONG left = 0, top = 0, right = 0, bottom = 0;
  LONG baseline = KR_NO_BASELINE;
  LONG firstChar = 0, charCount = 0;
};

struct ParagraphInfo {
  std::u16string text;
  std::vector<CharInfo> chars;  // one per UTF-16 unit of text
  std::vector<LineInfo> lines;
  std::vector<LONG> wordStarts;
  std::vector<LONG> tabs;          // engine tab types of the tab characters, in order
  std::vector<CharInfo> initials;  // initial characters (drop capitals), by position
};

struct Rect {
  LONG left = 0, top = 0, right = 0, bottom = 0;
};

struct BlockInfo;

struct CellInfo {
  LONG values[4] = {0, 0, 0, 0};  // positions 8, 9, 10, 11
  std::shared_ptr<BlockInfo> content;
};

struct SeparatorInfo {
  LONG position = 0;
  std::vector<LONG> edges;  // edge type at each separator of the other direction
};

struct BlockInfo {
  LONG type = KR_BLOCK_TEXT;
  std::vector<Rect> rects;
  LONG color = -1;
  LONG rotation = 0;
  LONG mode = KR_TEXT_HORIZONTAL;
  std::vector<ParagraphInfo> paragraphs;                  // text blocks
  std::vector<CellInfo> cells;                            // tables
  std::vector<SeparatorInfo> verticals, horizontals;      // tables
  std::u16string barcodeText, barcodeSecondText;          // barcodes
};

struct PageLayout {
  std::vector<BlockInfo> blocks;
};

// Creates the layout object of a page; keeps the data alive while any object of it lives.
HRESULT CreateLayout(std::shared_ptr<const PageLayout> page, IKRLayout** layout);

// Creates a character-parameters object (IEngine::CreateCharParams).
HRESULT CreateCharParams(ICharParams** params);

}  // namespace kr
